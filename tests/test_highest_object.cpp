// Files whose highest object number is the highest there is, 2^31 - 1: qpdf makes no new
// object in such a document ("max object id is too high to create new objects"). qpdf 12
// leaves an object numbered that high out of its table (a file would need 6 GB to hold so
// many) but keeps the number once the trailer refers to it, so every object made in the
// input, by the engine or by a library call it makes, ends the run.
// Each row is a file whose pages lead to one of those places; it must split and merge as the
// same file without the highest object does.

#include "merge/merge_run.h"
#include "pdf/error.h"
#include "pdf/messages.h"
#include "split/split_run.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

namespace {

const QDateTime kWhen(QDate(2026, 12, 18), QTime(9, 5, 3));
constexpr long long kHighest = 2147483647;

using Objects = std::vector<std::string>;

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
// A page's keys, all but its contents and annotations.
const std::string kPage =
    "/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>";
const std::string kWidget =
    "/Type /Annot /Subtype /Widget /FT /Tx /Rect [72 600 272 620] /DA (/F1 12 Tf 0 g)";

std::string streamOf(const std::string& data, const std::string& keys = {}) {
    return "<< /Length " + std::to_string(data.size()) + (keys.empty() ? "" : " " + keys) +
           " >>\nstream\n" + data + "\nendstream";
}

std::string content(const std::string& marker) {
    return streamOf("BT /F1 24 Tf 72 700 Td (" + marker + ") Tj ET");
}

std::string appearance() {
    return streamOf("/Tx BMC BT /F1 12 Tf 2 4 Td (v) Tj ET EMC",
                    "/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 "
                    "3 0 R >> >>");
}

std::string tree(const std::string& kids, int count, const std::string& more = {}) {
    return "<< /Type /Pages /Kids " + kids + " /Count " + std::to_string(count) +
           (more.empty() ? "" : " " + more) + " >>";
}

// Objects 1 to 3 are the catalog (`catalog`), the page tree (`pages`) and the font; pages
// and the rest follow.
Objects file(const std::string& catalog, const std::string& pages, const Objects& rest) {
    Objects objects{catalog, pages, kFont};
    objects.insert(objects.end(), rest.begin(), rest.end());
    return objects;
}

// A form of one page ("h-1"): a text field as object 6, its appearance 7.
Objects form(const std::string& formKeys, const std::string& annots, const Objects& more = {}) {
    Objects rest{"<< " + kPage + " /Contents 5 0 R /Annots " + annots + " >>", content("h-1"),
                 "<< " + kWidget + " /T (name) /V (v) /P 4 0 R /AP << /N 7 0 R >> >>",
                 appearance()};
    rest.insert(rest.end(), more.begin(), more.end());
    return file("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /DA (/F1 12 Tf 0 g) " +
                    formKeys + " >> >>",
                tree("[4 0 R]", 1), rest);
}

// Two pages ("h-1", "h-2", objects 4 and 6), the first with `annots`.
Objects twoPages(const std::string& catalog, const std::string& annots) {
    return file(
        catalog, tree("[4 0 R 6 0 R]", 2),
        {"<< " + kPage + " /Contents 5 0 R" + (annots.empty() ? "" : " /Annots " + annots) + " >>",
         content("h-1"), "<< " + kPage + " /Contents 7 0 R >>", content("h-2")});
}

// What a run wrote: each file's name and the markers of its pages, and the form's fields.
struct Written {
    QStringList files;
    QList<QStringList> markers;
    QList<std::vector<std::string>> fields;
};

void addWritten(Written& written, const QString& path, const QString& label) {
    written.files.append(label);
    written.markers.append(fixture::pageMarkerList(path));
    written.fields.append(fixture::readContents(path).fieldNames);
    QString said;
    QVERIFY2(fixture::qpdfCheck(path, &said) == 0, qPrintable(path + u"\n"_qs + said));
}

// Splits `input` and merges it after itself and after `form`, as the engine runs them; each
// run that fails adds its words to `failures`.
Written runAll(const QString& input, const QString& form, QStringList& failures) {
    Written written;
    const auto attempt = [&](const char* what, const auto& run) {
        try {
            run();
        } catch (const pdf::Error& error) {
            failures.append(QString::fromUtf8(what) + u": "_qs + error.detail());
        } catch (const std::exception& error) {
            failures.append(QString::fromUtf8(what) + u": not a pdf::Error: "_qs +
                            QString::fromLocal8Bit(error.what()));
        }
    };
    QTemporaryDir splitOut, mergeOut;
    attempt("split", [&] {
        split::splitFile(input, splitOut.path());
        for (const QString& name : fixture::filesIn(splitOut.path()))
            addWritten(written, QDir(splitOut.path()).filePath(name), name);
    });
    attempt("merged with itself", [&] {
        const QString path =
            merge::mergeFiles({input, input}, mergeOut.path(), [] { return kWhen; }).path;
        addWritten(written, path, u"itself: "_qs + QFileInfo(path).fileName());
    });
    attempt("merged after a form", [&] {
        const QString path =
            merge::mergeFiles({form, input}, mergeOut.path(), [] { return kWhen.addSecs(1); }).path;
        addWritten(written, path, u"after a form: "_qs + QFileInfo(path).fileName());
    });
    return written;
}

// The file `odd` splits and merges as `plain` does (the same file but for what is odd): the
// same page files, pages and fields, each run without a failure. Both files have the same
// name, in folders of their own.
void runsAlike(const QByteArray& plain, const QByteArray& odd) {
    QTemporaryDir dir;
    const QString form = dir.filePath(u"申込書.pdf"_qs);
    {
        fixture::PdfBuilder pdf;
        fixture::addTextField(pdf, pdf.addPage("form-1"), "氏名", "山田");
        pdf.save(form);
    }
    QDir(dir.path()).mkdir(u"plain"_qs);
    QDir(dir.path()).mkdir(u"odd"_qs);
    const QString plainFile = dir.filePath(u"plain/元.pdf"_qs);
    const QString oddFile = dir.filePath(u"odd/元.pdf"_qs);
    fixture::writeFile(plainFile, plain);
    fixture::writeFile(oddFile, odd);

    QStringList failures;
    const Written expected = runAll(plainFile, form, failures);
    QVERIFY2(failures.isEmpty(), qPrintable(u"the plain file: "_qs + failures.join(u"; "_qs)));
    QVERIFY(!expected.files.isEmpty());
    const Written written = runAll(oddFile, form, failures);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u"; "_qs)));
    QCOMPARE(written.files, expected.files);
    QCOMPARE(written.markers, expected.markers);
    QCOMPARE(written.fields, expected.fields);
}

}  // namespace

