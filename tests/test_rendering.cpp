// Every page of a split or merged file renders exactly as its source page does.
// Pages are rendered by poppler's pdftoppm at a low resolution and compared pixel by pixel.

#include "merge/merge_run.h"
#include "split/split_run.h"
#include "tests/support/fixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <qpdf/QPDFWriter.hh>

#include <functional>

using fixture::PdfBuilder;

namespace {

// The page (counted from 1) as grey pixels, in PGM form.
QByteArray render(const QString& pdf, int page, const QString& scratch) {
    return fixture::renderGray(pdf, page, scratch);
}

// The handle from getKey refers to the dictionary inside `resources`, so the font lands in the
// returned object. Content drawn with it has to call the font /F1.
QPDFObjectHandle fontResources(PdfBuilder& pdf, QPDFObjectHandle font) {
    QPDFObjectHandle resources = pdf.object("<< /Font << >> >>");
    resources.getKey("/Font").replaceKey("/F1", font);
    return resources;
}

// Two grey rectangles covering x 20 to 230 and y 20 to 170. They use no named resource, so they
// can be drawn on a page whatever its resources hold.
const char* const kDrawing = "0.2 g 20 20 120 60 re f 0.6 g 150 90 80 80 re f\n";

using Build = std::function<void(PdfBuilder&)>;

// The two pages draw different shapes, so a split or merge that mixed up their order would fail
// the pixel comparison.
void standardFont(PdfBuilder& pdf) {
    pdf.addPage("Standard font", {}, kDrawing);
    pdf.addPage("Second page", {}, "0 0 1 rg 300 300 100 100 re f");
}

// Reads the font from a fixed system path. The test checks that a font file exists before it calls
// this builder.
void embeddedFont(PdfBuilder& pdf) {
#ifdef Q_OS_WIN
    const QByteArray ttf = fixture::fileBytes(u"C:/Windows/Fonts/arial.ttf"_qs);
#else
    const QByteArray ttf =
        fixture::fileBytes(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"_qs);
#endif
    QPDFObjectHandle font = fixture::embeddedTrueType(pdf, ttf);
    pdf.addPage("Embedded TrueType", fontResources(pdf, font),
                "BT /F1 40 Tf 40 500 Td (Qg&@) Tj ET");
}

void image(PdfBuilder& pdf) {
    // One byte per pixel, 256 in all, as the width, height and 8 bits of the image dictionary
    // demand. The mask keeps each value in a byte: x = 15, y = 15 gives 240 + 75 = 315, stored as
    // 59.
    std::string pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            pixels += static_cast<char>((x * 16 + y * 5) & 0xFF);
    QPDFObjectHandle img = pdf.stream(pixels,
                                      "<< /Type /XObject /Subtype /Image /Width 16 "
                                      "/Height 16 /ColorSpace /DeviceGray "
                                      "/BitsPerComponent 8 >>");
    QPDFObjectHandle resources = fontResources(pdf, pdf.helvetica());
    // fontResources makes a /Font entry alone, so the /XObject dictionary has to be put in before
    // the image can be named in it.
    resources.replaceKey("/XObject", pdf.object("<< >>"));
    resources.getKey("/XObject").replaceKey("/Im1", img);
    pdf.addPage("Image", resources, "q 400 0 0 400 100 200 cm /Im1 Do Q");
}

// Draws one form twice on the page: at its own 100 by 50 size from (50, 50), and doubled to 200 by
// 100 from (200, 300). The form carries its own resources, apart from those of the page.
void formXObject(PdfBuilder& pdf) {
    QPDFObjectHandle form = pdf.stream("0.3 g 0 0 100 50 re f BT /F1 12 Tf 5 20 Td (Form) Tj ET",
                                       "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] >>");
    form.getDict().replaceKey("/Resources", fontResources(pdf, pdf.helvetica()));
    QPDFObjectHandle resources = fontResources(pdf, pdf.helvetica());
    resources.replaceKey("/XObject", pdf.object("<< >>"));
    resources.getKey("/XObject").replaceKey("/Fm1", form);
    pdf.addPage("Form XObject", resources,
                "q 1 0 0 1 50 50 cm /Fm1 Do Q q 2 0 0 2 200 300 cm /Fm1 Do Q");
}

// The pages are left without a media box or resources of their own and take both from the root of
// the page tree. An output page that lost what it inherited would come out with another size or
// without its text.
void inheritedResourcesAndMediaBox(PdfBuilder& pdf) {
    for (const char* marker : {"Inherited one", "Inherited two"}) {
        QPDFObjectHandle page = pdf.addPage(marker, QPDFObjectHandle::newNull(), kDrawing);
        page.removeKey("/MediaBox");
    }
    pdf.pagesRoot().replaceKey("/Resources", fontResources(pdf, pdf.helvetica()));
    pdf.pagesRoot().replaceKey("/MediaBox", pdf.object("[0 0 400 760]"));
}

// The turn is set once, on the root of the page tree, so both pages are shown at 90 degrees purely
// by inheritance.
void rotatedPages(PdfBuilder& pdf) {
    pdf.addPage("Rotated", {}, kDrawing);
    pdf.addPage("Rotated too", {}, kDrawing);
    pdf.pagesRoot().replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
}

void cropBox(PdfBuilder& pdf) {
    QPDFObjectHandle page = pdf.addPage("Cropped", {}, kDrawing);
    // Leaves 290 by 390 points of the page visible; both rectangles of kDrawing lie inside that
    // area.
    page.replaceKey("/CropBox", pdf.object("[10 10 300 400]"));
}

// Puts a square annotation at `rect` on `page` that looks like `look` (its /BBox given).
void addSquare(PdfBuilder& pdf, QPDFObjectHandle page, const std::string& rect,
               const std::string& look, const std::string& bbox) {
    QPDFObjectHandle appearance =
        pdf.stream(look, "<< /Type /XObject /Subtype /Form /BBox " + bbox + " >>");
    QPDFObjectHandle annot =
        pdf.indirect("<< /Type /Annot /Subtype /Square /Rect " + rect + " /F 4 >>");
    annot.replaceKey("/AP", pdf.object("<< >>"));
    annot.getKey("/AP").replaceKey("/N", appearance);
    annot.replaceKey("/P", page);
    // Replaces the page's whole /Annots array, so a second call for the same page would drop the
    // first square.
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({annot}));
}

void annotationAppearance(PdfBuilder& pdf) {
    QPDFObjectHandle page = pdf.addPage("Annotated", {}, kDrawing);
    // The rectangle is 80 by 40, the same as the /BBox, so the appearance is drawn unscaled.
    addSquare(pdf, page, "[300 600 380 640]", "0 0 1 rg 0 0 80 40 re f", "[0 0 80 40]");
}

void filledFormField(PdfBuilder& pdf) {
    QPDFObjectHandle page = pdf.addPage("Form field", {}, kDrawing);
    fixture::addTextField(pdf, page, "name", "Filled in");
}

// Two pages that share one resources dictionary, so that a split looks for what each page
// uses. The first draws `content` through `drawn` (under `kind`/`name`), which in turn draws
// an image that only the shared resources hold; the second draws nothing of it.
void sharedThrough(PdfBuilder& pdf, const std::string& kind, const std::string& name,
                   QPDFObjectHandle drawn, const std::string& content) {
    // 64 bytes for an 8 by 8 image, wrapped to a byte: i = 7 gives 259, stored as 3.
    std::string pixels;
    for (int i = 0; i < 64; ++i)
        pixels += static_cast<char>((i * 37) & 0xFF);
    QPDFObjectHandle img = pdf.stream(pixels,
                                      "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                      "/ColorSpace /DeviceGray /BitsPerComponent 8 >>");
    // Made indirect so that both pages refer to the same object instead of each holding a copy.
    QPDFObjectHandle shared = pdf.indirect("<< /XObject << >> >>");
    shared.replaceKey("/Font", pdf.object("<< >>"));
    shared.getKey("/Font").replaceKey("/F1", pdf.helvetica());
    shared.getKey("/Font").replaceKey("/F9", pdf.indirect("<< /Type /Font /Subtype /Type1 "
                                                          "/BaseFont /Courier-Bold >>"));
    shared.getKey("/XObject").replaceKey("/Im0", img);
    // An empty `kind` adds nothing to the shared resources; appearanceWithoutResources uses this
    // and hangs its annotation on the page afterwards.
    if (!kind.empty()) {
        // /Font is already there and must be kept, or /F1 and /F9 would be lost. /Pattern and
        // /ExtGState are not, and are created here.
        if (!shared.getKey(kind).isDictionary())
            shared.replaceKey(kind, pdf.object("<< >>"));
        shared.getKey(kind).replaceKey(name, drawn);
    }
    pdf.addPage("Drawn through " + (kind.empty() ? std::string("an annotation") : kind), shared,
                content);
    pdf.addPage("Shares the resources", shared, kDrawing);
}

// The font has no /Resources, so /Im0 in its glyph is looked up in the page's. The page content
// names /T3 but not the image, which a split can find only by reading the glyph. A glyph is 1000 ×
// 0.001 × 200 = 200 points wide, so the two stand at x = 100 and x = 300.
void type3Glyphs(PdfBuilder& pdf) {
    QPDFObjectHandle glyph = pdf.stream("1000 0 d0 q 1000 0 0 1000 0 0 cm /Im0 Do Q");
    QPDFObjectHandle font = pdf.indirect(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 "
        "0 0] /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
        "/Widths [1000] /CharProcs << >> >>");
    font.getKey("/CharProcs").replaceKey("/a", glyph);
    sharedThrough(pdf, "/Font", "/T3", font, "BT /T3 200 Tf 100 300 Td (aa) Tj ET");
}

// The pattern stream names /Im0 but has no /Resources. Its 40-point cells repeat across a
// 300-point square, so a lost image would empty the whole fill.
void tilingPattern(PdfBuilder& pdf) {
    QPDFObjectHandle pattern =
        pdf.stream("q 40 0 0 40 0 0 cm /Im0 Do Q",
                   "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 40 "
                   "40] /XStep 40 /YStep 40 >>");
    sharedThrough(pdf, "/Pattern", "/P0", pattern, "/Pattern cs /P0 scn 100 300 300 300 re f");
}

// The brightness of the group decides how much of the blue square shows. The image in the group
// covers the same area as the square, x 100 to 400 and y 300 to 600, so losing /Im0 changes the
// visible result.
void softMask(PdfBuilder& pdf) {
    QPDFObjectHandle group =
        pdf.stream("q 300 0 0 300 100 300 cm /Im0 Do Q",
                   "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S "
                   "/Transparency /CS /DeviceGray >> >>");
    QPDFObjectHandle state = pdf.indirect("<< /Type /ExtGState /SMask << /S /Luminosity >> >>");
    state.getKey("/SMask").replaceKey("/G", group);
    sharedThrough(pdf, "/ExtGState", "/GS0", state, "/GS0 gs 0 0 1 rg 100 300 300 300 re f");
}

void appearanceWithoutResources(PdfBuilder& pdf) {
    // kDrawing names neither /F9 nor /Im0; the annotation added next is what uses them. A split
    // that looked at the page content alone would take them for unused.
    sharedThrough(pdf, {}, {}, {}, kDrawing);
    // The appearance has no resources of its own: it draws with the page's.
    addSquare(pdf, pdf.qpdf().getAllPages().front(), "[100 600 260 640]",
              "BT /F9 30 Tf 2 8 Td (Note) Tj ET q 40 0 0 40 100 0 cm /Im0 Do Q", "[0 0 160 40]");
}

void fieldOnEveryPage(PdfBuilder& pdf) {
    std::vector<QPDFObjectHandle> pages{pdf.addPage("Header field", {}, kDrawing),
                                        pdf.addPage("Header field too", {}, kDrawing)};
    fixture::addFieldOnPages(pdf, pages, "name", "Yamada");
    fixture::addRadioGroup(pdf, pages, "kind", 1);
}

}  // namespace

// Lets a std::function travel through a test data column and QFETCH. The macro has to stand
// outside the unnamed namespace and before the first use of the type.
Q_DECLARE_METATYPE(Build)

class TestRendering : public QObject {
    Q_OBJECT

