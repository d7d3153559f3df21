/*
 * Gathers the writer's pieces in memory and passes them to the file in order, in large blocks,
 * with complete() handing over the remainder.
 */
#include "pdf/detail/writing/spooled_output.h"

#include <qpdf/QPDFSystemError.hh>

#include <cerrno>

namespace pdf {

SpooledOutput::SpooledOutput(std::FILE* file) : Pipeline("spooled output", nullptr), file_(file) {}

void SpooledOutput::write(unsigned char const* data, size_t length) {
    size_ += length;
    // With 200 KiB pending, a 56 KiB piece makes exactly 256 KiB and already spills.
    if (pending_.size() + length < kKeptBytes) {
        pending_.append(reinterpret_cast<const char*>(data), length);
        return;
    }
    // What is pending, and then this (an image's data, say) straight from where it is.
    spilled_ = true;
    put(pending_.data(), pending_.size());
    pending_.clear();
    put(reinterpret_cast<const char*>(data), length);
}

void SpooledOutput::complete() {
    put(pending_.data(), pending_.size());
    // An unspilled file's bytes stay for kept(), so a second call would write them again.
    if (spilled_)
        pending_.clear();
}

void SpooledOutput::put(const char* data, size_t length) {
    // Cleared so that a short write which sets no errno reports EIO, not a stale error.
    errno = 0;
    if (length > 0 && std::fwrite(data, 1, length, file_) != length)
        throw QPDFSystemError("write", errno != 0 ? errno : EIO);
}

}  // namespace pdf
