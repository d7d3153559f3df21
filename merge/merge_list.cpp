/*
 * Shows the files to merge as rows whose text is the path, and turns mouse, keyboard and drops
 * into signals for its owner; of the edits, it carries out just the reordering by drag itself. A
 * row's choice of pages sits in the item under kChoiceRole, where setChoice() puts it and
 * EntryDelegate reads it back to draw it. Wishes for a preview come by two ways, tooltip events
 * for the pointer and a restarted timer for the keyboard. Signals about an entry carry no row
 * unless it is a preview, so the entry must be selected before choosePagesRequested goes out.
 */
#include "merge/merge_list.h"

#include "app/dim_text.h"
#include "app/file_drop.h"
#include "pdf/page_choice.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTransform>

namespace {

// Knows an entry by the first format the list's model encodes its items in. Data with URLs is
// refused even if it has that format too, so files from outside are left to droppedPdfFiles().
bool isEntryDrag(const QMimeData* data, const QListWidget* list) {
    const QStringList types = list->model()->mimeTypes();
    return data && !data->hasUrls() && !types.isEmpty() && data->hasFormat(types.first());
}

// What an entry shows after its path: its choice of pages, or nothing.
QString choiceShown(const QModelIndex& index) {
    // An entry without a choice holds an invalid QVariant, which converts to nothing and ends
    // here.
    const QVariant held = index.data(MergeList::kChoiceRole);
    if (!held.canConvert<pdf::PageChoice>())
        return {};
    const QString words = pdf::describeChoice(held.value<pdf::PageChoice>());
    // The two spaces are part of the string, so paint() and sizeHint() both count them in the
    // width.
    return words.isEmpty() ? words : QStringLiteral("  ") + words;
}

// The colours the choice's letters lie on, at every device pixel they touch: the entry drawn
// as it is (selected, focused, pointed at) without its text and mark, over the list's own
// background, on the pixels of the painter's own device. A style may paint a selection of its
// own or a frame over the row, whatever its palette says: this is what is seen round the
// letters.
QList<QColor> paintedUnder(const QPainter& target, const QStyleOptionViewItem& item,
                           const QRect& area, int flags, const QString& shown, const QStyle* style,
                           const QWidget* widget) {
    // Works in two pictures of the same pixels: one of the row without its words, one of the
    // letters alone. Where the second has ink, the first tells the colour beneath.
    const QTransform device = target.deviceTransform();
    // Rounded outwards, so a pixel the area covers in part counts too: at a scale of 1.5, x from 1
    // to 4 becomes 1.5 to 6, and pixels 1 to 5 are taken.
    const QRect pixels = device.mapRect(QRectF(area)).toAlignedRect();
    if (pixels.isEmpty())
        return {};
    const qreal ratio = target.device() ? target.device()->devicePixelRatioF() : 1.0;
    // Each picture's pixel (0, 0) is the device's pixel at the area's top left.
    const QTransform place = device * QTransform::fromTranslate(-pixels.left(), -pixels.top()) *
                             QTransform::fromScale(1 / ratio, 1 / ratio);
    // The picture's own ratio makes its painter scale by it, which `place` has divided out
    // beforehand. At a ratio of 2 with the area at x = 10, the point x = 13 goes to 26, less 20 is
    // 6, halved is 3, and the painter doubles it to pixel 6. The painter ends with each call,
    // before the pixels are read.
    const auto draw = [&](QImage& picture, const auto& drawing) {
        picture.setDevicePixelRatio(ratio);
        QPainter painter(&picture);
        painter.setTransform(place);
        drawing(painter);
    };

    // A copy, since the caller still needs the text and icon of `item`. State, rectangle and
    // palette stay, so the style paints the same selection and focus as in the real row.
    QStyleOptionViewItem bare = item;
    bare.text.clear();
    bare.icon = QIcon();
    bare.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    // A scroll area shows its rows on the viewport, whose background may differ from that of the
    // list around it. Without a widget the option's Base colour stands in.
    const auto* list = qobject_cast<const QAbstractScrollArea*>(widget);
    const QWidget* viewport = list ? list->viewport() : widget;
    QImage under(pixels.size(), QImage::Format_RGB32);
    under.fill(viewport ? viewport->palette().color(viewport->backgroundRole())
                        : item.palette.color(QPalette::Base));
    draw(under, [&](QPainter& painter) {
        style->drawControl(QStyle::CE_ItemViewItem, &bare, &painter, widget);
    });
    // The letters lie on nothing, so the alpha alone tells which pixels they touch; the black pen
    // has no meaning of its own.
    QImage letters(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    letters.fill(Qt::transparent);
    draw(letters, [&](QPainter& painter) {
        painter.setFont(item.font);
        painter.setPen(Qt::black);
        painter.drawText(area, flags, shown);
    });

    // The set keeps a colour from being listed twice; the list keeps them in the order found. A
    // plain row gives one colour, a gradient several.
    QSet<QRgb> seen;
    QList<QColor> colours;
    for (int y = 0; y < letters.height(); ++y) {
        for (int x = 0; x < letters.width(); ++x) {
            // The faint edge of a smoothed letter counts as much as its middle: an alpha of 1 is
            // enough.
            if (qAlpha(letters.pixel(x, y)) == 0)
                continue;
            const QRgb colour = under.pixel(x, y);
            if (!seen.contains(colour)) {
                seen.insert(colour);
                colours.append(QColor(colour));
            }
        }
    }
    return colours;
}

// Draws an entry as the list does, and its choice of pages after the path, dimmer: the text
// of the entry stays exactly the path.
class EntryDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The base class draws the whole row first; the choice then goes on top of the finished
        // row.
        QStyledItemDelegate::paint(painter, option, index);
        const QString choice = choiceShown(index);
        if (choice.isEmpty())
            return;
        // The option handed in lacks what the index holds. initStyleOption() fills in the text,
        // font and icon, without which the text's place and the path's width below would be wrong.
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect textArea = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
        // The same inset the common Qt styles leave at each side of an item's text. With a metric
        // of 2 it is 3, so a path 200 wide in a text area starting at x = 20 ends at 223, where
        // the choice begins.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect after = textArea.adjusted(
            margin + item.fontMetrics.horizontalAdvance(item.text), 0, -margin, 0);
        // The path fills the row, so no room is left for the choice.
        if (after.width() <= 0)
            return;
        const QString shown = item.fontMetrics.elidedText(choice, Qt::ElideRight, after.width());
        // The path's colour, in the colour group the style draws it with: the list not typed
        // in draws its selection inactive.
        QPalette::ColorGroup group = QPalette::Disabled;
        if (item.state & QStyle::State_Enabled)
            group = item.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        const QColor path = item.palette.color(group, item.state & QStyle::State_Selected
                                                          ? QPalette::HighlightedText
                                                          : QPalette::Text);
        // Dimmer than the path, and still clear to read on what lies under its letters.
        const int flags = Qt::AlignLeft | Qt::AlignVCenter;
        // The colours are taken with the same rectangle, flags and shortened text as the drawing
        // below uses. If one of them differed, the ink would be fitted to pixels the letters don't
        // lie on.
        const QColor ink =
            dimText(paintedUnder(*painter, item, after, flags, shown, style, widget), path);
        // The view draws its other rows with this painter too, so the font and pen must not stay
        // changed.
        painter->save();
        painter->setFont(item.font);
        painter->setPen(ink);
        painter->drawText(after, flags, shown);
        painter->restore();
    }

    // Widens the row by the choice, so that the list can be scrolled sideways to its end; with the
    // path's width alone the choice would be cut short in a narrow list.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString choice = choiceShown(index);
        if (!choice.isEmpty())
            size.rwidth() += option.fontMetrics.horizontalAdvance(choice);
        return size;
    }
};

}  // namespace

