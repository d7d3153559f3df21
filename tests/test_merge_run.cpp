// The merge run as the window drives it: the button, its boxes, and what it leaves on disk.

#include "pdf/page_choice.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using fixture::fileBytes;
using fixture::filesIn;
using fixture::PdfBuilder;
using fixture::writeFile;

namespace {

const QDateTime kWhen(QDate(2026, 12, 16), QTime(9, 5, 3));

// A window whose merged files are dated kWhen, counting how often it reads the clock.
struct MergeHarness : Harness {
    int clockReads = 0;
    MergeHarness() {
        window().setClock([this] {
            ++clockReads;
            return kWhen;
        });
    }
};

// Chooses the entry's pages through the page dialog, answered with `pages` and `turn` for a
// file of `count` pages (as the dialog would make them).
void choosePages(Harness& h, int row, std::vector<int> pages, int turn, int count) {
    h.dialogs().pageChoices.push_back(pdf::makeChoice(std::move(pages), turn, count));
    h.select(row);
    QTest::keyClick(h.list(), Qt::Key_Return);
}

}  // namespace

class TestMergeRun : public QObject {
    Q_OBJECT

  private slots:
    void mergesInListOrderNamedAfterTheTopEntry();
    void documentsWithoutPages();
    void emptyList();
    void failingEntryWritesNothing_data();
    void failingEntryWritesNothing();
    void outputNeverReplacesAnInput();
    void saveFolderGoneAtRunTime();
    void eachEntryWithItsPages();
    void fileChangedSinceItsPagesWereChosen();
    void fileListedTwiceChangedSinceItsPagesWereChosen();
};

void TestMergeRun::mergesInListOrderNamedAfterTheTopEntry() {
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.pdf"_qs), b = dir.filePath(u"b.pdf"_qs);
    const QString c = dir.filePath(u"請求書.final.PDF"_qs);
    fixture::writeMarkedPdf(a, "a", 2);
    fixture::writeMarkedPdf(b, "b", 1);
    fixture::writeMarkedPdf(c, "c", 3);
    const QByteArray beforeA = fileBytes(a), beforeC = fileBytes(c);

    MergeHarness h;
    h.addFiles({a, b, c});
    h.select(2);
    h.click("merge_move_up");
    h.click("merge_move_up");
    h.click("merge_run");

    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    QCOMPARE(h.dialogs().shown[0].title, u"完了"_qs);
    QCOMPARE(h.dialogs().shown[0].text, u"PDFの結合が完了しました。"_qs);
    QCOMPARE(h.clockReads, 1);
    const QString merged = dir.filePath(u"請求書.final-20261216_090503_merged.pdf"_qs);
    QCOMPARE(filesIn(dir.path()),
             QStringList({u"a.pdf"_qs, u"b.pdf"_qs, u"請求書.final-20261216_090503_merged.pdf"_qs,
                          u"請求書.final.PDF"_qs}));
    QCOMPARE(fixture::pageMarkerList(merged),
             QStringList({u"c-1"_qs, u"c-2"_qs, u"c-3"_qs, u"a-1"_qs, u"a-2"_qs, u"b-1"_qs}));
    // Inputs in the save folder are only read; the list and folder stay for the next run.
    QCOMPARE(fileBytes(a), beforeA);
    QCOMPARE(fileBytes(c), beforeC);
    QCOMPARE(h.entries(), QStringList({c, a, b}));
    QCOMPARE(h.label("merge_save_dir_label"), dir.path());
}

void TestMergeRun::documentsWithoutPages() {
    QTemporaryDir dir;
    const QString empty = dir.filePath(u"empty.pdf"_qs);
    PdfBuilder().save(empty);

    MergeHarness h;
    h.addFiles({empty, empty});
    h.click("merge_run");
    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    QCOMPARE(fixture::readContents(dir.filePath(u"empty-20261216_090503_merged.pdf"_qs)).pages, 0);
}

void TestMergeRun::emptyList() {
    MergeHarness h;
    h.click("merge_run");
    QCOMPARE(h.dialogs().kinds(), QStringList{u"error"_qs});
    QCOMPARE(h.dialogs().shown[0].title, u"エラー"_qs);
    QCOMPARE(h.dialogs().shown[0].text, u"PDFがリストにありません。"_qs);
    QCOMPARE(h.clockReads, 0);
}

void TestMergeRun::failingEntryWritesNothing_data() {
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("cause");
    QTest::newRow("not a PDF") << u"text"_qs << u"PDFファイルではありません"_qs;
    QTest::newRow("damaged") << u"damaged"_qs << u"壊れている"_qs;
    QTest::newRow("deleted after adding") << u"deleted"_qs << u"見つかりません"_qs;
}

