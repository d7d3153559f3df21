// The split run itself, as the engine offers it: names, what each page file carries, the
// workers, passwords, notices, and runs that are stopped or whose input changes.

#include "split/split_run.h"
#include "tests/support/fixtures.h"

#include "pdf/error.h"
#include "pdf/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QThread>
#include <optional>

#include <algorithm>
#include <atomic>
#include <cstdint>

using fixture::fileBytes;
using fixture::filesIn;
using fixture::PdfBuilder;
using fixture::writeFile;

namespace {

// Sorted as text, because the tests compare the result with a whole folder listing. Text order is
// not page order once a number has four digits: "-1000.pdf" comes after "-100.pdf" but before
// "-101.pdf". A caller that adds further names, such as the input's own, has to sort again.
QStringList expectedNames(const QString& stem, int pages) {
    QStringList names;
    for (int i = 1; i <= pages; ++i)
        names.append(split::outputName(stem, i));
    names.sort();
    return names;
}

// The file's bytes without its identifier, which is new for every file written.
QByteArray withoutId(QByteArray bytes) {
    // Matches just the form with lowercase hex in both halves and no spaces. Going through Latin-1
    // and back maps each byte to one character, so binary streams come through unchanged.
    static const QRegularExpression id(u"/ID \\[<[0-9a-f]+><[0-9a-f]+>\\]"_qs);
    QString text = QString::fromLatin1(bytes);
    // Counted before the text is removed. With no identifier, or more than one, the function
    // returns a message with the first 40 bytes instead, so a comparison with a properly stripped
    // file fails and shows what was found.
    const qsizetype found = text.count(id);
    text.replace(id, QString());
    return found == 1 ? text.toLatin1() : QByteArray("no single /ID in ") + bytes.left(40);
}

// `pages` pages sharing one resources dictionary of fonts and images, each drawing some of
// them; a form field with a widget on every page; links from each page to the next.
void writeSharingPdf(const QString& path, int pages) {
    PdfBuilder pdf;
    // The reference 1 0 R only holds the place of the font; the next statement puts the real one
    // there. The dictionary is indirect, so all pages point to the same object and do not get a
    // copy each.
    QPDFObjectHandle resources = pdf.indirect("<< /Font << /F1 1 0 R >> /XObject << >> >>");
    resources.getKey("/Font").replaceKey("/F1", pdf.helvetica());
    // Image k carries seed k + 1. Page i draws image i % 6, so with 30 pages each image is used by
    // five of them: /Im0 by pages 1, 7, 13, 19 and 25.
    for (int k = 0; k < 6; ++k)
        resources.getKey("/XObject").replaceKey("/Im" + std::to_string(k), pdf.image(k + 1, 400));
    std::vector<QPDFObjectHandle> made;
    for (int i = 0; i < pages; ++i) {
        const std::string draw = "q 20 0 0 20 10 10 cm /Im" + std::to_string(i % 6) + " Do Q";
        made.push_back(pdf.addPage("s-" + std::to_string(i + 1), resources, draw));
    }
    // The bound keeps i + 1 inside `made`: the last page gets no link, and a single page gets none
    // at all. Links and the field come after the page loop because they need the handles of pages
    // that already exist.
    for (int i = 0; i + 1 < pages; ++i)
        fixture::addLink(pdf, made[static_cast<size_t>(i)], made[static_cast<size_t>(i) + 1]);
    fixture::addFieldOnPages(pdf, made, "name", "value");
    pdf.save(path);
}

// `pages` pages, each a scan of its own: one image of `bytes` bytes of noise, which no
// compression makes smaller, drawn over the page.
void writeScannedPdf(const QString& path, int pages, int bytes) {
    PdfBuilder pdf;
    // A fixed start gives the same file on each run. The value is carried on from page to page and
    // not reset, so the images differ from one another.
    std::uint32_t noise = 12345;
    for (int i = 0; i < pages; ++i) {
        std::string pixels(static_cast<size_t>(bytes), '\0');
        for (char& pixel : pixels) {
            // A linear congruential step; the unsigned arithmetic wraps modulo 2^32, which is well
            // defined. The pixel takes the top byte, since the low bits of such a generator repeat
            // after short periods and could be compressed.
            noise = noise * 1664525u + 1013904223u;
            pixel = static_cast<char>(noise >> 24);
        }
        QPDFObjectHandle scan = pdf.stream(pixels,
                                           "<< /Type /XObject /Subtype /Image /ColorSpace"
                                           " /DeviceGray /BitsPerComponent 8 /Height 1 >>");
        // One row of `bytes` gray samples at 8 bits each needs exactly `bytes` bytes, so the
        // dictionary agrees with the length of the stream whatever size is asked for.
        scan.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(bytes));
        QPDFObjectHandle resources = pdf.object("<< /XObject << >> >>");
        resources.getKey("/XObject").replaceKey("/Scan", scan);
        QPDFObjectHandle fonts = pdf.object("<< >>");
        fonts.replaceKey("/F1", pdf.helvetica());
        resources.replaceKey("/Font", fonts);
        pdf.addPage("scan-" + std::to_string(i + 1), resources, "q 600 0 0 800 0 0 cm /Scan Do Q");
    }
    pdf.save(path);
}

