#pragma once

#include "app/blank_pages_found.h"
#include "merge/merge_run.h"
#include "split/split_ways.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class PreviewStore;
class QWidget;

// A window that shows how far a long run has come, with a button to stop it.
class RunProgress {
  public:
    virtual ~RunProgress() = default;
    // Shows `done` of `total` and what is being worked on; false once the user has stopped.
    virtual bool update(int done, int total, const QString& text) = 0;
    // Called every few hundredths of a second while the run works between updates: the
    // window repaints (and a progress window that shows takes the clicks on its button).
    virtual void keepAlive() {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Whether the user has stopped the run, asked right after keepAlive().
    virtual bool stopped() { return false; }
};

// What the split way dialog is asked about: the split tab's file, where its files would go,
// the way chosen now, and how to ask for the file's password when reading it needs one (as a
// run asks: through UserDialogs::askPassword).
struct SplitWayQuestion {
    QString file;
    QString folder;
    split::Way current;
    std::function<std::optional<QString>(const QString& file, bool again)> password;
};

// The way chosen, and how many files the dialog showed it makes (-1: not known when OK was
// pressed).
struct SplitWayAnswer {
    split::Way way;
    int files = -1;
    std::optional<BlankPagesFound> blank;  // the blank way's pages, as the dialog found them
};

// Every question the program asks the user goes through here, so that tests can answer
// instead of a person. A cancelled file or folder dialog gives an empty result.
class UserDialogs {
  public:
    virtual ~UserDialogs() = default;

    virtual QStringList openPdfFiles(QWidget* parent) = 0;
    virtual QString openPdfFile(QWidget* parent) = 0;
    virtual QString chooseFolder(QWidget* parent) = 0;

    virtual void showError(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void showInformation(QWidget* parent, const QString& title, const QString& text) = 0;
    // A question with OK and Cancel; true for OK.
    virtual bool askOkCancel(QWidget* parent, const QString& title, const QString& text) = 0;
    // The password of `file`, typed masked; none when the user cancels. `again` says the
    // last one was wrong.
    virtual std::optional<QString> askPassword(QWidget* parent, const QString& file,
                                               bool again) = 0;
    // A progress window for a run, shown only once the run has lasted a moment.
    virtual std::unique_ptr<RunProgress> startProgress(QWidget* parent, const QString& title) = 0;
    // Which pages of a merge entry's `file` go into the merged file, and how they are turned
    // (the page dialog, app/page_dialog.h); `current` is the entry's choice now. What the
    // engine reads of the file (its page count, or why a run cannot read it) and the
    // pictures of its pages come from `previews`. None when the user cancels.
    virtual std::optional<pdf::PageChoice> choosePages(QWidget* parent, const QString& file,
                                                       const pdf::PageChoice& current,
                                                       PreviewStore& previews) = 0;
    // How the split tab's file is cut into files (the split way dialog,
    // app/split_way_dialog.h). None when the user cancels.
    virtual std::optional<SplitWayAnswer> chooseSplitWay(QWidget* parent,
                                                         const SplitWayQuestion& question) = 0;
};

// The toolkit's standard dialogs. Paths come back with the platform's own separators.
class QtDialogs final : public UserDialogs {
  public:
    explicit QtDialogs(QFileDialog::Options options = {}) : options_(options) {}

    QStringList openPdfFiles(QWidget* parent) override;
    QString openPdfFile(QWidget* parent) override;
    QString chooseFolder(QWidget* parent) override;
    void showError(QWidget* parent, const QString& title, const QString& text) override;
    void showInformation(QWidget* parent, const QString& title, const QString& text) override;
    bool askOkCancel(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<QString> askPassword(QWidget* parent, const QString& file, bool again) override;
    std::unique_ptr<RunProgress> startProgress(QWidget* parent, const QString& title) override;
    std::optional<pdf::PageChoice> choosePages(QWidget* parent, const QString& file,
                                               const pdf::PageChoice& current,
                                               PreviewStore& previews) override;
    std::optional<SplitWayAnswer> chooseSplitWay(QWidget* parent,
                                                 const SplitWayQuestion& question) override;

    // The one file type the file dialogs offer.
    static QString pdfFilter() { return QStringLiteral("PDF (*.pdf)"); }

  private:
    QFileDialog::Options options_;
};
