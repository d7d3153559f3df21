// StructureTarget (structure.h): the parts of the sources' trees copied into the document
// being built, under their names in it (structure_names.h), and the tree written at the end.

#include "pdf/detail/copying/structure_index.h"
#include "pdf/detail/copying/structure_names.h"
#include "pdf/detail/copying/structure_types.h"
#include "pdf/detail/objects/objects.h"
#include "pdf/detail/objects/trees.h"

#include <algorithm>
#include <new>

namespace pdf {
namespace {

using Entry = StructureEntry;
using Unreadable = StructureUnreadable;

// Removes from a copied page, its annotations and the form XObjects it draws the keys that
// tied them to the source's parent tree: in the new file those numbers mean nothing, or
// something else.
void forgetParentKeys(QPDFObjectHandle page) {
    // Runs on each copied page before new keys are given, and a second time when a source fails,
    // so a page without any of these keys has to pass through unchanged.
    if (page.hasKey("/StructParents"))
        page.removeKey("/StructParents");
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (annots.isArray()) {
        for (QPDFObjectHandle annot : annots.aitems())
            if (annot.isDictionary() && annot.hasKey("/StructParent"))
                annot.removeKey("/StructParent");
    }
    // XObjects are reached through the resources of the copied page, so the keys come off the
    // target's streams and the source document is left alone.
    QPDFObjectHandle resources = page.getKey("/Resources");
    QPDFObjectHandle xobjects =
        resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
    if (xobjects.isDictionary()) {
        for (const std::string& name : xobjects.getKeys()) {
            QPDFObjectHandle xobject = xobjects.getKey(name);
            if (!xobject.isStream())
                continue;
            QPDFObjectHandle dict = xobject.getDict();
            // A form can carry either key: /StructParents when its content holds marked content of
            // its own, /StructParent when it counts as one item as a whole. Both are numbers in
            // the old parent tree, so both go.
            if (dict.hasKey("/StructParents"))
                dict.removeKey("/StructParents");
            if (dict.hasKey("/StructParent"))
                dict.removeKey("/StructParent");
        }
    }
}

}  // namespace

// What all append() calls share and finish() writes out. A source's Copy adds its elements, keys
// and names here in commit(), which is why keys and top-level elements follow the order in which
// the sources were appended.
struct StructureTarget::State {
    QPDF& target;
    // Made by the first Copy as an indirect object, since top-level elements need something to
    // point /P at long before finish() ties it into the catalog.
    QPDFObjectHandle root;
    std::vector<QPDFObjectHandle> top;                               // top-level elements, in order
    std::vector<std::pair<long long, QPDFObjectHandle>> parentTree;  // by key, in order
    // Only ever grows, across sources and for both kinds of entries, so no two owners share a key
    // and appending to parentTree keeps it sorted.
    long long nextKey = 0;
    StructureNames names;
    // The language of the first source that got as far as being copied. Later sources with another
    // one carry theirs on their top-level elements.
    QPDFObjectHandle lang;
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

    // Keeps references to the maps it is given and hands names_ a callback bound to this object,
    // so it has to stay where it was built and the arguments must outlive it.
    Copy(State& out, Index& in, const std::map<QPDFObjGen, QPDFObjectHandle>& copies,
         const std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>& copied)
        : out_(out),
          in_(in),
          copies_(copies),
          names_(out.names, in, [this](QPDFObjectHandle from) { return value(from); }) {
        for (auto [from, to] : copied) {
            QPDFObjectHandle fromAnnots = from.getKey("/Annots");
            QPDFObjectHandle toAnnots = to.getKey("/Annots");
            // Annotations are paired by their position in the two arrays, which tells nothing once
            // the lengths differ; such a page adds no pairs.
            if (!fromAnnots.isArray() || !toAnnots.isArray() ||
                fromAnnots.getArrayNItems() != toAnnots.getArrayNItems())
                continue;
            for (int i = 0; i < fromAnnots.getArrayNItems(); ++i) {
                QPDFObjectHandle annot = fromAnnots.getArrayItem(i);
                // An annotation is looked up by object number later, so one written inline in the
                // source cannot be entered. One listed on several pages keeps the copy from the
                // first.
                if (annot.isIndirect() && toAnnots.getArrayItem(i).isDictionary())
                    annotations_.emplace(annot.getObjGen(), toAnnots.getArrayItem(i));
            }
        }
        if (!out_.root)
            out_.root = out_.target.makeIndirectObject(QPDFObjectHandle::newDictionary(
                {{"/Type", QPDFObjectHandle::newName("/StructTreeRoot")}}));
        // Marked as taken even when this source names no language. If the first source has none
        // and the second says "de", the document gets no language from them and the second's
        // top-level elements say "de" themselves.
        if (!out_.langTaken) {
            out_.langTaken = true;
            if (in_.lang.isString())
                out_.lang = QPDFObjectHandle::newString(in_.lang.getStringValue());
        }
    }

