// The merge run itself, as the engine offers it: names, page order, forms, links, versions,
// and the inputs read ahead on other threads.

#include "merge/merge_run.h"
#include "pdf/error.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using fixture::filesIn;
using fixture::PdfBuilder;
using fixture::writeFile;

namespace {

// Handed to every merge below as its clock, so the time in the output's name is known beforehand:
// 20261216_090503.
const QDateTime kWhen(QDate(2026, 12, 16), QTime(9, 5, 3));

// The markers expected of one file, counted from 1: a stem of "a" and 2 pages give "a-1", "a-2".
QStringList markers(const QString& stem, int pages) {
    QStringList list;
    for (int i = 1; i <= pages; ++i)
        list.append(u"%1-%2"_qs.arg(stem).arg(i));
    return list;
}

}  // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row made
// there, so the two must be renamed together. The tests that merge write their inputs to a
// temporary folder of their own and judge the run by reading the merged file back.
class TestMergeEngine : public QObject {
    Q_OBJECT

  private slots:
    void outputName_data();
    void outputName();
    void sameFileTwice();
    void mixedWithDocumentsWithoutPages();
    void twoCopiesOfOneFormStayIndependent();
    void linksKeepPointingAtTheirPages();
    void outputVersionIsTheHighestInput();
    void filesOpenedAheadKeepTheListsOrder_data();
    void filesOpenedAheadKeepTheListsOrder();
};

void TestMergeEngine::outputName_data() {
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("name");
    QTest::newRow("morning") << u"請求書"_qs << kWhen << u"請求書-20261216_090503_merged.pdf"_qs;
    // Single digits are padded with zeros: 2 January at midnight becomes 20270102_000000.
    QTest::newRow("midnight") << u"a"_qs << QDateTime(QDate(2027, 1, 2), QTime(0, 0, 0))
                              << u"a-20270102_000000_merged.pdf"_qs;
    // A dot within the stem stays: "report.final" is not cut at it.
    QTest::newRow("last second of the year")
        << u"report.final"_qs << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))
        << u"report.final-20261231_235959_merged.pdf"_qs;
    QTest::newRow("afternoon uses 24 hours")
        << u"x"_qs << QDateTime(QDate(2026, 7, 4), QTime(13, 7, 9))
        << u"x-20260704_130709_merged.pdf"_qs;
}

void TestMergeEngine::outputName() {
    QFETCH(QString, stem);
    QFETCH(QDateTime, when);
    QFETCH(QString, name);
    QCOMPARE(merge::outputName(stem, when), name);
}

void TestMergeEngine::sameFileTwice() {
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.pdf"_qs);
    fixture::writeMarkedPdf(a, "a", 2);
    // The merged file lands in the folder that holds its input; its longer name keeps the two
    // apart.
    const QString merged = merge::mergeFiles({a, a}, dir.path(), [] { return kWhen; }).path;
    QCOMPARE(fixture::pageMarkerList(merged), markers(u"a"_qs, 2) + markers(u"a"_qs, 2));
}

void TestMergeEngine::mixedWithDocumentsWithoutPages() {
    QTemporaryDir dir;
    const QString empty = dir.filePath(u"empty.pdf"_qs), a = dir.filePath(u"a.pdf"_qs);
    // A builder saved before any addPage gives a document of no pages.
    PdfBuilder().save(empty);
    fixture::writeMarkedPdf(a, "a", 2);

    const QString mixed =
        merge::mergeFiles({empty, a, empty}, dir.path(), [] { return kWhen; }).path;
    // The first entry names the merged file even though it adds no page to it.
    QCOMPARE(mixed, dir.filePath(u"empty-20261216_090503_merged.pdf"_qs));
    QCOMPARE(fixture::pageMarkerList(mixed), markers(u"a"_qs, 2));
}

void TestMergeEngine::twoCopiesOfOneFormStayIndependent() {
    PdfBuilder pdf;
    fixture::addTextField(pdf, pdf.addPage("form"), "氏名", "山田");
    QTemporaryDir dir;
    const QString form = dir.filePath(u"form.pdf"_qs), plain = dir.filePath(u"plain.pdf"_qs);
    pdf.save(form);
    fixture::writeMarkedPdf(plain, "plain", 1);

    const QString merged =
        merge::mergeFiles({plain, form, form}, dir.path(), [] { return kWhen; }).path;
    const fixture::Contents c = fixture::readContents(merged);
    QCOMPARE(c.pages, 3);
    // The count comes first because QCOMPARE leaves the test when it fails, so the subscripts
    // below are reached only with two names there.
    QCOMPARE(c.fieldNames.size(), size_t(2));
    QVERIFY(c.fieldNames[0] != c.fieldNames[1]);  // two fields, not one shown twice
    // The first copy keeps its field's name; the second must differ, but what it is called is left
    // open.
    QCOMPARE(c.fieldNames[0], std::string("氏名"));
    QCOMPARE(c.fieldValues, std::vector<std::string>({"山田", "山田"}));
}