// `pages` pages in nodes of eight below the root, as office programs write long documents:
// each page inherits its font from the root and its size from its node, and every second
// node turns its pages; each page links to the next. The sizes are objects of their own, or
// (`inline`) written in the nodes themselves.
void writeTreePdf(const QString& path, int pages, bool inlineSizes) {
    PdfBuilder pdf;
    QPDFObjectHandle root = pdf.pagesRoot();
    QPDFObjectHandle resources = pdf.indirect("<< /Font << >> >>");
    resources.getKey("/Font").replaceKey("/F1", pdf.helvetica());
    root.replaceKey("/Resources", resources);
    std::vector<QPDFObjectHandle> nodes, made;
    for (int i = 0; i < pages; ++i) {
        if (i % 8 == 0) {
            QPDFObjectHandle node = pdf.indirect("<< /Type /Pages /Kids [] /Count 0 >>");
            node.replaceKey("/Parent", root);
            const std::string size = i % 16 == 0 ? "[0 0 400 760]" : "[0 0 595 842]";
            node.replaceKey("/MediaBox", inlineSizes ? pdf.object(size) : pdf.indirect(size));
            if (nodes.size() % 2 == 1)
                node.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
            nodes.push_back(node);
        }
        QPDFObjectHandle page = pdf.page("r-" + std::to_string(i + 1));
        page.removeKey("/Resources");
        page.removeKey("/MediaBox");
        page.replaceKey("/Parent", nodes.back());
        QPDFObjectHandle kids = nodes.back().getKey("/Kids");
        made.push_back(pdf.qpdf().makeIndirectObject(page));
        kids.appendItem(made.back());
        nodes.back().replaceKey("/Count", QPDFObjectHandle::newInteger(kids.getArrayNItems()));
    }
    root.replaceKey("/Kids", QPDFObjectHandle::newArray(nodes));
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(pages));
    for (size_t i = 0; i + 1 < made.size(); ++i)
        fixture::addLink(pdf, made[i], made[i + 1]);
    pdf.save(path);
}

// A file whose cross-reference table points nowhere (rebuilt, with warnings, by every
// reading of it) and whose pages `bad` say their content is longer than it is (repaired,
// with a warning, as each is written).
QByteArray damagedPdf(int pages, const std::vector<int>& bad) {
    // Both kinds of page use this same content and differ only in the /Length they state. The true
    // length is taken from the string, so a change to the text keeps the good pages good.
    const std::string content = "BT /F1 9 Tf 9 9 Td (p) Tj ET";
    const std::string good =
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
    const std::string wrong = "<< /Length 9999 >>\nstream\n" + content + "\nendstream";
    // Entry k of this vector is object k + 1 of the file: 1 is the catalog, 2 the page tree, 3 the
    // font. The page tree stays empty until the loop has collected its kids, but its place must be
    // taken now or the later numbers would shift.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        // The number that the next object pushed will get. Each page pushes two, itself and then
        // its content: the first page is object 4 with content 5, the second is 6 with content 7.
        // Pushing anything in between would break the /Contents reference.
        const size_t page = objects.size() + 1;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << "
            "/Font << /F1 3 0 R >> >> /Contents " +
            std::to_string(page + 1) + " 0 R >>");
        // `bad` holds page numbers counted from 1, hence i + 1. It is only searched, so its order
        // has no effect on the file.
        objects.push_back(std::find(bad.begin(), bad.end(), i + 1) != bad.end() ? wrong : good);
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    QByteArray bytes = fixture::rawPdf(objects);
    // "startxref\n" is 10 characters long, so at + 10 is the first digit of the offset and `end`
    // is the line break after it. Just the digits are replaced. The last occurrence is taken
    // because the real one stands at the end of the file.
    const qsizetype at = bytes.lastIndexOf("startxref\n");
    const qsizetype end = bytes.indexOf('\n', at + 10);
    bytes.replace(at + 10, end - (at + 10), "123");
    return bytes;
}

}  // namespace

class TestSplitEngine : public QObject {
    Q_OBJECT

  private slots:
    void outputName_data();
    void outputName();
    void thousandPagesKeepCounting();
    void runsAgainOverEarlierOutput();
    void everyPageFileHasAnIdentifierOfItsOwn_data();
    void everyPageFileHasAnIdentifierOfItsOwn();
    void outputKeepsTheInputVersion();
    void sharedFontDictionaryIsCutDown();
    void pagesCarryOnlyTheResourcesTheyUse_data();
    void pagesCarryOnlyTheResourcesTheyUse();
    void aButtonsIconCarriesOnlyWhatItUses();
    void formFieldSurvives();
    void linkToTheSamePageKeepsWorking();
    void sameFilesOnAnyNumberOfWorkers_data();
    void sameFilesOnAnyNumberOfWorkers();
    void protectedInputAsksOnce_data();
    void protectedInputAsksOnce();
    void runEndsWhileTheFirstReadingAsks_data();
    void runEndsWhileTheFirstReadingAsks();
    void noticesAsFromOneWorker_data();
    void noticesAsFromOneWorker();
    void interruptedRunKeepsEveryEarlierFile_data();
    void interruptedRunKeepsEveryEarlierFile();
    void aFailedRunSaysWhatTheFolderHolds_data();
    void aFailedRunSaysWhatTheFolderHolds();
    void workersAsPagesAllow();
};

// The rows stand on both sides of each change in the number of digits. Page numbers are filled
// with zeros up to three digits, and from 1000 on they grow longer and are not cut.
void TestSplitEngine::outputName_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << 1 << u"見積書-div-001.pdf"_qs;
    QTest::newRow("9") << 9 << u"見積書-div-009.pdf"_qs;
    QTest::newRow("10") << 10 << u"見積書-div-010.pdf"_qs;
    QTest::newRow("99") << 99 << u"見積書-div-099.pdf"_qs;
    QTest::newRow("100") << 100 << u"見積書-div-100.pdf"_qs;
    QTest::newRow("999") << 999 << u"見積書-div-999.pdf"_qs;
    QTest::newRow("1000") << 1000 << u"見積書-div-1000.pdf"_qs;
    QTest::newRow("12345") << 12345 << u"見積書-div-12345.pdf"_qs;
}

void TestSplitEngine::outputName() {
    QFETCH(int, page);
    QFETCH(QString, name);
    QCOMPARE(split::outputName(u"見積書"_qs, page), name);
}

