/*
 * Adds form fields, links and an embedded font to a document under construction, and reads a saved
 * file back into a summary of pages, images, fields and links. A field has to be reachable two
 * ways, from the form's /Fields and from the /Annots of its page, and the helpers here keep both
 * in step. Pages passed in must be indirect objects, as the builder makes them, because
 * annotations refer to them and the reader recognizes them by object number. The form dictionary
 * and the name tree are created on first use and then extended by later calls.
 */
#include "tests/support/fixtures_forms.h"

#include <QTest>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace fixture {

// Field and widget are one merged dictionary here, so the same object goes into both the page's
// /Annots and the form's /Fields. The value is also placed unescaped in the appearance stream, so
// it must hold no unbalanced parentheses or backslashes.
QPDFObjectHandle addTextField(PdfBuilder& pdf, QPDFObjectHandle page, const std::string& name,
                              const std::string& value) {
    QPDFObjectHandle appearance =
        pdf.stream("/Tx BMC BT /F1 12 Tf 2 4 Td (" + value + ") Tj ET EMC",
                   "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] >>");
    QPDFObjectHandle fonts = pdf.object("<< >>");
    fonts.replaceKey("/F1", pdf.helvetica());
    QPDFObjectHandle res = pdf.object("<< >>");
    res.replaceKey("/Font", fonts);
    appearance.getDict().replaceKey("/Resources", res);
    QPDFObjectHandle widget = pdf.indirect(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [72 600 272 620] /DA (/F1 12 Tf 0 g) >>");
    // Unicode strings let names and values go beyond ASCII; the input is UTF-8.
    widget.replaceKey("/T", QPDFObjectHandle::newUnicodeString(name));
    widget.replaceKey("/V", QPDFObjectHandle::newUnicodeString(value));
    widget.replaceKey("/P", page);
    QPDFObjectHandle ap = pdf.object("<< >>");
    ap.replaceKey("/N", appearance);
    widget.replaceKey("/AP", ap);
    // A missing key reads as null, so the array is created for the first annotation and later ones
    // join it.
    if (!page.getKey("/Annots").isArray())
        page.replaceKey("/Annots", QPDFObjectHandle::newArray());
    page.getKey("/Annots").appendItem(widget);

    QPDFObjectHandle root = pdf.qpdf().getRoot();
    // The form is made once; replacing it for a later field would drop the fields already listed.
    // Its /DR supplies the /F1 that the /DA strings name.
    if (!root.getKey("/AcroForm").isDictionary()) {
        QPDFObjectHandle form = pdf.indirect("<< /Fields [] /DA (/F1 12 Tf 0 g) >>");
        QPDFObjectHandle dr = pdf.object("<< >>");
        dr.replaceKey("/Font", fonts);
        form.replaceKey("/DR", dr);
        root.replaceKey("/AcroForm", form);
    }
    root.getKey("/AcroForm").getKey("/Fields").appendItem(widget);
    return widget;
}

namespace {

// Makes a widget without /T or /FT of its own: it takes them from `parent`, which must already
// have a /Kids array. `state` includes its leading slash, and an empty one leaves /AS out, as
// suits a text field with a single appearance.
QPDFObjectHandle addWidget(PdfBuilder& pdf, QPDFObjectHandle page, QPDFObjectHandle parent,
                           QPDFObjectHandle appearances, const std::string& state) {
    QPDFObjectHandle widget =
        pdf.indirect("<< /Type /Annot /Subtype /Widget /Rect [72 600 272 620] >>");
    widget.replaceKey("/Parent", parent);
    widget.replaceKey("/P", page);
    widget.replaceKey("/AP", appearances);
    if (!state.empty())
        widget.replaceKey("/AS", QPDFObjectHandle::newName(state));
    if (!page.getKey("/Annots").isArray())
        page.replaceKey("/Annots", QPDFObjectHandle::newArray());
    page.getKey("/Annots").appendItem(widget);
    // /Kids here and /Parent above must name each other, or the field tree reads differently from
    // above and from below.
    parent.getKey("/Kids").appendItem(widget);
    return widget;
}

// Takes the top field, not its widgets: those are reached through /Kids. It shares the form with
// addTextField, so whichever runs first creates it.
void addToForm(PdfBuilder& pdf, QPDFObjectHandle field) {
    QPDFObjectHandle root = pdf.qpdf().getRoot();
    if (!root.getKey("/AcroForm").isDictionary()) {
        QPDFObjectHandle form = pdf.indirect("<< /Fields [] /DA (/F1 12 Tf 0 g) >>");
        QPDFObjectHandle fonts = pdf.object("<< >>");
        fonts.replaceKey("/F1", pdf.helvetica());
        QPDFObjectHandle dr = pdf.object("<< >>");
        dr.replaceKey("/Font", fonts);
        form.replaceKey("/DR", dr);
        root.replaceKey("/AcroForm", form);
    }
    root.getKey("/AcroForm").getKey("/Fields").appendItem(field);
}

}  // namespace

// The descriptor and names are fixed to DejaVuSans, so `ttf` should hold that font. /Length1 is
// the size of the font program before any compression.
QPDFObjectHandle embeddedTrueType(PdfBuilder& pdf, const QByteArray& ttf) {
    QPDFObjectHandle file = pdf.stream(ttf.toStdString());
    file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(ttf.size()));
    QPDFObjectHandle descriptor = pdf.indirect(
        "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 "
        "1232] /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 >>");
    descriptor.replaceKey("/FontFile2", file);
    QPDFObjectHandle font = pdf.indirect(
        "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 "
        "/Encoding /WinAnsiEncoding >>");
    font.replaceKey("/FontDescriptor", descriptor);
    // One width for each code from /FirstChar to /LastChar: 126 - 32 + 1 = 95. The entry for code
    // 65 is at index 33.
    font.replaceKey("/Widths", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>(
                                   95, QPDFObjectHandle::newInteger(600))));
    return font;
}

