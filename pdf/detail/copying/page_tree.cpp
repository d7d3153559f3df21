#include "pdf/detail/copying/page_tree.h"

#include "pdf/detail/objects/object_tools.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <algorithm>
#include <array>
#include <climits>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace pdf {
namespace {

// The position of a key here is also the position of its value in Visit::inherited, so both are
// indexed with the same k.
constexpr std::array<const char*, 4> kInherited{"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

// A node waiting to be visited, with its depth (the root is 1) and the attributes in force above
// it. Each kid gets its own array of handles, so what one branch overrides does not reach its
// siblings; a handle left unset means that no ancestor gave a value.
struct Visit {
    QPDFObjectHandle node;
    int depth;
    std::array<QPDFObjectHandle, kInherited.size()> inherited;
};

// A node of the page tree written as a stream (a dictionary with data attached) whose
// dictionary says it is a page, or an inner node with kids, is made in memory the dictionary
// it says it is, under its own object number. A page's data means nothing, unless its
// /Contents names the page itself: then the data is its content, and becomes a content
// stream of its own (told where no object number is left for it). Told as a repair. Returns
// whether.
bool reviveStreamNode(QPDFObjectHandle node) {
    if (!node.isStream() || !node.isIndirect())
        return false;
    QPDFObjectHandle dict = node.getDict();
    QPDFObjectHandle type = dict.getKey("/Type");
    const bool page = type.isNameAndEquals("/Page");
    if (!page && !(type.isNameAndEquals("/Pages") && dict.getKey("/Kids").isArray()))
        return false;
    node.warnIfPossible(page ? "a page written as a stream; read as the page its dictionary says"
                             : "a node of the page tree written as a stream; read as the node its "
                               "dictionary says");
    QPDFObjectHandle revived = dict.shallowCopy();
    for (const char* key :
         {"/Length", "/Filter", "/DecodeParms", "/DL", "/F", "/FFilter", "/FDecodeParms"})
        revived.removeKey(key);
    const QPDFObjGen self = node.getObjGen();
    const auto isSelf = [&](QPDFObjectHandle item) {
        return item.isIndirect() && item.getObjGen() == self;
    };
    QPDFObjectHandle contents = dict.getKey("/Contents");
    std::vector<QPDFObjectHandle> items =
        contents.isArray() ? contents.getArrayAsVector() : std::vector{contents};
    if (page && std::any_of(items.begin(), items.end(), isSelf)) {
        QPDF& pdf = *node.getOwningQPDF();
        QPDFObjectHandle own;
        try {
            own = QPDFObjectHandle::newStream(&pdf, node.getRawStreamData());
            for (const char* key : {"/Filter", "/DecodeParms"}) {
                if (dict.hasKey(key))
                    own.getDict().replaceKey(key, dict.getKey(key));
            }
        } catch (const std::range_error&) {
            node.warnIfPossible(
                "a page written as a stream whose content is its own data: no object number is "
                "left for the content, and the page is left without it");
        }
        std::vector<QPDFObjectHandle> kept;
        for (QPDFObjectHandle item : items) {
            if (!isSelf(item))
                kept.push_back(item);
            else if (own)
                kept.push_back(own);
        }
        if (kept.empty())
            revived.removeKey("/Contents");
        else if (contents.isArray())
            revived.replaceKey("/Contents", QPDFObjectHandle::newArray(kept));
        else
            revived.replaceKey("/Contents", kept.front());
    }
    node.getOwningQPDF()->replaceObject(node.getObjGen(), revived);
    return true;
}

// /Type /Page makes a leaf even of a node that has /Kids, and a node without a /Kids array is a
// leaf whatever its type.
bool isLeaf(QPDFObjectHandle node) {
    return node.getKey("/Type").isNameAndEquals("/Page") || !node.getKey("/Kids").isArray();
}

// Walks the tree without recursion, calling `leaf` for each page in order. Returns the
// depth reached; stops at `stopDeeperThan` when `leaf` is empty (only the depth is wanted).
template <typename Leaf>
int walk(QPDFObjectHandle root, int stopDeeperThan, const Leaf& leaf,
         const StepProgress& step = {}) {
    // Ends loops: an indirect node met again is skipped, along with everything below it.
    std::set<QPDFObjGen> seen;
    std::vector<Visit> stack{{root, 1, {}}};
    int deepest = 0;
    QPDFObjectHandle count = root.getKey("/Count");
    // /Count only serves as the total for progress and may be wrong. The call below raises it to
    // the nodes visited where needed: with a /Count of 1000, the call at node 1024 reports 1024 of
    // 1024.
    const int expected = count.isInteger() ? static_cast<int>(count.getIntValue()) : 0;
    int visited = 0;
    while (!stack.empty()) {
        if (step && ++visited % 256 == 0)
            step(visited, std::max(expected, visited));
        Visit visit = std::move(stack.back());
        stack.pop_back();
        QPDFObjectHandle node = visit.node;
        reviveStreamNode(node);
        if (!node.isDictionary() || (node.isIndirect() && !seen.insert(node.getObjGen()).second))
            continue;
        deepest = std::max(deepest, visit.depth);
        // Tested before `leaf` is called or kids are pushed. With a limit of 20000, the first node
        // at depth 20001 ends the walk and 20001 is returned; with INT_MAX the walk runs to its
        // end.
        if (deepest > stopDeeperThan)
            return deepest;
        // A node's own value replaces the inherited one, for itself and for the kids pushed below.
        for (size_t k = 0; k < kInherited.size(); ++k) {
            if (node.hasKey(kInherited[k]))
                visit.inherited[k] = node.getKey(kInherited[k]);
        }
        // The root is never taken for a page, even when it has no kids.
        if (visit.depth > 1 && isLeaf(node)) {
            leaf(node, visit.inherited);
            continue;
        }
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray())
            continue;
        // Pushed last to first, because the stack gives back the last one pushed: kids A, B, C go
        // on as C, B, A and are visited as A, B, C.
        for (int i = kids.getArrayNItems() - 1; i >= 0; --i)
            stack.push_back({kids.getArrayItem(i), visit.depth + 1, visit.inherited});
    }
    return deepest;
}

}  // namespace

