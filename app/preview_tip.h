#pragma once

#include "app/preview_store.h"

#include <QFrame>
#include <QPointer>
#include <QRect>

#include <functional>

class QLabel;

// The tooltip of a file: the picture of its first page, under it what the picture lacks (a
// notice, also the tip's accessible description), and what the engine says of the file
// (PreviewStore::describe). Shown beside an area of a widget once the engine has read the
// file, and brought up to date while it is shown. Hides, as a tooltip does, when the person
// presses a key or a button or turns the wheel.
class PreviewTip : public QFrame {
    Q_OBJECT

  public:
    // Text added below the look, from the look (the split tab's count of files).
    using Extra = std::function<QString(const pdf::Probe&)>;

    PreviewTip(PreviewStore& store, QWidget* window);

    // Shows the file's look beside `area` (in `owner`'s coordinates); `heading` goes above.
    void showFor(QWidget* owner, const QRect& area, const QString& path,
                 const QString& heading = {}, Extra extra = {});
    void hideTip();
    // The file shown or about to be shown; empty when hidden.
    const QString& path() const { return path_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh(const QString& path);

    PreviewStore& store_;
    QLabel* picture_;
    QLabel* notice_;
    QLabel* text_;
    QPointer<QWidget> owner_;
    QRect area_;
    QString path_;
    QString heading_;
    Extra extra_;
};

// Calls `show` when `widget` asks for its tooltip (instead of the plain one) and `hide` when
// the pointer leaves it.
void watchTooltip(QWidget* widget, std::function<void()> show, std::function<void()> hide);
// The object name of what watchTooltip() installs, so that its owner can take it away.
inline constexpr const char* kTooltipWatchName = "tooltip_watch";
