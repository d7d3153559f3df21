/*
 * Repoints the internal links of copied pages from the source's pages to their copies, and cuts
 * those whose page has no copy. fix() pairs each link of a source page with the one at the same
 * index on the copy, so both /Annots arrays must still be in the same order when it runs. It reads
 * the destination from the source, has retarget() resolve it through explicitDestination() and
 * swap the page, and writes the result to the copy alone. The source's name tree is read at the
 * first string destination and kept for later lookups.
 */
#include "pdf/detail/copying/links.h"

#include "pdf/detail/objects/trees.h"

namespace pdf {

struct LinkFixer::NameTree {
    std::map<std::string, QPDFObjectHandle> entries;
};

LinkFixer::LinkFixer(QPDF& source) : source_(source) {}
// Defined here, where NameTree is complete, so that names_ can delete the tree it holds.
LinkFixer::~LinkFixer() = default;

// A destination as an array [page ...], looking names up in the source's /Dests.
QPDFObjectHandle LinkFixer::explicitDestination(QPDFObjectHandle destination) {
    QPDFObjectHandle found;
    if (destination.isName()) {
        QPDFObjectHandle dests = source_.getRoot().getKey("/Dests");
        if (dests.isDictionary())
            found = dests.getKey(destination.getName());
    } else if (destination.isString()) {
        if (!namesLoaded_) {
            // Set before the lookup, so a source without a name tree is not searched again for
            // every link; names_ then stays empty.
            namesLoaded_ = true;
            QPDFObjectHandle names = source_.getRoot().getKey("/Names");
            QPDFObjectHandle tree =
                names.isDictionary() ? names.getKey("/Dests") : QPDFObjectHandle::newNull();
            if (tree.isDictionary())
                names_.reset(new NameTree{readNameTree(tree)});
        }
        if (names_) {
            auto named = names_->entries.find(destination.getUTF8Value());
            if (named != names_->entries.end())
                found = named->second;
        }
        if (!found || found.isNull()) {
            // Older files key /Dests by name where newer ones use the name tree.
            QPDFObjectHandle dests = source_.getRoot().getKey("/Dests");
            // Dictionary keys carry a slash that the string lacks: "ch1" is looked up as "/ch1".
            if (dests.isDictionary())
                found = dests.getKey(std::string("/").append(destination.getUTF8Value()));
        }
    } else {
        found = destination;
    }
    // A destination may be wrapped in a dictionary that holds the array under /D.
    if (found && found.isDictionary())
        found = found.getKey("/D");
    if (found && found.isArray() && found.getArrayNItems() > 0)
        return found;
    return QPDFObjectHandle::newNull();
}

QPDFObjectHandle LinkFixer::pageOf(QPDFObjectHandle destination) {
    QPDFObjectHandle resolved = explicitDestination(destination);
    if (!resolved.isArray())
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle page = resolved.getArrayItem(0);
    return page.isIndirect() ? page : QPDFObjectHandle::newNull();
}

// Null means either that nothing resolved or that the page is not in `copies`, which is keyed by
// the source page's object ID; fix() tells the two apart.
QPDFObjectHandle LinkFixer::retarget(QPDFObjectHandle destination,
                                     const std::map<QPDFObjGen, QPDFObjectHandle>& copies) {
    QPDFObjectHandle resolved = explicitDestination(destination);
    if (!resolved.isArray())
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle target = resolved.getArrayItem(0);
    if (!target.isIndirect())
        return QPDFObjectHandle::newNull();
    auto copy = copies.find(target.getObjGen());
    if (copy == copies.end())
        return QPDFObjectHandle::newNull();
    std::vector<QPDFObjectHandle> items = resolved.getArrayAsVector();
    items[0] = copy->second;
    // With page 12 0 R copied as 40 0 R, [12 0 R /XYZ 0 792 null] becomes [40 0 R /XYZ 0 792
    // null]. An indirect number belongs to the source document, so a direct copy of its value goes
    // in instead.
    for (size_t k = 1; k < items.size(); ++k) {
        // The rest are numbers and names; anything else has no place in a destination.
        if (!items[k].isNumber() && !items[k].isName() && !items[k].isNull())
            items[k] = QPDFObjectHandle::newNull();
        else
            items[k] = items[k].isIndirect() ? items[k].shallowCopy() : items[k];
    }
    return QPDFObjectHandle::newArray(items);
}

long LinkFixer::fix(const std::map<QPDFObjGen, QPDFObjectHandle>& copies,
                    const std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>& pairs) {
    long cut = 0;
    for (auto [sourcePage, copiedPage] : pairs) {
        QPDFObjectHandle sourceAnnots = sourcePage.getKey("/Annots");
        QPDFObjectHandle copiedAnnots = copiedPage.getKey("/Annots");
        // With unequal counts an index could pair two different annotations, so the page's links
        // stay as they are.
        if (!sourceAnnots.isArray() || !copiedAnnots.isArray() ||
            sourceAnnots.getArrayNItems() != copiedAnnots.getArrayNItems())
            continue;
        const int count = sourceAnnots.getArrayNItems();
        for (int i = 0; i < count; ++i) {
            QPDFObjectHandle from = sourceAnnots.getArrayItem(i);
            QPDFObjectHandle to = copiedAnnots.getArrayItem(i);
            if (!from.isDictionary() || !to.isDictionary() ||
                !from.getKey("/Subtype").isNameAndEquals("/Link") ||
                !to.getKey("/Subtype").isNameAndEquals("/Link"))
                continue;
            QPDFObjectHandle action = from.getKey("/A");
            const bool viaAction = action.isDictionary() &&
                                   action.getKey("/S").isNameAndEquals("/GoTo") &&
                                   action.hasKey("/D");
            // For a web link without /Dest this is null, which resolves to nothing below and
            // leaves the link untouched.
            QPDFObjectHandle destination = viaAction ? action.getKey("/D") : from.getKey("/Dest");
            QPDFObjectHandle explicitArray = retarget(destination, copies);
            if (explicitArray.isNull()) {
                // A destination in this document (not a web address or another file) whose
                // page was not copied: the copy would point at nothing.
                if (explicitDestination(destination).isArray()) {
                    to.removeKey(viaAction ? "/A" : "/Dest");
                    ++cut;
                }
                continue;
            }
            if (viaAction) {
                QPDFObjectHandle copiedAction = to.getKey("/A");
                // The shallow copy keeps the action's other keys, and leaves alone an action
                // object that several links may share.
                QPDFObjectHandle newAction = copiedAction.isDictionary()
                                                 ? copiedAction.shallowCopy()
                                                 : QPDFObjectHandle::newDictionary();
                newAction.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
                newAction.replaceKey("/D", explicitArray);
                to.replaceKey("/A", newAction);
            } else {
                to.replaceKey("/Dest", explicitArray);
            }
        }
    }
    return cut;
}

}  // namespace pdf
