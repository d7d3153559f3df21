/*
 * Ends a run early: both ways raise the stop flag under the mutex and wake the placer, and of
 * several failures the earliest page's is kept.
 */
#include "split/split_shared.h"

#include "pdf/error.h"

namespace split::detail {

void stopRun(Shared& shared) {
    {
        std::lock_guard lock(shared.mutex);
        shared.stop = true;
    }
    shared.changed.notify_all();
}

void fail(Shared& shared, int page) {
    std::lock_guard lock(shared.mutex);
    shared.stop = true;
    shared.changed.notify_all();
    try {
        throw;
    } catch (const pdf::Cancelled&) {
        shared.cancelled = true;
        return;
    } catch (...) {
        if (shared.failedPage < 0 || page < shared.failedPage) {
            shared.failedPage = page;
            shared.failure = std::current_exception();
        }
    }
}

void failChanged(Shared& shared) {
    try {
        throw pdf::Error(pdf::Failure::ChangedWhileRead, shared.input,
                         QStringLiteral("the file was changed while it was being read"));
    } catch (...) {
        // Numbered one past the last page, so that a real page's failure takes precedence and the
        // cut at failedPage drops no finished page.
        fail(shared, shared.pages);
    }
}

}  // namespace split::detail
