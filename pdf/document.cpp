#include "pdf/document.h"

#include "pdf/detail/dedup.h"
#include "pdf/detail/encryption.h"
#include "pdf/detail/forms.h"
#include "pdf/detail/links.h"
#include "pdf/detail/objects.h"
#include "pdf/detail/outlines.h"
#include "pdf/detail/qpdf_errors.h"
#include "pdf/detail/read_back.h"
#include "pdf/detail/signatures.h"
#include "pdf/detail/source.h"
#include "pdf/detail/spooled_output.h"
#include "pdf/detail/structure.h"
#include "pdf/detail/warnings.h"
#include "pdf/detail/whole_document.h"
#include "pdf/detail/writer_settings.h"
#include "pdf/error.h"
#include "pdf/output_file.h"
#include "pdf/platform/filename.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

namespace pdf {

InputDocument::InputDocument(const QString& path, const RunHooks& hooks,
                             const StepProgress& opening)
    : source_(std::make_shared<Source>(path, hooks, opening)) {}

InputDocument::~InputDocument() = default;

const QString& InputDocument::path() const {
    return source_->path();
}

int InputDocument::pageCount() const {
    return source_->pageCount();
}

int InputDocument::pageNumber(int index) const {
    return source_->pageNumber(index);
}

bool InputDocument::readsSameVersionAs(const InputDocument& other) const {
    return source_->identity() == other.source_->identity();
}

void InputDocument::releaseParsed() {
    source_->release();
}

long InputDocument::warningCount() const {
    return source_->warningCount();
}

void InputDocument::noteOutput(const QString& output, long warningsBefore) {
    source_->noteOutput(output, warningsBefore);
}

bool InputDocument::isProtected() const {
    return source_->isProtected();
}

Notices InputDocument::notices() const {
    return source_->notices();
}

bool InputDocument::dropUnusedSharedResources(const StepProgress& step,
                                              std::optional<bool> shares) {
    return source_->dropUnusedSharedResources(step, shares);
}

void InputDocument::readAhead() {
    source_->readAhead();
}

void InputDocument::readStructure(const StepProgress& step) {
    source_->readStructure(step);
}

struct OutputDocument::Impl {
    std::shared_ptr<WarningLog> warnings = std::make_shared<WarningLog>("output", 0);
    std::shared_ptr<QPDF> qpdf = newQpdf(warnings);
    StructureTarget structure{*qpdf};
    Notices notices;
    std::unique_ptr<QPDFAcroFormDocumentHelper> forms;
    PDFVersion version{1, 3};
    // Each source once, in the order first used, kept until the document is written: the
    // data of the streams copied of it is read from its file then.
    std::vector<std::shared_ptr<Source>> sources;
    WholeDocument wholeDocument;  // what comes along beyond the pages
    ListedAgain listedAgain;      // streams of a file listed again, known to be alike
    int pageCount = 0;
    bool dropsSignatures = false;  // a source is signed

    Impl() { qpdf->emptyPDF(); }

    QPDFAcroFormDocumentHelper& formHelper() {
        if (!forms)
            forms = std::make_unique<QPDFAcroFormDocumentHelper>(*qpdf);
        return *forms;
    }

    // The source whose protection the document gets: the first that needs a password to be
    // opened, so that none of what it holds is written out in the clear; else the first
    // with restrictions only.
    Source* protectedLike() const {
        for (const std::shared_ptr<Source>& source : sources) {
            if (source->needsPassword())
                return source.get();
        }
        for (const std::shared_ptr<Source>& source : sources) {
            if (source->isProtected())
                return source.get();
        }
        return nullptr;
    }

    void noteSource(const std::shared_ptr<Source>& from) {
        version.updateIfGreater(from->version());
        dropsSignatures = dropsSignatures || from->isSigned();
        if (std::find(sources.begin(), sources.end(), from) == sources.end())
            sources.push_back(from);
    }
    QStringList sourcePaths() const {
        QStringList paths;
        for (const std::shared_ptr<Source>& source : sources)
            paths.append(source->path());
        return paths;
    }
    // Adds a copy of `page` at the end.
    QPDFObjectHandle addCopy(QPDFObjectHandle page) {
        qpdf->addPage(page, false);
        ++pageCount;
        return qpdf->getAllPages().back();
    }

