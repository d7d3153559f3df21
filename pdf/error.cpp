#include "pdf/error.h"

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace pdf {
namespace {

// The causes that tell failures apart, whatever the platform's numbering.
enum class Cause {
    Missing,       // no such file or folder
    NotFolder,     // a part of the path is no folder
    IsFolder,      // a folder where a file was meant
    NoAccess,      // not permitted
    ReadOnlyDisk,  // the file system is mounted or marked read-only
    InUse,         // another program holds the file
    NoSpace,       // disk or quota full
    TooLarge,      // the file would exceed the size one file may have
    NameTooLong,   // the path or a name in it is too long
    TooManyFiles,  // no more files may be opened
    Other,
};

// Windows' numbers (winerror.h), kept here so that the table can be checked anywhere.
enum WindowsError : int {
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kWriteProtect = 19,
    kSharingViolation = 32,
    kLockViolation = 33,
    kHandleDiskFull = 39,
    kFileExists = 80,
    kDiskFull = 112,
    kInvalidName = 123,
    kAlreadyExists = 183,
    kFilenameExcedRange = 206,
    kFileTooLarge = 223,
    kDirectory = 267,
    kUserMappedFile = 1224,
    kDiskQuotaExceeded = 1295,
};

Cause windowsCause(int code) {
    switch (code) {
        case kFileNotFound:
        case kPathNotFound:
            return Cause::Missing;
        case kDirectory:
            return Cause::NotFolder;
        case kAccessDenied:
            return Cause::NoAccess;
        case kWriteProtect:
            return Cause::ReadOnlyDisk;
        case kSharingViolation:
        case kLockViolation:
        case kUserMappedFile:
            return Cause::InUse;
        case kHandleDiskFull:
        case kDiskFull:
        case kDiskQuotaExceeded:
            return Cause::NoSpace;
        case kFileTooLarge:
            return Cause::TooLarge;
        case kFilenameExcedRange:
        case kInvalidName:
            return Cause::NameTooLong;
        case kTooManyOpenFiles:
            return Cause::TooManyFiles;
        case kFileExists:
        case kAlreadyExists:
            return Cause::IsFolder;  // only a folder can be in the way of a replacing move
        default:
            return Cause::Other;
    }
}

Cause errnoCause(int code) {
    switch (code) {
        case ENOENT:
            return Cause::Missing;
        case ENOTDIR:
            return Cause::NotFolder;
        case EISDIR:
        case ENOTEMPTY:
        case EEXIST:
            return Cause::IsFolder;
        case EACCES:
        case EPERM:
            return Cause::NoAccess;
        case EROFS:
            return Cause::ReadOnlyDisk;
        case EBUSY:
        case ETXTBSY:
            return Cause::InUse;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return Cause::NoSpace;
        case EFBIG:
            return Cause::TooLarge;
        case ENAMETOOLONG:
            return Cause::NameTooLong;
        case EMFILE:
        case ENFILE:
            return Cause::TooManyFiles;
        default:
            return Cause::Other;
    }
}

Cause causeOf(const std::error_code& error) {
    if (error.category() == windowsCategory())
        return windowsCause(error.value());
#ifdef Q_OS_WIN
    if (error.category() == std::system_category())
        return windowsCause(error.value());
#endif
    const std::error_condition generic = error.default_error_condition();
    if (generic.category() == std::generic_category())
        return errnoCause(generic.value());
    return Cause::Other;
}

class WindowsCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "windows"; }
    std::string message(int code) const override {
        return systemMessage(std::error_code(code, *this)).toStdString();
    }
};

}  // namespace

const std::error_category& windowsCategory() {
    static const WindowsCategory category;
    return category;
}

Failure failureFor(FileOperation operation, const std::error_code& error) {
    const Cause cause = causeOf(error);
    // Too many open files and too long a name mean the same whatever was being done.
    if (cause == Cause::TooManyFiles)
        return Failure::TooManyOpenFiles;
    if (cause == Cause::NameTooLong)
        return Failure::NameTooLong;
    switch (operation) {
        case FileOperation::OpenInput:
        case FileOperation::ReadInput:
            switch (cause) {
                case Cause::Missing:
                case Cause::NotFolder:
                    return Failure::InputMissing;
                case Cause::NoAccess:
                    return Failure::InputNoAccess;
                case Cause::InUse:
                    return Failure::FileInUse;
                default:
                    return Failure::InputUnreadable;
            }
        case FileOperation::CreateOutput:
            switch (cause) {
                case Cause::Missing:
                    return Failure::FolderMissing;
                case Cause::NotFolder:
                    return Failure::NotAFolder;
                case Cause::NoAccess:
                case Cause::ReadOnlyDisk:
                case Cause::IsFolder:
                    return Failure::FolderNotWritable;
                case Cause::NoSpace:
                    return Failure::DiskFull;
                case Cause::TooLarge:
                    return Failure::FileTooLarge;
                default:
                    return Failure::WriteFailed;
            }
        case FileOperation::WriteOutput:
            switch (cause) {
                case Cause::NoSpace:
                    return Failure::DiskFull;
                case Cause::TooLarge:
                    return Failure::FileTooLarge;
                default:
                    return Failure::WriteFailed;
            }
        case FileOperation::ReplaceOutput:
            switch (cause) {
                case Cause::Missing:
                    return Failure::FolderMissing;
                case Cause::NotFolder:
                    return Failure::NotAFolder;
                case Cause::IsFolder:
                    return Failure::TargetIsFolder;
                case Cause::InUse:
                    return Failure::FileInUse;
#ifdef Q_OS_WIN
                // Windows refuses to move onto a file that a program holds open without
                // sharing it for deletion (a viewer showing it) with "access denied"; a
                // read-only file is caught before anything is written.
                case Cause::NoAccess:
                    return Failure::FileInUse;
#else
                case Cause::NoAccess:
#endif
                case Cause::ReadOnlyDisk:
                    return Failure::FolderNotWritable;
                case Cause::NoSpace:
                    return Failure::DiskFull;
                default:
                    return Failure::WriteFailed;
            }
    }
    return Failure::WriteFailed;
}

QString systemMessage(const std::error_code& error) {
#ifdef Q_OS_WIN
    if (error.category() == windowsCategory() || error.category() == std::system_category()) {
        wchar_t* buffer = nullptr;
        const DWORD length =
            FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(error.value()), 0,
                           reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
        QString text = length ? QString::fromWCharArray(buffer, length).trimmed()
                              : QStringLiteral("Windows error %1").arg(error.value());
        LocalFree(buffer);
        return text;
    }
#else
    if (error.category() == windowsCategory())
        return QStringLiteral("Windows error %1").arg(error.value());
#endif
    if (error.category() == std::generic_category() || error.category() == std::system_category())
        return QString::fromLocal8Bit(std::strerror(error.value()));
    return QString::fromStdString(error.message());
}

Error::Error(Failure failure, QString path, QString detail, std::error_code systemError)
    : failure_(failure),
      path_(std::move(path)),
      detail_(std::move(detail)),
      systemError_(systemError) {
    what_ = path_.toStdString();
    if (!detail_.isEmpty())
        what_ += ": " + detail_.toStdString();
}

void throwSystemError(FileOperation operation, const QString& path, const std::error_code& error,
                      const char* doing) {
    throw Error(failureFor(operation, error), path,
                QLatin1String(doing) + u' ' + path + QStringLiteral(": ") + systemMessage(error),
                error);
}

std::error_code lastErrno() {
    return {errno, std::generic_category()};
}

}  // namespace pdf
