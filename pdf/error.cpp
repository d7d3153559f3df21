#include "pdf/error.h"

#include <cerrno>

// The portable half of the failures: what each system error means. The system's own words
// for an error are in pdf/platform/system_message_*.cpp.
namespace pdf {
namespace {

#ifdef Q_OS_WIN
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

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

// Which cause each system number stands for; a number not listed is Cause::Other.
struct CodeRow {
    int code;
    Cause cause;
};

constexpr CodeRow kWindowsCauses[] = {
    {kFileNotFound, Cause::Missing},
    {kPathNotFound, Cause::Missing},
    {kDirectory, Cause::NotFolder},
    {kAccessDenied, Cause::NoAccess},
    {kWriteProtect, Cause::ReadOnlyDisk},
    {kSharingViolation, Cause::InUse},
    {kLockViolation, Cause::InUse},
    {kUserMappedFile, Cause::InUse},
    {kHandleDiskFull, Cause::NoSpace},
    {kDiskFull, Cause::NoSpace},
    {kDiskQuotaExceeded, Cause::NoSpace},
    {kFileTooLarge, Cause::TooLarge},
    {kFilenameExcedRange, Cause::NameTooLong},
    {kInvalidName, Cause::NameTooLong},
    {kTooManyOpenFiles, Cause::TooManyFiles},
    {kFileExists, Cause::IsFolder},  // only a folder can be in the way of a replacing move
    {kAlreadyExists, Cause::IsFolder},
};

constexpr CodeRow kErrnoCauses[] = {
    {ENOENT, Cause::Missing},      {ENOTDIR, Cause::NotFolder},
    {EISDIR, Cause::IsFolder},     {ENOTEMPTY, Cause::IsFolder},
    {EEXIST, Cause::IsFolder},     {EACCES, Cause::NoAccess},
    {EPERM, Cause::NoAccess},      {EROFS, Cause::ReadOnlyDisk},
    {EBUSY, Cause::InUse},         {ETXTBSY, Cause::InUse},
    {ENOSPC, Cause::NoSpace},
#ifdef EDQUOT
    {EDQUOT, Cause::NoSpace},
#endif
    {EFBIG, Cause::TooLarge},      {ENAMETOOLONG, Cause::NameTooLong},
    {EMFILE, Cause::TooManyFiles}, {ENFILE, Cause::TooManyFiles},
};

template <std::size_t N>
Cause lookUp(const CodeRow (&rows)[N], int code) {
    for (const CodeRow& row : rows)
        if (row.code == code)
            return row.cause;
    return Cause::Other;
}

Cause causeOf(const std::error_code& error) {
    // Windows' error numbers come in their own category, and on Windows also as the
    // system's category (std::system_error from the C++ library).
    if (error.category() == windowsCategory() ||
        (kOnWindows && error.category() == std::system_category()))
        return lookUp(kWindowsCauses, error.value());
    const std::error_condition generic = error.default_error_condition();
    if (generic.category() == std::generic_category())
        return lookUp(kErrnoCauses, generic.value());
    return Cause::Other;
}

// What the user is told, by what was being done and why it failed. kAnyOperation rows hold
// whatever was being done; a cause with no row for its operation gives the operation's
// fallback below.
constexpr auto kAnyOperation = static_cast<FileOperation>(-1);

struct FailureRow {
    FileOperation operation;
    Cause cause;
    Failure failure;
};

using Op = FileOperation;
constexpr FailureRow kFailures[] = {
    {kAnyOperation, Cause::TooManyFiles, Failure::TooManyOpenFiles},
    {kAnyOperation, Cause::NameTooLong, Failure::NameTooLong},

    {Op::OpenInput, Cause::Missing, Failure::InputMissing},
    {Op::OpenInput, Cause::NotFolder, Failure::InputMissing},
    {Op::OpenInput, Cause::NoAccess, Failure::InputNoAccess},
    {Op::OpenInput, Cause::InUse, Failure::FileInUse},
    {Op::ReadInput, Cause::Missing, Failure::InputMissing},
    {Op::ReadInput, Cause::NotFolder, Failure::InputMissing},
    {Op::ReadInput, Cause::NoAccess, Failure::InputNoAccess},
    {Op::ReadInput, Cause::InUse, Failure::FileInUse},

    {Op::CreateOutput, Cause::Missing, Failure::FolderMissing},
    {Op::CreateOutput, Cause::NotFolder, Failure::NotAFolder},
    {Op::CreateOutput, Cause::NoAccess, Failure::FolderNotWritable},
    {Op::CreateOutput, Cause::ReadOnlyDisk, Failure::FolderNotWritable},
    {Op::CreateOutput, Cause::IsFolder, Failure::FolderNotWritable},
    {Op::CreateOutput, Cause::NoSpace, Failure::DiskFull},
    {Op::CreateOutput, Cause::TooLarge, Failure::FileTooLarge},

    {Op::CreateOutput, Cause::InUse, Failure::FileInUse},

    {Op::WriteOutput, Cause::NoSpace, Failure::DiskFull},
    {Op::WriteOutput, Cause::TooLarge, Failure::FileTooLarge},
    // Opening a new file again to make it durable, which a scanner holds for a moment.
    {Op::WriteOutput, Cause::InUse, Failure::FileInUse},

    {Op::ReplaceOutput, Cause::Missing, Failure::FolderMissing},
    {Op::ReplaceOutput, Cause::NotFolder, Failure::NotAFolder},
    {Op::ReplaceOutput, Cause::IsFolder, Failure::TargetIsFolder},
    {Op::ReplaceOutput, Cause::InUse, Failure::FileInUse},
    // Windows refuses to move onto a file that a program holds open without sharing it for
    // deletion (a viewer showing it) with "access denied"; a read-only file is caught before
    // anything is written.
    {Op::ReplaceOutput, Cause::NoAccess,
     kOnWindows ? Failure::FileInUse : Failure::FolderNotWritable},
    {Op::ReplaceOutput, Cause::ReadOnlyDisk, Failure::FolderNotWritable},
    {Op::ReplaceOutput, Cause::NoSpace, Failure::DiskFull},
};

Failure fallbackFor(FileOperation operation) {
    switch (operation) {
        case Op::OpenInput:
        case Op::ReadInput:
            return Failure::InputUnreadable;
        case Op::CreateOutput:
        case Op::WriteOutput:
        case Op::ReplaceOutput:
            break;
    }
    return Failure::WriteFailed;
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
    for (const FailureRow& row : kFailures)
        if (row.cause == cause && (row.operation == operation || row.operation == kAnyOperation))
            return row.failure;
    return fallbackFor(operation);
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