void TestSplitEngine::thousandPagesKeepCounting() {
    QTemporaryDir dir;
    const QString input = dir.filePath(u"long.pdf"_qs);
    // 1001 pages is just enough to go past the step from three digits to four, with one more page
    // to show that counting goes on after it.
    fixture::writeMarkedPdf(input, "p", 1001);
    const QByteArray before = fileBytes(input);
    QCOMPARE(split::splitFile(input, dir.path()).pages, 1001);
    QStringList expected = expectedNames(u"long"_qs, 1001);
    // The input lies in the save folder and so appears in its listing. The list is sorted again
    // because "long.pdf" was added at its end.
    expected.append(u"long.pdf"_qs);
    expected.sort();
    QCOMPARE(filesIn(dir.path()), expected);
    QCOMPARE(fixture::pageMarkerList(dir.filePath(u"long-div-999.pdf"_qs)),
             QStringList{u"p-999"_qs});
    QCOMPARE(fixture::pageMarkerList(dir.filePath(u"long-div-1000.pdf"_qs)),
             QStringList{u"p-1000"_qs});
    QCOMPARE(fixture::pageMarkerList(dir.filePath(u"long-div-1001.pdf"_qs)),
             QStringList{u"p-1001"_qs});
    // The input in the save folder is read, never written.
    QCOMPARE(fileBytes(input), before);
}

void TestSplitEngine::runsAgainOverEarlierOutput() {
    QTemporaryDir dir;
    const QString input = dir.filePath(u"a.pdf"_qs);
    fixture::writeMarkedPdf(input, "old", 2);
    QCOMPARE(split::splitFile(input, dir.path()).pages, 2);
    // The second run meets its own earlier page files under the same names. The listing then shows
    // that they were replaced and not set beside new ones, and the marker "new-2" shows that the
    // content is that of the second input.
    fixture::writeMarkedPdf(input, "new", 2);
    QCOMPARE(split::splitFile(input, dir.path()).pages, 2);
    QCOMPARE(filesIn(dir.path()),
             QStringList({u"a-div-001.pdf"_qs, u"a-div-002.pdf"_qs, u"a.pdf"_qs}));
    QCOMPARE(fixture::pageMarkerList(dir.filePath(u"a-div-002.pdf"_qs)), QStringList{u"new-2"_qs});
}

// The pages of one split are written within the same second, from the same document
// information: each file is still told apart from the others by its identifier.
void TestSplitEngine::everyPageFileHasAnIdentifierOfItsOwn_data() {
    QTest::addColumn<bool>("protect");
    QTest::newRow("plain") << false;
    QTest::newRow("protected") << true;
}

void TestSplitEngine::everyPageFileHasAnIdentifierOfItsOwn() {
    QFETCH(bool, protect);
    constexpr int kPages = 30;
    QTemporaryDir dir, out;
    const QString plain = dir.filePath(u"plain.pdf"_qs);
    // The stem follows the input, so the page files are named after "plain" in one row and
    // "locked" in the other. They go to a folder of their own.
    const QString input = protect ? dir.filePath(u"locked.pdf"_qs) : plain;
    fixture::writeMarkedPdf(plain, "p", kPages);
    if (protect)
        fixture::encrypt(plain, input, "鍵");
    pdf::RunHooks hooks;
    // Gives the password the first time and no answer if asked again, so a password that is not
    // accepted ends the run instead of being offered over and over.
    hooks.password = [](const QString&, bool again) -> std::optional<QString> {
        return again ? std::nullopt : std::optional(u"鍵"_qs);
    };
    QCOMPARE(split::splitFile(input, out.path(), hooks).pages, kPages);
    // Allows a space between the parts, unlike the pattern in withoutId. The identifier is
    // searched for in the raw bytes, as PDF leaves it unencrypted; that way the protected files
    // can be checked without opening them.
    static const QRegularExpression id(u"/ID ?\\[ ?<([0-9a-f]+)> ?<([0-9a-f]+)> ?\\]"_qs);
    QSet<QString> firstHalves, identifiers;
    const QString stem = QFileInfo(input).completeBaseName();
    for (int page = 1; page <= kPages; ++page) {
        const QString text =
            QString::fromLatin1(fileBytes(out.filePath(split::outputName(stem, page))));
        const QRegularExpressionMatch found = id.match(text);
        QVERIFY2(found.hasMatch(), qPrintable(u"no identifier in page %1"_qs.arg(page)));
        firstHalves.insert(found.captured(1));
        identifiers.insert(found.captured(1) + found.captured(2));
    }
    // A set drops duplicates, so 30 entries for 30 files means that no two are alike. Both halves
    // are joined here, because in a protected file only the second can differ.
    QCOMPARE(identifiers.size(), kPages);
    // A protected file keeps its input's first half, which its key is made from.
    QCOMPARE(firstHalves.size(), protect ? 1 : kPages);
}

void TestSplitEngine::outputKeepsTheInputVersion() {
    QTemporaryDir dir;
    const QString input = dir.filePath(u"v.pdf"_qs);
    fixture::writeMarkedPdf(input, "p", 1, "1.7");
    split::splitFile(input, dir.path());
    QCOMPARE(fixture::readContents(dir.filePath(u"v-div-001.pdf"_qs)).version, std::string("1.7"));
}

// Pages with resources of their own that all name one dictionary of every font in the file,
// as some office programs write them: each page file carries just the font its page uses.
void TestSplitEngine::sharedFontDictionaryIsCutDown() {
    const std::vector<std::string> families{"Helvetica", "Courier",        "Times-Roman",
                                            "Symbol",    "Helvetica-Bold", "Courier-Bold",
                                            "Times-Bold"};
    PdfBuilder pdf;
    // Indirect, so that the seven pages refer to one and the same dictionary although each has a
    // resources dictionary of its own. Cutting down a page's fonts must therefore not change what
    // the other pages see.
    QPDFObjectHandle fonts = pdf.indirect("<< >>");
    for (size_t i = 0; i < families.size(); ++i)
        fonts.replaceKey(
            "/F" + std::to_string(i),
            pdf.indirect("<< /Type /Font /Subtype /Type1 /BaseFont /" + families[i] + " >>"));
    for (size_t i = 0; i < families.size(); ++i) {
        QPDFObjectHandle resources = pdf.object("<< >>");
        resources.replaceKey("/Font", fonts);
        // The marker is drawn with the page's own font.
        QPDFObjectHandle page = pdf.addPage("f-" + std::to_string(i), resources);
        // Takes the place of the content addPage made. Page 1 now names only /F0 and page 7 only
        // /F6, so any other font in a page file is one its page does not use.
        page.replaceKey("/Contents",
                        pdf.stream("BT /F" + std::to_string(i) + " 24 Tf 72 700 Td (f-" +
                                   std::to_string(i) + ") Tj ET"));
    }
    QTemporaryDir dir;
    const QString input = dir.filePath(u"fonts.pdf"_qs);
    pdf.save(input);
    QCOMPARE(split::splitFile(input, dir.path()).pages, static_cast<int>(families.size()));
    for (size_t i = 0; i < families.size(); ++i) {
        const QString file = dir.filePath(split::outputName(u"fonts"_qs, int(i) + 1));
        QPDF out;
        out.processFile(file.toUtf8().constData());
        std::vector<std::string> carried;
        // Goes through all objects of the page file and not just the page's resources, so that a
        // font left in the file without being listed there is found too. Comparing with a list of
        // one also catches the same font carried twice.
        for (QPDFObjectHandle object : out.getAllObjects()) {
            if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Font"))
                carried.push_back(object.getKey("/BaseFont").getName());
        }
        QCOMPARE(carried, std::vector<std::string>{"/" + families[i]});
        QCOMPARE(fixture::pageMarkers(file), std::vector<std::string>{"f-" + std::to_string(i)});
    }
}