// One field holds the name and value, with a widget for each entry in `pages`. The widgets have
// separate /AP dictionaries but share one appearance stream, so editing that stream changes the
// look on each page.
QPDFObjectHandle addFieldOnPages(PdfBuilder& pdf, const std::vector<QPDFObjectHandle>& pages,
                                 const std::string& name, const std::string& value) {
    QPDFObjectHandle field = pdf.indirect("<< /FT /Tx /Kids [] /DA (/F1 12 Tf 0 g) >>");
    field.replaceKey("/T", QPDFObjectHandle::newUnicodeString(name));
    field.replaceKey("/V", QPDFObjectHandle::newUnicodeString(value));
    QPDFObjectHandle appearance =
        pdf.stream("/Tx BMC BT /F1 12 Tf 2 4 Td (" + value + ") Tj ET EMC",
                   "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] >>");
    QPDFObjectHandle res = pdf.object("<< /Font << >> >>");
    res.getKey("/Font").replaceKey("/F1", pdf.helvetica());
    appearance.getDict().replaceKey("/Resources", res);
    for (QPDFObjectHandle page : pages) {
        QPDFObjectHandle ap = pdf.object("<< >>");
        ap.replaceKey("/N", appearance);
        addWidget(pdf, page, field, ap, {});
    }
    addToForm(pdf, field);
    return field;
}

