/*
 * Writes a bookmark tree into a document under construction and reads one back from a file as text
 * lines. Writing recurses through the children, linking siblings and parents and passing visible
 * counts upwards for /Count. Reading follows /First and /Next in the same order and compares page
 * objects by number to turn destinations into page indexes.
 */
#include "tests/support/fixtures_outlines.h"

#include <qpdf/QPDF.hh>

#include <set>

namespace fixture {

// The first call creates the tree as a single flat array of name and destination pairs. Pairs are
// appended as they come, while readers expect a name tree sorted, so add names in ascending order.
void addNamedDestination(PdfBuilder& pdf, const std::string& name, QPDFObjectHandle page) {
    QPDFObjectHandle root = pdf.qpdf().getRoot();
    if (!root.getKey("/Names").isDictionary())
        root.replaceKey("/Names", pdf.object("<< /Dests << /Names [] >> >>"));
    QPDFObjectHandle names = root.getKey("/Names").getKey("/Dests").getKey("/Names");
    names.appendItem(QPDFObjectHandle::newString(name));
    names.appendItem(QPDFObjectHandle::newArray({page, QPDFObjectHandle::newName("/Fit")}));
}

namespace {

// Links `items` under `parent` and returns how many lines they show while `parent` is open. An
// open item with three leaves, then a closed one with two, get /Count 3 and -2, and the result is
// 4 + 1 = 5.
int addItems(PdfBuilder& pdf, QPDFObjectHandle parent, const std::vector<Bookmark>& items) {
    QPDFObjectHandle previous;
    int visible = 0;
    for (const Bookmark& b : items) {
        QPDFObjectHandle item = pdf.indirect("<< >>");
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(b.title));
        item.replaceKey("/Parent", parent);
        QPDFObjectHandle dest = b.target;
        // A page is wrapped as [page /Fit]; a name or string goes in as it is. A target never set
        // is an uninitialized handle, which has to be tested before anything else is asked of it.
        if (dest.isInitialized() && dest.isDictionary())
            dest = QPDFObjectHandle::newArray({dest, QPDFObjectHandle::newName("/Fit")});
        if (dest.isInitialized() && !dest.isNull()) {
            if (b.viaAction) {
                QPDFObjectHandle action = pdf.object("<< /S /GoTo >>");
                action.replaceKey("/D", dest);
                item.replaceKey("/A", action);
            } else {
                item.replaceKey("/Dest", dest);
            }
        }
        if (previous.isInitialized()) {
            previous.replaceKey("/Next", item);
            item.replaceKey("/Prev", previous);
        } else {
            parent.replaceKey("/First", item);
        }
        parent.replaceKey("/Last", item);
        previous = item;
        int below = 0;
        if (!b.kids.empty()) {
            below = addItems(pdf, item, b.kids);
            item.replaceKey("/Count", QPDFObjectHandle::newInteger(b.open ? below : -below));
        }
        visible += 1 + (b.open ? below : 0);
    }
    return visible;
}

}  // namespace

void addOutline(PdfBuilder& pdf, const std::vector<Bookmark>& top) {
    QPDFObjectHandle outlines = pdf.indirect("<< /Type /Outlines >>");
    pdf.qpdf().getRoot().replaceKey("/Outlines", outlines);
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(addItems(pdf, outlines, top)));
}

namespace {

void readItems(QPDFObjectHandle first, int depth, const std::vector<QPDFObjectHandle>& pages,
               std::set<QPDFObjGen>& seen, QStringList& lines) {
    for (QPDFObjectHandle item = first; item.isDictionary(); item = item.getKey("/Next")) {
        // An item met before ends this chain, so a /Next or /First that loops back cannot recurse
        // for ever.
        if (!seen.insert(item.getObjGen()).second || lines.size() > 1000)
            return;
        QPDFObjectHandle dest = item.getKey("/Dest");
        if (item.getKey("/A").isDictionary())
            dest = item.getKey("/A").getKey("/D");
        QString page = u"none"_qs;
        // Named destinations are not looked up: anything but an array starting with a reference to
        // a known page reads "none".
        if (dest.isArray() && dest.getArrayNItems() > 0) {
            for (size_t i = 0; i < pages.size(); ++i) {
                if (dest.getArrayItem(0).isIndirect() &&
                    pages[i].getObjGen() == dest.getArrayItem(0).getObjGen())
                    page = QString::number(i);
            }
        }
        QPDFObjectHandle count = item.getKey("/Count");
        // Children decide between leaf and the rest; with children, a missing, zero or negative
        // /Count reads as closed.
        const QString state = !item.getKey("/First").isDictionary()          ? u"leaf"_qs
                              : count.isInteger() && count.getIntValue() > 0 ? u"open"_qs
                                                                             : u"closed"_qs;
        lines.append(u"%1 %2 -> %3 %4"_qs.arg(depth).arg(
            QString::fromStdString(item.getKey("/Title").getUTF8Value()), page, state));
        readItems(item.getKey("/First"), depth + 1, pages, seen, lines);
    }
}

}  // namespace

QStringList outlineLines(const QString& path) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    QStringList lines;
    std::set<QPDFObjGen> seen;
    QPDFObjectHandle outlines = pdf.getRoot().getKey("/Outlines");
    if (outlines.isDictionary())
        readItems(outlines.getKey("/First"), 1, pdf.getAllPages(), seen, lines);
    return lines;
}

}  // namespace fixture