    // Copies the entries `part` (indices in reading order; every entry's element among them).
    void run(const std::vector<int>& part, const StructureTick& tick) {
        // Both lists run parallel to `part`. A handle left uninitialised means that no element was
        // made at that position, either because the entry is a content item or because it was
        // skipped.
        made_.assign(part.size(), QPDFObjectHandle());
        kids_.assign(part.size(), QPDFObjectHandle());
        names_.takeIds(part);
        // Compared as plain text, so "en" and "en-US" count as different and the elements then
        // state their language.
        const bool ownLang =
            in_.lang.isString() &&
            (!out_.lang.isString() || out_.lang.getStringValue() != in_.lang.getStringValue());
        for (size_t at = 0; at < part.size(); ++at) {
            if (tick && at % kStructureTickEvery == kStructureTickEvery - 1)
                tick();
            const Entry& entry = in_.entries[static_cast<size_t>(part[at])];
            QPDFObjectHandle source = entry.object;
            long parentAt = -1;
            if (entry.parent >= 0) {
                // Entries name their parent by index in the whole tree, while made_ and kids_ go
                // by position in the part. With part {0, 4, 7}, an entry whose parent is 4 gets
                // parentAt 1. The search needs the part in ascending order, which also puts
                // parents before their children.
                auto found = std::lower_bound(part.begin(), part.end(), entry.parent);
                if (found == part.end() || *found != entry.parent)
                    continue;
                parentAt = found - part.begin();
                // A skipped parent leaves its slot empty, so everything below it is skipped in
                // turn.
                if (!made_[static_cast<size_t>(parentAt)])
                    continue;
            }
            if (entry.kind == Entry::Kind::Element) {
                QPDFObjectHandle element = element_(entry, parentAt, at);
                made_[at] = element;
                // The handle shares the array inside the element, so items appended through kids_
                // appear in the element's /K without writing it back.
                kids_[at] = element.getKey("/K");
                if (parentAt < 0) {
                    // Set on top-level elements alone, because those below inherit the language,
                    // and only where the element does not state one.
                    if (ownLang && !element.hasKey("/Lang"))
                        element.replaceKey("/Lang",
                                           QPDFObjectHandle::newString(in_.lang.getStringValue()));
                    top_.push_back(element);
                } else {
                    kids_[static_cast<size_t>(parentAt)].appendItem(element);
                }
                continue;
            }
            // Content standing directly below the root has no element to belong to and is left
            // out.
            if (parentAt < 0 || !made_[static_cast<size_t>(parentAt)])
                continue;
            QPDFObjectHandle parent = made_[static_cast<size_t>(parentAt)];
            QPDFObjectHandle kids = kids_[static_cast<size_t>(parentAt)];
            QPDFObjectHandle page = copyOf(entry.page);
            if (entry.kind == Entry::Kind::Mcid) {
                if (!page)
                    continue;
                kids.appendItem(QPDFObjectHandle::newInteger(entry.mcid));
                // A bare number in /K is read as content of the page in the element's /Pg. Where
                // the element has none, the item's page is filled in, or the number would point
                // nowhere.
                if (!parent.hasKey("/Pg"))
                    parent.replaceKey("/Pg", page);
                mark(page, entry.mcid, parent);
            } else if (entry.kind == Entry::Kind::Mcr) {
                if (!page)
                    continue;
                // Built afresh instead of copied, so that /Pg and /Stm name objects of the target.
                QPDFObjectHandle reference =
                    QPDFObjectHandle::newDictionary({{"/Type", QPDFObjectHandle::newName("/MCR")}});
                reference.replaceKey("/Pg", page);
                reference.replaceKey("/MCID", QPDFObjectHandle::newInteger(entry.mcid));
                QPDFObjectHandle owner = page;
                QPDFObjectHandle stream = source.getKey("/Stm");
                // Ids inside a form XObject count within that stream and not on the page. The
                // stream's copy therefore becomes the owner, gets its own list in the parent tree,
                // and cannot clash with the same ids on the page.
                if (stream.isStream() && stream.isIndirect()) {
                    owner = copyForeign(out_.target, stream);
                    reference.replaceKey("/Stm", owner);
                    if (source.hasKey("/StmOwn"))
                        reference.replaceKey("/StmOwn", value(source.getKey("/StmOwn")));
                }
                kids.appendItem(reference);
                mark(owner, entry.mcid, parent);
            } else {
                // Unlike marked content, an object reference can do without a page: a missing one
                // only leaves out /Pg. A missing object drops the item.
                QPDFObjectHandle object = objectCopy(source.getKey("/Obj"));
                if (!object)
                    continue;
                QPDFObjectHandle reference = QPDFObjectHandle::newDictionary(
                    {{"/Type", QPDFObjectHandle::newName("/OBJR")}});
                if (page)
                    reference.replaceKey("/Pg", page);
                reference.replaceKey("/Obj", object);
                kids.appendItem(reference);
                // Keys are given in commit(), so that a failure before it leaves the referenced
                // objects without new ones.
                objects_.emplace_back(object, parent);
            }
        }
        // Runs after the loop, when it is known which elements kept no item at all; those lose the
        // empty array.
        for (size_t at = 0; at < part.size(); ++at)
            if (kids_[at] && kids_[at].getArrayNItems() == 0)
                made_[at].removeKey("/K");
        // The parent tree lists each page's content by id: far apart ids make long lists.
        size_t listed = 0;
        // Each list is as long as its largest id plus one, whatever lies between: ids 0 and 999
        // alone take 1000 places. The sum is checked here, before commit() allocates the lists. An
        // owner exists only once it has an element, so rbegin() is valid.
        for (const Owner& owner : owners_)
            listed += static_cast<size_t>(owner.elements.rbegin()->first) + 1;
        if (listed > 4 * kStructureMaxEntries)
            throw Unreadable("structure tree: marked-content ids far beyond what pages hold");
    }

