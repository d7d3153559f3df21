// Writes the fuzz target's seed corpus into a folder: small files made by the tests' own
// builders (tests/support/fixtures.h), one of each kind of document the program promises to
// carry through (forms, links, bookmarks, tags, layers, protection) and the damaged shapes
// the tests know. Usage: pdftool-fuzz-seeds <folder>

#include "fuzz/engine_run.h"
#include "tests/support/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using fixture::PdfBuilder;

// These bodies refer to each other by object number, the page tree as 2 and the content as 4. Each
// list given to rawPdf below therefore keeps the order catalog, page tree, page, content.
const char* const kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const char* const kContent = "<< /Length 30 >>\nstream\nBT /F1 9 Tf (odd) Tj ET     \nendstream";
const char* const kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>";

// The "header" field and the radio group are each given both pages, so a split has to part what
// belongs to one field, and a merge of the file with itself brings every field name twice.
void formsPdf(PdfBuilder& pdf) {
    QPDFObjectHandle one = pdf.addPage("form-1");
    QPDFObjectHandle two = pdf.addPage("form-2");
    fixture::addTextField(pdf, one, "name", "山田");
    fixture::addFieldOnPages(pdf, {one, two}, "header", "社名");
    fixture::addRadioGroup(pdf, {one, two}, "choice", 1);
}

// The first link leads from page one to page three, which a split puts into another file. The name
// "chapter" is used by a link and by a bookmark, and the last bookmark gets a null object as its
// target.
void linksAndOutlinesPdf(PdfBuilder& pdf) {
    QPDFObjectHandle one = pdf.addPage("link-1");
    QPDFObjectHandle two = pdf.addPage("link-2");
    QPDFObjectHandle three = pdf.addPage("link-3");
    fixture::addLink(pdf, one, three);
    fixture::addNamedLink(pdf, two, "chapter", one, true);
    fixture::addNamedLink(pdf, three, "end", three, false);
    fixture::addOutline(pdf, {{"第1章", one, false, true, {{"1.1", two, true, false, {}}}},
                              {"named", QPDFObjectHandle::newString("chapter"), false, true, {}},
                              {"none", QPDFObjectHandle(), false, true, {}}});
}

// The content names its layers /L1 and /L2, and /Properties ties those names to the two layer
// objects. They are indirect because the resources, /OCGs, /Order and /OFF must all point to the
// same objects; copies would no longer switch the content.
void layersPdf(PdfBuilder& pdf) {
    QPDFObjectHandle shown = pdf.indirect("<< /Type /OCG /Name (見える) >>");
    QPDFObjectHandle hidden = pdf.indirect("<< /Type /OCG /Name (hidden) >>");
    QPDFObjectHandle resources = pdf.object("<< /Font << >> /Properties << >> >>");
    resources.getKey("/Font").replaceKey("/F1", pdf.helvetica());
    resources.getKey("/Properties").replaceKey("/L1", shown);
    resources.getKey("/Properties").replaceKey("/L2", hidden);
    pdf.addPage("layers", resources,
                "/OC /L1 BDC BT /F1 9 Tf 10 10 Td (on) Tj ET EMC\n"
                "/OC /L2 BDC BT /F1 9 Tf 10 30 Td (off) Tj ET EMC\n");
    QPDFObjectHandle config = pdf.object("<< /Name (Default) /Intent /View >>");
    // Only the second layer is listed as off, so a viewer starts with "on" shown and "off" hidden.
    config.replaceKey("/OFF", QPDFObjectHandle::newArray({hidden}));
    config.replaceKey("/Order", QPDFObjectHandle::newArray({shown, hidden}));
    QPDFObjectHandle properties = pdf.object("<< >>");
    properties.replaceKey("/OCGs", QPDFObjectHandle::newArray({shown, hidden}));
    properties.replaceKey("/D", config);
    pdf.qpdf().getRoot().replaceKey("/OCProperties", properties);
    // Page index 0 is labelled "i"; the range from index 1 would count A-1, A-2 and lies past this
    // document's single page.
    pdf.qpdf().getRoot().replaceKey(
        "/PageLabels", pdf.object("<< /Nums [0 << /S /r >> 1 << /P (A-) /S /D >>] >>"));
}

// Both pages point to one resource dictionary holding both images, yet each draws only one. A page
// split off with its resources untouched would carry the other page's image too.
void sharedResourcesPdf(PdfBuilder& pdf) {
    QPDFObjectHandle resources = pdf.indirect("<< /Font << >> /XObject << >> >>");
    resources.getKey("/Font").replaceKey("/F1", pdf.helvetica());
    resources.getKey("/XObject").replaceKey("/Im1", pdf.image(7));
    resources.getKey("/XObject").replaceKey("/Im2", pdf.image(9));
    pdf.addPage("image-1", resources, "q 50 0 0 50 10 10 cm /Im1 Do Q\n");
    pdf.addPage("image-2", resources, "q 50 0 0 50 10 10 cm /Im2 Do Q\n");
    pdf.qpdf().getTrailer().replaceKey(
        "/Info", pdf.indirect("<< /Title (見積書) /Author (fuzz) /Keywords (a b) >>"));
    pdf.qpdf().getRoot().replaceKey("/ViewerPreferences",
                                    pdf.object("<< /Direction /R2L /DisplayDocTitle true >>"));
}

