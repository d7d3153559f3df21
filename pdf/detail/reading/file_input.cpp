#include "pdf/detail/reading/file_input.h"

#include "pdf/error.h"
#include "pdf/hooks.h"
#include "pdf/platform/filename.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace pdf {
namespace {

// `sum` = `a` + `b`, unless that lies beyond what the type holds.
bool addWithinRange(qpdf_offset_t a, qpdf_offset_t b, qpdf_offset_t& sum) {
    using Limits = std::numeric_limits<qpdf_offset_t>;
    if ((b > 0 && a > Limits::max() - b) || (b < 0 && a < Limits::min() - b))
        return false;
    sum = a + b;
    return true;
}

}  // namespace

// The inputs that hold their file open, most recently read first.
//
// Thread safety: each input is read on one thread at a time (qpdf reads a document only from
// the thread that works on it), but several inputs may be read at once by the threads of a
// run, and opening one may close another's file. Locks are taken in one order, the input's
// own mutex first and then this list's; closing another input therefore only try_locks that
// input's mutex and passes over one that is busy reading, since waiting for it would invert
// the order (it may be waiting for this list) and deadlock. The list may then hold more than
// maxOpen() files for a moment. Should qpdf ever read one InputSource from two threads at
// once, the mutex still guards the handle, but position_ and the block cache would race:
// FileInput would need a lock around every read.
class OpenFiles {
  public:
    static OpenFiles& instance() {
        static OpenFiles files;
        return files;
    }

    // `input` has just opened its file (its own mutex is held).
    void opened(FileInput* input) {
        std::lock_guard lock(mutex_);
        recent_.push_front(input);
        input->recent_ = recent_.begin();
        const size_t kept = FileInput::maxOpen();
        size_t excess = recent_.size() > kept ? recent_.size() - kept : 0;
        for (auto it = std::prev(recent_.end()); excess > 0 && it != recent_.begin();) {
            FileInput* other = *it;
            auto next = std::prev(it);
            if (other->mutex_.try_lock()) {
                other->handle_.close();
                other->mutex_.unlock();
                recent_.erase(it);
                --excess;
            }
            it = next;
        }
    }
    // `input` was read (its own mutex is held).
    void touched(FileInput* input) {
        std::lock_guard lock(mutex_);
        if (input->recent_ != recent_.begin())
            recent_.splice(recent_.begin(), recent_, input->recent_);
    }
    // `input` closes its file for good (its own mutex is held).
    void closing(FileInput* input) {
        std::lock_guard lock(mutex_);
        recent_.erase(input->recent_);
    }

  private:
    std::mutex mutex_;
    std::list<FileInput*> recent_;
};

FileInput::FileInput(const QString& path)
    : path_(path), fsPath_(fsPath(path)), name_(qpdfFileName(path)) {
    std::lock_guard lock(mutex_);
    if (const std::error_code error = handle_.open(fsPath_))
        throwSystemError(FileOperation::OpenInput, path_, error, "open");
    if (const std::error_code error = handle_.identity(identity_))
        throwSystemError(FileOperation::OpenInput, path_, error, "stat");
    size_ = identity_.size;
    shownSize_ = size_;
    OpenFiles::instance().opened(this);
}

void FileInput::present(Presentation presentation) {
    // Past a third of this, qpdf would take no object number for an object: all are taken.
    constexpr qpdf_offset_t kRoomForEveryNumber =
        3 * static_cast<qpdf_offset_t>(std::numeric_limits<int>::max()) + 3;
    shownSize_ = presentation.rebuild ? std::max(size_, kRoomForEveryNumber) : size_;
    masks_ = std::move(presentation.masks);
}

void FileInput::applyMasks(qpdf_offset_t from, char* buffer, size_t length) const {
    const qpdf_offset_t to = from + static_cast<qpdf_offset_t>(length);
    for (const auto& [at, bytes] : masks_) {
        const qpdf_offset_t end = at + static_cast<qpdf_offset_t>(bytes.size());
        if (end <= from || at >= to)
            continue;
        const qpdf_offset_t start = std::max(at, from);
        std::memcpy(buffer + (start - from), bytes.data() + (start - at),
                    static_cast<size_t>(std::min(end, to) - start));
    }
}

FileInput::~FileInput() {
    std::lock_guard lock(mutex_);
    if (handle_.isOpen()) {
        OpenFiles::instance().closing(this);
        handle_.close();
    }
}

void FileInput::changed(const char* how) {
    throw Error(Failure::ChangedWhileRead, path_, QString::fromUtf8(how));
}

void FileInput::reopen() {
    if (const std::error_code error = handle_.open(fsPath_))
        throwSystemError(FileOperation::OpenInput, path_, error, "open again");
    native::FileIdentity now;
    if (const std::error_code error = handle_.identity(now)) {
        handle_.close();
        throwSystemError(FileOperation::ReadInput, path_, error, "stat");
    }
    if (!(now == identity_)) {
        handle_.close();
        changed("the file was changed or replaced while it was being read");
    }
    OpenFiles::instance().opened(this);
}

bool FileInput::isOpen() {
    std::lock_guard lock(mutex_);
    return handle_.isOpen();
}

void FileInput::verifyUnchanged() {
    std::lock_guard lock(mutex_);
    if (!handle_.isOpen()) {
        reopen();  // compares what it finds
        return;
    }
    native::FileIdentity now;
    if (const std::error_code error = handle_.identity(now))
        throwSystemError(FileOperation::ReadInput, path_, error, "stat");
    if (!(now == identity_))
        changed("the file was changed while it was being read");
}

