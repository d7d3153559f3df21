#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace pdf {

// Something a run did that the person should read about although the run completed: it
// never ends with a plain "done" when anything was repaired, left out or changed.
struct Notice {
    enum class Kind {
        Repaired,              // the library repaired damage in `file` while reading it
        BookmarksLeftOut,      // `count` bookmarks of `file` lay beyond the outline's limits
        StructureDropped,      // the tag structure of `file` could not be read and was left out
        Protected,             // the merged file is protected as `file` is
        NotPagesLeftOut,       // `count` entries of the page tree of `file` were no pages; their
                               // positions (from 1) are `details`
        ContentUndecodable,    // the content of pages `details` of `file` could not be
                               // decoded and was copied as it stands
        SignaturesNotCarried,  // `file` is signed; its signatures were left out
        ConformanceDropped,    // the merged file does not claim what the top entry claims
                               // (`details`: "PDF/A-2b"), since `file` does not claim it alike
        WidgetsNotFields,      // `count` form widgets of `file` hung from something that is no
                               // field, and were copied as annotations that are no fields
        LinksCut,              // `count` links and bookmarks of `file` pointed at pages left
                               // out of the merged file, and lost their targets
        LinksToOtherFiles,     // `count` links of `file` pointed at pages that a split wrote
                               // into other files, and lost their targets
        PagesRecovered,        // the page tree of `file` was broken: its `count` pages were
                               // found among the file's objects, `details` the pages the tree
                               // said it holds (or "") and those it led to itself
        PagesMissing,          // the page tree of `file` says it holds `details` pages; only
                               // `count` were found
        BookmarksOdd,          // `count` bookmarks of `file` (their titles the first few
                               // `details`) lead to no page or to an earlier page than the one
                               // before them: a split at the bookmarks cut at the others, in
                               // page order
        PagesOverSize,         // `count` pages of `file` (their numbers `details`) are each
                               // larger alone than the size each file was to stay within, and
                               // were written each as a file of its own
    };
    Kind kind = Kind::Repaired;
    QString file;         // the input concerned
    long count = 0;       // warnings, bookmarks, ... as the kind says
    QStringList details;  // the library's own words, the first few
    QStringList outputs;  // the files written from what it concerns, where known
};

using Notices = std::vector<Notice>;

}  // namespace pdf
