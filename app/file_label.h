#pragma once

#include "app/path_label.h"

#include <QString>

// The label of a chosen file that more is chosen for: its path as its text (PathLabel), and
// after it, dimmer, a few words of what is chosen (the split tab's way: "  5 ページごと"), as
// dim as stays readable (app/dim_text.h). While it shows a path it takes the keyboard focus,
// and a double-click on it, Enter on it and its context menu's one entry (`menuText`) ask for
// the choice to be made (chooseRequested); while it shows none there is nothing to ask.
class FileLabel : public PathLabel {
    Q_OBJECT

  public:
    FileLabel(const char* objectName, const QString& caption, const QString& menuText);

    // The words drawn after the path (empty for none); screen readers hear them in the
    // description its owner gives.
    void setAfter(const QString& words);
    const QString& after() const { return after_; }
    // Shows `path`, and takes the keyboard focus only while it shows one.
    void showPath(const QString& path) override;

  signals:
    void chooseRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void placeAfter();  // keeps room for the words on the right, so that the path and they
                        // are centred together
    int afterRoom() const;

    QString menuText_;
    QString after_;
};
