/*
 * Builds number trees and name trees from the leaves up, out of lists that are already sorted.
 * Both public functions turn their keys into objects and hand over to writeTree(), which fills
 * leaves, groups them into inner nodes until one node can hold the rest, and puts a root on top.
 * The order of the items is not checked here, yet each node's /Limits is simply its first and last
 * key, so an unsorted list would give ranges that lookups can't rely on.
 */
#include "pdf/detail/objects/trees.h"

#include <algorithm>

namespace pdf {
namespace {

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
