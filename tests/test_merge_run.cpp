// The merge run as the window drives it: the button, its boxes, and what it leaves on disk.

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

QTEST_MAIN(TestMergeRun)
#include "test_merge_run.moc"
