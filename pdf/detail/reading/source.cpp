#include "pdf/detail/reading/source.h"

#include "pdf/detail/copying/forms.h"
#include "pdf/detail/copying/links.h"
#include "pdf/detail/copying/outlines.h"
#include "pdf/detail/copying/page_tree.h"
#include "pdf/detail/copying/resources.h"
#include "pdf/detail/copying/structure.h"
#include "pdf/detail/objects/object_tools.h"
#include "pdf/detail/objects/qpdf_errors.h"
#include "pdf/detail/objects/warnings.h"
#include "pdf/detail/reading/claimed_encryption.h"
#include "pdf/detail/reading/encryption.h"
#include "pdf/detail/reading/file_input.h"
#include "pdf/detail/reading/passwords.h"
#include "pdf/detail/reading/signatures.h"
#include "pdf/error.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace pdf {
namespace {

PDFVersion parseVersion(const std::string& text, int extension = 0) {
    int major = 0, minor = 0;
    if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) != 2)
        return PDFVersion(1, 3);
    return PDFVersion(major, minor, extension);
}

// Whether the document leaves qpdf object numbers to give to objects it makes: qpdf gives
// the next after the highest it knows, that of an object the file holds or of one it refers
// to (the trailer, say, a missing object), whatever the trailer's /Size says. A few are not
// enough: qpdf makes one for each page and value it copies in the input. qpdf takes no
// object numbered above a third of the file's length (as it is shown to it), so only a file
// that long has its table looked through. (A reference deep in the file to a number higher
// than any object's is parsed as null once the file is open, and takes no number.)
bool leavesObjectNumbers(QPDF& pdf, qpdf_offset_t shownSize) {
    constexpr long long kRoomNeeded = 1 << 24;
    constexpr long long kLast = std::numeric_limits<int>::max();
    long long highest = 0;
    for (const auto& [key, value] : pdf.getTrailer().getDictAsMap()) {
        if (value.isIndirect())
            highest = std::max<long long>(highest, value.getObjectID());
    }
    if (shownSize / 3 >= kLast - kRoomNeeded) {
        const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
        if (!table.empty())
            highest = std::max<long long>(highest, table.rbegin()->first.getObj());
    }
    return highest < kLast - kRoomNeeded;
}

// Whether reading the file again, with its cross-reference table rebuilt from the objects it
// holds, may find what qpdf did not: its catalog or its page tree.
bool rebuildMayHelp(const QPDFExc& e) {
    static const char* const kNotFound[] = {
        "unable to find /Root dictionary",
        "unable to find page tree",
        "unable to find any pages while recovering damaged file",
        "unable to find trailer dictionary while recovering damaged file",
    };
    const std::string& detail = e.getMessageDetail();
    return e.getErrorCode() == qpdf_e_damaged_pdf &&
           std::find(std::begin(kNotFound), std::end(kNotFound), detail) != std::end(kNotFound);
}

}  // namespace

Source::Source(const QString& path, const RunHooks& hooks, const StepProgress& opening)
    : path_(path), stopRequested_(hooks.stopRequested) {
    try {
        findPagesAfter(hooks, opening, openFirst(hooks));
        describe();
    } catch (...) {
        rethrowAsReadError(path_);
    }
}

Source::Source(const QString& path, const RunHooks& hooks, const StepProgress& opening, PagesLater)
    : path_(path), stopRequested_(hooks.stopRequested) {
    try {
        std::exception_ptr refused = openFirst(hooks);
        if (!refused && mayTakePages()) {
            later_ = hooks;
            return;
        }
        // A reading that could take no other's pages finds its own at once.
        findPagesAfter(hooks, opening, refused);
        describe();
    } catch (...) {
        rethrowAsReadError(path_);
    }
}

std::exception_ptr Source::openFirst(const RunHooks& hooks) {
    try {
        openReading(hooks, {});
    } catch (const QPDFExc& e) {
        if (!rebuildMayHelp(e))
            throw;
        return std::current_exception();
    }
    return nullptr;
}

