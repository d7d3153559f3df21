#include "pdf/document.h"

#include "pdf/detail/copying/forms.h"
#include "pdf/detail/copying/links.h"
#include "pdf/detail/copying/outlines.h"
#include "pdf/detail/copying/structure.h"
#include "pdf/detail/document/dedup.h"
#include "pdf/detail/document/whole_document.h"
#include "pdf/detail/objects/objects.h"
#include "pdf/detail/objects/qpdf_errors.h"
#include "pdf/detail/objects/warnings.h"
#include "pdf/detail/reading/encryption.h"
#include "pdf/detail/reading/signatures.h"
#include "pdf/detail/reading/source.h"
#include "pdf/detail/writing/read_back.h"
#include "pdf/detail/writing/spooled_output.h"
#include "pdf/detail/writing/writer_settings.h"
#include "pdf/error.h"
#include "pdf/output_file.h"
#include "pdf/platform/filename.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

namespace pdf {

namespace {

std::vector<int> allIndexes(int count) {
    std::vector<int> indexes(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        indexes[static_cast<size_t>(i)] = i;
    return indexes;
}

}  // namespace

InputDocument::InputDocument(const QString& path, const RunHooks& hooks,
                             const StepProgress& opening)
    : source_(std::make_shared<Source>(path, hooks, opening)) {}

InputDocument::InputDocument(const QString& path, const RunHooks& hooks,
                             const StepProgress& opening, PagesLater)
    : source_(std::make_shared<Source>(path, hooks, opening, Source::PagesLater{})) {}

InputDocument::~InputDocument() = default;

std::shared_ptr<const PagesFound> InputDocument::pagesToShare() const {
    return source_->pagesToShare();
}

void InputDocument::findPagesLike(const PagesFound* first, const StepProgress& opening) {
    source_->findPagesLike(first, opening);
}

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

std::vector<Bookmark> InputDocument::bookmarks(int maxLevel) {
    return source_->bookmarks(maxLevel);
}

std::int64_t InputDocument::estimateBytes(const std::vector<int>& indexes) {
    return source_->estimateBytes(indexes);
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

void InputDocument::readAhead(const std::vector<int>& indexes) {
    if (indexes.empty()) {
        source_->readAhead(allIndexes(pageCount()));
        return;
    }
    // Pages the file no longer has are the copy's to refuse.
    std::vector<int> pages;
    for (int index : indexes) {
        if (index >= 0 && index < pageCount())
            pages.push_back(index);
    }
    source_->readAhead(pages);
}

void InputDocument::readStructure(const StepProgress& step) {
    source_->readStructure(step);
}

struct OutputDocument::Impl {
    std::shared_ptr<WarningLog> warnings = WarningLog::aboutOutput();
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
    bool oneOfASplit = false;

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

    // How pages are copied: all of a document, a part of one that goes along with other
    // documents (a choice of its pages), or one page for a file of its own.
    enum class Copy { Whole, Part, Page };

    // Copies pages `indexes` to the end, with private copies of their annotations and form
    // fields. A whole document brings its bookmarks along and keeps each field whole across
    // its pages; a part brings the bookmarks of its pages and keeps of a field the widgets of
    // its pages; a page gets just the widgets of its own.
    void copyPages(const std::shared_ptr<Source>& source, const std::vector<int>& indexes, Copy how,
                   int turn = 0, const StepProgress& step = {}) {
        Source& from = *source;
        if (from.isReleased())
            throw std::logic_error("pages copied from a released document");
        noteSource(source);
        std::map<QPDFObjGen, QPDFObjectHandle> copies;
        PageCopies withAnnots, copied;
        const int at = pageCount;
        const int total = static_cast<int>(indexes.size());
        try {
            if (how != Copy::Page)
                from.limitFields();
            for (int n = 0; n < total; ++n) {
                const int i = indexes[static_cast<size_t>(n)];
                from.beforeCopy(i);
                QPDFObjectHandle page = from.page(i);
                from.checkContent(i);
                const bool hasAnnots = page.getKey("/Annots").isArray();
                QPDFObjectHandle copy;
                if (how != Copy::Page || !hasAnnots) {
                    copy = addCopy(page);
                } else {
                    copy = addCopy(from.pageFields().pageToCopy(page));
                    from.pageFields().addForm(*qpdf, copy);
                }
                if (!copies.emplace(page.getObjGen(), copy).second)
                    throw std::logic_error("a page copied twice into one part");
                if (turn != 0)
                    turnPage(page, copy, turn);
                copied.emplace_back(page, copy);
                if (hasAnnots)
                    withAnnots.emplace_back(page, copy);
                if (step)
                    step(n + 1, total);
            }
            if (how != Copy::Page && !withAnnots.empty())
                copyAnnotationsOfPages(*qpdf, formHelper(), from.document(), from.forms(),
                                       withAnnots, how == Copy::Part, from.roomForObjects());
            long cut = 0;
            if (!withAnnots.empty())
                cut += from.links().fix(copies, withAnnots);
            const long linksCut = cut;
            // Every page in order: the whole tree, as a copy of the whole document has it.
            bool allPages = total == from.pageCount();
            for (int n = 0; allPages && n < total; ++n)
                allPages = indexes[static_cast<size_t>(n)] == n;
            structure.append(from.structure(), copied, copies, allPages, [&] {
                if (step)
                    step(total, total);
            });
            wholeDocument.noteCopied(*qpdf, from.document(), indexes, at, copies,
                                     how == Copy::Part);
            if (how != Copy::Page) {
                if (allPages)
                    listedAgain.noteCopied(*qpdf, sources, from);
                const OutlineCopied outline =
                    appendOutline(*qpdf, from.document(), copies, from.links(), how == Copy::Part);
                if (outline.leftOut > 0) {
                    Notice notice;
                    notice.kind = Notice::Kind::BookmarksLeftOut;
                    notice.file = from.path();
                    notice.count = outline.leftOut;
                    notices.push_back(notice);
                }
                cut += outline.cut;
            }
            // A part of a document leaves pages out on purpose: what pointed at them is told,
            // once for each file, however many parts of it there are. A split's file leaves
            // out the pages of its other files, whose bookmarks those have.
            const Notice::Kind kind =
                oneOfASplit ? Notice::Kind::LinksToOtherFiles : Notice::Kind::LinksCut;
            if (oneOfASplit)
                cut = linksCut;
            if (how == Copy::Part && cut > 0) {
                auto told = std::find_if(notices.begin(), notices.end(), [&](const Notice& n) {
                    return n.kind == kind && n.file == from.path();
                });
                if (told == notices.end()) {
                    Notice notice;
                    notice.kind = kind;
                    notice.file = from.path();
                    told = notices.insert(notices.end(), notice);
                }
                told->count += cut;
            }
        } catch (...) {
            rethrowAsReadError(from.path());
        }
    }

    // Turns `copy` of `page` by `turn` degrees clockwise on top of the rotation the page has
    // in its file (its own or one it inherits from the page tree).
    static void turnPage(QPDFObjectHandle page, QPDFObjectHandle copy, int turn) {
        QPDFObjectHandle rotate = QPDFPageObjectHelper(page).getAttribute("/Rotate", false);
        long long own = rotate.isNumber() ? static_cast<long long>(rotate.getNumericValue()) : 0;
        // A viewer takes only multiples of 90; any other is as good as none.
        if (own % 90 != 0)
            own = 0;
        const long long turned = ((own + turn) % 360 + 360) % 360;
        if (turned == 0)
            copy.removeKey("/Rotate");
        else
            copy.replaceKey("/Rotate", QPDFObjectHandle::newInteger(turned));
    }
};

OutputDocument::OutputDocument() : d(std::make_unique<Impl>()) {}
OutputDocument::~OutputDocument() = default;

void OutputDocument::appendPage(InputDocument& from, int index) {
    d->copyPages(from.source_, {index}, Impl::Copy::Page);
}

void OutputDocument::appendAllPages(InputDocument& from, const StepProgress& step) {
    d->copyPages(from.source_, allIndexes(from.pageCount()), Impl::Copy::Whole, 0, step);
    // What is left to read of it is the data of its streams, when this document is written.
    from.source_->readThrough();
}

void OutputDocument::appendPages(InputDocument& from, const std::vector<int>& indexes, int turn,
                                 const StepProgress& step) {
    if (turn % 90 != 0)
        throw std::invalid_argument("pages are turned by a multiple of 90 degrees");
    for (int index : indexes) {
        if (index < 0 || index >= from.pageCount())
            throw std::out_of_range("no such page");
    }
    if (indexes == allIndexes(from.pageCount())) {
        d->copyPages(from.source_, indexes, Impl::Copy::Whole, turn % 360, step);
        from.source_->readThrough();
        return;
    }
    d->copyPages(from.source_, indexes, Impl::Copy::Part, turn % 360, step);
}

QString OutputDocument::protectedLike() const {
    const Source* like = d->protectedLike();
    return like ? like->path() : QString();
}

void OutputDocument::beOneOfASplit() {
    d->oneOfASplit = true;
}

int OutputDocument::pageCount() const {
    return d->pageCount;
}

const Notices& OutputDocument::notices() const {
    return d->notices;
}

std::int64_t OutputDocument::write(const QString& target, const QStringList& inputs,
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
            file.writeInLargePieces();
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
        // The data of the copied streams is read from the inputs now: what qpdf says of it
        // (data that does not decode, say) is said of the input it comes from.
        for (const std::shared_ptr<Source>& source : d->sources)
            d->warnings->forward(source->warningLog());
        // What the writer reads of the inputs is the data of their streams.
        struct WritingFrom {
            const std::vector<std::shared_ptr<Source>>& sources;
            explicit WritingFrom(const std::vector<std::shared_ptr<Source>>& s) : sources(s) {
                for (const std::shared_ptr<Source>& source : sources)
                    source->writingFrom(true);
            }
            ~WritingFrom() {
                for (const std::shared_ptr<Source>& source : sources)
                    source->writingFrom(false);
            }
        } writingFrom(d->sources);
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
    const std::int64_t size = like ? static_cast<std::int64_t>(std::ftell(file.stream()))
                                   : static_cast<std::int64_t>(spool.size());
    if (!like)
        file.noteSize(size);
    file.commit();
    return size;
}

}  // namespace pdf
