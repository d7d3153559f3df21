// Files that readers open although qpdf refuses them or loses pages, each in the shape office
// software and scanners write: a catalog numbered higher than qpdf takes, a page tree that
// does not lead to the pages, encryption that only a rebuilt trailer claims, a tree that
// says it holds more pages than the file does. Each splits and merges into the pages the
// file holds, each page drawn as it is drawn when the tree is mended by hand, and the run
// says what it mended: never a plain success.

#include "merge/merge_run.h"
#include "pdf/error.h"
#include "pdf/messages.h"
#include "split/split_run.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const QDateTime kWhen(QDate(2027, 1, 4), QTime(9, 5, 3));

using Numbered = std::vector<std::pair<long long, std::string>>;
using Kinds = std::set<int>;

const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

std::string streamOf(const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A page drawing `marker` with the font object 3, its content object `contents`.
std::string page(int contents, const std::string& more = "/Parent 2 0 R") {
    return "<< /Type /Page " + more +
           " /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
           std::to_string(contents) + " 0 R >>";
}

std::string content(const std::string& marker) {
    return streamOf("BT /F1 24 Tf 40 90 Td (" + marker + ") Tj ET");
}

// Pages "h-1" ... "h-<count>", each page object 4, 6, 8 ... and its content after it.
Numbered pageObjects(int count, const std::string& more = "/Parent 2 0 R") {
    Numbered objects;
    for (int n = 0; n < count; ++n) {
        objects.emplace_back(4 + 2 * n, page(5 + 2 * n, more));
        objects.emplace_back(5 + 2 * n, content("h-" + std::to_string(n + 1)));
    }
    return objects;
}

// The catalog (1), the page tree `tree` (2), the font (3) and `rest`.
Numbered fileOf(const std::string& tree, const Numbered& rest) {
    Numbered objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, tree}, {3, kFont}};
    objects.insert(objects.end(), rest.begin(), rest.end());
    return objects;
}

// The same pages as a sound file, its tree listing the page objects `kids` in that order.
QByteArray mendedByHand(const std::string& kids, int count, const Numbered& pages) {
    return fixture::rawPdfNumbered(fileOf(
        "<< /Type /Pages /Kids " + kids + " /Count " + std::to_string(count) + " >>", pages));
}

bool told(const pdf::Notices& notices, pdf::Notice::Kind kind) {
    for (const pdf::Notice& notice : notices) {
        if (notice.kind == kind)
            return true;
    }
    return false;
}

}  // namespace

class TestRecoveredFiles : public QObject {
    Q_OBJECT

  private slots:
    void readAsTheFileMendedByHand_data();
    void readAsTheFileMendedByHand();
    void damagedExtrasAreLeftOutAndTold_data();
    void damagedExtrasAreLeftOutAndTold();
    void encryptedByItsOwnTrailerAsksForThePassword_data();
    void encryptedByItsOwnTrailerAsksForThePassword();
};