void Source::findPagesAfter(const RunHooks& hooks, const StepProgress& opening,
                            std::exception_ptr refused) {
    if (refused) {
        readAgainRebuilt(hooks, opening, refused);
        return;
    }
    try {
        findPages(opening);
    } catch (const Error& e) {
        if (e.failure() != Failure::NoPages || reading_.needsPassword)
            throw;
        refused = std::current_exception();
    } catch (const QPDFExc&) {
        if (reading_.needsPassword)
            throw;
        refused = std::current_exception();
    }
    // A tree that leads to fewer pages than it says, where the file's own objects gave no
    // more: the rebuilt reading may find them.
    if (refused || (!reading_.needsPassword &&
                    reading_.claimed > static_cast<long long>(reading_.pages.size())))
        readAgainRebuilt(hooks, opening, refused);
}

void Source::describe() {
    signed_ = pdf::isSigned(*reading_.qpdf);
    version_ = parseVersion(reading_.qpdf->getPDFVersion(), reading_.qpdf->getExtensionLevel());
    // A catalog may raise the version that the header states.
    QPDFObjectHandle catalogVersion = reading_.qpdf->getRoot().getKey("/Version");
    if (catalogVersion.isName())
        version_.updateIfGreater(parseVersion(catalogVersion.getName().substr(1)));
}

namespace {

// A document of fewer pages is read whole by every reading: its later readings walk its tree
// beside the first, in the time the first takes, and then copy faster than readings that
// parse their pages as they go. Beyond, what every reading would hold of every page (some
// 2 KB a page) costs more than it saves.
constexpr long long kPagesTakenFrom = 4000;

// Whether copying a page of `pdf` needs no more of the document than the page and what it
// refers to: no form, whose fields span pages, and no tag structure, which maps its pages.
bool pagesStandAlone(QPDF& pdf) {
    QPDFObjectHandle root = pdf.getRoot();
    return !root.hasKey("/AcroForm") && !root.hasKey("/StructTreeRoot");
}

}  // namespace

bool Source::mayTakePages() const {
    return warningCount() == 0 && !reading_.warnings->sawRebuild() &&
           claimedPageCount(*reading_.qpdf) >= kPagesTakenFrom && pagesStandAlone(*reading_.qpdf);
}

std::shared_ptr<const PagesFound> Source::pagesToShare() {
    if (released_ || later_ || !reading_.qpdf || !mayTakePages() || !reading_.notPages.empty() ||
        reading_.mendedFromTree >= 0 || !reading_.roomForObjects ||
        reading_.treeDepth > kMaxInheritingDepth || signed_ ||
        reading_.claimed != static_cast<long long>(reading_.pages.size()) ||
        !inheritsOnlyObjectsAndScalars(*reading_.qpdf))
        return nullptr;
    auto found = std::make_shared<PagesFound>();
    found->pages.reserve(reading_.pages.size());
    for (const QPDFObjectHandle& page : reading_.pages)
        found->pages.push_back(page.getObjGen());
    return found;
}

void Source::findPagesLike(const PagesFound* first, const StepProgress& opening) {
    if (!later_)
        return;  // found already
    const RunHooks hooks = *later_;
    later_.reset();
    try {
        if (first) {
            QPDF& pdf = *reading_.qpdf;
            reading_.pages.reserve(first->pages.size());
            for (const QPDFObjGen& og : first->pages)
                reading_.pages.push_back(pdf.getObject(og));
            reading_.claimed = static_cast<long long>(reading_.pages.size());
            reading_.found = reading_.claimed;
            hidePageTree(pdf);
            treeHidden_ = true;
        } else {
            findPagesAfter(hooks, opening, nullptr);
        }
        describe();
    } catch (...) {
        rethrowAsReadError(path_);
    }
}

Source::~Source() = default;

