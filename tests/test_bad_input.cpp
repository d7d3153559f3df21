// Whatever PDF a user hands the program: it completes with sound files, or it says which
// file failed and why. It never crashes, hangs, reports success after a failure or changes
// an input.

#include "merge/merge_run.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <random>

using fixture::fileBytes;
using fixture::filesIn;
using fixture::writeFile;

namespace {

// Builds the sound five-page file that the damaged rows are cut from or altered from. Each page
// gets its own image and font object, and the file is saved at `scratch` because the builder
// writes to a path; what is returned is read back from there.
QByteArray goodPdfBytes(const QString& scratch) {
    fixture::PdfBuilder pdf;
    for (int i = 0; i < 5; ++i) {
        QPDFObjectHandle resources = pdf.object("<< /XObject << >> >>");
        resources.getKey("/XObject").replaceKey("/Im0", pdf.image(i, 3000));
        QPDFObjectHandle fonts = pdf.object("<< >>");
        fonts.replaceKey("/F1", pdf.helvetica());
        resources.replaceKey("/Font", fonts);
        pdf.addPage("p-" + std::to_string(i + 1), resources, "q 9 0 0 9 9 9 cm /Im0 Do Q");
    }
    pdf.save(scratch);
    return fileBytes(scratch);
}

// References in these constants are fixed numbers, and the raw files number their objects from 1
// in list order: catalog 1, page tree 2, page 3, content 4. A list that uses them has to keep that
// order, and extra objects go after them.
const char* const kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const char* const kContent = "<< /Length 30 >>\nstream\nBT /F1 9 Tf (odd) Tj ET     \nendstream";
const char* const kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>";

}  // namespace

// Most tests here work through the window with scripted dialogs and judge the message boxes and
// the files left behind; one calls the merge directly to see its notices as data. Slots ending in
// _data supply the rows for the slot of the same name.
class TestBadInput : public QObject {
    Q_OBJECT

  private slots:
    void oddFiles_data();
    void oddFiles();
    void warningOnEveryPageIsNoDamage();
    void splitNamesThePagesThatWarned();
    void mergeNamesEachRepairedInputOnce_data();
    void mergeNamesEachRepairedInputOnce();
};

