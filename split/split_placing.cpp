#include "split/split_placing.h"

#include <QStringList>

namespace split::detail {

void placeWhileWriting(Shared& shared) {
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.changed.wait(lock, [&] {
            return shared.stop || !shared.writing ||
                   shared.doneFromFirst - shared.placed >= kPlacedTogether;
        });
        if (shared.stop || !shared.writing)
            return;
        const int from = shared.placed;
        const int to = shared.doneFromFirst;
        QStringList targets;
        for (int index = from; index < to; ++index)
            targets.append(shared.targets(index));
        lock.unlock();
        try {
            // A wait for a page file that another program holds ends when the run does.
            shared.batch.putInPlace(targets, true, [&shared] {
                return shared.stop || (shared.hooks.stopRequested && shared.hooks.stopRequested());
            });
        } catch (...) {
            fail(shared, from);  // no page from here on is put in place
            return;
        }
        lock.lock();
        shared.placed = to;
    }
}

}  // namespace split::detail
