// StructureTarget (structure.h): the parts of the sources' trees copied into the document
// being built, their roles, classes and IDs made one set, and the tree written at the end.

#include "pdf/detail/copying/structure_index.h"
#include "pdf/detail/objects/objects.h"
#include "pdf/detail/objects/trees.h"

#include <algorithm>
#include <climits>
#include <new>
#include <optional>
#include <set>

namespace pdf {
namespace {

using Entry = StructureEntry;
using Unreadable = StructureUnreadable;

constexpr int kMaxRoleSteps = 32;  // role map chains
constexpr int kMaxRenames = 1000;  // tries for a free name on a clash

// The structure types every reader knows.
const std::set<std::string> kStandardTypes{
    "/Document", "/Part",    "/Art",   "/Sect",      "/Div",     "/BlockQuote", "/Caption",
    "/TOC",      "/TOCI",    "/Index", "/NonStruct", "/Private", "/P",          "/H",
    "/H1",       "/H2",      "/H3",    "/H4",        "/H5",      "/H6",         "/L",
    "/LI",       "/Lbl",     "/LBody", "/Table",     "/TR",      "/TH",         "/TD",
    "/THead",    "/TBody",   "/TFoot", "/Span",      "/Quote",   "/Note",       "/Reference",
    "/BibEntry", "/Code",    "/Link",  "/Annot",     "/Ruby",    "/RB",         "/RT",
    "/RP",       "/Warichu", "/WT",    "/WP",        "/Figure",  "/Formula",    "/Form"};

bool isStandardType(const std::string& type) {
    return kStandardTypes.count(type) > 0;
}

// The type `type` stands for, as the format resolves it (ISO 32000-1, 14.7.3; PDF/UA-1, 7.1:
// standard types shall not be remapped): a standard type stands for itself, whatever the role
// map says of it; any other follows the role map until it meets a standard type. Where it
// meets none (a type the map leaves alone, or a loop), it stands for no standard type: the
// last type reached is returned.
std::string resolveRole(const std::map<std::string, std::string>& roles, std::string type) {
    for (int step = 0; step < kMaxRoleSteps && !isStandardType(type); ++step) {
        auto next = roles.find(type);
        if (next == roles.end() || next->second == type)
            break;
        type = next->second;
    }
    return type;
}

// What each type that `roles` maps stands for, as resolveRole() resolves it but to the end of
// a chain of any length, each chain followed once (a hostile file's chain of a hundred
// thousand names would otherwise be followed from each of them). In a loop, every type on it
// stands for the type where the loop closes.
std::map<std::string, std::string> resolveRoles(const std::map<std::string, std::string>& roles) {
    std::map<std::string, std::string> meanings;
    std::vector<std::string> path;
    std::set<std::string> onPath;
    for (const auto& entry : roles) {
        if (meanings.count(entry.first))
            continue;
        path.clear();
        onPath.clear();
        std::string at = entry.first;
        std::string meaning;
        for (;;) {
            if (isStandardType(at)) {
                meaning = at;
                break;
            }
            if (auto known = meanings.find(at); known != meanings.end()) {
                meaning = known->second;
                break;
            }
            auto next = roles.find(at);
            if (next == roles.end() || next->second == at || !onPath.insert(at).second) {
                meaning = at;
                break;
            }
            path.push_back(at);
            at = next->second;
        }
        for (const std::string& type : path)
            meanings[type] = meaning;
    }
    return meanings;
}

bool isStructureObject(QPDFObjectHandle object) {
    if (!object.isDictionary())
        return false;
    QPDFObjectHandle type = object.getKey("/Type");
    return type.isNameAndEquals("/StructElem") || type.isNameAndEquals("/StructTreeRoot") ||
           type.isNameAndEquals("/MCR") || type.isNameAndEquals("/OBJR") ||
           (object.getKey("/S").isName() && object.hasKey("/P"));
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
            if (dict.hasKey("/StructParents"))
                dict.removeKey("/StructParents");
            if (dict.hasKey("/StructParent"))
                dict.removeKey("/StructParent");
        }
    }
}

}  // namespace