void TestRecoveredFiles::readAsTheFileMendedByHand_data() {
    QTest::addColumn<QByteArray>("bytes");     // the file as readers meet it
    QTest::addColumn<QByteArray>("mended");    // its pages in a sound file, in the order expected
    QTest::addColumn<QStringList>("markers");  // the pages written, in order
    QTest::addColumn<Kinds>("notices");        // what the runs must tell, among others

    using K = pdf::Notice::Kind;
    const Numbered two = pageObjects(2);
    const QByteArray soundTwo = mendedByHand("[4 0 R 6 0 R]", 2, two);
    const QStringList h12{u"h-1"_qs, u"h-2"_qs};

    // qpdf takes no object numbered above a third of the file's length (a file of 600 bytes
    // has none above 200), and finds no catalog; the table itself is sound.
    {
        Numbered objects{{380, "<< /Type /Catalog /Pages 2 0 R >>"},
                         {2, "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>"},
                         {3, kFont}};
        objects.insert(objects.end(), two.begin(), two.end());
        QTest::newRow("the catalog numbered above what qpdf takes")
            << fixture::rawPdfNumbered(objects, {}, 9) << soundTwo << h12
            << Kinds{int(K::Repaired)};
        Numbered deeper{{380, "<< /Type /Catalog /Pages 390 0 R >>"},
                        {390, "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>"},
                        {3, kFont}};
        const Numbered underTree = pageObjects(2, "/Parent 390 0 R");
        deeper.insert(deeper.end(), underTree.begin(), underTree.end());
        QTest::newRow("the catalog and the page tree numbered above what qpdf takes")
            << fixture::rawPdfNumbered(deeper, {}, 9) << soundTwo << h12 << Kinds{int(K::Repaired)};
    }

    // The tree leads nowhere; the pages, which name it their parent, are in the file. What
    // they inherit from it comes along.
    {
        Numbered inheriting;
        for (int n = 0; n < 2; ++n) {
            inheriting.emplace_back(4 + 2 * n, "<< /Type /Page /Parent 2 0 R /Contents " +
                                                   std::to_string(5 + 2 * n) + " 0 R >>");
            inheriting.emplace_back(5 + 2 * n, content("h-" + std::to_string(n + 1)));
        }
        QTest::newRow("a tree without /Kids, its pages inheriting from it")
            << fixture::rawPdfNumbered(fileOf(
                   "<< /Type /Pages /Count 2 /MediaBox [0 0 300 200] /Resources << /Font << /F1 "
                   "3 0 R >> >> >>",
                   inheriting))
            << soundTwo << h12 << Kinds{int(K::PagesRecovered)};
    }
    QTest::newRow("a tree whose /Kids names the tree itself")
        << fixture::rawPdfNumbered(fileOf("<< /Type /Pages /Kids [2 0 R] /Count 2 >>", two))
        << soundTwo << h12 << Kinds{int(K::PagesRecovered)};
    QTest::newRow("a kid that does not exist, its page beside it")
        << fixture::rawPdfNumbered(fileOf("<< /Type /Pages /Kids [4 0 R 9 0 R] /Count 2 >>", two))
        << soundTwo << h12 << Kinds{int(K::PagesRecovered)};
    {
        const Numbered three = pageObjects(3);
        QTest::newRow("the tree's pages first, then the others in the file's order")
            << fixture::rawPdfNumbered(fileOf("<< /Type /Pages /Kids [8 0 R] /Count 3 >>", three))
            << mendedByHand("[8 0 R 4 0 R 6 0 R]", 3, three)
            << QStringList{u"h-3"_qs, u"h-1"_qs, u"h-2"_qs} << Kinds{int(K::PagesRecovered)};
        // Listed twice, a page is shown twice (as by readers); found by the tree and by the
        // look through the file, once.
        QTest::newRow("a page the tree lists twice, and one it does not lead to")
            << fixture::rawPdfNumbered(
                   fileOf("<< /Type /Pages /Kids [4 0 R 4 0 R] /Count 3 >>", two))
            << mendedByHand("[4 0 R 4 0 R 6 0 R]", 3, two)
            << QStringList{u"h-1"_qs, u"h-1"_qs, u"h-2"_qs} << Kinds{int(K::PagesRecovered)};
    }

    // Two revisions, damaged: the trailer qpdf rebuilds the table with is the later one, which
    // says the file is encrypted; the earlier does not, and the pages are plain.
    {
        const std::string encryptDict = "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <" +
                                        std::string(64, '1') + "> /U <" + std::string(64, '2') +
                                        "> >>";
        const QByteArray revised =
            fixture::withUpdate(soundTwo, {{10, encryptDict}},
                                "/Encrypt 10 0 R /ID [<0123456789abcdef> <0123456789abcdef>]");
        QTest::newRow("encryption that only a rebuilt trailer claims")
            << fixture::withStartxrefLost(revised) << soundTwo << h12 << Kinds{int(K::Repaired)};
    }

    // A tree that says more pages than the file holds: told, also after a repair.
    QTest::newRow("a tree of three pages, one of them missing")
        << fixture::rawPdfNumbered(
               fileOf("<< /Type /Pages /Kids [4 0 R 6 0 R 10 0 R] /Count 3 >>", two))
        << soundTwo << h12 << Kinds{int(K::PagesMissing)};
    {
        const Numbered three = pageObjects(3);
        const QByteArray whole = fixture::rawPdfNumbered(
            fileOf("<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>", three));
        // Its last page's objects overwritten, as by a copy that failed midway.
        QByteArray lost = whole;
        const qsizetype from = lost.indexOf("8 0 obj"), to = lost.indexOf("xref");
        lost.replace(from, to - from, QByteArray(to - from, ' '));
        QTest::newRow("its last page's objects lost")
            << lost << soundTwo << h12 << Kinds{int(K::Repaired), int(K::PagesMissing)};
    }
}

