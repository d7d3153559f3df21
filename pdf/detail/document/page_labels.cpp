#include "pdf/detail/document/page_labels.h"

#include "pdf/detail/objects/trees.h"

#include <memory>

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

// A document's page labels, read as qpdf's QPDFPageLabelDocumentHelper reads them, from a
// number tree read whole (readNumberTree), never repaired in the document.
class LabelTree {
  public:
    explicit LabelTree(QPDF& source) {
        QPDFObjectHandle root = source.getRoot().getKey("/PageLabels");
        if (root.isDictionary()) {
            any_ = true;
            entries_ = readNumberTree(root);
        }
    }
    bool any() const { return any_; }

    // The label in effect for page `index`, its /St counted on to that page; null for none.
    QPDFObjectHandle labelFor(long long index) const {
        auto at = entries_.upper_bound(index);
        if (at == entries_.begin())
            return QPDFObjectHandle::newNull();
        --at;
        const long long offset = index - at->first;
        QPDFObjectHandle label = at->second;
        if (!label.isDictionary())
            return QPDFObjectHandle::newNull();
        QPDFObjectHandle start = label.getKey("/St");
        const long long first = start.isInteger() ? start.getIntValue() : 1;
        QPDFObjectHandle result = QPDFObjectHandle::newDictionary();
        result.replaceKey("/S", label.getKey("/S"));
        result.replaceKey("/P", label.getKey("/P"));
        result.replaceKey("/St", QPDFObjectHandle::newInteger(first + offset));
        return result;
    }

    // The entries that give pages `first` to `last` their labels at their new places from
    // `at` on (index, label, ...), after those of `into`.
    void labelsFor(long long first, long long last, long long at,
                   std::vector<QPDFObjectHandle>& into) const {
        QPDFObjectHandle label = labelFor(first);
        if (label.isNull()) {
            label = QPDFObjectHandle::newDictionary();
            label.replaceKey("/St", QPDFObjectHandle::newInteger(1 + at));
        }
        // Not told again where it goes on from the entry before.
        bool follows = false;
        if (into.size() >= 2) {
            QPDFObjectHandle before = into[into.size() - 1], beforeAt = into[into.size() - 2];
            follows = beforeAt.isInteger() && before.isDictionary() &&
                      label.getKey("/S").unparse() == before.getKey("/S").unparse() &&
                      label.getKey("/P").unparse() == before.getKey("/P").unparse() &&
                      label.getKey("/St").isInteger() && before.getKey("/St").isInteger() &&
                      label.getKey("/St").getIntValue() - before.getKey("/St").getIntValue() ==
                          at - beforeAt.getIntValue();
        }
        if (!follows) {
            into.push_back(QPDFObjectHandle::newInteger(at));
            into.push_back(label);
        }
        for (long long i = first + 1; i <= last; ++i) {
            if (entries_.count(i) != 0 && (label = labelFor(i)).isDictionary()) {
                into.push_back(QPDFObjectHandle::newInteger(i + at - first));
                into.push_back(label);
            }
        }
    }

  private:
    bool any_ = false;
    std::map<long long, QPDFObjectHandle> entries_;
};

void PageLabels::noteCopied(QPDF& source, const std::vector<int>& indexes, int at, bool part) {
    if (indexes.empty())
        return;
    const LabelTree labels(source);
    // Runs of pages that follow one another, each told at once.
    for (size_t begin = 0; begin < indexes.size();) {
        size_t end = begin + 1;
        while (end < indexes.size() && indexes[end] == indexes[end - 1] + 1)
            ++end;
        noteRun(labels, indexes[begin], indexes[end - 1] + 1, at + static_cast<int>(begin), part);
        begin = end;
    }
}

void PageLabels::noteRun(const LabelTree& labels, int first, int last, int at, bool keepNumbers) {
    if (!labels.any()) {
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
    std::vector<QPDFObjectHandle> entries;
    labels.labelsFor(first, last - 1, at, entries);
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
