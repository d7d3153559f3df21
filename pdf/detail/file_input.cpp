/*
 * Feeds qpdf from a QFile through one cached block. `position_` is where the reader stands,
 * `filePosition_` where the QFile stands; seek() moves only the first, and readAt() brings the
 * second in line when bytes are really needed. The size is taken once at opening and bounds all
 * later reads.
 */
#include "pdf/detail/file_input.h"

#include "pdf/filename.h"

#include <QFileInfo>
#include <qpdf/QPDFSystemError.hh>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pdf {

FileInput::FileInput(const QString& path) : file_(path), name_(qpdfFileName(path)) {
    const QFileInfo info(path);
    if (info.isDir())
        throw QPDFSystemError("open " + name_, EISDIR);
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // The error code is worked out from the file's state: missing, unreadable, or else a
        // general I/O error.
        const int error = !info.exists() ? ENOENT : !info.isReadable() ? EACCES : EIO;
        throw QPDFSystemError("open " + name_, error);
    }
    size_ = file_.size();
    block_.resize(static_cast<size_t>(kBlockSize));
}

qpdf_offset_t FileInput::readAt(qpdf_offset_t offset, char* buffer, qpdf_offset_t length) {
    if (offset != filePosition_ && !file_.seek(offset))
        throw QPDFSystemError("seek in " + name_, EIO);
    filePosition_ = offset;
    const qint64 got = file_.read(buffer, length);
    if (got < 0) {
        // No valid offset equals -1, so the next call seeks before it reads.
        filePosition_ = -1;  // unknown
        throw QPDFSystemError("read " + name_, EIO);
    }
    filePosition_ += got;
    return got;
}

bool FileInput::load(qpdf_offset_t offset) {
    if (offset >= blockStart_ && offset < blockStart_ + blockLength_)
        return true;
    if (offset >= size_)
        return false;
    // Blocks start at multiples of the block size: if that were 100, offset 250 would load from
    // 200. The check after reading fails when the file ends before `offset` after all.
    blockStart_ = offset - offset % kBlockSize;
    blockLength_ = readAt(blockStart_, block_.data(), kBlockSize);
    return offset < blockStart_ + blockLength_;
}

size_t FileInput::read(char* buffer, size_t length) {
    // Capped because seek() allows a position beyond the end.
    last_offset = std::min(position_, size_);
    size_t done = 0;
    while (done < length && position_ < size_) {
        const qpdf_offset_t wanted = static_cast<qpdf_offset_t>(length - done);
        const bool cached = position_ >= blockStart_ && position_ < blockStart_ + blockLength_;
        // A large read outside the cached block goes straight into the caller's buffer and leaves
        // the block as it is.
        if (!cached && wanted >= kBlockSize) {
            const qpdf_offset_t got = readAt(position_, buffer + done, wanted);
            // Without this, a file that has become shorter than `size_` would keep the loop
            // running forever.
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
    return done;
}

void FileInput::seek(qpdf_offset_t offset, int whence) {
    qpdf_offset_t target = offset;
    if (whence == SEEK_CUR)
        target = position_ + offset;
    else if (whence == SEEK_END)
        target = size_ + offset;
    if (target < 0)
        throw QPDFSystemError("seek in " + name_, EINVAL);
    position_ = target;
}

// The character can be ignored: stepping back makes the next read deliver the same byte from the
// file again.
void FileInput::unreadCh(char) {
    if (position_ > 0)
        --position_;
}

qpdf_offset_t FileInput::findAndSkipNextEOL() {
    // The offset of the next end-of-line, leaving the position after the run of \r and \n
    // that starts there; at the end of the file, the file's size.
    while (load(position_)) {
        const char* start = block_.data() + (position_ - blockStart_);
        const char* end = block_.data() + blockLength_;
        const char* eol = std::find_if(start, end, [](char c) { return c == '\r' || c == '\n'; });
        position_ += eol - start;
        // The block held no end-of-line; the position is now just past it, so the loop loads the
        // next one or ends.
        if (eol == end)
            continue;
        const qpdf_offset_t result = position_;
        // Asking load() for each byte follows a run across a block boundary. For "ab\r\n\ncd" read
        // from 0, the result is 2 and the position ends at 5.
        while (load(position_)) {
            const char c = block_[static_cast<size_t>(position_ - blockStart_)];
            if (c != '\r' && c != '\n')
                break;
            ++position_;
        }
        return result;
    }
    position_ = size_;
    return size_;
}

}  // namespace pdf