    // Takes what was copied into the target's tree and gives the copied pages their keys.
    void commit() {
        // Expects run() to have finished without throwing; from here on the shared state and the
        // copied pages change.
        names_.commit();
        for (Owner& owner : owners_) {
            const long long key = out_.nextKey++;
            // A reader finds the element of id n at position n, so gaps are filled with nulls: {0:
            // A, 2: B} becomes [A, null, B].
            const int size = owner.elements.rbegin()->first + 1;
            std::vector<QPDFObjectHandle> items(static_cast<size_t>(size),
                                                QPDFObjectHandle::newNull());
            for (const auto& [mcid, element] : owner.elements)
                items[static_cast<size_t>(mcid)] = element;
            QPDFObjectHandle dict = owner.object.isStream() ? owner.object.getDict() : owner.object;
            dict.replaceKey("/StructParents", QPDFObjectHandle::newInteger(key));
            out_.parentTree.emplace_back(
                key, out_.target.makeIndirectObject(QPDFObjectHandle::newArray(items)));
        }
        // Single objects take their keys from the same counter, but their entry is the element
        // itself and not a list. Starting at 5, two owners and one annotation take 5, 6 and 7, and
        // the next source begins at 8.
        for (auto [object, element] : objects_) {
            const long long key = out_.nextKey++;
            QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
            dict.replaceKey("/StructParent", QPDFObjectHandle::newInteger(key));
            out_.parentTree.emplace_back(key, element);
        }
        out_.top.insert(out_.top.end(), top_.begin(), top_.end());
    }

  private:
    // Content whose ids are counted together, and so one list in the parent tree. The map is
    // ordered, which makes its last id the largest.
    struct Owner {
        QPDFObjectHandle object;                   // a page or a form XObject of the target
        std::map<int, QPDFObjectHandle> elements;  // marked-content id -> element
    };

    QPDFObjectHandle copyOf(const QPDFObjGen& page) const {
        // A default object number stands for "no page known". It gives an uninitialised handle,
        // just as a page that was not copied does, and callers test for both at once.
        if (page == QPDFObjGen())
            return {};
        auto copy = copies_.find(page);
        return copy == copies_.end() ? QPDFObjectHandle() : copy->second;
    }

    void mark(QPDFObjectHandle owner, int mcid, QPDFObjectHandle element) {
        // The map stores a position and not a pointer, since owners_ moves its elements as it
        // grows. The order of first marking decides the order of the keys.
        auto [at, added] = ownerIndex_.emplace(owner.getObjGen(), owners_.size());
        if (added)
            owners_.push_back({owner, {}});
        // emplace leaves an existing entry alone, so when two elements claim the same id, the
        // first in reading order keeps it in the parent tree.
        owners_[at->second].elements.emplace(mcid, element);
    }