// Each row shares the same images between the pages in another way, and the expected result is the
// same for all of them. The test branches on this text, and "indirect" is the case without a
// branch of its own.
void TestSplitEngine::pagesCarryOnlyTheResourcesTheyUse_data() {
    QTest::addColumn<QString>("sharing");
    QTest::newRow("one indirect resources dictionary") << u"indirect"_qs;
    QTest::newRow("resources inherited from the page tree") << u"inherited"_qs;
    QTest::newRow("one indirect image dictionary") << u"xobjects"_qs;
    QTest::newRow("forms sharing one resources dictionary") << u"form"_qs;
}

void TestSplitEngine::pagesCarryOnlyTheResourcesTheyUse() {
    QFETCH(QString, sharing);
    const int pages = 4;
    PdfBuilder pdf;
    QPDFObjectHandle images = pdf.object("<< >>");
    // Image i has seed i + 1, which is also the number of the page that draws it. That is why page
    // 3 must come out with the seed list {3} and nothing else.
    for (int i = 0; i < pages; ++i)
        images.replaceKey("/Im" + std::to_string(i), pdf.image(i + 1, 2000));
    QPDFObjectHandle resources = pdf.object("<< >>");
    QPDFObjectHandle fonts = pdf.object("<< >>");
    fonts.replaceKey("/F1", pdf.helvetica());
    resources.replaceKey("/Font", fonts);
    // Here the image dictionary itself becomes the shared object. In the other cases it stays a
    // direct part of the resources, and the sharing happens one level higher or in the page tree.
    if (sharing == u"xobjects") {
        resources.replaceKey("/XObject", pdf.qpdf().makeIndirectObject(images));
    } else {
        resources.replaceKey("/XObject", images);
    }
    // Null for the inherited case, as the pages must not have resources of their own there; they
    // get them from the page tree root further down.
    QPDFObjectHandle shared = sharing == u"inherited" ? QPDFObjectHandle::newNull()
                                                      : pdf.qpdf().makeIndirectObject(resources);
    for (int i = 0; i < pages; ++i) {
        QPDFObjectHandle pageResources = shared;
        // Each page gets its own resources dictionary, but its /XObject entry points to the one
        // shared image dictionary. Resources that belong to a single page can thus still lead to
        // every image.
        if (sharing == u"xobjects") {
            pageResources = pdf.object("<< >>");
            pageResources.replaceKey("/Font", fonts);
            pageResources.replaceKey("/XObject", resources.getKey("/XObject"));
        }
        std::string draw = "q 10 0 0 10 72 72 cm /Im" + std::to_string(i) + " Do Q";
        if (sharing == u"form") {
            // The page draws a form of its own, and the forms share their resources.
            QPDFObjectHandle form =
                pdf.stream(draw, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>");
            // The page itself names only /Fm0. The images are reached through the form's
            // resources, so cutting down the page's own dictionary alone would leave all four in
            // each file.
            form.getDict().replaceKey("/Resources", shared);
            pageResources = pdf.object("<< /XObject << >> >>");
            pageResources.replaceKey("/Font", fonts);
            pageResources.getKey("/XObject").replaceKey("/Fm0", form);
            draw = "/Fm0 Do";
        }
        pdf.addPage("p-" + std::to_string(i + 1), pageResources, draw);
    }
    // Set after the pages are in, as adding pages pushes inherited attributes down to them.
    if (sharing == u"inherited")
        pdf.pagesRoot().replaceKey("/Resources", resources);
    QTemporaryDir dir;
    const QString input = dir.filePath(u"shared.pdf"_qs);
    pdf.save(input);
    const QByteArray before = fileBytes(input);

    QCOMPARE(split::splitFile(input, dir.path()).pages, pages);
    for (int i = 1; i <= pages; ++i) {
        const QString file = dir.filePath(split::outputName(u"shared"_qs, i));
        const fixture::Contents c = fixture::readContents(file);
        QCOMPARE(c.pages, 1);
        // The exact list is compared, so both an image too many and a missing one fail. The marker
        // check below makes sure that the page still has its text after its resources were cut
        // down.
        QCOMPARE(c.imageSeeds, std::vector<int>{i});
        QCOMPARE(fixture::pageMarkerList(file), QStringList{u"p-%1"_qs.arg(i)});
    }
    QCOMPARE(fileBytes(input), before);
}

// A form with resources of its own that a copy of a page carries without the page drawing it
// (a button's icon) is cut down as well, also where the page that draws it comes later: the
// page's file is the same whichever pages were written before it, on any number of workers.
void TestSplitEngine::aButtonsIconCarriesOnlyWhatItUses() {
    constexpr int kPages = 4;
    PdfBuilder pdf;
    QPDFObjectHandle resources = pdf.indirect("<< /XObject << >> >>");
    resources.replaceKey("/Font", pdf.object("<< >>"));
    resources.getKey("/Font").replaceKey("/F1", pdf.helvetica());
    for (int i = 0; i < kPages; ++i)
        resources.getKey("/XObject").replaceKey("/Im" + std::to_string(i), pdf.image(i + 1, 2000));
    QPDFObjectHandle icon = pdf.stream("q 10 0 0 10 0 0 cm /Im3 Do Q",
                                       "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>");
    icon.getDict().replaceKey("/Resources", resources);
    // The icon is listed in the very dictionary it uses, so the two refer to each other. Whoever
    // follows these references needs a way to stop, and copying the dictionary whole would bring
    // in the images of all the pages.
    resources.getKey("/XObject").replaceKey("/Icon", icon);
    std::vector<QPDFObjectHandle> pages;
    for (int i = 0; i < kPages; ++i) {
        // Pages 1 to 3 draw /Im0 to /Im2 directly. Page 4 draws only the icon, which in turn draws
        // /Im3, so that image is reached through the icon alone.
        const std::string draw =
            i + 1 < kPages ? "q 10 0 0 10 72 72 cm /Im" + std::to_string(i) + " Do Q" : "/Icon Do";
        pages.push_back(pdf.addPage("p-" + std::to_string(i + 1), resources, draw));
    }
    QPDFObjectHandle button = pdf.indirect(
        "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (icon) /Rect [72 600 172 700] >>");
    button.replaceKey("/MK", pdf.object("<< >>"));
    // The icon hangs on the button's /MK entry, while the appearance set below is an empty form.
    // The first page therefore leads to the icon without drawing it.
    button.getKey("/MK").replaceKey("/I", icon);
    button.replaceKey("/AP", pdf.object("<< >>"));
    button.getKey("/AP").replaceKey(
        "/N", pdf.stream("q Q", "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>"));
    button.replaceKey("/P", pages[0]);
    // The button is entered twice: among the page's annotations here, and in the form's /Fields
    // below. The test later expects its name, "icon", among the fields of the first page file.
    pages[0].replaceKey("/Annots", QPDFObjectHandle::newArray({button}));
    QPDFObjectHandle form = pdf.indirect("<< >>");
    form.replaceKey("/Fields", QPDFObjectHandle::newArray({button}));
    pdf.qpdf().getRoot().replaceKey("/AcroForm", form);
    QTemporaryDir dir, one, many;
    const QString input = dir.filePath(u"icon.pdf"_qs);
    pdf.save(input);

    QCOMPARE(split::splitFile(input, one.path(), {}, 1).pages, kPages);
    // The first page: its own image and the icon's, not the other pages' images.
    const fixture::Contents first =
        fixture::readContents(one.filePath(split::outputName(u"icon"_qs, 1)));
    // Sorted, as the order in which images are found in the file is not what is tested. The
    // expected seeds are 1 for /Im0, which the page draws, and 4 for /Im3, which the icon draws.
    std::vector<int> seeds = first.imageSeeds;
    std::sort(seeds.begin(), seeds.end());
    QCOMPARE(seeds, (std::vector<int>{1, 4}));
    QCOMPARE(first.fieldNames, std::vector<std::string>{"icon"});
    // One worker writes page 1 before page 4, while four workers may have handled other pages
    // first. Equal bytes apart from the identifier show that the order leaves no trace in a page
    // file.
    QCOMPARE(split::splitFile(input, many.path(), {}, 4).pages, kPages);
    for (int page = 1; page <= kPages; ++page) {
        const QString name = split::outputName(u"icon"_qs, page);
        QCOMPARE(withoutId(fileBytes(many.filePath(name))),
                 withoutId(fileBytes(one.filePath(name))));
    }
}

void TestSplitEngine::formFieldSurvives() {
    PdfBuilder pdf;
    // A page without a field comes first, so that the test also shows that a field goes only into
    // the file of the page it stands on.
    pdf.addPage("plain");
    QPDFObjectHandle page = pdf.addPage("form");
    fixture::addTextField(pdf, page, "氏名", "value");
    QTemporaryDir dir;
    const QString input = dir.filePath(u"form.pdf"_qs);
    pdf.save(input);

    QCOMPARE(split::splitFile(input, dir.path()).pages, 2);
    const fixture::Contents plain = fixture::readContents(dir.filePath(u"form-div-001.pdf"_qs));
    QCOMPARE(plain.fieldNames.size(), size_t(0));
    const fixture::Contents form = fixture::readContents(dir.filePath(u"form-div-002.pdf"_qs));
    QCOMPARE(form.fieldNames, std::vector<std::string>{"氏名"});
    QCOMPARE(form.fieldValues, std::vector<std::string>{"value"});
}

void TestSplitEngine::linkToTheSamePageKeepsWorking() {
    PdfBuilder pdf;
    QPDFObjectHandle first = pdf.addPage("one");
    QPDFObjectHandle second = pdf.addPage("two");
    // Three links on the second page, in the order in which they are expected below: to itself, to
    // itself through a name, and to the first page.
    fixture::addLink(pdf, second, second);
    fixture::addNamedLink(pdf, second, "here", second, true);
    fixture::addLink(pdf, second, first);
    QTemporaryDir dir;
    const QString input = dir.filePath(u"links.pdf"_qs);
    pdf.save(input);
    split::splitFile(input, dir.path());
    const fixture::Contents c = fixture::readContents(dir.filePath(u"links-div-002.pdf"_qs));
    // Links to this page work; the link to a page that is not in this file goes nowhere.
    const std::vector<std::vector<int>> expected{{0, 0, -1}};
    QCOMPARE(c.linkTargets, expected);
}

void TestSplitEngine::sameFilesOnAnyNumberOfWorkers_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("workers");
    QTest::newRow("text pages, 4 workers") << u"text"_qs << 60 << 4;
    QTest::newRow("text pages, 3 workers") << u"text"_qs << 61 << 3;
    QTest::newRow("shared resources, a field, links, 4 workers") << u"sharing"_qs << 30 << 4;
    QTest::newRow("tagged pages, a worker each") << u"tagged"_qs << 3 << 3;
    // Later readings of a file of thousands of pages take the pages the first found, and give
    // each what it inherits; a smaller one is read whole by each.
    QTest::newRow("a tree handing down fonts, sizes and turns, 4 workers")
        << u"tree"_qs << 4000 << 4;
    QTest::newRow("sizes written in the tree's nodes, 4 workers") << u"inline"_qs << 4000 << 4;
    QTest::newRow("a tree of few pages, 4 workers") << u"tree"_qs << 48 << 4;
    // Big inputs have the later readings begun beside the first: those the pages need write
    // pages, the others are let go.
    QTest::newRow("big file of many pages, as the cores allow") << u"scans"_qs << 120 << 0;
    QTest::newRow("big file of three pages, as the cores allow") << u"scans"_qs << 3 << 0;
    QTest::newRow("big file of three pages, 4 workers") << u"scans"_qs << 3 << 4;
}