void Source::openReading(const RunHooks& hooks, const FileInput::Presentation& presentation) {
    reading_.needsPassword = openAskingPassword(
        path_, hooks.password, [&](const char* password) { open(password, presentation); },
        [&] { return openWithoutClaimedEncryption(presentation); });
    // A password-less file that only a rebuilt trailer says is encrypted: what the library
    // decrypts of its plain pages is noise.
    if (!reading_.needsPassword && reading_.qpdf->isEncrypted() &&
        reading_.warnings->sawRebuild() && !pagesReadPlain(*reading_.qpdf)) {
        Reading encrypted = std::move(reading_);
        if (!openWithoutClaimedEncryption(presentation))
            reading_ = std::move(encrypted);
    }
}

void Source::open(const char* password, const FileInput::Presentation& presentation) {
    reading_ = Reading{};
    reading_.input = std::make_shared<FileInput>(path_);
    reading_.input->stopWhen(stopRequested_);
    reading_.input->present(presentation);
    reading_.warnings =
        std::make_shared<WarningLog>(reading_.input->getName(), reading_.input->size());
    reading_.qpdf = newQpdf(reading_.warnings);
    reading_.qpdf->processInputSource(reading_.input, password);
}

bool Source::openWithoutClaimedEncryption(const FileInput::Presentation& presentation) {
    if (!reading_.warnings || !reading_.warnings->sawRebuild())
        return false;
    TrailerEncryption trailers = findTrailerEncryption(path_);
    if (!trailers.someWithout || trailers.hidden.empty())
        return false;
    FileInput::Presentation without = presentation;
    without.masks.insert(without.masks.end(), trailers.hidden.begin(), trailers.hidden.end());
    try {
        open(nullptr, without);
        if (reading_.qpdf->isEncrypted() || !pagesReadPlain(*reading_.qpdf))
            return false;
    } catch (const QPDFExc&) {
        return false;
    }
    reading_.warnings->note(
        "the trailer rebuilt from the file's objects says it is encrypted, but another of its "
        "trailers does not and its pages read without: read as not encrypted");
    return true;
}

void Source::readAgainRebuilt(const RunHooks& hooks, const StepProgress& opening,
                              std::exception_ptr refused) {
    Reading first = std::move(reading_);
    bool better = false;
    try {
        FileInput::Presentation rebuilt;
        rebuilt.rebuild = true;
        openReading(hooks, rebuilt);
        findPages(opening);
        better = refused || reading_.pages.size() > first.pages.size();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        // what the first reading found stands
    }
    if (!better) {
        reading_ = std::move(first);
        if (refused)
            std::rethrow_exception(refused);
        return;
    }
    std::string why = "read again with the cross-reference table rebuilt from the file's objects";
    if (refused) {
        try {
            std::rethrow_exception(refused);
        } catch (const std::exception& e) {
            why += std::string(", as ") + e.what();
        } catch (...) {
        }
    } else {
        why += ", as the page tree led to fewer pages than it says";
    }
    reading_.warnings->note(why);
}