struct StructureTarget::State {
    QPDF& target;
    QPDFObjectHandle root;
    std::vector<QPDFObjectHandle> top;                               // top-level elements, in order
    std::vector<std::pair<long long, QPDFObjectHandle>> parentTree;  // by key, in order
    long long nextKey = 0;
    std::map<std::string, std::string> roles;
    std::map<std::string, int> mappedTo;  // how many of `roles` map to each name
    std::set<std::string> types;          // the types of the elements in the tree, as they stand
    std::map<std::string, std::pair<std::string, QPDFObjectHandle>> classes;  // meaning, copy
    std::map<std::string, QPDFObjectHandle> ids;
    std::map<std::string, int> idSuffixes;  // the next number to try for a taken ID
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

    Copy(State& out, Index& in, const std::map<QPDFObjGen, QPDFObjectHandle>& copies,
         const std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>& copied)
        : out_(out), in_(in), copies_(copies) {
        for (auto [from, to] : copied) {
            QPDFObjectHandle fromAnnots = from.getKey("/Annots");
            QPDFObjectHandle toAnnots = to.getKey("/Annots");
            if (!fromAnnots.isArray() || !toAnnots.isArray() ||
                fromAnnots.getArrayNItems() != toAnnots.getArrayNItems())
                continue;
            for (int i = 0; i < fromAnnots.getArrayNItems(); ++i) {
                QPDFObjectHandle annot = fromAnnots.getArrayItem(i);
                if (annot.isIndirect() && toAnnots.getArrayItem(i).isDictionary())
                    annotations_.emplace(annot.getObjGen(), toAnnots.getArrayItem(i));
            }
        }
        if (!out_.root)
            out_.root = out_.target.makeIndirectObject(QPDFObjectHandle::newDictionary(
                {{"/Type", QPDFObjectHandle::newName("/StructTreeRoot")}}));
        if (!out_.langTaken) {
            out_.langTaken = true;
            if (in_.lang.isString())
                out_.lang = QPDFObjectHandle::newString(in_.lang.getStringValue());
        }
        mergeRoles();
        mergeClasses();
    }

