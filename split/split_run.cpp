#include "split/split_run.h"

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

// A notice says "the first few" of the library's words, as one reading of the file does.
constexpr qsizetype kDetailsKept = 5;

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

// What the workers of one run share. Every worker has its own reading of the input (the
// library's objects never pass between threads) and takes the next page not yet taken, so
// that the pages done are always nearly the first ones.
struct Shared {
    Shared(const QString& input, const QString& saveDir, int pages, const pdf::RunHooks& hooks)
        : input(input),
          inputs{input},
          stem(paths::fileStem(input)),
          saveDir(saveDir),
          pages(pages),
          hooks(hooks),
          batch(saveDir),
          done(static_cast<size_t>(pages), false),
          pageNotices(static_cast<size_t>(pages)) {}

    // A page keeps its number in the file, also where entries that are no pages were left
    // out before it.
    QString target(int index) const {
        return paths::join(saveDir, outputName(stem, numbers[static_cast<size_t>(index)]));
    }

    const QString input;
    const QStringList inputs;
    const QString stem;
    const QString saveDir;
    const int pages;
    std::vector<int> numbers;    // each page's number in the file
    const pdf::RunHooks& hooks;  // callable from any thread: each call is made on the caller's
    pdf::OutputBatch batch;

    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> telling{false};  // one worker at a time tells the window; the others go on
    int shown = 0;                     // the pages taken that the window was told of

    std::mutex mutex;                 // guards what follows
    std::condition_variable changed;  // a page done, the pages' end, or the run's stop
    std::vector<bool> done;
    int doneCount = 0;
    int doneFromFirst = 0;  // the pages done from the first on, without a gap
    int placed = 0;         // of those, the pages the placer has dealt with
    bool writing = true;    // until every worker has finished
    std::vector<pdf::Notices> pageNotices;
    int failedPage = -1;  // the first page whose file failed, or -1
    std::exception_ptr failure;
    bool cancelled = false;
    std::optional<QString> password;            // what opened the input, for the later workers
    const pdf::InputDocument* first = nullptr;  // the first worker's reading
    std::optional<bool> sharesResources;        // what the first reading found, once it has
};

// One worker's share: its reading of the input, and the pages it wrote from it.
struct Worker {
    std::unique_ptr<pdf::InputDocument> document;
    long warningsBeforePages = 0;
    // Once it has written its pages: what its reading brought up, kept for the run's report
    // while the reading itself is let go.
    std::optional<pdf::Notices> notices;

    void keepNotices() { notices = document->notices(); }
};

// The run stops: no worker takes another page, and the placer leaves the rest to the end.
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