void Source::findPages(const StepProgress& opening) {
    QPDF& pdf = *reading_.qpdf;
    reading_.claimed = claimedPageCount(pdf);
    // A tree with no entries is a document without pages; one whose entries are none of
    // them pages, or no tree at all, is a damaged file. Without a tree qpdf's own walk
    // fails as it fails for any damage, so that is looked at first.
    reading_.treeDepth = flattenDeepPageTree(pdf, opening);
    // qpdf makes objects of its own in a document it walks or copies pages of; a (hostile)
    // file may leave it no object number to give. Then what it would make is not asked of it.
    reading_.roomForObjects = leavesObjectNumbers(pdf, reading_.input->shownSize());
    std::exception_ptr treeRefused;
    try {
        if (!pdf.getRoot().getKey("/Pages").isDictionary())
            throw Error(Failure::NoPages, path_, QStringLiteral("the file has no page tree"));
        reading_.notPages = removeNonPages(pdf, reading_.roomForObjects);
        if (!reading_.roomForObjects)
            pushInheritedWithoutObjects(pdf);
        reading_.pages = pdf.getAllPages();
    } catch (const QPDFExc&) {
        treeRefused = std::current_exception();
    } catch (const Error&) {
        treeRefused = std::current_exception();
    }
    // A tree qpdf refuses, or one that leads to fewer pages than it says: the file's page
    // objects it does not lead to come back, unless that finds no more.
    if (treeRefused || reading_.claimed > static_cast<long long>(reading_.pages.size())) {
        const size_t had = treeRefused ? 0 : reading_.pages.size();
        const int fromTree =
            reading_.roomForObjects || reading_.qpdf->getRoot().getKey("/Pages").isIndirect()
                ? mendPageTree(pdf, had)
                : -1;
        if (fromTree >= 0) {
            reading_.mendedFromTree = fromTree;
            reading_.notPages.clear();
            reading_.pages = pdf.getAllPages();
            treeRefused = nullptr;
        }
    }
    if (treeRefused)
        std::rethrow_exception(treeRefused);
    reading_.found = static_cast<long long>(reading_.pages.size());
    reading_.pageNumbers.clear();
    if (reading_.notPages.empty())
        return;
    if (reading_.pages.empty()) {
        throw Error(Failure::NoPages, path_,
                    QStringLiteral("none of the %1 entries of the page tree is a page")
                        .arg(reading_.notPages.size()));
    }
    for (int number = 1, gap = 0; reading_.pageNumbers.size() < reading_.pages.size(); ++number) {
        if (gap < static_cast<int>(reading_.notPages.size()) && reading_.notPages[gap] == number)
            ++gap;
        else
            reading_.pageNumbers.push_back(number);
    }
}

int Source::pageNumber(int index) const {
    return reading_.pageNumbers.empty() ? index + 1
                                        : reading_.pageNumbers[static_cast<size_t>(index)];
}

QPDF& Source::document() {
    if (released_)
        throw std::logic_error("a released document was asked for its objects");
    return *reading_.qpdf;
}

bool Source::isProtected() const {
    return reading_.qpdf && pdf::isProtected(*reading_.qpdf);
}

const native::FileIdentity& Source::identity() const {
    return reading_.input->identity();
}

qpdf_offset_t Source::fileSize() const {
    return reading_.input->size();
}

void Source::readThrough() {
    reading_.input->rest();
}

void Source::writingFrom(bool writing) {
    reading_.input->countReads(!writing);
}

void Source::verifyUnchanged() {
    reading_.input->verifyUnchanged();
}

QPDFAcroFormDocumentHelper& Source::forms() {
    if (!forms_)
        forms_ = std::make_unique<QPDFAcroFormDocumentHelper>(document());
    return *forms_;
}

LinkFixer& Source::links() {
    if (!links_)
        links_ = std::make_unique<LinkFixer>(document());
    return *links_;
}

PageFieldsView& Source::pageFields() {
    if (!pageFields_)
        pageFields_ = std::make_unique<PageFieldsView>(document());
    return *pageFields_;
}

StructureSource& Source::structure() {
    if (!structure_)
        structure_ = std::make_unique<StructureSource>(document(), reading_.pages);
    return *structure_;
}

std::vector<Bookmark> Source::bookmarks(int maxLevel) {
    try {
        std::map<QPDFObjGen, int> indexOf;
        for (int index = 0; index < pageCount(); ++index)
            indexOf.emplace(page(index).getObjGen(), index);
        std::vector<Bookmark> found;
        for (const OutlineItem& item : readOutline(document(), links(), maxLevel)) {
            Bookmark bookmark;
            bookmark.title = QString::fromStdString(item.title);
            bookmark.level = item.level;
            if (item.page) {
                auto at = indexOf.find(item.page.getObjGen());
                if (at != indexOf.end())
                    bookmark.page = at->second;
            }
            found.push_back(bookmark);
        }
        return found;
    } catch (...) {
        rethrowAsReadError(path_);
    }
}