class TestHighestObject : public QObject {
    Q_OBJECT

  private slots:
    void sameAsWithoutIt_data();
    void sameAsWithoutIt();
    void roomJudgedFromWhatTheFileHolds_data();
    void roomJudgedFromWhatTheFileHolds();
    void pagesQpdfWouldMakeAnewAreKept_data();
    void pagesQpdfWouldMakeAnewAreKept();
};

void TestHighestObject::sameAsWithoutIt_data() {
    QTest::addColumn<QByteArray>("plain");    // the file without the highest object
    QTest::addColumn<QByteArray>("highest");  // the same with it
    const auto row = [](const char* name, const Objects& objects) {
        QTest::newRow(name) << fixture::rawPdf(objects)
                            << fixture::rawPdfWithObjectAt(objects, kHighest,
                                                           "<< /Title (the highest object) >>",
                                                           "/Info 2147483647 0 R");
    };
    const std::string inheritedKeys = "/Type /Page /Parent 2 0 R /Contents ";

    // Nothing is made in the input: passes today.
    row("plain pages", twoPages(kCatalog, ""));
    // The form's defaults made indirect in the input (forms.cpp, formDefaults).
    row("a form field", form("/DR 8 0 R", "[6 0 R]", {"<< /Font << /F1 3 0 R >> >>"}));
    // A page's stand-in and its trimmed fields made in the input for a page file.
    row("a field below a parent field",
        file("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R] /DA (/F1 12 Tf 0 g) "
             "/DR 9 0 R >> >>",
             tree("[4 0 R]", 1),
             {"<< " + kPage + " /Contents 5 0 R /Annots [6 0 R] >>", content("h-1"),
              "<< /Type /Annot /Subtype /Widget /Rect [72 600 272 620] /Parent 8 0 R /P 4 0 R "
              "/AP << /N 7 0 R >> >>",
              appearance(), "<< /FT /Tx /T (name) /V (v) /Kids [6 0 R] >>",
              "<< /Font << /F1 3 0 R >> >>"}));
    // Resources written inline made indirect by qpdf's form helper in the file copied from,
    // and an annotation written inline likewise.
    row("a form whose resources are written inline",
        form("/DR << /Font << /F1 3 0 R >> >>", "[6 0 R]"));
    row("an annotation written inline beside a field",
        form("/DR 8 0 R", "[6 0 R << /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>]",
             {"<< /Font << /F1 3 0 R >> >>"}));
    // Any annotation makes the page file's form view, which makes the defaults.
    row("a link to the next page",
        twoPages(kCatalog,
                 "[<< /Type /Annot /Subtype /Link /Rect [72 72 172 92] /Dest [6 0 R "
                 "/Fit] >>]"));
    // qpdf's name and number trees make a node written inline indirect as they are read.
    row("a link to a named destination, its tree node written inline",
        twoPages("<< /Type /Catalog /Pages 2 0 R /Names << /Dests << /Kids [<< /Names [(there) "
                 "[6 0 R /Fit]] /Limits [(there) (there)] >>] >> >> >>",
                 "[<< /Type /Annot /Subtype /Link /Rect [72 72 172 92] /Dest (there) >>]"));
    row("page labels, their tree node written inline",
        twoPages("<< /Type /Catalog /Pages 2 0 R /PageLabels << /Kids [<< /Nums [0 << /S /r >>] "
                 "/Limits [0 0] >>] >> >>",
                 ""));
    // A bookmark's action written inline, made indirect for its copy (outlines.cpp).
    row("a bookmark to a web address",
        file("<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>", tree("[4 0 R]", 1),
             {"<< " + kPage + " /Contents 5 0 R >>", content("h-1"),
              "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
              "<< /Title (web) /Parent 6 0 R /A << /S /URI /URI (https://example.com/) >> >>"}));
    // What pages inherit from the tree, written inline there: qpdf makes it indirect in the
    // input as it pushes it down to the pages (for a page's copy, and for the resources that
    // a page file cuts down).
    row("resources inherited from the page tree",
        file(kCatalog,
             tree("[4 0 R 6 0 R]", 2,
                  "/Resources << /Font << /F1 3 0 R >> >> /MediaBox [0 0 612 792]"),
             {"<< " + inheritedKeys + "5 0 R >>", content("h-1"),
              "<< " + inheritedKeys + "7 0 R >>", content("h-2")}));
    row("a page size inherited from the page tree",
        file(kCatalog, tree("[4 0 R]", 1, "/MediaBox [0 0 612 792]"),
             {"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 5 "
              "0 R >>",
              content("h-1")}));
    // The highest number named by the trailer only, the object missing.
    QTest::newRow("a form field, the trailer naming a missing object 2^31 - 1")
        << fixture::rawPdf(form("/DR 8 0 R", "[6 0 R]", {"<< /Font << /F1 3 0 R >> >>"}))
        << fixture::rawPdf(form("/DR 8 0 R", "[6 0 R]", {"<< /Font << /F1 3 0 R >> >>"}),
                           "/Info 2147483647 0 R");
}