qpdf_offset_t FileInput::readAt(qpdf_offset_t offset, char* buffer, qpdf_offset_t length) {
    std::lock_guard lock(mutex_);
    if (!handle_.isOpen())
        reopen();
    else
        OpenFiles::instance().touched(this);
    std::int64_t got = 0;
    if (const std::error_code error = handle_.readAt(offset, buffer, length, got))
        throwSystemError(FileOperation::ReadInput, path_, error, "read");
    // Within the size the file had when it was opened, every byte must still be there.
    if (got < std::min(length, size_ - offset))
        changed("the file became shorter while it was being read");
    return got;
}

void FileInput::rest() {
    std::vector<char>().swap(block_);
    blockStart_ = blockLength_ = 0;
    blockSize_ = kRestingBlockSize;
}

bool FileInput::load(qpdf_offset_t offset) {
    if (offset >= blockStart_ && offset < blockStart_ + blockLength_)
        return true;
    if (offset >= size_)
        return false;
    if (block_.size() != static_cast<size_t>(blockSize_))
        block_.resize(static_cast<size_t>(blockSize_));
    blockStart_ = offset - offset % blockSize_;
    blockLength_ = readAt(blockStart_, block_.data(), std::min(blockSize_, size_ - blockStart_));
    return offset < blockStart_ + blockLength_;
}

void FileInput::stopWhen(std::function<bool()> stopRequested) {
    stopRequested_ = std::move(stopRequested);
}

void FileInput::checkStop() {
    // Asked every so often: qpdf reads a damaged file by the line while it rebuilds its
    // cross-reference table, which on some files goes on for minutes.
    constexpr unsigned kCallsBetweenAsks = 64;
    if (stopRequested_ && ++callsSinceAsked_ >= kCallsBetweenAsks) {
        callsSinceAsked_ = 0;
        if (stopRequested_())
            throw Cancelled{};
    }
}

// Parsing a file's objects takes qpdf about its size in small reads (the cross-reference
// table, each object once): far more is a damaged file that would keep it parsing without
// end.
void FileInput::count(qpdf_offset_t bytes) {
    constexpr qpdf_offset_t kAlways = 16 << 20;
    constexpr qpdf_offset_t kTimesTheSize = 16;
    if (!counted_)
        return;
    if (maxBytesRead_ == 0)
        maxBytesRead_ = kAlways + kTimesTheSize * size_;
    bytesRead_ += bytes;
    if (bytesRead_ > maxBytesRead_)
        throw ReadingWithoutEnd{path_};
}

size_t FileInput::read(char* buffer, size_t length) {
    checkStop();
    last_offset = std::min(position_, size_);
    const qpdf_offset_t from = position_;
    size_t done = 0;
    while (done < length && position_ < size_) {
        const qpdf_offset_t wanted =
            std::min(static_cast<qpdf_offset_t>(length - done), size_ - position_);
        const bool cached = position_ >= blockStart_ && position_ < blockStart_ + blockLength_;
        if (!cached && wanted >= blockSize_) {
            const qpdf_offset_t got = readAt(position_, buffer + done, wanted);
            if (got == 0)
                break;
            position_ += got;
            done += static_cast<size_t>(got);
            continue;
        }
        if (!load(position_))
            break;
        const qpdf_offset_t available = blockStart_ + blockLength_ - position_;
        const qpdf_offset_t n = std::min(available, wanted);
        std::memcpy(buffer + done, block_.data() + (position_ - blockStart_),
                    static_cast<size_t>(n));
        position_ += n;
        done += static_cast<size_t>(n);
    }
    // The tokenizer reads by small pieces; the data of a stream, which a page file may well
    // copy once for every page that shows it, comes in one read.
    if (length <= kCountedRead)
        count(static_cast<qpdf_offset_t>(done));
    if (!masks_.empty())
        applyMasks(from, buffer, done);
    return done;
}

void FileInput::seek(qpdf_offset_t offset, int whence) {
    // The offset may come from the file (a stream's length, say) and be anything: a sum
    // beyond the type's range is no place in the file either.
    qpdf_offset_t target = offset;
    bool inRange = true;
    if (whence == SEEK_CUR)
        inRange = addWithinRange(position_, offset, target);
    else if (whence == SEEK_END)
        inRange = addWithinRange(shownSize_, offset, target);
    if (!inRange || target < 0)
        throwSystemError(FileOperation::ReadInput, path_,
                         std::make_error_code(std::errc::invalid_argument), "seek");
    position_ = target;
    checkStop();
}

void FileInput::unreadCh(char) {
    if (position_ > 0)
        --position_;
}

qpdf_offset_t FileInput::findAndSkipNextEOL() {
    // The offset of the next end-of-line, leaving the position after the run of \r and \n
    // that starts there; at the end of the file, the file's size.
    checkStop();
    const qpdf_offset_t from = position_;
    while (load(position_)) {
        const char* start = block_.data() + (position_ - blockStart_);
        const char* end = block_.data() + blockLength_;
        const char* eol = std::find_if(start, end, [](char c) { return c == '\r' || c == '\n'; });
        position_ += eol - start;
        if (eol == end)
            continue;
        const qpdf_offset_t result = position_;
        while (load(position_)) {
            const char c = block_[static_cast<size_t>(position_ - blockStart_)];
            if (c != '\r' && c != '\n')
                break;
            ++position_;
        }
        count(position_ - from);
        return result;
    }
    // Past the file's own end (when it is shown longer) there is nothing to look through.
    count(size_ - std::min(from, size_));
    position_ = shownSize_;
    return shownSize_;
}

}  // namespace pdf
