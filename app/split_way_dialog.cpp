/*
 * Lets the person choose how a file is split and shows which files would come of it. The
 * constructor builds the choices disabled and starts a SplitPlanning; opened() then sets the
 * limits and enables them, while failed() takes them away. From then on a change of choice or
 * field leads to refresh(), which checks the input, asks the planning and keeps the question's id
 * in asked_. working() and planned() drop anything with another id. showFiles() is the one place
 * that enables OK, and answer() combines the widgets' state with the last plan in shown_.
 */
#include "app/split_way_dialog.h"

#include "pdf/page_choice.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Plain text, so that a text holding characters such as < is shown as it is and not taken for
// markup.
QLabel* newLabel(const char* objectName, const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A line under a field that says what it cannot take: empty, but holding its line, while
// it can.
QLabel* problemLabel(const char* objectName) {
    QLabel* label = newLabel(objectName);
    label->setWordWrap(true);
    return label;
}

QRadioButton* newChoice(const QString& text, const char* objectName) {
    auto* choice = new QRadioButton(text);
    choice->setObjectName(QLatin1String(objectName));
    choice->setAccessibleName(text);
    return choice;
}

// Says the problem under its field, and to a screen reader in the field's description.
void sayProblem(QLabel* under, QWidget* field, const QString& problem) {
    under->setText(problem);
    under->setVisible(!problem.isEmpty());
    field->setAccessibleDescription(problem);
}

}  // namespace