int flattenDeepPageTree(QPDF& pdf, const StepProgress& step) {
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (!root.isDictionary() || !root.isIndirect())
        return 0;
    const auto nothing = [](QPDFObjectHandle, const auto&) {};
    const int depth = walk(root, kMaxPageTreeDepth, nothing, step);
    if (depth <= kMaxPageTreeDepth)
        return depth;
    std::vector<QPDFObjectHandle> pages;
    walk(root, INT_MAX, [&](QPDFObjectHandle page, const auto& inherited) {
        if (!page.isIndirect())
            return;
        for (size_t k = 0; k < kInherited.size(); ++k) {
            if (!page.hasKey(kInherited[k]) && inherited[k])
                page.replaceKey(kInherited[k], inherited[k]);
        }
        page.replaceKey("/Parent", root);
        pages.push_back(page);
    });
    for (const char* key : kInherited)
        root.removeKey(key);
    root.replaceKey("/Kids", QPDFObjectHandle::newArray(pages));
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    return depth;
}

std::vector<int> removeNonPages(QPDF& pdf, bool roomForObjects) {
    std::vector<int> removed;
    std::unordered_set<int> pagesSeen;  // without room for objects: a page listed again
    std::optional<FreeNumbers> free;    // and numbers for its copy
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (!root.isDictionary())
        return removed;
    struct Level {
        QPDFObjectHandle kids;
        int next = 0;
        std::vector<QPDFObjectHandle> kept;
        bool changed = false;
    };
    std::vector<Level> levels;
    std::unordered_set<int> nodes;  // object numbers of the nodes entered
    const auto enter = [&](QPDFObjectHandle node) {
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray() && (!node.isIndirect() || nodes.insert(node.getObjectID()).second))
            levels.push_back({kids, 0, {}, false});
    };
    enter(root);
    int position = 0;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.kids.getArrayNItems()) {
            if (level.changed)
                level.kids.setArrayFromVector(level.kept);
            levels.pop_back();
            continue;
        }
        QPDFObjectHandle kid = level.kids.getArrayItem(level.next++);
        if (reviveStreamNode(kid))
            kid = level.kids.getArrayItem(level.next - 1);
        if (!kid.isDictionary()) {
            removed.push_back(++position);
            level.changed = true;
            continue;
        }
        // What qpdf would make an object of, a page written inline or a copy of a page listed
        // again, is placed under a free number of the engine's own; left out where none is.
        const bool copied = !roomForObjects && !kid.hasKey("/Kids") &&
                            (!kid.isIndirect() || !pagesSeen.insert(kid.getObjectID()).second);
        if (copied) {
            if (!free)
                free.emplace(pdf);
            QPDFObjectHandle placed = free->place(kid.isIndirect() ? kid.shallowCopy() : kid);
            level.changed = true;
            if (!placed) {
                removed.push_back(++position);
                continue;
            }
            kid = placed;
            pagesSeen.insert(kid.getObjectID());
        }
        level.kept.push_back(kid);
        if (kid.hasKey("/Kids"))
            enter(kid);  // a node seen before is qpdf's to refuse: its loop test is its own
        else
            ++position;
    }
    return removed;
}

