// The split tab: choose one PDF and a save folder, then write each page as a file.

#include "app/layout.h"
#include "app/pdftoolgui.h"
#include "paths/paths.h"
#include "split/split_run.h"

#include <QLabel>
#include <QPushButton>

namespace {

QLabel* makePathLabel(const char* objectName, const QString& accessibleName) {
    auto* label = new QLabel;
    label->setObjectName(QLatin1String(objectName));
    label->setAccessibleName(accessibleName);
    label->setAlignment(Qt::AlignCenter);
    // A long path must not widen the window; the whole path is in the tooltip.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

void PDFToolGUI::create_split_tab() {
    auto* stack = new QVBoxLayout(split_tab);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    QLabel* fileLabel = makePathLabel("split_pdf_path_label", QStringLiteral("分割するファイル"));
    QLabel* folderLabel = makePathLabel("split_save_dir_label", QStringLiteral("保存先"));
    split_pdf_path.bind(fileLabel);
    split_save_dir.bind(folderLabel);

    addStacked(stack,
               makeButton(QStringLiteral("ファイル選択"), "split_select_pdf",
                          &PDFToolGUI::select_split_pdf),
               0, 5);
    addStacked(stack, fileLabel, 10, 0, Fill::Width);
    addStacked(stack,
               makeButton(QStringLiteral("保存先変更"), "split_select_dir",
                          &PDFToolGUI::select_split_dir),
               0, 5);
    addStacked(stack, folderLabel, 10, 0, Fill::Width);
    addStacked(stack, makeButton(QStringLiteral("分割"), "split_run", &PDFToolGUI::split_pdf), 0,
               15);
    stack->addStretch(1);
}

void PDFToolGUI::select_split_pdf() {
    const QString file = dialogs_->openPdfFile(this);
    if (file.isEmpty())
        return;
    split_pdf_path.set(file);
    split_save_dir.set(paths::folderPart(file));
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
    split::splitFile(split_pdf_path.value(), split_save_dir.value());
    dialogs_->showInformation(this, QStringLiteral("完了"),
                              QStringLiteral("PDFの分割が完了しました。"));
}
