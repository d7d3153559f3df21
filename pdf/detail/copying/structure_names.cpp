#include "pdf/detail/copying/structure_names.h"

#include "pdf/detail/copying/structure_types.h"

#include <climits>
#include <optional>

namespace pdf {
namespace {

constexpr int kMaxRenames = 1000;  // tries for a free name on a clash

}  // namespace

SourceNames::SourceNames(StructureNames& target, const StructureSource::Index& source,
                         const std::function<QPDFObjectHandle(QPDFObjectHandle)>& value)
    : out_(target), in_(source) {
    mergeRoles();
    mergeClasses(value);
}

std::string SourceNames::elementType(const std::string& type) {
    std::string named = role(type);
    newTypes_.insert(named);
    return named;
}

// The name `type` of the source has in the target. A type the source does not map means
// itself: where the target's role map gives that name a meaning (an earlier source's), it
// gets a new name that the role map leaves alone.
std::string SourceNames::role(const std::string& type) {
    if (auto renamed = roleNames_.find(type); renamed != roleNames_.end())
        return renamed->second;
    if (in_.roles.count(type) || !out_.roles.count(type))
        return type;
    // Only names of no standard type are mapped in the target: a name of its own that the
    // role map leaves alone keeps meaning what it meant.
    int next = 2;
    const std::optional<std::string> name =
        freeName(type, '_', next, kMaxRenames, [&](const std::string& candidate) {
            return !out_.roles.count(candidate) && !out_.types.count(candidate) &&
                   !in_.roles.count(candidate) && !newRoles_.count(candidate);
        });
    if (!name)
        throw StructureUnreadable("structure tree: role map clashes without end");
    roleNames_[type] = *name;
    return *name;
}

std::string SourceNames::className(const std::string& name) const {
    auto renamed = classNames_.find(name);
    return renamed == classNames_.end() ? name : renamed->second;
}

// Whether the target gives `name` a meaning: its role map maps it, or leads another type to
// it, or elements stand as it.
bool SourceNames::targetKnows(const std::string& name) const {
    return out_.roles.count(name) || out_.types.count(name) || out_.mappedTo.count(name);
}

// The source's role map joined to the target's, so that every type of the source stands in
// the target for what it stood for in the source. A type the target maps to the same
// standard type is shared; one it maps otherwise, or that elements already in the target
// stand as unmapped, gets a new name of its own for this source, mapped straight to what it
// stands for. The source's entries for standard types are left out: a standard type means
// itself, in every source and in the target.
void SourceNames::mergeRoles() {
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
                return free || (known && standard && resolveRole(out_.roles, candidate) == meaning);
            });
        if (!name)
            throw StructureUnreadable("structure tree: role map clashes without end");
        if (free)
            added.emplace_back(type, meaning);
        roleNames_[type] = *name;
    }
    // A type that stands for no standard type stands in the target for a name the target's
    // role map leaves alone.
    for (const auto& [type, meaning] : added)
        newRoles_[roleNames_[type]] = isStandardType(meaning) ? meaning : role(meaning);
}

void SourceNames::mergeClasses(const std::function<QPDFObjectHandle(QPDFObjectHandle)>& value) {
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
            throw StructureUnreadable("structure tree: class map clashes without end");
        if (free)
            newClasses_[*chosen] = {meaning, value(attributes)};
        classNames_[name] = *chosen;
    }
}

void SourceNames::takeIds(const std::vector<int>& part) {
    for (size_t at = 0; at < part.size(); ++at) {
        const StructureEntry& entry = in_.entries[static_cast<size_t>(part[at])];
        if (entry.kind != StructureEntry::Kind::Element)
            continue;
        QPDFObjectHandle id = QPDFObjectHandle(entry.object).getKey("/ID");
        if (!id.isString())
            continue;
        const std::string wanted = id.getStringValue();
        // A file listed many times: each copy's IDs take the next free numbers.
        int& next = out_.idSuffixes.try_emplace(wanted, 2).first->second;
        const std::string unique = *freeName(
            wanted, '-', next, INT_MAX,
            [&](const std::string& name) { return !out_.ids.count(name) && !newIds_.count(name); });
        newIds_[unique] = QPDFObjectHandle::newNull();
        ids_.emplace(at, unique);
        idNames_.emplace(wanted, unique);
    }
}

void SourceNames::nameElement(size_t at, QPDFObjectHandle element) {
    auto id = ids_.find(at);
    if (id == ids_.end())
        return;
    element.replaceKey("/ID", QPDFObjectHandle::newString(id->second));
    newIds_[id->second] = element;
}

void SourceNames::renameHeaders(QPDFObjectHandle attributes) const {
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
            auto name = header.isString() ? idNames_.find(header.getStringValue()) : idNames_.end();
            renamed.push_back(name == idNames_.end() ? header
                                                     : QPDFObjectHandle::newString(name->second));
        }
        owner.replaceKey("/Headers", QPDFObjectHandle::newArray(renamed));
    }
}

void SourceNames::commit() {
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
}

}  // namespace pdf
