// The split tab as the window drives it: choosing the file and the folder, the button, its
// boxes, and what it leaves on disk.

#include "split/split_run.h"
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

// The success box has the same text whether the run wrote many files or none, so both tests
// compare against this one constant.
const QString kDone = u"PDFの分割が完了しました。"_qs;

}  // namespace

// Each test makes its own Harness, which stands in for the user: answers are queued for the
// dialogs, buttons are clicked by name, and then the labels, the recorded boxes and the files on
// disk are checked. Choosing a file also sets the save folder to the file's own folder, so a test
// that wants another folder has to pick it after the file.
class TestSplit : public QObject {
    Q_OBJECT

  private slots:
    void everyPageBecomesAFile_data();
    void everyPageBecomesAFile();
    void documentWithoutPagesWritesNothing();
    void noFileChosen();
    void choosingFileAndFolder();
    void cancelledDialogsChangeNothing();
    void failuresAreReported_data();
    void failuresAreReported();
};

void TestSplit::everyPageBecomesAFile_data() {
    QTest::addColumn<QString>("inputName");
    QTest::addColumn<QString>("stem");
    QTest::addColumn<int>("pages");
    // One, nine and ten pages go up to and past the point where the page number gains a second
    // digit.
    QTest::newRow("one page") << u"a.pdf"_qs << u"a"_qs << 1;
    QTest::newRow("nine pages") << u"a.pdf"_qs << u"a"_qs << 9;
    QTest::newRow("ten pages") << u"a.pdf"_qs << u"a"_qs << 10;
    QTest::newRow("japanese name") << u"見積書.pdf"_qs << u"見積書"_qs << 3;
    // Only the last suffix is dropped, in either case: "報告.final.PDF" gives the stem "報告.final",
    // and "README" is kept whole.
    QTest::newRow("several dots, upper case") << u"報告.final.PDF"_qs << u"報告.final"_qs << 2;
    QTest::newRow("no extension") << u"README"_qs << u"README"_qs << 2;
}

void TestSplit::everyPageBecomesAFile() {
    QFETCH(QString, inputName);
    QFETCH(QString, stem);
    QFETCH(int, pages);
    QTemporaryDir in, out;
    const QString input = in.filePath(inputName);
    fixture::writeMarkedPdf(input, "p", pages);
    // Read before the run, so that the comparison at the end shows the split left its input
    // unchanged.
    const QByteArray before = fileBytes(input);

    Harness h;
    h.chooseSplitFile(input);
    QCOMPARE(h.label("split_pdf_path_label"), input);
    QCOMPARE(h.label("split_save_dir_label"), in.path());
    // The answer has to be queued before the click that opens the folder dialog; with an empty
    // queue the dialog counts as cancelled.
    h.dialogs().folders.push_back(out.path());
    h.click("split_select_dir");
    h.click("split_run");

    // This check comes before shown[0] is read: a failed QCOMPARE leaves the test, so an empty
    // list is never indexed.
    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    QCOMPARE(h.dialogs().shown[0].title, u"完了"_qs);
    QCOMPARE(h.dialogs().shown[0].text, kDone);
    QStringList names;  // the page files, in page order
    for (int i = 1; i <= pages; ++i)
        names.append(split::outputName(stem, i));
    // A sorted copy is compared with the folder's listing, while names stays in page order for the
    // marker check below.
    QStringList listed = names;
    listed.sort();
    QCOMPARE(filesIn(out.path()), listed);
    // Pages count from 1 and names from 0. With three pages, names[2] must hold the single marker
    // "p-3", which proves both the order and that each file has one page.
    for (int i = 1; i <= pages; ++i)
        QCOMPARE(fixture::pageMarkerList(out.filePath(names[i - 1])),
                 QStringList{u"p-%1"_qs.arg(i)});
    QCOMPARE(fileBytes(input), before);
    // The run leaves the choices as they were, ready to run again.
    QCOMPARE(h.label("split_pdf_path_label"), input);
    QCOMPARE(h.label("split_save_dir_label"), out.path());
}

void TestSplit::documentWithoutPagesWritesNothing() {
    QTemporaryDir in, out;
    const QString input = in.filePath(u"empty.pdf"_qs);
    // A builder saved without adding a page gives a PDF of zero pages; the run still ends with the
    // success box.
    PdfBuilder().save(input);
    Harness h;
    h.chooseSplitFile(input);
    h.dialogs().folders.push_back(out.path());
    h.click("split_select_dir");
    h.click("split_run");
    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    QCOMPARE(h.dialogs().shown[0].text, kDone);
    QCOMPARE(filesIn(out.path()), QStringList());
}

// The save folder is set, so the missing file is the only thing left to complain about.
void TestSplit::noFileChosen() {
    QTemporaryDir dir;
    Harness h;
    h.dialogs().folders.push_back(dir.path());
    h.click("split_select_dir");
    h.click("split_run");
    QCOMPARE(h.dialogs().kinds(), QStringList{u"error"_qs});
    QCOMPARE(h.dialogs().shown[0].title, u"エラー"_qs);
    QCOMPARE(h.dialogs().shown[0].text, u"PDFファイルを選択してください。"_qs);
    QCOMPARE(filesIn(dir.path()), QStringList());
}

