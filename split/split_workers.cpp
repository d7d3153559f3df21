#include "split/split_workers.h"

#include "split/split_telling.h"

namespace split::detail {
namespace {

// Runs this long or longer begin the disk's writing of their pages before their end.
constexpr int kWriteBackFrom = 128;

}  // namespace

void writePages(Shared& shared, Worker& worker) {
    worker.warningsBeforePages = worker.document->warningCount();
    for (;;) {
        if (shared.stop)
            return;
        const int index = shared.next++;
        if (index >= shared.pages)
            return;
        const QString target = shared.target(index);
        try {
            if (shared.hooks.progress && !tellPagesTaken(shared))
                throw pdf::Cancelled{};
            // A page taken is written (unless its own report stopped the run), so that the
            // pages before the one that stopped it are all done.
            const long warningsBefore = worker.document->warningCount();
            pdf::OutputDocument page;
            page.appendPage(*worker.document, index);
            page.write(target, shared.inputs, {}, shared.batch);
            worker.document->noteOutput(target, warningsBefore);
            std::unique_lock lock(shared.mutex);
            shared.done[static_cast<size_t>(index)] = true;
            ++shared.doneCount;
            // Three quarters of a long run written: the disk begins writing them while the
            // rest are made, so that the run's one sync at its end has the last quarter left.
            if (!shared.writeBackStarted && shared.pages >= kWriteBackFrom &&
                shared.doneCount * 4 >= shared.pages * 3) {
                shared.writeBackStarted = true;
                lock.unlock();
                shared.batch.startWriteBack();
                lock.lock();
            }
            shared.pageNotices[static_cast<size_t>(index)] = page.notices();
            while (shared.doneFromFirst < shared.pages &&
                   shared.done[static_cast<size_t>(shared.doneFromFirst)])
                ++shared.doneFromFirst;
            if (shared.doneFromFirst - shared.placed >= kPlacedTogether)
                shared.changed.notify_all();
        } catch (...) {
            fail(shared, index);
            return;
        }
    }
}

void prepareAndWrite(Shared& shared, Worker& worker) {
    try {
        const auto stopped = [&shared](int, int) {
            if (shared.stop)
                throw pdf::Cancelled{};
        };
        std::optional<bool> shares;
        {
            std::lock_guard lock(shared.mutex);
            shares = shared.sharesResources;
        }
        worker.document->dropUnusedSharedResources(stopped, shares);
        worker.document->readStructure(stopped);
    } catch (const pdf::Error& error) {
        worker.document.reset();
        if (error.failure() == pdf::Failure::ChangedWhileRead)
            failChanged(shared);
        return;
    } catch (...) {
        // The first reading did all of this: what keeps another from it (memory, say) only
        // leaves its share of the pages to the others.
        worker.document.reset();
        return;
    }
    // Every worker reads the same version of the input: one opened after another program
    // saved it anew would write its pages from the new one.
    if (!worker.document->readsSameVersionAs(*shared.first)) {
        failChanged(shared);
        return;
    }
    writePages(shared, worker);
    // Its memory is given back here, beside the others' last pages, not after the run.
    try {
        worker.keepNotices();
    } catch (...) {
        fail(shared, shared.pages);  // the run reports it; the pages done stay done
    }
    worker.document.reset();
}

}  // namespace split::detail