MergeList::~MergeList() {
    // The base class clears its model as it goes, and the signal would then call
    // describeEmptiness() on an object whose own part is already destroyed.
    disconnect(model(), nullptr, this, nullptr);
}

MergeList::MergeList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // After a drag that ends as a move, the item view removes the selected rows by itself. By then
    // moveRow() has placed the entry and selected it, so it would be lost.
    setDefaultDropAction(Qt::CopyAction);
    viewport()->setMouseTracking(true);  // to hear the pointer leave a pointed entry
    setItemDelegate(new EntryDelegate(this));
    // No signal tells of the empty start, so the description is set once by hand.
    describeEmptiness();
    connect(model(), &QAbstractItemModel::rowsInserted, this, &MergeList::describeEmptiness);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &MergeList::describeEmptiness);
    connect(model(), &QAbstractItemModel::modelReset, this, &MergeList::describeEmptiness);
    // Starting it again begins the wait anew, so running through the list asks for one preview:
    // with Down pressed at 0, 300 and 600 ms, entryPointed comes at 1300 ms for the last row.
    keyboardPause_.setSingleShot(true);
    keyboardPause_.setInterval(kKeyboardPause);
    // A row made current by a click or by selectRow() finds keying_ false and stops a wait still
    // running, so a preview for an earlier key press does not turn up late.
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (keying_ && row >= 0)
            keyboardPause_.start();
        else
            keyboardPause_.stop();
    });
    connect(&keyboardPause_, &QTimer::timeout, this, [this] {
        // The row is read when the wait is over, and nothing is asked for if the keyboard has gone
        // elsewhere meanwhile.
        const int row = currentRow();
        if (row >= 0 && hasFocus())
            emit entryPointed(row);
    });
}

