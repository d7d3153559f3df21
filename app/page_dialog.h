#pragma once

#include "pdf/page_choice.h"

#include <QDialog>
#include <QString>

#include <optional>

class PreviewStore;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The page dialog of a merge entry: which pages of its file go into the merged file, in which
// order, and how they are turned. Modal to the window and titled with the file's name, it
// shows, from top to bottom (objectNames in brackets):
//   "全 N ページ" from the engine's look at the file (page_count), or why a run cannot read
//     it, in which case nothing else is offered;
//   the field for the pages, "例: 1-3, 5, 8-" while empty, which means every page
//     (page_range), and under it why what is typed cannot be taken (page_range_problem);
//   the buttons that turn the chosen pages by 90 degrees (turn_left, turn_right) and the turn
//     they add up to (turn_angle);
//   the picture of the first chosen page, turned as it will be (page_picture), and which page
//     it is (page_picture_caption); where no picture can be drawn it says so; under them what
//     the picture lacks (page_picture_notice, also the picture's accessible description);
//   OK, pressable only when the pages can be taken, and Cancel (page_dialog_buttons).
// A file that needs a password cannot be looked into: its pages cannot be chosen, but every
// page can be turned.
class PageDialog : public QDialog {
    Q_OBJECT

  public:
    PageDialog(const QString& file, const pdf::PageChoice& current, PreviewStore& previews,
               QWidget* parent = nullptr);

    // The choice made, as OK takes it.
    pdf::PageChoice choice() const;

  private:
    void refresh();      // from what the previews know of the file now
    void readPages();    // the field, read against the page count
    void showPicture();  // of the first chosen page, turned
    void turnBy(int degrees);

    QString file_;
    PreviewStore& previews_;
    int turn_ = 0;
    int previousCount_ = 0;         // the page count when the entry's pages were chosen
    std::optional<int> pageCount_;  // none while unknown (not read yet, unreadable, locked)
    bool readable_ = false;         // a run can read the file (perhaps with a password)
    pdf::PageRange range_;        // what the field says
    QLabel* count_;
    QLineEdit* field_;
    QLabel* problem_;
    QPushButton* turnLeft_;
    QPushButton* turnRight_;
    QLabel* angle_;
    QLabel* picture_;
    QLabel* caption_;
    QLabel* notice_;
    QDialogButtonBox* buttons_;
    QWidget* choosing_;  // everything but the page count and the buttons
};
