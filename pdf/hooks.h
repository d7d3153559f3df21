#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace pdf {

// How far a run has come: which step it is at, of how many, and how much of the whole run
// is done. The window only formats it.
struct Progress {
    enum class Phase {
        Reading,      // reading input `step` of `steps` (merge)
        Preparing,    // looking through the input before its pages are written (split)
        Writing,      // writing the merged file; `percent` of it is written
        WritingPage,  // writing the file of page `step` of `steps` (split)
    };
    Phase phase = Phase::Reading;
    int step = 0;  // counted from 1
    int steps = 0;
    int percent = 0;  // of the current step, where the run can tell
    double done = 0;  // of the whole run, 0 to 1
    QString file;     // the file being read or written
};

// What a run asks of the person running it, and what it tells them as it goes. Either may
// be left empty.
struct RunHooks {
    // Asked when a file needs a password; `again` after a wrong one. No answer cancels.
    std::function<std::optional<QString>(const QString& file, bool again)> password;
    // Told how far the run has come; answering false stops it.
    std::function<bool(const Progress&)> progress;
    // Called every so often on the thread that started the run while the run works on a
    // thread of its own (a window repaints itself here).
    std::function<void()> waiting;
    // Whether the person has asked the run to stop. The run asks it often, also deep inside
    // the library's reading of a damaged file, where it has no progress to tell; so it must
    // be cheap. A run on a thread of its own asks it only on the thread that started the run,
    // right after `waiting`, and passes the answer on to its own thread.
    std::function<bool()> stopRequested;
};

// How far one step has come: `done` of `total` (pages copied, say). Called often; the run
// passes it on to the window only every so often.
using StepProgress = std::function<void(int done, int total)>;

// Says when it is time to tell the window again: within a long step, at least every tenth of
// a second of work, and never more often.
class ProgressPace {
  public:
    bool due() {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100))
            return false;
        last_ = now;
        return true;
    }

  private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The person stopped the run. `done` of `total` steps were finished (for a split: pages
// written, which stay on disk).
struct Cancelled {
    int done = 0;
    int total = 0;
};

}  // namespace pdf
