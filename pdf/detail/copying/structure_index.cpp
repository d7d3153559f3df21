// StructureSource (structure.h): the index of one source's structure tree, read once, and
// the part of it on any set of pages.

#include "pdf/detail/copying/structure_index.h"

#include <algorithm>
#include <new>

namespace pdf {

using Entry = StructureEntry;
using Unreadable = StructureUnreadable;

// Only a page in the list given to read() counts. A direct object or a page outside that list
// gives an empty QPDFObjGen, which walk() takes as "no page of its own" and replaces with the
// parent's page.
QPDFObjGen StructureSource::Index::pageOf(QPDFObjectHandle page) const {
    if (page.isIndirect() && pageNumbers.count(page.getObjGen()))
        return page.getObjGen();
    return {};
}

// Fills the page and annotation maps before walk(), which looks pages up in both while it builds
// the entries. The language is taken before the early return, so a source without a structure tree
// still has it.
void StructureSource::Index::read(QPDF& source, const std::vector<QPDFObjectHandle>& pages,
                                  const StructureTick& tick) {
    QPDFObjectHandle catalog = source.getRoot();
    lang = catalog.getKey("/Lang");
    QPDFObjectHandle root = catalog.getKey("/StructTreeRoot");
    if (!root.isDictionary())
        return;
    for (size_t i = 0; i < pages.size(); ++i) {
        QPDFObjectHandle page = pages[i];
        pageNumbers.emplace(page.getObjGen(), static_cast<int>(i));
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray())
            for (QPDFObjectHandle annot : annots.aitems())
                if (annot.isIndirect())
                    annotationPages.emplace(annot.getObjGen(), page.getObjGen());
    }
    QPDFObjectHandle roleMap = root.getKey("/RoleMap");
    if (roleMap.isDictionary())
        for (const std::string& key : roleMap.getKeys())
            if (roleMap.getKey(key).isName())
                roles.emplace(key, roleMap.getKey(key).getName());
    classes = root.getKey("/ClassMap");
    walk(root, tick);
    tagged = std::any_of(entries.begin(), entries.end(),
                         [](const Entry& e) { return e.kind == Entry::Kind::Element; });
}

// Flattens the tree into entries, depth first, with an explicit stack, so deep nesting can't
// exhaust the call stack. A parent is stored before its kids, so a parent index is smaller than
// the index of each of its kids; partOn() relies on this order.
void StructureSource::Index::walk(QPDFObjectHandle root, const StructureTick& tick) {
    struct Pending {
        QPDFObjectHandle kid;
        int parent;
        int depth;
    };
    std::vector<Pending> stack;
    ObjectSet seen;
    const auto push = [&](QPDFObjectHandle kids, int parent, int depth) {
        if (kids.isArray()) {
            const int count = kids.getArrayNItems();
            // Checked before the array is unrolled, so an oversized /K is refused before its items
            // are pushed.
            if (stack.size() + entries.size() + static_cast<size_t>(count) > kStructureMaxEntries)
                throw Unreadable("structure tree: more than " +
                                 std::to_string(kStructureMaxEntries) + " entries");
            // Pushed last to first so that they pop in document order: for [A, B], B goes in
            // first, then A comes out, and A's own kids land above B and are handled before it.
            for (int i = count - 1; i >= 0; --i)
                stack.push_back({kids.getArrayItem(i), parent, depth});
        } else if (!kids.isNull()) {
            stack.push_back({kids, parent, depth});
        }
    };
    const auto markedContentId = [](QPDFObjectHandle id) {
        // A missing or non-integer id becomes -1 and fails the range check. The range is tested on
        // the wide value, before narrowing to int.
        const long long mcid = id.isInteger() ? id.getIntValue() : -1;
        if (mcid < 0 || mcid > kStructureMaxMcid)
            throw Unreadable("structure tree: marked-content id out of range");
        return static_cast<int>(mcid);
    };
    push(root.getKey("/K"), -1, 0);
    while (!stack.empty()) {
        if (tick && entries.size() % kStructureTickEvery == 0)
            tick();
        if (entries.size() >= kStructureMaxEntries)
            throw Unreadable("structure tree: more than " + std::to_string(kStructureMaxEntries) +
                             " entries");
        const Pending next = stack.back();
        stack.pop_back();
        QPDFObjectHandle kid = next.kid;
        // The parent's page was already resolved when it was stored, so a page set high in the
        // tree reaches down through any number of levels without one.
        const QPDFObjGen parentPage =
            next.parent >= 0 ? entries[static_cast<size_t>(next.parent)].page : QPDFObjGen();
        Entry entry;
        entry.parent = next.parent;
        if (kid.isInteger()) {
            // Content directly under the root has no element to belong to and is dropped.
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
                if (!object.isIndirect())
                    continue;
                entry.kind = Entry::Kind::Objr;
                auto annotation = annotationPages.find(object.getObjGen());
                // The page whose /Annots lists the object wins over the reference's own /Pg; the
                // parent's page is the last resort.
                if (annotation != annotationPages.end())
                    entry.page = annotation->second;
            }
            if (entry.page == QPDFObjGen())
                entry.page = parentPage;
            entries.push_back(entry);
            continue;
        }
        // An element is recognised by its /S name, not by /Type. A dictionary without one is
        // dropped together with its kids.
        if (!kid.getKey("/S").isName())
            continue;
        // Stops cycles and shared elements. Direct objects have no identity to compare, so for
        // them only the depth and entry limits apply.
        if (kid.isIndirect() && !seen.insert(kid.getObjGen()).second)
            throw Unreadable("structure tree: an element contains itself or appears twice");
        // Top-level elements have depth 0, so with a limit of 3 depths 0, 1 and 2 pass and 3
        // throws.
        if (next.depth >= kStructureMaxDepth)
            throw Unreadable("structure tree: nested deeper than " +
                             std::to_string(kStructureMaxDepth) + " levels");
        entry.kind = Entry::Kind::Element;
        entry.object = kid;
        entry.page = pageOf(kid.getKey("/Pg"));
        if (entry.page == QPDFObjGen())
            entry.page = parentPage;
        entries.push_back(entry);
        push(kid.getKey("/K"), static_cast<int>(entries.size() - 1), next.depth + 1);
    }
}

