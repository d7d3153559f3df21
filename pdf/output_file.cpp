#include "pdf/output_file.h"

#include "paths/paths.h"
#include "pdf/detail/native_file.h"
#include "pdf/error.h"
#include "pdf/filename.h"

#include <QRandomGenerator>

#include <cerrno>
#include <filesystem>

namespace pdf {
namespace {

bool alreadyExists(const std::error_code& error) {
    // Windows says ERROR_FILE_EXISTS (80) or ERROR_ALREADY_EXISTS (183) for a taken name.
    return error == std::errc::file_exists ||
           (error.category() == windowsCategory() && (error.value() == 80 || error.value() == 183));
}

}  // namespace

OutputFile::OutputFile(const QString& target, const QStringList& inputs, Durability durability)
    : target_(target), folder_(paths::folderPart(target)), durability_(durability) {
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
        if (input == target || (replacing_ && native::sameFile(fsPath(target), fsPath(input))))
            throw Error(Failure::WouldReplaceInput, target);
    }
    if (earlier.readOnly)
        throw Error(Failure::ReadOnlyFile, target);
    for (int attempt = 0; !file_; ++attempt) {
        const quint32 tag = QRandomGenerator::global()->generate();
        temporary_ =
            paths::join(folder_, QStringLiteral("~%1.tmp").arg(tag, 8, 16, QLatin1Char('0')));
        // A name of its own: fail rather than reuse a file that happens to have this name.
        const std::error_code error = native::createExclusive(fsPath(temporary_), file_);
        if (!error)
            break;
        if (alreadyExists(error) && attempt < 100)
            continue;
        temporary_.clear();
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
        std::error_code ignored;
        std::filesystem::remove(fsPath(temporary_), ignored);
    }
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
    // The new content is on the disk before the earlier file goes, or the file is new and
    // the run wants it there now; a failure here keeps any earlier file as it was.
    if (replacing_ || durability_ == Durability::Now) {
        if (const std::error_code error = native::flushToDisk(file_))
            throwSystemError(FileOperation::WriteOutput, target_, error, "sync");
    }
    FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0)
        throwSystemError(FileOperation::WriteOutput, target_, lastErrno(), "close");
    if (const std::error_code error = native::replace(fsPath(temporary_), fsPath(target_)))
        throwSystemError(FileOperation::ReplaceOutput, target_, error, "rename");
    committed_ = true;
    if (replacing_ || durability_ == Durability::Now) {
        if (const std::error_code error = native::syncFolder(fsPath(folder_)))
            throwSystemError(FileOperation::WriteOutput, target_, error, "sync folder");
    }
}

void syncOutputs(const QString& folder, const QStringList& files) {
#ifdef Q_OS_WIN
    // Windows has no cheap way to sync many files, and flushing each costs the time of the
    // whole run again; NTFS keeps its folders consistent, and every file that replaced an
    // earlier one was flushed before it did, so no earlier file can be lost.
    return;
#endif
    if (files.isEmpty())
        return;
    std::error_code error;
    if (native::syncFileSystem(fsPath(folder), error)) {
        if (error)
            throwSystemError(FileOperation::WriteOutput, files.last(), error, "sync");
        return;
    }
    for (const QString& file : files) {
        std::FILE* stream = nullptr;
#ifdef Q_OS_WIN
        stream = _wfopen(fsPath(file).c_str(), L"r+b");
#else
        stream = std::fopen(fsPath(file).c_str(), "r+b");
#endif
        if (!stream)
            throwSystemError(FileOperation::WriteOutput, file, lastErrno(), "open to sync");
        error = native::flushToDisk(stream);
        std::fclose(stream);
        if (error)
            throwSystemError(FileOperation::WriteOutput, file, error, "sync");
    }
    if ((error = native::syncFolder(fsPath(folder))))
        throwSystemError(FileOperation::WriteOutput, files.last(), error, "sync folder");
}

}  // namespace pdf