std::vector<QPDFObjectHandle> firstPagesOfTree(QPDF& pdf, size_t count) {
    std::vector<QPDFObjectHandle> pages;
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (root.isDictionary()) {
        walk(root, INT_MAX, [&](QPDFObjectHandle page, const auto&) {
            if (pages.size() < count)
                pages.push_back(page);
        });
    }
    return pages;
}

long long claimedPageCount(QPDF& pdf) {
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    QPDFObjectHandle count = root.isDictionary() ? root.getKey("/Count") : QPDFObjectHandle();
    return count && count.isInteger() && count.getIntValue() >= 0 ? count.getIntValue() : -1;
}

namespace {

using Inherited = std::array<QPDFObjectHandle, kInherited.size()>;

bool isPageObject(QPDFObjectHandle object) {
    return object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Page") &&
           !object.hasKey("/Kids");
}

// What a page inherits through its own /Parent (where the tree does not lead to it, or is
// hidden), where that leads to nodes of a tree.
Inherited inheritedThroughParent(QPDFObjectHandle page) {
    Inherited inherited;
    std::set<QPDFObjGen> seen;
    QPDFObjectHandle node = page.getKey("/Parent");
    for (int depth = 0;
         depth < kMaxInheritingDepth && node.isDictionary() && !page.isSameObjectAs(node);
         ++depth) {
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
            break;
        for (size_t k = 0; k < kInherited.size(); ++k) {
            if (!inherited[k] && node.hasKey(kInherited[k]))
                inherited[k] = node.getKey(kInherited[k]);
        }
        node = node.getKey("/Parent");
    }
    return inherited;
}

// Every object of the file that is a page, in the order the file holds them: by offset, and
// those inside an object stream where that stream is, in its order.
std::vector<QPDFObjectHandle> pageObjectsOfFile(QPDF& pdf) {
    const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
    std::map<int, qpdf_offset_t> offsets;  // of the objects written plainly
    for (const auto& [og, entry] : table) {
        if (entry.getType() == 1)
            offsets[og.getObj()] = entry.getOffset();
    }
    std::vector<std::tuple<qpdf_offset_t, int, QPDFObjGen>> placed;
    for (const auto& [og, entry] : table) {
        if (entry.getType() == 1) {
            placed.emplace_back(entry.getOffset(), 0, og);
        } else if (entry.getType() == 2) {
            auto stream = offsets.find(entry.getObjStreamNumber());
            placed.emplace_back(stream == offsets.end() ? std::numeric_limits<qpdf_offset_t>::max()
                                                        : stream->second,
                                entry.getObjStreamIndex() + 1, og);
        }
    }
    std::sort(placed.begin(), placed.end());
    std::vector<QPDFObjectHandle> pages;
    for (const auto& [offset, index, og] : placed) {
        QPDFObjectHandle object = pdf.getObject(og);
        reviveStreamNode(object);
        object = pdf.getObject(og);
        if (isPageObject(object))
            pages.push_back(object);
    }
    return pages;
}

}  // namespace

