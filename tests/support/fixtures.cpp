/*
 * Builds small PDF files for tests and reads files back as plain values that tests can compare. A
 * PdfBuilder owns one QPDF document; the add functions hang pages, form fields, links, outlines
 * and a structure tree on it, and the document reaches disk only when save writes it. The readers
 * open a path in a fresh QPDF object and flatten what they find into strings, counts and
 * zero-based page indexes. Objects are matched by object number, so whatever must be recognised
 * later has to be indirect. External tools all go through runTool, which tries a failed start
 * again.
 */
#include "tests/support/fixtures.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTest>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <regex>

namespace fixture {

PdfBuilder::PdfBuilder() : pdf_(QPDF::create()) {
    // The QPDF object has no document in it until this call gives it a catalog and an empty page
    // tree. pagesRoot and the functions that fetch the catalog depend on both.
    pdf_->emptyPDF();
}

// Parses PDF syntax into a new object on each call, so a caller may change the result freely. The
// document is passed along so that a reference such as 3 0 R inside the text can be tied to it.
QPDFObjectHandle PdfBuilder::object(const std::string& text) {
    return QPDFObjectHandle::parse(pdf_.get(), text);
}

// Gives the parsed object a number of its own. Several holders can then refer to the same object,
// and readers can recognise it by that number.
QPDFObjectHandle PdfBuilder::indirect(const std::string& text) {
    return pdf_->makeIndirectObject(object(text));
}

// Makes a stream from raw data and copies the keys of dict into the stream's own dictionary one by
// one, so dict must parse to a dictionary.
QPDFObjectHandle PdfBuilder::stream(const std::string& data, const std::string& dict) {
    QPDFObjectHandle s = QPDFObjectHandle::newStream(pdf_.get(), data);
    QPDFObjectHandle d = object(dict);
    for (const auto& key : d.getKeys())
        s.getDict().replaceKey(key, d.getKey(key));
    return s;
}

// The first call creates the font and later calls return the same object, so the whole document
// shares one. Helvetica is among the standard PDF fonts, which is why no widths or font file are
// given.
QPDFObjectHandle PdfBuilder::helvetica() {
    if (!font_.isInitialized())
        font_ = indirect("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return font_;
}

// Makes a one-row grey image whose bytes depend on the seed, so images with different seeds
// differ. With seed 3, byte 1 is 3 * 37 + 11 = 122, while byte 0 holds the seed itself, 3. It
// needs at least one byte, and seeds from 0 to 255 come back unchanged because the reader takes
// that byte as unsigned.
QPDFObjectHandle PdfBuilder::image(int seed, int bytes) {
    std::string pixels(static_cast<size_t>(bytes), '\0');
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<char>((seed * 37 + static_cast<int>(i) * 11) & 0xFF);
    pixels[0] = static_cast<char>(seed);  // read back by readContents
    QPDFObjectHandle s = stream(pixels,
                                "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray"
                                " /BitsPerComponent 8 /Height 1 >>");
    // One byte per pixel and a height of 1 make the width equal to the byte count. With another
    // width the data would not fit the dictionary.
    s.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(bytes));
    return s;
}

// Makes a page object without putting it in the page tree. The resources argument has three cases:
// an uninitialized handle gets a fresh dictionary with the shared font as /F1, a null object
// leaves /Resources out, and anything else is used as given. The marker is pasted into a PDF
// string literal, so it should hold no parentheses or backslashes.
QPDFObjectHandle PdfBuilder::page(const std::string& marker, QPDFObjectHandle resources,
                                  const std::string& extraContent) {
    if (!resources.isInitialized()) {
        resources = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", helvetica());
        resources.replaceKey("/Font", fonts);
    }
    QPDFObjectHandle page = object("<< /Type /Page /MediaBox [0 0 612 792] >>");
    // Resources are inheritable in PDF, so a page without the key takes them from a node above it,
    // if one has them.
    if (!resources.isNull())
        page.replaceKey("/Resources", resources);
    // The marker is drawn first because pageMarkers takes the first shown string on a page. Text
    // in extraContent can therefore follow without hiding it.
    page.replaceKey("/Contents",
                    stream("BT /F1 24 Tf 72 700 Td (" + marker + ") Tj ET\n" + extraContent));
    return pdf_->makeIndirectObject(page);
}

// Passing false to the library appends the page at the end, so pages come out in the order of the
// calls. Fields, links and tags are later attached through the returned handle.
QPDFObjectHandle PdfBuilder::addPage(const std::string& marker, QPDFObjectHandle resources,
                                     const std::string& extraContent) {
    QPDFObjectHandle p = page(marker, resources, extraContent);
    pdf_->addPage(p, false);
    return p;
}

// The top node of the page tree. An inheritable key set here, such as /Resources, applies to pages
// below that lack it, for instance one made with null resources.
QPDFObjectHandle PdfBuilder::pagesRoot() {
    return pdf_->getRoot().getKey("/Pages");
}

void PdfBuilder::save(const QString& path, const std::string& version) {
    // QPDFWriter keeps the name's pointer and reads it again while it writes.
    const QByteArray name = path.toUtf8();
    QPDFWriter writer(*pdf_, name.constData());
    // This is a lower bound: the file gets a higher version if the document already asks for one.
    writer.setMinimumPDFVersion(version);
    writer.write();
}

// Page numbers in the markers start at 1, so the name "a" with two pages gives "a-1" and "a-2". A
// page count of zero or less saves a document without pages.
void writeMarkedPdf(const QString& path, const std::string& name, int pages,
                    const std::string& version) {
    PdfBuilder pdf;
    for (int i = 1; i <= pages; ++i)
        pdf.addPage(name + "-" + std::to_string(i));
    pdf.save(path, version);
}

// Returns one entry per page in page order, with an empty string where a page shows no matching
// text, so positions in the result stay equal to page indexes. An empty password is handed on as
// null, meaning that none is given.
std::vector<std::string> pageMarkers(const QString& path, const std::string& password) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData(), password.empty() ? nullptr : password.c_str());
    std::vector<std::string> markers;
    // Captures what stands between the parentheses before a Tj operator: "(a-1) Tj" gives "a-1".
    // The match ends at the first closing parenthesis. Being static, the expression is compiled
    // only once.
    static const std::regex shown(R"(\(([^)]*)\)\s*Tj)");
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        std::string content;
        // The pipeline appends to content, which is declared inside the loop so that each page
        // starts with empty text. pipeContents joins all content streams of the page, so the
        // marker is found even if a writer has split them.
        Pl_String sink("content", nullptr, content);
        QPDFPageObjectHelper(page).pipeContents(&sink);
        std::smatch match;
        markers.push_back(std::regex_search(content, match, shown) ? match[1].str() : "");
    }
    return markers;
}

QStringList pageMarkerList(const QString& path, const std::string& password) {
    QStringList list;
    for (const std::string& marker : pageMarkers(path, password))
        list.append(QString::fromStdString(marker));
    return list;
}

// A file that can't be opened and a file with no bytes both give an empty array, so callers can't
// tell them apart by the result.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Opening for writing empties an existing file. If it fails, QVERIFY marks the test as failed
    // and returns from this function only; the calling test carries on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Hidden and system entries are included so that a leftover file with a dot name shows up too.
