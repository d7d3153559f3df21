// The ways a split cuts its file, on files shaped as offices have them: a report exported by
// an office program, with chapters, sections and a table of contents of links; a form whose
// name field stands on every page; a scan of photographs. Each file written passes qpdf's
// check, its pages look as the source's pages (poppler's pdftoppm), and it carries its part
// of the bookmarks, fields and links; the names say the pages.

#include "pdf/error.h"
#include "pdf/messages.h"
#include "split/split_run.h"
#include "split/split_ways.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using fixture::PdfBuilder;
using split::Way;

namespace {

// A report of 12 pages: a cover with its table of contents (links to the chapters), then
// 第1章 概要 (pages 2-4: 1.1 on 2, 1.2 on 3), 第2章 方法 (5-8: 2.1 on 5, 2.2 on 7), 第3章 結果
// (9-10) and 付録 (11-12); the name field of the form in every page's header.
void writeReport(const QString& path) {
    PdfBuilder pdf;
    std::vector<QPDFObjectHandle> pages;
    for (int n = 1; n <= 12; ++n)
        pages.push_back(pdf.addPage("r-" + std::to_string(n)));
    // Pages are counted from 1 here and the vector from 0, hence the minus one. The same four page
    // numbers stand again in reportCutEachWay, which counts how many of these links leave the
    // first file, so the two lists must change together.
    for (int chapter : {2, 5, 9, 11})
        fixture::addLink(pdf, pages[0], pages[static_cast<size_t>(chapter - 1)]);
    // One field with a widget on each page, not twelve fields: the tests expect every part to hold
    // this single name and as many widgets as the part has pages.
    fixture::addFieldOnPages(pdf, pages, "作成者", "山田");
    const auto at = [&](int page) { return pages[static_cast<size_t>(page - 1)]; };
    // 1.1 shares page 2 with its chapter, and 2.1 shares page 5 with its own, so a cut at the
    // second level meets two bookmarks on one page. The last title holds a colon and a slash,
    // which cannot stand in a Windows file name, so the parts named after it show the replacement.
    fixture::addOutline(
        pdf, {{"第1章 概要",
               at(2),
               false,
               true,
               {{"1.1 背景", at(2), false, true, {}}, {"1.2 目的", at(3), false, true, {}}}},
              {"第2章 方法",
               at(5),
               false,
               true,
               {{"2.1 調査", at(5), false, true, {}}, {"2.2 分析", at(7), false, true, {}}}},
              {"第3章 結果", at(9), false, true, {}},
              {"付録: 資料/一覧", at(11), false, true, {}}});
    pdf.save(path);
}

// A grey photograph of `side` by `side` pixels: data that does not compress.
QPDFObjectHandle photograph(PdfBuilder& pdf, int side, std::uint32_t seed) {
    // The cast comes before the product, so the multiplication is done in size_t and not in int.
    std::string pixels(static_cast<size_t>(side) * side, '\0');
    for (char& pixel : pixels) {
        // Unsigned arithmetic wraps at 32 bits, which is the modulus of this generator. The pixel
        // takes the top byte because the low bits of such a sequence repeat after short periods,
        // and a repeating picture would compress and spoil the sizes the test relies on.
        seed = seed * 1664525u + 1013904223u;
        pixel = static_cast<char>(seed >> 24);
    }
    return pdf.stream(pixels, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) +
                                  " /Height " + std::to_string(side) +
                                  " /ColorSpace /DeviceGray /BitsPerComponent 8 >>");
}