void TestSplitEngine::sameFilesOnAnyNumberOfWorkers() {
    QFETCH(QString, kind);
    QFETCH(int, pages);
    QFETCH(int, workers);
    QTemporaryDir in, one, many;
    const QString input = in.filePath(u"入力.pdf"_qs);
    if (kind == u"text")
        fixture::writeMarkedPdf(input, "t", pages);
    else if (kind == u"sharing")
        writeSharingPdf(input, pages);
    else if (kind == u"scans")
        writeScannedPdf(input, pages, 400 * 1024 / pages);
    else if (kind == u"tree" || kind == u"inline")
        writeTreePdf(input, pages, kind == u"inline");
    else
        fixture::writeTaggedPdf(input);
    if (kind == u"scans")
        QVERIFY(QFileInfo(input).size() >= 256 * 1024);
    QCOMPARE(split::splitFile(input, one.path(), {}, 1).pages, pages);
    QCOMPARE(split::splitFile(input, many.path(), {}, workers).pages, pages);
    QCOMPARE(filesIn(many.path()), expectedNames(u"入力"_qs, pages));
    for (int i = 1; i <= pages; ++i) {
        const QString name = split::outputName(u"入力"_qs, i);
        const QByteArray alone = fileBytes(one.filePath(name));
        QVERIFY2(!alone.isEmpty(), qPrintable(name));
        QCOMPARE(withoutId(fileBytes(many.filePath(name))), withoutId(alone));
        if (kind == u"tree" || kind == u"inline") {
            QCOMPARE(fixture::pageMarkerList(many.filePath(name)), QStringList{u"r-%1"_qs.arg(i)});
            QCOMPARE(fixture::pageRotations(many.filePath(name)),
                     std::vector<int>{(i - 1) / 8 % 2 == 1 ? 90 : 0});
        }
    }
}