int mendPageTree(QPDF& pdf, size_t atLeast) {
    QPDFObjectHandle catalog = pdf.getRoot();
    QPDFObjectHandle root = catalog.getKey("/Pages");
    // What the tree leads to, each page once, whatever loops or holes it has.
    std::vector<QPDFObjectHandle> pages;
    std::vector<Inherited> inherited;
    std::set<QPDFObjGen> taken;
    if (root.isDictionary()) {
        walk(root, INT_MAX, [&](QPDFObjectHandle page, const Inherited& from) {
            // What the tree holds as a leaf is a page, as qpdf takes it, /Type or not.
            if (page.getKey("/Type").isNameAndEquals("/Pages") || !page.isIndirect() ||
                !taken.insert(page.getObjGen()).second)
                return;
            pages.push_back(page);
            inherited.push_back(from);
        });
    }
    const int inTree = static_cast<int>(pages.size());
    for (QPDFObjectHandle page : pageObjectsOfFile(pdf)) {
        if (!taken.insert(page.getObjGen()).second)
            continue;
        pages.push_back(page);
        inherited.push_back(inheritedThroughParent(page));
    }
    if (pages.size() <= atLeast)
        return -1;
    if (!root.isDictionary() || !root.isIndirect()) {
        root = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        catalog.replaceKey("/Pages", root);
    }
    for (size_t n = 0; n < pages.size(); ++n) {
        QPDFObjectHandle page = pages[n];
        for (size_t k = 0; k < kInherited.size(); ++k) {
            if (!page.hasKey(kInherited[k]) && inherited[n][k])
                page.replaceKey(kInherited[k], inherited[n][k]);
        }
        page.replaceKey("/Parent", root);
    }
    for (const char* key : kInherited)
        root.removeKey(key);
    root.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    root.removeKey("/Parent");
    root.replaceKey("/Kids", QPDFObjectHandle::newArray(pages));
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    pdf.updateAllPagesCache();
    return inTree;
}

namespace {

// Visits every object a copy of `pages` copies, each once, parsing those not yet read.
template <typename Visit>
void walkCopied(const std::vector<QPDFObjectHandle>& pages, const Visit& visit) {
    std::vector<std::pair<QPDFObjectHandle, bool>> todo;  // the object; whether a start
    todo.reserve(pages.size());
    for (auto page = pages.rbegin(); page != pages.rend(); ++page)
        todo.emplace_back(*page, true);
    std::unordered_set<int> seen;  // object numbers: a file has one generation of each in use
    while (!todo.empty()) {
        auto [object, start] = std::move(todo.back());
        todo.pop_back();
        if (object.isIndirect() && !seen.insert(object.getObjectID()).second)
            continue;
        if (object.isPagesObject() || (!start && object.isPageObject()))
            continue;
        // Called before a stream is swapped for its dictionary, so the visitor gets the stream
        // itself.
        visit(object);
        if (object.isStream())
            object = object.getDict();
        // Numbers, names, strings and other plain values written inline lead nowhere and are not
        // pushed, so visitors do not see them.
        const auto follow = [&](QPDFObjectHandle value) {
            if (value.isIndirect() || value.isDictionary() || value.isArray())
                todo.emplace_back(std::move(value), false);
        };
        if (object.isDictionary()) {
            for (auto& [key, value] : object.getDictAsMap())
                follow(value);
        } else if (object.isArray()) {
            for (QPDFObjectHandle value : object.aitems())
                follow(value);
        }
    }
}

}  // namespace

