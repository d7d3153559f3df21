#pragma once

#include <QListWidget>

// The list of files to merge: a plain single-selection list that asks for the height of
// twelve lines of text.
class MergeList : public QListWidget {
    Q_OBJECT

public:
    explicit MergeList(QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // The selected entry's row, or -1 when nothing is selected.
    int selectedRow() const;
    // Selects one row (or none, for -1), making it the current one.
    void selectRow(int row);
};