void TestSplitEngine::protectedInputAsksOnce_data() {
    QTest::addColumn<QStringList>("answers");
    QTest::newRow("right at once") << QStringList{u"鍵"_qs};
    QTest::newRow("wrong, then right") << QStringList{u"違う"_qs, u"鍵"_qs};
}

void TestSplitEngine::protectedInputAsksOnce() {
    QFETCH(QStringList, answers);
    QTemporaryDir dir;
    const QString plain = dir.filePath(u"plain.pdf"_qs), input = dir.filePath(u"秘密.pdf"_qs);
    fixture::writeMarkedPdf(plain, "k", 40);
    fixture::encrypt(plain, input, "鍵");
    QFile::remove(plain);
    // Atomic, so that the count holds whichever thread asks.
    std::atomic<int> asked = 0;
    pdf::RunHooks hooks;
    hooks.password = [&](const QString&, bool) -> std::optional<QString> {
        // Call number k gets answer k, counted from 0, and any call after the last gets none. An
        // extra question still raises the count, so the comparison below fails if a second reading
        // asks for itself.
        const int k = asked++;
        return k < answers.size() ? std::optional(answers[k]) : std::nullopt;
    };
    QCOMPARE(split::splitFile(input, dir.path(), hooks, 4).pages, 40);
    QCOMPARE(asked.load(), static_cast<int>(answers.size()));
    for (int i : {1, 2, 39, 40}) {
        QCOMPARE(fixture::pageMarkerList(dir.filePath(split::outputName(u"秘密"_qs, i)), "鍵"),
                 QStringList{u"k-%1"_qs.arg(i)});
    }
}

// The later workers' readings may be opening while the first asks for the password. No
// answer ends them all and writes nothing; a file saved anew meanwhile is read anew by every
// reading (each opens it again with the answer) and split whole.
void TestSplitEngine::runEndsWhileTheFirstReadingAsks_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("workers");
    QTest::newRow("no answer, one worker") << u"refuse"_qs << 1;
    QTest::newRow("no answer, four workers") << u"refuse"_qs << 4;
    QTest::newRow("saved anew meanwhile, one worker") << u"change"_qs << 1;
    QTest::newRow("saved anew meanwhile, four workers") << u"change"_qs << 4;
}