void TestRecoveredFiles::readAsTheFileMendedByHand() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, mended);
    QFETCH(QStringList, markers);
    QFETCH(Kinds, notices);
    QTemporaryDir dir, splitOut, mergeOut, scratch;
    const QString input = dir.filePath(u"報告書.pdf"_qs);
    const QString byHand = dir.filePath(u"mended.pdf"_qs);
    fixture::writeFile(input, bytes);
    fixture::writeFile(byHand, mended);
    // A reader opens it.
    QVERIFY2(!fixture::toolOutput(u"pdfinfo"_qs, {input}).isEmpty(), "poppler does not open it");

    split::SplitResult split;
    try {
        split = split::splitFile(input, splitOut.path());
    } catch (const pdf::Error& error) {
        QFAIL(qPrintable(u"split: "_qs + describeFailure(error)));
    }
    QCOMPARE(split.pages, markers.size());
    const QStringList files = fixture::filesIn(splitOut.path());
    QCOMPARE(files.size(), markers.size());
    for (int n = 0; n < files.size(); ++n) {
        const QString file = splitOut.filePath(files[n]);
        QString said;
        QVERIFY2(fixture::qpdfCheck(file, &said) == 0, qPrintable(files[n] + u"\n"_qs + said));
        QCOMPARE(fixture::pageMarkerList(file), QStringList{markers[n]});
        const QByteArray drawn = fixture::renderGray(file, 1, scratch.path());
        QVERIFY(!drawn.isEmpty());
        QVERIFY2(drawn == fixture::renderGray(byHand, n + 1, scratch.path()),
                 qPrintable(files[n] + u" is not drawn as the page of the file mended by hand"_qs));
    }
    for (int kind : notices) {
        QVERIFY2(told(split.notices, pdf::Notice::Kind(kind)),
                 qPrintable(u"split: not told: "_qs + describeNotices(split.notices)));
    }

    merge::MergeResult merged;
    try {
        merged = merge::mergeFiles({input, input}, mergeOut.path(), [] { return kWhen; });
    } catch (const pdf::Error& error) {
        QFAIL(qPrintable(u"merge: "_qs + describeFailure(error)));
    }
    QCOMPARE(fixture::pageMarkerList(merged.path), markers + markers);
    QString said;
    QVERIFY2(fixture::qpdfCheck(merged.path, &said) == 0, qPrintable(said));
    for (int kind : notices) {
        QVERIFY2(told(merged.notices, pdf::Notice::Kind(kind)),
                 qPrintable(u"merge: not told: "_qs + describeNotices(merged.notices)));
    }
}

// A damaged name or number tree, a field's kid that is no field: left out and told, the rest
// read, never the end of the run.
void TestRecoveredFiles::damagedExtrasAreLeftOutAndTold_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("linkTarget");      // the page (from 1) the first page's link leads to
    QTest::addColumn<QString>("labelStyle");  // the first page's label style, "" for none

    const std::string link =
        "<< /Type /Annot /Subtype /Link /Rect [72 72 172 92] /Border [0 0 0] /Dest (two) >>";
    const std::string withLink = page(5, "/Parent 2 0 R /Annots [8 0 R]");
    const auto twoPages = [&](const std::string& catalog, const Numbered& more) {
        Numbered objects{
            {1, catalog},        {2, "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>"},
            {3, kFont},          {4, withLink},
            {5, content("h-1")}, {6, page(7)},
            {7, content("h-2")}, {8, link}};
        objects.insert(objects.end(), more.begin(), more.end());
        return fixture::rawPdfNumbered(objects);
    };
    const auto leaf = [](const std::string& name, int page) {
        return "<< /Names [(" + name + ") [" + std::to_string(page) + " 0 R /Fit]] /Limits [(" +
               name + ") (" + name + ")] >>";
    };
    QTest::newRow("a named destinations' tree, its fifth kid a number")
        << twoPages("<< /Type /Catalog /Pages 2 0 R /Names << /Dests 10 0 R >> >>",
                    {{10, "<< /Kids [11 0 R 12 0 R 13 0 R 14 0 R 42 15 0 R] >>"},
                     {11, leaf("a", 4)},
                     {12, leaf("b", 4)},
                     {13, leaf("c", 4)},
                     {14, leaf("d", 4)},
                     {15, leaf("two", 6)}})
        << 2 << QString();
    QTest::newRow("a named destinations' leaf whose /Names is a number")
        << twoPages(
               "<< /Type /Catalog /Pages 2 0 R /Names << /Dests << /Kids [10 0 R 11 0 R] "
               ">> >> >>",
               {{10, "<< /Names 42 /Limits [(a) (m)] >>"}, {11, leaf("two", 6)}})
        << 2 << QString();
    QTest::newRow("a page labels' tree, its second kid a number")
        << twoPages(
               "<< /Type /Catalog /Pages 2 0 R /PageLabels 10 0 R /Names << /Dests 12 0 R "
               ">> >>",
               {{10, "<< /Kids [11 0 R 7] >>"},
                {11, "<< /Nums [0 << /S /r >>] /Limits [0 0] >>"},
                {12, leaf("two", 6)}})
        << 2 << u"/r"_qs;
    QTest::newRow("a page labels' tree that leads to itself")
        << twoPages(
               "<< /Type /Catalog /Pages 2 0 R /PageLabels 10 0 R /Names << /Dests 12 0 R "
               ">> >>",
               {{10, "<< /Kids [11 0 R 10 0 R] >>"},
                {11, "<< /Nums [0 << /S /R >>] /Limits [0 0] >>"},
                {12, leaf("two", 6)}})
        << 2 << u"/R"_qs;
}