void TestHighestObject::sameAsWithoutIt() {
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, highest);
    runsAlike(plain, highest);
}

// Whether qpdf has object numbers left is judged from what the file holds and refers to,
// never from the trailer's /Size alone, and it is judged again where the file refers to the
// highest number only deep inside: such files split and merge as the same files without.
void TestHighestObject::roomJudgedFromWhatTheFileHolds_data() {
    QTest::addColumn<QByteArray>("odd");
    QTest::addColumn<QByteArray>("plain");  // the same without what is odd
    // Three pages, one listed again and one written inline, which qpdf makes new objects of.
    const std::string inlinePage = "<< " + kPage + " /Contents 6 0 R >>";
    const Objects pages =
        file(kCatalog, tree("[4 0 R " + inlinePage + " 4 0 R]", 3),
             {"<< " + kPage + " /Contents 5 0 R >>", content("h-1"), content("h-2")});
    std::vector<std::pair<long long, std::string>> numbered;
    for (size_t n = 0; n < pages.size(); ++n)
        numbered.emplace_back(static_cast<long long>(n + 1), pages[n]);
    QTest::newRow("a /Size of 2^31 in a file of five objects")
        << fixture::rawPdfNumbered(numbered, {}, 2147483648LL) << fixture::rawPdf(pages);
    // A form whose defaults the page file's copy makes objects of, and a value deep in the
    // page's resources that refers to the missing object 2^31 - 1.
    const Objects deep =
        form("/DR 8 0 R", "[6 0 R]", {"<< /Font << /F1 3 0 R >> /Odd 2147483647 0 R >>"});
    const Objects deepPlain = form("/DR 8 0 R", "[6 0 R]", {"<< /Font << /F1 3 0 R >> >>"});
    QTest::newRow("a reference to 2^31 - 1 deep in the form's resources")
        << fixture::rawPdf(deep) << fixture::rawPdf(deepPlain);
    Objects deepInPage = twoPages(kCatalog, "");
    deepInPage[3] = "<< " + kPage + " /Contents 5 0 R /PieceInfo << /Odd 2147483647 0 R >> >>";
    QTest::newRow("a reference to 2^31 - 1 deep in a page")
        << fixture::rawPdf(deepInPage) << fixture::rawPdf(twoPages(kCatalog, ""));
    // qpdf keeps the numbers the objects it parses while it rebuilds a table refer to.
    QTest::newRow("a reference to 2^31 - 1 deep in a page, the table lost")
        << fixture::withStartxrefLost(fixture::rawPdf(deepInPage))
        << fixture::withStartxrefLost(fixture::rawPdf(twoPages(kCatalog, "")));
    QTest::newRow("a reference to 2^31 - 1 deep in the form's resources, the table lost")
        << fixture::withStartxrefLost(fixture::rawPdf(deep))
        << fixture::withStartxrefLost(fixture::rawPdf(deepPlain));
}