// Sorting by name gives lists that can be compared directly.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace fixture

#include <qpdf/QPDFAcroFormDocumentHelper.hh>

namespace fixture {

// Adds a text field whose field and widget are one object. That object therefore goes into both
// the page's /Annots and the form's /Fields, and it is what the caller gets back. The value is
// used twice, as the field's /V and inside a drawn string literal, so it should hold no
// parentheses or backslashes.
QPDFObjectHandle addTextField(PdfBuilder& pdf, QPDFObjectHandle page, const std::string& name,
                              const std::string& value) {
    QPDFObjectHandle appearance =
        pdf.stream("/Tx BMC BT /F1 12 Tf 2 4 Td (" + value + ") Tj ET EMC",
                   "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] >>");
    QPDFObjectHandle fonts = pdf.object("<< >>");
    fonts.replaceKey("/F1", pdf.helvetica());
    QPDFObjectHandle res = pdf.object("<< >>");
    res.replaceKey("/Font", fonts);
    // A form XObject looks up /F1 in its own resources, so the font has to be named here as well
    // as on the page.
    appearance.getDict().replaceKey("/Resources", res);
    QPDFObjectHandle widget = pdf.indirect(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [72 600 272 620] /DA (/F1 12 Tf 0 g) >>");
    // Text strings go through newUnicodeString, which turns UTF-8 into an encoding PDF allows for
    // them. A plain newString would store the bytes as they are.
    widget.replaceKey("/T", QPDFObjectHandle::newUnicodeString(name));
    widget.replaceKey("/V", QPDFObjectHandle::newUnicodeString(value));
    widget.replaceKey("/P", page);
    QPDFObjectHandle ap = pdf.object("<< >>");
    ap.replaceKey("/N", appearance);
    widget.replaceKey("/AP", ap);
    // getKey gives a null object for a missing key, so this one test also covers a page without
    // annotations. Handles share the object behind them, which is why appending to the result of
    // getKey changes the page itself.
    if (!page.getKey("/Annots").isArray())
        page.replaceKey("/Annots", QPDFObjectHandle::newArray());
    page.getKey("/Annots").appendItem(widget);

    QPDFObjectHandle root = pdf.qpdf().getRoot();
    // The first field creates the form dictionary, and later fields only join its /Fields. Its /DR
    // supplies the font that the /DA strings call /F1.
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

// Makes a widget that is separate from its field and ties the two together through /Parent and
// /Kids. The parent must already have a /Kids array. An empty state leaves /AS out, as a text
// field needs; for a button the state names the appearance under /N to show.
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
    parent.getKey("/Kids").appendItem(widget);
    return widget;
}

// Puts a field into the form, creating the form dictionary on first use just as addTextField does.
// Only the field at the top goes into /Fields, since its widgets are reached through /Kids;
// listing them too would make each one look like a field of its own.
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

// Builds a font from three linked objects: the font names its descriptor, and the descriptor names
// the stream with the TrueType file.
QPDFObjectHandle embeddedTrueType(PdfBuilder& pdf, const QByteArray& ttf) {
    QPDFObjectHandle file = pdf.stream(ttf.toStdString());
    // /Length1 is the size of the font program before compression. It stays right even if the
    // writer compresses the stream.
    file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(ttf.size()));
    QPDFObjectHandle descriptor = pdf.indirect(
        "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 "
        "1232] /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 >>");
    descriptor.replaceKey("/FontFile2", file);
    QPDFObjectHandle font = pdf.indirect(
        "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 "
        "/Encoding /WinAnsiEncoding >>");
    font.replaceKey("/FontDescriptor", descriptor);
    // /Widths needs one entry for each code from /FirstChar to /LastChar: 126 - 32 + 1 = 95.
    // Changing either bound means changing this count.
    font.replaceKey("/Widths", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>(
                                   95, QPDFObjectHandle::newInteger(600))));
    return font;
}

// Makes one field with a widget for each entry in pages. The name and value sit on the field
// alone, so all widgets show the same value under the same name.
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
    // Each widget gets its own /AP dictionary, while the appearance stream behind them is a single
    // shared object.
    for (QPDFObjectHandle page : pages) {
        QPDFObjectHandle ap = pdf.object("<< >>");
        ap.replaceKey("/N", appearance);
        addWidget(pdf, page, field, ap, {});
    }
    addToForm(pdf, field);
    return field;
}

// Makes one radio group with a button for each entry in pages. Button i is switched on by the
// state /ci, counted from 0, and the group's /V names the chosen one. An index past the last page
// leaves every button off while /V still names that index.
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
    // With three pages and chosen 1, /V is /c1 and the buttons get the states /Off, /c1 and /Off.
    // The key under /N must be spelled exactly like the state, or the button would have no
    // appearance to show when on.
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string state = "/c" + std::to_string(i);
        QPDFObjectHandle normal = pdf.object("<< >>");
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

// Adds a link that leads nowhere yet. The caller sets either /Dest or /A on the returned
// annotation.
QPDFObjectHandle linkAnnotation(PdfBuilder& pdf, QPDFObjectHandle from) {
    QPDFObjectHandle link =
        pdf.indirect("<< /Type /Annot /Subtype /Link /Rect [72 72 172 92] /Border [0 0 0] >>");
    if (!from.getKey("/Annots").isArray())
        from.replaceKey("/Annots", QPDFObjectHandle::newArray());
    from.getKey("/Annots").appendItem(link);
    return link;
}

// The page has to be an indirect object: the array then holds a reference to it, and readers find
// the target by comparing object numbers.
QPDFObjectHandle fitDestination(QPDFObjectHandle to) {
    return QPDFObjectHandle::newArray({to, QPDFObjectHandle::newName("/Fit")});
}

}  // namespace

void addLink(PdfBuilder& pdf, QPDFObjectHandle from, QPDFObjectHandle to) {
    linkAnnotation(pdf, from).replaceKey("/Dest", fitDestination(to));
}

// Adds a named destination and a link that uses it by name. The link holds only a string, so
// readContents reports -1 for it unless something has replaced the name with a destination array.
void addNamedLink(PdfBuilder& pdf, QPDFObjectHandle from, const std::string& name,
                  QPDFObjectHandle to, bool viaAction) {
    QPDFObjectHandle root = pdf.qpdf().getRoot();
    if (!root.getKey("/Names").isDictionary())
        root.replaceKey("/Names", pdf.object("<< /Dests << /Names [] >> >>"));
    // The leaf of the name tree is one flat array in which each name is followed by its
    // destination. Entries are appended, so their order is that of the calls, and
    // addNamedDestination writes into the same array.
    QPDFObjectHandle names = root.getKey("/Names").getKey("/Dests").getKey("/Names");
    names.appendItem(QPDFObjectHandle::newString(name));
    names.appendItem(fitDestination(to));
    QPDFObjectHandle link = linkAnnotation(pdf, from);
    // A link can reach a named destination through a GoTo action or directly through /Dest. Both
    // forms carry the same string.
    if (viaAction) {
        QPDFObjectHandle action = pdf.object("<< /S /GoTo >>");
        action.replaceKey("/D", QPDFObjectHandle::newString(name));
        link.replaceKey("/A", action);
    } else {
        link.replaceKey("/Dest", QPDFObjectHandle::newString(name));
    }
}

