#include "pdf/document.h"

#include "pdf/detail/file_input.h"
#include "pdf/detail/links.h"
#include "pdf/detail/outlines.h"
#include "pdf/detail/resources.h"
#include "pdf/error.h"
#include "pdf/filename.h"
#include "pdf/output_file.h"

#include <QFile>
#include <qpdf/PDFVersion.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cerrno>
#include <map>
#include <new>
#include <vector>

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

// Called inside a catch block: turns what the library threw while reading `path` into Error.
[[noreturn]] void rethrowAsReadError(const QString& path) {
    try {
        throw;
    } catch (const Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const QPDFExc& e) {
        switch (e.getErrorCode()) {
            case qpdf_e_password:
                throw Error(Failure::NeedsPassword, path, e.what());
            case qpdf_e_unsupported:
                throw Error(Failure::Unsupported, path, e.what());
            case qpdf_e_system:
                throw Error(Failure::InputUnreadable, path, e.what());
            default:
                throw Error(damagedOrNotPdf(path), path, e.what());
        }
    } catch (const QPDFSystemError& e) {
        const int error = e.getErrno();
        const Failure failure = error == ENOENT                       ? Failure::InputMissing
                                : (error == EACCES || error == EPERM) ? Failure::InputNoAccess
                                                                      : Failure::InputUnreadable;
        throw Error(failure, path, e.what());
    } catch (const std::exception& e) {
        throw Error(damagedOrNotPdf(path), path, e.what());
    }
}

// Some damaged files make qpdf warn without end while it tries to make sense of them, and
// qpdf sets no limit of its own. The warnings still go to standard error, but past this many
// for one document it has given up being useful and the file counts as damaged.
constexpr long kMaxWarnings = 10000;

class WarningLimit final : public Pipeline {
  public:
    WarningLimit(std::string file, std::shared_ptr<Pipeline> next)
        : Pipeline("warning limit", next.get()), file_(std::move(file)), next_(std::move(next)) {}

    void write(unsigned char const* data, size_t length) override {
        getNext()->write(data, length);
        warnings_ += std::count(data, data + length, '\n');
        if (warnings_ > kMaxWarnings)
            throw QPDFExc(qpdf_e_damaged_pdf, file_, "", 0,
                          "more than " + std::to_string(kMaxWarnings) + " warnings; giving up");
    }
    void finish() override { getNext()->finish(); }

  private:
    std::string file_;
    std::shared_ptr<Pipeline> next_;
    long warnings_ = 0;
};

std::shared_ptr<QPDF> newQpdf(const std::string& file) {
    auto qpdf = QPDF::create();
    auto logger = QPDFLogger::create();
    logger->setWarn(std::make_shared<WarningLimit>(file, logger->standardError()));
    qpdf->setLogger(logger);
    return qpdf;
}

PDFVersion parseVersion(const std::string& text, int extension = 0) {
    int major = 0, minor = 0;
    if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) != 2)
        return PDFVersion(1, 3);
    return PDFVersion(major, minor, extension);
}

// Object streams pack many small objects into one compressed stream. They pay off for
// documents of many objects (a merged file); for a page or two they save a few bytes at
// the cost of two extra compressions per file.
constexpr size_t kObjectStreamThreshold = 64;

void configureWriter(QPDFWriter& writer, const PDFVersion& minimum, size_t objects) {
    writer.setObjectStreamMode(objects >= kObjectStreamThreshold ? qpdf_o_generate
                                                                 : qpdf_o_disable);
    writer.setCompressStreams(true);
    writer.setDecodeLevel(qpdf_dl_generalized);  // LZW and friends become Flate
    writer.setRecompressFlate(false);            // Flate streams are copied as they are
    writer.setMinimumPDFVersion(minimum);
}

}  // namespace

struct InputDocument::Impl {
    QString path;
    Notices notices;
    std::shared_ptr<QPDF> qpdf;
    std::vector<QPDFObjectHandle> pages;
    std::unique_ptr<QPDFAcroFormDocumentHelper> forms;
    std::unique_ptr<LinkFixer> links;
    PDFVersion version;

    QPDFAcroFormDocumentHelper& formHelper() {
        if (!forms)
            forms = std::make_unique<QPDFAcroFormDocumentHelper>(*qpdf);
        return *forms;
    }
    bool openWithPassword(const QString& typed);
    LinkFixer& linkFixer() {
        if (!links)
            links = std::make_unique<LinkFixer>(*qpdf);
        return *links;
    }
};

// Opens the file with the first of the password's spellings that fits. Older encryption
// expects the password in PDFDocEncoding, newer in UTF-8; a password typed on another
// system may have come through in either, so try what qpdf's own command line tries.
bool InputDocument::Impl::openWithPassword(const QString& typed) {
    std::string utf8 = typed.toStdString();
    std::vector<std::string> spellings{utf8};
    std::string pdfDoc;
    if (QUtil::utf8_to_pdf_doc(utf8, pdfDoc))
        spellings.push_back(pdfDoc);
    for (const std::string& repaired : QUtil::possible_repaired_encodings(utf8))
        spellings.push_back(repaired);
    std::fill(utf8.begin(), utf8.end(), '\0');
    std::fill(pdfDoc.begin(), pdfDoc.end(), '\0');
    bool opened = false;
    for (std::string& spelling : spellings) {
        if (!opened) {
            try {
                qpdf = newQpdf(qpdfFileName(path));
                qpdf->processInputSource(std::make_shared<FileInput>(path), spelling.c_str());
                opened = true;
            } catch (const QPDFExc& e) {
                if (e.getErrorCode() != qpdf_e_password) {
                    for (std::string& s : spellings)
                        std::fill(s.begin(), s.end(), '\0');
                    throw;
                }
            }
        }
        std::fill(spelling.begin(), spelling.end(), '\0');  // no copy of it stays behind
    }
    return opened;
}

