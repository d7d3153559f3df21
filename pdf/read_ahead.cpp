#include "pdf/read_ahead.h"

#include "pdf/worker.h"

#include <QFileInfo>
#include <QThread>
#include <qpdf/QTC.hh>

#include <algorithm>

namespace pdf {

int InputsAhead::readerCount(int files) {
    const int cores = std::max(QThread::idealThreadCount(), 1);
    return std::clamp(std::min(cores, files - 1), 1, kMaxReaders);
}

InputsAhead::InputsAhead(const QStringList& paths, int readers, std::function<bool()> stopRequested,
                         std::vector<std::vector<int>> pages)
    : paths_(paths),
      pages_(std::move(pages)),
      stopRequested_(std::move(stopRequested)),
      entries_(static_cast<size_t>(paths.size())) {
    if (paths_.size() < 2)
        return;
    // The first entry the merge opens at once, itself.
    for (int k = 1; k < paths_.size(); ++k)
        entries_[static_cast<size_t>(k)].small = QFileInfo(paths_[k]).size() <= kMaxBytes;
    // Thread safety: qpdf keeps no state shared between QPDF objects, so separate documents
    // may be read on separate threads, with one exception: its test-coverage hook
    // (QTC::TC_real) fills a static table the first time it is called, unguarded, which a
    // library built with coverage enabled (QPDF_COVERAGE at build time; Debian's is not)
    // then does from whichever thread gets there first. Called here once, before there are
    // two threads. Should a later qpdf keep any other unguarded static (a cache of names,
    // a random source), readers would race on it: the ThreadSanitizer preset (asan/tsan in
    // CMakePresets.json, scripts/sanitize.sh) runs the merge's tests on several readers to
    // find that.
    QTC::TC_real("qpdf", "pdftool two readers", 0);
    if (readers <= 0)
        readers = readerCount(static_cast<int>(paths_.size()));
    for (int k = 0; k < readers; ++k) {
        // The stack of the merge's own thread: the files are the same kind of files.
        std::unique_ptr<QThread> thread(QThread::create([this] { run(); }));
        thread->setStackSize(kRunStackBytes);
        thread->start();
        if (!thread->isRunning() && !thread->isFinished())
            break;  // no more threads to be had: the merge opens the rest itself
        threads_.push_back(std::move(thread));
    }
}

InputsAhead::~InputsAhead() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (const auto& thread : threads_)
        thread->wait();
}

bool InputsAhead::readable(int index) const {
    const Entry& entry = entries_[static_cast<size_t>(index)];
    return index > 0 && entry.state == State::Waiting && entry.small;
}

int InputsAhead::firstToRead(int from) const {
    for (int k = from; k < static_cast<int>(entries_.size()); ++k) {
        if (readable(k))
            return k;
    }
    return -1;
}

int InputsAhead::lastToRead(int after) const {
    for (int k = static_cast<int>(entries_.size()) - 1; k > after; --k) {
        if (readable(k))
            return k;
    }
    return -1;
}

void InputsAhead::read(std::unique_lock<std::mutex>& lock, int index) {
    Entry& entry = entries_[static_cast<size_t>(index)];
    entry.state = State::Reading;
    lock.unlock();
    std::unique_ptr<InputDocument> document;
    try {
        // No password hook: a file that asks for a password fails here, and the merge asks.
        RunHooks hooks;
        hooks.stopRequested = stopRequested_;
        document = std::make_unique<InputDocument>(paths_[index], hooks);
        document->readAhead(static_cast<size_t>(index) < pages_.size()
                                ? pages_[static_cast<size_t>(index)]
                                : std::vector<int>{});
    } catch (...) {
        document.reset();
    }
    lock.lock();
    entry.document = std::move(document);
    entry.state = State::Done;
    changed_.notify_all();
}

std::unique_ptr<InputDocument> InputsAhead::take(int index) {
    std::unique_lock lock(mutex_);
    if (static_cast<size_t>(index) >= entries_.size())
        return nullptr;
    taken_ = std::max(taken_, index);
    changed_.notify_all();  // readers waiting for the merge to come closer go on
    Entry& entry = entries_[static_cast<size_t>(index)];
    for (;;) {
        if (entry.state == State::Done)
            return std::move(entry.document);
        if (entry.state == State::Waiting) {
            entry.state = State::Done;  // the merge opens it, in its own way
            return nullptr;
        }
        // A reader reads this one: read one from the back meanwhile, or wait.
        if (const int later = lastToRead(index); later >= 0)
            read(lock, later);
        else
            changed_.wait(lock);
    }
}

void InputsAhead::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const int next = stop_ ? -1 : firstToRead(front_);
        if (next < 0)
            return;  // everything is read, or being read by another
        if (next > taken_ + kAhead) {
            changed_.wait(lock);  // far enough ahead: wait for the merge to take one
            continue;
        }
        front_ = next + 1;
        read(lock, next);
    }
}

}  // namespace pdf
