/*
 * Plays the user for tests of the main window. A test queues its answers, then clicks a button by
 * its object name; the dialogs the window asks for take the answers from the front of their queues
 * and record what was asked. The split question and the progress display can be switched to real
 * dialogs instead. The window owns the scripted dialogs, and the harness keeps a plain pointer for
 * filling the queues.
 */
#include "tests/support/harness.h"

#include "app/split_way_dialog.h"

#include <QTest>
#include <QTimer>

namespace {

// An exhausted queue is no error: it gives a default value, such as an empty list or a null
// string.
template <typename T>
T next(std::deque<T>& queue) {
    if (queue.empty())
        return T();
    T value = queue.front();
    queue.pop_front();
    return value;
}

}  // namespace

QStringList ScriptedDialogs::openPdfFiles(QWidget*) {
    opened.append(QStringLiteral("files"));
    return next(fileLists);
}

QString ScriptedDialogs::openPdfFile(QWidget*) {
    opened.append(QStringLiteral("file"));
    return next(files);
}

QString ScriptedDialogs::chooseFolder(QWidget*) {
    opened.append(QStringLiteral("folder"));
    return next(folders);
}

void ScriptedDialogs::showError(QWidget*, const QString& title, const QString& text) {
    shown.push_back({QStringLiteral("error"), title, text});
}

void ScriptedDialogs::showInformation(QWidget*, const QString& title, const QString& text) {
    shown.push_back({QStringLiteral("information"), title, text});
}

bool ScriptedDialogs::askOkCancel(QWidget*, const QString& title, const QString& text) {
    shown.push_back({QStringLiteral("question"), title, text});
    // With no answer queued, the question counts as cancelled.
    return !answers.empty() && next(answers);
}

std::optional<QString> ScriptedDialogs::askPassword(QWidget*, const QString& file, bool again) {
    passwordRequests.emplace_back(file, again);
    // Without a script the answer is nullopt, which is different from an empty password: that
    // would still be something typed.
    if (passwords.empty())
        return std::nullopt;
    std::optional<QString> typed = passwords.front();
    passwords.pop_front();
    return typed;
}

std::optional<pdf::PageChoice> ScriptedDialogs::choosePages(QWidget*, const QString& file,
                                                            const pdf::PageChoice& current,
                                                            PreviewStore&) {
    pageRequests.push_back({file, current});
    if (pageChoices.empty())
        return std::nullopt;
    std::optional<pdf::PageChoice> chosen = pageChoices.front();
    pageChoices.pop_front();
    return chosen;
}

std::optional<SplitWayAnswer> ScriptedDialogs::chooseSplitWay(QWidget* parent,
                                                              const SplitWayQuestion& question) {
    splitWayRequests.push_back(question);
    if (realSplitWay) {
        SplitWayDialog dialog(question, parent);
        // exec() blocks, so the hook is queued beforehand and runs inside the dialog's own event
        // loop. It has to get the dialog closed, or exec() does not return.
        if (onSplitWay)
            QTimer::singleShot(0, &dialog, [this, &dialog] { onSplitWay(&dialog); });
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.answer();
    }
    return next(splitWays);
}

namespace {

class ScriptedProgress final : public RunProgress {
  public:
    explicit ScriptedProgress(ScriptedDialogs& dialogs) : dialogs_(dialogs) {}
    bool update(int, int, const QString& text) override {
        dialogs_.progressTexts.append(text);
        // The text is recorded before the hook is asked. A refusal counts for this update alone,
        // since stopped() goes by the number of texts.
        if (dialogs_.onProgress && !dialogs_.onProgress(text))
            return false;
        return !stopped();
    }
    bool stopped() override {
        // A negative limit never stops the run. With a limit of 2, two updates pass and the third
        // returns false.
        return dialogs_.stopAfterUpdates >= 0 &&
               dialogs_.progressTexts.size() > dialogs_.stopAfterUpdates;
    }

  private:
    ScriptedDialogs& dialogs_;
};

}  // namespace

std::unique_ptr<RunProgress> ScriptedDialogs::startProgress(QWidget* parent, const QString& title) {
    // Cleared for each run, because stopped() counts these texts.
    progressTexts.clear();
    if (realProgress)
        return QtDialogs().startProgress(parent, title);
    return std::make_unique<ScriptedProgress>(*this);
}

QStringList ScriptedDialogs::kinds() const {
    QStringList list;
    for (const ShownMessage& message : shown)
        list.append(message.kind);
    return list;
}

Harness::Harness() {
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // The pointer is taken before the move, which leaves `dialogs` null; it holds for as long as
    // the window keeps the object.
    dialogs_ = dialogs.get();
    window_ = std::make_unique<PDFToolGUI>(std::move(dialogs));
}

void Harness::click(const char* button) {
    auto* b = window_->findChild<QPushButton*>(QLatin1String(button));
    // qFatal() ends the program, so a misspelt name stops the test run here and not at a null
    // pointer.
    if (!b)
        qFatal("no button %s", button);
    b->click();
}

QString Harness::label(const char* name) const {
    auto* l = window_->findChild<QLabel*>(QLatin1String(name));
    if (!l)
        qFatal("no label %s", name);
    return l->text();
}

QListWidget* Harness::list() const {
    return window_->findChild<QListWidget*>(QStringLiteral("merge_list"));
}

QStringList Harness::entries() const {
    QStringList texts;
    for (int i = 0; i < list()->count(); ++i)
        texts.append(list()->item(i)->text());
    return texts;
}

int Harness::selectedRow() const {
    // Gives the first selected entry's row, or -1 when nothing is selected.
    const auto selected = list()->selectedItems();
    return selected.isEmpty() ? -1 : list()->row(selected.first());
}

void Harness::select(int row) {
    // As a click on the entry does.
    list()->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void Harness::addFiles(const QStringList& files) {
    // The answer has to be queued before the click; a dialog opened by it would otherwise find the
    // queue empty and return no files.
    dialogs_->fileLists.push_back(files);
    click("merge_add_pdf");
}

void Harness::chooseSplitFile(const QString& file) {
    dialogs_->files.push_back(file);
    click("split_select_pdf");
}