// Ten scanned pages, each a photograph of its own of about 300 KB, page 4's four times as
// large.
void writeScan(const QString& path) {
    PdfBuilder pdf;
    for (int n = 1; n <= 10; ++n) {
        QPDFObjectHandle resources = pdf.object("<< /XObject << >> >>");
        // The handle from getKey refers to the same dictionary that resources holds, so the
        // picture put in here is seen through resources without setting /XObject again.
        resources.getKey("/XObject")
            .replaceKey("/Im0",
                        photograph(pdf, n == 4 ? 1100 : 548, static_cast<std::uint32_t>(n)));
        QPDFObjectHandle fonts = pdf.object("<< >>");
        fonts.replaceKey("/F1", pdf.helvetica());
        resources.replaceKey("/Font", fonts);
        pdf.addPage("s-" + std::to_string(n), resources, "q 200 0 0 200 50 300 cm /Im0 Do Q");
    }
    pdf.save(path);
}

// The text goes in as typed and is not checked here, so the refusal tests can pass text that is no
// range at all.
Way ranges(const QString& text) {
    Way way;
    way.kind = Way::Kind::Ranges;
    way.ranges = text;
    return way;
}
Way every(int pages) {
    Way way;
    way.kind = Way::Kind::EveryN;
    way.every = pages;
    return way;
}
Way bookmarks(int level) {
    Way way;
    way.kind = Way::Kind::Bookmarks;
    way.level = level;
    return way;
}
// These pages are counted from 0, unlike those in the text of ranges: blank({2, 6, 7}) means pages
// 3, 7 and 8.
Way blank(std::vector<int> pages) {
    Way way;
    way.kind = Way::Kind::BlankPages;
    way.blank = std::move(pages);
    return way;
}

// Both ends are included, and the list runs downwards when from is larger than to: markers(3, 1)
// gives r-3, r-2, r-1, and markers(5, 5) gives r-5 alone.
QStringList markers(int from, int to, const char* name = "r") {
    QStringList list;
    for (int n = from; from <= to ? n <= to : n >= to; n += from <= to ? 1 : -1)
        list.append(QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(n));
    return list;
}

// The split of `input` into `folder`; what it fails with, said in the run's words, fails the
// test (and gives no result).
std::optional<split::SplitResult> splitOrSay(const QString& input, const QString& folder,
                                             const Way& way, const pdf::RunHooks& hooks = {}) {
    try {
        return split::splitFile(input, folder, hooks, 0, way);
    } catch (const pdf::Error& error) {
        // The function is called directly because the QFAIL macro holds a plain return, which does
        // not compile in a function with a result. qFail only records the failure and the test
        // runs on, so each caller has to return when it gets no result.
        QTest::qFail(qPrintable(describeFailure(error)), __FILE__, __LINE__);
        return std::nullopt;
    }
}

}  // namespace

// Qt Test finds the private slots by reflection and runs each test once for every row of the slot
// of the same name ending in _data. Tests that write files make their own temporary folders, so
// none depends on what another left or on the order they run in.
class TestSplitWays : public QObject {
    Q_OBJECT

  private slots:
    void namesOfParts_data();
    void namesOfParts();
    void reportCutEachWay_data();
    void reportCutEachWay();
    void sizeWayKeepsEveryFileWithin();
    void oddBookmarksAreTold();
    void wayThatDoesNotFitIsRefused_data();
    void wayThatDoesNotFitIsRefused();
    void stoppedMidwayKeepsWholeParts();
    void partsOfAProtectedFileStayProtected();
};

