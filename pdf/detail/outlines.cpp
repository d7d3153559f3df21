/*
 * Appends the bookmarks of one document to those of another, rebuilding each item rather than
 * copying it as an object. appendOutline() finds or makes the target's outline root, lets
 * OutlineCopy build the new top-level chain below it, then joins that chain to the end of the
 * existing one and updates the count. Within OutlineCopy, siblings() and copy() call each other
 * level by level and share one set of visited items and one item counter, so loops and limits are
 * caught across the whole tree. Items beyond the limits are counted and reported to the caller.
 */
#include "pdf/detail/outlines.h"
#include "pdf/detail/objects.h"

#include <set>
#include <vector>

namespace pdf {
namespace {

// Top-level items are at depth 1. Items at depth 64 are still copied, but without their
// descendants, which bounds the recursion.
constexpr int kMaxDepth = 64;
constexpr int kMaxItems = 100000;

// What the level above needs from a finished item to link it and to work out its own /Count.
struct Copied {
    QPDFObjectHandle item;
    bool open = false;
    int visibleIfOpen = 0;  // descendants shown when this item is open
};

// Serves one source document: `seen_` holds bare object numbers, which would clash between two
// sources.
class OutlineCopy {
  public:
    OutlineCopy(QPDF& target, QPDF& source, const std::map<QPDFObjGen, QPDFObjectHandle>& copies,
                LinkFixer& links)
        : target_(target), source_(source), copies_(copies), links_(links) {}

    // Copies the chain of siblings that starts at `first`, below `parent`.
    std::vector<Copied> siblings(QPDFObjectHandle first, QPDFObjectHandle parent, int depth) {
        std::vector<Copied> items;
        for (QPDFObjectHandle item = first; item.isDictionary(); item = item.getKey("/Next")) {
            // The counter spans the whole outline, not one chain: 100,000 items are let through.
            // Once a nested chain hits the limit, each chain around it stops at its next item as
            // well and adds its own remainder.
            if (++count_ > kMaxItems) {
                leftOut_ += countFrom(item);
                break;
            }
            // Marked before the descent, so a child that points back to an ancestor also ends its
            // chain here.
            if (item.isIndirect() && !seen_.insert(item.getObjGen()).second)
                break;  // a loop among siblings
            items.push_back(copy(item, parent, depth));
        }
        // Linked only now, when both neighbours exist. The ends stay open; appendOutline() joins
        // the first top-level item to what is already there.
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                items[i].item.replaceKey("/Prev", items[i - 1].item);
            if (i + 1 < items.size())
                items[i].item.replaceKey("/Next", items[i + 1].item);
        }
        return items;
    }

    // Bookmarks that lay beyond the limits and were left out.
    long leftOut() const { return leftOut_; }

  private:
    // How many bookmarks there are from `first` on: it, its later siblings and all their
    // descendants. Without recursion, and bounded like the copy itself.
    long countFrom(QPDFObjectHandle first) {
        // Beyond a million the result is a lower bound.
        constexpr long kMaxCounted = 10L * kMaxItems;
        long counted = 0;
        std::vector<QPDFObjectHandle> chains{first};
        while (!chains.empty() && counted < kMaxCounted) {
            QPDFObjectHandle item = chains.back();
            chains.pop_back();
            for (; item.isDictionary() && counted < kMaxCounted; item = item.getKey("/Next")) {
                // Shares `seen_` with the copy, so items already copied are not counted as left
                // out.
                if (item.isIndirect() && !seen_.insert(item.getObjGen()).second)
                    break;
                ++counted;
                chains.push_back(item.getKey("/First"));
            }
        }
        return counted;
    }

