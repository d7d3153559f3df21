/*
 * Carries the structure tree of tagged PDFs along when pages are copied into a new file.
 * StructureSource flattens a source's tree, when first asked, into a list of entries in reading
 * order that point to their parents. StructureTarget::append() picks the entries of the copied
 * pages and has a Copy rebuild them as new objects, set aside in run() and joined to the target's
 * State in commit(). finish() comes last and hangs the joined tree into the catalog. A tree that
 * cannot be read ends in StructureSource::fail(): the source then counts as untagged, while its
 * copied pages stay.
 */
#include "pdf/detail/structure.h"
#include "pdf/detail/objects.h"

#include <algorithm>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace pdf {
namespace {

// Bounds of the walk. Office documents nest a dozen levels at most and carry a few dozen
// elements a page; these let through documents of many thousands of pages.
constexpr int kMaxDepth = 256;
// Counts entries already made together with kids still waiting on the walk's stack; four times
// this number also bounds the parent tree lists that Copy::run() accepts.
constexpr size_t kMaxEntries = 1000000;
// An id becomes a position in a parent tree array, so a lone id of 1000000 already costs an array
// of 1000001 places.
constexpr long long kMaxMcid = 1000000;
constexpr int kMaxValueDepth = 32;  // attribute values, class map entries
constexpr int kTreeFanOut = 64;     // entries per node of the trees written
constexpr int kMaxRoleSteps = 32;   // role map chains
constexpr int kMaxRenames = 1000;   // tries for a free name on a clash

// The structure types every reader knows.
const std::set<std::string> kStandardTypes{
    "/Document", "/Part",    "/Art",   "/Sect",      "/Div",     "/BlockQuote", "/Caption",
    "/TOC",      "/TOCI",    "/Index", "/NonStruct", "/Private", "/P",          "/H",
    "/H1",       "/H2",      "/H3",    "/H4",        "/H5",      "/H6",         "/L",
    "/LI",       "/Lbl",     "/LBody", "/Table",     "/TR",      "/TH",         "/TD",
    "/THead",    "/TBody",   "/TFoot", "/Span",      "/Quote",   "/Note",       "/Reference",
    "/BibEntry", "/Code",    "/Link",  "/Annot",     "/Ruby",    "/RB",         "/RT",
    "/RP",       "/Warichu", "/WT",    "/WP",        "/Figure",  "/Formula",    "/Form"};
constexpr size_t kTickEvery = 2048;  // entries between two ticks

// Thrown when a tree breaks one of the bounds above or cannot be followed. It derives from
// std::exception, so index() and append() catch it and hand its text to fail() as the reason.
struct Unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Shifting the object number by 20 bits leaves the low bits to the generation, which is at most
// 65535 in a PDF: object 3, generation 0 gives 3145728, and generation 1 gives 3145729.
struct ObjGenHash {
    size_t operator()(const QPDFObjGen& og) const {
        return std::hash<long long>()((static_cast<long long>(og.getObj()) << 20) ^ og.getGen());
    }
};

template <typename T>
using ByObject = std::unordered_map<QPDFObjGen, T, ObjGenHash>;

// One element or content item of the tree, in reading order (a pre-order walk).
struct Entry {
    // Mcid is a bare integer among an element's kids, Mcr a dictionary that names the id along
    // with a page or stream, and Objr a reference to a whole object such as an annotation.
    enum class Kind : unsigned char { Element, Mcid, Mcr, Objr };
    Kind kind = Kind::Element;
    // An index into Index::entries. A parent is entered before its kids, so this is smaller than
    // the entry's own index; partOn() and Copy::run() rely on that to meet parents first.
    int parent = -1;          // the element it belongs to, -1 at the top
    int mcid = -1;            // marked-content id (Mcid, Mcr)
    QPDFObjGen page;          // the page it lies on; for an element its /Pg, own or inherited
    QPDFObjectHandle object;  // the element, MCR or OBJR dictionary
};

// Follows a role map from `type` to the type it finally stands for.
std::string resolveRole(const std::map<std::string, std::string>& roles, std::string type) {
    // The step bound ends circular maps: with /A mapped to /B and /B to /A, the 32 steps lead back
    // to /A, which is returned. A type without an entry, or mapped to itself, ends the chain at
    // once.
    for (int step = 0; step < kMaxRoleSteps; ++step) {
        auto next = roles.find(type);
        if (next == roles.end() || next->second == type)
            break;
        type = next->second;
    }
    return type;
}

// What a value says, written out (references followed), for telling whether two class map
// entries of different files mean the same. Bounded in depth and length.
void describe(QPDFObjectHandle value, int depth, std::string& out) {
    constexpr size_t kMaxLength = 65536;
    // `out` is shared by the whole recursion, so the length bound counts everything written so
    // far, not this value alone. A value that refers back to itself ends at one of the two bounds.
    if (depth > kMaxValueDepth || out.size() > kMaxLength) {
        out += '?';
        return;
    }
    if (value.isStream()) {
        out += "stream";
        value = value.getDict();
    }
    if (value.isDictionary()) {
        out += "<<";
        // getKeys() returns a sorted set, so two dictionaries that list the same keys in a
        // different order come out as the same text.
        for (const std::string& key : value.getKeys()) {
            out += key + ' ';
            describe(value.getKey(key), depth + 1, out);
            out += ' ';
        }
        out += ">>";
    } else if (value.isArray()) {
        out += '[';
        for (QPDFObjectHandle item : value.aitems()) {
            describe(item, depth + 1, out);
            out += ' ';
        }
        out += ']';
    } else {
        out += value.unparse();
    }
}

std::string describe(QPDFObjectHandle value) {
    std::string out;
    describe(value, 0, out);
    return out;
}

// An element may leave out its /Type, so a dictionary with a name as /S and a /P counts as well.
// Copy::value() asks this before copying an indirect object, as an attribute pointing into the
// source's tree would otherwise pull parts of that tree into the target.
bool isStructureObject(QPDFObjectHandle object) {
    if (!object.isDictionary())
        return false;
    QPDFObjectHandle type = object.getKey("/Type");
    return type.isNameAndEquals("/StructElem") || type.isNameAndEquals("/StructTreeRoot") ||
           type.isNameAndEquals("/MCR") || type.isNameAndEquals("/OBJR") ||
           (object.getKey("/S").isName() && object.hasKey("/P"));
}

// A number tree (/Nums) or name tree (/Names) of `items`, sorted by key, in nodes of at
// most kTreeFanOut entries.
QPDFObjectHandle writeTree(
    QPDF& target, const char* leafKey,
    const std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>& items) {
    // The lowest and highest key found anywhere below the node, kept beside it so that a parent's
    // /Limits can be made without reading the kids again.
    struct Node {
        QPDFObjectHandle node, low, high;
    };
    // Up to 64 items sit in the root itself, which then needs no /Kids and no /Limits. An empty
    // list gives a root with an empty array.
    if (items.size() <= static_cast<size_t>(kTreeFanOut)) {
        QPDFObjectHandle root = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle pairs = QPDFObjectHandle::newArray();
        for (const auto& [key, value] : items) {
            pairs.appendItem(key);
            pairs.appendItem(value);
        }
        root.replaceKey(leafKey, pairs);
        return target.makeIndirectObject(root);
    }
    const auto limits = [](const Node& first, const Node& last) {
        return QPDFObjectHandle::newArray({first.low, last.high});
    };
    std::vector<Node> level;
    // The items are cut into leaves in their given order, and the first and last key of a leaf
    // become its /Limits. This is why the caller must pass them sorted: a reader searches by these
    // limits.
    for (size_t start = 0; start < items.size(); start += kTreeFanOut) {
        const size_t end = std::min(items.size(), start + kTreeFanOut);
        QPDFObjectHandle pairs = QPDFObjectHandle::newArray();
        for (size_t i = start; i < end; ++i) {
            pairs.appendItem(items[i].first);
            pairs.appendItem(items[i].second);
        }
        QPDFObjectHandle leaf = QPDFObjectHandle::newDictionary();
        leaf.replaceKey(leafKey, pairs);
        leaf.replaceKey("/Limits",
                        QPDFObjectHandle::newArray({items[start].first, items[end - 1].first}));
        level.push_back(
            {target.makeIndirectObject(leaf), items[start].first, items[end - 1].first});
    }
    // Levels are added until the root can hold what is left. 5000 items make 79 leaves, more than
    // 64, so one pass groups them into two nodes of 64 and 15 kids, and the root gets those two.
    while (level.size() > static_cast<size_t>(kTreeFanOut)) {
        std::vector<Node> up;
        for (size_t start = 0; start < level.size(); start += kTreeFanOut) {
            const size_t end = std::min(level.size(), start + kTreeFanOut);
            QPDFObjectHandle kids = QPDFObjectHandle::newArray();
            for (size_t i = start; i < end; ++i)
                kids.appendItem(level[i].node);
            QPDFObjectHandle node = QPDFObjectHandle::newDictionary();
            node.replaceKey("/Kids", kids);
            node.replaceKey("/Limits", limits(level[start], level[end - 1]));
            up.push_back({target.makeIndirectObject(node), level[start].low, level[end - 1].high});
        }
        level = std::move(up);
    }
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (const Node& node : level)
        kids.appendItem(node.node);
    // The root goes without /Limits, which PDF gives to the nodes below it.
    QPDFObjectHandle root = QPDFObjectHandle::newDictionary();
    root.replaceKey("/Kids", kids);
    return target.makeIndirectObject(root);
}

// Removes from a copied page, its annotations and the form XObjects it draws the keys that
// tied them to the source's parent tree: in the new file those numbers mean nothing, or
// something else.
void forgetParentKeys(QPDFObjectHandle page) {
    if (page.hasKey("/StructParents"))
        page.removeKey("/StructParents");
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (annots.isArray()) {
        for (QPDFObjectHandle annot : annots.aitems())
            if (annot.isDictionary() && annot.hasKey("/StructParent"))
                annot.removeKey("/StructParent");
    }
    QPDFObjectHandle resources = page.getKey("/Resources");
    QPDFObjectHandle xobjects =
        resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
    if (xobjects.isDictionary()) {
        for (const std::string& name : xobjects.getKeys()) {
            QPDFObjectHandle xobject = xobjects.getKey(name);
            if (!xobject.isStream())
                continue;
            QPDFObjectHandle dict = xobject.getDict();
            // A form whose content holds marked items carries /StructParents, one that is a
            // content item as a whole carries /StructParent, so both are looked for.
            if (dict.hasKey("/StructParents"))
                dict.removeKey("/StructParents");
            if (dict.hasKey("/StructParent"))
                dict.removeKey("/StructParent");
        }
    }
}

}  // namespace