// Tells the window how many pages the workers have taken. One worker tells at a time and the
// others go on; the one telling tells again of what they took meanwhile, also of a page taken
// just as it was done, so that the window hears of the last page taken before that page is
// written (be it stopped there, or the run told of anything else). False: the window's answer
// stops the run.
bool tellPagesTaken(Shared& shared) {
    const auto taken = [&shared] { return std::min(shared.next.load(), shared.pages); };
    while (!shared.telling.exchange(true)) {
        int told = 0;
        {
            struct Release {
                std::atomic<bool>& telling;
                ~Release() { telling = false; }
            } release{shared.telling};
            told = shared.shown;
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

// Writes pages until none is left or the run stops.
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
            std::lock_guard lock(shared.mutex);
            shared.done[static_cast<size_t>(index)] = true;
            ++shared.doneCount;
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

// While the workers write, puts the pages done from the first on that replace earlier files
// in place, kPlacedTogether pages or more at a time (all that are done when it comes to them),
// so that the disk's work of replacing earlier files overlaps the making of the next pages
// instead of following it; the end of the run puts the rest in place. (New names it leaves
// to the end: each batch costs a sync, which they do not repay.) It takes only pages that a stopped
// or failed run would put in place too: each name holds its earlier file or its complete new one,
// also after a power cut, as when all are put in place at the end.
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
        lock.unlock();
        QStringList targets;
        for (int index = from; index < to; ++index)
            targets.append(shared.target(index));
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

// The input changed while a later worker read it: the run ends, with the pages done from the
// first on (written from the first reading) put in place.
void failChanged(Shared& shared) {
    try {
        throw pdf::Error(pdf::Failure::ChangedWhileRead, shared.input,
                         QStringLiteral("the file was changed while it was being read"));
    } catch (...) {
        fail(shared, shared.pages);
    }
}

// Prepares a later worker's reading as the first's was prepared, and writes pages with it.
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

// The later workers' readings of the input, each on a thread of its own: for a big input
// begun at once beside the first's, since opening takes each of them about as long as the
// first and the cores would wait meanwhile; for another once the first has told the page
// count. Each asks for the password by waiting for the answer that opens the first, and then
// prepares its reading and writes pages as the first does; those the pages do not need are
// let go unused. However the run ends, none goes on after this object (or the run's own join,
// once handed over).
class LaterReadings {
  public:
    LaterReadings(const QString& input, std::vector<Worker>& workers, const pdf::RunHooks& hooks)
        : input_(input), workers_(workers), hooks_(hooks) {
        for (std::size_t k = 0; k < workers_.size(); ++k) {
            std::unique_ptr<QThread> thread(QThread::create([this, k] { run(k); }));
            thread->setStackSize(pdf::kRunStackBytes);
            thread->start();
            if (!thread->isRunning() && !thread->isFinished())
                break;  // no more threads to be had: the rest are opened later, if at all
            threads_.push_back(std::move(thread));
        }
    }
    ~LaterReadings() {
        decide(nullptr, 0);
        for (const auto& thread : threads_)
            thread->wait();
    }
    LaterReadings(const LaterReadings&) = delete;
    LaterReadings& operator=(const LaterReadings&) = delete;

    int begun() const { return static_cast<int>(threads_.size()); }

    // The first reading is open: readings below `used` write pages of `shared`, the others
    // are let go. Their threads become the run's to join (`into`); null: the run ends.
    void decide(Shared* shared, int used, std::vector<std::unique_ptr<QThread>>* into = nullptr) {
        {
            std::lock_guard lock(mutex_);
            if (decided_)
                return;
            decided_ = true;
            shared_ = shared;
            used_ = used;
        }
        changed_.notify_all();
        if (into) {
            for (auto& thread : threads_)
                into->push_back(std::move(thread));
            threads_.clear();
        }
    }

  private:
    Shared* awaitDecision() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return decided_; });
        return shared_;
    }
    // Whether reading `k` stops: the run ended, or stopped, or needs it not.
    bool stopRequested(std::size_t k) {
        {
            std::lock_guard lock(mutex_);
            if (decided_ && (!shared_ || static_cast<int>(k) >= used_ || shared_->stop))
                return true;
        }
        return hooks_.stopRequested && hooks_.stopRequested();
    }
    // Opens reading `k`, or leaves it empty: what keeps a reading from opening that did not
    // keep the first from it (memory, say) only leaves its share of the pages to the others.
    // Tells whether the file was found changed meanwhile.
    bool open(std::size_t k) {
        Worker& worker = workers_[k];
        try {
            pdf::RunHooks hooks;
            hooks.password = [this](const QString&, bool again) -> std::optional<QString> {
                Shared* shared = awaitDecision();
                if (again || !shared)
                    return std::nullopt;
                return shared->password;
            };
            // A stop is heard also while the library itself reads the file.
            hooks.stopRequested = [this, k] { return stopRequested(k); };
            const auto stopped = [this, k](int, int) {
                if (stopRequested(k))
                    throw pdf::Cancelled{};
            };
            worker.document = std::make_unique<pdf::InputDocument>(input_, hooks, stopped);
        } catch (const pdf::Error& error) {
            worker.document.reset();
            return error.failure() == pdf::Failure::ChangedWhileRead;
        } catch (...) {
            worker.document.reset();
        }
        return false;
    }
    void run(std::size_t k) {
        bool changed = open(k);
        Shared* shared = awaitDecision();
        if (!shared || static_cast<int>(k) >= used_) {
            workers_[k].document.reset();
            return;
        }
        // A reading begun beside the first may have seen another program save the file
        // before the first opened it, while the first asked for the password: it opens once
        // more, and is then held to the first's version as any other. A change found again
        // ends the run.
        if (changed) {
            if (stopRequested(k))
                return;
            changed = open(k);
        }
        if (changed)
            failChanged(*shared);
        else if (workers_[k].document)
            prepareAndWrite(*shared, workers_[k]);
    }

    const QString input_;
    std::vector<Worker>& workers_;
    const pdf::RunHooks& hooks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool decided_ = false;
    Shared* shared_ = nullptr;
    int used_ = 0;
    std::vector<std::unique_ptr<QThread>> threads_;
};