    // Builds a new dictionary because a foreign copy would follow /Parent, /Next and /First
    // through the rest of the outline. It is made indirect at once, as the children need it for
    // their /Parent.
    Copied copy(QPDFObjectHandle from, QPDFObjectHandle parent, int depth) {
        Copied result;
        QPDFObjectHandle to = target_.makeIndirectObject(QPDFObjectHandle::newDictionary());
        result.item = to;
        QPDFObjectHandle title = from.getKey("/Title");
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
        copyTarget(from, to);

        QPDFObjectHandle count = from.getKey("/Count");
        // Only the sign of the source's /Count is used, for open or closed; the number is worked
        // out again below, since children may have been left out.
        result.open = count.isInteger() && count.getIntValue() > 0;
        if (depth >= kMaxDepth) {
            leftOut_ += countFrom(from.getKey("/First"));
        } else {
            std::vector<Copied> kids = siblings(from.getKey("/First"), to, depth + 1);
            if (!kids.empty()) {
                to.replaceKey("/First", kids.front().item);
                to.replaceKey("/Last", kids.back().item);
                // Three kids, one of them open with 2 visible below it, give 5: /Count is 5 if
                // this item is open and -5 if closed. A closed kid adds just 1.
                for (const Copied& kid : kids)
                    result.visibleIfOpen += 1 + (kid.open ? kid.visibleIfOpen : 0);
                to.replaceKey("/Count",
                              QPDFObjectHandle::newInteger(result.open ? result.visibleIfOpen
                                                                       : -result.visibleIfOpen));
            }
        }
        return result;
    }

    // An action takes precedence over /Dest, and a /GoTo action is reduced to its destination,
    // which is written as /Dest.
    void copyTarget(QPDFObjectHandle from, QPDFObjectHandle to) {
        QPDFObjectHandle action = from.getKey("/A");
        QPDFObjectHandle destination = from.getKey("/Dest");
        if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
            destination = action.getKey("/D");
        else if (action.isDictionary()) {
            // Another kind of action (a web address, say): taken over as it is.
            if (!action.isIndirect())
                action = source_.makeIndirectObject(action);
            to.replaceKey("/A", copyForeign(target_, action));
            return;
        }
        if (destination && !destination.isNull()) {
            QPDFObjectHandle retargeted = links_.retarget(destination, copies_);
            // Without an array the bookmark keeps its title and children but leads nowhere.
            if (retargeted.isArray())
                to.replaceKey("/Dest", retargeted);
        }
    }

    QPDF& target_;
    QPDF& source_;
    const std::map<QPDFObjGen, QPDFObjectHandle>& copies_;
    LinkFixer& links_;
    std::set<QPDFObjGen> seen_;
    int count_ = 0;
    long leftOut_ = 0;
};

}  // namespace

long appendOutline(QPDF& target, QPDF& source,
                   const std::map<QPDFObjGen, QPDFObjectHandle>& pageCopies, LinkFixer& links) {
    // A source without bookmarks leaves the target untouched.
    QPDFObjectHandle sourceOutlines = source.getRoot().getKey("/Outlines");
    if (!sourceOutlines.isDictionary() || !sourceOutlines.getKey("/First").isDictionary())
        return 0;
    QPDFObjectHandle root = target.getRoot();
    QPDFObjectHandle outlines = root.getKey("/Outlines");
    if (!outlines.isDictionary()) {
        outlines = target.makeIndirectObject(
            QPDFObjectHandle::newDictionary({{"/Type", QPDFObjectHandle::newName("/Outlines")},
                                             {"/Count", QPDFObjectHandle::newInteger(0)}}));
        root.replaceKey("/Outlines", outlines);
    }
    OutlineCopy copy(target, source, pageCopies, links);
    std::vector<Copied> items = copy.siblings(sourceOutlines.getKey("/First"), outlines, 1);
    if (items.empty())
        return copy.leftOut();
    // Read before /Last is replaced below; it is the end of the chain from the target itself or
    // from an earlier append.
    QPDFObjectHandle last = outlines.getKey("/Last");
    if (last.isDictionary()) {
        last.replaceKey("/Next", items.front().item);
        items.front().item.replaceKey("/Prev", last);
    } else {
        outlines.replaceKey("/First", items.front().item);
    }
    outlines.replaceKey("/Last", items.back().item);
    // With 4 visible so far, two new items, one of them open with 3 visible below it, make 9.
    long long visible =
        outlines.getKey("/Count").isInteger() ? outlines.getKey("/Count").getIntValue() : 0;
    for (const Copied& item : items)
        visible += 1 + (item.open ? item.visibleIfOpen : 0);
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(visible));
    // Any other mode in the source leaves the target's own /PageMode as it stands.
    if (source.getRoot().getKey("/PageMode").isNameAndEquals("/UseOutlines"))
        root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    return copy.leftOut();
}

}  // namespace pdf