void TestMergeRun::failingEntryWritesNothing() {
    QFETCH(QString, problem);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.pdf"_qs), bad = dir.filePath(u"不良.pdf"_qs),
                  b = dir.filePath(u"b.pdf"_qs);
    fixture::writeMarkedPdf(a, "a", 1);
    fixture::writeMarkedPdf(b, "b", 1);
    if (problem == u"text")
        writeFile(bad, "not a pdf");
    else if (problem == u"damaged")
        writeFile(bad, "%PDF-1.7\n%%EOF\n");
    else
        fixture::writeMarkedPdf(bad, "bad", 1);
    const QStringList before = filesIn(dir.path());
    const QByteArray beforeA = fileBytes(a), beforeBad = fileBytes(bad);

    MergeHarness h;
    h.addFiles({a, bad, b});
    if (problem == u"deleted")
        QFile::remove(bad);
    h.click("merge_run");
    QCOMPARE(h.dialogs().kinds(), QStringList{u"error"_qs});
    QCOMPARE(h.dialogs().shown[0].title, u"エラー"_qs);
    QVERIFY2(h.dialogs().shown[0].text.contains(cause), qPrintable(h.dialogs().shown[0].text));
    QVERIFY2(h.dialogs().shown[0].text.contains(bad), qPrintable(h.dialogs().shown[0].text));
    QCOMPARE(h.clockReads, 0);  // the failure came before the clock is read
    QStringList expected = before;
    if (problem == u"deleted")
        expected.removeAll(u"不良.pdf"_qs);
    QCOMPARE(filesIn(dir.path()), expected);
    QCOMPARE(fileBytes(a), beforeA);
    if (problem != u"deleted")
        QCOMPARE(fileBytes(bad), beforeBad);

    // Without the bad entry the same window merges.
    h.select(1);
    h.dialogs().answers.push_back(true);
    h.click("merge_remove_pdf");
    h.click("merge_run");
    QCOMPARE(h.dialogs().kinds(), QStringList({u"error"_qs, u"question"_qs, u"information"_qs}));
    QCOMPARE(fixture::pageMarkerList(dir.filePath(u"a-20261216_090503_merged.pdf"_qs)),
             QStringList({u"a-1"_qs, u"b-1"_qs}));
}

void TestMergeRun::outputNeverReplacesAnInput() {
    // A merged file made earlier within the same second is itself in the list.
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.pdf"_qs);
    const QString earlier = dir.filePath(u"a-20261216_090503_merged.pdf"_qs);
    fixture::writeMarkedPdf(a, "a", 1);
    fixture::writeMarkedPdf(earlier, "earlier", 1);
    const QByteArray beforeEarlier = fileBytes(earlier);

    MergeHarness h;
    h.addFiles({a, earlier});
    h.click("merge_run");
    QCOMPARE(h.dialogs().kinds(), QStringList{u"error"_qs});
    QVERIFY2(h.dialogs().shown[0].text.contains(u"入力ファイル"_qs),
             qPrintable(h.dialogs().shown[0].text));
    QCOMPARE(fileBytes(earlier), beforeEarlier);
    QCOMPARE(filesIn(dir.path()), QStringList({u"a-20261216_090503_merged.pdf"_qs, u"a.pdf"_qs}));
}

void TestMergeRun::saveFolderGoneAtRunTime() {
    QTemporaryDir in, out;
    const QString a = in.filePath(u"a.pdf"_qs);
    fixture::writeMarkedPdf(a, "a", 1);
    const QString folder = out.filePath(u"保存先"_qs);
    QVERIFY(QDir().mkdir(folder));
    MergeHarness h;
    h.addFiles({a});
    h.dialogs().folders.push_back(folder);
    h.click("merge_select_dir");
    QVERIFY(QDir(folder).removeRecursively());
    h.click("merge_run");
    QCOMPARE(h.dialogs().kinds(), QStringList{u"error"_qs});
    QVERIFY2(h.dialogs().shown[0].text.contains(folder), qPrintable(h.dialogs().shown[0].text));
    QCOMPARE(filesIn(out.path()), QStringList());
    QCOMPARE(filesIn(in.path()), QStringList{u"a.pdf"_qs});
}