    // Copies the entries `part` (indices in reading order; every entry's element among them).
    void run(const std::vector<int>& part, const StructureTick& tick) {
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
            // A file listed many times: each copy's IDs take the next free numbers.
            int& next = out_.idSuffixes.try_emplace(wanted, 2).first->second;
            const std::string unique =
                *freeName(wanted, '-', next, INT_MAX, [&](const std::string& name) {
                    return !out_.ids.count(name) && !newIds_.count(name);
                });
            newIds_[unique] = QPDFObjectHandle::newNull();
            ids_.emplace(at, unique);
            idNames_.emplace(wanted, unique);
        }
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
                auto found = std::lower_bound(part.begin(), part.end(), entry.parent);
                if (found == part.end() || *found != entry.parent)
                    continue;
                parentAt = found - part.begin();
                if (!made_[static_cast<size_t>(parentAt)])
                    continue;
            }
            if (entry.kind == Entry::Kind::Element) {
                QPDFObjectHandle element = element_(entry, parentAt, at);
                made_[at] = element;
                kids_[at] = element.getKey("/K");
                if (parentAt < 0) {
                    if (ownLang && !element.hasKey("/Lang"))
                        element.replaceKey("/Lang",
                                           QPDFObjectHandle::newString(in_.lang.getStringValue()));
                    top_.push_back(element);
                } else {
                    kids_[static_cast<size_t>(parentAt)].appendItem(element);
                }
                continue;
            }
            if (parentAt < 0 || !made_[static_cast<size_t>(parentAt)])
                continue;
            QPDFObjectHandle parent = made_[static_cast<size_t>(parentAt)];
            QPDFObjectHandle kids = kids_[static_cast<size_t>(parentAt)];
            QPDFObjectHandle page = copyOf(entry.page);
            if (entry.kind == Entry::Kind::Mcid) {
                if (!page)
                    continue;
                kids.appendItem(QPDFObjectHandle::newInteger(entry.mcid));
                if (!parent.hasKey("/Pg"))
                    parent.replaceKey("/Pg", page);
                mark(page, entry.mcid, parent);
            } else if (entry.kind == Entry::Kind::Mcr) {
                if (!page)
                    continue;
                QPDFObjectHandle reference =
                    QPDFObjectHandle::newDictionary({{"/Type", QPDFObjectHandle::newName("/MCR")}});
                reference.replaceKey("/Pg", page);
                reference.replaceKey("/MCID", QPDFObjectHandle::newInteger(entry.mcid));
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
                QPDFObjectHandle object = objectCopy(source.getKey("/Obj"));
                if (!object)
                    continue;
                QPDFObjectHandle reference = QPDFObjectHandle::newDictionary(
                    {{"/Type", QPDFObjectHandle::newName("/OBJR")}});
                if (page)
                    reference.replaceKey("/Pg", page);
                reference.replaceKey("/Obj", object);
                kids.appendItem(reference);
                objects_.emplace_back(object, parent);
            }
        }
        for (size_t at = 0; at < part.size(); ++at)
            if (kids_[at] && kids_[at].getArrayNItems() == 0)
                made_[at].removeKey("/K");
        // The parent tree lists each page's content by id: far apart ids make long lists.
        size_t listed = 0;
        for (const Owner& owner : owners_)
            listed += static_cast<size_t>(owner.elements.rbegin()->first) + 1;
        if (listed > 4 * kStructureMaxEntries)
            throw Unreadable("structure tree: marked-content ids far beyond what pages hold");
    }

    // Takes what was copied into the target's tree and gives the copied pages their keys.
    void commit() {
        for (const auto& [role, meaning] : newRoles_) {
            auto [entry, isNew] = out_.roles.try_emplace(role, meaning);
            if (!isNew) {
                if (--out_.mappedTo[entry->second] == 0)
                    out_.mappedTo.erase(entry->second);
                entry->second = meaning;
            }
            ++out_.mappedTo[meaning];
        }
        out_.types.insert(newTypes_.begin(), newTypes_.end());
        for (auto& [name, entry] : newClasses_)
            out_.classes[name] = entry;
        for (auto [id, element] : newIds_)
            if (!element.isNull())
                out_.ids[id] = element;
        for (Owner& owner : owners_) {
            const long long key = out_.nextKey++;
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
        for (auto [object, element] : objects_) {
            const long long key = out_.nextKey++;
            QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
            dict.replaceKey("/StructParent", QPDFObjectHandle::newInteger(key));
            out_.parentTree.emplace_back(key, element);
        }
        out_.top.insert(out_.top.end(), top_.begin(), top_.end());
    }

  private:
    struct Owner {
        QPDFObjectHandle object;                   // a page or a form XObject of the target
        std::map<int, QPDFObjectHandle> elements;  // marked-content id -> element
    };

    QPDFObjectHandle copyOf(const QPDFObjGen& page) const {
        if (page == QPDFObjGen())
            return {};
        auto copy = copies_.find(page);
        return copy == copies_.end() ? QPDFObjectHandle() : copy->second;
    }

    void mark(QPDFObjectHandle owner, int mcid, QPDFObjectHandle element) {
        auto [at, added] = ownerIndex_.emplace(owner.getObjGen(), owners_.size());
        if (added)
            owners_.push_back({owner, {}});
        owners_[at->second].elements.emplace(mcid, element);
    }

    // An object an OBJR points to: the copy of an annotation, or of another object.
    QPDFObjectHandle objectCopy(QPDFObjectHandle object) {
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
        if (depth > kStructureMaxValueDepth)
            return QPDFObjectHandle::newNull();
        if (from.isIndirect()) {
            if (in_.pageNumbers.count(from.getObjGen())) {
                QPDFObjectHandle page = copyOf(from.getObjGen());
                return page ? page : QPDFObjectHandle::newNull();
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
            for (QPDFObjectHandle item : from.aitems())
                items.push_back(value(item, depth + 1));
            return QPDFObjectHandle::newArray(items);
        }
        if (from.isBool())
            return QPDFObjectHandle::newBool(from.getBoolValue());
        if (from.isInteger())
            return QPDFObjectHandle::newInteger(from.getIntValue());
        if (from.isReal())
            return QPDFObjectHandle::newReal(from.getRealValue());
        if (from.isName())
            return QPDFObjectHandle::newName(from.getName());
        if (from.isString())
            return QPDFObjectHandle::newString(from.getStringValue());
        return QPDFObjectHandle::newNull();
    }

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
        renameHeaders(to.getKey("/A"));
        to.replaceKey("/Type", QPDFObjectHandle::newName("/StructElem"));
        const std::string type = role(from.getKey("/S").getName());
        newTypes_.insert(type);
        to.replaceKey("/S", QPDFObjectHandle::newName(type));
        to.replaceKey("/P", parentAt < 0 ? out_.root : made_[static_cast<size_t>(parentAt)]);
        QPDFObjectHandle page = from.getKey("/Pg");
        if (page.isIndirect()) {
            QPDFObjectHandle copy = copyOf(in_.pageOf(page));
            if (copy)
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
        if (!attributes || attributes.isIndirect())
            return;
        std::vector<QPDFObjectHandle> owners;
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
        if (auto renamed = roleNames_.find(type); renamed != roleNames_.end())
            return renamed->second;
        if (in_.roles.count(type) || !out_.roles.count(type))
            return type;
        // Only names of no standard type are mapped in the target: a name of its own that
        // the role map leaves alone keeps meaning what it meant.
        int next = 2;
        const std::optional<std::string> name =
            freeName(type, '_', next, kMaxRenames, [&](const std::string& candidate) {
                return !out_.roles.count(candidate) && !out_.types.count(candidate) &&
                       !in_.roles.count(candidate) && !newRoles_.count(candidate);
            });
        if (!name)
            throw Unreadable("structure tree: role map clashes without end");
        roleNames_[type] = *name;
        return *name;
    }
    std::string className(const std::string& name) const {
        auto renamed = classNames_.find(name);
        return renamed == classNames_.end() ? name : renamed->second;
    }

    // Whether the target gives `name` a meaning: its role map maps it, or leads another type
    // to it, or elements stand as it.
    bool targetKnows(const std::string& name) const {
        return out_.roles.count(name) || out_.types.count(name) || out_.mappedTo.count(name);
    }

    // The source's role map joined to the target's, so that every type of the source stands
    // in the target for what it stood for in the source. A type the target maps to the same
    // standard type is shared; one it maps otherwise, or that elements already in the target
    // stand as unmapped, gets a new name of its own for this source, mapped straight to what
    // it stands for. The source's entries for standard types are left out: a standard type
    // means itself, in every source and in the target.
    void mergeRoles() {
        std::vector<std::pair<std::string, std::string>> added;  // the type, what it stands for
        const std::map<std::string, std::string> meanings = resolveRoles(in_.roles);
        for (const auto& [type, mapped] : in_.roles) {
            if (isStandardType(type))
                continue;
            const std::string& meaning = meanings.at(type);
            const bool standard = isStandardType(meaning);
            bool free = false;  // a name the target does not know yet, else one it shares
            int next = 2;
            const std::optional<std::string> name =
                freeName(type, '_', next, kMaxRenames, [&](const std::string& candidate) {
                    if (isStandardType(candidate))
                        return false;
                    const bool known = targetKnows(candidate);
                    free = !known && (candidate == type || !in_.roles.count(candidate));
                    return free ||
                           (known && standard && resolveRole(out_.roles, candidate) == meaning);
                });
            if (!name)
                throw Unreadable("structure tree: role map clashes without end");
            if (free)
                added.emplace_back(type, meaning);
            roleNames_[type] = *name;
        }
        // A type that stands for no standard type stands in the target for a name the target's
        // role map leaves alone.
        for (const auto& [type, meaning] : added)
            newRoles_[roleNames_[type]] = isStandardType(meaning) ? meaning : role(meaning);
    }

    void mergeClasses() {
        if (!in_.classes.isDictionary())
            return;
        for (const std::string& name : in_.classes.getKeys()) {
            QPDFObjectHandle attributes = in_.classes.getKey(name);
            const std::string meaning = describeValue(attributes, kStructureMaxValueDepth);
            bool free = false;  // a name the target does not know yet, else one it shares
            int next = 2;
            const std::optional<std::string> chosen =
                freeName(name, '_', next, kMaxRenames, [&](const std::string& candidate) {
                    auto there = out_.classes.find(candidate);
                    free = there == out_.classes.end() &&
                           (candidate == name || !in_.classes.hasKey(candidate));
                    return free || (there != out_.classes.end() && there->second.first == meaning);
                });
            if (!chosen)
                throw Unreadable("structure tree: class map clashes without end");
            if (free)
                newClasses_[*chosen] = {meaning, value(attributes)};
            classNames_[name] = *chosen;
        }
    }

    State& out_;
    Index& in_;
    const std::map<QPDFObjGen, QPDFObjectHandle>& copies_;
    ByObject<QPDFObjectHandle> annotations_;  // source annotation -> its copy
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
    ByObject<size_t> ownerIndex_;
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> objects_;  // OBJR targets
};

}  // namespace