// A reading let go on a thread of its own, so that the run does its last work meanwhile
// instead of first waiting for the reading's memory to be given back; waited for when this
// goes. Without a thread to be had, it is let go when this goes.
class LetGo {
  public:
    explicit LetGo(std::unique_ptr<pdf::InputDocument> document) {
        thread_.reset(
            QThread::create([](std::unique_ptr<pdf::InputDocument> reading) { reading.reset(); },
                            std::move(document)));
        thread_->setStackSize(pdf::kRunStackBytes);  // as deep as the reading's own thread
        thread_->start();
    }
    ~LetGo() { thread_->wait(); }
    LetGo(const LetGo&) = delete;
    LetGo& operator=(const LetGo&) = delete;

  private:
    std::unique_ptr<QThread> thread_;
};

// Adds `more` to `into`: one notice per kind and file, its details without repeats and its
// outputs in page order. Every reading of the input warns the same while it is opened and
// prepared (`warningsBeforePages`); what it warns beyond that comes from its own pages.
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
        if (notice.kind == pdf::Notice::Kind::Repaired)
            same->count += std::max(notice.count - warningsBeforePages, 0L);
        else if (notice.kind == pdf::Notice::Kind::WidgetsNotFields)
            same->count += notice.count;  // each reading counts those of its own pages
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

SplitResult split(const QString& input, const QString& saveDir, const pdf::RunHooks& hooks,
                  int workers) {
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
    const int pages = firstWorker.document->pageCount();
    Shared shared(input, saveDir, pages, hooks);
    shared.password = answer;
    shared.first = firstWorker.document.get();
    for (int index = 0; index < pages; ++index)
        shared.numbers.push_back(firstWorker.document->pageNumber(index));
    running = &shared;

    // The other workers open their readings while the first prepares its own, those not begun
    // early.
    if (workers <= 0)
        workers = workerCount(pages);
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
        const bool shares = firstWorker.document->dropUnusedSharedResources(
            [&](int done, int total) { preparing(0.5 + 0.25 * done / qMax(total, 1)); });
        {
            std::lock_guard lock(shared.mutex);
            shared.sharesResources = shares;
        }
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
        targets.append(shared.target(index));
        pageOf.insert(targets.back(), index);
    }
    // A wait for a page file that another program holds hears the person's stop; after a
    // stop, each file is tried once.
    if (shared.failure || shared.cancelled) {
        try {
            shared.batch.putInPlace(targets, false, hooks.stopRequested);
        } catch (...) {
            // the first failure is the one to report
        }
        if (shared.failure)
            std::rethrow_exception(shared.failure);
        throw pdf::Cancelled{written, pages};
    }
    shared.batch.putInPlace(targets, false, hooks.stopRequested);

    SplitResult result;
    result.pages = written;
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
        result.notices.insert(result.notices.end(), notices.begin(), notices.end());
    tell({pdf::Progress::Phase::WritingPage, pages, pages, 100, 1.0, QString()});
    return result;
}

}  // namespace

SplitResult splitFile(const QString& input, const QString& saveDir, const pdf::RunHooks& hooks,
                      int workers) {
    SplitResult result;
    pdf::runOnLargeStack(hooks, [&](const pdf::RunHooks& worker) {
        result = split(input, saveDir, worker, workers);
    });
    return result;
}

}  // namespace split
