// The split tab: choose one PDF, how it is cut (a page each unless chosen) and a save folder,
// then write its files.

#include "app/file_drop.h"
#include "app/file_label.h"
#include "app/layout.h"
#include "app/pdftoolgui.h"
#include "app/preview_client.h"
#include "app/preview_store.h"
#include "app/preview_tip.h"
#include "app/run_sequence.h"
#include "app/split_way_words.h"
#include "paths/paths.h"
#include "pdf/error.h"
#include "preview/blank_pages.h"
#include "split/split_run.h"

#include <QLabel>
#include <QPushButton>

// Builds the tab from top to bottom: the select button, the file label, then the save folder and
// run controls. User actions connected directly here go through runGuarded, so a failure is
// handled there and not in the toolkit's event code.
void PDFToolGUI::create_split_tab() {
    auto* stack = new QVBoxLayout(split_tab);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* fileLabel = new FileLabel("split_pdf_path_label", QStringLiteral("分割するファイル"),
                                    QStringLiteral("分割の方法…"));
    split_pdf_path.bind(fileLabel);
    split_pdf_label = fileLabel;
    watchTooltip(
        fileLabel, [this] { runGuarded(actionFailed(), [this] { show_split_preview(); }); },
        [this] { runGuarded(actionFailed(), [this] { hide_preview(); }); });
    // The signal carries the path it is about, which may not be the chosen file.
    // describe_split_file drops paths other than the one chosen now.
    connect(previews, &PreviewStore::updated, this, [this](const QString& path) {
        runGuarded(actionFailed(), [this, path] { describe_split_file(path); });
    });
    connect(fileLabel, &FileLabel::chooseRequested, this,
            [this] { runGuarded(actionFailed(), [this] { choose_split_way(); }); });

    QPushButton* select = makeButton(QStringLiteral("ファイル選択"), "split_select_pdf",
                                     &PDFToolGUI::select_split_pdf);
    addStacked(stack, select, 0, 5);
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
    // The chosen file comes right after the button that chooses it.
    QWidget::setTabOrder(select, fileLabel);
    // The folder button is made inside addRunControls, so it can be looked up by its object name
    // only after that call. The name must stay the same in both places, or the tab order is
    // silently left without this step.
    if (auto* folderButton = split_tab->findChild<QPushButton*>(QStringLiteral("split_select_dir")))
        QWidget::setTabOrder(fileLabel, folderButton);

    // Of several files dropped at once, the first is taken.
    new PdfDropTarget(split_tab, [this](const QStringList& files) {
        runGuarded(QStringLiteral("ファイルを選択できませんでした。"),
                   [this, files] { chooseSplitFile(files.first()); });
    });
}

// Both the file dialog and a drop end here. An empty name leaves the file, folder and way as they
// were.
void PDFToolGUI::chooseSplitFile(const QString& file) {
    if (file.isEmpty())
        return;
    // Both flags compare with the file chosen before, so they must be read before split_pdf_path
    // is set.
    const bool another = file != split_pdf_path.value();
    const bool hadFile = !split_pdf_path.isEmpty();
    split_pdf_path.set(file);
    split_save_dir.set(paths::folderPart(file));
    // -1 means that the number of files is not known. It is reset even when the same file is
    // chosen again, while the way, the password and the blank pages found are then kept. A way
    // other than a page each shows no count until the dialog gives one.
    split_way_files = -1;
    if (another) {
        forgetSplitPassword();
        split_blank_found.reset();
        split_way_note.clear();
        // A way made for the file before does not fit this one: back to a page each, and
        // the label says why.
        if (hadFile && !split_way.fitsAnyFile()) {
            // The note is made from the way being dropped, so this comes before the way is reset.
            split_way_note = droppedWayNote(split_way);
            split_way = {};
        }
    }
    split_pdf_label->setAccessibleDescription({});
    previews->look(file);
    showSplitWay();
}

// A note about a dropped way takes the place of the way's own words until another way or another
// file is chosen. The label's text is set first because describe_split_file reads it back from the
// label, trimming the two spaces that part it from the path.
void PDFToolGUI::showSplitWay() {
    const QString words = split_way_note.isEmpty() ? describeWay(split_way) : split_way_note;
    split_pdf_label->setAfter(words.isEmpty() ? QString() : QStringLiteral("  ") + words);
    describe_split_file(split_pdf_path.value());
}

// Gives the number of files the run would make, or nothing when it cannot be told. A readable file
// of 12 pages gives 12 for a page each. For another way the dialog's count is used, with 0
// counting as known, and nothing is given while it is -1.
std::optional<int> PDFToolGUI::splitFileCount(const pdf::Probe& probe) const {
    if (probe.failure || probe.needsPassword || probe.pageCount == 0)
        return std::nullopt;
    if (split_way.isEachPage())
        return probe.pageCount;
    if (split_way_files >= 0)
        return split_way_files;
    return std::nullopt;
}

