#include "merge/merge_list.h"

#include "app/file_drop.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>

namespace {

bool isEntryDrag(const QMimeData* data, const QListWidget* list) {
    const QStringList types = list->model()->mimeTypes();
    return data && !data->hasUrls() && !types.isEmpty() && data->hasFormat(types.first());
}

}  // namespace

MergeList::MergeList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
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

void MergeList::moveRow(int from, int to) {
    const QString text = item(from)->text();
    delete takeItem(from);
    insertItem(to, text);
    selectRow(to);
}

void MergeList::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedPdfFiles(event->mimeData()).isEmpty() || isEntryDrag(event->mimeData(), this))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MergeList::dragMoveEvent(QDragMoveEvent* event) {
    QListWidget::dragMoveEvent(event);  // draws the drop indicator
    if (!droppedPdfFiles(event->mimeData()).isEmpty() || isEntryDrag(event->mimeData(), this))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MergeList::dropEvent(QDropEvent* event) {
    const QStringList files = droppedPdfFiles(event->mimeData());
    // Copy, never move: the list must not take anything away from where the drag began.
    event->setDropAction(Qt::CopyAction);
    if (!files.isEmpty()) {
        event->accept();
        emit filesDropped(files);
        return;
    }
    const int from = selectedRow();
    if (!isEntryDrag(event->mimeData(), this) || from < 0) {
        event->ignore();
        return;
    }
    event->accept();
    const QModelIndex under = indexAt(event->position().toPoint());
    int to = under.isValid() ? under.row() : count() - 1;
    if (under.isValid() && to < from && dropIndicatorPosition() == BelowItem)
        ++to;
    if (under.isValid() && to > from && dropIndicatorPosition() == AboveItem)
        --to;
    if (to != from)
        moveRow(from, to);
}

void MergeList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        emit removeRequested();
        return;
    }
    if (event->modifiers() == Qt::AltModifier && event->key() == Qt::Key_Up) {
        emit moveUpRequested();
        return;
    }
    if (event->modifiers() == Qt::AltModifier && event->key() == Qt::Key_Down) {
        emit moveDownRequested();
        return;
    }
    QListWidget::keyPressEvent(event);
}
