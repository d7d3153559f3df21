#include "pdf/platform/native_file.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// What is the same on every system; the rest is in native_file_posix.cpp and
// native_file_win.cpp, one of which CMake builds.
namespace pdf::native {
namespace {

// A wait hears the stop this often.
constexpr std::chrono::milliseconds kStopHeardEvery{10};

std::mutex g_watcherMutex;
std::function<void(const std::filesystem::path&)> g_heldWatcher;     // guarded by g_watcherMutex
std::function<void(const std::vector<PendingFile>&)> g_syncWatcher;  // likewise

}  // namespace

void watchHeldFiles(std::function<void(const std::filesystem::path& file)> watcher) {
    std::lock_guard lock(g_watcherMutex);
    g_heldWatcher = std::move(watcher);
}

void watchSyncs(std::function<void(const std::vector<PendingFile>& files)> watcher) {
    std::lock_guard lock(g_watcherMutex);
    g_syncWatcher = std::move(watcher);
}

void toldOfSync(const std::vector<PendingFile>& files) {
    std::function<void(const std::vector<PendingFile>&)> watcher;
    {
        std::lock_guard lock(g_watcherMutex);
        watcher = g_syncWatcher;
    }
    if (watcher)
        watcher(files);
}

bool Patience::Tries::again(const std::filesystem::path& file) {
    std::function<void(const std::filesystem::path&)> watcher;
    {
        std::lock_guard lock(g_watcherMutex);
        // Copied so that the call below runs without the lock: a watcher may itself call
        // watchHeldFiles.
        watcher = g_heldWatcher;
    }
    if (watcher)
        watcher(file);
    const auto now = std::chrono::steady_clock::now();
    if (!refused_) {
        refused_ = true;
        first_ = now;
    }
    if (patience_.spent_ || patience_.stopped_)
        return false;
    const auto left = kWaitsInAll - (now - first_);
    if (left <= left.zero()) {
        patience_.spent_ = true;
        return false;
    }
    // If the attempts take no time, the waits are 10, 20, 40, 80, 160, 250, 250 and then the 190
    // ms left of 1000; the next refusal gives up.
    const auto until = now + std::min<std::chrono::steady_clock::duration>(next_, left);
    next_ = std::min(next_ * 2, kLongestWait);
    for (;;) {
        if (patience_.stopRequested_ && patience_.stopRequested_()) {
            patience_.stopped_ = true;
            return false;
        }
        const auto rest = until - std::chrono::steady_clock::now();
        if (rest <= rest.zero())
            return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(rest, kStopHeardEvery));
    }
}

void onThreads(std::size_t count, std::size_t threads, std::size_t perThread,
               const std::function<void(std::size_t index)>& each) {
    std::atomic<std::size_t> next{0};
    const auto some = [&] {
        for (std::size_t k = next++; k < count; k = next++)
            each(k);
    };
    // 40 indices at 16 per thread give 2: one started thread and the calling one. Below 32, the
    // calling thread works alone.
    const std::size_t helpers = std::min(threads, count / std::max<std::size_t>(perThread, 1));
    std::vector<std::thread> started;
    try {
        for (std::size_t k = 1; k < helpers; ++k)
            started.emplace_back(some);
    } catch (const std::system_error&) {
        // no more threads to be had: fewer do it
    }
    some();
    // The started threads use `next` and `each` by reference, so they must end before this
    // returns.
    for (std::thread& thread : started)
        thread.join();
}

namespace {

// The temporary files that another program held past their wait: tried again now and then on
// a thread of their own until each is gone, and once more as the program ends.
class Leftovers {
  public:
    static Leftovers& instance() {
        static Leftovers leftovers;
        return leftovers;
    }
    ~Leftovers() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
        tryAll();
    }

    void add(const std::filesystem::path& file) {
        std::lock_guard lock(mutex_);
        files_.push_back(file);
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                // no thread to be had: tried as the program ends
            }
        }
        changed_.notify_all();
    }

    // Tries each once; tells how many are left.
    std::size_t tryAll() {
        std::lock_guard lock(mutex_);
        std::erase_if(files_, [](const std::filesystem::path& file) {
            bool held = false;
            const std::error_code error = removeFile(file, held);
            return !error || !held;  // gone, or refused for good: nothing to wait for
        });
        return files_.size();
    }

  private:
    void run() {
        constexpr std::chrono::milliseconds kAgainAfter{200};
        std::unique_lock lock(mutex_);
        while (!ending_) {
            changed_.wait_for(lock, kAgainAfter, [this] { return ending_; });
            if (ending_)
                break;
            lock.unlock();
            tryAll();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::filesystem::path> files_;
    std::thread thread_;
    bool ending_ = false;
};

}  // namespace

void removeTemporary(const std::filesystem::path& file, Patience& patience) {
    Patience::Tries tries(patience);
    for (;;) {
        bool held = false;
        const std::error_code error = removeFile(file, held);
        if (!error || !held)
            return;
        if (!tries.again(file))
            break;
    }
    Leftovers::instance().add(file);
}

std::size_t removeWaitingTemporaries() {
    return Leftovers::instance().tryAll();
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    const bool same = std::filesystem::equivalent(a, b, error);
    return !error && same;
}

}  // namespace pdf::native