void TestMergeEngine::linksKeepPointingAtTheirPages() {
    PdfBuilder pdf;
    QPDFObjectHandle p1 = pdf.addPage("one"), p2 = pdf.addPage("two"), p3 = pdf.addPage("three");
    fixture::addLink(pdf, p1, p3);                       // to a later page
    fixture::addNamedLink(pdf, p2, "first", p1, false);  // by name
    fixture::addNamedLink(pdf, p3, "second", p2, true);  // by name, through an action
    fixture::addLink(pdf, p3, p3);                       // to itself
    QTemporaryDir dir;
    const QString links = dir.filePath(u"links.pdf"_qs), plain = dir.filePath(u"plain.pdf"_qs);
    pdf.save(links);
    fixture::writeMarkedPdf(plain, "plain", 1);

    const QString merged =
        merge::mergeFiles({links, plain, links}, dir.path(), [] { return kWhen; }).path;
    const fixture::Contents c = fixture::readContents(merged);
    // One list of target pages for each merged page, counted from 0. The first copy of the links
    // takes pages 0 to 2, the plain file 3 and the second copy 4 to 6, so the second copy's
    // targets are the first's plus 4. Both copies define the names "first" and "second", yet each
    // must lead to its own pages: "first" to 0 in one and to 4 in the other.
    const std::vector<std::vector<int>> expected{{2}, {0}, {1, 2}, {}, {6}, {4}, {5, 6}};
    QCOMPARE(c.linkTargets, expected);
}

void TestMergeEngine::outputVersionIsTheHighestInput() {
    QTemporaryDir dir;
    const QString old = dir.filePath(u"old.pdf"_qs), newer = dir.filePath(u"new.pdf"_qs);
    fixture::writeMarkedPdf(old, "o", 1, "1.4");
    fixture::writeMarkedPdf(newer, "n", 1, "1.7");
    // The older file comes first, so a merge that simply took the version of its first input would
    // fail here.
    const QString merged = merge::mergeFiles({old, newer}, dir.path(), [] { return kWhen; }).path;
    QCOMPARE(fixture::readContents(merged).version, std::string("1.7"));
}

void TestMergeEngine::filesOpenedAheadKeepTheListsOrder_data() {
    // The entries, by the letters of their markers: a capital one needs the password "pw",
    // "!" is a damaged file. `stopAt` cancels the run when it comes to that entry (from 1).
    QTest::addColumn<QString>("entries");
    // 0 lets the run go to its end.
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<QString>("asked");    // the entries whose password was asked, in order
    QTest::addColumn<QString>("failing");  // the entry the run fails on, if any
    QTest::addColumn<int>("readers");      // threads that read ahead
    // Each case runs with one reader and with three and expects the same outcome, since the number
    // of threads must not show in the result.
    for (int readers : {1, 3}) {
        // Gives the new row's address, as a plain auto return would try to copy the row; the
        // caller dereferences it to stream the values in, in the order of the columns.
        const auto row = [readers](const char* name) {
            return &QTest::newRow(
                qPrintable(u"%1, %2 reader(s)"_qs.arg(QLatin1String(name)).arg(readers)));
        };
        *row("more files than are read ahead")
            << u"abcdefghijklmnopqrstuvwxyzabcdefghijklmn"_qs << 0 << u""_qs << u""_qs << readers;
        *row("one file listed five times") << u"aaaaa"_qs << 0 << u""_qs << u""_qs << readers;
        *row("password in the middle, asked once, in turn")
            << u"abCdeFg"_qs << 0 << u"CF"_qs << u""_qs << readers;
        *row("damaged after a password: asked first, then the failure")
            << u"aBcd!ef"_qs << 0 << u"B"_qs << u"!"_qs << readers;
        *row("damaged among files read ahead")
            << u"abc!defgh"_qs << 0 << u""_qs << u"!"_qs << readers;
        *row("cancelled while later files are read")
            << u"abcdefgh"_qs << 3 << u""_qs << u""_qs << readers;
        *row("password never asked when cancelled before its entry")
            << u"abcDef"_qs << 3 << u""_qs << u""_qs << readers;
    }
}