// What is known of a source's structure tree once it has been read. The vectors and maps refer to
// entries by index and to pages and annotations by object id, so no source object has to be
// searched again when a part is taken.
struct StructureSource::Index {
    bool tagged = false;
    std::vector<Entry> entries;
    std::map<std::string, std::string> roles;  // the role map
    QPDFObjectHandle classes;                  // the class map
    QPDFObjectHandle lang;                     // the document's language
    ByObject<int> pageNumbers;                 // the source's pages
    ByObject<QPDFObjGen> annotationPages;      // each annotation's page
    ByObject<std::vector<int>> onPage;         // content items by page, made when first asked
    bool onPageMade = false;
    // Runs parallel to `entries`. An entry is in the current part when its stamp equals stampNow,
    // so raising that number empties the set without touching the vector.
    std::vector<int> stamp;  // which entries the part being taken holds
    int stampNow = 0;

    // A default QPDFObjGen stands for no page. It is also the answer for a reference to something
    // outside the source's list of pages, and the callers then fall back on the parent's page.
    QPDFObjGen pageOf(QPDFObjectHandle page) const {
        if (page.isIndirect() && pageNumbers.count(page.getObjGen()))
            return page.getObjGen();
        return {};
    }

    void read(QPDF& source, const std::vector<QPDFObjectHandle>& pages, const StructureTick& tick) {
        QPDFObjectHandle catalog = source.getRoot();
        lang = catalog.getKey("/Lang");
        QPDFObjectHandle root = catalog.getKey("/StructTreeRoot");
        if (!root.isDictionary())
            return;
        // These maps must be filled before walk(), which looks up the pages that elements and
        // annotations lie on. emplace() keeps the first entry, so an annotation listed by two
        // pages belongs to the earlier one.
        for (size_t i = 0; i < pages.size(); ++i) {
            QPDFObjectHandle page = pages[i];
            pageNumbers.emplace(page.getObjGen(), static_cast<int>(i));
            QPDFObjectHandle annots = page.getKey("/Annots");
            if (annots.isArray())
                for (QPDFObjectHandle annot : annots.aitems())
                    if (annot.isIndirect())
                        annotationPages.emplace(annot.getObjGen(), page.getObjGen());
        }
        // Entries whose value is not a name are passed over, so getName() is called on names alone
        // and the type counts as unmapped.
        QPDFObjectHandle roleMap = root.getKey("/RoleMap");
        if (roleMap.isDictionary())
            for (const std::string& key : roleMap.getKeys())
                if (roleMap.getKey(key).isName())
                    roles.emplace(key, roleMap.getKey(key).getName());
        classes = root.getKey("/ClassMap");
        walk(root, tick);
        // A root whose kids hold no usable element leaves the source untagged, and append() then
        // copies nothing of it.
        tagged = std::any_of(entries.begin(), entries.end(),
                             [](const Entry& e) { return e.kind == Entry::Kind::Element; });
    }

