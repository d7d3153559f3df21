#include "pdf/document.h"

#include "pdf/detail/encryption.h"
#include "pdf/detail/file_input.h"
#include "pdf/detail/forms.h"
#include "pdf/detail/links.h"
#include "pdf/detail/objects.h"
#include "pdf/detail/outlines.h"
#include "pdf/detail/page_tree.h"
#include "pdf/detail/passwords.h"
#include "pdf/detail/qpdf_errors.h"
#include "pdf/detail/read_back.h"
#include "pdf/detail/resources.h"
#include "pdf/detail/signatures.h"
#include "pdf/detail/structure.h"
#include "pdf/detail/warnings.h"
#include "pdf/detail/whole_document.h"
#include "pdf/error.h"
#include "pdf/platform/filename.h"
#include "pdf/output_file.h"

#include <qpdf/PDFVersion.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace pdf {
namespace {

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

void configureWriter(QPDFWriter& writer, const PDFVersion& minimum, size_t objects,
                     bool objectStreamsAllowed) {
    writer.setObjectStreamMode(objectStreamsAllowed && objects >= kObjectStreamThreshold
                                   ? qpdf_o_generate
                                   : qpdf_o_disable);
    writer.setCompressStreams(true);
    writer.setDecodeLevel(qpdf_dl_generalized);  // LZW and friends become Flate
    writer.setRecompressFlate(false);            // Flate streams are copied as they are
    writer.setMinimumPDFVersion(minimum);
}

}  // namespace

struct InputDocument::Impl {
    QString path;
    std::shared_ptr<FileInput> input;
    std::shared_ptr<WarningLog> warnings;
    std::shared_ptr<QPDF> qpdf;
    std::vector<QPDFObjectHandle> pages;
    std::unique_ptr<QPDFAcroFormDocumentHelper> forms;
    std::unique_ptr<LinkFixer> links;
    std::unique_ptr<PageFieldsView> pageFields;
    bool fieldDepthLimited = false;
    bool needsPassword = false;  // it would not open without one
    bool released = false;       // what was read of it is gone; `qpdf` is null
    int pageCount = 0;
    std::string structureProblem;  // kept when the structure goes
    std::unique_ptr<StructureSource> structure;
    PDFVersion version;
    QStringList warnedOutputs;  // files written from pages that made qpdf warn
    Notices notices;            // made anew when asked for
    std::function<bool()> stopRequested;
    std::vector<int> notPages;           // positions of the page tree's entries that are no pages
    std::vector<int> pageNumbers;        // each page's number, where `notPages` stand between
    std::map<QPDFObjGen, bool> decodes;  // whether a content stream's data can be decoded
    std::set<int> undecodablePages;      // numbers of pages whose content cannot be
    bool hasSignatures = false;          // signed: its signatures do not carry over

    // Notes the number of page `index` when its content cannot be decoded: a viewer cannot
    // show it, and `qpdf --check` refuses the file it is copied into. Only Flate data needs
    // a look: the writer copies it as it stands, where it decodes every other filter of a
    // content stream itself, and warns when that fails.
    void checkContent(int index) {
        QPDFObjectHandle contents = pages[static_cast<size_t>(index)].getKey("/Contents");
        std::vector<QPDFObjectHandle> streams =
            contents.isArray() ? contents.getArrayAsVector() : std::vector{contents};
        for (QPDFObjectHandle stream : streams) {
            if (!stream.isStream())
                continue;
            QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
            if (filter.isArray() && filter.getArrayNItems() == 1)
                filter = filter.getArrayItem(0);
            if (!filter.isNameAndEquals("/FlateDecode"))
                continue;
            auto [known, isNew] = decodes.try_emplace(stream.getObjGen(), true);
            if (isNew) {
                Pl_Discard discard;
                known->second =
                    stream.pipeStreamData(&discard, 0, qpdf_dl_generalized, true, false);
            }
            if (!known->second)
                undecodablePages.insert(number(index));
        }
    }
    int number(int index) const {
        return pageNumbers.empty() ? index + 1 : pageNumbers[static_cast<size_t>(index)];
    }

    // Opens the file with `password` (none: the empty one); throws what qpdf throws.
    void open(const char* password) {
        input = std::make_shared<FileInput>(path);
        input->stopWhen(stopRequested);
        warnings = std::make_shared<WarningLog>(input->getName(), input->size());
        qpdf = newQpdf(warnings);
        qpdf->processInputSource(input, password);
    }
    // Opens the file with the first spelling of the typed password that fits.
    bool openWithPassword(const QString& typed) {
        const PasswordSpellings spellings(typed);
        for (const std::string& spelling : spellings.all()) {
            try {
                open(spelling.c_str());
                return true;
            } catch (const QPDFExc& e) {
                if (e.getErrorCode() != qpdf_e_password)
                    throw;
            }
        }
        return false;
    }

