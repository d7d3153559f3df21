#pragma once

#include <QMimeData>
#include <QObject>
#include <QStringList>

#include <functional>

// The PDF files among what is being dropped, in drop order, with the platform's separators:
// local files whose names end in .pdf, whatever the letters' case.
QStringList droppedPdfFiles(const QMimeData* data);

// Lets a widget take PDF files dropped on it: `take` gets them, in drop order.
class PdfDropTarget : public QObject {
    Q_OBJECT

  public:
    PdfDropTarget(QWidget* widget, std::function<void(const QStringList&)> take);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void(const QStringList&)> take_;
};
