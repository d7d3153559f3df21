#pragma once

#include <QBoxLayout>
#include <QLabel>
#include <QWidget>

// Adds `widget` to a top-to-bottom stack with a margin around it: filling the width, or
// centred at its own width.
enum class Fill { None, Width, Both };

inline void addStacked(QVBoxLayout* stack, QWidget* widget, int marginX, int marginY,
                       Fill fill = Fill::None) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(marginX, marginY, marginX, marginY);
    row->setSpacing(0);
    if (fill == Fill::None)
        row->addWidget(widget, 0, Qt::AlignHCenter);
    else
        row->addWidget(widget);
    stack->addLayout(row, fill == Fill::Both ? 1 : 0);
}

// A label that shows a path: centred, selectable, and never widening the window however
// long the path (the whole path is in its tooltip).
inline QLabel* makePathLabel(const char* objectName, const QString& accessibleName) {
    auto* label = new QLabel;
    label->setObjectName(QLatin1String(objectName));
    label->setAccessibleName(accessibleName);
    label->setAlignment(Qt::AlignCenter);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
