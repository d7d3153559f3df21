#pragma once

#include "pdf/document.h"

#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace pdf {

// Opens the inputs of a merge ahead of it, on reader threads of its own, so that the next
// files are read and parsed while the current one is copied. Each is a document of its own
// that only the thread that opens it touches until the merge takes it, in order. The readers
// take the next file from the front of the list, never more than kAhead files beyond the one
// the merge copies (each holds what was read of it until it is copied); while the merge
// waits for a file a reader reads, it opens one from the back itself, so that every core
// works and none gets in another's way.
//
// What the merge must open itself, as it would without this, is left to it: a file bigger
// than kMaxBytes (the window hears how far its opening has come), one that needs a password
// (the person is asked in the order of the list), and one that cannot be opened (the merge
// opens it again and fails in its own words).
class InputsAhead {
  public:
    static constexpr qint64 kMaxBytes = 16 << 20;
    static constexpr int kAhead = 32;
    static constexpr int kMaxReaders = 2;

    // How many readers pay for a merge of `files` files: one per core, at most kMaxReaders
    // (bench/run.sh --sweep: on 120 small files two readers took 0.79 x one's time, three and
    // four no less than two). A reader opens a small file in more instructions than the
    // merge copies it, so the merge catches up and opens files from the back itself; on two
    // cores a second reader still took 0.95 x one's wall time (alternating pairs, taskset to
    // two cores), the processor time the same.
    static int readerCount(int files);

    // `readers` threads (0: readerCount()). `stopRequested` (safe on any thread) stops the
    // reading of a file, also inside the library: a stopped merge does not wait for a
    // damaged file to be read through.
    // `pages`: of each entry, the pages the merge copies of it (none: all of them), which
    // alone are read ahead.
    explicit InputsAhead(const QStringList& paths, int readers = 0,
                         std::function<bool()> stopRequested = {},
                         std::vector<std::vector<int>> pages = {});
    // Stops the readers after the files they read and waits for them.
    ~InputsAhead();
    InputsAhead(const InputsAhead&) = delete;
    InputsAhead& operator=(const InputsAhead&) = delete;

    // The document of entry `index`, the next in order, once it is open; null when the merge
    // opens that entry itself.
    std::unique_ptr<InputDocument> take(int index);

  private:
    enum class State { Waiting, Reading, Done };
    struct Entry {
        State state = State::Waiting;
        bool small = false;  // small enough to be read ahead
        std::unique_ptr<InputDocument> document;
    };

    void run();
    // Whether entry `index` may be read ahead (never the first: the merge opens it at once);
    // with mutex_ held.
    bool readable(int index) const;
    // The first entry from `from` on that may be read ahead, or -1; with mutex_ held.
    int firstToRead(int from) const;
    // The last entry after `after` that may be read ahead, or -1; with mutex_ held.
    int lastToRead(int after) const;
    // Opens entry `index`, claimed for reading, without holding the lock.
    void read(std::unique_lock<std::mutex>& lock, int index);

    const QStringList paths_;
    const std::vector<std::vector<int>> pages_;
    const std::function<bool()> stopRequested_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
    int front_ = 1;  // every entry before it is claimed
    int taken_ = 0;  // the entry the merge took last
    bool stop_ = false;
    std::vector<std::unique_ptr<QThread>> threads_;
};

}  // namespace pdf