void TestSplitWays::namesOfParts_data() {
    QTest::addColumn<std::vector<int>>("pages");  // of the part, from 0
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    QTest::newRow("a page") << std::vector<int>{6} << QString() << u"見積書-div-007.pdf"_qs;
    QTest::newRow("several pages")
        << std::vector<int>{0, 1, 2, 3, 4} << QString() << u"見積書-div-001-005.pdf"_qs;
    // Three digits are the least width, not a limit: indexes 998 to 1000 become 999 and 1001, with
    // no zero before the first to match the four digits of the last.
    QTest::newRow("past a thousand")
        << std::vector<int>{998, 999, 1000} << QString() << u"見積書-div-999-1001.pdf"_qs;
    QTest::newRow("a bookmark's part")
        << std::vector<int>{3, 4, 5} << u"第1章 概要"_qs << u"見積書-div-004-006-第1章 概要.pdf"_qs;
    // Each reserved character becomes its full-width form, so the title stays readable in the
    // name.
    QTest::newRow("characters Windows reserves")
        << std::vector<int>{0, 1} << u"A/B: \"C\" <D> | E? *"_qs
        << u"見積書-div-001-002-A／B： ＂C＂ ＜D＞ ｜ E？ ＊.pdf"_qs;
    // The line break turns into a space, and the dots and spaces at the end go, since Windows does
    // not keep them at the end of a name.
    QTest::newRow("trailing dots and spaces, a line break")
        << std::vector<int>{0, 1} << u"まとめ\n（案）. . "_qs
        << u"見積書-div-001-002-まとめ （案）.pdf"_qs;
    // Once trimmed, the title is empty, and the name must then end after the page numbers without
    // a dangling hyphen.
    QTest::newRow("a title of nothing but spaces")
        << std::vector<int>{0, 1} << u"   "_qs << u"見積書-div-001-002.pdf"_qs;
}

void TestSplitWays::namesOfParts() {
    QFETCH(std::vector<int>, pages);
    QFETCH(QString, title);
    QFETCH(QString, name);
    // The number shown for each page index: index 6 gives 7. The list runs to 1200 so that it
    // covers index 1000, the highest that the rows use.
    std::vector<int> numbers;
    for (int n = 1; n <= 1200; ++n)
        numbers.push_back(n);
    QCOMPARE(split::partNames(u"見積書"_qs, {{pages, title}}, numbers, u"C:/書類"_qs),
             QStringList{name});
}

