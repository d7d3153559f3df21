/*
 * Copies the bookmark tree of one PDF onto the end of another's, and reads such a tree as a flat
 * list. The copy recurses: one method walks a chain of siblings and hands each bookmark to
 * another, which builds the new dictionary, settles its target through the link fixer and goes
 * back to the first for the children. A single set of visited objects and one running count serve
 * the whole recursion, so loops and the size limit hold across levels. Only the top chain that
 * comes back is joined to the target's existing outline. Page copies must exist beforehand, since
 * targets are looked up in their map.
 */
#include "pdf/detail/copying/outlines.h"
#include "pdf/detail/objects/objects.h"

#include <set>
#include <vector>

namespace pdf {
namespace {

// Measured in the source's levels, not the new outline's: children that move up to replace a left
// out parent still use up a level each, so this also bounds the recursion.
constexpr int kMaxDepth = 64;
constexpr int kMaxItems = 100000;

// What a parent needs to know of a child already copied in order to link it and to work out its
// own /Count.
struct Copied {
    QPDFObjectHandle item;
    bool open = false;
    int visibleIfOpen = 0;  // descendants shown when this item is open
};

class OutlineCopy {
  public:
    OutlineCopy(QPDF& target, const std::map<QPDFObjGen, QPDFObjectHandle>& copies,
                LinkFixer& links, bool part)
        : target_(target), copies_(copies), links_(links), part_(part) {}

    // Copies the chain of siblings that starts at `first`, below `parent`, `depth` levels
    // down in the new outline and `nesting` levels down in the source's.
    std::vector<Copied> siblings(QPDFObjectHandle first, QPDFObjectHandle parent, int depth,
                                 int nesting) {
        std::vector<Copied> items;
        for (QPDFObjectHandle item = first; item.isDictionary(); item = item.getKey("/Next")) {
            // Counts each bookmark reached, also those later left out of a part. The 100000th is
            // still copied; from the next on, the rest of the chain with its descendants is only
            // counted. Callers further up continue with their own next sibling and end here in the
            // same way.
            if (++count_ > kMaxItems) {
                leftOut_ += countFrom(item);
                break;
            }
            if (item.isIndirect() && !seen_.insert(item.getObjGen()).second)
                break;  // a loop among siblings
            std::vector<Copied> made = copy(item, parent, depth, nesting);
            items.insert(items.end(), made.begin(), made.end());
        }
        // The links are rewritten for the whole row because children that replaced a left out
        // parent arrive linked only among themselves. With A, B, C where B is left out and holds
        // b1 and b2, the row is A, b1, b2, C: b1 gains A as /Prev and b2 gains C as /Next.
        for (size_t i = 0; i < items.size(); ++i) {
            items[i].item.removeKey("/Prev");
            items[i].item.removeKey("/Next");
            if (i > 0)
                items[i].item.replaceKey("/Prev", items[i - 1].item);
            if (i + 1 < items.size())
                items[i].item.replaceKey("/Next", items[i + 1].item);
        }
        return items;
    }

    // Bookmarks that lay beyond the limits and were left out.
    long leftOut() const { return leftOut_; }
    // Of a part: bookmarks left out since their pages were.
    long cut() const { return cut_; }

  private:
    // How many bookmarks there are from `first` on: it, its later siblings and all their
    // descendants. Without recursion, and bounded like the copy itself.
    long countFrom(QPDFObjectHandle first) {
        constexpr long kMaxCounted = 10L * kMaxItems;
        long counted = 0;
        std::vector<QPDFObjectHandle> chains{first};
        while (!chains.empty() && counted < kMaxCounted) {
            QPDFObjectHandle item = chains.back();
            chains.pop_back();
            for (; item.isDictionary() && counted < kMaxCounted; item = item.getKey("/Next")) {
                // The set is shared with the copy, so a bookmark already copied or counted is not
                // counted again; meeting one ends this chain only.
                if (item.isIndirect() && !seen_.insert(item.getObjGen()).second)
                    break;
                ++counted;
                chains.push_back(item.getKey("/First"));
            }
        }
        return counted;
    }

    // Kept covers a copied page and any action other than /GoTo; Cut means a destination that
    // leads to no copied page; None means there was nothing to follow.
    enum class Target { None, Kept, Cut };