// Returns the content items on the given pages plus all their ancestors, as ascending entry
// indices, so parents come before kids. Elements with no content on these pages are left out.
std::vector<int> StructureSource::Index::partOn(const std::vector<QPDFObjGen>& pages) {
    if (!onPageMade_) {
        onPageMade_ = true;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].kind != Entry::Kind::Element && entries[i].page != QPDFObjGen())
                onPage_[entries[i].page].push_back(static_cast<int>(i));
        stamp_.assign(entries.size(), 0);
    }
    // A new stamp value makes marks from earlier calls stale without clearing the array.
    ++stampNow_;
    std::vector<int> part;
    for (const QPDFObjGen& page : pages) {
        auto items = onPage_.find(page);
        if (items == onPage_.end())
            continue;
        // Climbs from each item until it meets an entry already taken, whose ancestors are then
        // taken too. If items 2 (parent 1, itself under 0) and 3 (parent 0) are on the page, the
        // climbs add 2, 1, 0 and then just 3; sorting gives 0, 1, 2, 3. A page given twice adds
        // nothing.
        for (int i : items->second)
            for (int k = i; k >= 0 && stamp_[static_cast<size_t>(k)] != stampNow_;
                 k = entries[static_cast<size_t>(k)].parent) {
                stamp_[static_cast<size_t>(k)] = stampNow_;
                part.push_back(k);
            }
    }
    std::sort(part.begin(), part.end());
    return part;
}

// Drops the tree but keeps the page numbers, roles and language. partOn() then returns an empty
// list, whether or not its page lists had been built.
void StructureSource::Index::clear() {
    tagged = false;
    entries = {};
    onPage_ = {};
    stamp_ = {};
}

StructureSource::StructureSource(QPDF& source, const std::vector<QPDFObjectHandle>& pages)
    : source_(source), pages_(pages) {}

StructureSource::~StructureSource() = default;

// Reads the tree on first use. An unreadable tree leaves an emptied index in place, so it isn't
// read again and the problem stays recorded. Running out of memory, or a tick that throws
// something not derived from std::exception, discards the index and passes the exception on, so
// the next call starts over.
StructureSource::Index& StructureSource::index(const StructureTick& tick) {
    if (!index_) {
        index_ = std::make_unique<Index>();
        try {
            index_->read(source_, pages_, tick);
        } catch (const std::bad_alloc&) {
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
    // index() must run first, since reading may be what sets problem_.
    return index(tick).tagged && problem_.empty();
}

// Keeps the first reason given. An empty reason gets a default text, because a non-empty problem_
// is what marks the failure.
void StructureSource::fail(const std::string& why) {
    if (problem_.empty())
        problem_ = why.empty() ? std::string("structure tree unreadable") : why;
    if (index_)
        index_->clear();
}

}  // namespace pdf
