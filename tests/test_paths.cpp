/*
 * Checks how a path string is split into folder, stem and name and how folder and name are joined
 * again, for Windows and Posix rules alike. The style is passed in as an argument, so both sets of
 * rules are tested on whichever platform runs the tests; just the last test depends on the
 * platform. Each table row gives a style, the input and the exact text expected, and a short test
 * function compares the two. The paths are plain text and need not exist. Folder and join belong
 * together: a root keeps its separator when split off, and join must not add a second one.
 */
#include "paths/paths.h"

#include <QTest>

using paths::Style;
// Needed for the style to be a column type in the data tables, which hold QVariant values.
Q_DECLARE_METATYPE(paths::Style)

class TestPaths : public QObject {
    Q_OBJECT

  private slots:
    // The slots ending in _data supply rows to the slots named without it; the last one has no
    // table and runs once.
    void folderPart_data();
    void folderPart();
    void fileStem_data();
    void fileStem();
    void fileName_data();
    void fileName();
    void join_data();
    void join();
    void nativeStyleMatchesPlatform();
};

void TestPaths::folderPart_data() {
    QTest::addColumn<Style>("style");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    const Style w = Style::Windows, p = Style::Posix;
    QTest::newRow("windows sub-folder") << w << u"C:\\書類\\報告.pdf"_qs << u"C:\\書類"_qs;
    QTest::newRow("windows deeper") << w << u"C:\\a\\b\\c.pdf"_qs << u"C:\\a\\b"_qs;
    QTest::newRow("windows forward slashes") << w << u"C:/書類/報告.pdf"_qs << u"C:/書類"_qs;
    // Under Windows rules both slashes separate, and the last one of either kind ends the folder.
    // The separators inside the folder stay as written.
    QTest::newRow("windows mixed separators") << w << u"C:\\a/b.pdf"_qs << u"C:\\a"_qs;
    // The root keeps its separator, because "C:" alone means the current folder of that drive and
    // not its top.
    QTest::newRow("windows drive root") << w << u"C:\\報告.pdf"_qs << u"C:\\"_qs;
    QTest::newRow("windows drive root forward") << w << u"D:/x.pdf"_qs << u"D:/"_qs;
    // All separators in front of the name are dropped, not just one, so no trailing one is left on
    // the folder.
    QTest::newRow("windows doubled separator") << w << u"C:\\a\\\\b.pdf"_qs << u"C:\\a"_qs;
    // Server and share together act as a root and keep the separator after them. One folder
    // deeper, as in the next row, it is dropped.
    QTest::newRow("windows network share")
        << w << u"\\\\srv\\share\\x.pdf"_qs << u"\\\\srv\\share\\"_qs;
    QTest::newRow("windows folder in share")
        << w << u"\\\\srv\\share\\d\\x.pdf"_qs << u"\\\\srv\\share\\d"_qs;
    QTest::newRow("windows spaces and dots")
        << w << u"C:\\My Docs.v2\\a b.c.pdf"_qs << u"C:\\My Docs.v2"_qs;
    QTest::newRow("posix sub-folder") << p << u"/home/利用者/報告.pdf"_qs << u"/home/利用者"_qs;
    QTest::newRow("posix root") << p << u"/報告.pdf"_qs << u"/"_qs;
    QTest::newRow("posix doubled separator") << p << u"/home//a.pdf"_qs << u"/home"_qs;
    // On Posix a backslash is an ordinary character of the name, so the folder here is the root
    // and the name is "a\b.pdf".
    QTest::newRow("posix backslash is a letter") << p << u"/a\\b.pdf"_qs << u"/"_qs;
    // No separator gives an empty folder, not ".".
    QTest::newRow("bare name") << p << u"a.pdf"_qs << u""_qs;
}

void TestPaths::folderPart() {
    QFETCH(Style, style);
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QCOMPARE(paths::folderPart(path, style), folder);
}

