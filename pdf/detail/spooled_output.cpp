/*
 * Gathers written data in memory and passes it to the file whenever kKeptBytes is reached; output
 * that stays smaller is written by complete() and also kept in pending_.
 */
#include "pdf/detail/spooled_output.h"

#include <qpdf/QPDFSystemError.hh>

#include <cerrno>

namespace pdf {

SpooledOutput::SpooledOutput(std::FILE* file) : Pipeline("spooled output", nullptr), file_(file) {}

void SpooledOutput::write(unsigned char const* data, size_t length) {
    pending_.append(reinterpret_cast<const char*>(data), length);
    if (pending_.size() >= kKeptBytes) {
        handOver();
        pending_.clear();
        spilled_ = true;
    }
}

void SpooledOutput::complete() {
    handOver();
    if (spilled_)
        pending_.clear();
}

void SpooledOutput::handOver() {
    // Cleared so that an older error is not reported; EIO stands in when fwrite sets none.
    errno = 0;
    if (!pending_.empty() &&
        std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size())
        throw QPDFSystemError("write", errno != 0 ? errno : EIO);
}

}  // namespace pdf