void TestSplitWays::reportCutEachWay_data() {
    QTest::addColumn<Way>("way");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<QStringList>>("pages");     // each file's pages, by their markers
    // A line reads level, title, page within the part counted from 0, then open for a bookmark
    // with children or leaf for one without. In a part of pages 1-3, chapter 1 on page 2 is
    // therefore "1 第1章 概要 -> 1 open".
    QTest::addColumn<QList<QStringList>>("outlines");  // each file's bookmarks
    const QStringList none;
    // A default Way cuts at each page. Only the first and last names are listed, as the test
    // compares just these and the count of 12 for this way.
    QTest::newRow("a page each") << Way{}
                                 << QStringList{u"報告書-div-001.pdf"_qs, u"報告書-div-012.pdf"_qs}
                                 << QList<QStringList>{markers(1, 1), markers(12, 12)}
                                 << QList<QStringList>{none, none};
    // "11-" has no end and runs to the last page, 12. The part of page 5 keeps chapter 2 with 2.1
    // but not 2.2, whose page 7 is in none of the ranges.
    QTest::newRow("ranges, pages in none left out")
        << ranges(u"1-3, 5, 11-"_qs)
        << QStringList{u"報告書-div-001-003.pdf"_qs, u"報告書-div-005.pdf"_qs,
                       u"報告書-div-011-012.pdf"_qs}
        << QList<QStringList>{markers(1, 3), markers(5, 5), markers(11, 12)}
        << QList<QStringList>{{u"1 第1章 概要 -> 1 open"_qs, u"2 1.1 背景 -> 1 leaf"_qs,
                               u"2 1.2 目的 -> 2 leaf"_qs},
                              {u"1 第2章 方法 -> 0 open"_qs, u"2 2.1 調査 -> 0 leaf"_qs},
                              {u"1 付録: 資料/一覧 -> 0 leaf"_qs}};
    // The mark between the numbers is the Japanese long vowel sign, easily typed for a hyphen, and
    // it has to be read as one. The pages come out as 3, 2, 1, while the bookmarks keep the order
    // of the source, so 1.2 comes last though it leads to the first page.
    QTest::newRow("a range the other way round")
        << ranges(u"3ー1"_qs) << QStringList{u"報告書-div-003-001.pdf"_qs}
        << QList<QStringList>{markers(3, 1)}
        << QList<QStringList>{{u"1 第1章 概要 -> 1 open"_qs, u"2 1.1 背景 -> 1 leaf"_qs,
                               u"2 1.2 目的 -> 0 leaf"_qs}};
    // Twelve pages give 5, 5 and 2. Chapter 2 starts on page 5, the last of the first file, so 2.2
    // on page 7 lands in the second file without its parent and moves up to level 1.
    QTest::newRow("every five pages, the last shorter")
        << every(5)
        << QStringList{u"報告書-div-001-005.pdf"_qs, u"報告書-div-006-010.pdf"_qs,
                       u"報告書-div-011-012.pdf"_qs}
        << QList<QStringList>{markers(1, 5), markers(6, 10), markers(11, 12)}
        << QList<QStringList>{{u"1 第1章 概要 -> 1 open"_qs, u"2 1.1 背景 -> 1 leaf"_qs,
                               u"2 1.2 目的 -> 2 leaf"_qs, u"1 第2章 方法 -> 4 open"_qs,
                               u"2 2.1 調査 -> 4 leaf"_qs},
                              {u"1 2.2 分析 -> 1 leaf"_qs, u"1 第3章 結果 -> 3 leaf"_qs},
                              {u"1 付録: 資料/一覧 -> 0 leaf"_qs}};
    // The cuts fall at pages 2, 5, 9 and 11. Page 1 comes before the first bookmark and still gets
    // a file, with no title in its name.
    QTest::newRow("the top level's bookmarks, the cover before them")
        << bookmarks(1)
        << QStringList{u"報告書-div-001.pdf"_qs, u"報告書-div-002-004-第1章 概要.pdf"_qs,
                       u"報告書-div-005-008-第2章 方法.pdf"_qs,
                       u"報告書-div-009-010-第3章 結果.pdf"_qs,
                       u"報告書-div-011-012-付録： 資料／一覧.pdf"_qs}
        << QList<QStringList>{markers(1, 1), markers(2, 4), markers(5, 8), markers(9, 10),
                              markers(11, 12)}
        << QList<QStringList>{none,
                              {u"1 第1章 概要 -> 0 open"_qs, u"2 1.1 背景 -> 0 leaf"_qs,
                               u"2 1.2 目的 -> 1 leaf"_qs},
                              {u"1 第2章 方法 -> 0 open"_qs, u"2 2.1 調査 -> 0 leaf"_qs,
                               u"2 2.2 分析 -> 2 leaf"_qs},
                              {u"1 第3章 結果 -> 0 leaf"_qs},
                              {u"1 付録: 資料/一覧 -> 0 leaf"_qs}};
    // Pages 2 and 5 carry both a chapter and its first section. They start one file each, named
    // after the chapter, so eight bookmarks and the cover make seven files and not nine.
    QTest::newRow("down to the second level")
        << bookmarks(2)
        << QStringList{u"報告書-div-001.pdf"_qs,
                       u"報告書-div-002-第1章 概要.pdf"_qs,
                       u"報告書-div-003-004-1.2 目的.pdf"_qs,
                       u"報告書-div-005-006-第2章 方法.pdf"_qs,
                       u"報告書-div-007-008-2.2 分析.pdf"_qs,
                       u"報告書-div-009-010-第3章 結果.pdf"_qs,
                       u"報告書-div-011-012-付録： 資料／一覧.pdf"_qs}
        << QList<QStringList>{markers(1, 1), markers(2, 2),  markers(3, 4),  markers(5, 6),
                              markers(7, 8), markers(9, 10), markers(11, 12)}
        << QList<QStringList>{none,
                              {u"1 第1章 概要 -> 0 open"_qs, u"2 1.1 背景 -> 0 leaf"_qs},
                              {u"1 1.2 目的 -> 0 leaf"_qs},
                              {u"1 第2章 方法 -> 0 open"_qs, u"2 2.1 調査 -> 0 leaf"_qs},
                              {u"1 2.2 分析 -> 0 leaf"_qs},
                              {u"1 第3章 結果 -> 0 leaf"_qs},
                              {u"1 付録: 資料/一覧 -> 0 leaf"_qs}};
    // The indexes are pages 3, 7 and 8. The two neighbours 7 and 8 leave no empty part between
    // them, and the bookmarks 1.2 and 2.2 go with the sheets they lead to.
    QTest::newRow("at blank sheets, which are left out")
        << blank({2, 6, 7})
        << QStringList{u"報告書-div-001-002.pdf"_qs, u"報告書-div-004-006.pdf"_qs,
                       u"報告書-div-009-012.pdf"_qs}
        << QList<QStringList>{markers(1, 2), markers(4, 6), markers(9, 12)}
        << QList<QStringList>{{u"1 第1章 概要 -> 1 open"_qs, u"2 1.1 背景 -> 1 leaf"_qs},
                              {u"1 第2章 方法 -> 1 open"_qs, u"2 2.1 調査 -> 1 leaf"_qs},
                              {u"1 第3章 結果 -> 0 leaf"_qs, u"1 付録: 資料/一覧 -> 2 leaf"_qs}};
}