// `chosen` is an index into `pages` and must be below its size, or /V names a state that no button
// has. With three pages and `chosen` 1, /V is /c1 and the widgets' /AS are /Off, /c1 and /Off. The
// flags value is 32768 + 16384 = 49152.
QPDFObjectHandle addRadioGroup(PdfBuilder& pdf, const std::vector<QPDFObjectHandle>& pages,
                               const std::string& name, size_t chosen) {
    // Radio flag (bit 16) and no-toggle-to-off (bit 15).
    QPDFObjectHandle group = pdf.indirect("<< /FT /Btn /Ff 49152 /Kids [] >>");
    group.replaceKey("/T", QPDFObjectHandle::newUnicodeString(name));
    group.replaceKey("/V", QPDFObjectHandle::newName("/c" + std::to_string(chosen)));
    QPDFObjectHandle on = pdf.stream("0 0 1 rg 2 2 12 12 re f",
                                     "<< /Type /XObject /Subtype /Form /BBox [0 0 16 16] >>");
    QPDFObjectHandle off =
        pdf.stream("0 G 2 2 12 12 re S", "<< /Type /XObject /Subtype /Form /BBox [0 0 16 16] >>");
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string state = "/c" + std::to_string(i);
        QPDFObjectHandle normal = pdf.object("<< >>");
        // The key is the button's own on-state name, which /AS and the group's /V must match
        // exactly; the drawings are shared by the whole group.
        normal.replaceKey(state, on);
        normal.replaceKey("/Off", off);
        QPDFObjectHandle ap = pdf.object("<< >>");
        ap.replaceKey("/N", normal);
        addWidget(pdf, pages[i], group, ap, i == chosen ? state : "/Off");
    }
    addToForm(pdf, group);
    return group;
}

namespace {

// Returns the link with no target yet; the caller must set /Dest or /A.
QPDFObjectHandle linkAnnotation(PdfBuilder& pdf, QPDFObjectHandle from) {
    QPDFObjectHandle link =
        pdf.indirect("<< /Type /Annot /Subtype /Link /Rect [72 72 172 92] /Border [0 0 0] >>");
    if (!from.getKey("/Annots").isArray())
        from.replaceKey("/Annots", QPDFObjectHandle::newArray());
    from.getKey("/Annots").appendItem(link);
    return link;
}

// `to` must be indirect, so that the array holds a reference to the page and not a copy of its
// dictionary.
QPDFObjectHandle fitDestination(QPDFObjectHandle to) {
    return QPDFObjectHandle::newArray({to, QPDFObjectHandle::newName("/Fit")});
}

}  // namespace

void addLink(PdfBuilder& pdf, QPDFObjectHandle from, QPDFObjectHandle to) {
    linkAnnotation(pdf, from).replaceKey("/Dest", fitDestination(to));
}

// The name tree is one flat array of alternating names and destinations. PDF expects its keys
// sorted and this appends, so add names in ascending order and each name once. An existing /Names
// must already have /Dests with such an array.
void addNamedLink(PdfBuilder& pdf, QPDFObjectHandle from, const std::string& name,
                  QPDFObjectHandle to, bool viaAction) {
    QPDFObjectHandle root = pdf.qpdf().getRoot();
    if (!root.getKey("/Names").isDictionary())
        root.replaceKey("/Names", pdf.object("<< /Dests << /Names [] >> >>"));
    QPDFObjectHandle names = root.getKey("/Names").getKey("/Dests").getKey("/Names");
    names.appendItem(QPDFObjectHandle::newString(name));
    names.appendItem(fitDestination(to));
    QPDFObjectHandle link = linkAnnotation(pdf, from);
    // Either form stores the name as a string, which viewers look up in the name tree; a name
    // object would be looked up in the catalog's older /Dests dictionary instead.
    if (viaAction) {
        QPDFObjectHandle action = pdf.object("<< /S /GoTo >>");
        action.replaceKey("/D", QPDFObjectHandle::newString(name));
        link.replaceKey("/A", action);
    } else {
        link.replaceKey("/Dest", QPDFObjectHandle::newString(name));
    }
}