    void walk(QPDFObjectHandle root, const StructureTick& tick) {
        struct Pending {
            QPDFObjectHandle kid;
            int parent;
            int depth;
        };
        // A stack in place of recursion, so that a deeply nested file cannot exhaust the call
        // stack. An entry is made when its kid is popped, which gives the pre-order that the
        // parent indexes depend on.
        std::vector<Pending> stack;
        std::unordered_set<QPDFObjGen, ObjGenHash> seen;
        const auto push = [&](QPDFObjectHandle kids, int parent, int depth) {
            if (kids.isArray()) {
                const int count = kids.getArrayNItems();
                // Checked before the kids are pushed, so an oversized array is refused before
                // memory is spent on it.
                if (stack.size() + entries.size() + static_cast<size_t>(count) > kMaxEntries)
                    throw Unreadable("structure tree: more than " + std::to_string(kMaxEntries) +
                                     " entries");
                // Pushed from last to first, so that the first kid is popped first and its whole
                // subtree is entered before the second kid.
                for (int i = count - 1; i >= 0; --i)
                    stack.push_back({kids.getArrayItem(i), parent, depth});
            } else if (!kids.isNull()) {
                // /K may hold a single kid without an array around it.
                stack.push_back({kids, parent, depth});
            }
        };
        // Anything but an integer, a missing /MCID included, becomes -1 and is refused like a
        // negative id; 1000000 still passes and 1000001 does not. One bad id makes the whole tree
        // unreadable, since the walk stops there.
        const auto markedContentId = [](QPDFObjectHandle id) {
            const long long mcid = id.isInteger() ? id.getIntValue() : -1;
            if (mcid < 0 || mcid > kMaxMcid)
                throw Unreadable("structure tree: marked-content id out of range");
            return static_cast<int>(mcid);
        };
        push(root.getKey("/K"), -1, 0);
        while (!stack.empty()) {
            // Ticks at 0, 2048, 4096 entries and so on. Kids that add no entry leave the count as
            // it is, so several ticks may come at the same number.
            if (tick && entries.size() % kTickEvery == 0)
                tick();
            if (entries.size() >= kMaxEntries)
                throw Unreadable("structure tree: more than " + std::to_string(kMaxEntries) +
                                 " entries");
            const Pending next = stack.back();
            stack.pop_back();
            QPDFObjectHandle kid = next.kid;
            // The page stored in the parent's entry already includes what the parent inherited, so
            // one look upwards is enough.
            const QPDFObjGen parentPage =
                next.parent >= 0 ? entries[static_cast<size_t>(next.parent)].page : QPDFObjGen();
            Entry entry;
            entry.parent = next.parent;
            if (kid.isInteger()) {
                // Content directly under the root has no element to belong to, and the parent tree
                // could name none for it.
                if (next.parent < 0)
                    continue;
                entry.kind = Entry::Kind::Mcid;
                entry.mcid = markedContentId(kid);
                entry.page = parentPage;
                entries.push_back(entry);
                continue;
            }
            if (!kid.isDictionary())
                continue;  // a null or a stray value: nothing to keep
            QPDFObjectHandle type = kid.getKey("/Type");
            if (type.isNameAndEquals("/MCR") || type.isNameAndEquals("/OBJR")) {
                if (next.parent < 0)
                    continue;
                entry.object = kid;
                entry.page = pageOf(kid.getKey("/Pg"));
                if (type.isNameAndEquals("/MCR")) {
                    entry.kind = Entry::Kind::Mcr;
                    entry.mcid = markedContentId(kid.getKey("/MCID"));
                } else {
                    QPDFObjectHandle object = kid.getKey("/Obj");
                    // A direct object has no id by which its copy in the target could be found.
                    if (!object.isIndirect())
                        continue;
                    entry.kind = Entry::Kind::Objr;
                    // The page that lists the annotation in its /Annots goes before the
                    // reference's own /Pg, because the annotation is copied along with that page.
                    auto annotation = annotationPages.find(object.getObjGen());
                    if (annotation != annotationPages.end())
                        entry.page = annotation->second;
                }
                if (entry.page == QPDFObjGen())
                    entry.page = parentPage;
                entries.push_back(entry);
                continue;
            }
            // Without a structure type this is no element. It is dropped together with whatever
            // hangs below it, as its /K is not pushed.
            if (!kid.getKey("/S").isName())
                continue;
            // An element met twice would be copied twice or walked in a circle, so the tree is
            // given up. Direct dictionaries have no id to compare; for them the depth and entry
            // bounds hold.
            if (kid.isIndirect() && !seen.insert(kid.getObjGen()).second)
                throw Unreadable("structure tree: an element contains itself or appears twice");
            // Top-level elements have depth 0, so the deepest one accepted has depth 255, the
            // 256th level.
            if (next.depth >= kMaxDepth)
                throw Unreadable("structure tree: nested deeper than " + std::to_string(kMaxDepth) +
                                 " levels");
            entry.kind = Entry::Kind::Element;
            entry.object = kid;
            entry.page = pageOf(kid.getKey("/Pg"));
            if (entry.page == QPDFObjGen())
                entry.page = parentPage;
            entries.push_back(entry);
            // The index of the entry just added becomes the parent of its kids, so the push has to
            // follow the push_back.
            push(kid.getKey("/K"), static_cast<int>(entries.size() - 1), next.depth + 1);
        }
    }