// An empty visitor is enough: the type tests in walkCopied() make qpdf parse each object it
// reaches.
void readReachable(const std::vector<QPDFObjectHandle>& pages) {
    walkCopied(pages, [](QPDFObjectHandle) {});
}

void forEachCopiedObject(const std::vector<QPDFObjectHandle>& pages,
                         const std::function<void(QPDFObjectHandle)>& object) {
    walkCopied(pages, object);
}

void forEachCopiedStream(const std::vector<QPDFObjectHandle>& pages,
                         const std::function<void(QPDFObjectHandle)>& stream) {
    walkCopied(pages, [&](QPDFObjectHandle object) {
        if (object.isIndirect() && object.isStream())
            stream(object);
    });
}

void pushInheritedWithoutObjects(QPDF& pdf) {
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (!root.isDictionary())
        return;
    // Emptied only after the walk, when the pages below have received their values.
    std::vector<QPDFObjectHandle> nodes;  // the inner nodes, from which it is taken
    std::set<QPDFObjGen> seen;
    std::vector<Visit> stack{{root, 1, {}}};
    while (!stack.empty()) {
        Visit visit = std::move(stack.back());
        stack.pop_back();
        QPDFObjectHandle node = visit.node;
        if (!node.isDictionary() || (node.isIndirect() && !seen.insert(node.getObjGen()).second))
            continue;
        for (size_t k = 0; k < kInherited.size(); ++k) {
            if (node.hasKey(kInherited[k]))
                visit.inherited[k] = node.getKey(kInherited[k]);
        }
        if (visit.depth > 1 && isLeaf(node)) {
            for (size_t k = 0; k < kInherited.size(); ++k) {
                QPDFObjectHandle value = visit.inherited[k];
                // Of an inline /MediaBox on the root each page gets its own array, while a
                // reference such as 7 0 R is set on each page as it is and needs no new object.
                if (!node.hasKey(kInherited[k]) && value)
                    node.replaceKey(kInherited[k],
                                    value.isIndirect() ? value : value.shallowCopy());
            }
            continue;
        }
        nodes.push_back(node);
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray())
            continue;
        for (int i = kids.getArrayNItems() - 1; i >= 0; --i)
            stack.push_back({kids.getArrayItem(i), visit.depth + 1, visit.inherited});
    }
    for (QPDFObjectHandle node : nodes) {
        for (const char* key : kInherited)
            node.removeKey(key);
    }
}

void hidePageTree(QPDF& pdf) {
    QPDFObjectHandle empty = QPDFObjectHandle::newDictionary();
    empty.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    empty.replaceKey("/Kids", QPDFObjectHandle::newArray());
    empty.replaceKey("/Count", QPDFObjectHandle::newInteger(0));
    // Written in the catalog itself: a new object would have qpdf first parse every object
    // of the file, to find the number to give it.
    pdf.getRoot().replaceKey("/Pages", empty);
}

bool inheritsOnlyObjectsAndScalars(QPDF& pdf) {
    std::vector<QPDFObjectHandle> nodes{pdf.getRoot().getKey("/Pages")};
    std::set<QPDFObjGen> seen;
    while (!nodes.empty()) {
        QPDFObjectHandle node = nodes.back();
        nodes.pop_back();
        if (!node.isDictionary() || (node.isIndirect() && !seen.insert(node.getObjGen()).second))
            continue;
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray())
            continue;
        for (const char* key : kInherited) {
            QPDFObjectHandle value = node.getKey(key);
            if (!value.isNull() && !value.isIndirect() && !value.isScalar())
                return false;
        }
        for (QPDFObjectHandle kid : kids.aitems()) {
            if (kid.isDictionary() && kid.hasKey("/Kids"))
                nodes.push_back(kid);
        }
    }
    return true;
}

void giveInherited(QPDFObjectHandle page) {
    const Inherited inherited = inheritedThroughParent(page);
    for (size_t k = 0; k < kInherited.size(); ++k) {
        if (inherited[k] && !page.hasKey(kInherited[k]))
            page.replaceKey(kInherited[k], inherited[k]);
    }
}

}  // namespace pdf