InputDocument::InputDocument(const QString& path, const RunHooks& hooks)
    : d(std::make_unique<Impl>()) {
    d->path = path;
    try {
        try {
            d->qpdf = newQpdf(qpdfFileName(path));
            d->qpdf->processInputSource(std::make_shared<FileInput>(path));
        } catch (const QPDFExc& e) {
            if (e.getErrorCode() != qpdf_e_password || !hooks.password)
                throw;
            for (bool again = false;; again = true) {
                std::optional<QString> typed = hooks.password(path, again);
                if (!typed)
                    throw Error(Failure::PasswordCancelled, path);
                const bool opened = d->openWithPassword(*typed);
                typed->fill(u'\0');
                if (opened)
                    break;
            }
        }
        d->pages = d->qpdf->getAllPages();
        d->version = parseVersion(d->qpdf->getPDFVersion(), d->qpdf->getExtensionLevel());
        // A catalog may raise the version that the header states.
        QPDFObjectHandle catalogVersion = d->qpdf->getRoot().getKey("/Version");
        if (catalogVersion.isName())
            d->version.updateIfGreater(parseVersion(catalogVersion.getName().substr(1)));
    } catch (...) {
        rethrowAsReadError(path);
    }
}

InputDocument::~InputDocument() = default;

const QString& InputDocument::path() const {
    return d->path;
}

int InputDocument::pageCount() const {
    return static_cast<int>(d->pages.size());
}

const Notices& InputDocument::notices() const {
    return d->notices;
}

void InputDocument::dropUnusedSharedResources() {
    try {
        if (sharesResources(*d->qpdf))
            QPDFPageDocumentHelper(*d->qpdf).removeUnreferencedResources();
    } catch (...) {
        rethrowAsReadError(d->path);
    }
}

struct OutputDocument::Impl {
    std::shared_ptr<QPDF> qpdf = newQpdf("output");
    Notices notices;
    std::unique_ptr<QPDFAcroFormDocumentHelper> forms;
    PDFVersion version{1, 3};
    QStringList sources;
    int pageCount = 0;

    Impl() { qpdf->emptyPDF(); }

    QPDFAcroFormDocumentHelper& formHelper() {
        if (!forms)
            forms = std::make_unique<QPDFAcroFormDocumentHelper>(*qpdf);
        return *forms;
    }

    void noteSource(InputDocument::Impl& from) {
        version.updateIfGreater(from.version);
        if (!sources.contains(from.path))
            sources.append(from.path);
    }

    // Copies one page to the end, with private copies of its annotations and form fields.
    QPDFObjectHandle copyPage(InputDocument::Impl& from, QPDFObjectHandle page) {
        qpdf->addPage(page, false);
        QPDFObjectHandle copy = qpdf->getAllPages().back();
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray() && annots.getArrayNItems() > 0)
            formHelper().fixCopiedAnnotations(copy, page, from.formHelper());
        ++pageCount;
        return copy;
    }

    void copyPages(InputDocument::Impl& from, int first, int last, bool withOutline) {
        noteSource(from);
        std::map<QPDFObjGen, QPDFObjectHandle> copies;
        std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> withAnnots;
        try {
            for (int i = first; i < last; ++i) {
                QPDFObjectHandle page = from.pages[static_cast<size_t>(i)];
                QPDFObjectHandle copy = copyPage(from, page);
                copies.emplace(page.getObjGen(), copy);
                if (page.getKey("/Annots").isArray())
                    withAnnots.emplace_back(page, copy);
            }
            if (!withAnnots.empty())
                from.linkFixer().fix(copies, withAnnots);
            if (withOutline)
                appendOutline(*qpdf, *from.qpdf, copies, from.linkFixer());
        } catch (...) {
            rethrowAsReadError(from.path);
        }
    }
};

OutputDocument::OutputDocument() : d(std::make_unique<Impl>()) {}
OutputDocument::~OutputDocument() = default;

void OutputDocument::appendPage(InputDocument& from, int index) {
    d->copyPages(*from.d, index, index + 1, false);
}

void OutputDocument::appendAllPages(InputDocument& from) {
    d->copyPages(*from.d, 0, from.pageCount(), true);
}

int OutputDocument::pageCount() const {
    return d->pageCount;
}

const Notices& OutputDocument::notices() const {
    return d->notices;
}

void OutputDocument::write(const QString& target, const QStringList& inputs,
                           const std::function<bool(int percent)>& progress) {
    OutputFile file(target, inputs);
    try {
        QPDFWriter writer(*d->qpdf);
        writer.setOutputFile(qpdfFileName(file.temporaryPath()).c_str(), file.stream(), false);
        configureWriter(writer, d->version, d->qpdf->getObjectCount());
        if (progress) {
            writer.registerProgressReporter(
                std::make_shared<QPDFWriter::FunctionProgressReporter>([&progress](int percent) {
                    if (!progress(percent))
                        throw Cancelled{percent, 100};
                }));
        }
        writer.write();
    } catch (const Cancelled&) {
        throw;
    } catch (const Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const QPDFSystemError& e) {
        throwWriteError(target, e.getErrno(), e.what());
    } catch (const QPDFExc& e) {
        // Stream data is read from the inputs while writing: name the one that failed.
        for (const QString& source : d->sources) {
            if (qpdfFileName(source) == e.getFilename()) {
                try {
                    throw;
                } catch (...) {
                    rethrowAsReadError(source);
                }
            }
        }
        throw Error(Failure::WriteFailed, target, e.what());
    } catch (const std::exception& e) {
        throw Error(Failure::WriteFailed, target, e.what());
    }
    file.commit();
}

}  // namespace pdf
