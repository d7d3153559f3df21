#include "pdf/detail/objects.h"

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

}  // namespace pdf
