#pragma once

#include <QLabel>
#include <QString>

// A label that shows a path, or nothing while none is chosen: centred, selectable, and never
// widening the window however long the path (the whole path shows in its tooltip). A screen
// reader hears its caption and the path shown, "保存先: C:\…\経理部", or the caption alone
// while it shows nothing; its accessible description is left for more words of the file.
class PathLabel : public QLabel {
  public:
    PathLabel(const char* objectName, const QString& caption);

    // Shows `path` (empty for none), and names the label after it.
    virtual void showPath(const QString& path);

  protected:
    bool event(QEvent* event) override;

  private:
    QString caption_;
};
