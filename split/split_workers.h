#pragma once

#include "pdf/error.h"
#include "pdf/worker.h"
#include "split/split_shared.h"

#include <QString>
#include <QThread>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace split::detail {

// Writes pages until none is left or the run stops.
void writePages(Shared& shared, Worker& worker);

// Finds the pages of a later worker's reading (taking the first's, where it may), prepares it
// as the first's was prepared, and writes pages with it.
void prepareAndWrite(Shared& shared, Worker& worker);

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
    // Opens reading `k` (its pages, where it may take the first's, are found once the first
    // has found its own), or leaves it empty: what keeps a reading from opening that did not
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
            worker.document = std::make_unique<pdf::InputDocument>(
                input_, hooks, stopped, pdf::InputDocument::PagesLater{});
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

}  // namespace split::detail
