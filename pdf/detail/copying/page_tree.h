#pragma once

#include "pdf/detail/engine_only.h"

#include "pdf/hooks.h"

#include <qpdf/QPDF.hh>

#include <functional>
#include <vector>

namespace pdf {

// Deeper than this, a page tree is rebuilt flat before the library walks it.
constexpr int kMaxPageTreeDepth = 20000;

// The library walks the page tree recursively, which a hostile file a million levels deep
// would take beyond any stack. Real files are a few levels deep; when this one is deeper
// than kMaxPageTreeDepth, its pages are hung directly below the root, in the same order,
// each with the attributes it inherited (resources, boxes, rotation), so that every page
// looks as before. Only the document in memory changes, never the file.
//
// Looking through the tree reads every page object of the file, the longest part of opening
// a big one; `step` hears how many of the tree's nodes have been read. Returns the depth of
// the tree as it was found.
int flattenDeepPageTree(QPDF& pdf, const StepProgress& step = {});

// How far up a page's /Parent chain what it inherits is looked for, where the tree does not
// lead to the page or is hidden; a reading of a file whose pages another reading of it found
// may take them only from a tree no deeper.
constexpr int kMaxInheritingDepth = 64;

// Hides the page tree of a reading that takes its pages from another (qpdf walks the whole
// tree, parsing every page, whenever a page is copied): the document in memory gets an empty
// tree (written in the catalog itself: a new object would have qpdf parse every object of the
// file first), and each page is given what it inherits just before it is copied
// (giveInherited).
// Only for a tree that the other reading walked without a fault: one whose nodes all say
// they are nodes and its pages pages. The file is never touched.
void hidePageTree(QPDF& pdf);
// Whether every value the tree's inner nodes hand down to their pages (resources, boxes,
// rotation) is an object of its own or a number or name. qpdf, before it copies a page of a
// tree it walked, makes any other an object of its own, and a reading with its tree hidden
// cannot without parsing the whole file: its copies would differ from the walking reading's.
bool inheritsOnlyObjectsAndScalars(QPDF& pdf);
// Gives `page` of a document whose tree is hidden what it inherits through its /Parent
// (resources, boxes, rotation), where it does not have its own, as qpdf gives it before it
// copies a page.
void giveInherited(QPDFObjectHandle page);

// Takes out of the page tree every entry that is neither a page nor a node above pages: a
// string, a number, an array, a stream or a null (a missing object) where a page should
// stand, which qpdf would otherwise hand on as a page and write out as no valid page. Returns
// the positions of the entries taken out, counted from 1 in page order, every entry of the
// tree taking one, so that the pages that stay can keep their numbers. Walks the tree as
// qpdf does (an entry with /Kids is a node), without recursion; call after
// flattenDeepPageTree() and before the pages are first asked for.
//   [page, (text), page]      => {2}, the tree then [page, page]
//   [[page, 42], null, page]  => {2, 3}
// A node written as a stream whose dictionary says it is a page, or a node with kids, is
// taken for the dictionary it says it is.
//
// In a document that has no object number left for qpdf to give (`roomForObjects` false),
// the entries qpdf would copy into new objects, a page written inline and a page listed
// again, are placed under free numbers of the engine's own (FreeNumbers); taken out as well
// where none is left.
std::vector<int> removeNonPages(QPDF& pdf, bool roomForObjects = true);

// In a document with no object number left, gives every page, in memory, what it inherits
// from the page tree (resources, boxes, rotation), values written inline as copies of their
// own, and takes it off the tree's inner nodes: qpdf, which does the same as it copies a
// page, would make each value written inline an object of its own.
void pushInheritedWithoutObjects(QPDF& pdf);

// A page tree that qpdf refuses, or that leads to fewer pages than its /Count says, mended
// from the page objects the file holds: each page the tree leads to (once, in its order),
// then each page object of the file it does not lead to, in the file's order, hung directly
// below the root, each with what it inherited (from the tree, or from its own /Parent).
// Nothing changes when that finds no more pages than `atLeast`. Only the document in memory
// changes, never the file. Needs a root /Pages dictionary that is an indirect object, or an
// object number for one. Returns how many pages the tree itself led to, or -1 when it
// changed nothing.
int mendPageTree(QPDF& pdf, size_t atLeast);

// The first `count` pages the page tree leads to, found without qpdf's own walk of it (which
// changes the tree), for a look at them before the pages are listed.
std::vector<QPDFObjectHandle> firstPagesOfTree(QPDF& pdf, size_t count);

// The number of pages the root of the page tree says it holds (its /Count), or -1.
long long claimedPageCount(QPDF& pdf);

// Reads every object that `pages` refer to, directly or through others, as a copy of the
// pages into another document reads them: not into the page tree's inner nodes, nor from
// one page into another (a copy of a page stops at both). Stream data is not read.
// Afterwards copying the pages finds everything parsed, so that the reading can be done
// ahead, on another thread.
void readReachable(const std::vector<QPDFObjectHandle>& pages);

// Calls `object` for every object that a copy of `pages` copies (the pages themselves
// among them), each indirect one once.
void forEachCopiedObject(const std::vector<QPDFObjectHandle>& pages,
                         const std::function<void(QPDFObjectHandle)>& object);

// Calls `stream` for every stream that a copy of `pages` copies, each once.
void forEachCopiedStream(const std::vector<QPDFObjectHandle>& pages,
                         const std::function<void(QPDFObjectHandle)>& stream);

}  // namespace pdf