void TestBadInput::oddFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");  // "ok", "either", or words of the error box
    // Looked at only when a run completes, so the false in rows that must fail is never compared.
    QTest::addColumn<bool>("repairs");      // a completed run says what was repaired

    QTemporaryDir scratch;
    const QByteArray good = goodPdfBytes(scratch.filePath(u"good.pdf"_qs));
    // Cutting the end takes away the closing startxref, so the page objects have to be found some
    // other way. How much can be saved depends on the cut, hence "either", but a run that does
    // complete must admit to a repair.
    for (int percent : {10, 50, 90, 99})
        QTest::addRow("cut short at %d%%", percent)
            << good.left(good.size() * percent / 100) << u"either"_qs << true;
    QByteArray badXref = good;
    // The 10 is the length of "startxref\n", so `at` is the first digit of the offset. The last
    // occurrence is taken because that is the one readers start from. Only what follows the number
    // can shift, so the objects stay at their old offsets.
    const qsizetype at = badXref.lastIndexOf("startxref\n") + 10;
    badXref.replace(at, badXref.indexOf('\n', at) - at, "12345");
    QTest::newRow("broken cross-reference offset") << badXref << u"ok"_qs << true;

    // Object 2 names itself as its first kid, so a walk down the tree that does not remember where
    // it has been would never end.
    QTest::newRow("page tree that contains itself")
        << fixture::rawPdf(
               {kCatalog, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>", kPage, kContent})
        << u"either"_qs << true;
    // Both kids are object 3: one page object stands for two pages, and both runs must still
    // complete.
    QTest::newRow("page tree with a shared kid")
        << fixture::rawPdf(
               {kCatalog, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>", kPage, kContent})
        << u"ok"_qs << true;

    // The seed is fixed and the standard defines the output of mt19937, so the same noise comes
    // out in every run and on every platform.
    std::mt19937 random(1);
    QByteArray noise("%PDF-1.4\n");
    for (int i = 0; i < 20000; ++i)
        noise.append(static_cast<char>(random() & 0xFF));
    QTest::newRow("random bytes after a header") << noise << u"壊れている"_qs << false;

    // Object 5 is the bare number 42 in both rows below, so none of the 200,000 kids is even a
    // dictionary. At six characters a reference, the array is about 1.2 MB.
    std::string kids = "[";
    for (int i = 0; i < 200000; ++i)
        kids += "5 0 R ";
    kids += "]";
    // The page the tree does not lead to is found among the file's objects; without it, no
    // page is made up.
    QTest::newRow("a tree of 200,000 entries that are no pages, beside a page")
        << fixture::rawPdf({kCatalog, "<< /Type /Pages /Kids " + kids + " /Count 200000 >>", kPage,
                            kContent, "42"})
        << u"ok"_qs << true;
    // The font takes the page's place as object 3, which keeps the content at 4 and the number at
    // 5.
    QTest::newRow("a tree of 200,000 entries that are no pages, and no page")
        << fixture::rawPdf({kCatalog, "<< /Type /Pages /Kids " + kids + " /Count 200000 >>",
                            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", kContent,
                            "42"})
        << u"壊れている"_qs << false;

    const QString plain = scratch.filePath(u"plain.pdf"_qs);
    const QString locked = scratch.filePath(u"locked.pdf"_qs);
    fixture::writeMarkedPdf(plain, "secret", 1);
    fixture::encrypt(plain, locked, "パスワード");
    // The test scripts no password, so the dialog is answered with Cancel and the error has to
    // give that as its reason.
    QTest::newRow("needs a password, none given")
        << fileBytes(locked) << u"パスワードが入力されなかった"_qs << false;
    QByteArray strange = fileBytes(locked);
    // Relies on this exact spelling in the encrypted file. If the writer spaced it differently,
    // nothing would be replaced and the row would repeat the one above.
    strange.replace("/Filter /Standard", "/Filter /Strange");
    QTest::newRow("unsupported encryption") << strange << u"対応していない"_qs << false;
}

// Puts the same bytes through a split and then a merge in one window, so a failed split must also
// leave the window able to merge.
void TestBadInput::oddFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QFETCH(bool, repairs);
    QTemporaryDir in, splitOut, mergeOut;
    const QString odd = in.filePath(u"変な.pdf"_qs), good = in.filePath(u"good.pdf"_qs);
    writeFile(odd, bytes);
    fixture::writeMarkedPdf(good, "good", 1);

    Harness h;
    h.chooseSplitFile(odd);
    // The folder is queued before the click because the dialog takes its answer the moment it
    // opens; with none queued it would count as cancelled.
    h.dialogs().folders.push_back(splitOut.path());
    h.click("split_select_dir");
    h.click("split_run");
    // The sound file goes first, so the merge already has good pages in hand when it meets the odd
    // one.
    h.addFiles({good, odd});
    h.dialogs().folders.push_back(mergeOut.path());
    h.click("merge_select_dir");
    h.click("merge_run");

    const QStringList kinds = h.dialogs().kinds();
    // One box per run, split first. Choosing or adding the odd file must not raise a box of its
    // own. Stopping here on any other count also keeps the indexing below in range.
    QCOMPARE(kinds.size(), 2);
    for (int run = 0; run < 2; ++run) {
        const ShownMessage& box = h.dialogs().shown[static_cast<size_t>(run)];
        const QString folder = run == 0 ? splitOut.path() : mergeOut.path();
        if (box.kind == u"information") {
            QVERIFY2(expected == u"ok" || expected == u"either", qPrintable(box.text));
            // Done, and calmly told what was repaired in which file: never plain success.
            QCOMPARE(box.title, u"完了"_qs);
            // Compared both ways: a repair must be mentioned, and none may be claimed where there
            // was none.
            QVERIFY2(box.text.contains(u"修復"_qs) == repairs, qPrintable(box.text));
            if (repairs)
                QVERIFY2(box.text.contains(u"「"_qs + odd + u"」"_qs), qPrintable(box.text));
            QVERIFY(!filesIn(folder).isEmpty() || run == 0);
            for (const QString& name : filesIn(folder)) {
                QString report;
                QCOMPARE(fixture::qpdfCheck(QDir(folder).filePath(name), &report), 0);
                QVERIFY2(!name.endsWith(u".tmp"), qPrintable(name));
            }
        } else {
            QCOMPARE(box.kind, u"error"_qs);
            QVERIFY2(expected != u"ok", qPrintable(box.text));
            if (expected != u"either")
                QVERIFY2(box.text.contains(expected), qPrintable(box.text));
            QVERIFY2(box.text.contains(odd), qPrintable(box.text));
            // A failed merge must leave its folder empty. A failed split may keep parts it had
            // finished, but no temporary file.
            if (run == 1)
                QCOMPARE(filesIn(folder), QStringList());
            for (const QString& name : filesIn(folder))
                QVERIFY2(!name.endsWith(u".tmp"), qPrintable(name));
        }
    }
    if (expected == u"ok")
        QCOMPARE(kinds, QStringList({u"information"_qs, u"information"_qs}));
    // Neither run may have altered the input by a single byte.
    QCOMPARE(fileBytes(odd), bytes);
}

// Pages without /Type are read by every viewer, with a warning per page from qpdf: a long
// document of them is no damaged file.
void TestBadInput::warningOnEveryPageIsNoDamage() {
    constexpr int kPages = 12000;
    // The empty string holds the place of object 2, the page tree, whose text is known only once
    // all the kids are numbered. The first page therefore becomes object 3.
    std::vector<std::string> objects{kCatalog, ""};
    std::string kids;
    for (int i = 0; i < kPages; ++i) {
        // Has to come before the push_back: the size plus one is the number the page is about to
        // get.
        kids += std::to_string(objects.size() + 1) + " 0 R ";
        objects.push_back("<< /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
    QTemporaryDir dir;
    const QString input = dir.filePath(u"長い.pdf"_qs);
    writeFile(input, fixture::rawPdf(objects));
    // Called directly, since the notices carry kind, file and count, where the window shows only
    // text. The clock is a fixed one.
    const merge::MergeResult merged = merge::mergeFiles(
        {input}, dir.path(), [] { return QDateTime(QDate(2026, 1, 2), QTime()); });
    QCOMPARE(fixture::readContents(merged.path).pages, kPages);
    // Thousands of warnings about one file collapse into a single notice that carries their
    // number. The count below is a lower bound, as qpdf may warn about more than the pages.
    QCOMPARE(static_cast<int>(merged.notices.size()), 1);
    QCOMPARE(merged.notices[0].kind, pdf::Notice::Kind::Repaired);
    QCOMPARE(merged.notices[0].file, input);
    QVERIFY2(merged.notices[0].count >= kPages,
             qPrintable(QString::number(merged.notices[0].count)));
    QVERIFY(!merged.notices[0].details.isEmpty());
}

namespace {

// Three pages; the content of the second says it is longer than it is, which qpdf repairs
// (with a warning) only when the page is written.
QByteArray pdfWithOneBadPage() {
    const std::string content = "BT /F1 9 Tf 9 9 Td (p) Tj ET";
    // The length is taken from the content itself, here 28 bytes, so these streams give no cause
    // for a warning.
    const std::string good =
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
    const std::string bad = "<< /Length 9999 >>\nstream\n" + content + "\nendstream";
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const auto page = [](int content) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 "
               "9 0 R >> >> /Contents " +
               std::to_string(content) + " 0 R >>";
    };
    // In list order: catalog 1, tree 2, pages 3 to 5, contents 6 to 8, font 9. page(7) is the
    // second page and points at the bad stream; the pages' "9 0 R" is the font.
    return fixture::rawPdf({kCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                            page(6), page(7), page(8), good, bad, good, font});
}

}  // namespace

void TestBadInput::splitNamesThePagesThatWarned() {
    QTemporaryDir dir, out;
    const QString input = dir.filePath(u"一部.pdf"_qs);
    writeFile(input, pdfWithOneBadPage());
    Harness h;
    h.chooseSplitFile(input);
    h.dialogs().folders.push_back(out.path());
    h.click("split_select_dir");
    h.click("split_run");
    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    const QString text = h.dialogs().shown[0].text;
    QCOMPARE(h.dialogs().shown[0].title, u"完了"_qs);
    QVERIFY2(text.startsWith(u"PDFの分割が完了しました。"_qs), qPrintable(text));
    QVERIFY2(text.contains(u"「"_qs + input + u"」"_qs), qPrintable(text));
    QVERIFY2(text.contains(u"一部-div-002.pdf"_qs), qPrintable(text));
    // The neighbours come from the same input but were written without a warning, so naming them
    // would send the user to sound files.
    QVERIFY2(!text.contains(u"一部-div-001.pdf"_qs) && !text.contains(u"一部-div-003.pdf"_qs),
             qPrintable(text));
    QVERIFY2(text.contains(u"詳細"_qs), qPrintable(text));
    // The repaired page is still written, along with the other two.
    QCOMPARE(filesIn(out.path()).size(), 3);
}

void TestBadInput::mergeNamesEachRepairedInputOnce_data() {
    // The list by letters: g a good file, b one with a page that had to be repaired.
    QTest::addColumn<QString>("list");
    QTest::newRow("each listed twice") << u"gbgb"_qs;
    // Once copied, a later entry's parsed objects are let go of: what it brought up stays.
    QTest::newRow("repaired file once, after others") << u"ggb"_qs;
    QTest::newRow("repaired file once, in the middle") << u"gbg"_qs;
}

void TestBadInput::mergeNamesEachRepairedInputOnce() {
    QFETCH(QString, list);
    QTemporaryDir dir;
    const QString bad = dir.filePath(u"一部.pdf"_qs), good = dir.filePath(u"正常.pdf"_qs);
    writeFile(bad, pdfWithOneBadPage());
    fixture::writeMarkedPdf(good, "good", 2);
    QStringList files;
    // "gbgb" becomes good, bad, good, bad, with the very same path each time, so repeated entries
    // can be recognised as one file.
    for (QChar c : list)
        files.append(c == u'b' ? bad : good);
    Harness h;
    h.addFiles(files);
    // No output folder is picked before this click, so the test also relies on the window
    // completing a merge without one.
    h.click("merge_run");
    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    const QString text = h.dialogs().shown[0].text;
    QVERIFY2(text.startsWith(u"PDFの結合が完了しました。"_qs), qPrintable(text));
    // Exactly one mention, even for "gbgb", where the bad file is copied twice.
    QCOMPARE(text.count(u"「"_qs + bad + u"」"_qs), 1);
    QVERIFY2(!text.contains(good), qPrintable(text));
}

// Creates the application object before any slot runs, which the windows made by Harness need.
QTEST_MAIN(TestBadInput)
#include "test_bad_input.moc"
