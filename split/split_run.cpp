#include "split/split_run.h"

#include "split/split_placing.h"
#include "split/split_shared.h"
#include "split/split_telling.h"
#include "split/split_workers.h"

#include "paths/paths.h"
#include "pdf/document.h"
#include "pdf/error.h"
#include "pdf/worker.h"

#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace split {

QString outputName(const QString& stem, int pageNumber) {
    return stem + QStringLiteral("-div-%1.pdf").arg(pageNumber, 3, 10, QLatin1Char('0'));
}

int workerCount(int pages) {
    const int cores = std::max(QThread::idealThreadCount(), 1);
    return std::clamp(pages / kPagesPerWorker, 1, std::min(cores, kMaxWorkers));
}

namespace {

using namespace detail;

// An input this big or bigger has its later workers' readings begun beside the first's; a
// smaller one opens in a few milliseconds, and is seldom split on several workers.
constexpr qint64 kEarlyBytes = 256 << 10;

// How many later readings are begun beside the first: those that a run on `workers` workers
// (0: as many as cores and pages make worth it) will most likely use.
int earlyReadingCount(const QString& input, int workers) {
    if (workers > 0)
        return workers - 1;
    if (QFileInfo(input).size() < kEarlyBytes)
        return 0;
    return std::min(std::max(QThread::idealThreadCount(), 1), kMaxWorkers) - 1;
}

SplitResult split(const QString& input, const QString& saveDir, const pdf::RunHooks& hooks,
                  int workers, const Way& way) {
    const auto tell = [&](const pdf::Progress& progress) {
        return !hooks.progress || hooks.progress(progress);
    };
    // Opening a big input and looking through its pages for what they share take a while
    // before the first page is written: the window hears of it as it goes, and the run can
    // be stopped there too.
    pdf::ProgressPace pace;
    Shared* running = nullptr;  // once the other workers run
    const auto preparing = [&](double part) {
        if (running && running->stop)
            throw pdf::Cancelled{};
        if (running && running->next > 0)
            return;  // the others write pages already: the window hears of those
        if (pace.due() &&
            !tell({pdf::Progress::Phase::Preparing, 1, 1, static_cast<int>(part * 100), 0, input}))
            throw pdf::Cancelled{};
    };
    // The first reading asks for the password when the input needs one; the later ones are
    // given the answer that opened it.
    std::optional<QString> answer;
    pdf::RunHooks first = hooks;
    if (hooks.password) {
        first.password = [&](const QString& file, bool again) {
            answer = hooks.password(file, again);
            return answer;
        };
    }
    std::vector<Worker> early(static_cast<size_t>(earlyReadingCount(input, workers)));
    LaterReadings earlyReadings(input, early, hooks);
    Worker firstWorker;
    try {
        firstWorker.document = std::make_unique<pdf::InputDocument>(
            input, first, [&](int read, int nodes) { preparing(0.5 * read / nodes); });
    } catch (const pdf::Cancelled&) {
        throw pdf::Cancelled{0, 0};
    }
    // The parts the way cuts: the size way estimates them from the pages cut down to what
    // they use, as their files will carry them.
    std::optional<bool> shares;
    if (way.kind == Way::Kind::MaxSize) {
        try {
            shares = firstWorker.document->dropUnusedSharedResources(
                [&](int done, int total) { preparing(0.5 + 0.25 * done / qMax(total, 1)); });
        } catch (const pdf::Cancelled&) {
            throw pdf::Cancelled{0, 0};
        }
    }
    Plan plan = planParts(*firstWorker.document, way);
    if (!plan.problem.isEmpty())
        throw pdf::Error(pdf::Failure::CannotCut, input, plan.problem);
    std::vector<int> numbers;
    for (int index = 0; index < firstWorker.document->pageCount(); ++index)
        numbers.push_back(firstWorker.document->pageNumber(index));
    const QStringList names = partNames(paths::fileStem(input), plan.parts, numbers, saveDir);
    int pagesWritten = 0;
    for (const Part& part : plan.parts)
        pagesWritten += static_cast<int>(part.pages.size());
    const int pages = static_cast<int>(plan.parts.size());
    Shared shared(input, saveDir, plan.parts, names, hooks);
    shared.password = answer;
    shared.first = firstWorker.document.get();
    shared.numbers = std::move(numbers);
    shared.pageFiles = way.isEachPage();
    // A page for each file needs nothing of the document besides the page: the later
    // readings parse only the pages they write, where the first found them without a fault.
    if (shared.pageFiles)
        shared.firstPages = firstWorker.document->pagesToShare();
    if (way.kind == Way::Kind::MaxSize)
        shared.maxBytes = static_cast<std::int64_t>(way.megabytes * 1e6);
    running = &shared;

    // The other workers open their readings while the first prepares its own, those not begun
    // early.
    if (workers <= 0)
        workers = workerCount(pagesWritten);
    workers = std::clamp(workers, 1, std::max(pages, 1));
    const int fromEarly = std::min(earlyReadings.begun(), workers - 1);
    std::vector<Worker> others(static_cast<size_t>(workers - 1 - fromEarly));
    std::vector<std::unique_ptr<QThread>> threads;
    std::unique_ptr<QThread> placer;
    // However this function is left, no worker and no placer goes on after it.
    struct Join {
        Shared& shared;
        std::vector<std::unique_ptr<QThread>>& threads;
        std::unique_ptr<QThread>& placer;
        void operator()() {
            for (const auto& thread : threads)
                thread->wait();
            threads.clear();
            {
                std::lock_guard lock(shared.mutex);
                shared.writing = false;
            }
            shared.changed.notify_all();
            if (placer)
                placer->wait();
            placer.reset();
        }
        ~Join() {
            stopRun(shared);
            (*this)();
        }
    } join{shared, threads, placer};
    earlyReadings.decide(&shared, fromEarly, &threads);
    if (pages >= 2 * kPlacedTogether) {
        placer.reset(QThread::create([&shared] { placeWhileWriting(shared); }));
        placer->start();
        if (!placer->isRunning() && !placer->isFinished())
            placer.reset();  // no thread to be had: all are put in place at the end
    }
    LaterReadings laterReadings(input, others, hooks);
    laterReadings.decide(&shared, laterReadings.begun(), &threads);
    try {
        if (!shares)
            shares = firstWorker.document->dropUnusedSharedResources(
                [&](int done, int total) { preparing(0.5 + 0.25 * done / qMax(total, 1)); });
        {
            std::lock_guard lock(shared.mutex);
            shared.sharesResources = shares;
        }
        shared.changed.notify_all();  // readings that took the first's pages wait for it
        firstWorker.document->readStructure(
            [&](int done, int total) { preparing(0.75 + 0.25 * done / qMax(total, 1)); });
    } catch (const pdf::Cancelled&) {
        if (!shared.stop)
            throw pdf::Cancelled{0, 0};  // stopped before the first page (Join stops the rest)
        // else another worker's page failed or was stopped: told below
    }
    writePages(shared, firstWorker);
    join();
    // The first reading is let go while the pages are put in place, which mostly waits for
    // the disk.
    firstWorker.keepNotices();
    LetGo lettingGo(std::move(firstWorker.document));

    // The pages done from the first on are put in place, those the placer has not put in
    // place yet made durable with one sync: all of them, or those before the page that failed
    // (or whose putting in place did) or the run's stop. Every other earlier file stays as it
    // was.
    int written = shared.doneFromFirst;
    if (shared.failedPage >= 0)
        written = std::min(written, shared.failedPage);
    QStringList targets;
    QHash<QString, int> pageOf;
    for (int index = 0; index < written; ++index) {
        for (const QString& target : shared.targets(index)) {
            targets.append(target);
            pageOf.insert(target, index);
        }
    }
    // A run that fails once it has begun to put pages in place says what the folder holds
    // now: the pages saved anew, and the names that still hold their earlier files.
    const auto tellWhatIsLeft = [&](pdf::Error& error) {
        int anew = 0;
        QStringList earlier;
        for (int index = 0; index < pages; ++index) {
            const QString target = shared.target(index);
            if (shared.batch.placed(target))
                ++anew;
            else if (QFileInfo(target).isFile())
                earlier.append(target);
        }
        error.setLeft(anew, earlier);
    };
    // A wait for a page file that another program holds hears the person's stop; after a
    // stop, each file is tried once.
    if (shared.failure || shared.cancelled) {
        try {
            shared.batch.putInPlace(targets, false, hooks.stopRequested);
        } catch (...) {
            // the first failure is the one to report
        }
        if (shared.failure) {
            try {
                std::rethrow_exception(shared.failure);
            } catch (pdf::Error& error) {
                tellWhatIsLeft(error);
                throw;
            }
        }
        throw pdf::Cancelled{written, pages};
    }
    try {
        shared.batch.putInPlace(targets, false, hooks.stopRequested);
    } catch (pdf::Error& error) {
        tellWhatIsLeft(error);
        throw;
    }

    SplitResult result;
    result.pages = static_cast<int>(targets.size());
    // The readings' notices, the one that warned about the earliest page first, so that the
    // first few of the library's words are those a single reading would have given.
    std::vector<const Worker*> readings{&firstWorker};
    for (const std::vector<Worker>* workers : {&early, &others}) {
        for (const Worker& worker : *workers) {
            if (worker.notices)
                readings.push_back(&worker);
        }
    }
    const auto firstWarned = [&](const Worker* worker) {
        int first = pages;
        for (const pdf::Notice& notice : *worker->notices) {
            for (const QString& output : notice.outputs)
                first = std::min(first, pageOf.value(output, pages));
        }
        return first;
    };
    std::stable_sort(readings.begin(), readings.end(), [&](const Worker* a, const Worker* b) {
        return firstWarned(a) < firstWarned(b);
    });
    for (const Worker* worker : readings)
        mergeNotices(result.notices, *worker->notices, worker->warningsBeforePages, pageOf);
    for (const pdf::Notices& notices : shared.pageNotices)
        mergeNotices(result.notices, notices, 0, pageOf);
    // What the way found of the file: bookmarks it did not cut at, pages over the size.
    for (const pdf::Notice& notice : plan.notices) {
        if (notice.kind != pdf::Notice::Kind::PagesOverSize)
            result.notices.push_back(notice);
    }
    if (!shared.overSize.empty()) {
        std::sort(shared.overSize.begin(), shared.overSize.end());
        pdf::Notice notice;
        notice.kind = pdf::Notice::Kind::PagesOverSize;
        notice.file = input;
        notice.count = static_cast<long>(shared.overSize.size());
        for (int page : shared.overSize)
            notice.details.append(QString::number(shared.numbers[static_cast<size_t>(page)]));
        result.notices.push_back(notice);
    }
    tell({pdf::Progress::Phase::WritingPage, pages, pages, 100, 1.0, QString()});
    return result;
}

}  // namespace

SplitResult splitFile(const QString& input, const QString& saveDir, const pdf::RunHooks& hooks,
                      int workers, const Way& way) {
    SplitResult result;
    pdf::runOnLargeStack(hooks, [&](const pdf::RunHooks& worker) {
        result = split(input, saveDir, worker, workers, way);
    });
    return result;
}

}  // namespace split
