#include "pdf/output_file.h"

#include "paths/paths.h"
#include "pdf/error.h"
#include "pdf/hooks.h"
#include "pdf/platform/filename.h"
#include "pdf/platform/native_file.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace pdf {
namespace {

bool alreadyExists(const std::error_code& error) {
    // Windows says ERROR_FILE_EXISTS (80) or ERROR_ALREADY_EXISTS (183) for a taken name.
    return error == std::errc::file_exists ||
           (error.category() == windowsCategory() && (error.value() == 80 || error.value() == 183));
}

// A file of a batch this big or bigger has the disk start on it as soon as it is complete.
// A smaller one is left to the batch's one sync, which writes it with the others for little
// more: starting the write-back of each of 2,000 pages of text took 26 µs a page here, and a
// split of them on one core 0.559 s with it and 0.502 s without (alternating, 9 each), the
// same on 4 cores; 300 pages with their own images (300 KB each) as before.
constexpr std::int64_t kWriteBackFrom = 64 << 10;

// A batch renames kHeldAtOnce files at a time, each earlier file of their names held open
// (native::HeldFile), and then frees those on up to kReleaseThreads threads, one for every
// kReleasesPerThread files: on this project's ext4 disks (mounted with `discard`) 1,000
// replaced files were freed in 0.30 s on one thread, 0.15 s on four, 0.12 s on eight and no
// faster on sixteen, where renaming onto them, which frees them with the folder locked, had
// taken 0.35 s on four threads; four, since a split frees them beside its workers. Held at
// once: well below the 1,024 files a program may have open on Linux by default.
constexpr std::size_t kHeldAtOnce = 256;
constexpr std::size_t kReleaseThreads = 4;
constexpr std::size_t kReleasesPerThread = 16;

}  // namespace

OutputFile::OutputFile(const QString& target, const QStringList& inputs, Durability durability,
                       std::function<bool()> stopRequested)
    : target_(target),
      folder_(paths::folderPart(target)),
      durability_(durability),
      stopRequested_(std::move(stopRequested)) {
#ifdef Q_OS_WIN
    // Windows' file systems take names of up to 255 UTF-16 units; some drives cut a longer
    // name short rather than refuse it (Linux folders seen through Wine), so it is refused
    // here, before anything is written.
    if (paths::fileName(target).size() > 255)
        throw Error(
            Failure::NameTooLong, target,
            QStringLiteral("create %1: the name is longer than 255 characters").arg(target));
#endif
    native::Target earlier;
    if (const std::error_code error = native::inspectTarget(fsPath(target), earlier))
        throwSystemError(FileOperation::CreateOutput, target, error, "stat");
    if (earlier.isFolder)
        throw Error(Failure::TargetIsFolder, target);
    replacing_ = earlier.exists;
    for (const QString& input : inputs) {
        if (input == target ||
            (replacing_ && native::sameFile(fsPath(target), earlier, fsPath(input))))
            throw Error(Failure::WouldReplaceInput, target);
    }
    if (earlier.readOnly)
        throw Error(Failure::ReadOnlyFile, target);
    native::Patience patience(stopRequested_);
    for (int attempt = 0; !file_; ++attempt) {
        const quint32 tag = QRandomGenerator::global()->generate();
        temporary_ =
            paths::join(folder_, QStringLiteral("~%1.tmp").arg(tag, 8, 16, QLatin1Char('0')));
        // A name of its own: fail rather than reuse a file that happens to have this name.
        const std::error_code error = native::createExclusive(fsPath(temporary_), file_, patience);
        if (!error)
            break;
        if (alreadyExists(error) && attempt < 100)
            continue;
        temporary_.clear();
        if (patience.stopped())
            throw Cancelled{};
        throwSystemError(FileOperation::CreateOutput, target, error, "create");
    }
    // Large writes in few system calls: a page's images are often megabytes.
    std::setvbuf(file_, nullptr, _IOFBF, 256 * 1024);
    if (replacing_) {
        if (const std::error_code error = native::copyPermissions(file_, earlier))
            throwSystemError(FileOperation::WriteOutput, target, error, "chmod");
    }
}

OutputFile::~OutputFile() {
    if (file_)
        std::fclose(file_);
    if (!committed_ && !temporary_.isEmpty()) {
        native::Patience patience(stopRequested_);
        native::removeTemporary(fsPath(temporary_), patience);
    }
}

void OutputFile::writeInLargePieces() {
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

void OutputFile::flush() {
    // A write that failed earlier left its error number behind; the C library keeps no
    // other record of it than the stream's error flag.
    if (std::fflush(file_) != 0 || std::ferror(file_)) {
        if (errno != 0)
            throwSystemError(FileOperation::WriteOutput, target_, lastErrno(), "write");
        throw Error(
            Failure::WriteFailed, target_,
            QStringLiteral("write %1: the file could not be written completely").arg(target_));
    }
}

void OutputFile::commit() {
    flush();
    if (durability_.when == Durability::InBatch) {
        // The disk starts on a big file now, while the run makes the next files; the batch's
        // sync finds little left to wait for.
        if (size_ < 0 || size_ >= kWriteBackFrom)
            native::startWriteBack(file_);
        FILE* file = file_;
        file_ = nullptr;
        if (std::fclose(file) != 0)
            throwSystemError(FileOperation::WriteOutput, target_, lastErrno(), "close");
        durability_.batch->hand(target_, temporary_, replacing_);
        committed_ = true;  // the batch removes it when it is not put in place
        return;
    }
    // The new content is on the disk before the earlier file goes; a failure here keeps any
    // earlier file as it was.
    if (const std::error_code error = native::flushToDisk(file_))
        throwSystemError(FileOperation::WriteOutput, target_, error, "sync");
    FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0)
        throwSystemError(FileOperation::WriteOutput, target_, lastErrno(), "close");
    native::Patience patience(stopRequested_);
    if (const std::error_code error =
            native::replace(fsPath(temporary_), fsPath(target_), patience)) {
        if (patience.stopped())
            throw Cancelled{};
        throwSystemError(FileOperation::ReplaceOutput, target_, error, "rename");
    }
    committed_ = true;
    if (const std::error_code error = native::syncFolder(fsPath(folder_)))
        throwSystemError(FileOperation::WriteOutput, target_, error, "sync folder");
}