void TestSplitEngine::runEndsWhileTheFirstReadingAsks() {
    QFETCH(QString, how);
    QFETCH(int, workers);
    QTemporaryDir dir;
    const QString plain = dir.filePath(u"plain.pdf"_qs), input = dir.filePath(u"秘密.pdf"_qs);
    fixture::writeMarkedPdf(plain, "old", 40);
    fixture::encrypt(plain, input, "鍵");
    // The plain file is used a second time to make the version with the "new" markers, protected
    // by the same password. It is removed afterwards, so that the final listing holds just the
    // input, saved.pdf and the page files.
    fixture::writeMarkedPdf(plain, "new", 40);
    const QString saved = dir.filePath(u"saved.pdf"_qs);
    fixture::encrypt(plain, saved, "鍵");
    QFile::remove(plain);
    std::atomic<int> asked = 0;
    pdf::RunHooks hooks;
    hooks.password = [&](const QString&, bool again) -> std::optional<QString> {
        ++asked;
        // Being asked again gets no answer in the "change" rows too. If the password were not
        // accepted for the newly saved file, the run would end as refused and the check in the
        // catch block would fail.
        if (how == u"refuse" || again)
            return std::nullopt;
        // Another program saves the file anew, over the file being read (Windows lets it:
        // the readings share writing).
        QFile file(input);
        // Truncating rewrites the same file in place and does not put another in its stead. The
        // file is closed, and so flushed, when the hook returns, before the run goes on with the
        // password.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(fileBytes(saved)) <= 0)
            return std::nullopt;
        return u"鍵"_qs;
    };
    QStringList expected{u"秘密.pdf"_qs};
    try {
        QCOMPARE(split::splitFile(input, dir.path(), hooks, workers).pages, 40);
        // Reached only when the run finished, which is right only for "change". The catch block
        // checks the opposite, so each row can pass by one way alone.
        QCOMPARE(how, u"change"_qs);
        expected.append(expectedNames(u"秘密"_qs, 40));
    } catch (const pdf::Error& error) {
        QVERIFY2(how == u"refuse"_qs, error.what());
        QCOMPARE(error.failure(), pdf::Failure::PasswordCancelled);
    }
    expected.append(u"saved.pdf"_qs);
    expected.sort();
    // Also with four workers the question comes once; the readings that did not ask have to use
    // the answer given to the first.
    QCOMPARE(asked.load(), 1);
    QCOMPARE(filesIn(dir.path()), expected);
    if (how == u"change") {
        // The markers must all be "new": a single "old" page would mean that some reading had kept
        // what it read before the file was saved again.
        for (int i : {1, 2, 20, 39, 40}) {
            QCOMPARE(fixture::pageMarkerList(dir.filePath(split::outputName(u"秘密"_qs, i)), "鍵"),
                     QStringList{u"new-%1"_qs.arg(i)});
        }
    }
}

// Page 9 stands before page 2 in `bad`, yet the notice must name the files in page order. The
// second row has no repaired page: the rebuilt table alone still gives a notice, but one without
// outputs.
void TestSplitEngine::noticesAsFromOneWorker_data() {
    QTest::addColumn<std::vector<int>>("bad");
    QTest::addColumn<QStringList>("warned");  // the page files the notice names, in order
    QTest::newRow("two pages repaired")
        << std::vector<int>{9, 2} << QStringList{u"壊-div-002.pdf"_qs, u"壊-div-009.pdf"_qs};
    QTest::newRow("only the table rebuilt") << std::vector<int>{} << QStringList{};
}

void TestSplitEngine::noticesAsFromOneWorker() {
    QFETCH(std::vector<int>, bad);
    QFETCH(QStringList, warned);
    QTemporaryDir in, one, many;
    const QString input = in.filePath(u"壊.pdf"_qs);
    writeFile(input, damagedPdf(40, bad));
    // The run with one worker sets the measure. With four, more than one reading may rebuild the
    // table and warn about it, yet the result must hold one notice with the same count and
    // details.
    const split::SplitResult alone = split::splitFile(input, one.path(), {}, 1);
    const split::SplitResult together = split::splitFile(input, many.path(), {}, 4);
    QCOMPARE(together.pages, 40);
    QCOMPARE(together.notices.size(), alone.notices.size());
    // Must come before the first entry is read, as an empty list would have none.
    QCOMPARE(together.notices.size(), size_t(1));
    const pdf::Notice& notice = together.notices[0];
    QCOMPARE(notice.kind, pdf::Notice::Kind::Repaired);
    QCOMPARE(notice.file, input);
    QCOMPARE(notice.count, alone.notices[0].count);
    QCOMPARE(notice.details, alone.notices[0].details);
    QStringList names;
    for (const QString& output : notice.outputs)
        names.append(QFileInfo(output).fileName());
    QCOMPARE(names, warned);
    QCOMPARE(notice.outputs.size(), alone.notices[0].outputs.size());
}

void TestSplitEngine::interruptedRunKeepsEveryEarlierFile_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("stopAt");  // the page told about when it stops or the input changes
    QTest::newRow("stopped, one worker") << u"stop"_qs << 1 << 80 << 30;
    QTest::newRow("stopped, four workers") << u"stop"_qs << 4 << 80 << 30;
    QTest::newRow("input changed, one worker") << u"change"_qs << 1 << 80 << 30;
    QTest::newRow("input changed, four workers") << u"change"_qs << 4 << 80 << 30;
    // Long enough that the first pages are put in place while the next are written.
    const int many = split::kPlacedTogether * 4;
    // The stop falls three quarters of the way through the run, when several groups of
    // kPlacedTogether pages are already behind it.
    const int late = split::kPlacedTogether * 3;
    QTest::newRow("stopped late in a long run, one worker") << u"stop"_qs << 1 << many << late;
    QTest::newRow("stopped late in a long run, four workers") << u"stop"_qs << 4 << many << late;
    QTest::newRow("input changed in a long run, four workers") << u"change"_qs << 4 << many << late;
}

