/*
 * Picks the PDF files out of dragged data and hands them to a callback, by filtering the events of
 * the widget they are dropped on. Drag events and the drop use the same check, so the cursor shows
 * beforehand whether a drop would be taken.
 */
#include "app/file_drop.h"

#include <QDir>
#include <QDropEvent>
#include <QUrl>
#include <QWidget>

QStringList droppedPdfFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        // A URL that is not a local file, such as a web link, gives an empty path and is skipped
        // below.
        const QString file = url.toLocalFile();
        if (!file.isEmpty() && file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            files.append(QDir::toNativeSeparators(file));
    }
    return files;
}

PdfDropTarget::PdfDropTarget(QWidget* widget, std::function<void(const QStringList&)> take)
    : QObject(widget), take_(std::move(take)) {
    // Without this Qt sends the widget no drag events, and the filter would see none.
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

bool PdfDropTarget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Enter and move events both derive from QDropEvent, so one cast serves both.
            auto* drag = static_cast<QDropEvent*>(event);
            if (droppedPdfFiles(drag->mimeData()).isEmpty())
                drag->ignore();
            else
                drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList files = droppedPdfFiles(drop->mimeData());
            if (files.isEmpty()) {
                drop->ignore();
                return true;
            }
            // The action is set to copy even if the source proposed a move, since a source told of
            // a move may delete its files.
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            take_(files);
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}