namespace {

QString countText(std::optional<int> files) {
    if (!files)
        return {};
    return QStringLiteral("分割すると %1 個のファイルを保存します。").arg(*files);
}

}  // namespace

void PDFToolGUI::show_split_preview() {
    if (split_pdf_path.isEmpty())
        return;
    preview_tip->showFor(
        split_pdf_label, split_pdf_label->rect(), split_pdf_path.value(), split_pdf_path.value(),
        [this](const pdf::Probe& probe) { return countText(splitFileCount(probe)); });
}

// The way first, as it is drawn right after the path; then what the preview says of the file
// and how many files it makes, and last what its picture lacks.
void PDFToolGUI::describe_split_file(const QString& path) {
    if (path.isEmpty() || path != split_pdf_path.value())
        return;
    QStringList words;
    const QString way = split_pdf_label->after().trimmed();
    if (!way.isEmpty())
        words.append(way);
    // Until the store knows the file, the description holds the way alone. The store's updated
    // signal brings the call that adds the rest.
    if (const std::optional<pdf::Probe> probe = previews->known(path)) {
        words.append(PreviewStore::describe(*probe));
        const QString count = countText(splitFileCount(*probe));
        if (!count.isEmpty())
            words.append(count);
        const QString notice = previews->knownNotice(path);
        if (!notice.isEmpty())
            words.append(notice);
    }
    const QString description = words.join(u'\n');
    // Updates can repeat for the same file, so the label is touched only when the words differ.
    if (split_pdf_label->accessibleDescription() != description)
        split_pdf_label->setAccessibleDescription(description);
}

void PDFToolGUI::choose_split_way() {
    if (split_pdf_path.isEmpty())
        return;
    hide_preview();
    SplitWayQuestion question;
    question.file = split_pdf_path.value();
    question.folder = split_save_dir.value();
    question.current = split_way;
    // Each answer replaces the kept password, so one typed here can open the file again when the
    // split runs. A cancelled question leaves none kept.
    question.password = [this](const QString& file, bool again) {
        std::optional<QString> typed = dialogs_->askPassword(this, file, again);
        keepSplitPassword(typed);
        return typed;
    };
    const std::optional<SplitWayAnswer> chosen = dialogs_->chooseSplitWay(this, question);
    // The chosen file is compared again after the dialog closes, since an answer worked out for
    // one file must not be applied to another.
    if (!chosen || question.file != split_pdf_path.value())
        return;
    // The way, its file count and the blank pages found come from one answer and are replaced
    // together. The note goes too, or showSplitWay would show it instead of the new way.
    split_way = chosen->way;
    split_way_files = chosen->files;
    split_blank_found = chosen->blank;
    split_way_note.clear();
    showSplitWay();
}

// The old password is overwritten before the new one is stored. Do not pass split_password itself:
// it would be emptied before it is copied.
void PDFToolGUI::keepSplitPassword(const std::optional<QString>& typed) {
    forgetSplitPassword();
    split_password = typed;
}

void PDFToolGUI::forgetSplitPassword() {
    // As far as this copy goes: the toolkit's own copies (the password field's) are its own.
    if (split_password)
        split_password->fill(QChar(0));
    split_password.reset();
}

void PDFToolGUI::select_split_pdf() {
    chooseSplitFile(dialogs_->openPdfFile(this));
}

// Choosing a PDF sets the save folder to that file's own, so a folder chosen here lasts until the
// next PDF is chosen.
void PDFToolGUI::select_split_dir() {
    const QString folder = dialogs_->chooseFolder(this);
    if (!folder.isEmpty())
        split_save_dir.set(folder);
}

namespace {

// The blank pages of the file, found by the preview helper before the run writes anything, its
// progress shown as the run's: with the password the run asks for (`password`) where the file
// needs one.
std::vector<int> findBlankPages(const QString& file, const pdf::RunHooks& hooks,
                                const pdf::RunHooks& run) {
    // The search fills the first half of the run's progress: 10 of 40 pages done gives 0.5 * 10 /
    // 40 = 0.125. The max avoids a division by zero when the page count is 0, and without a
    // progress hook the search goes on.
    preview::BlankPagesOptions options = PreviewClient::blankPagesOptions();
    options.progress = [&](int done, int pages) {
        return !hooks.progress || hooks.progress({pdf::Progress::Phase::Preparing, done, pages, 0,
                                                  0.5 * done / std::max(pages, 1), file});
    };
    options.waiting = hooks.waiting;
    options.stopRequested = hooks.stopRequested;
    std::optional<QString> password;
    bool again = false;
    // Only a locked file leads to another round; the other outcomes return or throw. The first try
    // has no password, the first question is asked with `again` false, and later ones with it
    // true.
    for (;;) {
        const preview::BlankPages found =
            preview::findBlankPages(file, password.value_or(QString()), options);
        switch (found.outcome) {
            case preview::BlankPages::Outcome::Found:
                return found.blank;
            case preview::BlankPages::Outcome::Stopped:
                // Nothing is written before this search ends, so both counts are zero. The stopped
                // message for ways other than a page each tells this case by its total of 0.
                throw pdf::Cancelled{0, 0};
            case preview::BlankPages::Outcome::Locked:
                // The password is asked through `run`, not `hooks`, so that the one kept from the
                // dialog is tried first and a newly typed one is kept for the split.
                password = run.password ? run.password(file, again) : std::nullopt;
                if (!password)
                    throw pdf::Error(pdf::Failure::PasswordCancelled, file);
                again = true;
                continue;
            case preview::BlankPages::Outcome::Failed:
                throw pdf::Error(pdf::Failure::InputUnreadable, file,
                                 QStringLiteral("白紙のページを調べられませんでした（") +
                                     found.reason + QStringLiteral("）"));
        }
    }
}

}  // namespace

