#include "pdf/detail/page_labels.h"

#include <qpdf/QPDFPageLabelDocumentHelper.hh>

namespace pdf {
namespace {

// A label dictionary of the new document's own, with only what a label holds.
QPDFObjectHandle ownLabel(QPDFObjectHandle label) {
    QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
    if (!label.isDictionary())
        return copy;
    QPDFObjectHandle style = label.getKey("/S");
    if (style.isName())
        copy.replaceKey("/S", QPDFObjectHandle::newName(style.getName()));
    QPDFObjectHandle prefix = label.getKey("/P");
    if (prefix.isString())
        copy.replaceKey("/P", QPDFObjectHandle::newString(prefix.getStringValue()));
    QPDFObjectHandle start = label.getKey("/St");
    if (start.isInteger() && start.getIntValue() != 1)
        copy.replaceKey("/St", QPDFObjectHandle::newInteger(start.getIntValue()));
    return copy;
}

}  // namespace

void PageLabels::noteCopied(QPDF& source, const std::vector<int>& indexes, int at, bool part) {
    if (indexes.empty())
        return;
    const bool labelled = QPDFPageLabelDocumentHelper(source).hasPageLabels();
    // Runs of pages that follow one another, each told at once.
    for (size_t begin = 0; begin < indexes.size();) {
        size_t end = begin + 1;
        while (end < indexes.size() && indexes[end] == indexes[end - 1] + 1)
            ++end;
        noteRun(source, labelled, indexes[begin], indexes[end - 1] + 1,
                at + static_cast<int>(begin), part);
        begin = end;
    }
}

void PageLabels::noteRun(QPDF& source, bool labelled, int first, int last, int at,
                         bool keepNumbers) {
    if (!labelled) {
        // A document's pages are numbered from 1 as a viewer numbered them (one page of a
        // file of its own, too); pages chosen from among others keep the numbers they had.
        QPDFObjectHandle label =
            QPDFObjectHandle::newDictionary({{"/S", QPDFObjectHandle::newName("/D")}});
        if (keepNumbers && first > 0)
            label.replaceKey("/St", QPDFObjectHandle::newInteger(first + 1));
        nums_.push_back(QPDFObjectHandle::newInteger(at));
        nums_.push_back(label);
        return;
    }
    anyLabels_ = true;
    QPDFPageLabelDocumentHelper labels(source);
    std::vector<QPDFObjectHandle> entries;
    labels.getLabelsForPageRange(first, last - 1, at, entries);
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        nums_.push_back(QPDFObjectHandle::newInteger(entries[i].getIntValue()));
        nums_.push_back(ownLabel(entries[i + 1]));
    }
}

void PageLabels::install(QPDF& target) {
    if (!anyLabels_)
        return;
    QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
    tree.replaceKey("/Nums", QPDFObjectHandle::newArray(nums_));
    target.getRoot().replaceKey("/PageLabels", target.makeIndirectObject(tree));
}

}  // namespace pdf