OutputBatch::OutputBatch(const QString& folder) : folder_(folder) {}

OutputBatch::~OutputBatch() {
    native::Patience patience;
    for (const Handed& file : std::as_const(handed_))
        native::removeTemporary(fsPath(file.temporary), patience);
}

void OutputBatch::hand(const QString& target, const QString& temporary, bool replacing) {
    std::lock_guard lock(mutex_);
    Handed& slot = handed_[target];
    if (!slot.temporary.isEmpty()) {
        // Handed over twice: the later one counts.
        native::Patience patience;
        native::removeTemporary(fsPath(slot.temporary), patience);
    }
    slot = {temporary, replacing};
}

void OutputBatch::discard(const QString& target) {
    QString temporary;
    {
        std::lock_guard lock(mutex_);
        const auto found = handed_.constFind(target);
        if (found == handed_.constEnd())
            return;
        temporary = found->temporary;
        handed_.remove(target);
    }
    native::Patience patience;
    native::removeTemporary(fsPath(temporary), patience);
}

bool OutputBatch::placed(const QString& target) const {
    std::lock_guard lock(mutex_);
    return placed_.contains(target);
}

void OutputBatch::startWriteBack() {
    native::startFileSystemWriteBack(fsPath(folder_));
}

void OutputBatch::putInPlace(const QStringList& targets, bool onlyReplacing,
                             const std::function<bool()>& stopRequested) {
    // One batch at a time; files go on being handed over meanwhile (the handing waits only
    // for the list, never for the disk).
    std::lock_guard placing(placing_);
    QStringList order;
    QStringList temporaries;
    std::vector<native::PendingFile> pending;
    {
        std::lock_guard lock(mutex_);
        for (const QString& target : targets) {
            const auto found = handed_.constFind(target);
            if (found == handed_.constEnd() || (onlyReplacing && !found->replacing))
                continue;
            order.append(target);
            temporaries.append(found->temporary);
            pending.push_back({fsPath(found->temporary), found->replacing});
        }
    }
    if (pending.empty())
        return;
    // Everything is on the disk before the first earlier file is replaced. A file held by
    // another program past its wait, or while the run was stopped, fails as held: the
    // files after it are tried once each (native::Patience).
    native::Patience patience(stopRequested);
    std::size_t failed = 0;
    if (const std::error_code error =
            native::syncPending(fsPath(folder_), pending, failed, patience))
        throwSystemError(FileOperation::WriteOutput, order[static_cast<qsizetype>(failed)], error,
                         "sync");
    // Replacing an earlier file costs the file system its freeing, a millisecond a file on
    // some disks: the earlier files are held while the renames are made and made durable, and
    // then freed, several at once.
    std::vector<std::error_code> errors(pending.size());
    std::error_code folderError;
    for (std::size_t start = 0; start < pending.size(); start += kHeldAtOnce) {
        const std::size_t end = std::min(pending.size(), start + kHeldAtOnce);
        std::vector<native::HeldFile> earlier;
        earlier.reserve(end - start);
        for (std::size_t k = start; k < end; ++k) {
            const std::filesystem::path target = fsPath(order[static_cast<qsizetype>(k)]);
            if (pending[k].replacing)
                earlier.emplace_back().hold(target);
            errors[k] = native::replace(pending[k].path, target, patience);
        }
        // The new names are durable before an earlier file's blocks are freed, and all of
        // them once the last group is renamed; a group of new names alone waits for that one
        // sync (each sync of the folder waits for the disk).
        if (!earlier.empty() || end == pending.size()) {
            if (const std::error_code error = native::syncFolder(fsPath(folder_)); !folderError)
                folderError = error;
        }
        native::onThreads(earlier.size(), kReleaseThreads, kReleasesPerThread,
                          [&](std::size_t k) { earlier[k].release(); });
    }
    {
        std::lock_guard lock(mutex_);
        for (std::size_t k = 0; k < pending.size(); ++k) {
            const auto at = static_cast<qsizetype>(k);
            const auto found = handed_.constFind(order[at]);
            if (!errors[k])
                placed_.insert(order[at]);
            // A file handed over again for the name meanwhile is the batch's to put in place.
            if (!errors[k] && found != handed_.constEnd() && found->temporary == temporaries[at])
                handed_.remove(order[at]);
        }
    }
    for (std::size_t k = 0; k < pending.size(); ++k) {
        if (errors[k])
            throwSystemError(FileOperation::ReplaceOutput, order[static_cast<qsizetype>(k)],
                             errors[k], "rename");
    }
    if (folderError)
        throwSystemError(FileOperation::WriteOutput, order.last(), folderError, "sync folder");
}

}  // namespace pdf
