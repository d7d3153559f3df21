#include "pdf/detail/reading/source.h"

#include "pdf/detail/reading/encryption.h"
#include "pdf/detail/reading/file_input.h"
#include "pdf/detail/copying/forms.h"
#include "pdf/detail/copying/links.h"
#include "pdf/detail/copying/page_tree.h"
#include "pdf/detail/reading/passwords.h"
#include "pdf/detail/objects/qpdf_errors.h"
#include "pdf/detail/copying/resources.h"
#include "pdf/detail/reading/signatures.h"
#include "pdf/detail/copying/structure.h"
#include "pdf/detail/objects/warnings.h"
#include "pdf/error.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>

#include <cstdio>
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

// Whether the document leaves qpdf an object number to give to an object it makes: the next
// after the highest that the cross-reference table holds (its /Size) or that the trailer
// names. qpdf's own count would read the whole table first.
bool leavesObjectNumbers(QPDF& pdf) {
    constexpr int kLast = std::numeric_limits<int>::max();
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle size = trailer.getKey("/Size");
    if (size.isInteger() && size.getIntValue() > kLast)
        return false;
    for (auto [key, value] : trailer.ditems()) {
        if (value.isIndirect() && value.getObjectID() == kLast)
            return false;
    }
    return true;
}

}  // namespace

Source::Source(const QString& path, const RunHooks& hooks, const StepProgress& opening)
    : path_(path), stopRequested_(hooks.stopRequested) {
    try {
        needsPassword_ = openAskingPassword(path_, hooks.password,
                                            [this](const char* password) { open(password); });
        findPages(opening);
        signed_ = pdf::isSigned(*qpdf_);
        version_ = parseVersion(qpdf_->getPDFVersion(), qpdf_->getExtensionLevel());
        // A catalog may raise the version that the header states.
        QPDFObjectHandle catalogVersion = qpdf_->getRoot().getKey("/Version");
        if (catalogVersion.isName())
            version_.updateIfGreater(parseVersion(catalogVersion.getName().substr(1)));
    } catch (...) {
        rethrowAsReadError(path_);
    }
}

Source::~Source() = default;

void Source::open(const char* password) {
    input_ = std::make_shared<FileInput>(path_);
    input_->stopWhen(stopRequested_);
    warnings_ = std::make_shared<WarningLog>(input_->getName(), input_->size());
    qpdf_ = newQpdf(warnings_);
    qpdf_->processInputSource(input_, password);
}

void Source::findPages(const StepProgress& opening) {
    // A tree with no entries is a document without pages; one whose entries are none of
    // them pages, or no tree at all, is a damaged file. Without a tree qpdf's own walk
    // fails as it fails for any damage, so that is looked at first.
    if (!qpdf_->getRoot().getKey("/Pages").isDictionary())
        throw Error(Failure::NoPages, path_, QStringLiteral("the file has no page tree"));
    flattenDeepPageTree(*qpdf_, opening);
    // qpdf makes objects of its own in a document it walks or copies pages of; a (hostile)
    // file may leave it no object number to give. Then what it would make is not asked of it.
    const bool roomForObjects = leavesObjectNumbers(*qpdf_);
    notPages_ = removeNonPages(*qpdf_, roomForObjects);
    if (!roomForObjects)
        pushInheritedWithoutObjects(*qpdf_);
    roomForObjects_ = roomForObjects;
    pages_ = qpdf_->getAllPages();
    if (notPages_.empty())
        return;
    if (pages_.empty()) {
        throw Error(Failure::NoPages, path_,
                    QStringLiteral("none of the %1 entries of the page tree is a page")
                        .arg(notPages_.size()));
    }
    for (int number = 1, gap = 0; pageNumbers_.size() < pages_.size(); ++number) {
        if (gap < static_cast<int>(notPages_.size()) && notPages_[gap] == number)
            ++gap;
        else
            pageNumbers_.push_back(number);
    }
}

int Source::pageNumber(int index) const {
    return pageNumbers_.empty() ? index + 1 : pageNumbers_[static_cast<size_t>(index)];
}

QPDF& Source::document() {
    if (released_)
        throw std::logic_error("a released document was asked for its objects");
    return *qpdf_;
}

bool Source::isProtected() const {
    return qpdf_ && pdf::isProtected(*qpdf_);
}

const native::FileIdentity& Source::identity() const {
    return input_->identity();
}

qpdf_offset_t Source::fileSize() const {
    return input_->size();
}

void Source::readThrough() {
    input_->rest();
}

void Source::verifyUnchanged() {
    input_->verifyUnchanged();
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
        structure_ = std::make_unique<StructureSource>(document(), pages_);
    return *structure_;
}

void Source::limitFields() {
    if (!fieldDepthLimited_) {
        widgetsUnhooked_ = limitFieldDepth(document(), pages_);
        fieldDepthLimited_ = true;
    }
}

// A viewer cannot show a page whose content cannot be decoded, and `qpdf --check` refuses the
// file it is copied into. Whatever its filters, a content stream is decoded once, its data
// thrown away: a filter no reader knows (or one for images) is as undecodable as broken
// data. The writer would copy such data as it stands.
void Source::checkContent(int index) {
    QPDFObjectHandle contents = page(index).getKey("/Contents");
    std::vector<QPDFObjectHandle> streams =
        contents.isArray() ? contents.getArrayAsVector() : std::vector{contents};
    for (QPDFObjectHandle stream : streams) {
        if (!stream.isStream())
            continue;
        QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
        if (filter.isNull() || (filter.isArray() && filter.getArrayNItems() == 0))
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
    if (released_ || needsPassword_ || isProtected())
        return;
    if (structure_)
        structureProblem_ = structure_->problem();
    structure_.reset();
    pageFields_.reset();
    links_.reset();
    forms_.reset();
    pruner_.reset();
    pages_.clear();
    qpdf_.reset();
    released_ = true;
}

long Source::warningCount() const {
    return warnings_ ? warnings_->count() : 0;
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
        repaired.details = warnings_->first();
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
    numbered(Notice::Kind::NotPagesLeftOut, notPages_);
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
