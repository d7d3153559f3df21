#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <string>
#include <utility>
#include <vector>

// Written by hand rather than with qpdf's QPDFNumberTreeObjectHelper and
// QPDFNameTreeObjectHelper, which build such trees by insertion: inserting a merged file's
// parent tree with them costs about forty times the instructions (4 % of a whole merge of a
// tagged 500-page file with itself), and the name-tree helper takes its keys as UTF-8 and
// writes them in an encoding of its own, so that an ID in PDFDocEncoding or UTF-16 would no
// longer be the bytes its element's /ID holds.

namespace pdf {

// The entries of a number tree (/Nums) or a name tree (/Names, keyed by the UTF-8 of each
// key, as qpdf's helpers key them), read whole and never repaired in the document: a node
// that is no node (a number where a dictionary or an array should stand), a key of the wrong
// kind, a loop or a tree deeper than any document's is left out, warned of through the
// document's warnings (so that the run tells it as a repair), and the rest is read. Where a
// key stands twice, the first counts.
std::map<long long, QPDFObjectHandle> readNumberTree(QPDFObjectHandle root);
std::map<std::string, QPDFObjectHandle> readNameTree(QPDFObjectHandle root);

// A number tree (/Nums) of `items`, which must be sorted by key and have no key twice, made
// indirect in `target`: one node when they are few, else leaves and inner nodes of at most 64
// entries with their /Limits under a root of /Kids.
QPDFObjectHandle writeNumberTree(QPDF& target,
                                 const std::vector<std::pair<long long, QPDFObjectHandle>>& items);

// A name tree (/Names) of `items`, sorted by their bytes and none twice, in the same shape.
// Each key is written as the very bytes given, as the objects that name themselves by it
// (an element's /ID, say) hold it.
QPDFObjectHandle writeNameTree(QPDF& target,
                               const std::vector<std::pair<std::string, QPDFObjectHandle>>& items);

}  // namespace pdf