SplitWayDialog::SplitWayDialog(const SplitWayQuestion& question, QWidget* parent)
    : QDialog(parent), current_(question.current) {
    setObjectName(QStringLiteral("split_way_dialog"));
    setWindowTitle(QStringLiteral("分割の方法"));
    setWindowModality(Qt::WindowModal);

    count_ = newLabel("split_way_count", QStringLiteral("ファイルを読み込んでいます…"));
    count_->setWordWrap(true);

    eachPage_ = newChoice(QStringLiteral("1 ページずつ（標準）"), "way_each_page");
    ranges_ = newChoice(QStringLiteral("ページ範囲ごと"), "way_ranges");
    every_ = newChoice(QStringLiteral("一定のページ数ごと"), "way_every");
    bookmarks_ = newChoice(QStringLiteral("しおりごと"), "way_bookmarks");
    size_ = newChoice(QStringLiteral("ファイルサイズの上限ごと"), "way_size");
    blank_ = newChoice(QStringLiteral("白紙のページで区切る"), "way_blank");
    // Gives one signal for all the choices and checkedButton(), by which the rest of the dialog
    // tells them apart.
    group_ = new QButtonGroup(this);
    for (QRadioButton* choice : {eachPage_, ranges_, every_, bookmarks_, size_, blank_})
        group_->addButton(choice);

    rangesField_ = new QLineEdit(current_.ranges);
    rangesField_->setObjectName(QStringLiteral("way_ranges_field"));
    rangesField_->setPlaceholderText(QStringLiteral("例: 1-3, 4-10, 11-"));
    rangesField_->setAccessibleName(QStringLiteral("ページ範囲"));
    rangesField_->setInputMethodHints(Qt::ImhPreferNumbers);
    rangesProblem_ = problemLabel("way_ranges_problem");

    everyPages_ = new QSpinBox;
    everyPages_->setObjectName(QStringLiteral("way_every_pages"));
    // The page count is not known yet, so the earlier value serves as the maximum and is not cut:
    // 20 gives a range of 1 to 20 until opened() puts in the real limit. A value below 1 becomes
    // 1.
    everyPages_->setRange(1, std::max(current_.every, 1));
    everyPages_->setValue(std::max(current_.every, 1));
    auto* everyCaption = newLabel("way_every_caption", QStringLiteral("ページごと"));
    everyPages_->setAccessibleName(QStringLiteral("ページ数"));
    everyCaption->setBuddy(everyPages_);
    everyProblem_ = problemLabel("way_every_problem");

    level_ = new QSpinBox;
    level_->setObjectName(QStringLiteral("way_bookmarks_level"));
    // A placeholder until opened() knows how deep the bookmarks go; the earlier level is put in
    // there, as this range would cut it to 1.
    level_->setRange(1, 1);
    level_->setPrefix(QStringLiteral("第 "));
    level_->setSuffix(QStringLiteral(" 階層まで"));
    level_->setAccessibleName(QStringLiteral("しおりの階層"));
    bookmarksReason_ = problemLabel("way_bookmarks_reason");

    megabytes_ = new QDoubleSpinBox;
    megabytes_->setObjectName(QStringLiteral("way_size_mb"));
    megabytes_->setDecimals(1);
    megabytes_->setRange(0.1, 100000);
    megabytes_->setSingleStep(1);
    // A limit of zero or less counts as none chosen before, and the field starts at 10.
    megabytes_->setValue(current_.megabytes > 0 ? current_.megabytes : 10);
    megabytes_->setSuffix(QStringLiteral(" MB"));
    megabytes_->setAccessibleName(QStringLiteral("ファイルサイズの上限（MB）"));
    sizeProblem_ = problemLabel("way_size_problem");

    choosing_ = new QWidget;
    auto* grid = new QGridLayout(choosing_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(2, 1);
    // `row` moves on with the last widget of each line, so a widget added at the end of a line has
    // to take over the ++.
    int row = 0;
    grid->addWidget(eachPage_, row++, 0, 1, 3);
    grid->addWidget(ranges_, row, 0);
    grid->addWidget(rangesField_, row++, 1, 1, 2);
    grid->addWidget(rangesProblem_, row++, 1, 1, 2);
    grid->addWidget(every_, row, 0);
    grid->addWidget(everyPages_, row, 1);
    grid->addWidget(everyCaption, row++, 2);
    grid->addWidget(everyProblem_, row++, 1, 1, 2);
    grid->addWidget(bookmarks_, row, 0);
    grid->addWidget(level_, row++, 1);
    grid->addWidget(bookmarksReason_, row++, 1, 1, 2);
    grid->addWidget(size_, row, 0);
    grid->addWidget(megabytes_, row++, 1);
    grid->addWidget(sizeProblem_, row++, 1, 1, 2);
    grid->addWidget(blank_, row++, 0, 1, 3);

    auto* filesCaption = newLabel("split_way_files_caption", QStringLiteral("保存するファイル:"));
    files_ = new QListWidget;
    files_->setObjectName(QStringLiteral("split_way_files"));
    files_->setAccessibleName(QStringLiteral("保存するファイル"));
    files_->setSelectionMode(QAbstractItemView::NoSelection);
    // Room for the most files a plan lists, so the dialog does not change height between plans:
    // with lines of 18 pixels and a frame of 1, 5 * 18 + 2 + 8 = 100.
    files_->setFixedHeight(SplitPlanning::kShownFiles * files_->fontMetrics().lineSpacing() +
                           2 * files_->frameWidth() + 8);
    filesCaption->setBuddy(files_);
    summary_ = newLabel("split_way_summary");
    summary_->setWordWrap(true);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("split_way_progress"));
    progress_->setAccessibleName(QStringLiteral("進み具合"));
    progress_->hide();
    notices_ = newLabel("split_way_notices");
    notices_->setWordWrap(true);
    notices_->hide();
    auto* filesStack = new QVBoxLayout;
    filesStack->addWidget(filesCaption);
    filesStack->addWidget(files_);
    filesStack->addWidget(summary_);
    filesStack->addWidget(progress_);
    filesStack->addWidget(notices_);
    auto* filesBox = new QWidget;
    filesBox->setObjectName(QStringLiteral("split_way_files_box"));
    filesBox->setLayout(filesStack);
    filesStack->setContentsMargins(0, 8, 0, 0);
    // Inside choosing_, so the list is disabled with the choices before the file is open and
    // hidden with them when it cannot be read.
    grid->addWidget(filesBox, row++, 0, 1, 3);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons_->setObjectName(QStringLiteral("split_way_buttons"));
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);

    auto* stack = new QVBoxLayout(this);
    stack->addWidget(count_);
    stack->addWidget(choosing_);
    stack->addStretch(1);
    stack->addWidget(buttons_);
    setMinimumWidth(480);
    choosing_->setEnabled(false);

    using Kind = split::Way::Kind;
    // One button has to be checked from here on: checkedButton() is used without a null check at
    // the end of the constructor.
    switch (current_.kind) {
        case Kind::EachPage:
            eachPage_->setChecked(true);
            break;
        case Kind::Ranges:
            ranges_->setChecked(true);
            break;
        case Kind::EveryN:
            every_->setChecked(true);
            break;
        case Kind::Bookmarks:
            bookmarks_->setChecked(true);
            break;
        case Kind::MaxSize:
            size_->setChecked(true);
            break;
        case Kind::BlankPages:
            blank_->setChecked(true);
            break;
    }

    // Changing the choice toggles two buttons, one off and one on; taking only the second asks the
    // planning once.
    connect(group_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
        if (on)
            refresh();
    });
    connect(rangesField_, &QLineEdit::textChanged, this, &SplitWayDialog::refresh);
    // Every keystroke in a number's field, also what is no number yet (the box's own signals
    // wait for one).
    for (QAbstractSpinBox* number :
         std::initializer_list<QAbstractSpinBox*>{everyPages_, level_, megabytes_}) {
        if (auto* typed = number->findChild<QLineEdit*>())
            connect(typed, &QLineEdit::textChanged, this, &SplitWayDialog::refresh);
    }
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    planning_ = std::make_unique<SplitPlanning>(question.file, question.folder, question.password);
    connect(planning_.get(), &SplitPlanning::opened, this, &SplitWayDialog::opened);
    connect(planning_.get(), &SplitPlanning::failed, this, &SplitWayDialog::failed);
    connect(planning_.get(), &SplitPlanning::working, this, &SplitWayDialog::working);
    connect(planning_.get(), &SplitPlanning::planned, this, &SplitWayDialog::planned);
    // Starts from an empty list with OK disabled, as there is no plan yet.
    showFiles(nullptr, QString());
    group_->checkedButton()->setFocus();
}

