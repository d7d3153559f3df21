#pragma once

#include "pdf/detail/links.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>

namespace pdf {

// Appends the bookmarks (outline) of `source` to those of `target`, as they were: titles,
// nesting, colours and styles, open or closed, each pointing at the copy of its page.
// A bookmark whose page was not copied keeps its title and loses only its target. The walk
// is bounded, so a damaged outline that loops ends it early instead of hanging.
void appendOutline(QPDF& target, QPDF& source,
                   const std::map<QPDFObjGen, QPDFObjectHandle>& pageCopies, LinkFixer& links);

}  // namespace pdf
