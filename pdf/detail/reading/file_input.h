#pragma once

#include "pdf/detail/engine_only.h"

#include "pdf/detail/objects/qpdf_errors.h"
#include "pdf/platform/native_file.h"

#include <QString>
#include <qpdf/InputSource.hh>

#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace pdf {

// Reads a PDF file for qpdf through a block cache of its own.
//
// qpdf's own file source asks the C library for the file position before every read, and
// on glibc each of those questions is a system call: about sixty per page while a page is
// copied. Here position, seek and tell are plain arithmetic, and the file is read in large
// blocks; reads larger than a block go straight to the caller's buffer.
//
// A merge may read thousands of inputs, more than the system lets one program hold open,
// so at most maxOpen() of them keep their file open: the least recently read is closed and
// opened again when it is next read. An input that is not the same file any more when it is
// opened again, or that turns out shorter than it was, fails with ChangedWhileRead.
//
// A file qpdf refused may be shown to it otherwise for a second reading (present()): with
// its cross-reference table out of sight, so that qpdf rebuilds it from the objects the file
// holds, and bytes here and there masked. The file itself is never changed.
class FileInput final : public InputSource {
  public:
    // How the file is shown to qpdf. `rebuild`: the file seems to go on past its end, with
    // nothing to read there; its cross-reference table, which qpdf looks for at the end, is
    // not found, so qpdf rebuilds it from the objects, and the length leaves room for any
    // object number (qpdf takes a number above a third of a file's length for no object).
    // `masks`: bytes shown in place of the file's own, each at its offset.
    struct Presentation {
        bool rebuild = false;
        std::vector<std::pair<qpdf_offset_t, std::string>> masks;
    };

    static size_t maxOpen() { return native::inputsKeptOpen(); }

    // Throws pdf::Error when the file cannot be opened.
    explicit FileInput(const QString& path);
    ~FileInput() override;

    qpdf_offset_t findAndSkipNextEOL() override;
    const std::string& getName() const override { return name_; }
    qpdf_offset_t tell() override { return position_; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { position_ = 0; }
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char) override;

    void present(Presentation presentation);

    // Throws Error(ChangedWhileRead) when the file on disk is no longer as it was when it
    // was opened: longer, shorter, written to, or another file under the same name.
    void verifyUnchanged();
    qpdf_offset_t size() const { return size_; }  // the file's own, whatever is shown
    qpdf_offset_t shownSize() const { return shownSize_; }
    // Which file it is (device, file number, size, time of the last change) as it was opened:
    // two inputs alike here hold the same bytes.
    const native::FileIdentity& identity() const { return identity_; }
    // Whether the file is open now (it may have been closed to make room for others).
    bool isOpen();
    // Says that the file has been read through and is now read only here and there (the
    // data of its streams, when a document made from it is written): the block cache is
    // given back and later reads go by small blocks. A merge of a thousand small files
    // would otherwise keep a block of each in memory until the end.
    void rest();
    // Whether what qpdf reads counts towards the bound on parsing (see count()). Not while a
    // document made from the file is written: that reads the data of the streams it copied,
    // and a small stream that every page shows is read again for every page file. Parsing,
    // which a damaged file can make go on without end, is done by then.
    void countReads(bool counted) { counted_ = counted; }
    // From now on every so many reads ask `stopRequested`, and throw Cancelled (which qpdf
    // lets through, being no std::exception) once it says yes: a stop is heard also while
    // qpdf itself works through a damaged file.
    void stopWhen(std::function<bool()> stopRequested);

  private:
    friend class OpenFiles;
    static constexpr qpdf_offset_t kBlockSize = 16 * 1024;
    static constexpr qpdf_offset_t kRestingBlockSize = 4 * 1024;
    static constexpr size_t kCountedRead = 4 * 1024;  // reads this small or smaller count

    // Makes the cache hold the block that contains `offset`; false at the end of the file.
    bool load(qpdf_offset_t offset);
    qpdf_offset_t readAt(qpdf_offset_t offset, char* buffer, qpdf_offset_t length);
    void reopen();  // with mutex_ held
    [[noreturn]] void changed(const char* how);
    void checkStop();
    void count(qpdf_offset_t bytes);
    void applyMasks(qpdf_offset_t from, char* buffer, size_t length) const;

    QString path_;
    std::filesystem::path fsPath_;
    std::string name_;
    native::FileIdentity identity_;
    qpdf_offset_t size_ = 0;
    qpdf_offset_t shownSize_ = 0;  // the end qpdf sees: size_, or beyond it when rebuilding
    std::vector<std::pair<qpdf_offset_t, std::string>> masks_;
    qpdf_offset_t position_ = 0;
    qpdf_offset_t blockSize_ = kBlockSize;
    std::vector<char> block_;  // allocated when first read
    qpdf_offset_t blockStart_ = 0;
    qpdf_offset_t blockLength_ = 0;
    std::function<bool()> stopRequested_;
    unsigned callsSinceAsked_ = 0;
    // What qpdf has been handed or had looked through so far, and how much it may be.
    qpdf_offset_t bytesRead_ = 0;
    qpdf_offset_t maxBytesRead_ = 0;
    bool counted_ = true;

    std::mutex mutex_;  // guards handle_, which OpenFiles may close from another thread
    native::ReadHandle handle_;
    std::list<FileInput*>::iterator recent_;  // place among the open files, while open
};

}  // namespace pdf
