// The sequence both tabs' runs go through: the progress window, the hooks, the run, and the
// box that ends it.

#include "app/run_sequence.h"

#include "app/dialogs.h"
#include "app/pdftoolgui.h"
#include "pdf/messages.h"

#include <memory>

namespace {

// What a run asks the user (passwords) and shows them (progress) while it goes.
pdf::RunHooks hooksFor(UserDialogs& dialogs, QWidget* parent, RunProgress& progress,
                       const std::function<QString(const pdf::Progress&)>& describe) {
    pdf::RunHooks hooks;
    hooks.password = [&dialogs, parent](const QString& file, bool again) {
        return dialogs.askPassword(parent, file, again);
    };
    hooks.progress = [&progress, describe](const pdf::Progress& step) {
        constexpr int kScale = 1000;
        return progress.update(qRound(step.done * kScale), kScale, describe(step));
    };
    hooks.waiting = [&progress] { progress.keepAlive(); };
    hooks.stopRequested = [&progress] { return progress.stopped(); };
    return hooks;
}

}  // namespace

void PDFToolGUI::runWithProgress(const RunSequence& sequence) {
    std::unique_ptr<RunProgress> progress = dialogs_->startProgress(this, sequence.title);
    const pdf::RunHooks hooks = hooksFor(*dialogs_, this, *progress, sequence.describe);
    pdf::Notices notices;
    try {
        notices = sequence.run(hooks);
    } catch (const pdf::Cancelled& cancelled) {
        progress.reset();
        dialogs_->showInformation(this, QStringLiteral("中止"), sequence.stopped(cancelled));
        return;
    }
    progress.reset();
    const QString told = describeNotices(notices);
    const QString done = sequence.doneAfterRun ? sequence.doneAfterRun() : sequence.done;
    dialogs_->showInformation(this, QStringLiteral("完了"),
                              told.isEmpty() ? done : done + QStringLiteral("\n\n") + told);
}
