/*
 * Sets up the application and its translations, shows the main window and runs the event loop;
 * translations are looked for in the toolkit's directory first, then beside the program.
 */
#include "app/startup.h"

#include "app/icon.h"
#include "app/pdftoolgui.h"
#include "pdf/process_tuning.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

void installJapaneseTranslations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        translator->load(QStringLiteral("qtbase_ja"),
                         QCoreApplication::applicationDirPath() + QStringLiteral("/translations")))
        app.installTranslator(translator);
    else
        delete translator;
}

int runProgram(int argc, char** argv) {
    tuneProcess();
    QApplication app(argc, argv);
    installJapaneseTranslations(app);
    // Declared after `app`, so it is destroyed before it, as Qt requires of widgets.
    PDFToolGUI window;
    setProgramIcon(window);
    window.show();
    return app.exec();
}
