#pragma once

#include "pdf/hooks.h"
#include "pdf/notice.h"
#include "pdf/output_file.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The program's only door to the PDF library. Every failure leaves it as pdf::Error.
namespace pdf {

class Source;
struct PagesFound;

// A bookmark of a file, as a split at its bookmarks takes it.
struct Bookmark {
    QString title;
    int level = 1;  // 1: the top level
    int page = -1;  // the page (counted from 0) it leads to; -1: none of the file's pages
};

// A PDF file opened for reading. The library reads it lazily, so the file stays open for as
// long as this object and every OutputDocument made from it are alive.
class InputDocument {
  public:
    // Asks `hooks.password` for a password when the file needs one, until one opens it.
    // `opening` hears how far the reading of a big file's pages has come.
    explicit InputDocument(const QString& path, const RunHooks& hooks = {},
                           const StepProgress& opening = {});
    // A later reading of a file that a first reading opens: opens it and, where it may take
    // the first's pages, leaves them to findPagesLike(); else finds its own at once.
    struct PagesLater {};
    InputDocument(const QString& path, const RunHooks& hooks, const StepProgress& opening,
                  PagesLater);
    ~InputDocument();
    InputDocument(const InputDocument&) = delete;
    InputDocument& operator=(const InputDocument&) = delete;

    const QString& path() const;
    int pageCount() const;
    // The number that page `index` (counted from 0) has in the file, counted from 1: its
    // place in the file's list of pages, where entries that are no pages, left out, still
    // take their numbers.
    int pageNumber(int index) const;
    // Whether this reading and `other` read the same version of the same file: its size,
    // time and identity as each found them when it opened the file. Safe to ask while
    // another thread uses `other`.
    bool readsSameVersionAs(const InputDocument& other) const;

    // What this reading found of the file's pages, for later readings of the same version of
    // the file to take: each then parses only the pages it copies, not the whole page tree.
    // Null where they may not: a file of a few pages (fewer than some thousands), one read
    // with a repair, or one whose pages need more of the document than themselves to be
    // copied alone (a form, tag structure, a signature).
    std::shared_ptr<const PagesFound> pagesToShare() const;
    // For a reading opened with PagesLater whose pages are still to be found: takes the pages
    // `first` found (from pagesToShare() of a reading of the same version of the file), or
    // without `first` finds them itself (`opening` hears of it). Throws Error as the
    // constructor does.
    void findPagesLike(const PagesFound* first, const StepProgress& opening = {});

    // Where pages share resource dictionaries, removes from each page's resources the fonts,
    // images and forms its content never uses as the page is copied, so that a copy of one
    // page carries only what it shows (a reading that copies some of the pages cuts down only
    // those). Call before copying pages; the file on disk is not touched. Returns whether
    // they share. `shares`: what another reading of the same version of the file returned,
    // which spares this one the look through every page that finds it out.
    bool dropUnusedSharedResources(const StepProgress& step = {},
                                   std::optional<bool> shares = std::nullopt);
    // Reads the tag structure (of a tagged file) ahead, so that copying the first page does
    // not pause for it; `step` hears of it now and then. Copying reads it when not done.
    void readStructure(const StepProgress& step = {});

    // Reads ahead what copying all the pages needs (or pages `indexes`, when given): every
    // page with all it refers to, the tag structure and the form fields, so that the copy
    // does not wait for the file. Reads nothing the copy would not read, so it brings up no
    // other warnings.
    void readAhead(const std::vector<int>& indexes = {});

    // Lets go of what was read of the file once all its pages have been copied into a
    // document that is still to be written: that document reads the data of its streams from
    // the file itself. Nothing can be copied from it afterwards, and the document written
    // must not take its document information from it. Keeps everything of a protected file,
    // whose protection the document may take over when it is written.
    void releaseParsed();

    // The file's bookmarks down to `maxLevel`, in the outline's order.
    std::vector<Bookmark> bookmarks(int maxLevel);
    // About how many bytes a file made of pages `indexes` (counted from 0) takes: what those
    // pages use, each object once however many of them use it, and what every file made of
    // the document carries. Compression makes the file written smaller, seldom larger.
    std::int64_t estimateBytes(const std::vector<int>& indexes);

    // Whether the file is protected: by a password to open it, or by restrictions on what
    // may be done with it. Files made from its pages are protected the same way.
    bool isProtected() const;

    // What reading the file brought up that the person should know of (repairs, say).
    Notices notices() const;
    // How many warnings the library has given about the file so far.
    long warningCount() const;
    // Names `output` among the files made from parts that warned, when warnings came up
    // since there were `warningsBefore`.
    void noteOutput(const QString& output, long warningsBefore);

  private:
    friend class OutputDocument;
    std::shared_ptr<Source> source_;  // shared with the documents made of its pages
};

// A new PDF document, built from pages of input documents and written once.
class OutputDocument {
  public:
    OutputDocument();
    ~OutputDocument();
    OutputDocument(const OutputDocument&) = delete;
    OutputDocument& operator=(const OutputDocument&) = delete;

    // Appends one page (counted from 0) with what it needs to be displayed: resources,
    // annotations and form fields; links to the page itself keep working.
    void appendPage(InputDocument& from, int index);
    // Appends every page in order; links between them keep pointing at the right pages, and
    // the document's bookmarks come along, after those already here. `step` hears how many
    // pages are copied.
    //
    // Both keep each page's layers and page label. The document written takes the document
    // information, metadata, language and viewer settings of its first source, and the
    // protection of `protectedLike()`; identical streams are written once.
    void appendAllPages(InputDocument& from, const StepProgress& step = {});
    // Appends pages `indexes` (counted from 0, in the order given, none twice) as a part of
    // the document: what comes with all pages comes with these as far as it concerns them.
    // Links and bookmarks to pages left out lose their target and are left out; a field keeps
    // the widgets of these pages only; the tag structure, what has content on them; each page
    // its label. Each copy is turned by `turn` degrees clockwise (0, 90, 180 or 270) on top of
    // its own rotation. All pages in order, unturned, is appendAllPages().
    void appendPages(InputDocument& from, const std::vector<int>& indexes, int turn = 0,
                     const StepProgress& step = {});

    int pageCount() const;

    // The document is one of the files a split writes of its source: of appendPages(), the
    // links to pages in its other files are told (LinksToOtherFiles), and the bookmarks of
    // those pages, which are in those files, are not.
    void beOneOfASplit();

    // The source whose protection the document is written with: the first that needed a
    // password to be opened, or else the first with restrictions; empty when none is
    // protected.
    QString protectedLike() const;

    // What building and writing the document brought up that the person should know of.
    const Notices& notices() const;

    // Writes the document as a complete PDF file at `target`, never onto one of `inputs`.
    // The file appears only once it is complete. `progress` hears the percentage written;
    // answering false stops the write (throwing Cancelled) and leaves no file. Fails with
    // ChangedWhileRead, leaving no file, when an input changed while it was read.
    // Returns the size of the file written.
    std::int64_t write(const QString& target, const QStringList& inputs,
                       const std::function<bool(int percent)>& progress = {},
                       Durability durability = Durability::Now);

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace pdf