// The page list is taken first because widget and link positions are reported as zero-based
// indexes into it, with -1 for no match.
Contents readContents(const QString& path) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    Contents c;
    const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    c.pages = static_cast<int>(pages.size());
    c.version = pdf.getPDFVersion();
    // This walks the file's objects, not its pages: an image shared by two pages counts once, and
    // one stored twice counts twice.
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
            auto data = object.getStreamData(qpdf_dl_generalized);
            // The first decoded byte is the seed that PdfBuilder::image stored. The buffer is
            // unsigned, so 200 stays 200; -1 marks an empty stream.
            c.imageSeeds.push_back(data->getSize() ? data->getBuffer()[0] : -1);
        }
    }
    QPDFAcroFormDocumentHelper forms(pdf);
    // The library lists each widget of a field as a terminal field of that field's name:
    // one entry per name here, with the pages of all its widgets.
    for (QPDFFormFieldObjectHelper field : forms.getFormFields()) {
        const std::string name = field.getFullyQualifiedName();
        auto known = std::find(c.fieldNames.begin(), c.fieldNames.end(), name);
        // For a new name, find() returned the end, so `at` is the index that the pushes below will
        // fill. It is worked out before them because push_back can invalidate `known`. The three
        // lists must grow together.
        const size_t at = static_cast<size_t>(known - c.fieldNames.begin());
        if (known == c.fieldNames.end()) {
            c.fieldNames.push_back(name);
            c.fieldValues.push_back(field.getValueAsString());
            c.fieldWidgetPages.emplace_back();
        }
        for (QPDFAnnotationObjectHelper widget : forms.getAnnotationsForField(field)) {
            int on = -1;
            QPDFObjectHandle annot = widget.getObjectHandle();
            for (size_t i = 0; i < pages.size(); ++i) {
                QPDFObjectHandle onPage = pages[i];
                QPDFObjectHandle annots = onPage.getKey("/Annots");
                if (!annots.isArray())
                    continue;
                for (QPDFObjectHandle a : annots.aitems()) {
                    // Identity is the object and generation number; two widgets with equal content
                    // remain distinct.
                    if (a.isIndirect() && a.getObjGen() == annot.getObjGen())
                        on = static_cast<int>(i);
                }
            }
            QPDFObjectHandle p = annot.getKey("/P");
            // A /P that refers to a different page overrides the match: a widget listed on page 0
            // whose /P names page 2 gives -1. A missing /P is accepted.
            if (on >= 0 && p.isIndirect() && p.getObjGen() != pages[size_t(on)].getObjGen())
                on = -1;
            c.fieldWidgetPages[at].push_back(on);
        }
    }
    for (QPDFObjectHandle page : pages) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray()) {
            // Counts from the pages, independently of the form, so widgets that no field leads to
            // are included. The comparison adds 1 or 0.
            for (QPDFObjectHandle annot : annots.aitems())
                c.widgets +=
                    annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Widget");
        }
    }
    // Each page adds a list, empty when it has no links, so the outer index is the page index.
    for (QPDFObjectHandle page : pages) {
        std::vector<int> targets;
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray()) {
            for (QPDFObjectHandle annot : annots.aitems()) {
                if (!annot.isDictionary() || !annot.getKey("/Subtype").isNameAndEquals("/Link"))
                    continue;
                QPDFObjectHandle dest = annot.getKey("/Dest");
                // An action dictionary takes precedence over /Dest. If it has no /D, the
                // destination becomes null and the link reports -1.
                if (annot.getKey("/A").isDictionary())
                    dest = annot.getKey("/A").getKey("/D");
                int target = -1;
                // Named destinations are strings and are not resolved here, so they report -1, as
                // does an array whose page is not in the page list.
                if (dest.isArray() && dest.getArrayNItems() > 0) {
                    QPDFObjectHandle page0 = dest.getArrayItem(0);
                    for (size_t i = 0; i < pages.size(); ++i) {
                        if (page0.isIndirect() && pages[i].getObjGen() == page0.getObjGen())
                            target = static_cast<int>(i);
                    }
                }
                targets.push_back(target);
            }
        }
        c.linkTargets.push_back(targets);
    }
    return c;
}

}  // namespace fixture
