// The merge tab: the ordered list of files, its editing, and the merge run.

#include "app/layout.h"
#include "app/pdftoolgui.h"
#include "app/preview_store.h"
#include "app/preview_tip.h"
#include "app/run_sequence.h"
#include "merge/merge_list.h"
#include "merge/merge_run.h"
#include "pdf/page_choice.h"
#include "paths/paths.h"

#include <QGridLayout>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QStyle>

// Builds the tab from top to bottom: the list, the buttons that edit it, and the controls of the
// run. The list's signals and the buttons end in the same methods, so a key and its button can't
// drift apart.
void PDFToolGUI::create_merge_tab() {
    auto* stack = new QVBoxLayout(merge_tab);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* list = new MergeList;
    list->setObjectName(QStringLiteral("merge_list"));
    list->setAccessibleName(QStringLiteral("結合するファイルの一覧"));
    merge_list = list;
    connect(list, &MergeList::removeRequested, this,
            [this] { runGuarded(actionFailed(), [this] { remove_merge_pdf(); }); });
    connect(list, &MergeList::moveUpRequested, this,
            [this] { runGuarded(actionFailed(), [this] { move_up(); }); });
    connect(list, &MergeList::moveDownRequested, this,
            [this] { runGuarded(actionFailed(), [this] { move_down(); }); });
    connect(list, &MergeList::filesDropped, this, [this](const QStringList& files) {
        runGuarded(QStringLiteral("ファイルを追加できませんでした。"),
                   [this, files] { appendMergeFiles(files); });
    });
    // Pointing and pausing on the keyboard both arrive here, and are not told apart.
    connect(list, &MergeList::entryPointed, this, [this](int row) {
        runGuarded(actionFailed(), [this, row] { show_merge_preview(row); });
    });
    connect(list, &MergeList::pointerLeft, this,
            [this] { runGuarded(actionFailed(), [this] { hide_preview(); }); });
    connect(list, &MergeList::choosePagesRequested, this,
            [this] { runGuarded(actionFailed(), [this] { choose_merge_pages(); }); });
    // The row is -1 when no entry is current; look_at_merge_entry() passes over that, as there is
    // no such item.
    connect(list, &QListWidget::currentRowChanged, this, [this](int row) {
        runGuarded(actionFailed(), [this, row] { look_at_merge_entry(row); });
    });
    // Covers entries that were added before the store knew their file: their mark and description
    // are filled in when it reports the path.
    connect(previews, &PreviewStore::updated, this, [this](const QString& path) {
        runGuarded(actionFailed(), [this, path] { mark_merge_entries(path); });
    });
    addStacked(stack, list, 10, 5, Fill::Both);

    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("merge_buttons"));
    auto* grid = new QGridLayout(buttons);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    // The grid itself has no spacing, so the gaps come from these cells: 5 pixels at each side of
    // the two wide buttons, while the arrows sit directly side by side.
    const auto padded = [](QPushButton* button) {
        auto* cell = new QHBoxLayout;
        cell->setContentsMargins(5, 0, 5, 0);
        cell->addWidget(button);
        return cell;
    };
    grid->addLayout(padded(makeButton(QStringLiteral("ファイル選択"), "merge_add_pdf",
                                      &PDFToolGUI::add_merge_pdf)),
                    0, 0);
    // The arrows are named in words for screen readers, and explained in their tooltips.
    QPushButton* up = makeButton(QStringLiteral("↑"), "merge_move_up", &PDFToolGUI::move_up);
    up->setAccessibleName(QStringLiteral("上へ移動"));
    up->setToolTip(QStringLiteral("選択したファイルを上へ移動（Alt+↑）"));
    QPushButton* down = makeButton(QStringLiteral("↓"), "merge_move_down", &PDFToolGUI::move_down);
    down->setAccessibleName(QStringLiteral("下へ移動"));
    down->setToolTip(QStringLiteral("選択したファイルを下へ移動（Alt+↓）"));
    grid->addWidget(up, 0, 1);
    grid->addWidget(down, 0, 2);
    grid->addLayout(padded(makeButton(QStringLiteral("リストから削除"), "merge_remove_pdf",
                                      &PDFToolGUI::remove_merge_pdf)),
                    0, 3);
    addStacked(stack, buttons, 0, 0);

    // The controls work on merge_save_dir itself, the same object that appendMergeFiles() gives a
    // first value and merge_pdfs() reads.
    addRunControls(stack, {.folderButton = "merge_select_dir",
                           .folderLabel = "merge_save_dir_label",
                           .runButton = "merge_run",
                           .chooseFolder = &PDFToolGUI::select_merge_dir,
                           .run = &PDFToolGUI::merge_pdfs,
                           .folder = &merge_save_dir,
                           .runText = QStringLiteral("結合"),
                           .runFailed = QStringLiteral("PDFの結合に失敗しました。")});
}

