// Takes the README's screenshots of the program's window, one per tab, with a few files
// chosen as a user would: tools/screenshots.sh runs it under Xvfb, at 100 %, 150 % and 200 %
// scaling (QT_SCALE_FACTOR).
//
//   pdftool-screenshots FOLDER [SUFFIX]   writes FOLDER/screenshot-merge<SUFFIX>.png and
//                                         FOLDER/screenshot-split<SUFFIX>.png

#include "app/icon.h"
#include "app/pdftoolgui.h"
#include "app/startup.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace {

// Answers the file dialogs with sample paths; shows no message.
class SampleDialogs final : public UserDialogs {
  public:
    QStringList openPdfFiles(QWidget*) override {
        return {QStringLiteral("/home/利用者/書類/請求書_2026年11月.pdf"),
                QStringLiteral("/home/利用者/書類/見積書_A社.pdf"),
                QStringLiteral("/home/利用者/書類/納品書_A社.pdf"),
                QStringLiteral("/home/利用者/スキャン/領収書.pdf")};
    }
    QString openPdfFile(QWidget*) override {
        return QStringLiteral("/home/利用者/書類/会議資料_12月.pdf");
    }
    QString chooseFolder(QWidget*) override { return {}; }
    void showError(QWidget*, const QString&, const QString&) override {}
    void showInformation(QWidget*, const QString&, const QString&) override {}
    bool askOkCancel(QWidget*, const QString&, const QString&) override { return false; }
    std::optional<QString> askPassword(QWidget*, const QString&, bool) override { return {}; }
    std::unique_ptr<RunProgress> startProgress(QWidget*, const QString&) override {
        struct Silent final : RunProgress {
            bool update(int, int, const QString&) override { return true; }
        };
        return std::make_unique<Silent>();
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    installJapaneseTranslations(app);
    const QStringList args = QCoreApplication::arguments();
    const QString folder = args.size() > 1 ? args[1] : QStringLiteral(".");
    const QString suffix = args.size() > 2 ? args[2] : QString();
    PDFToolGUI window(std::make_unique<SampleDialogs>());
    setProgramIcon(window);
    window.show();
    window.findChild<QPushButton*>(QStringLiteral("merge_add_pdf"))->click();
    window.findChild<QPushButton*>(QStringLiteral("split_select_pdf"))->click();
    QTimer::singleShot(300, [&] {
        auto* notebook = window.findChild<QTabWidget*>(QStringLiteral("notebook"));
        window.grab().save(folder + QStringLiteral("/screenshot-merge") + suffix +
                           QStringLiteral(".png"));
        notebook->setCurrentIndex(1);
        QTimer::singleShot(200, [&] {
            window.grab().save(folder + QStringLiteral("/screenshot-split") + suffix +
                               QStringLiteral(".png"));
            app.quit();
        });
    });
    return app.exec();
}
