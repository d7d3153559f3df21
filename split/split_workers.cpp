#include "split/split_workers.h"

#include "split/split_telling.h"

#include "paths/paths.h"

namespace split::detail {
namespace {

// Runs this long or longer begin the disk's writing of their pages before their end.
constexpr int kWriteBackFrom = 128;

}  // namespace

namespace {

// The pages of `pages` in parts whose estimates stay within `limit`, a page alone where it
// does not.
std::vector<std::vector<int>> cutBy(pdf::InputDocument& document, const std::vector<int>& pages,
                                    std::int64_t limit) {
    std::vector<std::vector<int>> parts;
    std::vector<int> part;
    for (int page : pages) {
        part.push_back(page);
        if (part.size() > 1 && document.estimateBytes(part) > limit) {
            part.pop_back();
            parts.push_back(part);
            part = {page};
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

// Writes `pages` as one file named `name`, or, where the size way's file comes out larger
// than its limit, as files of fewer pages (cut again by what the estimate missed, in halves
// where that was not enough), each put in the batch. Adds the files written to `files`.
void writePart(Shared& shared, Worker& worker, const std::vector<int>& pages, const QString& name,
               const QString& title, QStringList& files, pdf::Notices& notices) {
    const QString target = paths::join(shared.saveDir, name);
    const long warningsBefore = worker.document->warningCount();
    pdf::OutputDocument out;
    out.beOneOfASplit();
    if (shared.pageFiles)
        out.appendPage(*worker.document, pages.front());
    else
        out.appendPages(*worker.document, pages);
    const std::int64_t size = out.write(target, shared.inputs, {}, shared.batch);
    worker.document->noteOutput(target, warningsBefore);
    if (shared.maxBytes <= 0 || size <= shared.maxBytes) {
        files.append(target);
        notices.insert(notices.end(), out.notices().begin(), out.notices().end());
        return;
    }
    if (pages.size() == 1) {
        files.append(target);
        notices.insert(notices.end(), out.notices().begin(), out.notices().end());
        std::lock_guard lock(shared.mutex);
        shared.overSize.push_back(pages.front());
        return;
    }
    shared.batch.discard(target);
    const std::int64_t estimate = std::max<std::int64_t>(worker.document->estimateBytes(pages), 1);
    std::vector<std::vector<int>> again =
        cutBy(*worker.document, pages,
              static_cast<std::int64_t>(static_cast<double>(shared.maxBytes) * estimate / size));
    if (again.size() < 2) {
        const auto half = pages.begin() + static_cast<std::ptrdiff_t>(pages.size() / 2);
        again = {std::vector<int>(pages.begin(), half), std::vector<int>(half, pages.end())};
    }
    std::vector<Part> parts;
    for (const std::vector<int>& part : again)
        parts.push_back({part, title});
    const QStringList names = partNames(shared.stem, parts, shared.numbers, shared.saveDir);
    for (size_t k = 0; k < parts.size(); ++k)
        writePart(shared, worker, parts[k].pages, names[static_cast<qsizetype>(k)], title, files,
                  notices);
}

}  // namespace

void writePages(Shared& shared, Worker& worker) {
    worker.warningsBeforePages = worker.document->warningCount();
    for (;;) {
        if (shared.stop)
            return;
        const int index = shared.next++;
        if (index >= shared.pages)
            return;
        try {
            if (shared.hooks.progress && !tellPagesTaken(shared))
                throw pdf::Cancelled{};
            // A part taken is written (unless its own report stopped the run), so that the
            // parts before the one that stopped it are all done.
            const Part& part = shared.parts[static_cast<size_t>(index)];
            QStringList files;
            pdf::Notices notices;
            writePart(shared, worker, part.pages, shared.names[index], part.title, files, notices);
            std::unique_lock lock(shared.mutex);
            shared.done[static_cast<size_t>(index)] = true;
            ++shared.doneCount;
            if (files != QStringList{shared.target(index)})
                shared.written[static_cast<size_t>(index)] = files;
            // Three quarters of a long run written: the disk begins writing them while the
            // rest are made, so that the run's one sync at its end has the last quarter left.
            if (!shared.writeBackStarted && shared.pages >= kWriteBackFrom &&
                shared.doneCount * 4 >= shared.pages * 3) {
                shared.writeBackStarted = true;
                lock.unlock();
                shared.batch.startWriteBack();
                lock.lock();
            }
            shared.pageNotices[static_cast<size_t>(index)] = std::move(notices);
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
        worker.document->findPagesLike(shared.firstPages.get(), stopped);
        // A reading that took the first's pages has no page tree to look through for what
        // they share: it waits for the first's answer.
        std::optional<bool> shares;
        {
            std::unique_lock lock(shared.mutex);
            if (shared.firstPages)
                shared.changed.wait(lock, [&] { return shared.sharesResources || shared.stop; });
            if (shared.stop)
                throw pdf::Cancelled{};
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