    // The entries that belong to `pages` (their content items and the elements above them),
    // in reading order. Costs what those entries are, not what the whole tree is.
    std::vector<int> partOn(const std::vector<QPDFObjGen>& pages) {
        // Made once and kept for later parts. Elements are left out because they are reached by
        // climbing from their content, and content without a page can belong to no part.
        if (!onPageMade) {
            onPageMade = true;
            for (size_t i = 0; i < entries.size(); ++i)
                if (entries[i].kind != Entry::Kind::Element && entries[i].page != QPDFObjGen())
                    onPage[entries[i].page].push_back(static_cast<int>(i));
            stamp.assign(entries.size(), 0);
        }
        // Stamps start at 0 and the first part uses 1, so the marks of earlier parts are out of
        // date from here on.
        ++stampNow;
        std::vector<int> part;
        for (const QPDFObjGen& page : pages) {
            auto items = onPage.find(page);
            if (items == onPage.end())
                continue;
            // Climbs from an item to the top and stops at the first entry already stamped, since
            // that one's ancestors are stamped too. With 0 a document, 1 and 3 paragraphs in it,
            // and 2 and 4 their items, item 2 adds 2, 1, 0 and item 4 adds 4, 3.
            for (int i : items->second)
                for (int k = i; k >= 0 && stamp[static_cast<size_t>(k)] != stampNow;
                     k = entries[static_cast<size_t>(k)].parent) {
                    stamp[static_cast<size_t>(k)] = stampNow;
                    part.push_back(k);
                }
        }
        // Back into reading order, which puts parents before their kids; Copy::run() needs that
        // and searches the part by bisection.
        std::sort(part.begin(), part.end());
        return part;
    }
};

// The tree is not read here but when index() is first asked for it.
StructureSource::StructureSource(QPDF& source, const std::vector<QPDFObjectHandle>& pages)
    : source_(source), pages_(pages) {}

StructureSource::~StructureSource() = default;

// Reads the tree on the first call. A tree that failed keeps its emptied Index, so it is not
// walked again; after the two resets below index_ is empty and the next call starts over.
StructureSource::Index& StructureSource::index(const StructureTick& tick) {
    if (!index_) {
        index_ = std::make_unique<Index>();
        try {
            index_->read(source_, pages_, tick);
        } catch (const std::bad_alloc&) {
            // Lack of memory says nothing about the tree, so no problem is recorded. This handler
            // must stand before the one for std::exception, from which bad_alloc derives.
            index_.reset();
            throw;
        } catch (const std::exception& e) {
            fail(e.what());
        } catch (...) {
            index_.reset();  // stopped halfway: read again when asked again
            throw;
        }
    }
    return *index_;
}

bool StructureSource::tagged(const StructureTick& tick) {
    // index() comes first because reading may call fail(), which sets problem_.
    return index(tick).tagged && problem_.empty();
}

// Keeps the first reason and empties the index, so that later calls find an untagged source.
// append() also calls it when the tree was readable but could not be joined to the target.
void StructureSource::fail(const std::string& why) {
    if (problem_.empty())
        problem_ = why.empty() ? std::string("structure tree unreadable") : why;
    if (index_) {
        index_->tagged = false;
        index_->entries = {};
        index_->onPage = {};
        index_->stamp = {};
    }
}

// What the sources appended so far have added up to. Copy reads it to avoid clashes and changes
// most of it in commit(); finish() turns it into the tree's root dictionary.
struct StructureTarget::State {
    QPDF& target;
    QPDFObjectHandle root;
    std::vector<QPDFObjectHandle> top;  // top-level elements, in order
    // Keys come from nextKey, which only rises, so the pairs are already in the order that
    // writeTree() needs.
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> parentTree;
    long long nextKey = 0;
    std::map<std::string, std::string> roles;
    std::set<std::string> types;  // the types of the elements in the tree, as they stand
    std::map<std::string, std::pair<std::string, QPDFObjectHandle>> classes;  // meaning, copy
    std::map<std::string, QPDFObjectHandle> ids;
    std::map<std::string, int> idSuffixes;  // the next number to try for a taken ID
    QPDFObjectHandle lang;
    // Set by the first source whose structure is copied, even if that one states no language;
    // later sources then leave `lang` alone.
    bool langTaken = false;
    bool finished = false;

    explicit State(QPDF& t) : target(t) {}
};

namespace {

// Copies the part of one source's tree into the target, keeping everything new aside until
// commit(), so that a source whose tree turns out unreadable halfway leaves no trace.
class Copy {
  public:
    using State = StructureTarget::State;
    using Index = StructureSource::Index;

    // Prepares the names and annotation pairs that run() needs. Joining the role and class maps
    // can already throw Unreadable, which append() handles like a failure in run().
    Copy(State& out, Index& in, const std::map<QPDFObjGen, QPDFObjectHandle>& copies,
         const std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>& copied)
        : out_(out), in_(in), copies_(copies) {
        for (auto [from, to] : copied) {
            QPDFObjectHandle fromAnnots = from.getKey("/Annots");
            QPDFObjectHandle toAnnots = to.getKey("/Annots");
            // Annotations are paired by position, which means nothing when the lists differ in
            // length. Such a page is left out here, and objectCopy() then drops the references to
            // its annotations.
            if (!fromAnnots.isArray() || !toAnnots.isArray() ||
                fromAnnots.getArrayNItems() != toAnnots.getArrayNItems())
                continue;
            for (int i = 0; i < fromAnnots.getArrayNItems(); ++i) {
                QPDFObjectHandle annot = fromAnnots.getArrayItem(i);
                if (annot.isIndirect() && toAnnots.getArrayItem(i).isDictionary())
                    annotations_.emplace(annot.getObjGen(), toAnnots.getArrayItem(i));
            }
        }
        // Made before the first element, as top-level elements point to it with /P. It stays out
        // of the catalog until finish().
        if (!out_.root.isInitialized())
            out_.root = out_.target.makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /StructTreeRoot >>"));
        if (!out_.langTaken) {
            out_.langTaken = true;
            if (in_.lang.isString())
                out_.lang = QPDFObjectHandle::newString(in_.lang.getStringValue());
        }
        // Settled before run(), because element_() looks up the target's names for types and
        // classes as it copies.
        mergeRoles();
        mergeClasses();
    }

