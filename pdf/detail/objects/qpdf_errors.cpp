#include "pdf/detail/objects/qpdf_errors.h"

#include "pdf/error.h"
#include "pdf/hooks.h"
#include "pdf/platform/filename.h"

#include <QFile>
#include <QStringList>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFSystemError.hh>

#include <new>

namespace pdf {
namespace {

// qpdf looks for the header in the first 1024 bytes, and so do we: a file without one is
// not a damaged PDF but no PDF at all.
bool looksLikePdf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;  // cannot tell; let the original failure stand
    return file.read(1024).contains("%PDF-");
}

Failure damagedOrNotPdf(const QString& path) {
    return looksLikePdf(path) ? Failure::Damaged : Failure::NotPdf;
}

// qpdf refuses a file without a page tree as it opens it (or as it walks a tree without
// entries): such a file is one none of whose entries is a page.
bool hasNoPageTree(const QPDFExc& e) {
    const std::string& detail = e.getMessageDetail();
    return detail == "unable to find page tree" ||
           detail == "root of pages tree has no /Kids array";
}

QString words(const std::exception& e) {
    return QString::fromUtf8(e.what());  // qpdf speaks UTF-8 on every platform
}

}  // namespace

// A file that kept qpdf reading over and over is a damaged file: the detail says so.
[[noreturn]] void throwReadingWithoutEnd(const ReadingWithoutEnd& reading) {
    throw Error(damagedOrNotPdf(reading.path), reading.path,
                QStringLiteral("reading the file took qpdf over and over it without end; "
                               "given up"));
}

namespace {

// Passes on what is already told in the program's own terms, a stop, and memory running out;
// a file that kept qpdf reading without end is told as damaged. Returns for anything else,
// which the caller tells. Called while an exception is handled.
void rethrowIfTold() {
    try {
        throw;
    } catch (const Error&) {
        throw;
    } catch (const Cancelled&) {
        throw;
    } catch (const ReadingWithoutEnd& reading) {
        throwReadingWithoutEnd(reading);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // the caller's to tell
    }
}

}  // namespace

void rethrowAsReadError(const QString& path) {
    rethrowIfTold();
    try {
        throw;
    } catch (const QPDFExc& e) {
        switch (e.getErrorCode()) {
            case qpdf_e_password:
                throw Error(Failure::NeedsPassword, path, words(e));
            case qpdf_e_unsupported:
                throw Error(Failure::Unsupported, path, words(e));
            case qpdf_e_system:
                throw Error(Failure::InputUnreadable, path, words(e));
            case qpdf_e_damaged_pdf:
            case qpdf_e_pages:
                if (hasNoPageTree(e) && looksLikePdf(path))
                    throw Error(Failure::NoPages, path, words(e));
                throw Error(damagedOrNotPdf(path), path, words(e));
            default:
                throw Error(damagedOrNotPdf(path), path, words(e));
        }
    } catch (const QPDFSystemError& e) {
        const std::error_code error(e.getErrno(), std::generic_category());
        throw Error(failureFor(FileOperation::ReadInput, error), path, words(e), error);
    } catch (const std::exception& e) {
        throw Error(damagedOrNotPdf(path), path, words(e));
    }
}

void rethrowAsWriteError(const QString& target, const QStringList& sources) {
    rethrowIfTold();
    try {
        throw;
    } catch (const QPDFSystemError& e) {
        // The writer's own file: stream data of the inputs is read through FileInput, whose
        // failures are already Errors.
        const std::error_code error(e.getErrno(), std::generic_category());
        throw Error(failureFor(FileOperation::WriteOutput, error), target, words(e), error);
    } catch (const QPDFExc& e) {
        // Stream data is read from the inputs while writing: name the one that failed.
        for (const QString& source : sources) {
            if (qpdfFileName(source) == e.getFilename())
                rethrowAsReadError(source);
        }
        throw Error(Failure::WriteFailed, target, words(e));
    } catch (const std::exception& e) {
        throw Error(Failure::WriteFailed, target, words(e));
    }
}

}  // namespace pdf
