#pragma once

#include "pdf/hooks.h"
#include "pdf/notice.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace pdf {
class InputDocument;
}

// The ways a split cuts its file into files: a page each (the split of old), page ranges, a
// number of pages each, the bookmarks, a size each file stays within, blank separator sheets.
// Engine: QtCore and the PDF engine only.
namespace split {

struct Way {
    enum class Kind {
        EachPage,   // 「1 ページずつ（標準）」
        Ranges,     // 「ページ範囲ごと」: one file per range typed, in the order typed
        EveryN,     // 「一定のページ数ごと」: `every` pages a file, the last one shorter
        Bookmarks,  // 「しおりごと」: a file from each bookmark's page to the next one's
        MaxSize,  // 「ファイルサイズの上限ごと」: as many pages a file as stay within
        BlankPages,  // 「白紙のページで区切る」: files end at blank pages, which are left out
    };
    Kind kind = Kind::EachPage;
    QString ranges;          // Ranges: as typed ("1-3, 4-10, 11-"), read as the page dialog reads
    int every = 2;           // EveryN: pages a file, 1 to the page count
    int level = 1;           // Bookmarks: the deepest level cut at (1: the top level only)
    double megabytes = 10;   // MaxSize: the size each file stays within, in MB (10^6 bytes)
    std::vector<int> blank;  // BlankPages: the pages (from 0) found blank, as the window's
                             // preview helper finds them; the run takes them as given

    bool isEachPage() const { return kind == Kind::EachPage; }
    // A way that fits any file (a page each, N pages, a size, blank sheets) as against one made
    // for the file it was chosen for (its ranges, a bookmark level below the top).
    bool fitsAnyFile() const {
        return kind != Kind::Ranges && !(kind == Kind::Bookmarks && level > 1);
    }
};

// One file a split writes: its pages, and for a bookmark's file the bookmark's title.
struct Part {
    std::vector<int> pages;  // counted from 0, in the order they are written
    QString title;           // a bookmark's title, as the file shows it; else empty
};

// What a way makes of a file.
struct Plan {
    std::vector<Part> parts;
    QString problem;       // why the way cannot cut this file, in plain words; empty when fine
    pdf::Notices notices;  // what the person should know before (and is told after) the run:
                           // bookmarks that lead nowhere or out of order, pages alone over
                           // the size (for the size way, estimated)
};

// The name of a part's file: one page keeps the split's own name (見積書-div-007.pdf); several
// are named by their first and last page, each padded as a page's number is
// (見積書-div-001-005.pdf); a bookmark's part adds its title, made a name Windows takes
// (報告書-div-004-012-第1章 概要.pdf). `numbers`: each page's number in the file (from 1);
// `folder`: where it goes, whose path's length the name keeps within what Windows takes.
// Names of one plan are unique (partNames() makes them so).
QStringList partNames(const QString& stem, const std::vector<Part>& parts,
                      const std::vector<int>& numbers, const QString& folder);

// Looks at a file the way the run reads it, for the dialog that chooses the way: its pages,
// its bookmarks and what each way makes of it. Opens the file once (asking `hooks.password`
// when it needs one) and keeps it open; every call is made on the thread that made it (the
// library's objects never pass between threads). Throws pdf::Error.
class Planner {
  public:
    explicit Planner(const QString& input, const pdf::RunHooks& hooks = {});
    ~Planner();
    Planner(const Planner&) = delete;
    Planner& operator=(const Planner&) = delete;

    int pageCount() const;
    // The deepest level of bookmarks that lead to a page of the file (0: none; at most 3).
    int bookmarkLevels() const;
    // Each page's number in the file (from 1), for partNames().
    const std::vector<int>& pageNumbers() const;
    // What `way` makes of the file. The size way estimates each file from the objects its
    // pages use and may take a while on a big file: `progress` hears how far it has come
    // (and may throw pdf::Cancelled to stop it).
    Plan plan(const Way& way, const pdf::StepProgress& progress = {});

  private:
    std::unique_ptr<pdf::InputDocument> document_;
};

}  // namespace split