    // Cuts field trees that are too deep for a copy of the whole document, once.
    void limitFields() {
        if (!fieldDepthLimited) {
            limitFieldDepth(*qpdf, pages);
            fieldDepthLimited = true;
        }
    }

    QPDFAcroFormDocumentHelper& formHelper() {
        if (!forms)
            forms = std::make_unique<QPDFAcroFormDocumentHelper>(*qpdf);
        return *forms;
    }
    LinkFixer& linkFixer() {
        if (!links)
            links = std::make_unique<LinkFixer>(*qpdf);
        return *links;
    }
    PageFieldsView& pageFieldsView() {
        if (!pageFields)
            pageFields = std::make_unique<PageFieldsView>(*qpdf);
        return *pageFields;
    }
    StructureSource& structureSource() {
        if (!structure)
            structure = std::make_unique<StructureSource>(*qpdf, pages);
        return *structure;
    }
};

InputDocument::InputDocument(const QString& path, const RunHooks& hooks,
                             const StepProgress& opening)
    : d(std::make_unique<Impl>()) {
    d->path = path;
    d->stopRequested = hooks.stopRequested;
    try {
        try {
            d->open(nullptr);
        } catch (const QPDFExc& e) {
            if (e.getErrorCode() != qpdf_e_password || !hooks.password)
                throw;
            for (bool again = false;; again = true) {
                std::optional<QString> typed = hooks.password(path, again);
                if (!typed)
                    throw Error(Failure::PasswordCancelled, path);
                const bool opened = d->openWithPassword(*typed);
                typed->fill(u'\0');
                if (opened) {
                    d->needsPassword = true;
                    break;
                }
            }
        }
        flattenDeepPageTree(*d->qpdf, opening);
        d->notPages = removeNonPages(*d->qpdf);
        d->pages = d->qpdf->getAllPages();
        d->pageCount = static_cast<int>(d->pages.size());
        // A tree with no entries is a document without pages; one whose entries are none of
        // them pages, or no tree at all, is a damaged file.
        if (d->pages.empty() && !d->qpdf->getRoot().getKey("/Pages").isDictionary())
            throw Error(Failure::NoPages, path, QStringLiteral("the file has no page tree"));
        if (!d->notPages.empty()) {
            if (d->pages.empty()) {
                throw Error(Failure::NoPages, path,
                            QStringLiteral("none of the %1 entries of the page tree is a page")
                                .arg(d->notPages.size()));
            }
            for (int number = 1, gap = 0; d->pageNumbers.size() < d->pages.size(); ++number) {
                if (gap < static_cast<int>(d->notPages.size()) && d->notPages[gap] == number)
                    ++gap;
                else
                    d->pageNumbers.push_back(number);
            }
        }
        d->hasSignatures = isSigned(*d->qpdf);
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
    return d->pageCount;
}

int InputDocument::pageNumber(int index) const {
    return d->number(index);
}

void InputDocument::releaseParsed() {
    if (d->released || d->needsPassword || pdf::isProtected(*d->qpdf))
        return;
    if (d->structure)
        d->structureProblem = d->structure->problem();
    d->structure.reset();
    d->pageFields.reset();
    d->links.reset();
    d->forms.reset();
    d->pages.clear();
    d->qpdf.reset();
    d->released = true;
}

long InputDocument::warningCount() const {
    return d->warnings ? d->warnings->count() : 0;
}

void InputDocument::noteOutput(const QString& output, long warningsBefore) {
    if (warningCount() > warningsBefore)
        d->warnedOutputs.append(output);
}

bool InputDocument::isProtected() const {
    return d->qpdf && pdf::isProtected(*d->qpdf);  // a protected one is never released
}

const Notices& InputDocument::notices() const {
    d->notices.clear();
    if (warningCount() > 0) {
        Notice repaired;
        repaired.kind = Notice::Kind::Repaired;
        repaired.file = d->path;
        repaired.count = warningCount();
        repaired.details = d->warnings->first();
        repaired.outputs = d->warnedOutputs;
        d->notices.push_back(repaired);
    }
    // Entries or pages of the file, told by their numbers.
    const auto numbered = [&](Notice::Kind kind, const auto& numbers) {
        if (numbers.empty())
            return;
        Notice notice;
        notice.kind = kind;
        notice.file = d->path;
        notice.count = static_cast<long>(numbers.size());
        for (int number : numbers)
            notice.details.append(QString::number(number));
        d->notices.push_back(notice);
    };
    if (d->hasSignatures) {
        Notice signatures;
        signatures.kind = Notice::Kind::SignaturesNotCarried;
        signatures.file = d->path;
        d->notices.push_back(signatures);
    }
    numbered(Notice::Kind::NotPagesLeftOut, d->notPages);
    numbered(Notice::Kind::ContentUndecodable, d->undecodablePages);
    const std::string& problem = d->structure ? d->structure->problem() : d->structureProblem;
    if (!problem.empty()) {
        Notice dropped;
        dropped.kind = Notice::Kind::StructureDropped;
        dropped.file = d->path;
        dropped.details.append(QString::fromStdString(problem));
        d->notices.push_back(dropped);
    }
    return d->notices;
}

void InputDocument::dropUnusedSharedResources(const StepProgress& step) {
    try {
        if (step)
            step(0, 1);
        if (sharesResources(*d->qpdf))
            dropUnusedResources(*d->qpdf, step);
        if (step)
            step(1, 1);
    } catch (...) {
        rethrowAsReadError(d->path);
    }
}

void InputDocument::readAhead() {
    try {
        d->limitFields();
        readReachable(d->pages);
        for (int index = 0; index < d->pageCount; ++index)
            d->checkContent(index);
        readStructure();
    } catch (...) {
        rethrowAsReadError(d->path);
    }
}

void InputDocument::readStructure(const StepProgress& step) {
    try {
        d->structureSource().tagged([&] {
            if (step)
                step(0, 1);
        });
        if (step)
            step(1, 1);
    } catch (...) {
        rethrowAsReadError(d->path);
    }
}

struct OutputDocument::Impl {
    std::shared_ptr<WarningLog> warnings = std::make_shared<WarningLog>("output", 0);
    std::shared_ptr<QPDF> qpdf = newQpdf(warnings);
    StructureTarget structure{*qpdf};
    Notices notices;
    std::unique_ptr<QPDFAcroFormDocumentHelper> forms;
    PDFVersion version{1, 3};
    std::vector<InputDocument::Impl*> sources;  // each once, in the order first used
    WholeDocument wholeDocument;                // what comes along beyond the pages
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
    InputDocument::Impl* protectedLike() const {
        for (InputDocument::Impl* source : sources) {
            if (source->needsPassword)
                return source;
        }
        for (InputDocument::Impl* source : sources) {
            if (source->qpdf && isProtected(*source->qpdf))
                return source;
        }
        return nullptr;
    }

    void noteSource(InputDocument::Impl& from) {
        version.updateIfGreater(from.version);
        dropsSignatures = dropsSignatures || from.hasSignatures;
        if (std::find(sources.begin(), sources.end(), &from) == sources.end())
            sources.push_back(&from);
    }
    // Streams that hold the same data as an earlier one, known without reading them: what
    // was copied of one file listed more than once came from the same objects of it.
    std::map<QPDFObjGen, QPDFObjGen> sameData;
    std::map<const InputDocument::Impl*, std::map<QPDFObjGen, QPDFObjGen>> copiesOf;

    // After all pages of `from` were copied: when an earlier source, still whole, is the same
    // file, notes each stream copied of `from` as the same as that source's copy.
    void noteListedAgain(InputDocument::Impl& from) {
        for (const InputDocument::Impl* earlier : sources) {
            if (earlier == &from)
                return;
            if (earlier->released || !(earlier->input->identity() == from.input->identity()))
                continue;
            // Matching walks every object of both; comparing reads the streams' bytes. It
            // pays where the streams are big (images, fonts), not for pages of text.
            constexpr qpdf_offset_t kBytesPerObjectWorthMatching = 4096;
            if (from.input->size() < kBytesPerObjectWorthMatching *
                                         static_cast<qpdf_offset_t>(from.qpdf->getObjectCount()))
                return;
            std::map<QPDFObjGen, QPDFObjGen>& firstCopies = copiesOf[earlier];
            if (firstCopies.empty()) {
                forEachCopiedStream(earlier->pages, [&](QPDFObjectHandle stream) {
                    // Copied with the pages already, so this only looks the copy up.
                    firstCopies.emplace(stream.getObjGen(), copyForeign(*qpdf, stream).getObjGen());
                });
            }
            forEachCopiedStream(from.pages, [&](QPDFObjectHandle stream) {
                if (auto first = firstCopies.find(stream.getObjGen()); first != firstCopies.end())
                    sameData.emplace(copyForeign(*qpdf, stream).getObjGen(), first->second);
            });
            return;
        }
    }
    QStringList sourcePaths() const {
        QStringList paths;
        for (const InputDocument::Impl* source : sources)
            paths.append(source->path);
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
    void copyPages(InputDocument::Impl& from, int first, int last, bool whole,
                   const StepProgress& step = {}) {
        if (from.released)
            throw std::logic_error("pages copied from a released document");
        noteSource(from);
        std::map<QPDFObjGen, QPDFObjectHandle> copies;
        PageCopies withAnnots, copied;
        const int at = pageCount;
        try {
            if (whole)
                from.limitFields();
            for (int i = first; i < last; ++i) {
                QPDFObjectHandle page = from.pages[static_cast<size_t>(i)];
                from.checkContent(i);
                const bool hasAnnots = page.getKey("/Annots").isArray();
                QPDFObjectHandle copy;
                if (whole || !hasAnnots) {
                    copy = addCopy(page);
                } else {
                    copy = addCopy(from.pageFieldsView().pageToCopy(page));
                    from.pageFieldsView().addForm(*qpdf, copy);
                }
                copies.emplace(page.getObjGen(), copy);
                copied.emplace_back(page, copy);
                if (hasAnnots)
                    withAnnots.emplace_back(page, copy);
                if (step)
                    step(i - first + 1, last - first);
            }
            if (whole && !withAnnots.empty())
                copyAnnotationsOfPages(*qpdf, formHelper(), *from.qpdf, from.formHelper(),
                                       withAnnots);
            if (!withAnnots.empty())
                from.linkFixer().fix(copies, withAnnots);
            structure.append(from.structureSource(), copied, copies,
                             first == 0 && last == static_cast<int>(from.pages.size()), [&] {
                                 if (step)
                                     step(last - first, last - first);
                             });
            wholeDocument.noteCopied(*qpdf, *from.qpdf, first, last, at, copies);
            if (whole) {
                noteListedAgain(from);
                const long leftOut = appendOutline(*qpdf, *from.qpdf, copies, from.linkFixer());
                if (leftOut > 0) {
                    Notice notice;
                    notice.kind = Notice::Kind::BookmarksLeftOut;
                    notice.file = from.path;
                    notice.count = leftOut;
                    notices.push_back(notice);
                }
            }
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

void OutputDocument::appendAllPages(InputDocument& from, const StepProgress& step) {
    d->copyPages(*from.d, 0, from.pageCount(), true, step);
    // What is left to read of it is the data of its streams, when this document is written.
    from.d->input->rest();
}

QString OutputDocument::protectedLike() const {
    InputDocument::Impl* like = d->protectedLike();
    return like ? like->path : QString();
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
    OutputFile file(target, inputs, durability);
    InputDocument::Impl* const like = d->protectedLike();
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
            d->sameData);
        // qpdf keeps the name's pointer and reads it again while writing (the file identifier
        // is made from it): it must live as long as the writer.
        const std::string outputName = qpdfFileName(file.temporaryPath());
        QPDFWriter writer(*d->qpdf);
        writer.setOutputFile(outputName.c_str(), file.stream(), false);
        configureWriter(writer, d->version, d->qpdf->getObjectCount(),
                        !d->wholeDocument.allowsNoObjectStreams());
        for (const WholeDocument::ClaimDropped& dropped : d->wholeDocument.claimsDropped()) {
            Notice notice;
            notice.kind = Notice::Kind::ConformanceDropped;
            notice.file = d->sources[dropped.source]->path;
            notice.details.append(dropped.claim);
            d->notices.push_back(notice);
        }
        if (like)
            protectLike(writer, *like->qpdf);
        if (progress) {
            writer.registerProgressReporter(
                std::make_shared<QPDFWriter::FunctionProgressReporter>([&progress](int percent) {
                    if (!progress(percent))
                        throw Cancelled{percent, 100};
                }));
        }
        writer.write();
    } catch (...) {
        rethrowAsWriteError(target, d->sourcePaths());
    }
    // What takes the target's name is a file that reads.
    file.flush();
    readBack(file.temporaryPath(), target, d->pageCount, like ? like->qpdf.get() : nullptr);
    // What was read is what the inputs hold now: none changed while the run read it.
    for (InputDocument::Impl* source : d->sources)
        source->input->verifyUnchanged();
    file.commit();
}

}  // namespace pdf