// Opens a file that needs no password and sums up its pages, images, fields, widgets and links.
// Pages are given as indexes from 0, with -1 for a page that can't be found.
Contents readContents(const QString& path) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    Contents c;
    const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    c.pages = static_cast<int>(pages.size());
    c.version = pdf.getPDFVersion();
    // This goes through the objects of the whole file and not through the pages, so an image
    // shared by several pages counts once. The seeds come in the order the library lists the
    // objects, which need not be page order.
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
            auto data = object.getStreamData(qpdf_dl_generalized);
            // Reads the first decoded byte, where PdfBuilder::image puts its seed. An image with
            // no data gives -1, which no byte can produce.
            c.imageSeeds.push_back(data->getSize() ? data->getBuffer()[0] : -1);
        }
    }
    QPDFAcroFormDocumentHelper forms(pdf);
    // The library lists each widget of a field as a terminal field of that field's name:
    // one entry per name here, with the pages of all its widgets.
    for (QPDFFormFieldObjectHelper field : forms.getFormFields()) {
        const std::string name = field.getFullyQualifiedName();
        auto known = std::find(c.fieldNames.begin(), c.fieldNames.end(), name);
        // The position is taken before anything is appended, because push_back may invalidate the
        // iterator. For a new name it equals the old size, which is the index the new entry gets:
        // with two names known, the third gets 2.
        const size_t at = static_cast<size_t>(known - c.fieldNames.begin());
        // The three vectors grow together, so one index serves name, value and widget pages.
        if (known == c.fieldNames.end()) {
            c.fieldNames.push_back(name);
            c.fieldValues.push_back(field.getValueAsString());
            c.fieldWidgetPages.emplace_back();
        }
        for (QPDFAnnotationObjectHelper widget : forms.getAnnotationsForField(field)) {
            // Searches the /Annots of every page for the widget, since being listed there is what
            // puts it on a page. If several pages list it, the last one counts.
            int on = -1;
            QPDFObjectHandle annot = widget.getObjectHandle();
            for (size_t i = 0; i < pages.size(); ++i) {
                QPDFObjectHandle onPage = pages[i];
                QPDFObjectHandle annots = onPage.getKey("/Annots");
                if (!annots.isArray())
                    continue;
                for (QPDFObjectHandle a : annots.aitems()) {
                    if (a.isIndirect() && a.getObjGen() == annot.getObjGen())
                        on = static_cast<int>(i);
                }
            }
            QPDFObjectHandle p = annot.getKey("/P");
            // A widget whose /P names a different page from the one listing it is reported as -1,
            // so a stale back reference shows up in the result. A missing /P is accepted.
            if (on >= 0 && p.isIndirect() && p.getObjGen() != pages[size_t(on)].getObjGen())
                on = -1;
            c.fieldWidgetPages[at].push_back(on);
        }
    }
    for (QPDFObjectHandle page : pages) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray()) {
            // Each comparison adds 0 or 1. Counting from the pages also includes widgets that
            // belong to no field, so this total can differ from the widgets found through the
            // form.
            for (QPDFObjectHandle annot : annots.aitems())
                c.widgets +=
                    annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Widget");
        }
    }
    for (QPDFObjectHandle page : pages) {
        // Each page gets its own list, even an empty one, so an index into linkTargets is a page
        // index.
        std::vector<int> targets;
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray()) {
            for (QPDFObjectHandle annot : annots.aitems()) {
                if (!annot.isDictionary() || !annot.getKey("/Subtype").isNameAndEquals("/Link"))
                    continue;
                QPDFObjectHandle dest = annot.getKey("/Dest");
                // A destination inside an action replaces one given by /Dest.
                if (annot.getKey("/A").isDictionary())
                    dest = annot.getKey("/A").getKey("/D");
                // Stays -1 if the destination is missing, is a name, or points to a page outside
                // the page tree. Keeping the entry lets a test see that the link exists but leads
                // to none of the pages.
                int target = -1;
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

#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#ifndef Q_OS_WIN
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fixture {

// Writes a PDF by hand, so tests can have objects the library would not write itself. Entry i
// becomes object i + 1 and its text is not checked. The first entry must be the catalog, because
// the trailer names object 1 as /Root.
QByteArray rawPdf(const std::vector<std::string>& objects) {
    // The comment with four bytes above 127 tells other programs that the file is binary.
    std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Offsets count bytes from the start of the file and must be taken just before the object
        // is appended. The header is 9 + 6 bytes long, so the first object starts at 15.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The table has one entry more than there are objects, because entry 0 is reserved for the
    // head of the free list.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        // A cross-reference entry is exactly 20 bytes long, line end included, because readers
        // jump to entries by multiplication. The space before the newline is part of that length,
        // and the 21st byte holds the terminating null. Offset 15 becomes "0000000015 00000 n ".
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\n";
    pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return QByteArray::fromStdString(pdf);
}

// Renders one page, counted from 1, and returns the whole PGM file, header included, so a
// difference in image size also shows when results are compared. Any failure gives an empty array.
// The output name in scratch is fixed, so two renders must not use one folder at the same time.
QByteArray renderGray(const QString& pdf, int page, const QString& scratch, int resolution) {
    const QString prefix = scratch + u"/render"_qs;
    QProcess pdftoppm;
    // With -singlefile the tool adds no page number to the name, which is why the result can be
    // read back from a known path.
    if (!runTool(pdftoppm, u"pdftoppm"_qs,
                 {u"-r"_qs, QString::number(resolution), u"-gray"_qs, u"-singlefile"_qs, u"-f"_qs,
                  QString::number(page), u"-l"_qs, QString::number(page), pdf, prefix}) ||
        pdftoppm.exitCode() != 0)
        return {};
    QByteArray pixels = fileBytes(prefix + u".pgm"_qs);
    // Removing the file keeps a later call in the same folder from picking up this picture.
    QFile::remove(prefix + u".pgm"_qs);
    return pixels;
}

// Writes an encrypted copy of a file that opens without a password. The given password is the user
// password, the one needed for opening. The flags grant every permission, and the last one
// encrypts the metadata as well.
void encrypt(const QString& from, const QString& to, const std::string& password) {
    QPDF pdf;
    pdf.processFile(from.toUtf8().constData());
    const QByteArray name = to.toUtf8();  // kept by QPDFWriter until it has written
    QPDFWriter writer(pdf, name.constData());
    writer.setR6EncryptionParameters(password.c_str(), "owner", true, true, true, true, true, true,
                                     qpdf_r3p_full, true);
    writer.write();
}

// Runs body in a forked process and returns its exit code, or -1 if a signal ended it. Changes
// that body makes to memory stay in the child. Windows has no fork, so there body is not run and
// the result is -1.
int inChildProcess(const std::function<int()>& body) {
#ifdef Q_OS_WIN
    (void)body;
    return -1;
#else
    // Output still waiting in a buffer would be copied by fork and could then be written twice, so
    // it is flushed first.
    std::fflush(nullptr);
    const pid_t child = fork();
    // _exit skips exit handlers and static destructors, so the child does not run the cleanup that
    // belongs to the parent. Only the low eight bits of the result get through: 256 would arrive
    // as 0.
    if (child == 0)
        _exit(body());
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
#endif
}

// Runs a program to its end. True means only that it finished, so callers still check the exit
// code, and they read the output from the process they passed in. Only a failed start is tried
// again: a missing program is started three times with 200 ms between tries, then reported. A
// program still running after 60 seconds gives false at once.
bool runTool(QProcess& process, const QString& program, const QStringList& arguments) {
    for (int attempt = 1;; ++attempt) {
        process.start(program, arguments);
        if (process.waitForFinished(60000))
            return true;
        if (process.error() != QProcess::FailedToStart || attempt == 3) {
            qWarning("%s did not run: %s", qPrintable(program), qPrintable(process.errorString()));
            return false;
        }
        QThread::msleep(200);
    }
}

// Returns the exit code of the qpdf command, where 0 means it found nothing wrong, or -1 if it
// could not be run. On Windows without the command the answer is 0 and output is left as it was.
int qpdfCheck(const QString& path, QString* output, const QString& password) {
#ifdef Q_OS_WIN
    // Windows machines may have the qpdf library without its command line.
    if (QStandardPaths::findExecutable(u"qpdf"_qs).isEmpty())
        return 0;
#endif
    QProcess qpdf;
    // Merging the channels lets readAll return warnings and errors together with the normal
    // output.
    qpdf.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{u"--check"_qs, path};
    if (!password.isEmpty())
        arguments.append(u"--password="_qs + password);
    if (!runTool(qpdf, u"qpdf"_qs, arguments))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(qpdf.readAll());
    return qpdf.exitCode();
}

// Returns standard output only, and an empty string on any failure, which looks the same as a tool
// that printed nothing. The exit status is tested before the exit code because the code means
// nothing after a crash.
QString toolOutput(const QString& program, const QStringList& arguments) {
    QProcess tool;
    if (!runTool(tool, program, arguments) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput());
}

}  // namespace fixture

#include <set>

namespace fixture {

// Adds a name and its destination without a link. It uses the same array as addNamedLink, so the
// two can be mixed in one document.
void addNamedDestination(PdfBuilder& pdf, const std::string& name, QPDFObjectHandle page) {
    QPDFObjectHandle root = pdf.qpdf().getRoot();
    if (!root.getKey("/Names").isDictionary())
        root.replaceKey("/Names", pdf.object("<< /Dests << /Names [] >> >>"));
    QPDFObjectHandle names = root.getKey("/Names").getKey("/Dests").getKey("/Names");
    names.appendItem(QPDFObjectHandle::newString(name));
    names.appendItem(QPDFObjectHandle::newArray({page, QPDFObjectHandle::newName("/Fit")}));
}

namespace {

// Builds one level of the outline under parent and calls itself for the kids. It returns how many
// entries of this level and below would be visible with parent open; the caller needs that number
// for parent's /Count.
int addItems(PdfBuilder& pdf, QPDFObjectHandle parent, const std::vector<Bookmark>& items) {
    QPDFObjectHandle previous;
    int visible = 0;
    for (const Bookmark& b : items) {
        QPDFObjectHandle item = pdf.indirect("<< >>");
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(b.title));
        item.replaceKey("/Parent", parent);
        QPDFObjectHandle dest = b.target;
        // A page dictionary as target is wrapped into a [page /Fit] array, while an array or a
        // string is used as it is. An uninitialized or null target gives an entry that leads
        // nowhere.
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
        // Entries of a level form a doubly linked list. The first becomes the parent's /First, and
        // /Last is overwritten on each round until it names the final one.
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
            // A positive /Count marks an open entry and a negative one a closed entry. Take an
            // open entry with two leaves and a closed one with a single leaf: they get 2 and -1,
            // and the level returns (1 + 2) + (1 + 0) = 4.
            item.replaceKey("/Count", QPDFObjectHandle::newInteger(b.open ? below : -below));
        }
        visible += 1 + (b.open ? below : 0);
    }
    return visible;
}

}  // namespace

// Hangs the outline in the catalog and stores the total that addItems returns. The root has to be
// indirect because the top entries refer back to it as their /Parent.
void addOutline(PdfBuilder& pdf, const std::vector<Bookmark>& top) {
    QPDFObjectHandle outlines = pdf.indirect("<< /Type /Outlines >>");
    pdf.qpdf().getRoot().replaceKey("/Outlines", outlines);
    outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(addItems(pdf, outlines, top)));
}