  private slots:
    void outputsRenderAsTheirSources_data();
    void outputsRenderAsTheirSources();
    void comparisonSeesAMissingResource();
};

void TestRendering::outputsRenderAsTheirSources_data() {
    QTest::addColumn<Build>("build");
    // Test data is stored under the type of the value given, so the function is wrapped in Build
    // to match the column.
    QTest::newRow("standard font") << Build(standardFont);
    QTest::newRow("embedded font") << Build(embeddedFont);
    QTest::newRow("image") << Build(image);
    QTest::newRow("form XObject") << Build(formXObject);
    QTest::newRow("inherited resources and media box") << Build(inheritedResourcesAndMediaBox);
    QTest::newRow("rotation inherited from the page tree") << Build(rotatedPages);
    QTest::newRow("crop box") << Build(cropBox);
    QTest::newRow("annotation with an appearance") << Build(annotationAppearance);
    QTest::newRow("filled form field") << Build(filledFormField);
    QTest::newRow("fields with widgets on every page") << Build(fieldOnEveryPage);
    // Shared resources, and what a page draws only through something else.
    QTest::newRow("Type 3 glyphs drawing from the page's resources") << Build(type3Glyphs);
    QTest::newRow("tiling pattern drawing from the page's resources") << Build(tilingPattern);
    QTest::newRow("soft mask drawing from the page's resources") << Build(softMask);
    QTest::newRow("appearance drawing with the page's resources")
        << Build(appearanceWithoutResources);
    QTest::newRow("tagged document")
        << Build([](PdfBuilder& pdf) { fixture::addTaggedPages(pdf); });
}

// Renders the source pages first, then holds the split files and a merge of the source with itself
// to those pictures. Without pdftoppm it is skipped, so a run without failures does not by itself
// show that pages were compared.
void TestRendering::outputsRenderAsTheirSources() {
    if (QStandardPaths::findExecutable(u"pdftoppm"_qs).isEmpty())
        QSKIP("needs poppler's pdftoppm");
    QFETCH(Build, build);
    if (QTest::currentDataTag() == QByteArray("embedded font"))
        QVERIFY2(QFile::exists(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"_qs) ||
                     QFile::exists(u"C:/Windows/Fonts/arial.ttf"_qs),
                 "no TrueType font to embed");
    QTemporaryDir dir;
    PdfBuilder pdf;
    build(pdf);
    const QString source = dir.filePath(u"source.pdf"_qs);
    pdf.save(source);
    QCOMPARE(fixture::qpdfCheck(source), 0);
    const int pages = fixture::readContents(source).pages;
    std::vector<QByteArray> expected;
    for (int page = 1; page <= pages; ++page) {
        expected.push_back(render(source, page, dir.path()));
        // Two failed renders would both be empty and compare equal, so an empty picture fails
        // here.
        QVERIFY(!expected.back().isEmpty());
    }

    QCOMPARE(split::splitFile(source, dir.path()).pages, pages);
    for (int page = 1; page <= pages; ++page) {
        // Each split file holds a single page, so its page 1 is compared with source page `page`,
        // kept at index page - 1.
        const QString file = dir.filePath(split::outputName(u"source"_qs, page));
        QString report;
        QVERIFY2(fixture::qpdfCheck(file, &report) == 0, qPrintable(report));
        QVERIFY2(render(file, 1, dir.path()) == expected[size_t(page - 1)],
                 qPrintable(u"split page %1"_qs.arg(page)));
    }

    // The fixed date keeps the merge independent of the clock. Giving the source twice also tests
    // that its objects can be taken in again.
    const QString merged = merge::mergeFiles({source, source}, dir.path(), [] {
                               return QDateTime(QDate(2026, 1, 2), QTime());
                           }).path;
    QString report;
    QVERIFY2(fixture::qpdfCheck(merged, &report) == 0, qPrintable(report));
    // The modulo returns to the first source page for the second copy: with 2 pages, merged page 3
    // is compared with index (3 - 1) % 2 = 0.
    for (int page = 1; page <= 2 * pages; ++page)
        QVERIFY2(render(merged, page, dir.path()) == expected[size_t((page - 1) % pages)],
                 qPrintable(u"merged page %1"_qs.arg(page)));
}

// Shows that the comparison can fail: a page stripped of its resources must not look like its
// source.
void TestRendering::comparisonSeesAMissingResource() {
    if (QStandardPaths::findExecutable(u"pdftoppm"_qs).isEmpty())
        QSKIP("needs poppler's pdftoppm");
    QTemporaryDir dir;
    PdfBuilder pdf;
    image(pdf);
    const QString source = dir.filePath(u"source.pdf"_qs);
    pdf.save(source);
    split::splitFile(source, dir.path());
    const QString good = dir.filePath(u"source-div-001.pdf"_qs);
    // The intact split page has to match first, so that the difference found below comes from the
    // removed resources and not from the split.
    QCOMPARE(render(good, 1, dir.path()), render(source, 1, dir.path()));

    // The same page copied without its resources: the image and the text are gone.
    QPDF broken;
    broken.processFile(good.toUtf8().constData());
    QPDFObjectHandle page = broken.getAllPages().front();
    // `page` refers to the object inside `broken`, so the key must be removed before the writer
    // runs.
    page.removeKey("/Resources");
    const QString bad = dir.filePath(u"broken.pdf"_qs);
    const QByteArray badName = bad.toUtf8();  // qpdf keeps the pointer until it writes
    QPDFWriter writer(broken, badName.constData());
    writer.write();
    QVERIFY(render(bad, 1, dir.path()) != render(source, 1, dir.path()));
}

// No application object is created, so nothing these tests call may depend on one.
QTEST_APPLESS_MAIN(TestRendering)
#include "test_rendering.moc"