    // Copies the entries `part` (indices in reading order; every entry's element among them).
    void run(const std::vector<int>& part, const StructureTick& tick) {
        // A handle left uninitialized means that nothing was made at that position. Content items
        // stay so in both lists; for an element, kids_ holds the array that later entries append
        // to.
        made_.assign(part.size(), QPDFObjectHandle());
        kids_.assign(part.size(), QPDFObjectHandle());
        // IDs first: a table cell names its header cells by ID, perhaps ones that come later.
        for (size_t at = 0; at < part.size(); ++at) {
            const Entry& entry = in_.entries[static_cast<size_t>(part[at])];
            if (entry.kind != Entry::Kind::Element)
                continue;
            QPDFObjectHandle id = QPDFObjectHandle(entry.object).getKey("/ID");
            if (!id.isString())
                continue;
            const std::string wanted = id.getStringValue();
            std::string unique = wanted;
            // A file listed many times: each copy's IDs take the next free numbers.
            int& next = out_.idSuffixes.try_emplace(wanted, 2).first->second;
            // If `h1` is taken the element gets `h1-2`, the next one `h1-3`. The counter lives in
            // State, so a file appended again goes on from there instead of trying the low numbers
            // once more.
            while (out_.ids.count(unique) || newIds_.count(unique))
                unique = wanted + '-' + std::to_string(next++);
            // A null reserves the name within this copy until element_() puts the element in its
            // place; commit() passes over names that are still null.
            newIds_[unique] = QPDFObjectHandle::newNull();
            ids_.emplace(at, unique);
            // emplace() keeps the first, so where the source gives one ID to two elements,
            // /Headers entries lead to the earlier one.
            idNames_.emplace(wanted, unique);
        }
        // The catalog can state one language. Where the target's is missing or differs, this
        // source's is written on its top-level elements, from which the elements below inherit it.
        // The source that set out_.lang compares equal and needs none.
        const bool ownLang =
            in_.lang.isString() &&
            (!out_.lang.isString() || out_.lang.getStringValue() != in_.lang.getStringValue());
        for (size_t at = 0; at < part.size(); ++at) {
            // Counts from the end of a batch, at positions 2047, 4095 and so on, so a part of
            // fewer than 2048 entries does not tick.
            if (tick && at % kTickEvery == kTickEvery - 1)
                tick();
            const Entry& entry = in_.entries[static_cast<size_t>(part[at])];
            QPDFObjectHandle source = entry.object;
            long parentAt = -1;
            if (entry.parent >= 0) {
                // entry.parent is an index into the whole tree, while made_ and kids_ go by
                // position in the part. In a part of 0, 3, 4 an entry with parent 3 finds position
                // 1.
                auto found = std::lower_bound(part.begin(), part.end(), entry.parent);
                if (found == part.end() || *found != entry.parent)
                    continue;
                parentAt = found - part.begin();
                // Without its parent there is nothing to hang the entry on. Its own slot stays
                // empty too, so everything below it is skipped in the same way.
                if (!made_[static_cast<size_t>(parentAt)].isInitialized())
                    continue;
            }
            if (entry.kind == Entry::Kind::Element) {
                QPDFObjectHandle element = element_(entry, parentAt, at);
                made_[at] = element;
                // The handle refers to the same array that the element holds, so kids appended to
                // it later show up in the element.
                kids_[at] = element.getKey("/K");
                if (parentAt < 0) {
                    // An element's own /Lang is more exact than the document's and stays.
                    if (ownLang && !element.hasKey("/Lang"))
                        element.replaceKey("/Lang",
                                           QPDFObjectHandle::newString(in_.lang.getStringValue()));
                    top_.push_back(element);
                } else {
                    kids_[static_cast<size_t>(parentAt)].appendItem(element);
                }
                continue;
            }
            if (parentAt < 0 || !made_[static_cast<size_t>(parentAt)].isInitialized())
                continue;
            QPDFObjectHandle parent = made_[static_cast<size_t>(parentAt)];
            QPDFObjectHandle kids = kids_[static_cast<size_t>(parentAt)];
            QPDFObjectHandle page = copyOf(entry.page);
            if (entry.kind == Entry::Kind::Mcid) {
                if (!page.isInitialized())
                    continue;
                kids.appendItem(QPDFObjectHandle::newInteger(entry.mcid));
                // A bare id is looked up on its element's /Pg. element_() copies a /Pg the element
                // had itself; one inherited from an ancestor is written here.
                if (!parent.hasKey("/Pg"))
                    parent.replaceKey("/Pg", page);
                mark(page, entry.mcid, parent);
            } else if (entry.kind == Entry::Kind::Mcr) {
                if (!page.isInitialized())
                    continue;
                QPDFObjectHandle reference = QPDFObjectHandle::parse("<< /Type /MCR >>");
                reference.replaceKey("/Pg", page);
                reference.replaceKey("/MCID", QPDFObjectHandle::newInteger(entry.mcid));
                // Ids count within one content stream. When /Stm names a form XObject, that stream
                // owns the id and gets a parent tree entry of its own, apart from the page's.
                QPDFObjectHandle owner = page;
                QPDFObjectHandle stream = source.getKey("/Stm");
                if (stream.isStream() && stream.isIndirect()) {
                    owner = copyForeign(out_.target, stream);
                    reference.replaceKey("/Stm", owner);
                    if (source.hasKey("/StmOwn"))
                        reference.replaceKey("/StmOwn", value(source.getKey("/StmOwn")));
                }
                kids.appendItem(reference);
                mark(owner, entry.mcid, parent);
            } else {
                // Nothing comes back for an annotation of a page that was not copied, and the
                // reference is then dropped.
                QPDFObjectHandle object = objectCopy(source.getKey("/Obj"));
                if (!object.isInitialized())
                    continue;
                QPDFObjectHandle reference = QPDFObjectHandle::parse("<< /Type /OBJR >>");
                if (page.isInitialized())
                    reference.replaceKey("/Pg", page);
                reference.replaceKey("/Obj", object);
                kids.appendItem(reference);
                // Kept apart from owners_: an object tagged as a whole gets a key that leads to
                // one element, not to a list by id.
                objects_.emplace_back(object, parent);
            }
        }
        // Waits until the loop is over, because an element may gain kids up to the last entry. An
        // empty array is removed, so the element stands without /K.
        for (size_t at = 0; at < part.size(); ++at)
            if (kids_[at].isInitialized() && kids_[at].getArrayNItems() == 0)
                made_[at].removeKey("/K");
        // The parent tree lists each page's content by id: far apart ids make long lists.
        size_t listed = 0;
        // An owner's list runs from 0 to its highest id: ids 0 and 999999 alone cost a million
        // places. The sum is checked before commit() allocates the lists; more than 4000000 places
        // are refused. mark() gives an owner its first element at once, so rbegin() is valid.
        for (const Owner& owner : owners_)
            listed += static_cast<size_t>(owner.elements.rbegin()->first) + 1;
        if (listed > 4 * kMaxEntries)
            throw Unreadable("structure tree: marked-content ids far beyond what pages hold");
    }