void TestMergeEngine::filesOpenedAheadKeepTheListsOrder() {
    QFETCH(QString, entries);
    QFETCH(int, stopAt);
    QFETCH(QString, asked);
    QFETCH(QString, failing);
    QFETCH(int, readers);
    QTemporaryDir dir;
    QStringList inputs;
    QMap<QString, QChar> entryOf;
    QStringList expected;  // the merged file's markers
    for (QChar entry : entries) {
        // The suffix keeps a capital letter's file apart from the small letter's where file names
        // ignore case.
        const QString path =
            dir.filePath(QString(entry) + (entry.isUpper() ? u"-locked.pdf"_qs : u".pdf"_qs));
        if (entry == u'!') {
            // The catalog names object 9 as its page tree, which the file does not hold, and there
            // is no cross-reference table or trailer.
            writeFile(path, "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 9 0 R\n%%EOF\n");
        } else if (!QFile::exists(path)) {
            // Reached once per letter: a repeated entry, such as a to n in the row of 40, lists
            // the file already written.
            const std::string name = QString(entry.toLower()).toStdString();
            if (entry.isUpper()) {
                // The pages are written without a password first, then encrypted into the entry's
                // own path. The plain file is removed, and the next locked entry uses its name
                // again.
                const QString plain = dir.filePath(u"plain.pdf"_qs);
                fixture::writeMarkedPdf(plain, name, 2);
                fixture::encrypt(plain, path, "pw");
                QFile::remove(plain);
            } else {
                fixture::writeMarkedPdf(path, name, 2);
            }
        }
        inputs.append(path);
        // Leads from a path back to its letter for the password hook and for the error caught
        // below, so both must report the path as it was passed in.
        entryOf[path] = entry;
        expected << markers(QString(entry.toLower()), 2);
    }
    QString askedFor;
    pdf::RunHooks hooks;
    hooks.password = [&](const QString& file, bool again) -> std::optional<QString> {
        if (again)
            return std::nullopt;  // a wrong password would be asked again: never here
        // Letters are added in the order of the calls, so the string shows the order of asking as
        // well as the count. It has no lock: the hook relies on being called by one thread at a
        // time.
        askedFor += entryOf.value(file);
        return u"pw"_qs;
    };
    int reached = 0;
    hooks.progress = [&](const pdf::Progress& progress) {
        if (progress.phase == pdf::Progress::Phase::Reading && progress.percent == 0)
            reached = progress.step;
        // False asks the run to stop. With stopAt 3, entries 1 and 2 go on and the third is
        // refused as its reading is reported; phases other than reading are never stopped.
        return stopAt == 0 || progress.step < stopAt ||
               progress.phase != pdf::Progress::Phase::Reading;
    };
    // A folder apart from the inputs, so that whatever is found in it was written by the run.
    const QString out = dir.filePath(u"out"_qs);
    QDir().mkpath(out);
    const auto clock = [] { return kWhen; };
    QString failedOn;
    bool cancelled = false;
    merge::MergeResult result;
    try {
        result = merge::mergeFiles(inputs, out, clock, hooks, readers);
    } catch (const pdf::Error& e) {
        failedOn = entryOf.value(e.path());
    } catch (const pdf::Cancelled&) {
        cancelled = true;
    }
    // Compared for failed and cancelled runs too: in "aBcd!ef" the password of B must have been
    // asked although the run then fails on "!".
    QCOMPARE(askedFor, asked);
    QCOMPARE(failedOn, failing);
    QCOMPARE(cancelled, stopAt > 0);
    if (!failing.isEmpty() || stopAt > 0) {
        // A run that fails or is cancelled must leave no file behind, not even a partial one.
        QVERIFY2(filesIn(out).isEmpty(), qPrintable(filesIn(out).join(u' ')));
        // Progress follows the list's turn, not how far ahead the readers have got.
        if (stopAt > 0)
            QCOMPARE(reached, stopAt);
        return;
    }
    QCOMPARE(filesIn(out), QStringList{QFileInfo(result.path).fileName()});
    // Where a password was asked for, the merged file is opened with that same one.
    QCOMPARE(fixture::pageMarkerList(result.path, asked.isEmpty() ? std::string() : "pw"),
             expected);
}

QTEST_MAIN(TestMergeEngine)
#include "test_merge_engine.moc"
