#pragma once

#include <QString>

#include <exception>
#include <string>

namespace pdf {

// What went wrong, in terms the user can act on.
enum class Failure {
    NotPdf,             // the input is no PDF at all
    Damaged,            // a PDF too damaged to read
    NeedsPassword,      // encrypted with a password we do not have
    PasswordCancelled,  // the person asked for the password gave none
    Unsupported,        // uses a feature (such as an encryption method) we cannot read
    InputMissing,       // the input file is gone
    InputNoAccess,      // the input file may not be read
    InputUnreadable,    // reading the input failed for another reason
    FolderMissing,      // the save folder does not exist
    NotAFolder,         // the save folder's path names something that is no folder
    FolderNotWritable,  // no file may be created in the save folder
    DiskFull,           // the disk (or a size limit) ran out while writing
    WriteFailed,        // writing the output failed for another reason
    WouldReplaceInput,  // the output name is one of the files being read
};

// A failed read or write. `path` is the file (or, for folder failures, the output file
// whose folder failed); `detail` is the underlying library's or system's own words.
class Error : public std::exception {
  public:
    Error(Failure failure, QString path, std::string detail = {});

    Failure failure() const { return failure_; }
    const QString& path() const { return path_; }
    const std::string& detail() const { return detail_; }
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    Failure failure_;
    QString path_;
    std::string detail_;
    std::string what_;
};

}  // namespace pdf
