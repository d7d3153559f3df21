#include "pdf/detail/objects/objects.h"

#include <vector>

namespace pdf {

bool isPageTreeNode(QPDFObjectHandle object) {
    if (!object.isDictionary())
        return false;
    QPDFObjectHandle type = object.getKey("/Type");
    return type.isNameAndEquals("/Pages") || type.isNameAndEquals("/Page");
}

QPDFObjectHandle copyForeign(QPDF& target, QPDFObjectHandle foreign) {
    // qpdf's own test: a dictionary of /Type /Pages once the page tree has been read.
    if (foreign.isPagesObject())
        return QPDFObjectHandle::newNull();
    return target.copyForeignObject(foreign);
}

namespace {

// Values written inline nest no deeper than the library's parser lets them; the bound is for
// safety only.
constexpr int kMaxInlineDepth = 500;

QPDFObjectHandle copyValue(QPDF& target, QPDFObjectHandle value, int depth) {
    if (value.isIndirect())
        return copyForeign(target, value);
    if (depth > kMaxInlineDepth)
        return QPDFObjectHandle::newNull();
    if (value.isArray()) {
        std::vector<QPDFObjectHandle> items;
        for (QPDFObjectHandle item : value.aitems())
            items.push_back(copyValue(target, item, depth + 1));
        return QPDFObjectHandle::newArray(items);
    }
    if (value.isDictionary()) {
        QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
        for (auto [key, item] : value.ditems())
            copy.replaceKey(key, copyValue(target, item, depth + 1));
        return copy;
    }
    return value.shallowCopy();  // a number, name, string, boolean or null
}

}  // namespace

QPDFObjectHandle copyForeignValue(QPDF& target, QPDFObjectHandle value) {
    return copyValue(target, value, 0);
}

}  // namespace pdf
