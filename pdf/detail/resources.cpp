/*
 * Searches breadth-first from the catalog's /Pages node down to the pages, and on into the form
 * XObjects they name, for a resource dictionary reached from two places. It returns true at the
 * first one found, and false when the queue runs empty.
 */
#include "pdf/detail/resources.h"

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <deque>
#include <set>

namespace pdf {

bool sharesResources(QPDF& pdf) {
    std::set<QPDFObjGen> resourcesSeen;
    std::set<QPDFObjGen> nodesSeen;  // a damaged tree may contain itself
    std::deque<QPDFObjectHandle> queue{pdf.getRoot().getKey("/Pages")};
    while (!queue.empty()) {
        QPDFObjectHandle node = queue.front();
        queue.pop_front();
        // An object queued twice is looked at once, so a form drawn by two pages does not count
        // its own /Resources as shared with itself.
        if (node.isIndirect() && !nodesSeen.insert(node.getObjGen()).second)
            continue;
        QPDFObjectHandle dict = node.isStream() ? node.getDict() : node;
        if (!dict.isDictionary())
            continue;
        QPDFObjectHandle kids = dict.getKey("/Kids");
        if (kids.isArray()) {
            if (dict.hasKey("/Resources"))
                return true;  // inherited by every page below
            for (const QPDFObjectHandle& kid : kids.aitems())
                queue.push_back(kid);
            continue;
        }
        // A page, or a form XObject drawn by one.
        QPDFObjectHandle resources = dict.getKey("/Resources");
        // A direct dictionary belongs to its one holder, so object ids are compared for indirect
        // ones.
        if (resources.isIndirect() && !resourcesSeen.insert(resources.getObjGen()).second)
            return true;
        if (!resources.isDictionary())
            continue;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (xobjects.isIndirect() && !resourcesSeen.insert(xobjects.getObjGen()).second)
            return true;
        if (!xobjects.isDictionary())
            continue;
        for (auto [name, xobject] : xobjects.ditems()) {
            if (xobject.isFormXObject())
                queue.push_back(xobject);
        }
    }
    return false;
}

}  // namespace pdf