    // An object an OBJR points to: the copy of an annotation, or of another object.
    QPDFObjectHandle objectCopy(QPDFObjectHandle object) {
        // Looked up first because the annotation already exists on the copied page, and the
        // reference has to name that one and not a second copy.
        auto annotation = annotations_.find(object.getObjGen());
        if (annotation != annotations_.end())
            return annotation->second;
        if (in_.annotationPages.count(object.getObjGen()) ||
            in_.pageNumbers.count(object.getObjGen()))
            return {};  // on a page that was not copied, or a page itself
        // value() gives null for what it cannot carry over; that, and anything but a dictionary or
        // stream, is no target for a reference.
        QPDFObjectHandle copy = value(object);
        return copy.isDictionary() || copy.isStream() ? copy : QPDFObjectHandle();
    }

    // A value of the source as the target holds it: pages as their copies (null where not
    // copied), elements of the tree left out (they are copied as elements), anything else
    // copied as it is.
    QPDFObjectHandle value(QPDFObjectHandle from, int depth = 0) {
        // Only nesting of inline values adds to the depth, as an indirect object ends the descent
        // here. What lies deeper becomes null.
        if (depth > kStructureMaxValueDepth)
            return QPDFObjectHandle::newNull();
        if (from.isIndirect()) {
            if (in_.pageNumbers.count(from.getObjGen())) {
                QPDFObjectHandle page = copyOf(from.getObjGen());
                return page ? page : QPDFObjectHandle::newNull();
            }
            // Copied as an ordinary object, an element would bring along its parent and kids, and
            // with them the source's tree a second time.
            if (from.isPageObject() || isStructureObject(from) || from.isNull())
                return QPDFObjectHandle::newNull();
            return copyForeign(out_.target, from);
        }
        // Inline containers are rebuilt item by item, so that a page or an element referred to
        // inside them is replaced as well.
        if (from.isDictionary()) {
            QPDFObjectHandle to = QPDFObjectHandle::newDictionary();
            for (auto& [key, item] : from.getDictAsMap()) {
                if (!item.isNull())
                    to.replaceKey(key, value(item, depth + 1));
            }
            return to;
        }
        // Items that cannot be carried over stay as nulls, which keeps the positions of the
        // others.
        if (from.isArray()) {
            std::vector<QPDFObjectHandle> items;
            for (QPDFObjectHandle item : from.aitems())
                items.push_back(value(item, depth + 1));
            return QPDFObjectHandle::newArray(items);
        }
        if (from.isBool())
            return QPDFObjectHandle::newBool(from.getBoolValue());
        if (from.isInteger())
            return QPDFObjectHandle::newInteger(from.getIntValue());
        // The number travels as text, so its digits stay as written.
        if (from.isReal())
            return QPDFObjectHandle::newReal(from.getRealValue());
        if (from.isName())
            return QPDFObjectHandle::newName(from.getName());
        if (from.isString())
            return QPDFObjectHandle::newString(from.getStringValue());
        return QPDFObjectHandle::newNull();
    }

    // Makes the element for the entry at position `at` of the part, with its links to parent and
    // page and an empty /K that run() fills. The parent must have been made already.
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
        // Called on the copied attributes: they can name other elements by id, and an id may read
        // differently in the target.
        names_.renameHeaders(to.getKey("/A"));
        to.replaceKey("/Type", QPDFObjectHandle::newName("/StructElem"));
        // Two sources may use the same type name with different meanings, so the name to write
        // comes from names_, as do class names below.
        to.replaceKey("/S",
                      QPDFObjectHandle::newName(names_.elementType(from.getKey("/S").getName())));
        to.replaceKey("/P", parentAt < 0 ? out_.root : made_[static_cast<size_t>(parentAt)]);
        QPDFObjectHandle page = from.getKey("/Pg");
        if (page.isIndirect()) {
            // An element whose page was not copied goes without /Pg; run() may still fill it in
            // from a marked-content item.
            QPDFObjectHandle copy = copyOf(in_.pageOf(page));
            if (copy)
                to.replaceKey("/Pg", copy);
        }
        QPDFObjectHandle classes = from.getKey("/C");
        if (classes.isName()) {
            to.replaceKey("/C", QPDFObjectHandle::newName(names_.className(classes.getName())));
        } else if (classes.isArray()) {
            // The array may mix class names with revision numbers. Names are translated, the rest
            // is carried over in place.
            std::vector<QPDFObjectHandle> items;
            for (QPDFObjectHandle item : classes.aitems())
                items.push_back(item.isName()
                                    ? QPDFObjectHandle::newName(names_.className(item.getName()))
                                    : value(item));
            to.replaceKey("/C", QPDFObjectHandle::newArray(items));
        }
        // Has to be there before run() asks for the handle it appends kids through.
        to.replaceKey("/K", QPDFObjectHandle::newArray());
        // Indirect, because the kids' /P, the parent's /K and the parent tree all refer to this
        // one element.
        QPDFObjectHandle element = out_.target.makeIndirectObject(to);
        names_.nameElement(at, element);
        return element;
    }