void TestHighestObject::roomJudgedFromWhatTheFileHolds() {
    QFETCH(QByteArray, odd);
    QFETCH(QByteArray, plain);
    runsAlike(plain, odd);
}

// qpdf's walk of the page tree makes a page listed twice a copy of its own, and a page
// written inline an indirect object: where no object number is left for qpdf to give, the
// engine places them under free numbers of its own, and they are pages as in any file.
void TestHighestObject::pagesQpdfWouldMakeAnewAreKept_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("markers");
    const auto row = [](const char* name, const Objects& objects, const QStringList& markers) {
        QTest::newRow(name) << fixture::rawPdfWithObjectAt(objects, kHighest,
                                                           "<< /Title (the highest object) >>",
                                                           "/Info 2147483647 0 R")
                            << markers;
    };
    row("a page listed twice in the page tree",
        file(kCatalog, tree("[4 0 R 4 0 R]", 2),
             {"<< " + kPage + " /Contents 5 0 R >>", content("h-1")}),
        {u"h-1"_qs, u"h-1"_qs});
    row("a page written inline in the page tree",
        file(kCatalog, tree("[4 0 R << " + kPage + " /Contents 6 0 R >>]", 2),
             {"<< " + kPage + " /Contents 5 0 R >>", content("h-1"), content("h-2")}),
        {u"h-1"_qs, u"h-2"_qs});
}

void TestHighestObject::pagesQpdfWouldMakeAnewAreKept() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, markers);
    QTemporaryDir dir, splitOut, mergeOut;
    const QString input = dir.filePath(u"元.pdf"_qs);
    fixture::writeFile(input, bytes);
    const split::SplitResult split = split::splitFile(input, splitOut.path());
    QCOMPARE(fixture::filesIn(splitOut.path()),
             (QStringList{u"元-div-001.pdf"_qs, u"元-div-002.pdf"_qs}));
    for (int n = 0; n < 2; ++n) {
        const QString page = splitOut.filePath(u"元-div-00%1.pdf"_qs.arg(n + 1));
        QCOMPARE(fixture::pageMarkerList(page), QStringList{markers[n]});
        QCOMPARE(fixture::qpdfCheck(page), 0);
    }
    for (const pdf::Notice& notice : split.notices)
        QVERIFY(notice.kind != pdf::Notice::Kind::NotPagesLeftOut);
    const merge::MergeResult merged =
        merge::mergeFiles({input, input}, mergeOut.path(), [] { return kWhen; });
    QCOMPARE(fixture::pageMarkerList(merged.path), markers + markers);
    QCOMPARE(fixture::qpdfCheck(merged.path), 0);
}

QTEST_GUILESS_MAIN(TestHighestObject)
#include "test_highest_object.moc"