// Destroying planning_ stops its work and waits for its thread, so closing the dialog can take
// until the running step notices the stop.
SplitWayDialog::~SplitWayDialog() = default;

// Fills in only the field that belongs to the chosen way and leaves the others at their defaults.
// One page each has no branch: it is the default-constructed Way.
split::Way SplitWayDialog::way() const {
    using Kind = split::Way::Kind;
    split::Way way;
    QAbstractButton* chosen = group_->checkedButton();
    if (chosen == ranges_) {
        way.kind = Kind::Ranges;
        way.ranges = rangesField_->text().trimmed();
    } else if (chosen == every_) {
        way.kind = Kind::EveryN;
        way.every = everyPages_->value();
    } else if (chosen == bookmarks_) {
        way.kind = Kind::Bookmarks;
        way.level = level_->value();
    } else if (chosen == size_) {
        way.kind = Kind::MaxSize;
        way.megabytes = megabytes_->value();
    } else if (chosen == blank_) {
        way.kind = Kind::BlankPages;
    }
    return way;
}

// The count is -1 while there is no usable plan, that is, before the answer has come or when it
// names a problem. The blank pages go along only for the blank way, so the caller gets the very
// pages the listed files were cut at.
SplitWayAnswer SplitWayDialog::answer() const {
    const bool listed = shown_ && shown_->problem.isEmpty();
    const split::Way chosen = way();
    return {chosen, listed ? shown_->count : -1,
            listed && chosen.kind == split::Way::Kind::BlankPages ? shown_->blank : std::nullopt};
}

void SplitWayDialog::opened(int pageCount, int bookmarkLevels) {
    // Set before the fields are touched: from here on refresh() no longer returns early, and a
    // change of a field's text below may already call it.
    pageCount_ = pageCount;
    levels_ = bookmarkLevels;
    count_->setText(QStringLiteral("全 %1 ページ").arg(pageCount));
    // The inner max keeps the range valid for a count of 0, and clamp needs its upper bound to be
    // no less than its lower one. An earlier value of 20 on a file of 8 pages becomes 8.
    everyPages_->setRange(1, std::max(pageCount, 1));
    everyPages_->setValue(std::clamp(current_.every, 1, std::max(pageCount, 1)));
    level_->setRange(1, std::max(bookmarkLevels, 1));
    // The same for the level: an earlier 3 in a file whose bookmarks go 2 deep becomes 2, and with
    // no bookmarks the field rests at 1.
    level_->setValue(std::clamp(current_.level, 1, std::max(bookmarkLevels, 1)));
    const QString noBookmarks = QStringLiteral("このファイルにはしおりがないため、選べません");
    bookmarks_->setEnabled(bookmarkLevels > 0);
    bookmarks_->setAccessibleDescription(bookmarkLevels > 0 ? QString() : noBookmarks);
    bookmarksReason_->setText(bookmarkLevels > 0 ? QString() : noBookmarks);
    bookmarksReason_->setVisible(bookmarkLevels == 0);
    // The way asked for may be the bookmarks one though this file has none; a disabled button must
    // not stay the choice.
    if (bookmarkLevels == 0 && bookmarks_->isChecked())
        eachPage_->setChecked(true);
    choosing_->setEnabled(true);
    // Needed even though the changes above may have called refresh(), since they do so only when a
    // text or choice really changed. The id asked here replaces any earlier one.
    refresh();
}

void SplitWayDialog::failed(const QString& why) {
    // Without a page count refresh() returns at once, so nothing more is asked about this file.
    pageCount_.reset();
    count_->setText(why);
    choosing_->hide();  // a file that cannot be read offers nothing
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);
}