namespace {

// The bytes an object takes in a file: its dictionary or value written out, and a stream's
// data as it stands.
std::int64_t bytesOf(QPDFObjectHandle object) {
    constexpr std::int64_t kObjectFrame = 40;  // "n 0 obj", "endobj", the table's entry
    if (object.isStream()) {
        QPDFObjectHandle length = object.getDict().getKey("/Length");
        const std::int64_t data =
            length.isInteger() ? std::max<long long>(length.getIntValue(), 0) : 0;
        return kObjectFrame + static_cast<std::int64_t>(object.getDict().unparse().size()) + data;
    }
    return kObjectFrame + static_cast<std::int64_t>(object.unparse().size());
}

}  // namespace

std::int64_t Source::estimateBytes(const std::vector<int>& indexes) {
    try {
        const auto sizeOf = [this](QPDFObjectHandle object) {
            auto [at, isNew] = objectBytes_.try_emplace(object.getObjGen(), 0);
            if (isNew)
                at->second = bytesOf(object);
            return at->second;
        };
        if (everyFileBytes_ < 0) {
            // The file's frame, its catalog and information, and what the document carries
            // into each of its files: its metadata and output intents.
            everyFileBytes_ = 2048;
            QPDFObjectHandle root = document().getRoot();
            std::set<QPDFObjGen> counted;
            for (const char* key : {"/Metadata", "/OutputIntents"}) {
                forEachCopiedObject({root.getKey(key)}, [&](QPDFObjectHandle object) {
                    if (object.isIndirect() && counted.insert(object.getObjGen()).second)
                        everyFileBytes_ += sizeOf(object);
                });
            }
        }
        pageObjects_.resize(static_cast<size_t>(pageCount()));
        // Going on from the last estimate where these are its pages and more.
        const bool goesOn = !estimated_.empty() && indexes.size() > estimated_.size() &&
                            std::equal(estimated_.begin(), estimated_.end(), indexes.begin());
        if (!goesOn) {
            estimated_.clear();
            estimatedObjects_.clear();
            estimatedBytes_ = everyFileBytes_;
        }
        std::set<QPDFObjGen>& used = estimatedObjects_;
        std::int64_t& bytes = estimatedBytes_;
        for (size_t k = estimated_.size(); k < indexes.size(); ++k) {
            const int index = indexes[k];
            std::vector<QPDFObjGen>& objects = pageObjects_[static_cast<size_t>(index)];
            if (objects.empty()) {
                beforeCopy(index);  // what a page file of it carries of shared resources
                forEachCopiedObject({page(index)}, [&](QPDFObjectHandle object) {
                    if (object.isIndirect()) {
                        sizeOf(object);
                        objects.push_back(object.getObjGen());
                    }
                });
            }
            for (const QPDFObjGen& og : objects) {
                if (used.insert(og).second)
                    bytes += objectBytes_[og];
            }
        }
        estimated_ = indexes;
        return bytes;
    } catch (...) {
        rethrowAsReadError(path_);
    }
}

void Source::limitFields() {
    if (!fieldDepthLimited_) {
        widgetsUnhooked_ = limitFieldDepth(document(), reading_.pages);
        fieldDepthLimited_ = true;
    }
}

// A viewer cannot show a page whose content cannot be decoded, and `qpdf --check` refuses the
// file it is copied into. Whatever its filters, a content stream is decoded once, its data
// thrown away: a filter no reader knows (or one for images) is as undecodable as broken
// data. The writer would copy such data as it stands.
void Source::checkContent(int index) {
    for (QPDFObjectHandle stream : contentStreams(page(index))) {
        if (!isFiltered(stream))
            continue;  // plain data
        auto [known, isNew] = decodes_.try_emplace(stream.getObjGen(), true);
        if (isNew) {
            Pl_Discard discard;
            bool filtered = false;
            // Run-length data too (qpdf's "specialized" level), not images'.
            const bool read =
                stream.pipeStreamData(&discard, &filtered, 0, qpdf_dl_specialized, true, false);
            known->second = read && filtered;
        }
        if (!known->second)
            undecodablePages_.insert(pageNumber(index));
    }
}