// The run takes each entry's own pages and turn: a file listed twice, once with pages chosen
// and once whole; a file turned whole. Links to pages left out are told of at the end.
void TestMergeRun::eachEntryWithItsPages() {
    QTemporaryDir dir;
    const QString a = dir.filePath(u"契約書.pdf"_qs), b = dir.filePath(u"b.pdf"_qs);
    {
        PdfBuilder pdf;
        QPDFObjectHandle first = pdf.addPage("a-1");
        pdf.addPage("a-2");
        QPDFObjectHandle third = pdf.addPage("a-3");
        pdf.addPage("a-4");
        pdf.addPage("a-5");
        fixture::addLink(pdf, first, third);
        pdf.save(a);
    }
    fixture::writeMarkedPdf(b, "b", 2);
    const QByteArray beforeA = fileBytes(a);

    MergeHarness h;
    h.addFiles({a, b, a});
    choosePages(h, 0, {4, 0, 4}, 0, 5);  // "5, 1, 5"
    choosePages(h, 1, {}, 90, 2);        // every page, turned right
    h.click("merge_run");

    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    const QString merged = dir.filePath(u"契約書-20261216_090503_merged.pdf"_qs);
    QCOMPARE(fixture::pageMarkerList(merged),
             QStringList({u"a-5"_qs, u"a-1"_qs, u"a-5"_qs, u"b-1"_qs, u"b-2"_qs, u"a-1"_qs,
                          u"a-2"_qs, u"a-3"_qs, u"a-4"_qs, u"a-5"_qs}));
    QCOMPARE(fixture::pageRotations(merged), (std::vector<int>{0, 0, 0, 90, 90, 0, 0, 0, 0, 0}));
    QCOMPARE(fixture::qpdfCheck(merged), 0);
    // Page 1's link to page 3 has no page 3 to go to in the first entry's pages.
    QCOMPARE(h.dialogs().shown[0].text,
             u"PDFの結合が完了しました。\n\n「%1」のリンクとしおりのうち 1 件は、結合に含めなかった"
             "ページを指していたため、リンク先を外しました。"_qs.arg(a));
    QCOMPARE(fileBytes(a), beforeA);
}

// A file with another page count than when its pages were chosen is refused before anything
// is written, naming it; chosen again, it merges.
void TestMergeRun::fileChangedSinceItsPagesWereChosen() {
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.pdf"_qs), b = dir.filePath(u"見積書.pdf"_qs);
    fixture::writeMarkedPdf(a, "a", 2);
    fixture::writeMarkedPdf(b, "b", 10);
    MergeHarness h;
    h.addFiles({a, b});
    choosePages(h, 1, {7, 8, 9}, 0, 10);
    fixture::writeMarkedPdf(b, "b", 8);
    const QStringList before = filesIn(dir.path());
    h.click("merge_run");
    QCOMPARE(h.dialogs().kinds(), QStringList{u"error"_qs});
    QCOMPARE(h.dialogs().shown[0].title, u"エラー"_qs);
    QCOMPARE(h.dialogs().shown[0].text,
             u"PDFの結合に失敗しました。\n「%1」は、ページを指定したあとでページ数が変わって"
             "います。ページを指定し直してから、もう一度実行してください。\n\n"
             "詳細: ページを指定したときは全 10 ページ、いまは全 8 ページ。"_qs.arg(b));
    QCOMPARE(filesIn(dir.path()), before);
    QCOMPARE(h.clockReads, 0);

    // Chosen again from the file as it is now.
    choosePages(h, 1, {7, 6}, 0, 8);
    h.click("merge_run");
    QCOMPARE(h.dialogs().kinds(), QStringList({u"error"_qs, u"information"_qs}));
    QCOMPARE(fixture::pageMarkerList(dir.filePath(u"a-20261216_090503_merged.pdf"_qs)),
             QStringList({u"a-1"_qs, u"a-2"_qs, u"b-8"_qs, u"b-7"_qs}));
}

// A file listed twice, each entry with pages of its own: the one whose pages no longer fit is
// named by its place in the list, since both show the same path.
void TestMergeRun::fileListedTwiceChangedSinceItsPagesWereChosen() {
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.pdf"_qs), b = dir.filePath(u"見積書.pdf"_qs);
    fixture::writeMarkedPdf(a, "a", 2);
    fixture::writeMarkedPdf(b, "b", 10);
    MergeHarness h;
    h.addFiles({b, a, b});
    choosePages(h, 0, {0, 1}, 0, 10);  // still there in 8 pages, but chosen from 10
    choosePages(h, 2, {9}, 0, 10);
    fixture::writeMarkedPdf(b, "b", 8);
    const QStringList before = filesIn(dir.path());
    h.click("merge_run");
    QCOMPARE(h.dialogs().kinds(), QStringList{u"error"_qs});
    QCOMPARE(
        h.dialogs().shown[0].text,
        u"PDFの結合に失敗しました。\n「%1」は、ページを指定したあとでページ数が変わって"
        "います。ページを指定し直してから、もう一度実行してください。\n\n"
        "詳細: 一覧の 1 番目の項目で、ページを指定したときは全 10 ページ、いまは全 8 ページ。"_qs
            .arg(b));
    QCOMPARE(filesIn(dir.path()), before);

    // The first chosen again: the third is named.
    choosePages(h, 0, {0, 1}, 0, 8);
    h.click("merge_run");
    QCOMPARE(h.dialogs().kinds(), QStringList({u"error"_qs, u"error"_qs}));
    QVERIFY2(
        h.dialogs().shown[1].text.endsWith(
            u"詳細: 一覧の 3 番目の項目で、ページを指定したときは全 10 ページ、いまは全 8 ページ。"_qs),
        qPrintable(h.dialogs().shown[1].text));
    QCOMPARE(filesIn(dir.path()), before);
}

QTEST_MAIN(TestMergeRun)
#include "test_merge_run.moc"
