#pragma once

#include "app/path_label.h"

#include <QPointer>
#include <QString>

// A text value that one label shows: setting the value updates the label, and what screen
// readers hear of it, at once.
class BoundText {
  public:
    void bind(PathLabel* label) {
        label_ = label;
        show();
    }
    void set(const QString& value) {
        value_ = value;
        show();
    }
    const QString& value() const { return value_; }
    bool isEmpty() const { return value_.isEmpty(); }

  private:
    void show() {
        if (label_)
            label_->showPath(value_);
    }

    QString value_;
    QPointer<PathLabel> label_;
};