// Each file: its pages as the source's look, the bookmarks of its pages, the name field with
// the widgets of its pages, the table of contents' links to its own pages (the others cut,
// told once).
void TestSplitWays::reportCutEachWay() {
    QFETCH(Way, way);
    QFETCH(QStringList, files);
    QFETCH(QList<QStringList>, pages);
    QFETCH(QList<QStringList>, outlines);
    // Source, parts and rendered pages have a folder each, so that listing out gives the written
    // parts and nothing else.
    QTemporaryDir dir, out, scratch;
    const QString input = dir.filePath(u"報告書.pdf"_qs);
    writeReport(input);
    const std::optional<split::SplitResult> ran = splitOrSay(input, out.path(), way);
    if (!ran)
        return;
    const split::SplitResult& result = *ran;
    const QStringList written = fixture::filesIn(out.path());
    // For a split, result.pages counts the files written, not the pages in them.
    QCOMPARE(result.pages, static_cast<int>(written.size()));
    if (way.isEachPage()) {
        QCOMPARE(written.size(), 12);
        QCOMPARE(written.front(), files.front());
        QCOMPARE(written.back(), files.back());
        return;  // the split of old, tested on its own
    }
    // The rows list files in the order that matches pages and outlines by index, so a copy is
    // sorted for comparing and files itself stays as it is.
    QStringList expected = files;
    expected.sort();
    QCOMPARE(written, expected);
    for (qsizetype k = 0; k < files.size(); ++k) {
        const QString file = out.filePath(files[k]);
        QString said;
        QVERIFY2(fixture::qpdfCheck(file, &said) == 0, qPrintable(files[k] + u"\n"_qs + said));
        QCOMPARE(fixture::pageMarkerList(file), pages[k]);
        for (qsizetype p = 0; p < pages[k].size(); ++p) {
            // The marker tells which source page to compare with: "r-7" gives 7. This holds for
            // gaps and reversed ranges too, where the position in the part says nothing about the
            // source page.
            const int sourcePage = pages[k][p].section(u'-', 1).toInt();
            QVERIFY2(fixture::renderGray(file, static_cast<int>(p) + 1, scratch.path()) ==
                         fixture::renderGray(input, sourcePage, scratch.path()),
                     qPrintable(files[k] + u" page "_qs + QString::number(p + 1)));
        }
        QCOMPARE(fixture::outlineLines(file), outlines[k]);
        const fixture::Contents contents = fixture::readContents(file);
        QCOMPARE(contents.fieldNames, std::vector<std::string>{"作成者"});
        // Equal counts show that widgets of pages in other parts did not come along with the
        // shared field.
        QCOMPARE(static_cast<qsizetype>(contents.fieldWidgetPages[0].size()), pages[k].size());
    }
    // The cover's links to chapters in other files lost their targets: told once.
    long cut = 0;
    int told = 0;
    for (const pdf::Notice& notice : result.notices) {
        if (notice.kind == pdf::Notice::Kind::LinksToOtherFiles) {
            ++told;
            cut += notice.count;
        }
    }
    QVERIFY2(told <= 1, qPrintable(describeNotices(result.notices)));
    int toOthers = 0;  // of the cover's four links, those to chapters in other files
    // The links stand on page 1, which is in the first part in every row that gets here. With
    // "1-3, 5, 11-" that part holds chapter page 2 but not 5, 9 or 11, so three links are expected
    // to be told, although 5 and 11 exist in other files.
    if (pages.front().contains(u"r-1"_qs)) {
        for (int chapter : {2, 5, 9, 11})
            toOthers += pages.front().contains(u"r-%1"_qs.arg(chapter)) ? 0 : 1;
    }
    QCOMPARE(cut, static_cast<long>(toOthers));
    // A link lost to the split has its own kind of notice, so the general LinksCut must not turn
    // up as well.
    for (const pdf::Notice& notice : result.notices)
        QVERIFY2(notice.kind != pdf::Notice::Kind::LinksCut,
                 qPrintable(describeNotices(result.notices)));
}