    // Takes what was copied into the target's tree and gives the copied pages their keys.
    void commit() {
        // The checks that throw Unreadable lie behind, in the constructor and run(); from here the
        // new names, elements and keys are joined to State.
        for (const auto& [role, meaning] : newRoles_)
            out_.roles[role] = meaning;
        out_.types.insert(newTypes_.begin(), newTypes_.end());
        for (auto& [name, entry] : newClasses_)
            out_.classes[name] = entry;
        for (auto [id, element] : newIds_)
            if (!element.isNull())
                out_.ids[id] = element;
        for (Owner& owner : owners_) {
            // Pages, forms and single objects draw on one counter, as they share one parent tree
            // and their keys must not meet.
            const long long key = out_.nextKey++;
            const int size = owner.elements.rbegin()->first + 1;
            // The position in the array is the id and gaps stay null: with elements A for id 0 and
            // B for id 3 the array is A, null, null, B.
            std::vector<QPDFObjectHandle> items(static_cast<size_t>(size),
                                                QPDFObjectHandle::newNull());
            for (const auto& [mcid, element] : owner.elements)
                items[static_cast<size_t>(mcid)] = element;
            QPDFObjectHandle dict = owner.object.isStream() ? owner.object.getDict() : owner.object;
            dict.replaceKey("/StructParents", QPDFObjectHandle::newInteger(key));
            out_.parentTree.emplace_back(
                QPDFObjectHandle::newInteger(key),
                out_.target.makeIndirectObject(QPDFObjectHandle::newArray(items)));
        }
        for (auto [object, element] : objects_) {
            const long long key = out_.nextKey++;
            QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
            // /StructParent, in the singular, leads straight to the element, where /StructParents
            // leads to an array of them.
            dict.replaceKey("/StructParent", QPDFObjectHandle::newInteger(key));
            out_.parentTree.emplace_back(QPDFObjectHandle::newInteger(key), element);
        }
        // Sources follow one another in the order of the append() calls, and so do their top-level
        // elements.
        out_.top.insert(out_.top.end(), top_.begin(), top_.end());
    }

  private:
    struct Owner {
        QPDFObjectHandle object;                   // a page or a form XObject of the target
        std::map<int, QPDFObjectHandle> elements;  // marked-content id -> element
    };

    // An uninitialized handle says that the page is unknown or was not copied, which callers test
    // with isInitialized().
    QPDFObjectHandle copyOf(const QPDFObjGen& page) const {
        if (page == QPDFObjGen())
            return {};
        auto copy = copies_.find(page);
        return copy == copies_.end() ? QPDFObjectHandle() : copy->second;
    }

    void mark(QPDFObjectHandle owner, int mcid, QPDFObjectHandle element) {
        // The size before the push is the place a new owner gets. A vector beside the map keeps
        // owners in the order first met, so keys are given out in reading order. If two elements
        // claim one id on the same owner, the first keeps it.
        auto [at, added] = ownerIndex_.emplace(owner.getObjGen(), owners_.size());
        if (added)
            owners_.push_back({owner, {}});
        owners_[at->second].elements.emplace(mcid, element);
    }

    // An object an OBJR points to: the copy of an annotation, or of another object.
    QPDFObjectHandle objectCopy(QPDFObjectHandle object) {
        // Copied annotations are looked up first, so that the reference points to the object in
        // the copied page's /Annots instead of to a second copy.
        auto annotation = annotations_.find(object.getObjGen());
        if (annotation != annotations_.end())
            return annotation->second;
        if (in_.annotationPages.count(object.getObjGen()) ||
            in_.pageNumbers.count(object.getObjGen()))
            return {};  // on a page that was not copied, or a page itself
        QPDFObjectHandle copy = value(object);
        return copy.isDictionary() || copy.isStream() ? copy : QPDFObjectHandle();
    }

    // A value of the source as the target holds it: pages as their copies (null where not
    // copied), elements of the tree left out (they are copied as elements), anything else
    // copied as it is.
    QPDFObjectHandle value(QPDFObjectHandle from, int depth = 0) {
        // Bounds the nesting of direct dictionaries and arrays; what lies deeper than 32 levels
        // becomes null.
        if (depth > kMaxValueDepth)
            return QPDFObjectHandle::newNull();
        if (from.isIndirect()) {
            // Pages are sorted out before copyForeign() is reached, so that a destination or
            // attribute naming a page leads to the copy already made and brings in no other.
            if (in_.pageNumbers.count(from.getObjGen())) {
                QPDFObjectHandle page = copyOf(from.getObjGen());
                return page.isInitialized() ? page : QPDFObjectHandle::newNull();
            }
            if (from.isPageObject() || isStructureObject(from) || from.isNull())
                return QPDFObjectHandle::newNull();
            return copyForeign(out_.target, from);
        }
        if (from.isDictionary()) {
            QPDFObjectHandle to = QPDFObjectHandle::newDictionary();
            for (auto& [key, item] : from.getDictAsMap()) {
                if (!item.isNull())
                    to.replaceKey(key, value(item, depth + 1));
            }
            return to;
        }
        if (from.isArray()) {
            std::vector<QPDFObjectHandle> items;
            // A null stays in an array, unlike in a dictionary, so that the items after it keep
            // their positions.
            for (QPDFObjectHandle item : from.aitems())
                items.push_back(value(item, depth + 1));
            return QPDFObjectHandle::newArray(items);
        }
        if (from.isBool())
            return QPDFObjectHandle::newBool(from.getBoolValue());
        if (from.isInteger())
            return QPDFObjectHandle::newInteger(from.getIntValue());
        // getRealValue() returns the number as text, so its digits are not changed by rounding.
        if (from.isReal())
            return QPDFObjectHandle::newReal(from.getRealValue());
        if (from.isName())
            return QPDFObjectHandle::newName(from.getName());
        if (from.isString())
            return QPDFObjectHandle::newString(from.getStringValue());
        return QPDFObjectHandle::newNull();
    }

