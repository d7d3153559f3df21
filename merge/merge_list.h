#pragma once

#include "merge/merge_run.h"

#include <QDataStream>
#include <QList>
#include <QListWidget>
#include <QTimer>

namespace merge {
// An entry's choice is written with it when the list encodes its entries for a drag.
inline QDataStream& operator<<(QDataStream& out, const PageChoice& choice) {
    return out << QList<int>(choice.pages.begin(), choice.pages.end()) << qint32(choice.turn)
               << qint32(choice.pageCount);
}
inline QDataStream& operator>>(QDataStream& in, PageChoice& choice) {
    QList<int> pages;
    qint32 turn = 0, pageCount = 0;
    in >> pages >> turn >> pageCount;
    choice.pages.assign(pages.begin(), pages.end());
    choice.turn = turn;
    choice.pageCount = pageCount;
    return in;
}
}  // namespace merge
Q_DECLARE_METATYPE(pdf::PageChoice)

// The list of files to merge: a plain single-selection list that asks for the height of
// twelve lines of text. Entries are reordered by dragging them; PDF files dropped on it
// from outside are offered through filesDropped. Delete and Alt+Up/Down ask for the same
// as the buttons beside it. Pointing at an entry, or selecting one with the keyboard and
// pausing, asks for its preview (entryPointed); the pointer leaving it, for none.
// Each entry's text is its path; its choice of pages, if any, is held by the entry (so it
// goes where the entry goes) and drawn after the path, dimmer. A double-click on an entry,
// Enter on the selected one and its context menu ask for its choice (choosePagesRequested).
// While the list is empty it says what it takes, as a hint drawn in it (emptyHint).
class MergeList : public QListWidget {
    Q_OBJECT

  public:
    // How long a selection made with the keyboard rests before its preview is asked for.
    static constexpr int kKeyboardPause = 700;  // milliseconds
    // Where an entry keeps its pdf::PageChoice.
    static constexpr int kChoiceRole = Qt::UserRole + 1;

    static QString emptyHint() {
        return QStringLiteral("ここに PDF をドラッグ＆ドロップ、または「ファイル選択」");
    }

    explicit MergeList(QWidget* parent = nullptr);
    // The list's own model goes with its base class, after this: it is told nothing more.
    ~MergeList() override;
    QSize sizeHint() const override;

    // The selected entry's row, or -1 when nothing is selected.
    int selectedRow() const;
    // Selects one row (or none, for -1), making it the current one.
    void selectRow(int row);
    // Moves an entry to another place and selects it there.
    void moveRow(int from, int to);
    // The entry's choice of pages; every page (no choice) when it has none.
    pdf::PageChoice choice(int row) const;
    // Sets it; every page without a turn clears it.
    void setChoice(int row, const pdf::PageChoice& choice);

  signals:
    void filesDropped(const QStringList& files);
    void removeRequested();
    void moveUpRequested();
    void moveDownRequested();
    // The preview of the entry at `row` is wanted: the pointer rests on it, or it was
    // selected with the keyboard a moment ago.
    void entryPointed(int row);
    // The pointer left the entry whose preview was wanted, or the list.
    void pointerLeft();
    // The selected entry's choice of pages is to be made.
    void choosePagesRequested();

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void describeEmptiness();

    QTimer keyboardPause_;
    bool keying_ = false;  // a key press is being handled
    int pointedRow_ = -1;  // the entry whose preview the pointer asked for
};