bool Source::dropUnusedSharedResources(const StepProgress& step, std::optional<bool> shares) {
    try {
        if (step)
            step(0, 1);
        const bool sharing = shares ? *shares : sharesResources(document());
        if (sharing && !pruner_)
            pruner_ = std::make_unique<ResourcePruner>(document());
        if (step)
            step(1, 1);
        return sharing;
    } catch (...) {
        rethrowAsReadError(path_);
    }
}

void Source::beforeCopy(int index) {
    if (treeHidden_)
        giveInherited(page(index));
    if (pruner_)
        pruner_->prunePage(page(index));
}

void Source::readAhead(const std::vector<int>& indexes) {
    try {
        limitFields();
        std::vector<QPDFObjectHandle> pages;
        for (int index : indexes)
            pages.push_back(page(index));
        readReachable(pages);
        for (int index : indexes)
            checkContent(index);
        readStructure({});
    } catch (...) {
        rethrowAsReadError(path_);
    }
}

void Source::readStructure(const StepProgress& step) {
    try {
        structure().tagged([&] {
            if (step)
                step(0, 1);
        });
        if (step)
            step(1, 1);
    } catch (...) {
        rethrowAsReadError(path_);
    }
}

void Source::release() {
    if (released_ || reading_.needsPassword || isProtected())
        return;
    if (structure_)
        structureProblem_ = structure_->problem();
    structure_.reset();
    pageFields_.reset();
    links_.reset();
    forms_.reset();
    pruner_.reset();
    reading_.pages.clear();
    reading_.qpdf.reset();
    released_ = true;
}

long Source::warningCount() const {
    return reading_.warnings ? reading_.warnings->count() : 0;
}

void Source::noteOutput(const QString& output, long warningsBefore) {
    if (warningCount() > warningsBefore)
        warnedOutputs_.append(output);
}

Notices Source::notices() const {
    Notices notices;
    const auto notice = [&](Notice::Kind kind) -> Notice& {
        Notice& added = notices.emplace_back();
        added.kind = kind;
        added.file = path_;
        return added;
    };
    if (warningCount() > 0) {
        Notice& repaired = notice(Notice::Kind::Repaired);
        repaired.count = warningCount();
        repaired.details = reading_.warnings->first();
        repaired.outputs = warnedOutputs_;
    }
    // Entries or pages of the file, told by their numbers.
    const auto numbered = [&](Notice::Kind kind, const auto& numbers) {
        if (numbers.empty())
            return;
        Notice& told = notice(kind);
        told.count = static_cast<long>(numbers.size());
        for (int number : numbers)
            told.details.append(QString::number(number));
    };
    if (signed_)
        notice(Notice::Kind::SignaturesNotCarried);
    numbered(Notice::Kind::NotPagesLeftOut, reading_.notPages);
    const long long found = reading_.found;
    const QString claimed = reading_.claimed >= 0 ? QString::number(reading_.claimed) : QString();
    if (reading_.mendedFromTree >= 0) {
        Notice& told = notice(Notice::Kind::PagesRecovered);
        told.count = static_cast<long>(found);
        told.details = {claimed, QString::number(reading_.mendedFromTree)};
    } else if (reading_.claimed > found) {
        Notice& told = notice(Notice::Kind::PagesMissing);
        told.count = static_cast<long>(found);
        told.details = {claimed};
    }
    if (const long unhooked = widgetsUnhooked_ + (pageFields_ ? pageFields_->unhooked() : 0)) {
        Notice& told = notice(Notice::Kind::WidgetsNotFields);
        told.count = unhooked;
    }
    numbered(Notice::Kind::ContentUndecodable, undecodablePages_);
    const std::string& problem = structure_ ? structure_->problem() : structureProblem_;
    if (!problem.empty())
        notice(Notice::Kind::StructureDropped).details.append(QString::fromStdString(problem));
    return notices;
}

}  // namespace pdf
