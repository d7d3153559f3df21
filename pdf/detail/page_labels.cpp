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

void PageLabels::noteCopied(QPDF& source, int first, int last, int at) {
    if (last <= first)
        return;
    QPDFPageLabelDocumentHelper labels(source);
    if (!labels.hasPageLabels()) {
        nums_.push_back(QPDFObjectHandle::newInteger(at));
        nums_.push_back(QPDFObjectHandle::newDictionary({{"/S", QPDFObjectHandle::newName("/D")}}));
        return;
    }
    anyLabels_ = true;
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