    // Makes the element without its kids; run() appends those afterwards. The parent must exist by
    // then, since /P is taken from made_.
    QPDFObjectHandle element_(const Entry& entry, long parentAt, size_t at) {
        QPDFObjectHandle from = entry.object;
        QPDFObjectHandle to = QPDFObjectHandle::newDictionary();
        for (auto& [key, item] : from.getDictAsMap()) {
            // The tree's own links are made anew; /Ref names other elements, which the copy
            // may not hold.
            if (item.isNull() || key == "/K" || key == "/P" || key == "/Pg" || key == "/Type" ||
                key == "/S" || key == "/C" || key == "/ID" || key == "/Ref")
                continue;
            to.replaceKey(key, value(item));
        }
        // Works on the copied attributes, so the source's own header names are left as they are.
        renameHeaders(to.getKey("/A"));
        to.replaceKey("/Type", QPDFObjectHandle::newName("/StructElem"));
        const std::string type = role(from.getKey("/S").getName());
        newTypes_.insert(type);
        to.replaceKey("/S", QPDFObjectHandle::newName(type));
        to.replaceKey("/P", parentAt < 0 ? out_.root : made_[static_cast<size_t>(parentAt)]);
        QPDFObjectHandle page = from.getKey("/Pg");
        if (page.isIndirect()) {
            QPDFObjectHandle copy = copyOf(in_.pageOf(page));
            // Where the page was not copied /Pg is left out, and run() may still set one when it
            // meets a bare id.
            if (copy.isInitialized())
                to.replaceKey("/Pg", copy);
        }
        QPDFObjectHandle classes = from.getKey("/C");
        if (classes.isName()) {
            to.replaceKey("/C", QPDFObjectHandle::newName(className(classes.getName())));
        } else if (classes.isArray()) {
            std::vector<QPDFObjectHandle> items;
            for (QPDFObjectHandle item : classes.aitems())
                items.push_back(item.isName() ? QPDFObjectHandle::newName(className(item.getName()))
                                              : value(item));
            to.replaceKey("/C", QPDFObjectHandle::newArray(items));
        }
        to.replaceKey("/K", QPDFObjectHandle::newArray());
        // The ID is entered after this step because newIds_ must hold the indirect element, which
        // the ID tree later refers to.
        QPDFObjectHandle element = out_.target.makeIndirectObject(to);
        auto id = ids_.find(at);
        if (id != ids_.end()) {
            element.replaceKey("/ID", QPDFObjectHandle::newString(id->second));
            newIds_[id->second] = element;
        }
        return element;
    }

    // Table attributes name header cells by ID: the names they have in the target.
    void renameHeaders(QPDFObjectHandle attributes) {
        // An indirect attribute object may be used by other elements as well, so changing it here
        // would reach beyond this one.
        if (!attributes.isInitialized() || attributes.isIndirect())
            return;
        std::vector<QPDFObjectHandle> owners;
        // /A holds one attribute dictionary or an array of them, in which revision numbers may
        // stand between; those are passed over.
        if (attributes.isDictionary())
            owners.push_back(attributes);
        else if (attributes.isArray())
            for (QPDFObjectHandle item : attributes.aitems())
                if (item.isDictionary() && !item.isIndirect())
                    owners.push_back(item);
        for (QPDFObjectHandle owner : owners) {
            QPDFObjectHandle headers = owner.getKey("/Headers");
            if (!headers.isArray())
                continue;
            std::vector<QPDFObjectHandle> renamed;
            for (QPDFObjectHandle header : headers.aitems()) {
                auto name =
                    header.isString() ? idNames_.find(header.getStringValue()) : idNames_.end();
                // A name with no element in this part is kept as it was.
                renamed.push_back(
                    name == idNames_.end() ? header : QPDFObjectHandle::newString(name->second));
            }
            owner.replaceKey("/Headers", QPDFObjectHandle::newArray(renamed));
        }
    }

    // The name `type` of the source has in the target. A type the source does not map means
    // itself: where the target's role map gives that name a meaning (an earlier source's),
    // it gets a new name that the role map leaves alone.
    std::string role(const std::string& type) {
        // Holds the names mergeRoles() settled and those given below, so a type gets the same name
        // throughout one source.
        if (auto renamed = roleNames_.find(type); renamed != roleNames_.end())
            return renamed->second;
        if (in_.roles.count(type) || !out_.roles.count(type))
            return type;
        // Only names of no standard type are mapped in the target: a name of its own that
        // the role map leaves alone keeps meaning what it meant.
        std::string name;
        // If an earlier source maps /Heading to /H1 and this one uses /Heading unmapped, its
        // elements become /Heading_2, provided that name is free in the target's map and types,
        // the source's map and the roles waiting to be joined.
        for (int n = 2;; ++n) {
            if (n > kMaxRenames)
                throw Unreadable("structure tree: role map clashes without end");
            name = type + '_' + std::to_string(n);
            if (!out_.roles.count(name) && !out_.types.count(name) && !in_.roles.count(name) &&
                !newRoles_.count(name))
                break;
        }
        roleNames_[type] = name;
        return name;
    }
    // A class that the source's class map does not define keeps its name.
    std::string className(const std::string& name) const {
        auto renamed = classNames_.find(name);
        return renamed == classNames_.end() ? name : renamed->second;
    }

    // The source's role map joined to the target's: a type the target maps to the same
    // final type is shared; one it maps otherwise, or that elements already in the target
    // stand as unmapped, gets a new name of its own for this source. A standard type that
    // the source maps (/Document to /Part, say) always gets a new name: in the target a
    // standard name means itself, for every source.
    void mergeRoles() {
        std::vector<std::string> added;
        for (const auto& [type, mapped] : in_.roles) {
            const std::string meaning = resolveRole(in_.roles, type);
            std::string name = type;
            for (int n = 2;; ++n) {
                auto there = out_.roles.find(name);
                const bool usable = !kStandardTypes.count(name);
                // A free name is taken over. A made-up one must also be absent from the source's
                // own map, where it may already stand for another type.
                if (usable && there == out_.roles.end() && !out_.types.count(name) &&
                    (name == type || !in_.roles.count(name))) {
                    added.push_back(type);
                    break;
                }
                // Two entries agree when their chains end in the same type, however many steps
                // they take, and the target's entry then serves both. An unmapped type in `types`
                // resolves to itself.
                if (usable && (there != out_.roles.end() || out_.types.count(name)) &&
                    resolveRole(out_.roles, name) == meaning)
                    break;
                if (n > kMaxRenames)
                    throw Unreadable("structure tree: role map clashes without end");
                // If the target maps /Chapter to /Part and this source maps it to /Sect, the next
                // round tries /Chapter_2, then /Chapter_3.
                name = type + '_' + std::to_string(n);
            }
            roleNames_[type] = name;
        }
        // A second pass, because a type may map to one that was itself renamed. With /A mapped to
        // /B, and /B now /B_2, the entry for /A must name /B_2, which is known once the first loop
        // has ended.
        for (const std::string& type : added)
            newRoles_[roleNames_[type]] = role(in_.roles.at(type));
    }