QSize MergeList::sizeHint() const {
    const QSize hint = QListWidget::sizeHint();
    // With a line spacing of 18 and a frame of 1, this is 12 * 18 + 2 * 1 = 218 pixels.
    return {hint.width(), 12 * fontMetrics().lineSpacing() + 2 * frameWidth()};
}

// Goes by the selection and not by the current row, as an entry can be current without being
// selected.
int MergeList::selectedRow() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

void MergeList::selectRow(int row) {
    clearSelection();
    setCurrentRow(row, row < 0 ? QItemSelectionModel::NoUpdate : QItemSelectionModel::Select);
    // For -1 the current entry is dropped as well as the selection, so that the arrow keys and
    // currentRowChanged have no old row left to go by.
    if (row < 0)
        setCurrentItem(nullptr, QItemSelectionModel::Clear);
}

// `to` is the row the entry ends up in, counted with the entry taken out: in A B C D, moving 0 to
// 2 leaves B C D, then gives B C A D. Both rows must exist, which the callers see to. Taking the
// entry out may make a neighbour current, hence the selectRow() at the end.
void MergeList::moveRow(int from, int to) {
    QListWidgetItem* moved = takeItem(from);  // with its mark and description
    insertItem(to, moved);
    selectRow(to);
}

pdf::PageChoice MergeList::choice(int row) const {
    // A row outside the list gives a null item and so the default choice, as an entry without one
    // does.
    const QListWidgetItem* entry = item(row);
    const QVariant held = entry ? entry->data(kChoiceRole) : QVariant();
    return held.canConvert<pdf::PageChoice>() ? held.value<pdf::PageChoice>()
                                                : pdf::PageChoice();
}

void MergeList::setChoice(int row, const pdf::PageChoice& choice) {
    QListWidgetItem* entry = item(row);
    if (!entry)
        return;
    // Every page is stored as an invalid QVariant, so choiceShown() has nothing to draw for it.
    entry->setData(kChoiceRole, choice.isEveryPage() ? QVariant() : QVariant::fromValue(choice));
}

// A screen reader hears what the empty list takes, as the hint drawn in it says.
void MergeList::describeEmptiness() {
    setAccessibleDescription(count() == 0 ? emptyHint() : QString());
}

void MergeList::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    if (count() > 0)
        return;
    // A scroll area's contents are painted on its viewport; the list itself is not the paint
    // device here.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(10, 10, -10, -10),
                     Qt::AlignCenter | Qt::TextWordWrap, emptyHint());
}

void MergeList::mouseDoubleClickEvent(QMouseEvent* event) {
    QListWidget::mouseDoubleClickEvent(event);
    const QModelIndex under = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !under.isValid())
        return;
    // Selected before the signal, since whoever answers it asks selectedRow() which entry is
    // meant.
    selectRow(under.row());
    emit choosePagesRequested();
}

