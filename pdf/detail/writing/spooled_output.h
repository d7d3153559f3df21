#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/Pipeline.hh>

#include <cstdio>
#include <string>
#include <string_view>

namespace pdf {

// The end of the writer's pipeline: what the writer writes, collected in memory and handed to
// the file in few large writes.
//
// qpdf's own file pipeline hands every piece (a number, a space) to the C library one by one,
// and every stream's end flushes the C library's buffer, each flush a system call. Here a
// file of less than kKeptBytes (a page of text, a small merge) reaches the system in one
// write and stays in memory, so that it is read back without opening the file again; a
// bigger one goes on to the file in blocks of about that size, a big piece (an image's data)
// as it comes.
class SpooledOutput final : public Pipeline {
  public:
    static constexpr std::size_t kKeptBytes = 256 * 1024;

    explicit SpooledOutput(std::FILE* file);

    // Throws QPDFSystemError, as qpdf's file pipeline does, when the file cannot be written.
    void write(unsigned char const* data, size_t length) override;
    // The writer calls this at the end of every stream as well: nothing to do here.
    void finish() override {}

    // Hands the rest to the file (its C library buffer still to be flushed). Throws as write().
    void complete();
    // How many bytes were written.
    std::size_t size() const { return size_; }
    // The whole file, when it was smaller than kKeptBytes; otherwise empty.
    std::string_view kept() const { return spilled_ ? std::string_view() : pending_; }

  private:
    void put(const char* data, size_t length);  // to the file

    std::FILE* file_;
    std::string pending_;  // not yet handed to the file
    std::size_t size_ = 0;
    bool spilled_ = false;
};

}  // namespace pdf