// No split is run here, so the paths are only text for the labels and need no files behind them.
void TestSplit::choosingFileAndFolder() {
    Harness h;
    h.chooseSplitFile(u"/docs/a.pdf"_qs);
    QCOMPARE(h.label("split_save_dir_label"), u"/docs"_qs);
    h.dialogs().folders.push_back(u"/picked"_qs);
    h.click("split_select_dir");
    QCOMPARE(h.label("split_save_dir_label"), u"/picked"_qs);
    // A new file resets the folder to its own, even after one was picked by hand...
    h.chooseSplitFile(u"/other/b.pdf"_qs);
    QCOMPARE(h.label("split_pdf_path_label"), u"/other/b.pdf"_qs);
    QCOMPARE(h.label("split_save_dir_label"), u"/other"_qs);
    // ...and picking a folder after that replaces it again.
    h.dialogs().folders.push_back(u"/again"_qs);
    h.click("split_select_dir");
    QCOMPARE(h.label("split_save_dir_label"), u"/again"_qs);
    // A file in the root of the file system.
    h.chooseSplitFile(u"/c.pdf"_qs);
    // The parent of "/c.pdf" is shown as "/", not as an empty string.
    QCOMPARE(h.label("split_save_dir_label"), u"/"_qs);
}

void TestSplit::cancelledDialogsChangeNothing() {
    Harness h;
    // Nothing is queued, so both dialogs return without a choice, first with empty labels and
    // later with labels already filled.
    h.click("split_select_pdf");
    h.click("split_select_dir");
    QCOMPARE(h.label("split_pdf_path_label"), QString());
    QCOMPARE(h.label("split_save_dir_label"), QString());
    h.chooseSplitFile(u"/docs/a.pdf"_qs);
    h.click("split_select_pdf");
    h.click("split_select_dir");
    // Five dialogs: the two cancelled at the start, the file dialog that chooseSplitFile goes
    // through, and the two cancelled after it.
    QCOMPARE(h.dialogs().opened,
             QStringList({u"file"_qs, u"folder"_qs, u"file"_qs, u"file"_qs, u"folder"_qs}));
    QCOMPARE(h.label("split_pdf_path_label"), u"/docs/a.pdf"_qs);
    QCOMPARE(h.label("split_save_dir_label"), u"/docs"_qs);
    QVERIFY(h.dialogs().shown.empty());
}

void TestSplit::failuresAreReported_data() {
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("cause");  // words the error box must contain
    QTest::newRow("not a PDF") << u"text"_qs << u"PDFファイルではありません"_qs;
    QTest::newRow("empty file") << u"empty"_qs << u"PDFファイルではありません"_qs;
    QTest::newRow("damaged") << u"damaged"_qs << u"壊れている"_qs;
    QTest::newRow("input deleted after choosing") << u"deleted"_qs << u"見つかりません"_qs;
    // The "%1" is filled in by the test, because the temporary folder's path is known only when it
    // runs.
    QTest::newRow("save folder removed after choosing")
        << u"folder gone"_qs << u"フォルダー「%1」が見つかりません"_qs;
    QTest::newRow("save folder under a file")
        << u"folder is a file"_qs << u"「%1」はフォルダーではありません"_qs;
}

void TestSplit::failuresAreReported() {
    QFETCH(QString, problem);
    QFETCH(QString, cause);
    QTemporaryDir in, out;
    const QString input = in.filePath(u"入力.pdf"_qs);
    if (problem == u"text")
        writeFile(input, "This is not a PDF.\n");
    else if (problem == u"empty")
        writeFile(input, "");
    else if (problem == u"damaged")
        writeFile(input, "%PDF-1.4\n1 0 obj\n<< /Type /Catalog\nstartxref\n99999\n%%EOF\n");
    else
        fixture::writeMarkedPdf(input, "p", 2);
    const QByteArray before = fileBytes(input);

    Harness h;
    h.chooseSplitFile(input);
    QString folder = out.path();
    // The folder exists while it is picked and is removed just before the run, so the run itself
    // meets the missing folder.
    if (problem == u"folder gone")
        folder = out.filePath(u"removed"_qs), QDir().mkdir(folder);
    // The input file's own path serves as the folder.
    if (problem == u"folder is a file")
        folder = in.filePath(u"入力.pdf"_qs);
    h.dialogs().folders.push_back(folder);
    h.click("split_select_dir");
    // Deleted only after it was chosen, so the error comes from the run and not from the choice.
    if (problem == u"deleted")
        QFile::remove(input);
    if (problem == u"folder gone")
        QDir(folder).removeRecursively();

    h.click("split_run");
    if (cause.contains(u"%1"))
        cause = cause.arg(folder);
    QCOMPARE(h.dialogs().kinds(), QStringList{u"error"_qs});
    const ShownMessage& box = h.dialogs().shown[0];
    QCOMPARE(box.title, u"エラー"_qs);
    QVERIFY2(box.text.contains(cause), qPrintable(box.text));
    QVERIFY2(box.text.contains(u"入力"_qs), qPrintable(box.text));  // names the file
    // A failed run leaves no partial output behind.
    QCOMPARE(filesIn(out.path()), QStringList());
    // With the input deleted there is nothing to compare; otherwise it must be unchanged and still
    // alone in its folder.
    if (problem != u"deleted") {
        QCOMPARE(fileBytes(input), before);
        QCOMPARE(filesIn(in.path()), QStringList{u"入力.pdf"_qs});
    }

    // The window goes on working.
    const QString good = in.filePath(u"good.pdf"_qs);
    fixture::writeMarkedPdf(good, "g", 1);
    h.chooseSplitFile(good);
    // Choosing the good file moved the save folder to that file's own, so the output folder is
    // picked again.
    h.dialogs().folders.push_back(out.path());
    h.click("split_select_dir");
    h.click("split_run");
    // The boxes add up over the Harness's life: the earlier error stays first, and the new success
    // follows it.
    QCOMPARE(h.dialogs().kinds(), QStringList({u"error"_qs, u"information"_qs}));
    QCOMPARE(filesIn(out.path()), QStringList{u"good-div-001.pdf"_qs});
}

QTEST_MAIN(TestSplit)
#include "test_split.moc"
