#include "pdf/output_file.h"

#include "pdf/error.h"
#include "pdf/filename.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QUtil.hh>

#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pdf {
namespace {

Failure failureForCreate(int error) {
    const std::error_condition e = std::generic_category().default_error_condition(error);
    if (e == std::errc::no_such_file_or_directory)
        return Failure::FolderMissing;
    if (e == std::errc::not_a_directory)
        return Failure::NotAFolder;
    if (e == std::errc::permission_denied || e == std::errc::operation_not_permitted ||
        e == std::errc::read_only_file_system || e == std::errc::is_a_directory)
        return Failure::FolderNotWritable;
    if (e == std::errc::no_space_on_device || e == std::errc::file_too_large)
        return Failure::DiskFull;
#ifdef EDQUOT
    if (error == EDQUOT)
        return Failure::DiskFull;
#endif
    return Failure::WriteFailed;
}

std::string describe(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

void throwWriteError(const QString& target, int error, const std::string& detail) {
    throw Error(failureForCreate(error), target, detail);
}

OutputFile::OutputFile(const QString& target, const QStringList& inputs) : target_(target) {
    const std::string targetName = qpdfFileName(target);
    replacing_ = QFileInfo::exists(target);
    for (const QString& input : inputs) {
        if (input == target ||
            (replacing_ && QUtil::same_file(targetName.c_str(), qpdfFileName(input).c_str())))
            throw Error(Failure::WouldReplaceInput, target);
    }
    for (int attempt = 0; !file_; ++attempt) {
        const quint32 tag = QRandomGenerator::global()->generate();
        temporary_ = target + QStringLiteral(".%1.tmp").arg(tag, 8, 16, QLatin1Char('0'));
        try {
            // "x": fail rather than reuse a file that happens to have this name.
            file_ = QUtil::safe_fopen(qpdfFileName(temporary_).c_str(), "wbx");
            // Large writes in few system calls: a page's images are often megabytes.
            std::setvbuf(file_, nullptr, _IOFBF, 256 * 1024);
        } catch (const QPDFSystemError& e) {
            if (e.getErrno() == EEXIST && attempt < 100)
                continue;
            temporary_.clear();
            throwWriteError(target, e.getErrno(), e.what());
        }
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

void OutputFile::fail(int error, const char* what) {
    throwWriteError(target_, error, describe(what, error));
}

void OutputFile::commit() {
    if (std::fflush(file_) != 0 || std::ferror(file_))
        fail(errno ? errno : EIO, "writing");
    // Replacing a file: make sure the new content is on the disk before the old one goes.
    if (replacing_) {
#ifdef Q_OS_WIN
        _commit(_fileno(file_));
#else
        ::fsync(fileno(file_));
#endif
    }
    FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0)
        fail(errno ? errno : EIO, "closing");
    std::error_code error;
    std::filesystem::rename(fsPath(temporary_), fsPath(target_), error);
    if (error) {
        const std::error_condition e = error.default_error_condition();
        const int code = e.category() == std::generic_category() ? e.value() : EIO;
        throwWriteError(target_, code, "renaming: " + error.message());
    }
    committed_ = true;
}

}  // namespace pdf
