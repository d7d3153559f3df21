#pragma once

#include <QFile>
#include <QString>
#include <qpdf/InputSource.hh>

#include <string>
#include <vector>

namespace pdf {

// Reads a PDF file for qpdf through a block cache of its own.
//
// qpdf's own file source asks the C library for the file position before every read, and
// on glibc each of those questions is a system call: about sixty per page while a page is
// copied. Here position, seek and tell are plain arithmetic, and the file is read in large
// blocks; reads larger than a block go straight to the caller's buffer.
class FileInput final : public InputSource {
  public:
    // Throws QPDFSystemError (with ENOENT, EACCES, EISDIR or EIO) when the file can't be read.
    explicit FileInput(const QString& path);

    qpdf_offset_t findAndSkipNextEOL() override;
    const std::string& getName() const override { return name_; }
    qpdf_offset_t tell() override { return position_; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { position_ = 0; }
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char) override;

  private:
    static constexpr qpdf_offset_t kBlockSize = 16 * 1024;

    // Makes the cache hold the block that contains `offset`; false at the end of the file.
    bool load(qpdf_offset_t offset);
    qpdf_offset_t readAt(qpdf_offset_t offset, char* buffer, qpdf_offset_t length);

    QFile file_;
    std::string name_;
    qpdf_offset_t size_ = 0;
    qpdf_offset_t position_ = 0;
    std::vector<char> block_;
    qpdf_offset_t blockStart_ = 0;
    qpdf_offset_t blockLength_ = 0;
    qpdf_offset_t filePosition_ = 0;  // where the system's file position stands
};

}  // namespace pdf
