#pragma once

#include <QListWidget>
#include <QTimer>

// The list of files to merge: a plain single-selection list that asks for the height of
// twelve lines of text. Entries are reordered by dragging them; PDF files dropped on it
// from outside are offered through filesDropped. Delete and Alt+Up/Down ask for the same
// as the buttons beside it. Pointing at an entry, or selecting one with the keyboard and
// pausing, asks for its preview (entryPointed); the pointer leaving it, for none.
class MergeList : public QListWidget {
    Q_OBJECT

  public:
    // How long a selection made with the keyboard rests before its preview is asked for.
    static constexpr int kKeyboardPause = 700;  // milliseconds

    explicit MergeList(QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // The selected entry's row, or -1 when nothing is selected.
    int selectedRow() const;
    // Selects one row (or none, for -1), making it the current one.
    void selectRow(int row);
    // Moves an entry to another place and selects it there.
    void moveRow(int from, int to);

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

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QTimer keyboardPause_;
    bool keying_ = false;  // a key press is being handled
    int pointedRow_ = -1;  // the entry whose preview the pointer asked for
};
