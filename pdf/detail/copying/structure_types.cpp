/*
 * Tells what structure types stand for by following role maps until a standard type or a dead end
 * is reached, and recognises dictionaries that belong to a structure tree. SourceNames resolves a
 * source's whole map at once with resolveRoles, and single names of the target's map with
 * resolveRole. Both test for a standard type before the map, so entries that remap one have no
 * effect.
 */
#include "pdf/detail/copying/structure_types.h"

#include <set>
#include <vector>

namespace pdf {
namespace {

constexpr int kMaxRoleSteps = 32;  // role map chains

// The structure types every reader knows.
const std::set<std::string> kStandardTypes{
    "/Document", "/Part",    "/Art",   "/Sect",      "/Div",     "/BlockQuote", "/Caption",
    "/TOC",      "/TOCI",    "/Index", "/NonStruct", "/Private", "/P",          "/H",
    "/H1",       "/H2",      "/H3",    "/H4",        "/H5",      "/H6",         "/L",
    "/LI",       "/Lbl",     "/LBody", "/Table",     "/TR",      "/TH",         "/TD",
    "/THead",    "/TBody",   "/TFoot", "/Span",      "/Quote",   "/Note",       "/Reference",
    "/BibEntry", "/Code",    "/Link",  "/Annot",     "/Ruby",    "/RB",         "/RT",
    "/RP",       "/Warichu", "/WT",    "/WP",        "/Figure",  "/Formula",    "/Form"};

}  // namespace

bool isStandardType(const std::string& type) {
    return kStandardTypes.count(type) > 0;
}

std::string resolveRole(const std::map<std::string, std::string>& roles, std::string type) {
    // The step bound is what ends a cycle: with /A to /B and /B to /A, 32 steps from /A come back
    // to /A, a non-standard result.
    for (int step = 0; step < kMaxRoleSteps && !isStandardType(type); ++step) {
        auto next = roles.find(type);
        if (next == roles.end() || next->second == type)
            break;
        type = next->second;
    }
    return type;
}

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
            // An unmapped name, a self-mapping or a name already on the path ends the chain and
            // stands for itself. In a cycle, the repeated name becomes the meaning of the whole
            // path.
            if (next == roles.end() || next->second == at || !onPath.insert(at).second) {
                meaning = at;
                break;
            }
            path.push_back(at);
            at = next->second;
        }
        // With /X to /Y and /Y to /P, starting at /X gives both names /P, so /Y is not walked
        // again.
        for (const std::string& type : path)
            meanings[type] = meaning;
    }
    return meanings;
}

bool isStructureObject(QPDFObjectHandle object) {
    if (!object.isDictionary())
        return false;
    QPDFObjectHandle type = object.getKey("/Type");
    // Elements may omit /Type, so a name in /S together with a /P key also counts.
    return type.isNameAndEquals("/StructElem") || type.isNameAndEquals("/StructTreeRoot") ||
           type.isNameAndEquals("/MCR") || type.isNameAndEquals("/OBJR") ||
           (object.getKey("/S").isName() && object.hasKey("/P"));
}

}  // namespace pdf
