#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>

namespace pdf {

class OutputBatch;

// How soon a committed file must be safe from a power cut: at once, or together with the
// other files of its batch (many files, one sync). Converts from either.
struct Durability {
    enum When {
        Now,      // on the disk and in place when commit() returns
        InBatch,  // left under its temporary name for `batch` to put in place with the rest
    };
    Durability(When when = Now) : when(when) {}
    Durability(OutputBatch& batch) : when(InBatch), batch(&batch) {}
    When when;
    OutputBatch* batch = nullptr;
};

// A file that is written under a temporary name beside its final one and renamed onto the
// final name only when it is complete, so that a failed write leaves neither a truncated
// file nor a damaged earlier file of that name. Unless committed, the temporary file is
// removed again when this object goes.
//
// The temporary name ("~" and eight hex digits, ".tmp") is never longer than an output's
// own name, so that a name that fits the file system is never refused for its temporary one.
//
// Creating the file and renaming it wait a moment for a file that another program holds
// (native::Patience): `stopRequested` ends such a wait, and the call then throws Cancelled.
class OutputFile {
  public:
    // Throws Error: WouldReplaceInput when `target` is one of `inputs` (also through another
    // spelling or a link), TargetIsFolder or ReadOnlyFile for what stands at its name, or
    // the failure to create the file in its folder.
    OutputFile(const QString& target, const QStringList& inputs,
               Durability durability = Durability::Now, std::function<bool()> stopRequested = {});
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const QString& target() const { return target_; }
    // The temporary file's own name, for messages that name the file being written.
    const QString& temporaryPath() const { return temporary_; }
    FILE* stream() const { return file_; }
    // What is written comes in large pieces (SpooledOutput's): the stream keeps no buffer of
    // its own, which would only copy them once more. Call before anything is written.
    void writeInLargePieces();

    // Hands what was written to the system, so that the file can be read back. Throws Error
    // when any write failed.
    void flush();
    // The file's size, where its writer counted it: in a batch, only a big file has the disk
    // start on it at once (a small one waits for the batch's sync); one of unknown size does.
    void noteSize(std::int64_t bytes) { size_ = bytes; }
    // Flushes, syncs, closes and renames onto the target, which keeps the permissions of an
    // earlier file of its name. Throws Error when any of it fails; the earlier file is then
    // still there, unchanged. In a batch: flushes, starts writing the file to the disk,
    // closes it and hands it to the batch, which renames it later.
    void commit();

  private:
    QString target_;
    QString folder_;
    QString temporary_;
    FILE* file_ = nullptr;
    Durability durability_;
    std::function<bool()> stopRequested_;
    bool replacing_ = false;  // an earlier file has the target's name
    bool committed_ = false;
    std::int64_t size_ = -1;  // unknown
};

// The files of one run into one folder (a split's pages), put in place together so that the
// run costs one sync however many earlier files it replaces: each is written under its
// temporary name and handed over complete (OutputFile::commit), and putInPlace() makes them
// all durable at once, renames them onto their names and syncs the folder once. Until then no
// earlier file has been touched; a power cut at any moment leaves each name with its earlier
// file or its complete new one. Files handed over and not put in place are removed when the
// batch goes. Files may be handed over from several threads at once, also while earlier ones
// are put in place (a run may put each run of files done in place while it makes the next).
class OutputBatch {
  public:
    explicit OutputBatch(const QString& folder);
    ~OutputBatch();
    OutputBatch(const OutputBatch&) = delete;
    OutputBatch& operator=(const OutputBatch&) = delete;

    // Puts the files handed over for `targets` in place (a target without one is passed
    // over). Throws Error when the sync fails (nothing is renamed then: every earlier file is
    // as it was) or a rename does (the others are in place; each name holds its earlier file
    // or its new one). `onlyReplacing`: only those of them that replace an earlier file; the
    // others stay handed over. A file that another program holds is waited for a moment
    // (native::Patience), a wait that `stopRequested` ends; the file then fails as held.
    void putInPlace(const QStringList& targets, bool onlyReplacing = false,
                    const std::function<bool()>& stopRequested = {});
    // Lets go of the file handed over for `target`, unused: it is removed.
    void discard(const QString& target);
    // Whether putInPlace() has put the file for `target` in place.
    bool placed(const QString& target) const;
    // Begins writing what the files handed over so far hold to the disk, without waiting for
    // it (the file system's data, on Linux): the sync of putInPlace() then finds less to do.
    void startWriteBack();

  private:
    friend class OutputFile;
    struct Handed {
        QString temporary;
        bool replacing = false;
    };
    void hand(const QString& target, const QString& temporary, bool replacing);

    QString folder_;
    std::mutex placing_;        // held by putInPlace()
    mutable std::mutex mutex_;  // guards handed_ and placed_
    QHash<QString, Handed> handed_;
    QSet<QString> placed_;
};

}  // namespace pdf
