#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

namespace pdf {

// How soon a committed file must be safe from a power cut.
enum class Durability {
    Now,      // on the disk when commit() returns
    Batched,  // once syncOutputs() has been called for its folder (many files, one sync);
              // a file that replaces an earlier one is always synced before it does
};

// A file that is written under a temporary name beside its final one and renamed onto the
// final name only when it is complete, so that a failed write leaves neither a truncated
// file nor a damaged earlier file of that name. Unless committed, the temporary file is
// removed again when this object goes.
//
// The temporary name ("~" and eight hex digits, ".tmp") is never longer than an output's
// own name, so that a name that fits the file system is never refused for its temporary one.
class OutputFile {
  public:
    // Throws Error: WouldReplaceInput when `target` is one of `inputs` (also through another
    // spelling or a link), TargetIsFolder or ReadOnlyFile for what stands at its name, or
    // the failure to create the file in its folder.
    OutputFile(const QString& target, const QStringList& inputs,
               Durability durability = Durability::Now);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const QString& target() const { return target_; }
    // The temporary file's own name, for messages that name the file being written.
    const QString& temporaryPath() const { return temporary_; }
    FILE* stream() const { return file_; }

    // Hands what was written to the system, so that the file can be read back. Throws Error
    // when any write failed.
    void flush();
    // Flushes, syncs, closes and renames onto the target, which keeps the permissions of an
    // earlier file of its name. Throws Error when any of it fails; the earlier file is then
    // still there, unchanged.
    void commit();

  private:
    QString target_;
    QString folder_;
    QString temporary_;
    FILE* file_ = nullptr;
    Durability durability_;
    bool replacing_ = false;  // an earlier file has the target's name
    bool committed_ = false;
};

// Makes the files committed with Durability::Batched into `folder` safe from a power cut.
// `files` are their paths, for systems that sync file by file. Throws Error.
void syncOutputs(const QString& folder, const QStringList& files);

}  // namespace pdf