StructureTarget::StructureTarget(QPDF& target) : d(std::make_unique<State>(target)) {}
StructureTarget::~StructureTarget() = default;

void StructureTarget::append(
    StructureSource& source,
    const std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>& copied,
    const std::map<QPDFObjGen, QPDFObjectHandle>& copies, bool whole, const StructureTick& tick) {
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
        if (part.empty())
            return;
        Copy copy(*d, in, copies, copied);
        copy.run(part, tick);
        copy.commit();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        for (const auto& pair : copied)
            forgetParentKeys(pair.second);
        source.fail(e.what());
    }
}

void StructureTarget::finish() {
    if (d->finished || d->top.empty())
        return;
    d->finished = true;
    QPDF& target = d->target;
    QPDFObjectHandle root = d->root;
    root.replaceKey("/K", QPDFObjectHandle::newArray(d->top));
    root.replaceKey("/ParentTree", writeNumberTree(target, d->parentTree));
    root.replaceKey("/ParentTreeNextKey", QPDFObjectHandle::newInteger(d->nextKey));
    if (!d->roles.empty()) {
        QPDFObjectHandle roles = QPDFObjectHandle::newDictionary();
        for (const auto& [type, mapped] : d->roles)
            roles.replaceKey(type, QPDFObjectHandle::newName(mapped));
        root.replaceKey("/RoleMap", roles);
    }
    if (!d->classes.empty()) {
        QPDFObjectHandle classes = QPDFObjectHandle::newDictionary();
        for (const auto& [name, entry] : d->classes)
            classes.replaceKey(name, entry.second);
        root.replaceKey("/ClassMap", classes);
    }
    if (!d->ids.empty()) {
        root.replaceKey("/IDTree", writeNameTree(target, {d->ids.begin(), d->ids.end()}));
    }
    QPDFObjectHandle catalog = target.getRoot();
    catalog.replaceKey("/StructTreeRoot", root);
    QPDFObjectHandle markInfo = catalog.getKey("/MarkInfo");
    if (!markInfo.isDictionary()) {
        markInfo = QPDFObjectHandle::newDictionary();
        catalog.replaceKey("/MarkInfo", markInfo);
    }
    markInfo.replaceKey("/Marked", QPDFObjectHandle::newBool(true));
    if (d->lang.isString() && !catalog.getKey("/Lang").isString())
        catalog.replaceKey("/Lang", d->lang);
}

}  // namespace pdf
