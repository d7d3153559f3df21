#pragma once

#include "pdf/detail/engine_only.h"

#include "pdf/detail/links.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>

namespace pdf {

// Appends the bookmarks (outline) of `source` to those of `target`, as they were: titles,
// nesting, colours and styles, open or closed, each pointing at the copy of its page.
// A bookmark whose page was not copied keeps its title and loses only its target. The walk
// is bounded (depth, number, loops), so a damaged outline ends it early instead of hanging;
// returns how many bookmarks lay beyond those bounds and were left out.
long appendOutline(QPDF& target, QPDF& source,
                   const std::map<QPDFObjGen, QPDFObjectHandle>& pageCopies, LinkFixer& links);

}  // namespace pdf