namespace {

// Lists entries depth first, each one before its kids. The set is shared by all levels, so a /Next
// or /First that leads back to an entry already listed ends that level instead of looping forever.
void readItems(QPDFObjectHandle first, int depth, const std::vector<QPDFObjectHandle>& pages,
               std::set<QPDFObjGen>& seen, QStringList& lines) {
    for (QPDFObjectHandle item = first; item.isDictionary(); item = item.getKey("/Next")) {
        if (!seen.insert(item.getObjGen()).second || lines.size() > 1000)
            return;
        QPDFObjectHandle dest = item.getKey("/Dest");
        if (item.getKey("/A").isDictionary())
            dest = item.getKey("/A").getKey("/D");
        // Remains "none" for an entry without a destination, with a named one, or with a page that
        // is not in the page tree.
        QString page = u"none"_qs;
        if (dest.isArray() && dest.getArrayNItems() > 0) {
            for (size_t i = 0; i < pages.size(); ++i) {
                if (dest.getArrayItem(0).isIndirect() &&
                    pages[i].getObjGen() == dest.getArrayItem(0).getObjGen())
                    page = QString::number(i);
            }
        }
        QPDFObjectHandle count = item.getKey("/Count");
        // An entry without kids is a leaf whatever its /Count says. With kids it is open only if
        // the count is positive, so a missing count reads as closed.
        const QString state = !item.getKey("/First").isDictionary()          ? u"leaf"_qs
                              : count.isInteger() && count.getIntValue() > 0 ? u"open"_qs
                                                                             : u"closed"_qs;
        // An entry at the top that leads to the first page reads "1 Intro -> 0 leaf". The last
        // three values go in with a single arg call, so a title containing "%3" is not taken for a
        // placeholder.
        lines.append(u"%1 %2 -> %3 %4"_qs.arg(depth).arg(
            QString::fromStdString(item.getKey("/Title").getUTF8Value()), page, state));
        // A leaf has a null /First, which ends the inner loop before its first round.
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

#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>

#include <map>

namespace fixture {

namespace {

// The text must include the leading slash, and that also holds for the role and border names in
// Tagged that end up here.
QPDFObjectHandle name(const std::string& text) {
    return QPDFObjectHandle::newName(text);
}

// Draws one line of text as marked content. The tag "/P" with MCID 1 gives "/P <</MCID 1>> BDC",
// the text, and "EMC". The MCID must be unique within its content stream, because it is the index
// by which the parent tree finds the owning element.
std::string markedText(const std::string& tag, int mcid, int y, int size, const std::string& text,
                       int x = 72) {
    return tag + " <</MCID " + std::to_string(mcid) + ">> BDC BT /F1 " + std::to_string(size) +
           " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET EMC\n";
}

}  // namespace

void writeTaggedPdf(const QString& path, const Tagged& tagged) {
    PdfBuilder pdf;
    addTaggedPages(pdf, tagged);
    pdf.save(path, "1.7");
}

// Adds three pages with a complete structure tree, covering content that crosses pages, a table, a
// form XObject, a link and a form field. The parent tree keys 0 to 5 are fixed and the structure
// entries in the catalog are replaced, so a document takes only one call. The MCIDs drawn here,
// the elements' /K entries and the parent tree arrays must stay in step.
void addTaggedPages(PdfBuilder& pdf, const Tagged& t) {
    const std::string& n = t.name;
    QPDFObjectHandle p1 = pdf.addPage(n + "-1", {},
                                      markedText("/Heading1", 0, 650, 18, n + " Title") +
                                          markedText("/P", 1, 620, 12, n + " first paragraph") +
                                          markedText("/P", 2, 600, 12, n + " long paragraph"));
    // MCID 0 continues the last paragraph of the first page. The cells stand in two columns, at x
    // 72 and 300, and two rows, at y 600 and 580. /Fm1 is drawn here by name; its stream is made
    // further down and then added to the page's resources.
    QPDFObjectHandle p2 = pdf.addPage(n + "-2", {},
                                      markedText("/P", 0, 650, 12, n + " runs on here") +
                                          markedText("/TH", 1, 600, 12, n + " Name") +
                                          markedText("/TH", 2, 600, 12, n + " Count", 300) +
                                          markedText("/TD", 3, 580, 12, n + " apples") +
                                          markedText("/TD", 4, 580, 12, n + " 12", 300) +
                                          "/Figure <</MCID 5>> BDC 0.5 g 72 300 100 80 re f EMC\n"
                                          "q 1 0 0 1 72 200 cm /Fm1 Do Q\n");
    QPDFObjectHandle p3 = pdf.addPage(n + "-3", {},
                                      markedText("/P", 0, 650, 12, n + " See") +
                                          markedText("/Link", 1, 630, 12, n + " the first page"));
    addLink(pdf, p3, p1);
    // The link must be added before the text field: it is then the first annotation on the page,
    // which index 0 relies on.
    QPDFObjectHandle annot = p3.getKey("/Annots").getArrayItem(0);
    QPDFObjectHandle field = addTextField(pdf, p3, n + "-field", n + " filled in");
    for (QPDFObjectHandle page : {p1, p2, p3})
        page.replaceKey("/Tabs", name("/S"));

    QPDFObjectHandle root = pdf.indirect("<< /Type /StructTreeRoot >>");
    // Makes one structure element with its parent, its page and its own MCIDs. It adds itself to
    // the parent's /K only if the parent is an element, so the order of the calls is the reading
    // order. The tree root fails that test and gets its /K separately. An uninitialized page
    // leaves /Pg out.
    const auto element = [&](const std::string& type, QPDFObjectHandle parent,
                             QPDFObjectHandle page, std::vector<int> mcids = {}) {
        QPDFObjectHandle e = pdf.indirect("<< /Type /StructElem /K [] >>");
        e.replaceKey("/S", name(type));
        e.replaceKey("/P", parent);
        if (page.isInitialized())
            e.replaceKey("/Pg", page);
        for (int mcid : mcids)
            e.getKey("/K").appendItem(QPDFObjectHandle::newInteger(mcid));
        if (parent.getKey("/Type").isNameAndEquals("/StructElem"))
            parent.getKey("/K").appendItem(e);
        return e;
    };
    QPDFObjectHandle document = element("/Document", root, {});
    root.replaceKey("/K", QPDFObjectHandle::newArray({document}));
    QPDFObjectHandle heading = element("/Heading1", document, p1, {0});
    heading.replaceKey("/ID", QPDFObjectHandle::newString("h-title"));
    QPDFObjectHandle para1 = element("/P", document, p1, {1});
    QPDFObjectHandle para2 = element("/P", document, p1, {2});
    // A bare number in /K refers to the element's own page, here the first. The part on the second
    // page therefore needs a reference with its own /Pg, and the paragraph's /K ends up holding 2
    // and this dictionary.
    QPDFObjectHandle runOn = pdf.object("<< /Type /MCR /MCID 0 >>");
    runOn.replaceKey("/Pg", p2);
    para2.getKey("/K").appendItem(runOn);
    QPDFObjectHandle table = element("/Table", document, p2);
    table.replaceKey("/A", pdf.object("<< /O /Layout /Placement /Block >>"));
    QPDFObjectHandle row1 = element("/TR", table, {}), row2 = element("/TR", table, {});
    QPDFObjectHandle th1 = element("/TH", row1, p2, {1}), th2 = element("/TH", row1, p2, {2});
    for (QPDFObjectHandle th : {th1, th2})
        th.replaceKey("/A", pdf.object("<< /O /Table /Scope /Column >>"));
    th1.replaceKey("/ID", QPDFObjectHandle::newString("th-name"));
    QPDFObjectHandle td1 = element("/TD", row2, p2, {3}), td2 = element("/TD", row2, p2, {4});
    // The cell names its header by ID, so this string must match the /ID given to th1.
    // structureProblems follows it to a /TH element.
    td1.replaceKey("/A", pdf.object("<< /O /Table /Headers [(th-name)] >>"));
    // A caption drawn by a form XObject: its marked content belongs to the stream.
    QPDFObjectHandle captionForm =
        pdf.stream(markedText("/Caption", 0, 10, 10, n + " caption in a form", 0),
                   "<< /Type /XObject /Subtype /Form /BBox [0 0 300 30] >>");
    QPDFObjectHandle captionFonts = pdf.object("<< /Font << >> >>");
    captionFonts.getKey("/Font").replaceKey("/F1", pdf.helvetica());
    captionForm.getDict().replaceKey("/Resources", captionFonts);
    // The key must be the name that the page's content draws. Pages made with default resources
    // each have their own dictionary, so the other two are not affected.
    p2.getKey("/Resources")
        .replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Fm1", captionForm}}));
    QPDFObjectHandle figure = element("/Figure", document, p2, {5});
    figure.replaceKey("/Alt", QPDFObjectHandle::newUnicodeString(n + " chart of sales"));
    figure.replaceKey("/C", name("/Box"));
    QPDFObjectHandle caption = element("/Caption", document, p2);
    // /Stm makes MCID 0 count within the form's stream. Without it, the number would mean MCID 0
    // of the page itself, which belongs to the long paragraph.
    QPDFObjectHandle inForm = pdf.object("<< /Type /MCR /MCID 0 >>");
    inForm.replaceKey("/Pg", p2);
    inForm.replaceKey("/Stm", captionForm);
    caption.getKey("/K").appendItem(inForm);
    QPDFObjectHandle para3 = element("/P", document, p3, {0});
    QPDFObjectHandle link = element("/Link", para3, p3, {1});
    // An annotation is not marked content and has no MCID, so the element refers to the object
    // itself. The link element thus holds its text, MCID 1, and the annotation.
    QPDFObjectHandle objr = pdf.object("<< /Type /OBJR >>");
    objr.replaceKey("/Pg", p3);
    objr.replaceKey("/Obj", annot);
    link.getKey("/K").appendItem(objr);
    QPDFObjectHandle form = element("/Form", document, p3);
    // This reference has no /Pg, so the page is taken from the form element that holds it.
    QPDFObjectHandle fieldRef = pdf.object("<< /Type /OBJR >>");
    fieldRef.replaceKey("/Obj", field);
    form.getKey("/K").appendItem(fieldRef);
    form.replaceKey("/Alt", QPDFObjectHandle::newUnicodeString(n + " name field"));

    // These keys lead from content back to its element. /StructParents, on a page or form, finds
    // an array indexed by MCID; /StructParent, on an annotation, finds the element directly. All
    // six share one number space, so no number may appear twice.
    p1.replaceKey("/StructParents", QPDFObjectHandle::newInteger(0));
    p2.replaceKey("/StructParents", QPDFObjectHandle::newInteger(1));
    p3.replaceKey("/StructParents", QPDFObjectHandle::newInteger(2));
    annot.replaceKey("/StructParent", QPDFObjectHandle::newInteger(3));
    field.replaceKey("/StructParent", QPDFObjectHandle::newInteger(4));
    captionForm.getDict().replaceKey("/StructParents", QPDFObjectHandle::newInteger(5));
    const auto array = [&](std::vector<QPDFObjectHandle> items) {
        return pdf.qpdf().makeIndirectObject(QPDFObjectHandle::newArray(items));
    };
    // /Nums alternates keys and values, with the keys rising. In each array the position is the
    // MCID: MCID 3 on the second page goes through key 1 to item 3, which is td1. The long
    // paragraph is listed under both keys 0 and 1 because it has content on both pages.
    root.replaceKey(
        "/ParentTree",
        QPDFObjectHandle::newDictionary(
            {{"/Nums",
              QPDFObjectHandle::newArray(
                  {QPDFObjectHandle::newInteger(0), array({heading, para1, para2}),
                   QPDFObjectHandle::newInteger(1), array({para2, th1, th2, td1, td2, figure}),
                   QPDFObjectHandle::newInteger(2), array({para3, link}),
                   QPDFObjectHandle::newInteger(3), link, QPDFObjectHandle::newInteger(4), form,
                   QPDFObjectHandle::newInteger(5), array({caption})})}}));
    // One more than the highest key in use. It has to rise with any key added above.
    root.replaceKey("/ParentTreeNextKey", QPDFObjectHandle::newInteger(6));
    QPDFObjectHandle roles = QPDFObjectHandle::newDictionary();
    // /Heading1 is not a standard type, so the role map has to say what it stands for. An empty
    // documentRole leaves /Document unmapped.
    roles.replaceKey("/Heading1", name(t.headingRole));
    if (!t.documentRole.empty())
        roles.replaceKey("/Document", name(t.documentRole));
    root.replaceKey("/RoleMap", roles);
    QPDFObjectHandle box = pdf.object("<< /O /Layout >>");
    box.replaceKey("/BorderStyle", name(t.boxBorder));
    root.replaceKey("/ClassMap", QPDFObjectHandle::newDictionary({{"/Box", box}}));
    // The names in the tree must be sorted, so "h-title" comes before "th-name". Every /ID set on
    // an element needs an entry here, since structureProblems compares the two sets.
    root.replaceKey("/IDTree",
                    QPDFObjectHandle::newDictionary(
                        {{"/Names", QPDFObjectHandle::newArray(
                                        {QPDFObjectHandle::newString("h-title"), heading,
                                         QPDFObjectHandle::newString("th-name"), th1})}}));
    QPDFObjectHandle catalog = pdf.qpdf().getRoot();
    catalog.replaceKey("/StructTreeRoot", root);
    catalog.replaceKey("/MarkInfo", pdf.object("<< /Marked true >>"));
    catalog.replaceKey("/Lang", QPDFObjectHandle::newString(t.lang));
}

namespace {

// The type names on which a role may end. structureProblems looks types up here after mapping
// them, with the slash that getName returns.
const std::set<std::string> kStandardTypes{
    "/Document", "/Part",    "/Art",   "/Sect",      "/Div",     "/BlockQuote", "/Caption",
    "/TOC",      "/TOCI",    "/Index", "/NonStruct", "/Private", "/P",          "/H",
    "/H1",       "/H2",      "/H3",    "/H4",        "/H5",      "/H6",         "/L",
    "/LI",       "/Lbl",     "/LBody", "/Table",     "/TR",      "/TH",         "/TD",
    "/THead",    "/TBody",   "/TFoot", "/Span",      "/Quote",   "/Note",       "/Reference",
    "/BibEntry", "/Code",    "/Link",  "/Annot",     "/Ruby",    "/RB",         "/RT",
    "/RP",       "/Warichu", "/WT",    "/WP",        "/Figure",  "/Formula",    "/Form"};

// /K may be an array, a single kid or missing. All three become a list, so callers need only one
// loop.
std::vector<QPDFObjectHandle> kidsOf(QPDFObjectHandle element) {
    QPDFObjectHandle k = element.getKey("/K");
    if (k.isArray())
        return k.getArrayAsVector();
    if (k.isNull())
        return {};
    return {k};
}

// Tells elements by their /S name, because /Type is optional on them. References to marked content
// and to objects are excluded by type.
bool isElement(QPDFObjectHandle kid) {
    return kid.isDictionary() && kid.getKey("/S").isName() &&
           !kid.getKey("/Type").isNameAndEquals("/MCR") &&
           !kid.getKey("/Type").isNameAndEquals("/OBJR");
}

// Opens a file and prepares the lookups that both structure readers need. It keeps the QPDF object
// next to the handles because they depend on it. Without a structure tree the constructor stops
// early, so callers check root before they use roles or classes.
struct TreeReader {
    QPDF pdf;
    std::vector<QPDFObjectHandle> pages;
    std::map<QPDFObjGen, int> pageIndex;
    std::map<std::string, std::string> roles;
    QPDFObjectHandle root, classes;
    std::set<QPDFObjGen> seen;

    explicit TreeReader(const QString& path) {
        pdf.processFile(path.toUtf8().constData());
        pages = pdf.getAllPages();
        for (size_t i = 0; i < pages.size(); ++i)
            pageIndex[pages[i].getObjGen()] = static_cast<int>(i);
        root = pdf.getRoot().getKey("/StructTreeRoot");
        if (!root.isDictionary())
            return;
        QPDFObjectHandle roleMap = root.getKey("/RoleMap");
        if (roleMap.isDictionary())
            for (const std::string& key : roleMap.getKeys())
                roles[key] = roleMap.getKey(key).getName();
        classes = root.getKey("/ClassMap");
    }
    // Gives the page's index, or the fallback if the handle is missing, direct or not in the page
    // tree. Callers pass the page of the enclosing element as the fallback.
    int pageOf(QPDFObjectHandle page, int otherwise) const {
        auto found = page.isIndirect() ? pageIndex.find(page.getObjGen()) : pageIndex.end();
        return found == pageIndex.end() ? otherwise : found->second;
    }
    std::string standard(std::string type) const {
        // Role maps can chain, and a chain can lead back to itself, so at most 32 steps are
        // followed. With /Heading1 mapped to /H1 and no entry for /H1, the loop stops after one
        // step; a type that is not mapped comes back unchanged.
        for (int i = 0; i < 32 && roles.count(type); ++i)
            type = roles.at(type);
        return type;
    }
};

std::string text(QPDFObjectHandle value) {
    return value.isString() ? value.getUTF8Value() : std::string();
}

// The lines of `element` and below; whether it has content on `onlyPage` (or any, without).
bool readElement(TreeReader& tree, QPDFObjectHandle element, int depth, int page,
                 const std::string& lang, int onlyPage, QStringList& lines) {
    // An element met a second time gives no lines, which also ends loops in the tree. Direct
    // objects have no number to remember, so they pass the first test and only the line limit
    // applies to them.
    if ((element.isIndirect() && !tree.seen.insert(element.getObjGen()).second) ||
        lines.size() > 100000)
        return false;
    page = tree.pageOf(element.getKey("/Pg"), page);
    std::string line =
        std::to_string(depth) + " " + tree.standard(element.getKey("/S").getName()).substr(1);
    if (element.hasKey("/Alt"))
        line += " alt=" + text(element.getKey("/Alt"));
    if (element.hasKey("/ActualText"))
        line += " actual=" + text(element.getKey("/ActualText"));
    // Language passes down from parent to kid, so it is printed at the top level and then only
    // where it changes. Setting again the value already in force adds nothing to the line.
    const std::string own = element.hasKey("/Lang") ? text(element.getKey("/Lang")) : lang;
    if (depth == 1 || own != lang)
        line += " lang=" + own;
    QPDFObjectHandle classes = element.getKey("/C");
    // Prints the content of the class and not its name, so two files that define the same class
    // under different names give equal lines.
    if (classes.isName() && tree.classes.isDictionary())
        line += " class=" + tree.classes.getKey(classes.getName()).unparseResolved();
    if (element.hasKey("/A")) {
        // Header cells are named by ID, which a merged file may have had to change; the
        // structure problems check where they lead.
        QPDFObjectHandle attributes = element.getKey("/A");
        if (attributes.isDictionary() && attributes.hasKey("/Headers")) {
            // The copy lets /Headers be dropped for printing while the dictionary in the open
            // document stays whole.
            attributes = attributes.shallowCopy();
            attributes.removeKey("/Headers");
            line += " headers";
        }
        line += " " + attributes.unparseResolved();
    }
    QStringList below;
    bool has = false;
    // Records one piece of content on the line. With a page filter, other pages are skipped and
    // the index is printed as 0, so page 2 of a long file gives the same text as a file holding
    // that page alone. Without a filter, MCID 3 on the third page reads " p2:3".
    const auto item = [&](int itemPage, const std::string& what) {
        if (onlyPage >= 0 && itemPage != onlyPage)
            return;
        has = true;
        line += " p" + std::to_string(onlyPage >= 0 ? 0 : itemPage) + ":" + what;
    };
    for (QPDFObjectHandle kid : kidsOf(element)) {
        if (kid.isInteger()) {
            item(page, std::to_string(kid.getIntValue()));
        } else if (kid.isDictionary() && kid.getKey("/Type").isNameAndEquals("/MCR")) {
            item(tree.pageOf(kid.getKey("/Pg"), page),
                 std::to_string(kid.getKey("/MCID").getIntValue()));
        } else if (kid.isDictionary() && kid.getKey("/Type").isNameAndEquals("/OBJR")) {
            item(tree.pageOf(kid.getKey("/Pg"), page),
                 kid.getKey("/Obj").getKey("/Subtype").getName().substr(1));
        } else if (isElement(kid)) {
            // The call stands on the left of the || so that it runs for every kid. The other way
            // round, kids after the first hit would not be read and their lines would be missing.
            has = readElement(tree, kid, depth + 1, page, own, onlyPage, below) || has;
        }
    }
    // With a page filter, an element is dropped if neither it nor anything below it has content on
    // that page. Nothing in below is lost, since a kid that had lines would have set has.
    if (onlyPage >= 0 && !has)
        return false;
    lines.append(QString::fromStdString(line));
    // The kids' lines were gathered apart because the element's own line is complete only after
    // all kids are read, yet has to come before theirs.
    lines.append(below);
    return true;
}

}  // namespace

// Describes the structure tree as text, one line per element, parents before kids. A negative
// onlyPage takes every page. The walk starts with the document's language and with no page, and a
// file without a tree gives an empty list.
QStringList structureLines(const QString& path, int onlyPage) {
    TreeReader tree(path);
    QStringList lines;
    if (!tree.root.isDictionary())
        return lines;
    const std::string lang = text(tree.pdf.getRoot().getKey("/Lang"));
    for (QPDFObjectHandle kid : kidsOf(tree.root))
        if (isElement(kid))
            readElement(tree, kid, 1, -1, lang, onlyPage, lines);
    return lines;
}

// Checks that the structure tree and everything pointing into or out of it agree; an empty list
// means no disagreement was found. Keys are gathered from the pages first, then the parent tree is
// loaded, because the walk over the elements looks up both. Checks that need the whole set of
// elements come after the walk.
QStringList structureProblems(const QString& path) {
    TreeReader tree(path);
    QStringList problems;
    const auto problem = [&](const std::string& text) {
        // Stops adding at 50 messages, so one broken table can't flood the test output.
        if (problems.size() < 50)
            problems.append(QString::fromStdString(text));
    };
    // Every key a page, form XObject or annotation holds, and what it belongs to.
    std::map<long long, std::string> keys;
    const auto key = [&](QPDFObjectHandle holder, const char* which, const std::string& what) {
        QPDFObjectHandle dict = holder.isStream() ? holder.getDict() : holder;
        if (!dict.getKey(which).isInteger())
            return;
        const long long k = dict.getKey(which).getIntValue();
        // emplace leaves an existing entry alone, so keys[k] still names the first holder when the
        // message is built.
        if (!keys.emplace(k, what).second)
            problem(what + " has key " + std::to_string(k) + " as " + keys[k] + " has");
    };
    for (size_t i = 0; i < tree.pages.size(); ++i) {
        key(tree.pages[i], "/StructParents", "page " + std::to_string(i));
        QPDFObjectHandle annots = tree.pages[i].getKey("/Annots");
        if (annots.isArray())
            for (QPDFObjectHandle annot : annots.aitems())
                key(annot, "/StructParent", "an annotation of page " + std::to_string(i));
    }
    // Without a tree, any key found on a page or annotation leads nowhere, and that is all there
    // is to check.
    if (!tree.root.isDictionary()) {
        if (!keys.empty())
            problem("parent tree keys without a structure tree");
        return problems;
    }
    QPDFObjectHandle markInfo = tree.pdf.getRoot().getKey("/MarkInfo");
    if (!markInfo.isDictionary() || !markInfo.getKey("/Marked").isBool() ||
        !markInfo.getKey("/Marked").getBoolValue())
        problem("not marked as tagged");
    std::map<long long, QPDFObjectHandle> parents;
    QPDFObjectHandle parentTree = tree.root.getKey("/ParentTree");
    if (parentTree.isDictionary())
        for (auto [k, value] : QPDFNumberTreeObjectHelper(parentTree, tree.pdf))
            parents[k] = value;
    const long long next = tree.root.getKey("/ParentTreeNextKey").isInteger()
                               ? tree.root.getKey("/ParentTreeNextKey").getIntValue()
                               : 0;
    // The map is sorted, so its last entry has the highest key. A missing /ParentTreeNextKey
    // counts as 0 and is reported as soon as the parent tree has an entry.
    if (!parents.empty() && parents.rbegin()->first >= next)
        problem("/ParentTreeNextKey is not above every key");
    // Two handles match only if both are indirect and have the same number. Direct objects never
    // match, even with equal content.
    const auto same = [](QPDFObjectHandle a, QPDFObjectHandle b) {
        return a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen();
    };
    std::map<std::string, QPDFObjGen> elementIds;
    std::map<std::string, std::pair<int, std::string>> idTops;  // ID -> top element, type
    std::vector<std::pair<int, std::string>> headerUses;        // top element, ID named
    std::set<QPDFObjGen> seen;
    // Number of the top element being walked, raised before each walk, so the first is 0. It is
    // stored with every ID and header use to tell whether the two lie under the same top element.
    int top = -1;
    // The lambda calls itself, which needs a named std::function. The page is passed by value, so
    // a /Pg on one element affects only that element and what lies below it.
    std::function<void(QPDFObjectHandle, QPDFObjectHandle, int)> walk =
        [&](QPDFObjectHandle element, QPDFObjectHandle parent, int page) {
            if (!seen.insert(element.getObjGen()).second) {
                problem("an element appears twice");
                return;
            }
            const std::string type = element.getKey("/S").getName();
            if (element.getKey("/ID").isString())
                idTops[element.getKey("/ID").getStringValue()] = {top, tree.standard(type)};
            QPDFObjectHandle headers = element.getKey("/A").isDictionary()
                                           ? element.getKey("/A").getKey("/Headers")
                                           : QPDFObjectHandle::newNull();
            if (headers.isArray())
                for (QPDFObjectHandle header : headers.aitems())
                    headerUses.emplace_back(top, header.getStringValue());
            if (!kStandardTypes.count(tree.standard(type)))
                problem(type + " stands for no standard type");
            if (!same(element.getKey("/P"), parent))
                problem(type + " names another parent");
            if (element.getKey("/ID").isString())
                elementIds[element.getKey("/ID").getStringValue()] = element.getObjGen();
            QPDFObjectHandle classes = element.getKey("/C");
            if (classes.isName() &&
                (!tree.classes.isDictionary() || !tree.classes.hasKey(classes.getName())))
                problem(type + " has a class the class map lacks");
            page = tree.pageOf(element.getKey("/Pg"), page);
            // Follows one piece of content back to its element: the owner's /StructParents gives a
            // key, the key gives an array, and the item at the MCID must be this very element. A
            // missing key, a value that is no array, an index past the end and another element all
            // give the same message.
            const auto content = [&](QPDFObjectHandle owner, long long mcid) {
                QPDFObjectHandle dict = owner.isStream() ? owner.getDict() : owner;
                QPDFObjectHandle k = dict.isDictionary() ? dict.getKey("/StructParents")
                                                         : QPDFObjectHandle::newNull();
                QPDFObjectHandle list = k.isInteger() && parents.count(k.getIntValue())
                                            ? parents[k.getIntValue()]
                                            : QPDFObjectHandle::newNull();
                if (!list.isArray() || mcid >= list.getArrayNItems() ||
                    !same(list.getArrayItem(static_cast<int>(mcid)), element))
                    problem(type + ": content " + std::to_string(mcid) +
                            " is not in the parent tree");
            };
            for (QPDFObjectHandle kid : kidsOf(element)) {
                if (kid.isInteger()) {
                    if (page < 0)
                        problem(type + " has content on no page");
                    else
                        content(tree.pages[size_t(page)], kid.getIntValue());
                } else if (kid.isDictionary() && kid.getKey("/Type").isNameAndEquals("/MCR")) {
                    const int on = tree.pageOf(kid.getKey("/Pg"), page);
                    // Content in a form XObject is looked up through the stream's own key, so /Stm
                    // is tested before the page.
                    if (kid.getKey("/Stm").isStream())
                        content(kid.getKey("/Stm"), kid.getKey("/MCID").getIntValue());
                    else if (on < 0)
                        problem(type + " has content on no page");
                    else
                        content(tree.pages[size_t(on)], kid.getKey("/MCID").getIntValue());
                } else if (kid.isDictionary() && kid.getKey("/Type").isNameAndEquals("/OBJR")) {
                    QPDFObjectHandle object = kid.getKey("/Obj");
                    QPDFObjectHandle k = object.getKey("/StructParent");
                    // For an annotation the parent tree holds the element itself and not an array,
                    // so one comparison is enough.
                    if (!k.isInteger() || !same(parents[k.getIntValue()], element))
                        problem(type + ": object reference is not in the parent tree");
                    const int on = tree.pageOf(kid.getKey("/Pg"), page);
                    QPDFObjectHandle annots = on >= 0 ? tree.pages[size_t(on)].getKey("/Annots")
                                                      : QPDFObjectHandle::newNull();
                    bool found = false;
                    if (annots.isArray())
                        for (QPDFObjectHandle annot : annots.aitems())
                            found = found || same(annot, object);
                    if (!found)
                        problem(type + ": referenced annotation is not on its page");
                } else if (isElement(kid)) {
                    walk(kid, element, page);
                }
            }
        };
    for (QPDFObjectHandle kid : kidsOf(tree.root))
        if (isElement(kid)) {
            ++top;
            walk(kid, tree.root, -1);
        }
    // Runs after the walk because a cell may name a header that is read later. The ID must belong
    // to a /TH, after role mapping, under the same top element as the cell.
    for (const auto& [usedIn, id] : headerUses)
        if (!idTops.count(id) || idTops[id] != std::make_pair(usedIn, std::string("/TH")))
            problem("a cell's header " + id + " is no header cell of its own table");
    // Checks the other direction: whatever the parent tree lists must have been met in the walk.
    // Null items are allowed, as an array may have gaps where an MCID has no element.
    for (auto [k, value] : parents) {
        std::vector<QPDFObjectHandle> listed =
            value.isArray() ? value.getArrayAsVector() : std::vector<QPDFObjectHandle>{value};
        for (QPDFObjectHandle e : listed)
            if (!e.isNull() && !seen.count(e.getObjGen()))
                problem("parent tree key " + std::to_string(k) +
                        " names an element not in the tree");
    }
    QPDFObjectHandle idTree = tree.root.getKey("/IDTree");
    std::map<std::string, QPDFObjGen> treeIds;
    if (idTree.isDictionary())
        for (auto [id, element] : QPDFNameTreeObjectHelper(idTree, tree.pdf))
            if (!treeIds.emplace(id, element.getObjGen()).second)
                problem("ID " + id + " twice in the ID tree");
    // Compares IDs and object numbers together, so a missing ID, an extra one and one that leads
    // to the wrong element all count as a difference.
    if (treeIds != elementIds)
        problem("the ID tree and the elements' IDs differ");
    return problems;
}

// Gives the structure tree with its text as pdfinfo sees it, which is a view independent of the
// qpdf library. A failed run gives an empty string.
QString popplerStructure(const QString& path) {
    QProcess pdfinfo;
    if (!runTool(pdfinfo, u"pdfinfo"_qs, {u"-struct-text"_qs, path}) || pdfinfo.exitCode() != 0)
        return {};
    return QString::fromUtf8(pdfinfo.readAllStandardOutput());
}

}  // namespace fixture