// Each file as many pages as stay within the size, a page larger alone a file of its own,
// told; the cut is the one the planner showed, unless a file came out over.
void TestSplitWays::sizeWayKeepsEveryFileWithin() {
    QTemporaryDir dir, out;
    const QString input = dir.filePath(u"写真.pdf"_qs);
    writeScan(input);
    Way way;
    way.kind = Way::Kind::MaxSize;
    way.megabytes = 1;
    // The plan is declared outside the block because it outlives the planner, which is gone before
    // the split opens the same file.
    split::Plan plan;
    {
        split::Planner planner(input);
        plan = planner.plan(way);
    }
    QVERIFY(plan.problem.isEmpty());
    const std::optional<split::SplitResult> ran = splitOrSay(input, out.path(), way);
    if (!ran)
        return;
    const split::SplitResult& result = *ran;
    const QStringList written = fixture::filesIn(out.path());
    QStringList all;
    for (const QString& name : written) {
        const QString file = out.filePath(name);
        const QStringList shown = fixture::pageMarkerList(file);
        all += shown;
        QCOMPARE(fixture::qpdfCheck(file), 0);
        // A megabyte here is 1,000,000 bytes, not 1,048,576. Only the part holding page 4 alone
        // may be larger, and it must be, or the case of the oversized page would not be tested.
        if (shown != QStringList{u"s-4"_qs})
            QVERIFY2(QFileInfo(file).size() <= 1'000'000, qPrintable(name));
        else
            QVERIFY(QFileInfo(file).size() > 1'000'000);
    }
    // The names carry page numbers padded with zeros, so going through them in name order gives
    // the pages in source order. Equality then shows that no page is lost, doubled or moved.
    QCOMPARE(all, markers(1, 10, "s"));
    // Three ordinary pages a file give 1-3, 4, 5-7 and 8-10, four files. Two a file would give
    // 1-2, 3, 4, 5-6, 7-8 and 9-10, six. The range leaves room for what each file adds to its
    // pictures.
    QVERIFY(written.size() >= 4 && written.size() <= 6);
    QVERIFY(written.contains(u"写真-div-004.pdf"_qs));
    QCOMPARE(static_cast<size_t>(written.size()), plan.parts.size());
    bool told = false;
    for (const pdf::Notice& notice : result.notices) {
        if (notice.kind == pdf::Notice::Kind::PagesOverSize) {
            told = true;
            // The details name the oversized page by its number in the source, counted from 1.
            QCOMPARE(notice.details, QStringList{u"4"_qs});
        }
    }
    QVERIFY2(told, qPrintable(describeNotices(result.notices)));
}

