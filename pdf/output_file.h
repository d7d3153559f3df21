#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

namespace pdf {

// A file that is written under a temporary name beside its final one and renamed onto the
// final name only when it is complete, so that a failed write leaves neither a truncated
// file nor a damaged earlier file of that name. Unless committed, the temporary file is
// removed again when this object goes.
class OutputFile {
  public:
    // Throws Error: WouldReplaceInput when `target` is one of `inputs` (also through another
    // spelling or a link), or the failure to create the file in its folder.
    OutputFile(const QString& target, const QStringList& inputs);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const QString& target() const { return target_; }
    // The temporary file's own name, for messages that name the file being written.
    const QString& temporaryPath() const { return temporary_; }
    FILE* stream() const { return file_; }

    // Flushes, closes and renames onto the target. Throws Error when any of it fails.
    void commit();

  private:
    [[noreturn]] void fail(int error, const char* what);

    QString target_;
    QString temporary_;
    FILE* file_ = nullptr;
    bool replacing_ = false;  // an earlier file has the target's name
    bool committed_ = false;
};

// The failure that a system error number means for a file being written.
[[noreturn]] void throwWriteError(const QString& target, int error, const std::string& detail);

}  // namespace pdf