// Both the file dialog and a drop end here. A file may be listed again, as each entry has a choice
// of its own.
void PDFToolGUI::appendMergeFiles(const QStringList& files) {
    if (files.isEmpty())
        return;
    merge_list->addItems(files);
    // A file already looked at is marked and described at once (in every entry of it).
    QStringList added = files;
    // mark_merge_entries() goes through all rows with the path, so one call for each file is
    // enough however often it was added.
    added.removeDuplicates();
    for (const QString& file : added)
        mark_merge_entries(file);
    // The first files added set the folder, and later ones leave it alone: after a file from A,
    // one from B keeps the folder at A, and so does a folder the person chose.
    if (merge_save_dir.isEmpty())
        merge_save_dir.set(paths::folderPart(files.first()));
}

void PDFToolGUI::show_merge_preview(int row) {
    QListWidgetItem* entry = merge_list->item(row);
    // No entry at this row, so a tip still showing for another one is taken down.
    if (!entry) {
        hide_preview();
        return;
    }
    // visualItemRect() is in the viewport's coordinates, so the viewport is handed over with it.
    preview_tip->showFor(merge_list->viewport(), merge_list->visualItemRect(entry), entry->text());
    mark_merge_entries(entry->text());
}

void PDFToolGUI::look_at_merge_entry(int row) {
    // What the store knows already is marked at once; what it learns later comes through its
    // `updated` signal.
    if (QListWidgetItem* entry = merge_list->item(row)) {
        previews->look(entry->text());
        mark_merge_entries(entry->text());
    }
}

// Every entry of the file gets its mark beside the path (the text stays exactly the path)
// and its description for screen readers, once the engine has read the file.
void PDFToolGUI::mark_merge_entries(const QString& path) {
    // Nothing known yet leaves the entries as they are.
    const std::optional<pdf::Probe> probe = previews->known(path);
    if (!probe)
        return;
    // Stays a null icon for a file that can be read without a password, which also takes away a
    // mark set earlier. A failure goes before the need for a password.
    QIcon mark;
    if (probe->failure)
        mark = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    else if (probe->needsPassword)
        mark = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    for (int row = 0; row < merge_list->count(); ++row) {
        QListWidgetItem* entry = merge_list->item(row);
        // Compared as a whole, which works because the choice is kept and drawn apart from the
        // text.
        if (entry->text() != path)
            continue;
        entry->setIcon(mark);
        describeMergeEntry(row);
    }
}

// The choice comes first, as it is drawn right after the path; what the preview says of the
// file follows, and last what its picture lacks.
void PDFToolGUI::describeMergeEntry(int row) {
    QListWidgetItem* entry = merge_list->item(row);
    if (!entry)
        return;
    QStringList words;
    const QString choice = pdf::describeChoice(merge_list->choice(row));
    if (!choice.isEmpty())
        words.append(choice);
    // Each part stands by itself: with a choice made and the file not yet known, the description
    // is the choice alone.
    if (const std::optional<pdf::Probe> probe = previews->known(entry->text()))
        words.append(PreviewStore::describe(*probe));
    const QString notice = previews->knownNotice(entry->text());
    if (!notice.isEmpty())
        words.append(notice);
    const QString description = words.join(u'\n');
    // An entry without a description reads as an empty string, so it is left untouched when there
    // is nothing to say.
    if (entry->data(Qt::AccessibleDescriptionRole).toString() != description)
        entry->setData(Qt::AccessibleDescriptionRole, description);
}

