#include "pdf/detail/objects/trees.h"

#include <algorithm>
#include <set>

namespace pdf {
namespace {

constexpr int kMaxTreeDepth = 64;  // far deeper than any document's tree

// Walks a tree of `leafKey` entries, calling `entry` for each key and value in order.
template <typename Entry>
void readTree(QPDFObjectHandle root, const char* leafKey, const Entry& entry) {
    struct Visit {
        QPDFObjectHandle node;
        QPDFObjectHandle indirect;  // the nearest of it and its parents that is an object
        int depth;
    };
    std::set<QPDFObjGen> seen;
    std::vector<Visit> stack{{root, root, 0}};
    const std::string kind = leafKey == std::string("/Nums") ? "number" : "name";
    while (!stack.empty()) {
        auto [node, indirect, depth] = stack.back();
        stack.pop_back();
        if (node.isIndirect())
            indirect = node;
        const auto leftOut = [&, where = indirect](QPDFObjectHandle, const std::string& what) {
            where.warnIfPossible(kind + " tree: " + what + "; left out");
        };
        if (!node.isDictionary()) {
            leftOut(node, "a kid that is no tree node");
            continue;
        }
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) {
            leftOut(node, "a node met again");
            continue;
        }
        if (depth > kMaxTreeDepth) {
            leftOut(node, "nodes deeper than any document's");
            continue;
        }
        QPDFObjectHandle items = node.getKey(leafKey);
        if (items.isArray()) {
            const int n = items.getArrayNItems();
            for (int i = 0; i + 1 < n; i += 2) {
                if (!entry(items.getArrayItem(i), items.getArrayItem(i + 1)))
                    leftOut(node, "an entry whose key is of the wrong kind");
            }
            if (n % 2 != 0)
                leftOut(node, "a key without a value");
        } else if (!items.isNull()) {
            leftOut(node, std::string(leafKey) + " that is no array");
        }
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray()) {
            for (int i = kids.getArrayNItems() - 1; i >= 0; --i)
                stack.push_back({kids.getArrayItem(i), indirect, depth + 1});
        } else if (!kids.isNull()) {
            leftOut(node, "/Kids that is no array");
        }
    }
}

// For example, 200 items make leaves of 64, 64, 64 and 8 directly under the root; 5000 items make
// 79 leaves, which need two inner nodes (64 and 15 kids) in between.
constexpr size_t kFanOut = 64;  // entries per node

// The tree of `items` (key objects and values, sorted) under `leafKey` (/Nums or /Names).
QPDFObjectHandle writeTree(
    QPDF& target, const char* leafKey,
    const std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>& items) {
    // A finished node with its lowest and highest key, so that the level above gets its /Limits
    // without reading the node back.
    struct Node {
        QPDFObjectHandle node, low, high;
    };
    // An empty list ends here too and gives a root with an empty array. A root carries no /Limits,
    // in this shape or the larger one.
    if (items.size() <= kFanOut) {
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
    for (size_t start = 0; start < items.size(); start += kFanOut) {
        const size_t end = std::min(items.size(), start + kFanOut);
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
    // Each pass leaves about a 64th of the nodes, rounded up, so the loop ends. The groups are
    // taken in order, which keeps the kids sorted by key.
    while (level.size() > kFanOut) {
        std::vector<Node> up;
        for (size_t start = 0; start < level.size(); start += kFanOut) {
            const size_t end = std::min(level.size(), start + kFanOut);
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
    QPDFObjectHandle root = QPDFObjectHandle::newDictionary();
    root.replaceKey("/Kids", kids);
    return target.makeIndirectObject(root);
}

}  // namespace

std::map<long long, QPDFObjectHandle> readNumberTree(QPDFObjectHandle root) {
    std::map<long long, QPDFObjectHandle> entries;
    readTree(root, "/Nums", [&](QPDFObjectHandle key, QPDFObjectHandle value) {
        if (!key.isInteger())
            return false;
        entries.emplace(key.getIntValue(), value);
        return true;
    });
    return entries;
}

std::map<std::string, QPDFObjectHandle> readNameTree(QPDFObjectHandle root) {
    std::map<std::string, QPDFObjectHandle> entries;
    readTree(root, "/Names", [&](QPDFObjectHandle key, QPDFObjectHandle value) {
        if (!key.isString())
            return false;
        entries.emplace(key.getUTF8Value(), value);
        return true;
    });
    return entries;
}

QPDFObjectHandle writeNumberTree(QPDF& target,
                                 const std::vector<std::pair<long long, QPDFObjectHandle>>& items) {
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> keyed;
    keyed.reserve(items.size());
    for (const auto& [key, value] : items)
        keyed.emplace_back(QPDFObjectHandle::newInteger(key), value);
    return writeTree(target, "/Nums", keyed);
}

QPDFObjectHandle writeNameTree(QPDF& target,
                               const std::vector<std::pair<std::string, QPDFObjectHandle>>& items) {
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> keyed;
    keyed.reserve(items.size());
    // The order is that of the bytes, not of any language: "Z" comes before "a".
    for (const auto& [key, value] : items)
        keyed.emplace_back(QPDFObjectHandle::newString(key), value);
    return writeTree(target, "/Names", keyed);
}

}  // namespace pdf
