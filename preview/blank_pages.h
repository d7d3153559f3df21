#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <vector>

class QProcess;

// The client side of the helper's blank-pages request (preview/protocol.h): which pages of a
// file pdftool-preview finds blank (preview/blank_rule.h). QtCore only, so that the engine's
// programs (the benchmark) can ask it as the window does.
namespace preview {

struct BlankPagesOptions {
    QString program;                  // pdftool-preview
    int answerTime = 5000;            // milliseconds the helper may take between two answers
    QProcessEnvironment environment;  // the helper's; the program's own when empty
    // Called on the helper before it starts, and once it has started: its memory limit.
    std::function<void(QProcess&)> beforeStart;
    std::function<void(QProcess&)> afterStart;
    // Told after every page drawn (`done` of `pages`); false stops the search.
    std::function<bool(int done, int pages)> progress;
    // Called every few hundredths of a second while the answer is awaited (a window repaints
    // here), and asked right after whether to stop.
    std::function<void()> waiting;
    std::function<bool()> stopRequested;
};

struct BlankPages {
    enum class Outcome {
        Found,    // `blank` holds the blank pages of `pageCount`
        Locked,   // the file needs a password, and the one given (if any) does not open it
        Failed,   // the helper could not tell: `reason` says why (for the log)
        Stopped,  // progress or stopRequested stopped it
    };
    Outcome outcome = Outcome::Failed;
    int pageCount = 0;
    std::vector<int> blank;  // counted from 0, in page order
    QString reason;
};

// Starts a helper of its own, asks it for the blank pages of `path` (opened with `password`
// when it needs one), and waits for the answer on the calling thread, whichever that is. The
// helper is ended when it is stopped, when it takes longer than `answerTime` between two
// answers, and in any case before this returns.
BlankPages findBlankPages(const QString& path, const QString& password,
                          const BlankPagesOptions& options);

}  // namespace preview