void PDFToolGUI::split_pdf() {
    if (split_pdf_path.isEmpty()) {
        dialogs_->showError(this, QStringLiteral("エラー"),
                            QStringLiteral("PDFファイルを選択してください。"));
        return;
    }
    // The password kept from the way's dialog serves this run, and no other.
    struct Forget {
        PDFToolGUI& window;
        ~Forget() { window.forgetSplitPassword(); }
    } forget{*this};
    // A copy, so the whole run and its messages go by one way. The closures below refer to locals
    // of this function and must not be called after it returns.
    const split::Way way = split_way;
    const bool eachPage = way.isEachPage();
    // The blank page search and the split's own preparation both report the Preparing phase. This
    // flag tells `describe` which wording fits.
    bool findingBlank = false;
    int written = 0;
    RunSequence sequence;
    sequence.title = QStringLiteral("分割");
    sequence.describe = [&findingBlank, eachPage](const pdf::Progress& step) {
        if (findingBlank)
            return blankSearchProgress(step.step, step.steps) + u'\n' + step.file;
        if (step.phase == pdf::Progress::Phase::Preparing)
            return QStringLiteral("ファイルを調べています\n%1").arg(step.file);
        return (eachPage ? QStringLiteral("ページを保存しています（%1 / %2）\n%3")
                         : QStringLiteral("ファイルを保存しています（%1 / %2）\n%3"))
            .arg(step.step)
            .arg(step.steps)
            .arg(step.file);
    };
    sequence.done = QStringLiteral("PDFの分割が完了しました。");
    if (!eachPage) {
        // Read when the run is over, since `written` is set only once splitFile has returned.
        sequence.doneAfterRun = [&written] {
            return QStringLiteral("PDFの分割が完了しました。%1 個のファイルを保存しました。")
                .arg(written);
        };
    }
    sequence.stopped = [eachPage](const pdf::Cancelled& cancelled) {
        if (eachPage)
            return QStringLiteral("分割を中止しました。%1 / %2 ページのファイルを保存しました。")
                .arg(cancelled.done)
                .arg(cancelled.total);
        if (cancelled.total == 0)
            return QStringLiteral("分割を中止しました。ファイルは保存していません。");
        return QStringLiteral("分割を中止しました。%1 / %2 個のファイルを保存しました。")
            .arg(cancelled.done)
            .arg(cancelled.total);
    };
    sequence.run = [&](const pdf::RunHooks& hooks) {
        // The password typed in the way's dialog is tried first, and asked again only when it
        // no longer opens the file.
        pdf::RunHooks run = hooks;
        // With a kept password, the first request returns it without a question, and the next asks
        // with `again` true. With none kept, the first request asks the person at once.
        bool keptTried = false;
        run.password = [&](const QString& file, bool again) -> std::optional<QString> {
            if (split_password && !keptTried && file == split_pdf_path.value()) {
                keptTried = true;
                return split_password;
            }
            std::optional<QString> typed =
                hooks.password ? hooks.password(file, again || keptTried) : std::nullopt;
            // Kept so that a password typed during the blank page search also serves the split
            // that follows.
            keepSplitPassword(typed);
            keptTried = true;
            return typed;
        };
        split::Way cut = way;
        if (way.kind == split::Way::Kind::BlankPages) {
            // Those the dialog found, where the file is as it was then: the run writes the
            // files the dialog listed. Else the helper looks again.
            const std::optional<std::vector<int>> found =
                split_blank_found ? split_blank_found->pagesFor(split_pdf_path.value())
                                  : std::nullopt;
            if (found) {
                cut.blank = *found;
            } else {
                findingBlank = true;
                cut.blank = findBlankPages(split_pdf_path.value(), hooks, run);
                findingBlank = false;
                keptTried = false;  // what opened the file for the helper opens it for the run
            }
        }
        // With 0 workers the split chooses the number itself: 60 pages give 60 / 24 = 2, limited
        // by the cores and by kMaxWorkers.
        const split::SplitResult result =
            split::splitFile(split_pdf_path.value(), split_save_dir.value(), run, 0, cut);
        // This counts the files put in place, which can be more than the planned parts when the
        // size way cuts a part again.
        written = result.pages;
        return result.notices;
    };
    runWithProgress(sequence);
}
