#pragma once

#include "pdf/detail/engine_only.h"

// What the structure files share: the index of a source's tree (StructureSource::Index), the
// entries it lists and the bounds of the walk. Only the structure files include it.

#include "pdf/detail/copying/structure.h"
#include "pdf/detail/objects/object_tools.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pdf {

// Bounds of the walk. Office documents nest a dozen levels at most and carry a few dozen
// elements a page; these let through documents of many thousands of pages.
constexpr int kStructureMaxDepth = 256;
constexpr size_t kStructureMaxEntries = 1000000;
constexpr long long kStructureMaxMcid = 1000000;
constexpr int kStructureMaxValueDepth = 32;   // attribute values, class map entries
constexpr size_t kStructureTickEvery = 2048;  // entries between two ticks

// A tree that breaks the bounds or cannot be read: it is left out.
struct StructureUnreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One element or content item of the tree, in reading order (a pre-order walk).
struct StructureEntry {
    enum class Kind : unsigned char { Element, Mcid, Mcr, Objr };
    Kind kind = Kind::Element;
    int parent = -1;          // the element it belongs to, -1 at the top
    int mcid = -1;            // marked-content id (Mcid, Mcr)
    QPDFObjGen page;          // the page it lies on; for an element its /Pg, own or inherited
    QPDFObjectHandle object;  // the element, MCR or OBJR dictionary
};

struct StructureSource::Index {
    bool tagged = false;
    std::vector<StructureEntry> entries;
    std::map<std::string, std::string> roles;  // the role map
    QPDFObjectHandle classes;                  // the class map
    QPDFObjectHandle lang;                     // the document's language
    ByObject<int> pageNumbers;                 // the source's pages
    ByObject<QPDFObjGen> annotationPages;      // each annotation's page

    // `page` when it is one of the source's pages, else no object.
    QPDFObjGen pageOf(QPDFObjectHandle page) const;

    // Reads the tree of `source`, whose pages are `pages`; throws StructureUnreadable.
    void read(QPDF& source, const std::vector<QPDFObjectHandle>& pages, const StructureTick& tick);

    // The entries that belong to `pages` (their content items and the elements above them),
    // in reading order. Costs what those entries are, not what the whole tree is.
    std::vector<int> partOn(const std::vector<QPDFObjGen>& pages);

    // Lets go of what was read (the tree turned out unreadable).
    void clear();

  private:
    void walk(QPDFObjectHandle root, const StructureTick& tick);

    ByObject<std::vector<int>> onPage_;  // content items by page, made when first asked
    bool onPageMade_ = false;
    std::vector<int> stamp_;  // which entries the part being taken holds
    int stampNow_ = 0;
};

}  // namespace pdf
