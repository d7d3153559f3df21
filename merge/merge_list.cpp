#include "merge/merge_list.h"

#include "app/file_drop.h"

#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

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
    viewport()->setMouseTracking(true);  // to hear the pointer leave a pointed entry
    keyboardPause_.setSingleShot(true);
    keyboardPause_.setInterval(kKeyboardPause);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (keying_ && row >= 0)
            keyboardPause_.start();
        else
            keyboardPause_.stop();
    });
    connect(&keyboardPause_, &QTimer::timeout, this, [this] {
        const int row = currentRow();
        if (row >= 0 && hasFocus())
            emit entryPointed(row);
    });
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
    QListWidgetItem* moved = takeItem(from);  // with its mark and description
    insertItem(to, moved);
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
    keying_ = true;
    QListWidget::keyPressEvent(event);
    keying_ = false;
}

bool MergeList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const QModelIndex under = indexAt(static_cast<QHelpEvent*>(event)->pos());
        if (under.isValid()) {
            pointedRow_ = under.row();
            emit entryPointed(pointedRow_);
        } else if (pointedRow_ >= 0) {
            pointedRow_ = -1;
            emit pointerLeft();
        }
        return true;
    }
    if (event->type() == QEvent::Leave && pointedRow_ >= 0) {
        pointedRow_ = -1;
        emit pointerLeft();
    }
    return QListWidget::viewportEvent(event);
}

void MergeList::mouseMoveEvent(QMouseEvent* event) {
    if (pointedRow_ >= 0 && indexAt(event->position().toPoint()).row() != pointedRow_) {
        pointedRow_ = -1;
        emit pointerLeft();
    }
    QListWidget::mouseMoveEvent(event);
}
