#pragma once

#include "pdf/detail/engine_only.h"

#include "pdf/detail/reading/file_input.h"
#include "pdf/document.h"
#include "pdf/hooks.h"
#include "pdf/notice.h"
#include "pdf/platform/native_file.h"

#include <QString>
#include <QStringList>
#include <qpdf/PDFVersion.hh>
#include <qpdf/QPDF.hh>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QPDFAcroFormDocumentHelper;

namespace pdf {

class LinkFixer;
class PageFieldsView;
class ResourcePruner;
class StructureSource;
class WarningLog;

// What a reading of a file found of its pages, for later readings of the same version of it
// to take (Source::findPagesLike) instead of walking the page tree themselves.
struct PagesFound {
    std::vector<QPDFObjGen> pages;
};

// One input file opened for reading: qpdf's reading of it, its pages, and the helpers that
// copying its pages needs, each made when first asked for.
//
// Ownership: an InputDocument holds its source, and every OutputDocument that copied pages
// of it shares it until it has been written: the copied streams' data is read from the
// source's file only then. Once release() has let go of what was parsed, only the file is
// left, and asking for the document or its pages is a logic error.
//
// One thread at a time: qpdf's objects are not shared between threads. The merge's
// read-ahead opens a source on its own thread and hands it over whole.
class Source {
  public:
    // Opens `path`, asking `hooks.password` for a password when the file needs one, until
    // one opens it; `opening` hears how far the reading of a big file's pages has come.
    // Throws Error.
    Source(const QString& path, const RunHooks& hooks, const StepProgress& opening);
    // Opens `path` as above, but where it might take the pages another reading of the file
    // found, leaves them to findPagesLike(), once a first reading has found its own.
    struct PagesLater {};
    Source(const QString& path, const RunHooks& hooks, const StepProgress& opening, PagesLater);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    const QString& path() const { return path_; }
    int pageCount() const { return static_cast<int>(reading_.pages.size()); }
    // The number page `index` has in the file, counted from 1, where entries of the page
    // tree that are no pages keep theirs.
    int pageNumber(int index) const;
    const std::vector<QPDFObjectHandle>& pages() const { return reading_.pages; }
    QPDFObjectHandle page(int index) const { return reading_.pages[static_cast<size_t>(index)]; }
    QPDF& document();  // throws std::logic_error once released
    const PDFVersion& version() const { return version_; }

    bool isSigned() const { return signed_; }
    // It would not open without a password.
    bool needsPassword() const { return reading_.needsPassword; }
    // Protected by a password to open it or by restrictions; never released.
    bool isProtected() const;
    bool isReleased() const { return released_; }
    // Whether qpdf has object numbers left to give in the document (a hostile file may leave
    // none): what it would make of the document's objects must then be done otherwise.
    bool roomForObjects() const { return reading_.roomForObjects; }
    // The run's stop, as the reading of this file hears it.
    const std::function<bool()>& stopRequested() const { return stopRequested_; }

    // The file: which one it is as it was opened, its size, and whether it is still so.
    const native::FileIdentity& identity() const;
    qpdf_offset_t fileSize() const;
    // All but the data of its streams has been read (see FileInput::rest()).
    void readThrough();
    void verifyUnchanged();
    // While a document made of its pages is written, what is read of the file is the data of
    // its streams, which does not count towards the bound on parsing.
    void writingFrom(bool writing);

    QPDFAcroFormDocumentHelper& forms();
    LinkFixer& links();
    PageFieldsView& pageFields();
    StructureSource& structure();
    // The file's bookmarks down to `maxLevel` (InputDocument::bookmarks).
    std::vector<Bookmark> bookmarks(int maxLevel);
    // About how many bytes a file of pages `indexes` takes (InputDocument::estimateBytes).
    std::int64_t estimateBytes(const std::vector<int>& indexes);

    // What later readings of the same version of the file may take of this reading's pages,
    // or null: for a file of a few pages, one read with a fault or a repair, or one whose
    // pages need more of the document than themselves (a form, tag structure, a signature).
    std::shared_ptr<const PagesFound> pagesToShare();
    // For a reading opened with PagesLater whose pages are still to be found: takes the pages
    // `first` found, and then parses only the pages it copies and what they use, not the
    // whole tree; without `first`, finds them as any reading does (`opening` hears of it).
    // `first` comes from a reading of the same version of the file.
    void findPagesLike(const PagesFound* first, const StepProgress& opening);

