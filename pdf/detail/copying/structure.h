#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pdf {

// Called now and then during long walks, so that progress can be shown and a stop heard
// (by throwing out of it).
using StructureTick = std::function<void()>;

// The tag structure (structure tree) of one input, read once when first needed: every
// element and content item in reading order, with the page each item lies on, so that the
// part on any set of pages is found without walking the tree again.
//
// The walk is bounded (elements seen twice, depth, number of entries). A tree that breaks
// those bounds, or that the library cannot read, counts as unreadable: the input's pages
// are then copied without structure, and problem() says why.
class StructureSource {
  public:
    StructureSource(QPDF& source, const std::vector<QPDFObjectHandle>& pages);
    ~StructureSource();
    StructureSource(const StructureSource&) = delete;
    StructureSource& operator=(const StructureSource&) = delete;

    // Whether the input has a readable structure tree with anything in it (reads it).
    bool tagged(const StructureTick& tick = {});
    // Why the tree was left out; empty while it was not.
    const std::string& problem() const { return problem_; }
    // Marks the tree as unreadable.
    void fail(const std::string& why);

    struct Index;  // what the walk found (structure_index.h)

  private:
    friend class StructureTarget;
    Index& index(const StructureTick& tick = {});

    QPDF& source_;
    const std::vector<QPDFObjectHandle>& pages_;
    std::unique_ptr<Index> index_;
    std::string problem_;
};

// The structure tree of a document being built: the structure of every input that gets
// appended, in order, under one /StructTreeRoot with one parent tree, role map, class map
// and ID tree, written into the catalog by finish().
class StructureTarget {
  public:
    explicit StructureTarget(QPDF& target);
    ~StructureTarget();
    StructureTarget(const StructureTarget&) = delete;
    StructureTarget& operator=(const StructureTarget&) = delete;

    // Takes over the structure of `source` that belongs to `copied` pages (source page, its
    // copy), which must all have been copied from it already. With `whole`, the entire tree
    // (every page of the source was copied); otherwise the elements with content on those
    // pages and their ancestors. The copies lose the keys that tied them to the source's
    // parent tree and get new ones. When the source's tree is unreadable, the copies only
    // lose those keys and `source` records the problem.
    void append(StructureSource& source,
                const std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>& copied,
                const std::map<QPDFObjGen, QPDFObjectHandle>& copies, bool whole,
                const StructureTick& tick = {});

    // Writes the tree into the catalog (only when anything was appended). Call once, last.
    void finish();

    struct State;  // structure_copy.cpp's own

  private:
    std::unique_ptr<State> d;
};

}  // namespace pdf
