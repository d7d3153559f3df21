#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace pdf {

// What a run asks of the person running it, and what it tells them as it goes. Either may
// be left empty.
struct RunHooks {
    // Asked when a file needs a password; `again` after a wrong one. No answer cancels.
    std::function<std::optional<QString>(const QString& file, bool again)> password;
    // Told how far the run has come; answering false stops it.
    std::function<bool(int done, int total, const QString& what)> progress;
};

// The person stopped the run. `done` of `total` steps were finished (for a split: pages
// written, which stay on disk).
struct Cancelled {
    int done = 0;
    int total = 0;
};

}  // namespace pdf