    // Copies pages `first` to `last` (exclusive) to the end, with private copies of their
    // annotations and form fields. A whole document brings its bookmarks along and keeps
    // each field whole across its pages; a part of one gets just the widgets of its pages.
    void copyPages(const std::shared_ptr<Source>& source, int first, int last, bool whole,
                   const StepProgress& step = {}) {
        Source& from = *source;
        if (from.isReleased())
            throw std::logic_error("pages copied from a released document");
        noteSource(source);
        std::map<QPDFObjGen, QPDFObjectHandle> copies;
        PageCopies withAnnots, copied;
        const int at = pageCount;
        try {
            if (whole)
                from.limitFields();
            for (int i = first; i < last; ++i) {
                from.beforeCopy(i);
                QPDFObjectHandle page = from.page(i);
                from.checkContent(i);
                const bool hasAnnots = page.getKey("/Annots").isArray();
                QPDFObjectHandle copy;
                if (whole || !hasAnnots) {
                    copy = addCopy(page);
                } else {
                    copy = addCopy(from.pageFields().pageToCopy(page));
                    from.pageFields().addForm(*qpdf, copy);
                }
                copies.emplace(page.getObjGen(), copy);
                copied.emplace_back(page, copy);
                if (hasAnnots)
                    withAnnots.emplace_back(page, copy);
                if (step)
                    step(i - first + 1, last - first);
            }
            if (whole && !withAnnots.empty())
                copyAnnotationsOfPages(*qpdf, formHelper(), from.document(), from.forms(),
                                       withAnnots);
            if (!withAnnots.empty())
                from.links().fix(copies, withAnnots);
            structure.append(from.structure(), copied, copies,
                             first == 0 && last == from.pageCount(), [&] {
                                 if (step)
                                     step(last - first, last - first);
                             });
            wholeDocument.noteCopied(*qpdf, from.document(), first, last, at, copies);
            if (whole) {
                listedAgain.noteCopied(*qpdf, sources, from);
                const long leftOut = appendOutline(*qpdf, from.document(), copies, from.links());
                if (leftOut > 0) {
                    Notice notice;
                    notice.kind = Notice::Kind::BookmarksLeftOut;
                    notice.file = from.path();
                    notice.count = leftOut;
                    notices.push_back(notice);
                }
            }
        } catch (...) {
            rethrowAsReadError(from.path());
        }
    }
};

OutputDocument::OutputDocument() : d(std::make_unique<Impl>()) {}
OutputDocument::~OutputDocument() = default;

void OutputDocument::appendPage(InputDocument& from, int index) {
    d->copyPages(from.source_, index, index + 1, false);
}

void OutputDocument::appendAllPages(InputDocument& from, const StepProgress& step) {
    d->copyPages(from.source_, 0, from.pageCount(), true, step);
    // What is left to read of it is the data of its streams, when this document is written.
    from.source_->readThrough();
}

QString OutputDocument::protectedLike() const {
    const Source* like = d->protectedLike();
    return like ? like->path() : QString();
}

int OutputDocument::pageCount() const {
    return d->pageCount;
}

const Notices& OutputDocument::notices() const {
    return d->notices;
}

void OutputDocument::write(const QString& target, const QStringList& inputs,
                           const std::function<bool(int percent)>& progress,
                           Durability durability) {
    // A wait for a file that another program holds hears the run's stop, as the reading of
    // the inputs does.
    std::function<bool()> stopRequested;
    for (const std::shared_ptr<Source>& source : d->sources) {
        if (source->stopRequested()) {
            stopRequested = source->stopRequested();
            break;
        }
    }
    OutputFile file(target, inputs, durability, stopRequested);
    Source* const like = d->protectedLike();
    SpooledOutput spool(file.stream());
    try {
        d->structure.finish();
        if (d->dropsSignatures)
            dropSignatures(*d->qpdf);
        // The search for identical streams comes before the first byte is written; it can
        // be stopped there too.
        ProgressPace pace;
        d->wholeDocument.finish(
            *d->qpdf,
            [&] {
                if (progress && pace.due() && !progress(0))
                    throw Cancelled{0, 100};
            },
            d->listedAgain.sameData());
        QPDFWriter writer(*d->qpdf);
        // A protected file goes through qpdf's own file pipeline, whose name qpdf makes the
        // file identifier from (it keeps the name's pointer, so the name lives as long as the
        // writer), and is read back by qpdf from the file; any other through the spool.
        std::string outputName;
        if (like) {
            outputName = qpdfFileName(file.temporaryPath());
            writer.setOutputFile(outputName.c_str(), file.stream(), false);
        } else {
            writeInto(writer, *d->qpdf, spool);
        }
        configureWriter(writer, d->version, d->qpdf->getObjectCount(),
                        !d->wholeDocument.allowsNoObjectStreams());
        for (const WholeDocument::ClaimDropped& dropped : d->wholeDocument.claimsDropped()) {
            Notice notice;
            notice.kind = Notice::Kind::ConformanceDropped;
            notice.file = d->sources[dropped.source]->path();
            notice.details.append(dropped.claim);
            d->notices.push_back(notice);
        }
        if (like)
            protectLike(writer, like->document());
        if (progress) {
            writer.registerProgressReporter(
                std::make_shared<QPDFWriter::FunctionProgressReporter>([&progress](int percent) {
                    if (!progress(percent))
                        throw Cancelled{percent, 100};
                }));
        }
        writer.write();
        spool.complete();
    } catch (...) {
        rethrowAsWriteError(target, d->sourcePaths());
    }
    // What takes the target's name is a file that reads.
    file.flush();
    if (!like && !spool.kept().empty())
        readBack(spool.kept(), target, d->pageCount);
    else
        readBack(file.temporaryPath(), target, d->pageCount, like ? &like->document() : nullptr);
    // What was read is what the inputs hold now: none changed while the run read it.
    for (const std::shared_ptr<Source>& source : d->sources)
        source->verifyUnchanged();
    if (!like)
        file.noteSize(static_cast<std::int64_t>(spool.size()));
    file.commit();
}

}  // namespace pdf
