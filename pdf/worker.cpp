#include "pdf/worker.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace pdf {
namespace {

// What passes between the working thread and the calling one: at most one request at a
// time, which the calling thread carries out while the working thread waits for it.
class Mailbox {
  public:
    // On the working thread, or a thread of its own (a split's workers): has `request`
    // carried out on the calling thread, one request after the other.
    void ask(const std::function<void()>& request) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !asking_; });
        asking_ = true;
        request_ = &request;
        answered_ = false;
        changed_.notify_all();
        changed_.wait(lock, [this] { return answered_; });
        asking_ = false;
        changed_.notify_all();
    }
    // On the working thread, when the work is over.
    void finish(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        error_ = std::move(error);
        finished_ = true;
        changed_.notify_all();
    }
    // On the calling thread: carries out requests until the work is over, and calls
    // `waiting` whenever nothing happened for a while. Returns what the work threw.
    std::exception_ptr serve(const std::function<void()>& waiting) {
        using namespace std::chrono_literals;
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait_for(lock, 30ms, [this] { return finished_ || request_; });
            if (request_) {
                const std::function<void()>* request = request_;
                request_ = nullptr;
                lock.unlock();
                // A request never throws across: the hooks are wrapped to catch.
                (*request)();
                lock.lock();
                answered_ = true;
                changed_.notify_all();
            } else if (finished_) {
                return error_;
            } else {
                lock.unlock();
                waiting();
                lock.lock();
            }
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* request_ = nullptr;
    bool asking_ = false;  // a request is under way
    bool answered_ = false;
    bool finished_ = false;
    std::exception_ptr error_;
};

}  // namespace

void runOnLargeStack(const RunHooks& hooks, const std::function<void(const RunHooks&)>& work) {
    Mailbox mailbox;
    // The hooks the work sees: each call is made on the calling thread; what it throws is
    // carried back and thrown on the working thread.
    RunHooks forwarded;
    const auto onCaller = [&mailbox](const std::function<void()>& call) {
        std::exception_ptr error;
        mailbox.ask([&] {
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
    };
    if (hooks.password) {
        forwarded.password = [&](const QString& file, bool again) {
            std::optional<QString> typed;
            onCaller([&] { typed = hooks.password(file, again); });
            return typed;
        };
    }
    if (hooks.progress) {
        forwarded.progress = [&](const Progress& progress) {
            bool goOn = true;
            onCaller([&] { goOn = hooks.progress(progress); });
            return goOn;
        };
    }
    // The person's stop, as the working thread sees it: asked on the calling thread.
    std::atomic<bool> stopped{false};
    if (hooks.stopRequested)
        forwarded.stopRequested = [&stopped] { return stopped.load(std::memory_order_relaxed); };
    const std::function<void()> waiting = [&] {
        if (hooks.waiting)
            hooks.waiting();
        if (hooks.stopRequested && hooks.stopRequested())
            stopped.store(true, std::memory_order_relaxed);
    };
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work(forwarded);
            mailbox.finish(nullptr);
        } catch (...) {
            mailbox.finish(std::current_exception());
        }
    }));
    thread->setStackSize(kRunStackBytes);
    thread->start();
    if (!thread->isRunning() && !thread->isFinished()) {
        // No thread could be made (the system is out of them): work here, as best we can.
        work(hooks);
        return;
    }
    std::exception_ptr error = mailbox.serve(waiting);
    thread->wait();
    if (error)
        std::rethrow_exception(error);
}

}  // namespace pdf