    // The bookmark `from` as a bookmark of the new outline, with its children. Of a part, a
    // bookmark of a page left out is left out, its children (of pages kept) taking its place,
    // and one without any target is kept only for children it holds.
    std::vector<Copied> copy(QPDFObjectHandle from, QPDFObjectHandle parent, int depth,
                             int nesting) {
        QPDFObjectHandle to = QPDFObjectHandle::newDictionary();
        const Target target = copyTarget(from, to);
        // A bookmark at level 64 can still be copied, but its children are only counted. In a
        // part, one without a kept target is dropped too, since no children can stand in for it or
        // justify it.
        if (nesting >= kMaxDepth) {
            leftOut_ += countFrom(from.getKey("/First"));
            if (part_ && target != Target::Kept) {
                leftOut_ += 1;
                return {};
            }
        } else if (part_ && target == Target::Cut) {
            ++cut_;
            // The children receive this bookmark's own parent, so their /Parent is already right
            // when they join its row.
            return siblings(from.getKey("/First"), parent, depth, nesting + 1);
        }
        Copied result;
        // Made an indirect object before the children are copied, because they refer to it as
        // their /Parent.
        result.item = target_.makeIndirectObject(to);
        to = result.item;
        QPDFObjectHandle title = from.getKey("/Title");
        // The raw bytes are taken over, so the title keeps whatever text encoding it had.
        to.replaceKey("/Title", QPDFObjectHandle::newString(
                                    title.isString() ? title.getStringValue() : std::string()));
        to.replaceKey("/Parent", parent);
        QPDFObjectHandle colour = from.getKey("/C");
        if (colour.isArray() && colour.getArrayNItems() == 3) {
            std::vector<QPDFObjectHandle> rgb;
            for (QPDFObjectHandle c : colour.aitems())
                rgb.push_back(c.isNumber() ? QPDFObjectHandle::newReal(c.getNumericValue(), 3)
                                           : QPDFObjectHandle::newInteger(0));
            to.replaceKey("/C", QPDFObjectHandle::newArray(rgb));
        }
        QPDFObjectHandle flags = from.getKey("/F");
        if (flags.isInteger())
            to.replaceKey("/F", QPDFObjectHandle::newInteger(flags.getIntValue()));

        QPDFObjectHandle count = from.getKey("/Count");
        // Only the sign of the source's /Count is used; the number is worked out anew, as some
        // children may not have been copied.
        result.open = count.isInteger() && count.getIntValue() > 0;
        if (nesting < kMaxDepth) {
            std::vector<Copied> kids = siblings(from.getKey("/First"), to, depth + 1, nesting + 1);
            if (!kids.empty()) {
                to.replaceKey("/First", kids.front().item);
                to.replaceKey("/Last", kids.back().item);
                // An open child adds itself and what it shows, a closed one just itself. With one
                // child open on 3 and another closed, the sum is (1 + 3) + 1 = 5, written as 5 if
                // this bookmark is open and -5 if closed.
                for (const Copied& kid : kids)
                    result.visibleIfOpen += 1 + (kid.open ? kid.visibleIfOpen : 0);
                to.replaceKey("/Count",
                              QPDFObjectHandle::newInteger(result.open ? result.visibleIfOpen
                                                                       : -result.visibleIfOpen));
            } else if (part_ && target == Target::None) {
                return {};  // a heading whose bookmarks were all of pages left out
            }
        }
        return {result};
    }

    // Gives `to` the target of `from`: its page, by then the copy's; another kind of action
    // (a web address, say) as it is.
    Target copyTarget(QPDFObjectHandle from, QPDFObjectHandle to) {
        QPDFObjectHandle action = from.getKey("/A");
        QPDFObjectHandle destination = from.getKey("/Dest");
        // A /GoTo action wins over /Dest, and its destination is written to the copy as a plain
        // /Dest.
        if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
            destination = action.getKey("/D");
        else if (action.isDictionary()) {
            to.replaceKey("/A", copyForeignValue(target_, action));
            return Target::Kept;
        }
        if (!destination || destination.isNull())
            return Target::None;
        QPDFObjectHandle retargeted = links_.retarget(destination, copies_);
        if (retargeted.isArray()) {
            to.replaceKey("/Dest", retargeted);
            return Target::Kept;
        }
        // Outside a part the caller still keeps this bookmark, which then has a title and no
        // /Dest.
        return Target::Cut;
    }