    State& out_;
    Index& in_;
    const std::map<QPDFObjGen, QPDFObjectHandle>& copies_;
    SourceNames names_;
    ByObject<QPDFObjectHandle> annotations_;     // source annotation -> its copy
    std::vector<QPDFObjectHandle> made_, kids_;  // by position in the part
    // Held back until commit(); finish() writes nothing while the shared list is empty.
    std::vector<QPDFObjectHandle> top_;
    std::vector<Owner> owners_;
    ByObject<size_t> ownerIndex_;
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> objects_;  // OBJR targets
};

}  // namespace

StructureTarget::StructureTarget(QPDF& target) : d(std::make_unique<State>(target)) {}
StructureTarget::~StructureTarget() = default;

// Strips the old keys, picks the entries that belong to the copied pages, and has a Copy build
// them and then commit. A failure on the way is recorded in the source and not passed on, except
// for lack of memory.
void StructureTarget::append(
    StructureSource& source,
    const std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>& copied,
    const std::map<QPDFObjGen, QPDFObjectHandle>& copies, bool whole, const StructureTick& tick) {
    // Comes first since it is needed for untagged and unreadable sources too, and because after
    // commit() it would take away the new keys.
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
            // The index knows the source's pages, so the first of each pair is asked for, not the
            // copy.
            std::vector<QPDFObjGen> pages;
            for (const auto& pair : copied)
                pages.push_back(pair.first.getObjGen());
            part = in.partOn(pages);
        }
        // Returning before a Copy exists means that a source with nothing on these pages does not
        // settle the document's language.
        if (part.empty())
            return;
        Copy copy(*d, in, copies, copied);
        copy.run(part, tick);
        copy.commit();
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, from which it derives: running out of memory says
        // nothing about the tree, so the source is not marked unreadable for it.
        throw;
    } catch (const std::exception& e) {
        // Some copies may already have been given keys when the exception came; without a tree
        // behind them these would mislead a reader.
        for (const auto& pair : copied)
            forgetParentKeys(pair.second);
        source.fail(e.what());
    }
}

void StructureTarget::finish() {
    // Without a top-level element the catalog stays untouched, even if a root was made.
    if (d->finished || d->top.empty())
        return;
    d->finished = true;
    QPDF& target = d->target;
    QPDFObjectHandle root = d->root;
    root.replaceKey("/K", QPDFObjectHandle::newArray(d->top));
    root.replaceKey("/ParentTree", writeNumberTree(target, d->parentTree));
    // The counter is already one past the last key used, which is what this entry has to say to
    // whoever adds to the tree later.
    root.replaceKey("/ParentTreeNextKey", QPDFObjectHandle::newInteger(d->nextKey));
    if (!d->names.roles.empty()) {
        QPDFObjectHandle roles = QPDFObjectHandle::newDictionary();
        for (const auto& [type, mapped] : d->names.roles)
            roles.replaceKey(type, QPDFObjectHandle::newName(mapped));
        root.replaceKey("/RoleMap", roles);
    }
    if (!d->names.classes.empty()) {
        QPDFObjectHandle classes = QPDFObjectHandle::newDictionary();
        for (const auto& [name, entry] : d->names.classes)
            classes.replaceKey(name, entry.second);
        root.replaceKey("/ClassMap", classes);
    }
    if (!d->names.ids.empty()) {
        root.replaceKey("/IDTree",
                        writeNameTree(target, {d->names.ids.begin(), d->names.ids.end()}));
    }
    QPDFObjectHandle catalog = target.getRoot();
    catalog.replaceKey("/StructTreeRoot", root);
    QPDFObjectHandle markInfo = catalog.getKey("/MarkInfo");
    // An existing dictionary is kept with its other entries, and only /Marked is set.
    if (!markInfo.isDictionary()) {
        markInfo = QPDFObjectHandle::newDictionary();
        catalog.replaceKey("/MarkInfo", markInfo);
    }
    markInfo.replaceKey("/Marked", QPDFObjectHandle::newBool(true));
    // A language the catalog already states takes precedence over the one from the sources.
    if (d->lang.isString() && !catalog.getKey("/Lang").isString())
        catalog.replaceKey("/Lang", d->lang);
}

}  // namespace pdf