// Checks the chosen way's field and returns its problem, empty when there is none. It also
// rewrites all three problem lines, which clears the one left by a way no longer chosen. Needs
// pageCount_ to be set, which refresh() makes sure of.
QString SplitWayDialog::inputProblem() {
    QString ranges, every, size;
    QAbstractButton* chosen = group_->checkedButton();
    if (chosen == ranges_) {
        // Handled before the parser so that an empty field gets a text with an example; the
        // parser's own words serve for the rest.
        if (rangesField_->text().trimmed().isEmpty())
            ranges = QStringLiteral("ページ範囲を入力してください（例: 1-3, 4-10, 11-）");
        else
            ranges = pdf::parsePageRange(rangesField_->text(), *pageCount_).problem;
    } else if (chosen == every_ && !everyPages_->hasAcceptableInput()) {
        every = QStringLiteral("1 から %1 までの数を入力してください").arg(everyPages_->maximum());
    } else if (chosen == size_ && !megabytes_->hasAcceptableInput()) {
        size = QStringLiteral("0.1 以上の MB の数を入力してください");
    }
    sayProblem(rangesProblem_, rangesField_, ranges);
    sayProblem(everyProblem_, everyPages_, every);
    sayProblem(sizeProblem_, megabytes_, size);
    // At most one of the three is filled, as each belongs to a different choice.
    return !ranges.isEmpty() ? ranges : !every.isEmpty() ? every : size;
}

// Brings the fields in line with the choice and asks for a new plan, or shows none when the input
// has a problem.
void SplitWayDialog::refresh() {
    if (!pageCount_)
        return;
    QAbstractButton* chosen = group_->checkedButton();
    rangesField_->setEnabled(chosen == ranges_);
    everyPages_->setEnabled(chosen == every_);
    // With a single level there is nothing to choose, so the field stays disabled even for the
    // bookmarks way.
    level_->setEnabled(chosen == bookmarks_ && levels_ > 1);
    megabytes_->setEnabled(chosen == size_);
    // The old plan belongs to the old input; left in place, answer() could pair its count with the
    // new way.
    shown_.reset();
    if (!inputProblem().isEmpty()) {
        // No question has the id 0, so an answer still on its way for the earlier input is
        // dropped.
        asked_ = 0;
        showFiles(nullptr, QString());
        return;
    }
    asked_ = planning_->plan(way());
    // Also disables OK until planned() brings the answer to this question.
    showFiles(nullptr, QStringLiteral("保存するファイルを数えています…"));
}

void SplitWayDialog::working(quint64 id, const QString& text, int done, int total) {
    // A report sent just before the input changed can still arrive afterwards.
    if (id != asked_)
        return;
    summary_->setText(text);
    // A range of 0 to 0 would turn the bar into Qt's busy indicator, hence at least 1.
    progress_->setRange(0, std::max(total, 1));
    progress_->setValue(done);
    progress_->show();
}

void SplitWayDialog::planned(const PlanShown& shown) {
    if (shown.id != asked_)
        return;
    // Kept for answer(), also when it names a problem; answer() checks for that.
    shown_ = shown;
    QString summary;
    // The problem comes first because its count may be 0 too, and the person should read the
    // reason. Otherwise the texts differ by whether the list is complete: 12 files with 5 names
    // says that only the first 5 are shown.
    if (!shown.problem.isEmpty())
        summary = shown.problem;
    else if (shown.count == 0)
        summary = QStringLiteral("保存するファイルはありません。");
    else if (shown.count > shown.names.size())
        summary = QStringLiteral("全 %1 個のファイルを保存します（最初の %2 個を表示）。")
                      .arg(shown.count)
                      .arg(shown.names.size());
    else
        summary = QStringLiteral("全 %1 個のファイルを保存します。").arg(shown.count);
    showFiles(&shown, summary);
}

// Puts the list, summary, notices and OK into one state together. A null `shown` means there is no
// plan, either because the input has a problem or because the answer is still awaited.
void SplitWayDialog::showFiles(const PlanShown* shown, const QString& summary) {
    files_->clear();
    if (shown && shown->problem.isEmpty()) {
        for (int index = 0; index < shown->names.size(); ++index)
            files_->addItem(shown->names[index] + QStringLiteral("　") + shown->pages[index]);
    }
    summary_->setText(summary);
    // A screen reader hears how many in all where the list shows the first few.
    files_->setAccessibleDescription(summary);
    // Whatever was being counted is over or replaced; working() shows the bar again if the new
    // question takes long.
    progress_->hide();
    notices_->setText(shown ? shown->notices : QString());
    notices_->setVisible(shown && !shown->notices.isEmpty());
    // A plan that makes no files has no problem to show but still leaves OK disabled.
    const bool ready = shown && shown->problem.isEmpty() && shown->count > 0;
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(ready);
}