void MergeList::contextMenuEvent(QContextMenuEvent* event) {
    // With the mouse, the entry under the pointer; from the keyboard, the selected one.
    int row = -1;
    QPoint at;
    if (event->reason() == QContextMenuEvent::Mouse) {
        // Beside the entries indexAt() gives an invalid index, whose row is -1.
        row = indexAt(event->pos()).row();
        at = event->globalPos();
    } else {
        row = selectedRow();
        if (row >= 0)
            at = viewport()->mapToGlobal(visualItemRect(item(row)).center());
    }
    if (row < 0) {
        // An ignored event goes on to the parent widget, which may have a menu of its own.
        event->ignore();
        return;
    }
    event->accept();
    // Done before the menu opens, so the person sees which entry it is about, and the signal below
    // finds it selected.
    selectRow(row);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("merge_entry_menu"));
    QAction* choose = menu.addAction(QStringLiteral("ページの指定と回転…"));
    choose->setObjectName(QStringLiteral("merge_choose_pages"));
    // A menu closed without a choice returns null, which is not `choose`.
    if (menu.exec(at) == choose)
        emit choosePagesRequested();
}

void MergeList::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedPdfFiles(event->mimeData()).isEmpty() || isEntryDrag(event->mimeData(), this))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MergeList::dragMoveEvent(QDragMoveEvent* event) {
    // The base class ignores what its model can't decode, files among them, so the answer must be
    // given after it. Its call also keeps dropIndicatorPosition() up to date for dropEvent().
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
    // The dragged entry is taken to be the selected one, as the list allows a single selection;
    // the dragged data itself is not decoded.
    const int from = selectedRow();
    if (!isEntryDrag(event->mimeData(), this) || from < 0) {
        event->ignore();
        return;
    }
    event->accept();
    const QModelIndex under = indexAt(event->position().toPoint());
    // Dropped below the last entry, it goes to the end. Dropped right on an entry, it takes that
    // entry's row.
    int to = under.isValid() ? under.row() : count() - 1;
    // Upwards, the rows before `from` keep their numbers: entry 3 dropped below row 1 goes to 2.
    if (under.isValid() && to < from && dropIndicatorPosition() == BelowItem)
        ++to;
    // Downwards, taking the entry out moves the later rows up by one: entry 0 dropped above row 2
    // goes to 1, while below row 2 the row stays 2. Entry 1 dropped above row 2 gives 1, its own
    // place, and nothing moves.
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
    // Enter on the keypad carries KeypadModifier, which is masked out so that both keys do the
    // same. With nothing selected the key goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && selectedRow() >= 0) {
        emit choosePagesRequested();
        return;
    }
    // currentRowChanged is emitted within the call below, so the flag is up just while an arrow or
    // letter key changes the row. The keys handled above return before it, so a move with Alt+Up
    // starts no preview.
    keying_ = true;
    QListWidget::keyPressEvent(event);
    keying_ = false;
}

bool MergeList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const QModelIndex under = indexAt(static_cast<QHelpEvent*>(event)->pos());
        if (under.isValid()) {
            // Remembered so that pointerLeft can follow. A preview asked for by the keyboard is
            // not noted here, so the pointer's moves don't take it back.
            pointedRow_ = under.row();
            emit entryPointed(pointedRow_);
        } else if (pointedRow_ >= 0) {
            pointedRow_ = -1;
            emit pointerLeft();
        }
        // Handled here, so that the base class shows no tooltip of its own over the preview.
        return true;
    }
    // Passed on to the base class as well, which needs it to clear its highlight of the pointed
    // entry.
    if (event->type() == QEvent::Leave && pointedRow_ >= 0) {
        pointedRow_ = -1;
        emit pointerLeft();
    }
    return QListWidget::viewportEvent(event);
}

void MergeList::mouseMoveEvent(QMouseEvent* event) {
    // Between entries indexAt() gives row -1, which differs from a pointed row too. Resetting it
    // makes one pointerLeft of many moves.
    if (pointedRow_ >= 0 && indexAt(event->position().toPoint()).row() != pointedRow_) {
        pointedRow_ = -1;
        emit pointerLeft();
    }
    QListWidget::mouseMoveEvent(event);
}
