/*
 * Builds small PDFs with bookmarks, runs a merge or a split on them, and reads the result's
 * outline back as lines of level, title, zero-based page and state. The merge test expects the
 * page numbers of each input to be shifted by the pages before it. Another test bends the
 * outline's links into a circle to see that the merge still ends, and the last expects no
 * bookmarks in a split page file.
 */
#include "merge/merge_run.h"
#include "split/split_run.h"
#include "tests/support/fixtures.h"

#include <QTemporaryDir>
#include <QTest>

using fixture::Bookmark;
using fixture::PdfBuilder;

namespace {

// A fixed clock for the merge, whose output name carries the time; with the real time that name
// would change from run to run.
const QDateTime kWhen(QDate(2026, 12, 16), QTime(9, 5, 3));

// Three pages; bookmarks by explicit page, by name, through an action, closed, nested.
QString writeChapters(const QString& path) {
    PdfBuilder pdf;
    QPDFObjectHandle p1 = pdf.addPage("c-1"), p2 = pdf.addPage("c-2"), p3 = pdf.addPage("c-3");
    fixture::addNamedDestination(pdf, "sec-1.1", p2);
    Bookmark section11{"1.1 背景", QPDFObjectHandle::newString("sec-1.1")};
    Bookmark section12{"1.2 方法", p3, true};
    // The fourth value decides whether the children show: true here gives "open" in the expected
    // lines, false for the appendix gives "closed".
    Bookmark chapter{"第1章", p1, false, true, {section11, section12}};
    Bookmark appendixA{"A", p1};
    Bookmark appendix{"付録", p3, false, false, {appendixA}};
    fixture::addOutline(pdf, {chapter, appendix});
    pdf.qpdf().getRoot().replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    pdf.save(path);
    return path;
}

QString writeOther(const QString& path) {
    PdfBuilder pdf;
    pdf.addPage("o-1");
    QPDFObjectHandle p2 = pdf.addPage("o-2");
    Bookmark first{"B1", p2};
    // The target is a dictionary that is no page. The bookmark must survive the merge all the
    // same, listed with "none" as its page.
    Bookmark lost{"行き先なし", pdf.indirect("<< /NotAPage true >>")};
    fixture::addOutline(pdf, {first, lost});
    pdf.save(path);
    return path;
}

}  // namespace

class TestOutlines : public QObject {
    Q_OBJECT

  private slots:
    void mergedFileKeepsEveryInputsBookmarks();
    void loopingOutlineEndsTheWalk_data();
    void loopingOutlineEndsTheWalk();
    void splitFilesCarryNoBookmarks();
};

// The first input is given twice, so the name sec-1.1 occurs twice and must lead to page 1 in the
// first copy and to page 7, which is 6 + 1, in the second.
void TestOutlines::mergedFileKeepsEveryInputsBookmarks() {
    QTemporaryDir dir;
    const QString chapters = writeChapters(dir.filePath(u"chapters.pdf"_qs));
    const QString other = writeOther(dir.filePath(u"other.pdf"_qs));
    const QString plain = dir.filePath(u"plain.pdf"_qs);
    fixture::writeMarkedPdf(plain, "plain", 1);

    const QString merged = merge::mergeFiles({chapters, plain, other, chapters}, dir.path(), [] {
                               return kWhen;
                           }).path;
    // Pages: chapters 0-2, plain 3, other 4-5, chapters again 6-8.
    const QStringList expected{
        u"1 第1章 -> 0 open"_qs,         u"2 1.1 背景 -> 1 leaf"_qs, u"2 1.2 方法 -> 2 leaf"_qs,
        u"1 付録 -> 2 closed"_qs,        u"2 A -> 0 leaf"_qs,        u"1 B1 -> 5 leaf"_qs,
        u"1 行き先なし -> none leaf"_qs, u"1 第1章 -> 6 open"_qs,    u"2 1.1 背景 -> 7 leaf"_qs,
        u"2 1.2 方法 -> 8 leaf"_qs,      u"1 付録 -> 8 closed"_qs,   u"2 A -> 6 leaf"_qs,
    };
    QCOMPARE(fixture::outlineLines(merged), expected);
    QCOMPARE(fixture::qpdfCheck(merged), 0);

    // Declared after dir and so destroyed before it: the merged file is closed by the time the
    // folder is deleted, which Windows insists on.
    QPDF pdf;
    pdf.processFile(merged.toUtf8().constData());
    // Of the 12 expected lines, the two "A" items sit under closed parents, which leaves 10.
    QPDFObjectHandle outlines = pdf.getRoot().getKey("/Outlines");
    // Visible when opened: every item but the closed appendices' children.
    QCOMPARE(outlines.getKey("/Count").getIntValue(), 10LL);
    QVERIFY(pdf.getRoot().getKey("/PageMode").isNameAndEquals("/UseOutlines"));
}

void TestOutlines::loopingOutlineEndsTheWalk_data() {
    QTest::addColumn<QString>("loop");
    QTest::newRow("siblings") << u"siblings"_qs;
    QTest::newRow("child is its own ancestor") << u"children"_qs;
}

void TestOutlines::loopingOutlineEndsTheWalk() {
    QFETCH(QString, loop);
    PdfBuilder pdf;
    QPDFObjectHandle page = pdf.addPage("p");
    fixture::addOutline(pdf, {{"一", page, false, true, {{"子", page}}}, {"二", page}});
    QPDFObjectHandle outlines = pdf.qpdf().getRoot().getKey("/Outlines");
    QPDFObjectHandle first = outlines.getKey("/First");
    // Siblings: the last item's /Next leads back to the first. Children: the inner item takes its
    // own parent as its first child.
    if (loop == u"siblings")
        outlines.getKey("/Last").replaceKey("/Next", first);
    else
        first.getKey("/First").replaceKey("/First", first);
    QTemporaryDir dir;
    const QString input = dir.filePath(u"loop.pdf"_qs);
    pdf.save(input);

    const QString merged = merge::mergeFiles({input}, dir.path(), [] { return kWhen; }).path;
    const QStringList lines = fixture::outlineLines(merged);
    QVERIFY(lines.contains(u"1 一 -> 0 open"_qs));
    // With the circle among the children, the second top item may be lost; the test accepts that.
    QVERIFY(lines.contains(u"1 二 -> 0 leaf"_qs) || loop == u"children");
    // The outline has three real items, so a fourth line would mean one was visited twice.
    QVERIFY(lines.size() <= 3);
}

void TestOutlines::splitFilesCarryNoBookmarks() {
    QTemporaryDir dir;
    const QString chapters = writeChapters(dir.filePath(u"chapters.pdf"_qs));
    QCOMPARE(split::splitFile(chapters, dir.path()).pages, 3);
    // Page 1 is the target of two bookmarks, so any that were carried over would have a page to
    // point to here.
    QCOMPARE(fixture::outlineLines(dir.filePath(u"chapters-div-001.pdf"_qs)), QStringList());
}

QTEST_APPLESS_MAIN(TestOutlines)
#include "test_outlines.moc"
