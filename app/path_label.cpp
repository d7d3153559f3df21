#include "app/path_label.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>

PathLabel::PathLabel(const char* objectName, const QString& caption) : caption_(caption) {
    setObjectName(QLatin1String(objectName));
    setAccessibleName(caption_);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void PathLabel::showPath(const QString& path) {
    setText(path);
    // A name set on a widget stays until it is set again: it follows the text here.
    setAccessibleName(path.isEmpty() ? caption_ : caption_ + QStringLiteral(": ") + path);
}

// The tooltip is shown from the text rather than held as the widget's tooltip, which screen
// readers would hear again as the label's description.
bool PathLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && !text().isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}