// Saved again with object streams and compressed streams: the cross-reference stream and
// the filters are what a fuzzer should get at as well.
void compress(const QString& from, const QString& to) {
    QPDF pdf;
    // qpdf reads objects from this file as it needs them, also while writing, so the source must
    // stay in place and the target must be a different file.
    pdf.processFile(from.toUtf8().constData());
    const QByteArray name = to.toUtf8();  // kept by QPDFWriter until it has written
    QPDFWriter writer(pdf, name.constData());
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setCompressStreams(true);
    writer.setStreamDataMode(qpdf_s_compress);
    writer.write();
}

// An unreadable file gives empty bytes, which put below takes as a failure.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // The result is not looked at here: a folder that could not be made ends the program at the
    // first put.
    QDir().mkpath(out.path());
    QTemporaryDir scratch;
    int written = 0;
    // Stops the whole program with status 1 at the first seed that is empty or cannot be written
    // in full. A seed of the same name from an earlier run is overwritten.
    const auto put = [&](const char* name, const QByteArray& bytes) {
        QFile file(out.filePath(QString::fromLatin1(name) + QStringLiteral(".pdf")));
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) ||
            file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "could not write the seed %s\n", name);
            std::exit(1);
        }
        ++written;
    };
    // Each built document as it is, compressed, and protected with the run's password.
    const auto build = [&](const char* name, const std::function<void(PdfBuilder&)>& make) {
        // The name "forms" gives forms.pdf, forms-compressed.pdf and forms-protected.pdf. The last
        // two are both made from the plain file in the scratch folder, so it has to be saved
        // first.
        const QString plain = scratch.filePath(QString::fromLatin1(name) + QStringLiteral(".pdf"));
        PdfBuilder pdf;
        make(pdf);
        pdf.save(plain);
        put(name, fileBytes(plain));
        const QString packed = plain + QStringLiteral(".packed");
        compress(plain, packed);
        put((std::string(name) + "-compressed").c_str(), fileBytes(packed));
        const QString locked = plain + QStringLiteral(".locked");
        // runEngine answers with this same password, so the run gets past the protection to the
        // document behind it.
        fixture::encrypt(plain, locked, fuzzrun::kPassword);
        put((std::string(name) + "-protected").c_str(), fileBytes(locked));
    };
    build("plain", [](PdfBuilder& pdf) {
        for (int i = 1; i <= 3; ++i)
            pdf.addPage("page-" + std::to_string(i));
    });
    build("forms", formsPdf);
    build("links-outlines", linksAndOutlinesPdf);
    build("layers-labels", layersPdf);
    build("shared-resources", sharedResourcesPdf);
    build("tagged", [](PdfBuilder& pdf) { fixture::addTaggedPages(pdf); });

    // The damaged shapes.
    const QByteArray good = fileBytes(out.filePath(QStringLiteral("plain.pdf")));
    put("cut-short-half", good.left(good.size() / 2));
    // The last 20 bytes include the %%EOF marker, while the objects at the front stay whole.
    put("cut-short-end", good.left(good.size() - 20));
    QByteArray badXref = good;
    // The 10 is the length of "startxref\n", so this is the first digit of the offset.
    const qsizetype at = badXref.lastIndexOf("startxref\n") + 10;
    // Turns "startxref\n842\n" into "startxref\n12345\n". The change in length moves nothing that
    // the cross-reference table points to, as the table and the objects come before it.
    badXref.replace(at, badXref.indexOf('\n', at) - at, "12345");
    put("broken-startxref", badXref);
    // The first kid, 2 0 R, is the page tree node itself, so a walk that does not remember the
    // nodes it has visited would never end.
    put("page-tree-contains-itself",
        fixture::rawPdf(
            {kCatalog, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>", kPage, kContent}));
    // One page object is listed twice and counted as two pages.
    put("page-tree-shared-kid",
        fixture::rawPdf(
            {kCatalog, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>", kPage, kContent}));
    // Of the four kids only the first is a page; the others are a string, a number and a reference
    // to an object 9 that the file does not have.
    put("page-tree-entries-not-pages",
        fixture::rawPdf(
            {kCatalog, "<< /Type /Pages /Kids [3 0 R (x) 7 9 0 R] /Count 4 >>", kPage, kContent}));
    put("page-without-type",
        fixture::rawPdf({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>", kContent}));
    // The length is right, "not flate!" being 10 bytes, so reading the stream succeeds and only
    // decoding it fails.
    put("undecodable-content",
        fixture::rawPdf({kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", kPage,
                         "<< /Length 10 /Filter /FlateDecode >>\nstream\nnot flate!\nendstream"}));
    // Cuts from the last "trailer" keyword on, which also takes the reference to the catalog and
    // the startxref offset; a reader has to find the catalog among the objects.
    put("no-trailer", good.left(good.lastIndexOf("trailer")));
    return written > 0 ? 0 : 1;
}