// Bookmarks that lead nowhere or back to earlier pages: the parts in page order, the odd
// bookmarks told.
void TestSplitWays::oddBookmarksAreTold() {
    QTemporaryDir dir, out;
    const QString input = dir.filePath(u"手順書.pdf"_qs);
    {
        PdfBuilder pdf;
        std::vector<QPDFObjectHandle> pages;
        for (int n = 1; n <= 6; ++n)
            pages.push_back(pdf.addPage("r-" + std::to_string(n)));
        // The outline's order is pages 2, 4, none, 1, so the last entry goes back behind the ones
        // before it and the third has no page at all.
        fixture::addOutline(pdf, {{"準備", pages[1], false, true, {}},
                                  {"作業", pages[3], false, true, {}},
                                  {"行き先なし", QPDFObjectHandle::newNull(), false, true, {}},
                                  {"はじめに", pages[0], false, true, {}}});
        pdf.save(input);
    }
    const split::SplitResult result = split::splitFile(input, out.path(), {}, 0, bookmarks(1));
    // The bookmark that goes back to page 1 still starts and names a part, and the one without a
    // page cuts nothing: three files from four bookmarks.
    QCOMPARE(fixture::filesIn(out.path()),
             (QStringList{u"手順書-div-001-はじめに.pdf"_qs, u"手順書-div-002-003-準備.pdf"_qs,
                          u"手順書-div-004-006-作業.pdf"_qs}));
    bool told = false;
    for (const pdf::Notice& notice : result.notices) {
        if (notice.kind == pdf::Notice::Kind::BookmarksOdd) {
            told = true;
            QCOMPARE(notice.count, 2);
            // The titles are told in the order of the outline, not of the pages.
            QCOMPARE(notice.details, (QStringList{u"行き先なし"_qs, u"はじめに"_qs}));
        }
    }
    QVERIFY2(told, qPrintable(describeNotices(result.notices)));
}