void PDFToolGUI::choose_merge_pages() {
    const int row = merge_list->selectedRow();
    if (row < 0)
        return;
    // Taken down first, so that it doesn't stay over the dialog.
    hide_preview();
    // The entry itself, wherever it is when the dialog closes.
    const QPersistentModelIndex entry(merge_list->model()->index(row, 0));
    // Copied before the dialog opens, as the item may be gone by the time it closes.
    const QString path = merge_list->item(row)->text();
    const std::optional<pdf::PageChoice> chosen =
        dialogs_->choosePages(this, path, merge_list->choice(row), *previews);
    // Either the dialog gave no choice, or the entry was removed while it was open.
    if (!chosen || !entry.isValid())
        return;
    merge_list->setChoice(entry.row(), *chosen);
    // The description begins with the choice, so it has to be made again after setChoice().
    describeMergeEntry(entry.row());
}

void PDFToolGUI::add_merge_pdf() {
    // An empty answer adds nothing, as appendMergeFiles() returns at once.
    appendMergeFiles(dialogs_->openPdfFiles(this));
}

void PDFToolGUI::move_up() {
    const int row = merge_list->selectedRow();
    // Keeps out both the top row and -1, for nothing selected.
    if (row > 0)
        merge_list->moveRow(row, row - 1);
}

void PDFToolGUI::move_down() {
    const int row = merge_list->selectedRow();
    // Of three rows, 0 and 1 can go down. The first test is needed because -1 would pass the
    // second one.
    if (row >= 0 && row < merge_list->count() - 1)
        merge_list->moveRow(row, row + 1);
}

void PDFToolGUI::remove_merge_pdf() {
    const int row = merge_list->selectedRow();
    if (row < 0)
        return;
    if (!dialogs_->askOkCancel(this, QStringLiteral("確認"),
                               QStringLiteral("選択したファイルをリストから削除しますか？")))
        return;
    // takeItem() hands the item over, so it has to be deleted here.
    delete merge_list->takeItem(row);
    // Taking out the current entry can make its neighbour current. With the selection cleared,
    // pressing Delete again finds nothing selected and can't take away a file the person didn't
    // pick.
    merge_list->selectRow(-1);
}

void PDFToolGUI::select_merge_dir() {
    const QString folder = dialogs_->chooseFolder(this);
    // An empty folder means none was chosen, and the one set before stays.
    if (!folder.isEmpty())
        merge_save_dir.set(folder);
}

void PDFToolGUI::merge_pdfs() {
    if (merge_list->count() == 0) {
        dialogs_->showError(this, QStringLiteral("エラー"),
                            QStringLiteral("PDFがリストにありません。"));
        return;
    }
    // The paths and choices are copied in the order of the rows, which is the order of the merged
    // pages, so the run doesn't look at the list.
    std::vector<merge::MergeEntry> entries;
    for (int row = 0; row < merge_list->count(); ++row)
        entries.push_back({merge_list->item(row)->text(), merge_list->choice(row)});
    RunSequence sequence;
    sequence.title = QStringLiteral("結合");
    sequence.describe = [](const pdf::Progress& step) {
        // Each file is first reported with 0 percent, and a small one may get no further report,
        // so the percentage is left out until there is one: 2 / 5 first, then 2 / 5 with 50% when
        // the second file is open and its copying begins.
        if (step.phase == pdf::Progress::Phase::Reading && step.percent > 0)
            return QStringLiteral("ファイルを読み込んでいます（%1 / %2、%3%）\n%4")
                .arg(step.step)
                .arg(step.steps)
                .arg(step.percent)
                .arg(step.file);
        if (step.phase == pdf::Progress::Phase::Reading)
            return QStringLiteral("ファイルを読み込んでいます（%1 / %2）\n%3")
                .arg(step.step)
                .arg(step.steps)
                .arg(step.file);
        // Writing is a single step, so its percentage is shown without a count.
        return QStringLiteral("保存しています（%1%）\n%2").arg(step.percent).arg(step.file);
    };
    sequence.done = QStringLiteral("PDFの結合が完了しました。");
    // mergeEntries() leaves no file behind when it is cancelled, which is what lets the message
    // say so.
    sequence.stopped = [](const pdf::Cancelled&) {
        return QStringLiteral("結合を中止しました。ファイルは作成されていません。");
    };
    // Holds `entries` by reference, so runWithProgress() has to be done with it before this method
    // returns. The folder is read when the run starts, clock_ gives the time in the file's name,
    // and of the result the notices alone are passed on.
    sequence.run = [&](const pdf::RunHooks& hooks) {
        return merge::mergeEntries(entries, merge_save_dir.value(), clock_, hooks).notices;
    };
    runWithProgress(sequence);
}