void TestSplitEngine::interruptedRunKeepsEveryEarlierFile() {
    QFETCH(QString, how);
    QFETCH(int, workers);
    QFETCH(int, pages);
    QFETCH(int, stopAt);
    const int kPages = pages;
    QTemporaryDir dir;
    const QString input = dir.filePath(u"版.pdf"_qs);
    fixture::writeMarkedPdf(input, "old", kPages);
    // A complete first run supplies the earlier files. Their bytes are kept, page i at index i -
    // 1, before the input is replaced by one with the "new" markers.
    QCOMPARE(split::splitFile(input, dir.path(), {}, workers).pages, kPages);
    QList<QByteArray> earlier;
    for (int i = 1; i <= kPages; ++i)
        earlier.append(fileBytes(dir.filePath(split::outputName(u"版"_qs, i))));
    fixture::writeMarkedPdf(input, "new", kPages);

    pdf::RunHooks hooks;
    bool changed = false;
    hooks.progress = [&](const pdf::Progress& progress) {
        // Returning true lets the run go on. Other phases and pages before stopAt pass through
        // here untouched; returning false below asks the run to stop.
        if (progress.phase != pdf::Progress::Phase::WritingPage || progress.step < stopAt)
            return true;
        if (how == u"stop")
            return false;
        // The hook is called again for later pages, and the flag keeps it from adding to the file
        // more than once. If the write fails the flag stays false, and the next call tries again.
        if (!changed) {
            QFile file(input);  // another program saves the file again
            changed = file.open(QIODevice::Append) && file.write("\n% more\n") > 0;
        }
        return true;
    };
    // Tells the outcomes apart: -1 if the run finished, -2 if it reported a cancel although the
    // input was changed, -3 for the expected error about a changed input, and otherwise the number
    // of pages the cancelled run says it wrote.
    int done = -1;
    try {
        split::splitFile(input, dir.path(), hooks, workers);
    } catch (const pdf::Cancelled& cancelled) {
        done = how == u"stop" ? cancelled.done : -2;
        QCOMPARE(cancelled.total, kPages);
    } catch (const pdf::Error& error) {
        QCOMPARE(error.failure(), pdf::Failure::ChangedWhileRead);
        done = -3;
    }
    if (how == u"stop")
        QVERIFY2(done >= 0 && done < kPages, qPrintable(QString::number(done)));
    else
        QCOMPARE(done, -3);
    // No page is written twice, none lost: the first ones are new, all after them as they
    // were, and no temporary file is left.
    QStringList expected = expectedNames(u"版"_qs, kPages);
    expected.append(u"版.pdf"_qs);
    expected.sort();
    QCOMPARE(filesIn(dir.path()), expected);
    // Counts the new pages from the first one up to the first that is not new. The last loop then
    // requires every later page to equal its earlier bytes, so together they show that the new
    // pages form one unbroken row at the start. With one worker stopped at 30, `fresh` is 29 and
    // pages 30 to 80 are compared.
    int fresh = 0;
    while (fresh < kPages && fixture::pageMarkerList(dir.filePath(split::outputName(
                                 u"版"_qs, fresh + 1))) == QStringList{u"new-%1"_qs.arg(fresh + 1)})
        ++fresh;
    // Only the cancel brings a count with it, and that count must agree with what is really in the
    // folder.
    if (how == u"stop")
        QCOMPARE(fresh, done);
    // One worker stops just before the page it was told about; more may have left a few
    // pages before it undone, which then count as not written.
    if (workers == 1)
        QCOMPARE(fresh, stopAt - 1);
    // If all pages were new, the loop below would have nothing to compare and would pass without
    // checking anything.
    QVERIFY2(fresh < kPages, qPrintable(QString::number(fresh)));
    for (int i = fresh + 1; i <= kPages; ++i)
        QCOMPARE(fileBytes(dir.filePath(split::outputName(u"版"_qs, i))), earlier[i - 1]);
}

// A run into a folder of earlier page files that fails partway leaves some names with new
// pages and the others with their earlier files: the message counts the one and names the
// others, as the folder holds them.
void TestSplitEngine::aFailedRunSaysWhatTheFolderHolds_data() {
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("blocked");  // the page whose name a folder takes
    QTest::newRow("one worker") << 1 << 20 << 7;
    QTest::newRow("four workers") << 4 << 80 << 30;
    QTest::newRow("a long run, pages put in place while written")
        << 2 << split::kPlacedTogether * 3 << split::kPlacedTogether * 2;
}

void TestSplitEngine::aFailedRunSaysWhatTheFolderHolds() {
    QFETCH(int, workers);
    QFETCH(int, pages);
    QFETCH(int, blocked);
    QTemporaryDir dir;
    const QString input = dir.filePath(u"版.pdf"_qs);
    fixture::writeMarkedPdf(input, "old", pages);
    QCOMPARE(split::splitFile(input, dir.path(), {}, workers).pages, pages);
    fixture::writeMarkedPdf(input, "new", pages);
    const QString page = dir.filePath(split::outputName(u"版"_qs, blocked));
    QVERIFY(QFile::remove(page));
    QVERIFY(QDir(dir.path()).mkdir(split::outputName(u"版"_qs, blocked)));

    std::optional<pdf::Error> failure;
    try {
        split::splitFile(input, dir.path(), {}, workers);
    } catch (const pdf::Error& error) {
        failure = error;
    }
    QVERIFY(failure);
    QCOMPARE(failure->failure(), pdf::Failure::TargetIsFolder);
    int anew = 0;
    QStringList earlier;
    for (int n = 1; n <= pages; ++n) {
        const QString file = dir.filePath(split::outputName(u"版"_qs, n));
        if (n == blocked)
            continue;
        const QStringList shown = fixture::pageMarkerList(file);
        if (shown == QStringList{u"new-%1"_qs.arg(n)})
            ++anew;
        else if (shown == QStringList{u"old-%1"_qs.arg(n)})
            earlier.append(file);
        else
            QFAIL(qPrintable(file + u": "_qs + shown.join(u' ')));
    }
    QVERIFY(anew > 0 && anew < blocked);
    QCOMPARE(failure->savedAnew(), anew);
    QCOMPARE(failure->stillEarlier(), earlier);
    const QString message = describeFailure(*failure);
    QVERIFY2(message.contains(u"新しく保存できたのは %1 ページ分"_qs.arg(anew)),
             qPrintable(message));
    QVERIFY2(message.contains(QFileInfo(earlier.front()).fileName()), qPrintable(message));
}

// A second worker comes in only when there are two full shares of kPagesPerWorker pages; one page
// fewer still gives one. Even no pages at all give one worker, not zero.
void TestSplitEngine::workersAsPagesAllow() {
    QCOMPARE(split::workerCount(0), 1);
    QCOMPARE(split::workerCount(1), 1);
    QCOMPARE(split::workerCount(split::kPagesPerWorker * 2 - 1), 1);
    // At least 1, in case the number of cores cannot be found out. The expected values follow the
    // machine: on a single core both comparisons below expect 1, whatever the number of pages.
    const int cores = std::max(QThread::idealThreadCount(), 1);
    QCOMPARE(split::workerCount(split::kPagesPerWorker * 2), std::min(cores, 2));
    QCOMPARE(split::workerCount(1000000), std::min(cores, split::kMaxWorkers));
}

// Supplies main and runs all the slots. The moc file is included after it because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestSplitEngine)
#include "test_split_engine.moc"