void TestSplitWays::wayThatDoesNotFitIsRefused_data() {
    QTest::addColumn<Way>("way");
    // A fragment of the message, searched for within the whole, so the wording around it may
    // change without breaking the rows.
    QTest::addColumn<QString>("said");
    QTest::newRow("a range past the end") << ranges(u"1-3, 13"_qs) << u"13 ページ目はありません"_qs;
    QTest::newRow("no range") << ranges(u" "_qs) << u"ページ範囲を入力してください"_qs;
    QTest::newRow("letters") << ranges(u"a-b"_qs) << u"読めません"_qs;
    QTest::newRow("more pages a file than the file has") << every(13) << u"1 から 12"_qs;
    // No helper builds a size way, so a lambda called on the spot makes one with a size of zero.
    QTest::newRow("no size") << [] {
        Way way;
        way.kind = Way::Kind::MaxSize;
        way.megabytes = 0;
        return way;
    }() << u"0 より大きい"_qs;
    // All twelve indexes of the report, which leaves no page to put in a file.
    QTest::newRow("every page blank")
        << blank({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) << u"白紙でないページ"_qs;
}

// A way the file does not fit writes nothing and says why; so does the planner before.
void TestSplitWays::wayThatDoesNotFitIsRefused() {
    QFETCH(Way, way);
    QFETCH(QString, said);
    QTemporaryDir dir, out;
    const QString input = dir.filePath(u"報告書.pdf"_qs);
    writeReport(input);
    split::Planner planner(input);
    // The planner reports a bad way in the plan's problem, while splitFile throws for the same
    // way. Both must carry the same fragment, so that the user reads the same reason before and
    // during the run.
    QVERIFY2(planner.plan(way).problem.contains(said), qPrintable(planner.plan(way).problem));
    try {
        split::splitFile(input, out.path(), {}, 0, way);
        QFAIL("split with a way that does not fit");
    } catch (const pdf::Error& error) {
        QCOMPARE(error.failure(), pdf::Failure::CannotCut);
        QVERIFY2(describeFailure(error).contains(said), qPrintable(describeFailure(error)));
    }
    // The way has to be refused before the first file is written, not after some parts are done.
    QVERIFY(fixture::filesIn(out.path()).isEmpty());
    // A file without bookmarks has none to cut at.
    const QString plain = dir.filePath(u"plain.pdf"_qs);
    fixture::writeMarkedPdf(plain, "p", 3);
    split::Planner noBookmarks(plain);
    QCOMPARE(noBookmarks.bookmarkLevels(), 0);
    QVERIFY(!noBookmarks.plan(bookmarks(1)).problem.isEmpty());
    // The report nests sections in chapters, so its deepest level is 2; the file without an
    // outline gives 0 above, and even level 1 is refused there.
    QCOMPARE(split::Planner(input).bookmarkLevels(), 2);
}

// A stop midway keeps the files done from the first on, whole, and counts them.
void TestSplitWays::stoppedMidwayKeepsWholeParts() {
    QTemporaryDir dir, out;
    const QString input = dir.filePath(u"報告書.pdf"_qs);
    writeReport(input);
    pdf::RunHooks hooks;
    // Returning false stops the run. The step counts files and not pages: with three pages a file,
    // the third step comes when 1-3 and 4-6 are done, which gives done 2 of total 4. Other phases
    // always go on, whatever their step.
    hooks.progress = [](const pdf::Progress& progress) {
        return progress.phase != pdf::Progress::Phase::WritingPage || progress.step < 3;
    };
    try {
        split::splitFile(input, out.path(), hooks, 1, every(3));
        QFAIL("not stopped");
    } catch (const pdf::Cancelled& cancelled) {
        QCOMPARE(cancelled.done, 2);
        QCOMPARE(cancelled.total, 4);
    }
    QCOMPARE(fixture::filesIn(out.path()),
             (QStringList{u"報告書-div-001-003.pdf"_qs, u"報告書-div-004-006.pdf"_qs}));
    // The last file before the stop is the one most likely to be cut short, so its pages are read
    // back.
    QCOMPARE(fixture::pageMarkerList(out.filePath(u"報告書-div-004-006.pdf"_qs)), markers(4, 6));
}

// Each part of a protected file needs the file's password, as a page file does, and shows its
// pages with it.
void TestSplitWays::partsOfAProtectedFileStayProtected() {
    QTemporaryDir dir, out;
    const QString plain = dir.filePath(u"report.pdf"_qs);
    const QString input = dir.filePath(u"報告書.pdf"_qs);
    writeReport(plain);
    fixture::encrypt(plain, input, "secret");
    pdf::RunHooks hooks;
    int asked = 0;
    // The hook answers each time but counts the calls: one answer has to serve for reading the
    // source and protecting all three parts.
    hooks.password = [&](const QString&, bool) -> std::optional<QString> {
        ++asked;
        return u"secret"_qs;
    };
    if (!splitOrSay(input, out.path(), every(5), hooks))
        return;
    QCOMPARE(asked, 1);
    const QStringList files{u"報告書-div-001-005.pdf"_qs, u"報告書-div-006-010.pdf"_qs,
                            u"報告書-div-011-012.pdf"_qs};
    QCOMPARE(fixture::filesIn(out.path()), files);
    for (int k = 0; k < 3; ++k) {
        const QString file = out.filePath(files[k]);
        QProcess qpdf;
        QVERIFY(fixture::runTool(qpdf, u"qpdf"_qs, {u"--requires-password"_qs, file}));
        // With --requires-password, qpdf exits with 0 when the file needs a password other than
        // the one given, here none. A file that is not encrypted gives another code and fails.
        QVERIFY2(qpdf.exitCode() == 0, qPrintable(files[k] + u" opens without the password"_qs));
        QCOMPARE(fixture::pageMarkerList(file, "secret"),
                 markers(5 * k + 1, std::min(5 * k + 5, 12)));
        QCOMPARE(fixture::qpdfCheck(file, nullptr, u"secret"_qs), 0);
    }
}

// The guiless main makes a QCoreApplication, so the tests run without a display. The moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSplitWays)
#include "test_split_ways.moc"
