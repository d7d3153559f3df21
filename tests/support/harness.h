#pragma once

// A fresh window per test, with dialogs that the test answers in place of a person.

#include "app/dialogs.h"
#include "app/pdftoolgui.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct ShownMessage {
    QString kind;  // "error", "information" or "question"
    QString title;
    QString text;
};

// What the page dialog was opened for.
struct PageRequest {
    QString file;
    pdf::PageChoice current;  // the entry's choice when it was opened
};

// Answers each dialog with the next scripted answer of its kind; with none left, the user
// cancels (and a question is answered with Cancel). Records every dialog and message.
class ScriptedDialogs final : public UserDialogs {
  public:
    std::deque<QStringList> fileLists;                       // answers to "choose files"
    std::deque<QString> files;                               // answers to "choose a file"
    std::deque<QString> folders;                             // answers to "choose a folder"
    std::deque<bool> answers;                                // answers to OK/Cancel questions
    std::deque<std::optional<QString>> passwords;            // typed passwords; none for Cancel
    std::deque<std::optional<pdf::PageChoice>> pageChoices;  // the page dialog's; none: Cancel
    std::deque<std::optional<SplitWayAnswer>> splitWays;     // the split way dialog's
    bool realSplitWay = false;  // the real split way dialog instead of a script
    // Told the real split way dialog once it is open (realSplitWay); it must close it.
    std::function<void(QDialog* dialog)> onSplitWay;
    int stopAfterUpdates = -1;  // the progress window's stop button, pressed after so many
    // Told each text the progress window shows; answering false presses its stop button.
    std::function<bool(const QString& text)> onProgress;
    bool realProgress = false;  // the toolkit's own progress window instead of a script

    QStringList opened;  // the kinds of file and folder dialog opened, in order
    std::vector<ShownMessage> shown;
    std::vector<std::pair<QString, bool>> passwordRequests;  // file, and whether "again"
    QStringList progressTexts;  // every text the progress window showed
    std::vector<PageRequest> pageRequests;
    std::vector<SplitWayQuestion> splitWayRequests;

    QStringList openPdfFiles(QWidget*) override;
    QString openPdfFile(QWidget*) override;
    QString chooseFolder(QWidget*) override;
    void showError(QWidget*, const QString& title, const QString& text) override;
    void showInformation(QWidget*, const QString& title, const QString& text) override;
    bool askOkCancel(QWidget*, const QString& title, const QString& text) override;
    std::optional<QString> askPassword(QWidget*, const QString& file, bool again) override;
    std::unique_ptr<RunProgress> startProgress(QWidget*, const QString& title) override;
    std::optional<pdf::PageChoice> choosePages(QWidget*, const QString& file,
                                               const pdf::PageChoice& current,
                                               PreviewStore&) override;
    std::optional<SplitWayAnswer> chooseSplitWay(QWidget* parent,
                                                 const SplitWayQuestion& question) override;

    QStringList kinds() const;  // the kinds of message shown, in order
};

class Harness {
  public:
    Harness();

    PDFToolGUI& window() { return *window_; }
    ScriptedDialogs& dialogs() { return *dialogs_; }

    void click(const char* button);
    QString label(const char* name) const;
    QListWidget* list() const;
    QStringList entries() const;
    int selectedRow() const;
    void select(int row);

    // Adds files to the merge list through its button.
    void addFiles(const QStringList& files);
    // Chooses the file to split through its button.
    void chooseSplitFile(const QString& file);

  private:
    ScriptedDialogs* dialogs_;
    std::unique_ptr<PDFToolGUI> window_;
};
