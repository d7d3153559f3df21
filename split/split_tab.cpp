// The split tab: choose one PDF and a save folder, then write each page as a file.

#include "app/file_drop.h"
#include "app/layout.h"
#include "app/path_label.h"
#include "app/pdftoolgui.h"
#include "app/preview_store.h"
#include "app/preview_tip.h"
#include "app/run_sequence.h"
#include "paths/paths.h"
#include "split/split_run.h"

#include <QLabel>
#include <QPushButton>

void PDFToolGUI::create_split_tab() {
    auto* stack = new QVBoxLayout(split_tab);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* fileLabel = new PathLabel("split_pdf_path_label", QStringLiteral("分割するファイル"));
    split_pdf_path.bind(fileLabel);
    split_pdf_label = fileLabel;
    watchTooltip(
        fileLabel, [this] { runGuarded(actionFailed(), [this] { show_split_preview(); }); },
        [this] { runGuarded(actionFailed(), [this] { hide_preview(); }); });
    connect(previews, &PreviewStore::updated, this, [this](const QString& path) {
        runGuarded(actionFailed(), [this, path] { describe_split_file(path); });
    });

    addStacked(stack,
               makeButton(QStringLiteral("ファイル選択"), "split_select_pdf",
                          &PDFToolGUI::select_split_pdf),
               0, 5);
    addStacked(stack, fileLabel, 10, 0, Fill::Width);
    addRunControls(stack, {.folderButton = "split_select_dir",
                           .folderLabel = "split_save_dir_label",
                           .runButton = "split_run",
                           .chooseFolder = &PDFToolGUI::select_split_dir,
                           .run = &PDFToolGUI::split_pdf,
                           .folder = &split_save_dir,
                           .runText = QStringLiteral("分割"),
                           .runFailed = QStringLiteral("PDFの分割に失敗しました。")});
    stack->addStretch(1);

    new PdfDropTarget(split_tab, [this](const QStringList& files) {
        runGuarded(QStringLiteral("ファイルを選択できませんでした。"),
                   [this, files] { chooseSplitFile(files.first()); });
    });
}

void PDFToolGUI::chooseSplitFile(const QString& file) {
    if (file.isEmpty())
        return;
    split_pdf_path.set(file);
    split_save_dir.set(paths::folderPart(file));
    split_pdf_label->setAccessibleDescription({});
    previews->look(file);
    describe_split_file(file);
}

namespace {

QString splitCount(const pdf::Probe& probe) {
    if (probe.failure || probe.needsPassword || probe.pageCount == 0)
        return {};
    return QStringLiteral("分割すると %1 個のファイルを保存します。").arg(probe.pageCount);
}

}  // namespace

void PDFToolGUI::show_split_preview() {
    if (split_pdf_path.isEmpty())
        return;
    preview_tip->showFor(split_pdf_label, split_pdf_label->rect(), split_pdf_path.value(),
                         split_pdf_path.value(), &splitCount);
}

void PDFToolGUI::describe_split_file(const QString& path) {
    if (path != split_pdf_path.value())
        return;
    if (const std::optional<pdf::Probe> probe = previews->known(path)) {
        const QString count = splitCount(*probe);
        QString description = PreviewStore::describe(*probe);
        if (!count.isEmpty())
            description += u'\n' + count;
        const QString notice = previews->knownNotice(path);
        if (!notice.isEmpty())
            description += u'\n' + notice;
        split_pdf_label->setAccessibleDescription(description);
    }
}

void PDFToolGUI::select_split_pdf() {
    chooseSplitFile(dialogs_->openPdfFile(this));
}

void PDFToolGUI::select_split_dir() {
    const QString folder = dialogs_->chooseFolder(this);
    if (!folder.isEmpty())
        split_save_dir.set(folder);
}

void PDFToolGUI::split_pdf() {
    if (split_pdf_path.isEmpty()) {
        dialogs_->showError(this, QStringLiteral("エラー"),
                            QStringLiteral("PDFファイルを選択してください。"));
        return;
    }
    RunSequence sequence;
    sequence.title = QStringLiteral("分割");
    sequence.describe = [](const pdf::Progress& step) {
        if (step.phase == pdf::Progress::Phase::Preparing)
            return QStringLiteral("ファイルを調べています\n%1").arg(step.file);
        return QStringLiteral("ページを保存しています（%1 / %2）\n%3")
            .arg(step.step)
            .arg(step.steps)
            .arg(step.file);
    };
    sequence.done = QStringLiteral("PDFの分割が完了しました。");
    sequence.stopped = [](const pdf::Cancelled& cancelled) {
        return QStringLiteral("分割を中止しました。%1 / %2 ページのファイルを保存しました。")
            .arg(cancelled.done)
            .arg(cancelled.total);
    };
    sequence.run = [this](const pdf::RunHooks& hooks) {
        return split::splitFile(split_pdf_path.value(), split_save_dir.value(), hooks).notices;
    };
    runWithProgress(sequence);
}
