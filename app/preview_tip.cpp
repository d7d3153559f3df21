/*
 * Keeps one tip window for a file's look and decides when it may appear. showFor() records what is
 * wanted and calls refresh(), which does the drawing and placing; the store's updated signal leads
 * to the same refresh(), so a file not yet read gets its tip later. path_ is the switch: while it
 * is empty, or differs from the path reported, refresh() does nothing. Once visible, the tip
 * filters the application's events so that input hides it. watchTooltip() stands apart and turns a
 * widget's tooltip events into two callbacks.
 */
#include "app/preview_tip.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// To assistive technology the tip is a tooltip (not a frame), named by what it says.
QAccessibleInterface* tipAccessible(const QString& className, QObject* object) {
    // Null for another class tells Qt to go on to its other accessibility factories.
    if (className == QLatin1String("PreviewTip") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::ToolTip);
    return nullptr;
}

}  // namespace

PreviewTip::PreviewTip(PreviewStore& store, QWidget* window)
    : QFrame(window, Qt::ToolTip | Qt::BypassGraphicsProxyWidget), store_(store) {
    // A static local, so the factory is installed once per process however many tips are made; the
    // comma expression only gives it a value to initialise.
    static const bool accessible = (QAccessible::installFactory(&tipAccessible), true);
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("preview_tip"));
    setFrameShape(QFrame::Box);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(6, 6, 6, 6);
    picture_ = new QLabel;
    picture_->setObjectName(QStringLiteral("preview_tip_picture"));
    picture_->setAlignment(Qt::AlignCenter);
    notice_ = new QLabel;
    notice_->setObjectName(QStringLiteral("preview_tip_notice"));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->hide();
    text_ = new QLabel;
    text_->setObjectName(QStringLiteral("preview_tip_text"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(false);
    stack->addWidget(picture_, 0, Qt::AlignHCenter);
    stack->addWidget(notice_);
    stack->addWidget(text_);
    connect(&store_, &PreviewStore::updated, this, &PreviewTip::refresh);
}

void PreviewTip::showFor(QWidget* owner, const QRect& area, const QString& path,
                         const QString& heading, Extra extra) {
    // Hidden first because refresh() returns early while the new file has no probe, and the old
    // file's picture would stay up until then. The same owner and path with another area just
    // moves the tip.
    if (isVisible() && (owner != owner_ || path != path_))
        hide();
    owner_ = owner;
    area_ = area;
    path_ = path;
    heading_ = heading;
    extra_ = std::move(extra);
    refresh(path);
}

void PreviewTip::hideTip() {
    // With path_ empty, a later updated signal is ignored, so a tip still waiting for its file
    // does not pop up after this.
    path_.clear();
    owner_.clear();
    hide();
    qApp->removeEventFilter(this);
}

void PreviewTip::refresh(const QString& path) {
    if (path_.isEmpty() || path != path_)
        return;
    // The owner may have been hidden or destroyed while the file was being read; the QPointer is
    // null in the second case.
    if (!owner_ || !owner_->isVisible()) {
        hideTip();
        return;
    }
    const PreviewStore::Look look = store_.look(path);
    if (!look.probe)
        return;  // shown once the engine has read the file
    QStringList lines;
    if (!heading_.isEmpty())
        lines.append(heading_);
    lines.append(PreviewStore::describe(*look.probe));
    if (extra_) {
        const QString extra = extra_(*look.probe);
        if (!extra.isEmpty())
            lines.append(extra);
    }
    text_->setText(lines.join(u'\n'));
    setAccessibleName(text_->text());
    notice_->setText(look.notice);
    notice_->setVisible(!look.notice.isEmpty());
    setAccessibleDescription(look.notice);
    switch (look.picture) {
        case PreviewStore::Picture::Ready:
            picture_->setPixmap(QPixmap::fromImage(look.image));
            picture_->show();
            break;
        case PreviewStore::Picture::Pending:
            picture_->setText(QStringLiteral("プレビューを作成しています…"));
            picture_->show();
            break;
        case PreviewStore::Picture::Failed:
            picture_->setText(PreviewStore::cannotShow());
            picture_->show();
            break;
        case PreviewStore::Picture::NotDrawn:
            picture_->clear();
            picture_->hide();
            break;
    }
    // Has to come before the placing, which uses width() and height() for the new contents.
    adjustSize();
    // Below the area, or above it when there is no room: with the area from y 980 to 1000, a tip
    // 200 high and a screen ending at 1079, 1004 + 200 is too low, so the top goes to 980 - 200 -
    // 4 = 776.
    QPoint at = owner_->mapToGlobal(area_.bottomLeft()) + QPoint(16, 4);
    if (const QScreen* screen = owner_->screen()) {
        const QRect room = screen->availableGeometry();
        if (at.y() + height() > room.bottom())
            at.setY(owner_->mapToGlobal(area_.topLeft()).y() - height() - 4);
        // The inner qMax keeps the upper bound from falling below the lower one when the tip is
        // wider than the screen; its left edge then stays in view.
        at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() - width())));
    }
    move(at);
    // An update of a visible tip skips this. If showFor() hid the tip with plain hide(), the
    // filter is still installed, and Qt then moves it rather than adding it twice.
    if (!isVisible()) {
        show();
        qApp->installEventFilter(this);
    }
}

bool PreviewTip::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::WindowDeactivate:
            // The event is still passed on below, so the key or click that hides the tip also does
            // its usual work.
            hideTip();
            break;
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

namespace {

// A child of the widget it watches, so it goes away with it and needs no other owner.
class TooltipWatch : public QObject {
  public:
    TooltipWatch(QWidget* widget, std::function<void()> show, std::function<void()> hide)
        : QObject(widget), show_(std::move(show)), hide_(std::move(hide)) {
        setObjectName(QString::fromLatin1(kTooltipWatchName));
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            show_();
            // Taking the event keeps the widget from showing its plain tooltip; Leave and Hide are
            // let through, since the widget needs them too.
            return true;
        }
        if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
            hide_();
        return false;
    }

  private:
    std::function<void()> show_;
    std::function<void()> hide_;
};

}  // namespace

void watchTooltip(QWidget* widget, std::function<void()> show, std::function<void()> hide) {
    widget->installEventFilter(new TooltipWatch(widget, std::move(show), std::move(hide)));
}
