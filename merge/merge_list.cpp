#include "merge/merge_list.h"

MergeList::MergeList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

QSize MergeList::sizeHint() const {
    const QSize hint = QListWidget::sizeHint();
    return {hint.width(), 12 * fontMetrics().lineSpacing() + 2 * frameWidth()};
}

int MergeList::selectedRow() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

void MergeList::selectRow(int row) {
    clearSelection();
    setCurrentRow(row, row < 0 ? QItemSelectionModel::NoUpdate : QItemSelectionModel::Select);
    if (row < 0)
        setCurrentItem(nullptr, QItemSelectionModel::Clear);
}