// The stem is the file name up to its last dot, whatever the extension: "report.final.pdf" gives
// "report.final".
void TestPaths::fileStem_data() {
    QTest::addColumn<Style>("style");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("stem");
    const Style w = Style::Windows, p = Style::Posix;
    QTest::newRow("plain") << w << u"C:\\d\\report.pdf"_qs << u"report"_qs;
    QTest::newRow("japanese") << w << u"C:\\書類\\見積書.pdf"_qs << u"見積書"_qs;
    QTest::newRow("several dots") << w << u"C:\\d\\report.final.pdf"_qs << u"report.final"_qs;
    QTest::newRow("no dot") << w << u"C:\\d\\README"_qs << u"README"_qs;
    // Leading dots do not start an extension. Cutting there would leave an empty stem, so the
    // whole name is kept.
    QTest::newRow("only a leading dot") << w << u"C:\\d\\.pdf"_qs << u".pdf"_qs;
    QTest::newRow("only leading dots") << p << u"/d/..pdf"_qs << u"..pdf"_qs;
    QTest::newRow("upper-case extension") << w << u"C:\\d\\REPORT.PDF"_qs << u"REPORT"_qs;
    QTest::newRow("other extension") << w << u"C:\\d\\notes.txt"_qs << u"notes"_qs;
    QTest::newRow("trailing dot") << p << u"/d/report."_qs << u"report"_qs;
    // The first dot belongs to the name and the second starts the extension, which leaves
    // ".hidden".
    QTest::newRow("dot after leading dot") << p << u"/d/.hidden.pdf"_qs << u".hidden"_qs;
    QTest::newRow("spaces kept") << w << u"C:\\d\\月次 報告 (1).pdf"_qs << u"月次 報告 (1)"_qs;
    // The folder has to be removed before the last dot is looked for, or the path would be cut
    // inside "v1.2".
    QTest::newRow("dot in folder only") << w << u"C:\\v1.2\\report"_qs << u"report"_qs;
    QTest::newRow("windows forward slash") << w << u"C:/d/a.b.pdf"_qs << u"a.b"_qs;
    QTest::newRow("windows drive root") << w << u"C:\\報告.pdf"_qs << u"報告"_qs;
    QTest::newRow("posix") << p << u"/home/u/請求書.pdf"_qs << u"請求書"_qs;
    QTest::newRow("posix backslash in name") << p << u"/d/a\\b.pdf"_qs << u"a\\b"_qs;
}

void TestPaths::fileStem() {
    QFETCH(Style, style);
    QFETCH(QString, path);
    QFETCH(QString, stem);
    QCOMPARE(paths::fileStem(path, style), stem);
}

// The name keeps its extension and its letter case, as "見積書.PDF" shows.
void TestPaths::fileName_data() {
    QTest::addColumn<Style>("style");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    const Style w = Style::Windows, p = Style::Posix;
    QTest::newRow("windows") << w << u"C:\\書類\\報告.pdf"_qs << u"報告.pdf"_qs;
    QTest::newRow("windows forward slash") << w << u"C:/d/a.b.pdf"_qs << u"a.b.pdf"_qs;
    // There is no slash here, so the colon after the drive letter must also end the part in front
    // of the name.
    QTest::newRow("drive-relative") << w << u"C:a.pdf"_qs << u"a.pdf"_qs;
    QTest::newRow("network share") << w << u"\\\\srv\\共有\\見積書.PDF"_qs << u"見積書.PDF"_qs;
    QTest::newRow("posix") << p << u"/home/u/請求書.pdf"_qs << u"請求書.pdf"_qs;
    QTest::newRow("posix backslash in name") << p << u"/d/a\\b.pdf"_qs << u"a\\b.pdf"_qs;
}

void TestPaths::fileName() {
    QFETCH(Style, style);
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(paths::fileName(path, style), name);
}

// Exactly one separator stands between folder and name, and one already at the end of the folder
// is used as it is.
void TestPaths::join_data() {
    QTest::addColumn<Style>("style");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");
    const Style w = Style::Windows, p = Style::Posix;
    QTest::newRow("windows folder") << w << u"C:\\書類"_qs << u"a.pdf"_qs << u"C:\\書類\\a.pdf"_qs;
    QTest::newRow("windows drive root") << w << u"C:\\"_qs << u"a.pdf"_qs << u"C:\\a.pdf"_qs;
    // The separator added follows the folder's own: "C:/書類" gets a forward slash, although the
    // style is Windows.
    QTest::newRow("windows forward slashes")
        << w << u"C:/書類"_qs << u"a.pdf"_qs << u"C:/書類/a.pdf"_qs;
    QTest::newRow("windows trailing slash") << w << u"C:/d/"_qs << u"a.pdf"_qs << u"C:/d/a.pdf"_qs;
    QTest::newRow("windows share root")
        << w << u"\\\\srv\\share\\"_qs << u"a.pdf"_qs << u"\\\\srv\\share\\a.pdf"_qs;
    QTest::newRow("posix folder") << p << u"/home/利用者"_qs << u"見積書-div-001.pdf"_qs
                                  << u"/home/利用者/見積書-div-001.pdf"_qs;
    QTest::newRow("posix root") << p << u"/"_qs << u"a.pdf"_qs << u"/a.pdf"_qs;
    QTest::newRow("posix trailing slash") << p << u"/d/"_qs << u"a.pdf"_qs << u"/d/a.pdf"_qs;
    // The backslash at the end belongs to the folder's name on Posix, so a slash must still be
    // added.
    QTest::newRow("posix backslash is no separator")
        << p << u"/d\\"_qs << u"a.pdf"_qs << u"/d\\/a.pdf"_qs;
}

void TestPaths::join() {
    QFETCH(Style, style);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, joined);
    QCOMPARE(paths::join(folder, name, style), joined);
}

// Just one branch is compiled, so each platform checks its own answer alone.
void TestPaths::nativeStyleMatchesPlatform() {
#ifdef Q_OS_WIN
    QCOMPARE(paths::nativeStyle(), Style::Windows);
#else
    QCOMPARE(paths::nativeStyle(), Style::Posix);
#endif
}

// No application object is created; functions that work on strings alone do not need one.
QTEST_APPLESS_MAIN(TestPaths)
#include "test_paths.moc"
