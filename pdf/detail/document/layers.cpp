/*
 * Builds the layer settings of a merged document in two phases. Each noteCopied() call cuts one
 * source's default configuration down to the groups its copied pages reach and keeps the result,
 * already translated to objects of the target. install() then joins these contributions in the
 * order they were noted and writes a single /OCProperties. The contributions hold handles into the
 * target, so both phases need the same target, and install() has to come after the last
 * noteCopied().
 */
#include "pdf/detail/document/layers.h"
#include "pdf/detail/objects/objects.h"

#include "pdf/detail/document/document_props.h"

#include <set>

namespace pdf {
namespace {

// The optional content groups that `pages` reach: through their resources' /Properties,
// the /OC of images, forms and annotations, and membership dictionaries. The walk does
// not climb to parents, so it stays within what the pages themselves use.
std::set<QPDFObjGen> groupsReachedFrom(const std::map<QPDFObjGen, QPDFObjectHandle>& pages) {
    std::set<QPDFObjGen> seen, groups;
    std::vector<QPDFObjectHandle> todo;
    for (const auto& [original, copy] : pages)
        todo.push_back(copy);
    while (!todo.empty()) {
        QPDFObjectHandle object = todo.back();
        todo.pop_back();
        // Only indirect objects go into `seen`: a cycle has to pass through an indirect reference,
        // so this is enough to end the walk.
        if (object.isIndirect() && !seen.insert(object.getObjGen()).second)
            continue;
        QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
        if (dict.isDictionary()) {
            // A membership dictionary is not a group itself; the groups it names are found when
            // its own entries are walked below.
            if (object.isIndirect() && dict.getKey("/Type").isNameAndEquals("/OCG"))
                groups.insert(object.getObjGen());
            for (auto [key, value] : dict.ditems()) {
                if (key != "/Parent" &&
                    (value.isIndirect() || value.isDictionary() || value.isArray()))
                    todo.push_back(value);
            }
        } else if (dict.isArray()) {
            for (QPDFObjectHandle item : dict.aitems()) {
                if (item.isIndirect() || item.isDictionary() || item.isArray())
                    todo.push_back(item);
            }
        }
    }
    return groups;
}

using GroupMap = std::map<QPDFObjGen, QPDFObjectHandle>;  // source group -> its copy

// Translates a source's list of groups to their copies, in the same order. Direct entries and
// groups that were not taken over fall out, and anything but an array gives an empty list, so
// callers pass the result of getKey() unchecked.
std::vector<QPDFObjectHandle> mapped(QPDFObjectHandle list, const GroupMap& groups) {
    std::vector<QPDFObjectHandle> result;
    if (!list.isArray())
        return result;
    for (QPDFObjectHandle item : list.aitems()) {
        auto found = item.isIndirect() ? groups.find(item.getObjGen()) : groups.end();
        if (found != groups.end())
            result.push_back(found->second);
    }
    return result;
}

// The layers panel's tree (/Order) with only the copied groups: an entry is a group, or an
// array of entries that may begin with a label. Branches left without a group go.
QPDFObjectHandle mappedOrder(QPDFObjectHandle order, const GroupMap& groups, int depth = 0) {
    QPDFObjectHandle result = QPDFObjectHandle::newArray();
    // The depth limit ends the recursion for an array that contains itself; the caller drops the
    // empty branch it gets back.
    if (!order.isArray() || depth > 32)
        return result;
    bool anyGroup = false;
    for (QPDFObjectHandle item : order.aitems()) {
        if (item.isString()) {
            result.appendItem(QPDFObjectHandle::newString(item.getStringValue()));
        } else if (item.isArray()) {
            // Arrays are tested before indirect objects, so a branch stored as an object of its
            // own is still followed instead of being looked up as a group.
            QPDFObjectHandle branch = mappedOrder(item, groups, depth + 1);
            if (branch.getArrayNItems() > 0) {
                result.appendItem(branch);
                anyGroup = true;
            }
        } else if (item.isIndirect()) {
            auto found = groups.find(item.getObjGen());
            if (found != groups.end()) {
                result.appendItem(found->second);
                anyGroup = true;
            }
        }
    }
    // Labels alone do not keep a branch: for a label followed by one group that was not copied,
    // `result` holds the label but `anyGroup` is false, and the empty array returned makes the
    // caller leave the branch out.
    return anyGroup ? result : QPDFObjectHandle::newArray();
}

void appendAll(QPDFObjectHandle array, const std::vector<QPDFObjectHandle>& items) {
    for (const QPDFObjectHandle& item : items)
        array.appendItem(item);
}

}  // namespace

void LayerCollector::noteCopied(QPDF& target, QPDF& source,
                                const std::map<QPDFObjGen, QPDFObjectHandle>& copies) {
    QPDFObjectHandle properties = source.getRoot().getKey("/OCProperties");
    if (!properties.isDictionary() || !properties.getKey("/OCGs").isArray() || copies.empty())
        return;
    // The walk runs over the copied pages, so these are object numbers of the target, while
    // `groups` below is keyed by those of the source.
    const std::set<QPDFObjGen> reached = groupsReachedFrom(copies);
    if (reached.empty())
        return;
    // Copying a group again gives the copy the pages already brought along.
    GroupMap groups;
    Contribution c;
    for (QPDFObjectHandle group : properties.getKey("/OCGs").aitems()) {
        if (!group.isIndirect() || groups.count(group.getObjGen()))
            continue;
        // The copy has to exist before the test, since `reached` can only be asked for a number in
        // the target.
        QPDFObjectHandle copy = copyForeign(target, group);
        if (reached.count(copy.getObjGen())) {
            groups.emplace(group.getObjGen(), copy);
            c.groups.push_back(copy);
        }
    }
    if (c.groups.empty())
        return;

    QPDFObjectHandle config = properties.getKey("/D");
    // With an empty dictionary every lookup below finds nothing, and all the groups come out as
    // on.
    if (!config.isDictionary())
        config = QPDFObjectHandle::newDictionary();
    const bool baseOff = config.getKey("/BaseState").isNameAndEquals("/OFF");
    std::set<QPDFObjGen> listedOn, listedOff;
    for (const QPDFObjectHandle& g : mapped(config.getKey("/ON"), groups))
        listedOn.insert(g.getObjGen());
    for (const QPDFObjectHandle& g : mapped(config.getKey("/OFF"), groups))
        listedOff.insert(g.getObjGen());
    // Each group's state is worked out here, since sources with different base states end up in
    // one configuration. With base /OFF and A listed in /ON, A is on and B off; with base /ON and
    // B listed in /OFF, the result is the same. For a group in both lists, the list that departs
    // from the base state decides.
    for (const QPDFObjectHandle& g : c.groups) {
        const bool on =
            baseOff ? listedOn.count(g.getObjGen()) > 0 : listedOff.count(g.getObjGen()) == 0;
        (on ? c.on : c.off).push_back(g);
    }
    c.locked = mapped(config.getKey("/Locked"), groups);
    c.order = mappedOrder(config.getKey("/Order"), groups);
    c.rbGroups = QPDFObjectHandle::newArray();
    if (config.getKey("/RBGroups").isArray()) {
        for (QPDFObjectHandle radio : config.getKey("/RBGroups").aitems()) {
            // A radio set shrinks to the members that were copied and goes when none is left. Sets
            // of different sources are never joined, so switching a layer in one does not affect
            // the other's.
            std::vector<QPDFObjectHandle> members = mapped(radio, groups);
            if (!members.empty())
                c.rbGroups.appendItem(QPDFObjectHandle::newArray(members));
        }
    }
    c.usage = QPDFObjectHandle::newArray();
    if (config.getKey("/AS").isArray()) {
        for (QPDFObjectHandle entry : config.getKey("/AS").aitems()) {
            if (!entry.isDictionary())
                continue;
            std::vector<QPDFObjectHandle> members = mapped(entry.getKey("/OCGs"), groups);
            if (members.empty())
                continue;
            // The entry is rebuilt instead of copied whole, so that its /OCGs names only groups
            // that came along.
            QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
            copy.replaceKey("/Event", copyValue(target, entry.getKey("/Event")));
            copy.replaceKey("/Category", copyValue(target, entry.getKey("/Category")));
            copy.replaceKey("/OCGs", QPDFObjectHandle::newArray(members));
            c.usage.appendItem(copy);
        }
    }
    // The configuration's name, creator, intent and panel mode, for the top contribution.
    c.config = QPDFObjectHandle::newDictionary();
    for (const char* key : {"/Name", "/Creator", "/Intent", "/ListMode"}) {
        if (config.hasKey(key))
            c.config.replaceKey(key, copyValue(target, config.getKey(key)));
    }
    contributions_.push_back(std::move(c));
}

void LayerCollector::install(QPDF& target) {
    if (contributions_.empty())
        return;
    QPDFObjectHandle all = QPDFObjectHandle::newArray();
    QPDFObjectHandle on = QPDFObjectHandle::newArray();
    QPDFObjectHandle off = QPDFObjectHandle::newArray();
    QPDFObjectHandle locked = QPDFObjectHandle::newArray();
    QPDFObjectHandle order = QPDFObjectHandle::newArray();
    QPDFObjectHandle rbGroups = QPDFObjectHandle::newArray();
    QPDFObjectHandle usage = QPDFObjectHandle::newArray();
    // Joining keeps the order of the contributions: A and B with B off, then C on, give /OCGs [A B
    // C], /ON [A C] and /OFF [B]. The top entries of each /Order end up side by side in one list.
    for (Contribution& c : contributions_) {
        appendAll(all, c.groups);
        appendAll(on, c.on);
        appendAll(off, c.off);
        appendAll(locked, c.locked);
        appendAll(order, c.order.getArrayAsVector());
        appendAll(rbGroups, c.rbGroups.getArrayAsVector());
        appendAll(usage, c.usage.getArrayAsVector());
    }
    // The top contribution names the configuration; every group's state is written out, so
    // the base state is the default one.
    QPDFObjectHandle config = contributions_.front().config.shallowCopy();
    // The configuration's name comes from the first contribution that has layers, which need not
    // be the first source. Its dictionary was copied, so these changes do not reach the stored
    // one.
    config.replaceKey("/BaseState", QPDFObjectHandle::newName("/ON"));
    config.replaceKey("/ON", on);
    config.replaceKey("/OFF", off);
    config.replaceKey("/Order", order);
    for (auto [key, value] :
         {std::pair{"/RBGroups", rbGroups}, {"/Locked", locked}, {"/AS", usage}}) {
        // These three are left out when empty, whereas /ON, /OFF and /Order are written in any
        // case.
        if (value.getArrayNItems() > 0)
            config.replaceKey(key, value);
    }
    QPDFObjectHandle properties = QPDFObjectHandle::newDictionary();
    properties.replaceKey("/OCGs", all);
    properties.replaceKey("/D", config);
    target.getRoot().replaceKey("/OCProperties", target.makeIndirectObject(properties));
}

}  // namespace pdf