    // Cuts field trees too deep for a copy of the whole document, once.
    void limitFields();
    // Notes page `index` when its content cannot be decoded.
    void checkContent(int index);

    // Decides whether pages share resources (`shares`: another reading's answer); when they
    // do, each page is cut down to what it uses as it is about to be copied (beforeCopy).
    bool dropUnusedSharedResources(const StepProgress& step, std::optional<bool> shares);
    // Whatever page `index` needs before its copy: its resources cut down, when they are.
    void beforeCopy(int index);
    // Reads what copying pages `indexes` needs, ahead of the copy.
    void readAhead(const std::vector<int>& indexes);
    void readStructure(const StepProgress& step);
    // Lets go of what was parsed; keeps everything of a protected file.
    void release();

    long warningCount() const;
    // Where qpdf's warnings about the file go.
    const std::shared_ptr<WarningLog>& warningLog() const { return reading_.warnings; }
    void noteOutput(const QString& output, long warningsBefore);
    Notices notices() const;

  private:
    // What one reading of the file is: qpdf's, through its own FileInput, and the pages it
    // found. A file qpdf refused, or whose page tree led to fewer pages than it says, is
    // read a second time, and the reading that found more pages is kept.
    struct Reading {
        std::shared_ptr<FileInput> input;
        std::shared_ptr<WarningLog> warnings;
        std::shared_ptr<QPDF> qpdf;
        std::vector<QPDFObjectHandle> pages;
        std::vector<int> notPages;     // positions of the tree's entries that are no pages
        std::vector<int> pageNumbers;  // each page's number, where `notPages` stand between
        bool roomForObjects = true;
        bool needsPassword = false;
        long long claimed = -1;   // the pages the tree says it holds, where it says so
        long long found = 0;      // the pages found (`pages` goes once the reading is let go)
        int mendedFromTree = -1;  // with the tree mended: the pages the tree itself led to
        int treeDepth = 0;        // the page tree's, as it was found
    };
    void openReading(const RunHooks& hooks, const FileInput::Presentation& presentation);
    void open(const char* password, const FileInput::Presentation& presentation);
    bool openWithoutClaimedEncryption(const FileInput::Presentation& presentation);
    // Opens the file; returns qpdf's refusal where reading it again rebuilt may help.
    std::exception_ptr openFirst(const RunHooks& hooks);
    void findPagesAfter(const RunHooks& hooks, const StepProgress& opening,
                        std::exception_ptr refused);
    void describe();  // what the document says of itself: signed, its version
    // Opened without a fault or a repair, of a document of many pages that stand alone: what
    // another reading found of its pages may be taken (the other having been read alike).
    bool mayTakePages() const;
    void findPages(const StepProgress& opening);
    void readAgainRebuilt(const RunHooks& hooks, const StepProgress& opening,
                          std::exception_ptr refused);

    QString path_;
    std::function<bool()> stopRequested_;
    Reading reading_;  // the one kept
    PDFVersion version_;
    bool signed_ = false;
    bool released_ = false;
    // Opened with PagesLater and its pages not found yet: how to ask for a password again.
    std::optional<RunHooks> later_;
    bool treeHidden_ = false;  // took its pages from another reading (hidePageTree)

    std::unique_ptr<QPDFAcroFormDocumentHelper> forms_;
    std::unique_ptr<LinkFixer> links_;
    std::unique_ptr<PageFieldsView> pageFields_;
    std::unique_ptr<StructureSource> structure_;
    std::unique_ptr<ResourcePruner> pruner_;  // while pages share resources
    std::string structureProblem_;            // kept when the structure goes
    bool fieldDepthLimited_ = false;
    long widgetsUnhooked_ = 0;            // widgets whose /Parent was no field
    std::map<QPDFObjGen, bool> decodes_;  // whether a content stream's data can be decoded
    std::set<int> undecodablePages_;      // numbers of pages whose content cannot be

    QStringList warnedOutputs_;  // files written from pages that made qpdf warn

    // For estimateBytes(): the objects each page uses and their sizes, each page's when first
    // asked for, and what every file made of the document carries.
    std::map<QPDFObjGen, std::int64_t> objectBytes_;
    std::vector<std::vector<QPDFObjGen>> pageObjects_;
    std::int64_t everyFileBytes_ = -1;
    // The last estimate, which the next one goes on from when it asks for the same pages and
    // one more (as a part grows page by page).
    std::vector<int> estimated_;
    std::set<QPDFObjGen> estimatedObjects_;
    std::int64_t estimatedBytes_ = 0;
};

}  // namespace pdf
