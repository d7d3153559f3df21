#pragma once

#include <QBoxLayout>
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
