/*
 * Builds the main window and sends its button clicks through one failure guard. The constructor
 * creates the tabs and the shared preview objects, then calls the two tab builders; makeButton()
 * and addRunControls() supply the controls. A click reaches its handler through runGuarded(),
 * which turns anything thrown into a heading and a cause for reportFailure() to write to standard
 * error and show in a box.
 */
#include "app/pdftoolgui.h"

#include "app/layout.h"
#include "app/path_label.h"
#include "app/preview_store.h"
#include "app/preview_tip.h"

#include "pdf/error.h"
#include "pdf/messages.h"

#include <QPushButton>
#include <QTabWidget>

#include <cstdio>
#include <new>

PDFToolGUI::PDFToolGUI(std::unique_ptr<UserDialogs> dialogs, QWidget* parent)
    : QMainWindow(parent), dialogs_(std::move(dialogs)) {
    setWindowTitle(QStringLiteral("PDF 分割/結合ツール - ケルドミナ"));
    resize(700, 450);

    notebook = new QTabWidget(this);
    notebook->setObjectName(QStringLiteral("notebook"));
    setCentralWidget(notebook);
    previews = new PreviewStore(this);
    // The tooltip takes the store by reference, so the store is made first. Both must exist before
    // the tabs are added, because adding the first tab emits currentChanged, which calls
    // hide_preview().
    preview_tip = new PreviewTip(*previews, this);
    connect(notebook, &QTabWidget::currentChanged, this,
            [this] { runGuarded(actionFailed(), [this] { hide_preview(); }); });

    merge_tab = new QWidget(notebook);
    merge_tab->setObjectName(QStringLiteral("merge_tab"));
    split_tab = new QWidget(notebook);
    split_tab->setObjectName(QStringLiteral("split_tab"));
    notebook->addTab(merge_tab, QStringLiteral("結合モード"));
    notebook->addTab(split_tab, QStringLiteral("分割モード"));

    create_merge_tab();
    create_split_tab();
    notebook->setCurrentWidget(merge_tab);
}

PDFToolGUI::~PDFToolGUI() {
    // The tooltip watches call back into the window; the widgets they watch outlive its
    // members by a little (they are hidden while the window goes).
    qDeleteAll(findChildren<QObject*>(QString::fromLatin1(kTooltipWatchName)));
}

void PDFToolGUI::hide_preview() {
    preview_tip->hideTip();
}

QPushButton* PDFToolGUI::makeButton(const QString& text, const char* objectName, Handler handler,
                                    const QString& failureHeading) {
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(objectName));
    button->setAccessibleName(text);
    // The handler and heading are captured by value because the connection outlives this call.
    connect(button, &QPushButton::clicked, this, [this, handler, failureHeading] {
        runGuarded(failureHeading, [this, handler] { (this->*handler)(); });
    });
    return button;
}

void PDFToolGUI::addRunControls(QVBoxLayout* stack, const RunControls& controls) {
    auto* folderLabel = new PathLabel(controls.folderLabel, QStringLiteral("保存先"));
    // bind() shows the value at once, so a folder set earlier appears without another set().
    controls.folder->bind(folderLabel);
    // A failure here is reported under the general heading, while the run button below brings its
    // own.
    QPushButton* chooseFolder =
        makeButton(QStringLiteral("保存先変更"), controls.folderButton, controls.chooseFolder);
    QPushButton* run =
        makeButton(controls.runText, controls.runButton, controls.run, controls.runFailed);
    addStacked(stack, chooseFolder, 0, 5);
    addStacked(stack, folderLabel, 10, 0, Fill::Width);
    addStacked(stack, run, 0, 15);
}

// Qt does not support exceptions passing through its event loop, so they all end here. The
// bad_alloc case must stand before std::exception, its base class, which would otherwise catch it.
void PDFToolGUI::runGuarded(const QString& heading, const std::function<void()>& action) noexcept {
    try {
        action();
    } catch (const pdf::Error& e) {
        reportFailure(heading, describeFailure(e));
    } catch (const std::bad_alloc&) {
        reportFailure(heading, QStringLiteral("メモリが足りません。"));
    } catch (const std::exception& e) {
        reportFailure(heading, QStringLiteral("予期しないエラーが発生しました。\n\n詳細: ") +
                                   QString::fromUtf8(e.what()));
    } catch (...) {
        reportFailure(heading, QStringLiteral("予期しないエラーが発生しました。"));
    }
}

void PDFToolGUI::reportFailure(const QString& heading, const QString& cause) noexcept {
    try {
        const QString text = heading + u'\n' + cause;
        // Standard error comes first and is flushed, so the message is already out if the error
        // box itself fails.
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        dialogs_->showError(this, QStringLiteral("エラー"), text);
    } catch (...) {
        // A fixed C string needs no memory from the heap, which may be what ran out. Catching
        // everything here also matters because an exception leaving a noexcept function would end
        // the program.
        std::fputs("pdftool: a failure could not be reported\n", stderr);
    }
}
