/*
 * Reports progress from several worker threads through one callback, and folds the notices of
 * separate readings of the input into one list. An atomic flag picks the thread that makes the
 * calls, and the count already told passes from one teller to the next in the shared state.
 * Merging matches notices by kind and file, and the kind decides how their counts combine.
 */
#include "split/split_telling.h"

#include "paths/paths.h"

#include <algorithm>

namespace split::detail {
namespace {

// A notice says "the first few" of the library's words, as one reading of the file does.
constexpr qsizetype kDetailsKept = 5;

}  // namespace

bool tellPagesTaken(Shared& shared) {
    // Workers also draw an index just to learn that none is left, so `next` runs past `pages` and
    // has to be capped.
    const auto taken = [&shared] { return std::min(shared.next.load(), shared.pages); };
    while (!shared.telling.exchange(true)) {
        int told = 0;
        {
            // Lets the flag go on each way out, also when the callback answers false or throws;
            // left set, it would silence all later telling.
            struct Release {
                std::atomic<bool>& telling;
                ~Release() { telling = false; }
            } release{shared.telling};
            told = shared.shown;
            // With 3 shown and 5 taken it tells 5 at once; if 7 are taken when the callback
            // returns, it goes round and tells 7.
            for (int now = taken(); now > told; now = taken()) {
                shared.shown = told = now;
                int written = 0;
                {
                    std::lock_guard lock(shared.mutex);
                    written = shared.doneCount;
                }
                if (!shared.hooks.progress({pdf::Progress::Phase::WritingPage, now, shared.pages, 0,
                                            static_cast<double>(written) / shared.pages,
                                            paths::fileName(shared.target(now - 1))}))
                    return false;
            }
        }
        // A worker that took a page while this one was letting go found it still telling.
        if (taken() <= told)
            return true;
    }
    return true;
}

void mergeNotices(pdf::Notices& into, const pdf::Notices& more, long warningsBeforePages,
                  const QHash<QString, int>& pageOf) {
    for (const pdf::Notice& notice : more) {
        auto same = std::find_if(into.begin(), into.end(), [&](const pdf::Notice& known) {
            return known.kind == notice.kind && known.file == notice.file;
        });
        if (same == into.end()) {
            into.push_back(notice);
            continue;
        }
        // With 4 warnings before the pages and a count of 6, only 2 are added.
        if (notice.kind == pdf::Notice::Kind::Repaired)
            same->count += std::max(notice.count - warningsBeforePages, 0L);
        else if (notice.kind == pdf::Notice::Kind::WidgetsNotFields ||
                 notice.kind == pdf::Notice::Kind::LinksToOtherFiles)
            same->count += notice.count;  // each counts those of its own pages
        else
            same->count = std::max(same->count, notice.count);
        for (const QString& detail : notice.details) {
            if (same->details.size() < kDetailsKept && !same->details.contains(detail))
                same->details.append(detail);
        }
        for (const QString& output : notice.outputs) {
            if (!same->outputs.contains(output))
                same->outputs.append(output);
        }
        std::sort(same->outputs.begin(), same->outputs.end(),
                  [&](const QString& a, const QString& b) { return pageOf[a] < pageOf[b]; });
    }
}

}  // namespace split::detail
