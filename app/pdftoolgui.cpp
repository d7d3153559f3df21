#include "app/pdftoolgui.h"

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

PDFToolGUI::~PDFToolGUI() = default;

QPushButton* PDFToolGUI::makeButton(const QString& text, const char* objectName, Handler handler) {
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(objectName));
    button->setAccessibleName(text);
    connect(button, &QPushButton::clicked, this, [this, handler] { runGuarded(handler); });
    return button;
}

pdf::RunHooks PDFToolGUI::runHooks(RunProgress& progress, Describe describe) {
    pdf::RunHooks hooks;
    hooks.password = [this](const QString& file, bool again) {
        return dialogs_->askPassword(this, file, again);
    };
    hooks.progress = [&progress, describe](int done, int total, const QString& what) {
        return progress.update(done, total, describe(done, total, what));
    };
    return hooks;
}

void PDFToolGUI::runGuarded(Handler handler) noexcept {
    try {
        (this->*handler)();
    } catch (const pdf::Error& e) {
        reportFailure(handler, describeFailure(e));
    } catch (const std::bad_alloc&) {
        reportFailure(handler, QStringLiteral("メモリが足りません。"));
    } catch (const std::exception& e) {
        reportFailure(handler, QStringLiteral("予期しないエラーが発生しました。\n\n詳細: ") +
                                   QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reportFailure(handler, QStringLiteral("予期しないエラーが発生しました。"));
    }
}

void PDFToolGUI::reportFailure(Handler handler, const QString& cause) noexcept {
    try {
        QString heading = QStringLiteral("操作を完了できませんでした。");
        if (handler == &PDFToolGUI::merge_pdfs)
            heading = QStringLiteral("PDFの結合に失敗しました。");
        else if (handler == &PDFToolGUI::split_pdf)
            heading = QStringLiteral("PDFの分割に失敗しました。");
        const QString text = heading + u'\n' + cause;
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        dialogs_->showError(this, QStringLiteral("エラー"), text);
    } catch (...) {
        std::fputs("pdftool: a failure could not be reported\n", stderr);
    }
}
