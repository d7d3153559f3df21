/*
 * Draws a path with dimmer words after it, the two centred as one group, and turns Enter, a
 * double-click or the menu entry into chooseRequested. The room for the words is kept as the right
 * contents margin: the base class paints the path in what remains, and paintEvent() then draws the
 * words from where the path ends. The margin therefore has to be worked out again when the path,
 * the words, the width or the font changes, which is what placeAfter() is called for.
 */
#include "app/file_label.h"

#include "app/dim_text.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

FileLabel::FileLabel(const char* objectName, const QString& caption, const QString& menuText)
    : PathLabel(objectName, caption), menuText_(menuText) {
    setFocusPolicy(Qt::NoFocus);
}

void FileLabel::showPath(const QString& path) {
    // The base class goes first, because afterRoom() measures the text it sets.
    PathLabel::showPath(path);
    setFocusPolicy(path.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    placeAfter();
}

void FileLabel::setAfter(const QString& words) {
    if (after_ == words)
        return;
    after_ = words;
    placeAfter();
    // Needed even after placeAfter(): new words that take the same room leave the margin as it
    // was, and nothing else here would repaint them.
    update();
}

// The room the words take on the right: all they need, or where the path leaves too little,
// what is left beside it, a third of the width at least.
int FileLabel::afterRoom() const {
    if (after_.isEmpty() || text().isEmpty())
        return 0;
    const QFontMetrics metrics = fontMetrics();
    const int needed = metrics.horizontalAdvance(after_) + 1;
    // The present margin is added back, so that the result does not depend on the room reserved
    // last time.
    const int width = contentsRect().width() + contentsMargins().right();
    const int left = width - metrics.horizontalAdvance(text());
    // In a width of 300 a path of 250 leaves 50, and a third is 100: words needing 80 get all 80,
    // words needing 150 get 100 and are elided.
    return std::min(needed, std::max(left, width / 3));
}

void FileLabel::placeAfter() {
    const int room = afterRoom();
    if (contentsMargins().right() != room)
        setContentsMargins(0, 0, room, 0);
}

void FileLabel::resizeEvent(QResizeEvent* event) {
    PathLabel::resizeEvent(event);
    placeAfter();
}

void FileLabel::changeEvent(QEvent* event) {
    PathLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        placeAfter();
}

void FileLabel::paintEvent(QPaintEvent* event) {
    PathLabel::paintEvent(event);  // the path, centred in what the words leave
    const QRect text = contentsRect();
    const QFontMetrics metrics = fontMetrics();
    const int pathWidth = std::min(metrics.horizontalAdvance(this->text()), text.width());
    // With 200 left for a path of 120, the path starts at 40 and the words at 160. Their area is
    // as wide as the margin, so it ends within the label.
    const QRect pathArea(text.left() + (text.width() - pathWidth) / 2, text.top(), pathWidth,
                         text.height());
    QPainter painter(this);
    if (!after_.isEmpty() && !this->text().isEmpty()) {
        const int room = contentsMargins().right();
        const QRect area(pathArea.right() + 1, text.top(), room, text.height());
        // The colour group the path is drawn with: a window not in front draws inactive.
        const QPalette::ColorGroup group =
            !isEnabled() ? QPalette::Disabled
                         : (isActiveWindow() ? QPalette::Active : QPalette::Inactive);
        const QColor background = palette().color(group, backgroundRole());
        // The ink has to read on the label's own colour and on its parent's.
        QList<QColor> under{background};
        if (parentWidget())
            under.append(parentWidget()->palette().color(group, parentWidget()->backgroundRole()));
        // A path too long for its room runs under the words: they are drawn on a ground of
        // their own.
        if (metrics.horizontalAdvance(this->text()) > text.width())
            painter.fillRect(area, background);
        const QColor ink = dimText(under, palette().color(group, foregroundRole()));
        painter.setPen(ink);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(after_, Qt::ElideRight, area.width()));
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        const int wordsWidth = after_.isEmpty() ? 0 : contentsMargins().right();
        // One frame around path and words together, two pixels wider on each side but never beyond
        // the label.
        focus.rect = QRect(pathArea.left(), text.top(), pathWidth + wordsWidth, text.height())
                         .adjusted(-2, 0, 2, 0)
                         .intersected(rect());
        focus.backgroundColor = palette().color(backgroundRole());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void FileLabel::keyPressEvent(QKeyEvent* event) {
    // Enter on the keypad carries KeypadModifier, so that one is ignored; Ctrl+Enter and the like
    // go on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !text().isEmpty()) {
        emit chooseRequested();
        return;
    }
    PathLabel::keyPressEvent(event);
}

void FileLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !text().isEmpty()) {
        event->accept();
        emit chooseRequested();
        return;
    }
    PathLabel::mouseDoubleClickEvent(event);
}

void FileLabel::contextMenuEvent(QContextMenuEvent* event) {
    if (text().isEmpty()) {
        // Leaves the request to the parent widget, as there is nothing to choose for.
        event->ignore();
        return;
    }
    event->accept();
    QMenu menu(this);
    menu.setObjectName(objectName() + QStringLiteral("_menu"));
    QAction* choose = menu.addAction(menuText_);
    choose->setObjectName(objectName() + QStringLiteral("_choose"));
    // A menu opened from the keyboard has no click to appear at, so it opens at the label's
    // centre.
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
                          ? event->globalPos()
                          : mapToGlobal(contentsRect().center());
    // exec() returns null when the menu is dismissed, which matches no entry.
    if (menu.exec(at) == choose)
        emit chooseRequested();
}