    QPDF& target_;
    const std::map<QPDFObjGen, QPDFObjectHandle>& copies_;
    LinkFixer& links_;
    const bool part_;
    std::set<QPDFObjGen> seen_;
    int count_ = 0;
    long leftOut_ = 0;
    long cut_ = 0;
};

}  // namespace

OutlineCopied appendOutline(QPDF& target, QPDF& source,
                            const std::map<QPDFObjGen, QPDFObjectHandle>& pageCopies,
                            LinkFixer& links, bool part) {
    QPDFObjectHandle sourceOutlines = source.getRoot().getKey("/Outlines");
    // Returns before the target is touched, so a source without bookmarks adds no empty outline to
    // it.
    if (!sourceOutlines.isDictionary() || !sourceOutlines.getKey("/First").isDictionary())
        return {};
    QPDFObjectHandle root = target.getRoot();
    QPDFObjectHandle outlines = root.getKey("/Outlines");
    if (!outlines.isDictionary()) {
        outlines = target.makeIndirectObject(
            QPDFObjectHandle::newDictionary({{"/Type", QPDFObjectHandle::newName("/Outlines")},
                                             {"/Count", QPDFObjectHandle::newInteger(0)}}));
        root.replaceKey("/Outlines", outlines);
    }
    OutlineCopy copy(target, pageCopies, links, part);
    std::vector<Copied> items = copy.siblings(sourceOutlines.getKey("/First"), outlines, 1, 1);
    if (items.empty())
        return {copy.leftOut(), copy.cut()};
    QPDFObjectHandle last = outlines.getKey("/Last");
    // Joins the two chains at one point, in both directions; the front item has no /Prev until
    // now.
    if (last.isDictionary()) {
        last.replaceKey("/Next", items.front().item);
        items.front().item.replaceKey("/Prev", last);
    } else {
        outlines.replaceKey("/First", items.front().item);
    }
    outlines.replaceKey("/Last", items.back().item);
    long long visible =
        outlines.getKey("/Count").isInteger() ? outlines.getKey("/Count").getIntValue() : 0;
    // The root's /Count covers what shows at every level. A target at 10 that gains an item open
    // on 3 and a closed one ends at 10 + 4 + 1 = 15.
    for (const Copied& item : items)
        visible += 1 + (item.open ? item.visibleIfOpen : 0);
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(visible));
    // The bookmark panel is switched on when the source asks for it, and otherwise the target's
    // setting stays.
    if (source.getRoot().getKey("/PageMode").isNameAndEquals("/UseOutlines"))
        root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    return {copy.leftOut(), copy.cut()};
}

std::vector<OutlineItem> readOutline(QPDF& source, LinkFixer& links, int maxLevel) {
    std::vector<OutlineItem> items;
    QPDFObjectHandle outlines = source.getRoot().getKey("/Outlines");
    if (!outlines.isDictionary())
        return items;
    std::set<QPDFObjGen> seen;
    struct Chain {
        QPDFObjectHandle item;
        int level;
    };
    // A stack in place of recursion, so a long chain of siblings costs no call depth. For 1
    // (holding 1.1) followed by 2, reading 1 pushes 2 and then 1.1, which gives the order 1, 1.1,
    // 2.
    std::vector<Chain> chains{{outlines.getKey("/First"), 1}};
    while (!chains.empty() && static_cast<int>(items.size()) < kMaxItems) {
        auto [item, level] = chains.back();
        chains.pop_back();
        // Missing /Next and /First entries are pushed unchecked and dropped here, as are bookmarks
        // met before.
        if (!item.isDictionary() || (item.isIndirect() && !seen.insert(item.getObjGen()).second))
            continue;
        OutlineItem read;
        QPDFObjectHandle title = item.getKey("/Title");
        read.title = title.isString() ? title.getUTF8Value() : std::string();
        read.level = level;
        QPDFObjectHandle action = item.getKey("/A");
        QPDFObjectHandle destination = item.getKey("/Dest");
        if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
            destination = action.getKey("/D");
        read.page = destination && !destination.isNull() ? links.pageOf(destination)
                                                         : QPDFObjectHandle::newNull();
        items.push_back(read);
        // Depth first: the next sibling after this one's children.
        chains.push_back({item.getKey("/Next"), level});
        if (level < maxLevel && level < kMaxDepth)
            chains.push_back({item.getKey("/First"), level + 1});
    }
    return items;
}

}  // namespace pdf
