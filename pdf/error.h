#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <string>
#include <system_error>

namespace pdf {

// What went wrong, in terms the user can act on.
enum class Failure {
    NotPdf,             // the input is no PDF at all
    Damaged,            // a PDF too damaged to read
    NoPages,            // a PDF whose page tree holds entries, none of them a page
    NeedsPassword,      // encrypted with a password we do not have
    PasswordCancelled,  // the person asked for the password gave none
    Unsupported,        // uses a feature (such as an encryption method) we cannot read
    InputMissing,       // the input file is gone
    InputNoAccess,      // the input file may not be read
    InputUnreadable,    // reading the input failed for another reason
    ChangedWhileRead,   // the input changed (size or time) while the run was reading it
    PageCountChanged,   // the input has another number of pages than when its pages were chosen
    FolderMissing,      // the save folder does not exist
    NotAFolder,         // the save folder's path names something that is no folder
    FolderNotWritable,  // no file may be created in the save folder
    TargetIsFolder,     // a folder stands where the output file should go
    FileInUse,          // another program holds the file open and will not let it go
    ReadOnlyFile,       // an earlier output file of that name is marked read-only
    NameTooLong,        // the path is longer than the file system allows
    TooManyOpenFiles,   // the system's limit of open files was reached
    DiskFull,           // the disk (or a quota) ran out while writing
    FileTooLarge,       // the file grew beyond what the system lets one file be
    WriteFailed,        // writing the output failed for another reason
    WouldReplaceInput,  // the output name is one of the files being read
    WrittenFileBroken,  // the file written did not read back whole: it was not kept
    CannotCut,          // the way chosen to split the input does not fit it (the detail says why)
};

// What was being done with a file when the system refused.
enum class FileOperation {
    OpenInput,      // opening an input to read it
    ReadInput,      // reading an input already open
    CreateOutput,   // creating the temporary file beside an output
    WriteOutput,    // writing, flushing or closing it
    ReplaceOutput,  // moving it onto the output's name
};

// The category of Windows' own error numbers (GetLastError). Windows failures keep them, so
// that "in use by another program" stays distinct from "access denied" on every platform.
const std::error_category& windowsCategory();

// The one table from system errors to what the user is told: the failure that `error`
// means when it happened during `operation`.
//   OpenInput, ENOENT                        => InputMissing
//   CreateOutput, ENOENT                     => FolderMissing
//   ReplaceOutput, EISDIR                    => TargetIsFolder
//   ReplaceOutput, ERROR_SHARING_VIOLATION   => FileInUse
//   WriteOutput, ENOSPC                      => DiskFull
Failure failureFor(FileOperation operation, const std::error_code& error);

// The system's own words for an error, in the user's language where the system has them.
QString systemMessage(const std::error_code& error);

// A failed read or write. `path` is the file (or, for folder failures, the output file
// whose folder failed); `detail` is the underlying library's or system's own words;
// `systemError` the system's error number, where a system call failed.
class Error : public std::exception {
  public:
    Error(Failure failure, QString path, QString detail = {}, std::error_code systemError = {});

    Failure failure() const { return failure_; }
    const QString& path() const { return path_; }
    const QString& detail() const { return detail_; }
    const std::error_code& systemError() const { return systemError_; }
    const char* what() const noexcept override { return what_.c_str(); }

    // What a run that failed after it began putting its files in place leaves in the folder:
    // how many pages' files it saved anew (-1: not told), and which of its names still hold
    // their earlier files.
    void setLeft(int savedAnew, QStringList stillEarlier) {
        savedAnew_ = savedAnew;
        stillEarlier_ = std::move(stillEarlier);
    }
    int savedAnew() const { return savedAnew_; }
    const QStringList& stillEarlier() const { return stillEarlier_; }

  private:
    Failure failure_;
    QString path_;
    QString detail_;
    std::error_code systemError_;
    std::string what_;
    int savedAnew_ = -1;
    QStringList stillEarlier_;
};

// Throws the Error that a system error during `operation` on `path` means. The detail text
// reads "<doing> <path>: <the system's words>", with `doing` the call ("open", "rename").
[[noreturn]] void throwSystemError(FileOperation operation, const QString& path,
                                   const std::error_code& error, const char* doing);

// The last C library error (errno) as an error code.
std::error_code lastErrno();

}  // namespace pdf