    void mergeClasses() {
        if (!in_.classes.isDictionary())
            return;
        for (const std::string& name : in_.classes.getKeys()) {
            QPDFObjectHandle attributes = in_.classes.getKey(name);
            // The written-out text stands for the class in comparisons and is stored with the
            // copy, so later sources need not describe the target's classes again.
            const std::string meaning = describe(attributes);
            std::string chosen = name;
            for (int n = 2;; ++n) {
                auto there = out_.classes.find(chosen);
                // A made-up name must not be one that the source gives to another of its classes,
                // or two classes would end up under it.
                if (there == out_.classes.end() &&
                    (chosen == name || !in_.classes.hasKey(chosen))) {
                    newClasses_[chosen] = {meaning, value(attributes)};
                    break;
                }
                // Same attributes under the same name: the target's class is used and nothing is
                // copied.
                if (there != out_.classes.end() && there->second.first == meaning)
                    break;
                if (n > kMaxRenames)
                    throw Unreadable("structure tree: class map clashes without end");
                chosen = name + '_' + std::to_string(n);
            }
            classNames_[name] = chosen;
        }
    }

    State& out_;
    Index& in_;
    const std::map<QPDFObjGen, QPDFObjectHandle>& copies_;
    ByObject<QPDFObjectHandle> annotations_;  // source annotation -> its copy
    // roleNames_ leads from the source's type to its name in the target; newRoles_ leads from such
    // a name to what it is mapped to, also in the target's names.
    std::map<std::string, std::string> roleNames_, newRoles_;
    std::set<std::string> newTypes_;
    std::map<std::string, std::string> classNames_;
    std::map<std::string, std::pair<std::string, QPDFObjectHandle>> newClasses_;
    std::map<std::string, QPDFObjectHandle> newIds_;
    std::map<size_t, std::string> ids_;           // by position in the part: the new ID
    std::map<std::string, std::string> idNames_;  // the source's IDs -> the target's
    std::vector<QPDFObjectHandle> made_, kids_;   // by position in the part
    std::vector<QPDFObjectHandle> top_;
    std::vector<Owner> owners_;
    // The object id of an owner leads to its position in owners_.
    ByObject<size_t> ownerIndex_;
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> objects_;  // OBJR targets
};

}  // namespace

StructureTarget::StructureTarget(QPDF& target) : d(std::make_unique<State>(target)) {}
StructureTarget::~StructureTarget() = default;

// `copied` pairs source pages with their copies and says what to take now, while `copies` finds a
// copy by the source page's id. With `whole` the tree is taken as it stands, elements without
// content included, which partOn() would leave out.
void StructureTarget::append(
    StructureSource& source,
    const std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>& copied,
    const std::map<QPDFObjGen, QPDFObjectHandle>& copies, bool whole, const StructureTick& tick) {
    // Done before the tagged check, as pages of an untagged or unreadable source may carry such
    // keys too, and they would point into the target's new parent tree.
    for (const auto& pair : copied)
        forgetParentKeys(pair.second);
    if (!source.tagged(tick))
        return;
    StructureSource::Index& in = source.index();
    try {
        std::vector<int> part;
        if (whole) {
            part.resize(in.entries.size());
            for (size_t i = 0; i < part.size(); ++i)
                part[i] = static_cast<int>(i);
        } else {
            std::vector<QPDFObjGen> pages;
            for (const auto& pair : copied)
                pages.push_back(pair.first.getObjGen());
            part = in.partOn(pages);
        }
        // Returning before a Copy is made leaves the choice of the document's language to a later
        // source.
        if (part.empty())
            return;
        Copy copy(*d, in, copies, copied);
        copy.run(part, tick);
        copy.commit();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // commit() may already have written keys into the pages, so they are removed again. The
        // pages stay in the target without structure, and later calls for this source stop at
        // tagged().
        for (const auto& pair : copied)
            forgetParentKeys(pair.second);
        source.fail(e.what());
    }
}

void StructureTarget::finish() {
    // Without a single element the catalog is left untouched, so the file is not marked as tagged.
    // A second call does nothing.
    if (d->finished || d->top.empty())
        return;
    d->finished = true;
    QPDF& target = d->target;
    QPDFObjectHandle root = d->root;
    root.replaceKey("/K", QPDFObjectHandle::newArray(d->top));
    root.replaceKey("/ParentTree", writeTree(target, "/Nums", d->parentTree));
    // The first number not yet given out, for programs that add to the parent tree later.
    root.replaceKey("/ParentTreeNextKey", QPDFObjectHandle::newInteger(d->nextKey));
    if (!d->roles.empty()) {
        QPDFObjectHandle roles = QPDFObjectHandle::newDictionary();
        for (const auto& [type, mapped] : d->roles)
            roles.replaceKey(type, QPDFObjectHandle::newName(mapped));
        root.replaceKey("/RoleMap", roles);
    }
    if (!d->classes.empty()) {
        QPDFObjectHandle classes = QPDFObjectHandle::newDictionary();
        // The first half of the pair is the text used for comparing; the copied attributes are the
        // second.
        for (const auto& [name, entry] : d->classes)
            classes.replaceKey(name, entry.second);
        root.replaceKey("/ClassMap", classes);
    }
    if (!d->ids.empty()) {
        // std::map keeps the IDs in byte order, the sorting a name tree needs for its /Limits to
        // work.
        std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> ids;
        for (const auto& [id, element] : d->ids)
            ids.emplace_back(QPDFObjectHandle::newString(id), element);
        root.replaceKey("/IDTree", writeTree(target, "/Names", ids));
    }
    QPDFObjectHandle catalog = target.getRoot();
    catalog.replaceKey("/StructTreeRoot", root);
    QPDFObjectHandle markInfo = catalog.getKey("/MarkInfo");
    // A dictionary already there is kept with its other entries, and /Marked is set in it.
    if (!markInfo.isDictionary()) {
        markInfo = QPDFObjectHandle::newDictionary();
        catalog.replaceKey("/MarkInfo", markInfo);
    }
    markInfo.replaceKey("/Marked", QPDFObjectHandle::newBool(true));
    // A language the target's catalog already states is not replaced.
    if (d->lang.isString() && !catalog.getKey("/Lang").isString())
        catalog.replaceKey("/Lang", d->lang);
}

}  // namespace pdf
