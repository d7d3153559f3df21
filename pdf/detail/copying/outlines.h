#pragma once

#include "pdf/detail/engine_only.h"

#include "pdf/detail/copying/links.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <string>
#include <vector>

namespace pdf {

struct OutlineCopied {
    long leftOut = 0;  // bookmarks beyond the walk's bounds (depth, number, loops)
    long cut = 0;      // of a part: bookmarks of pages left out
};

// Appends the bookmarks (outline) of `source` to those of `target`, as they were: titles,
// nesting, colours and styles, open or closed, each pointing at the copy of its page.
// Of the whole document (`part` false), a bookmark whose page was not copied keeps its title
// and loses only its target; of a part (some of its pages), it is left out, its bookmarks of
// pages copied taking its place. The walk is bounded (depth, number, loops), so a damaged
// outline ends it early instead of hanging; bookmarks beyond those bounds are left out.
OutlineCopied appendOutline(QPDF& target, QPDF& source,
                            const std::map<QPDFObjGen, QPDFObjectHandle>& pageCopies,
                            LinkFixer& links, bool part = false);

// A bookmark as a split at the bookmarks takes it.
struct OutlineItem {
    std::string title;      // UTF-8
    int level = 1;          // 1: the top level
    QPDFObjectHandle page;  // the page it leads to; null where it leads to none
};

// The bookmarks of `source` down to `maxLevel`, in the outline's order, walked as the copy
// walks them (bounded in depth and number, loops broken).
std::vector<OutlineItem> readOutline(QPDF& source, LinkFixer& links, int maxLevel);

}  // namespace pdf
