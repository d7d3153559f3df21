#pragma once

#include <QListWidget>

// The list of files to merge: a plain single-selection list that asks for the height of
// twelve lines of text. Entries are reordered by dragging them; PDF files dropped on it
// from outside are offered through filesDropped. Delete and Alt+Up/Down ask for the same
// as the buttons beside it.
class MergeList : public QListWidget {
    Q_OBJECT

  public:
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

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