void TestRecoveredFiles::damagedExtrasAreLeftOutAndTold() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, linkTarget);
    QFETCH(QString, labelStyle);
    QTemporaryDir dir, splitOut, mergeOut;
    const QString input = dir.filePath(u"資料.pdf"_qs);
    fixture::writeFile(input, bytes);

    split::SplitResult split;
    merge::MergeResult merged;
    try {
        split = split::splitFile(input, splitOut.path());
        merged = merge::mergeFiles({input}, mergeOut.path(), [] { return kWhen; });
    } catch (const pdf::Error& error) {
        QFAIL(qPrintable(describeFailure(error)));
    }
    QCOMPARE(split.pages, 2);
    QVERIFY2(told(split.notices, pdf::Notice::Kind::Repaired),
             qPrintable(describeNotices(split.notices)));
    QVERIFY2(told(merged.notices, pdf::Notice::Kind::Repaired),
             qPrintable(describeNotices(merged.notices)));
    QString said;
    QVERIFY2(fixture::qpdfCheck(merged.path, &said) == 0, qPrintable(said));
    for (const QString& name : fixture::filesIn(splitOut.path()))
        QVERIFY2(fixture::qpdfCheck(splitOut.filePath(name), &said) == 0, qPrintable(said));

    // What the damage left whole still works.
    QPDF pdf;
    pdf.processFile(merged.path.toUtf8().constData());
    const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    QCOMPARE(pages.size(), size_t(2));
    QPDFObjectHandle dest = pages[0].getKey("/Annots").getArrayItem(0).getKey("/Dest");
    if (dest.isDictionary())
        dest = dest.getKey("/D");
    QVERIFY2(dest.isArray(), dest.unparse().c_str());
    QVERIFY(dest.getArrayItem(0).isSameObjectAs(pages[static_cast<size_t>(linkTarget - 1)]));
    QPDFObjectHandle label = QPDFPageLabelDocumentHelper(pdf).getLabelForPage(0);
    QCOMPARE(QString::fromStdString(label.isDictionary() ? label.getKey("/S").unparse() : ""),
             labelStyle);
}

// A file the trailer of its own says is encrypted is asked for its password, damaged or not,
// whatever another revision says: no reading weakens its protection.
void TestRecoveredFiles::encryptedByItsOwnTrailerAsksForThePassword_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTemporaryDir dir;
    const QString plain = dir.filePath(u"plain.pdf"_qs), locked = dir.filePath(u"locked.pdf"_qs);
    fixture::writeMarkedPdf(plain, "secret", 2);
    fixture::encrypt(plain, locked, "パスワード");
    const QByteArray encrypted = fixture::fileBytes(locked);
    QTest::newRow("encrypted") << encrypted;
    QTest::newRow("encrypted, its table lost") << fixture::withStartxrefLost(encrypted);
    const std::string encryptDict = "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <" +
                                    std::string(64, '1') + "> /U <" + std::string(64, '2') + "> >>";
    QTest::newRow("a later revision's sound trailer says encrypted") << fixture::withUpdate(
        fixture::rawPdfNumbered(
            fileOf("<< /Type /Pages /Kids [4 0 R] /Count 1 >>", pageObjects(1))),
        {{10, encryptDict}}, "/Encrypt 10 0 R /ID [<0123456789abcdef> <0123456789abcdef>]");
}

void TestRecoveredFiles::encryptedByItsOwnTrailerAsksForThePassword() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir, out;
    const QString input = dir.filePath(u"保護.pdf"_qs);
    fixture::writeFile(input, bytes);
    int asked = 0;
    pdf::RunHooks hooks;
    hooks.password = [&](const QString&, bool) -> std::optional<QString> {
        ++asked;
        return std::nullopt;
    };
    try {
        split::splitFile(input, out.path(), hooks);
        QFAIL("split without the password");
    } catch (const pdf::Error& error) {
        QCOMPARE(error.failure(), pdf::Failure::PasswordCancelled);
    }
    QCOMPARE(asked, 1);
    QVERIFY(fixture::filesIn(out.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TestRecoveredFiles)
#include "test_recovered_files.moc"
