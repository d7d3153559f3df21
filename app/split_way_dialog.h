#pragma once

#include "app/dialogs.h"
#include "app/split_planning.h"

#include <QDialog>

#include <memory>
#include <optional>

class QButtonGroup;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QRadioButton;
class QSpinBox;

// The split way dialog: how the split tab's file is cut into files. Modal to the window and
// titled "分割の方法", it shows, from top to bottom (objectNames in brackets):
//   "全 N ページ" once the file is read (split_way_count), or why it cannot be, in which case
//     nothing else is offered; a file that needs a password asks for it first;
//   one choice at a time: "1 ページずつ（標準）" (way_each_page), "ページ範囲ごと"
//     (way_ranges) with its field (way_ranges_field, "例: 1-3, 4-10, 11-") and under it why
//     what is typed cannot be taken (way_ranges_problem), "一定のページ数ごと" (way_every)
//     with its number (way_every_pages, "ページごと", 1 to the page count; way_every_problem),
//     "しおりごと" (way_bookmarks) with the deepest level cut at (way_bookmarks_level), or
//     disabled with the reason (way_bookmarks_reason) for a file without bookmarks,
//     "ファイルサイズの上限ごと" (way_size) with a size in MB (way_size_mb, 10 unless chosen;
//     way_size_problem), "白紙のページで区切る" (way_blank);
//   the files the way makes: the first few, each with its pages (split_way_files), how many in
//     all (split_way_summary), how far the work is while the blank pages or the sizes are
//     worked out in the background (split_way_progress), and what the person should know of
//     them (split_way_notices);
//   OK, pressable once the files are shown and can be written, and Cancel (split_way_buttons).
// The file is read and the files worked out on a thread of the dialog's own
// (app/split_planning.h), so that it never freezes.
class SplitWayDialog : public QDialog {
    Q_OBJECT

  public:
    SplitWayDialog(const SplitWayQuestion& question, QWidget* parent = nullptr);
    ~SplitWayDialog() override;

    // The way chosen, as OK takes it, and how many files it makes.
    SplitWayAnswer answer() const;

  private:
    split::Way way() const;
    void opened(int pageCount, int bookmarkLevels);
    void failed(const QString& why);
    void working(quint64 id, const QString& text, int done, int total);
    void planned(const PlanShown& shown);
    void refresh();          // after any change of the choice: what can be taken, and its files
    QString inputProblem();  // what the chosen way's field cannot take, said under it
    void showFiles(const PlanShown* shown, const QString& summary);

    split::Way current_;
    std::optional<int> pageCount_;
    int levels_ = 0;
    quint64 asked_ = 0;               // the question whose files are awaited or shown
    std::optional<PlanShown> shown_;  // its answer, once there
    QLabel* count_;
    QWidget* choosing_;
    QButtonGroup* group_;
    QRadioButton* eachPage_;
    QRadioButton* ranges_;
    QRadioButton* every_;
    QRadioButton* bookmarks_;
    QRadioButton* size_;
    QRadioButton* blank_;
    QLineEdit* rangesField_;
    QLabel* rangesProblem_;
    QSpinBox* everyPages_;
    QLabel* everyProblem_;
    QSpinBox* level_;
    QLabel* bookmarksReason_;
    QDoubleSpinBox* megabytes_;
    QLabel* sizeProblem_;
    QListWidget* files_;
    QLabel* summary_;
    QProgressBar* progress_;
    QLabel* notices_;
    QDialogButtonBox* buttons_;
    std::unique_ptr<SplitPlanning> planning_;  // last: goes first, while the widgets are there
};
