#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

// A text value that one label shows: setting the value updates the label at once.
class BoundText {
  public:
    void bind(QLabel* label) {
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
        if (label_) {
            label_->setText(value_);
            label_->setToolTip(value_);
        }
    }

    QString value_;
    QPointer<QLabel> label_;
};
