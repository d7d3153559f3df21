// A merge entry's pages of one's choosing: which pages, in which order, turned how, and what
// comes along with them (fields, links, bookmarks, tags, labels, protection).

#include "merge/merge_run.h"
#include "pdf/error.h"
#include "tests/support/fixtures.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>

#include <vector>

using fixture::PdfBuilder;

namespace {

// The clock handed to the merges here, so a result does not depend on when the tests run. The
// second merge into one folder in fieldsKeepTheWidgetsOfChosenPages gets a time one second later.
const QDateTime kWhen(QDate(2026, 12, 16), QTime(9, 5, 3));

// Choices count pages from 0, while the markers in the fixtures count from 1: stem "a" with {3, 4}
// gives "a-4", "a-5".
QStringList markers(const QString& stem, const std::vector<int>& pages) {
    QStringList list;
    for (int page : pages)
        list.append(u"%1-%2"_qs.arg(stem).arg(page + 1));
    return list;
}

// upTo(3) gives {0, 1, 2}. A count of 0 gives an empty list, which as a choice would mean every
// page, not none.
std::vector<int> upTo(int count) {
    std::vector<int> all;
    for (int i = 0; i < count; ++i)
        all.push_back(i);
    return all;
}

// Puts the chosen entry first and the files of `after` behind it with a default choice, so they
// are taken whole. A pdf::Error from the run passes through to the caller.
merge::MergeResult mergeChoice(const QString& input, const pdf::PageChoice& choice,
                               const QString& folder, const QStringList& after = {},
                               const pdf::RunHooks& hooks = {}) {
    std::vector<merge::MergeEntry> entries{{input, choice}};
    for (const QString& more : after)
        entries.push_back({more, {}});
    return merge::mergeEntries(
        entries, folder, [] { return kWhen; }, hooks);
}

// Fills the fields directly instead of going through pdf::makeChoice, so a list that names every
// page in order stays a list and reaches the merge as such. `count` has to be the page count of
// the input, or the merge refuses the file.
pdf::PageChoice choose(std::vector<int> pages, int turn, int count) {
    pdf::PageChoice choice;
    choice.pages = std::move(pages);
    choice.turn = turn;
    choice.pageCount = count;
    return choice;
}

// Gives one text per page: the prefix, then the number. Roman numerals are written as "r" and the
// number, so "i" reads as "r1"; any other style shows the bare number. A page without a label
// gives an empty text, so the list is always as long as the document.
QStringList labels(const QString& path) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    QPDFPageLabelDocumentHelper helper(pdf);
    QStringList list;
    const int count = static_cast<int>(pdf.getAllPages().size());
    for (int i = 0; i < count; ++i) {
        QPDFObjectHandle label = helper.getLabelForPage(i);
        QString text;
        if (label.isDictionary()) {
            if (label.getKey("/P").isString())
                text += QString::fromStdString(label.getKey("/P").getUTF8Value());
            // A label may have a prefix and no numbering style; then no number belongs to it and
            // only the prefix is kept.
            if (label.getKey("/S").isName()) {
                const QPDFObjectHandle start = label.getKey("/St");
                // /St is optional in a page label and counts as 1 when it is absent.
                const long long number = start.isInteger() ? start.getIntValue() : 1;
                text += label.getKey("/S").getName() == "/r" ? u"r%1"_qs.arg(number)
                                                             : QString::number(number);
            }
        }
        list.append(text);
    }
    return list;
}

// The share of pixels that differ between two grey pictures of the same size.
double differing(const QImage& a, const QImage& b) {
    // Pictures of different sizes count as wholly different. This also keeps the loop within both
    // pictures, and the null check keeps the division below from dividing by zero, since two null
    // pictures have equal sizes.
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    // Only a grey step of more than 64 out of 255 counts, so slight shading at an edge is not
    // taken for a difference.
    long differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            differ += qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64;
    }
    return static_cast<double>(differ) / (a.width() * a.height());
}

// A page whose picture tells every turn apart: a block in its top left corner and a bar
// along its bottom, on whole pixels at 24 dots per inch.
QPDFObjectHandle blockPage(PdfBuilder& pdf, const std::string& marker, int rotate) {
    // Three units make one pixel at that resolution: the block starts at 10, 200 and measures 100
    // by 54 pixels, and the bar is 10 pixels high. The page is only made here; the caller adds it
    // to the document.
    QPDFObjectHandle page = pdf.page(marker, {}, "0 g 30 600 300 162 re f 0 30 612 30 re f");
    // With 0 the key is left out rather than written as 0, because a /Rotate on the page itself
    // would hide the one inherited from the page tree.
    if (rotate != 0)
        page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
    return page;
}

}  // namespace

// Each test builds its inputs in a temporary folder, merges them and reads the written file back,
// so the checks rest on the output and not on the merge's own account of it. Nothing is carried
// from one test to the next. A slot ending in _data supplies the rows for the slot it is named
// after.
class TestPageChoice : public QObject {
    Q_OBJECT

  private slots:
    void pagesComeInTheOrderChosen_data();
    void pagesComeInTheOrderChosen();
    void aTurnAddsToEachPagesOwn_data();
    void aTurnAddsToEachPagesOwn();
    void fieldsKeepTheWidgetsOfChosenPages();
    void linksAndBookmarksFollowTheChosenPages();
    void tagsOfChosenPagesComeAlong();
    void labelsStayEachPagesOwn();
    void aProtectedInputStaysProtected();
    void aFileChangedSinceItsChoiceIsRefused();
};

// `pages` is the choice and `expected` the pages that should come out, both counted from 0 in a
// file of 10 pages, so 9 is the last.
void TestPageChoice::pagesComeInTheOrderChosen_data() {
    QTest::addColumn<std::vector<int>>("pages");
    QTest::addColumn<int>("turn");
    QTest::addColumn<std::vector<int>>("expected");
    QTest::newRow("first") << std::vector<int>{0} << 0 << std::vector<int>{0};
    QTest::newRow("last") << std::vector<int>{9} << 0 << std::vector<int>{9};
    QTest::newRow("middle") << std::vector<int>{3, 4, 5} << 0 << std::vector<int>{3, 4, 5};
    QTest::newRow("backwards") << std::vector<int>{4, 3, 2, 1, 0} << 0
                               << std::vector<int>{4, 3, 2, 1, 0};
    // A page comes out as often as it is listed: the markers read a-2, a-2, a-3, a-2.
    QTest::newRow("repeated") << std::vector<int>{1, 1, 2, 1} << 0 << std::vector<int>{1, 1, 2, 1};
    QTest::newRow("to the end") << std::vector<int>{7, 8, 9} << 0 << std::vector<int>{7, 8, 9};
    // An empty list stands for every page, so the two columns differ in this row alone.
    QTest::newRow("every page, turned") << std::vector<int>{} << 90 << upTo(10);
    QTest::newRow("every page named, in order") << upTo(10) << 0 << upTo(10);
}

void TestPageChoice::pagesComeInTheOrderChosen() {
    QFETCH(std::vector<int>, pages);
    QFETCH(int, turn);
    QFETCH(std::vector<int>, expected);
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.pdf"_qs), b = dir.filePath(u"b.pdf"_qs);
    fixture::writeMarkedPdf(a, "a", 10);
    fixture::writeMarkedPdf(b, "b", 2);
    // The file b comes after the chosen pages to show that neither the choice nor its turn spills
    // over into the next entry.
    const merge::MergeResult merged = mergeChoice(a, choose(pages, turn, 10), dir.path(), {b});
    QCOMPARE(fixture::pageMarkerList(merged.path),
             markers(u"a"_qs, expected) + markers(u"b"_qs, {0, 1}));
    QCOMPARE(fixture::qpdfCheck(merged.path), 0);
    // The entry after it is copied as ever: unturned.
    const std::vector<int> turns = fixture::pageRotations(merged.path);
    QCOMPARE(turns.back(), 0);
    // The marked pages have no turn of their own, so the chosen turn shows up unchanged.
    QCOMPARE(turns.front(), turn);
}

// The turn is added to the page's own and taken modulo 360: 270 + 270 = 540 comes out as 180, and
// 90 from the page tree + 270 = 360 comes out as 0.
void TestPageChoice::aTurnAddsToEachPagesOwn_data() {
    QTest::addColumn<int>("own");
    QTest::addColumn<bool>("inherited");
    QTest::addColumn<int>("turn");
    QTest::newRow("upright, turned right") << 0 << false << 90;
    QTest::newRow("already right, turned right") << 90 << false << 90;
    QTest::newRow("upside down, turned half") << 180 << false << 180;
    QTest::newRow("left, turned left") << 270 << false << 270;
    QTest::newRow("right from the page tree, turned left") << 90 << true << 270;
    QTest::newRow("left, not turned") << 270 << false << 0;
}

void TestPageChoice::aTurnAddsToEachPagesOwn() {
    QFETCH(int, own);
    QFETCH(bool, inherited);
    QFETCH(int, turn);
    QTemporaryDir dir, scratch;
    const QString input = dir.filePath(u"scan.pdf"_qs);
    {
        PdfBuilder pdf;
        pdf.qpdf().addPage(blockPage(pdf, "scan-1", inherited ? 0 : own), false);
        pdf.qpdf().addPage(blockPage(pdf, "scan-2", inherited ? 0 : own), false);
        // The turn sits on the root of the page tree and the pages have none, so the copy is right
        // only if the inherited value is looked up before the turn is added.
        if (inherited)
            pdf.pagesRoot().replaceKey("/Rotate", QPDFObjectHandle::newInteger(own));
        pdf.save(input);
    }
    // Checks the input first: the rows with an inherited turn would prove nothing if the pages did
    // not really have it.
    QCOMPARE(fixture::pageRotations(input), (std::vector<int>{own, own}));
    // Only the second page is chosen, so page 1 of the result has to be compared with page 2 of
    // the input; renderGray counts pages from 1.
    const merge::MergeResult merged = mergeChoice(input, choose({1}, turn, 2), dir.path());
    QCOMPARE(fixture::pageRotations(merged.path), std::vector<int>{(own + turn) % 360});
    QCOMPARE(fixture::qpdfCheck(merged.path), 0);
    // The judge turns the source's picture itself: the copy shows it so.
    QImage source = QImage::fromData(fixture::renderGray(input, 2, scratch.path()));
    QImage copy = QImage::fromData(fixture::renderGray(merged.path, 1, scratch.path()));
    QVERIFY(!source.isNull() && !copy.isNull());
    // QTransform turns clockwise in image coordinates, as /Rotate does. A quarter turn also swaps
    // width and height, which has to match the copy, or differing() gives 1.0.
    const QImage turned = source.transformed(QTransform().rotate(turn));
    QVERIFY2(differing(turned, copy) < 0.02, qPrintable(u"%1"_qs.arg(differing(turned, copy))));
    // After a half turn the sizes still agree, and it is the moved block and bar that make the
    // difference.
    if (turn != 0)  // and the test would see a page left as it was
        QVERIFY(differing(source, copy) > 0.1);
}

void TestPageChoice::fieldsKeepTheWidgetsOfChosenPages() {
    QTemporaryDir dir;
    const QString input = dir.filePath(u"form.pdf"_qs);
    {
        PdfBuilder pdf;
        std::vector<QPDFObjectHandle> pages;
        for (int i = 1; i <= 4; ++i)
            pages.push_back(pdf.addPage("form-" + std::to_string(i)));
        // This field and the radio group have widgets on all four pages, while "first only" lives
        // on page 1 alone. That covers a field that is kept in part and one that is dropped whole.
        fixture::addFieldOnPages(pdf, pages, "name", "山田");
        fixture::addRadioGroup(pdf, pages, "choice", 2);
        fixture::addTextField(pdf, pages[0], "first only", "x");
        pdf.save(input);
    }
    const merge::MergeResult merged = mergeChoice(input, choose({2, 1}, 0, 4), dir.path());
    QCOMPARE(fixture::qpdfCheck(merged.path), 0);
    const fixture::Contents contents = fixture::readContents(merged.path);
    QCOMPARE(contents.pages, 2);
    // One field each, with a widget on each chosen page and none of the pages left out; the
    // field of page 1 alone is left out with its page.
    QCOMPARE(contents.fieldNames, (std::vector<std::string>{"name", "choice"}));
    QCOMPARE(contents.fieldValues.front(), std::string("山田"));
    // Widgets stay in the order of the input: the one on page 2 comes before the one on page 3.
    // With the choice {2, 1} these pages land at 1 and 0, hence {1, 0} for both fields.
    QCOMPARE(contents.fieldWidgetPages, (std::vector<std::vector<int>>{{1, 0}, {1, 0}}));
    QCOMPARE(contents.widgets, 4);

    // Listed again, the same pages form a second, separate form.
    const QString twice =
        merge::mergeEntries({{input, choose({2}, 0, 4)}, {input, choose({2}, 0, 4)}}, dir.path(),
                            [] { return kWhen.addSecs(1); })
            .path;
    QCOMPARE(fixture::qpdfCheck(twice), 0);
    const fixture::Contents again = fixture::readContents(twice);
    // Two fields for each of the two listings, each with a single widget as only one page is
    // taken: four fields and four widgets.
    QCOMPARE(again.fieldNames.size(), size_t(4));
    QCOMPARE(again.widgets, 4);
}

void TestPageChoice::linksAndBookmarksFollowTheChosenPages() {
    QTemporaryDir dir;
    const QString input = dir.filePath(u"book.pdf"_qs);
    {
        PdfBuilder pdf;
        QPDFObjectHandle p1 = pdf.addPage("book-1"), p2 = pdf.addPage("book-2"),
                         p3 = pdf.addPage("book-3"), p4 = pdf.addPage("book-4");
        fixture::addLink(pdf, p1, p3);
        fixture::addLink(pdf, p3, p1);
        // This link reaches page 2 through a named destination, so names have to be resolved as
        // well as direct targets.
        fixture::addNamedLink(pdf, p4, "second", p2, true);
        fixture::addOutline(
            pdf, {{"Chapter 1", p1, false, true, {{"Section 1.1", p2}, {"Section 1.2", p3}}},
                  {"Chapter 2", p4},
                  {"Notes", QPDFObjectHandle::newNull(), false, true, {{"Note", p2}}}});
        pdf.save(input);
    }
    // Pages 3 and 1, backwards: their links point at each other's copies.
    merge::MergeResult merged = mergeChoice(input, choose({2, 0}, 0, 4), dir.path());
    QCOMPARE(fixture::qpdfCheck(merged.path), 0);
    // Page 3 is now at 0 and links to page 1, now at 1; the link of page 1 goes the other way.
    QCOMPARE(fixture::readContents(merged.path).linkTargets,
             (std::vector<std::vector<int>>{{1}, {0}}));
    QCOMPARE(fixture::outlineLines(merged.path),
             (QStringList{u"1 Chapter 1 -> 1 open"_qs, u"2 Section 1.2 -> 0 leaf"_qs}));
    // Adds up the links and bookmarks reported as cut. A notice about another file gives -1, which
    // no expected count matches, so a wrongly assigned notice fails the test.
    const auto cutOf = [&](const merge::MergeResult& result) {
        long cut = 0;
        for (const pdf::Notice& notice : result.notices) {
            if (notice.kind == pdf::Notice::Kind::LinksCut) {
                if (notice.file != input)
                    return -1L;
                cut += notice.count;
            }
        }
        return cut;
    };
    // "Notes" has no target of its own and goes once its only child is cut, but it is not counted.
    QCOMPARE(cutOf(merged), 3L);  // the bookmarks of section 1.1, chapter 2 and the note

    // Pages 3 and 4: the link to page 1 and the one to page 2 go nowhere, and so do the
    // bookmarks of pages 1 and 2, the sections of pages kept taking their places.
    merged = mergeChoice(input, choose({2, 3}, 0, 4), dir.path());
    QCOMPARE(fixture::qpdfCheck(merged.path), 0);
    // The links themselves stay on their pages; -1 stands for one without a target.
    QCOMPARE(fixture::readContents(merged.path).linkTargets,
             (std::vector<std::vector<int>>{{-1}, {-1}}));
    QCOMPARE(fixture::outlineLines(merged.path),
             (QStringList{u"1 Section 1.2 -> 0 leaf"_qs, u"1 Chapter 2 -> 1 leaf"_qs}));
    QCOMPARE(cutOf(merged), 5L);  // two links; the bookmarks of chapter 1, section 1.1, note
}

void TestPageChoice::tagsOfChosenPagesComeAlong() {
    QTemporaryDir dir;
    const QString input = dir.filePath(u"tagged.pdf"_qs);
    fixture::writeTaggedPdf(input);
    const merge::MergeResult merged = mergeChoice(input, choose({2}, 0, 3), dir.path());
    QCOMPARE(fixture::qpdfCheck(merged.path), 0);
    QCOMPARE(fixture::structureProblems(merged.path), QStringList());
    // What has content on page 3, and nothing of the other pages.
    const QStringList lines = fixture::structureLines(merged.path);
    // The second argument limits the input's structure to the page at index 2, the one chosen.
    QCOMPARE(lines, fixture::structureLines(input, 2));
    // Two empty lists would also compare equal, so this shows that there were tags to carry over.
    QVERIFY(!lines.isEmpty());
}

void TestPageChoice::labelsStayEachPagesOwn() {
    QTemporaryDir dir;
    const QString labelled = dir.filePath(u"labelled.pdf"_qs);
    const QString plain = dir.filePath(u"plain.pdf"_qs);
    {
        PdfBuilder pdf;
        for (int i = 1; i <= 5; ++i)
            pdf.addPage("l-" + std::to_string(i));
        // Pages at 0 and 1 are numbered in roman, and from index 2 decimal numbering starts again
        // at 1. The page at index 3 is therefore "2".
        pdf.qpdf().getRoot().replaceKey("/PageLabels",
                                        pdf.object("<< /Nums [0 << /S /r >> 2 << /S /D >>] >>"));
        pdf.save(labelled);
    }
    fixture::writeMarkedPdf(plain, "p", 6);
    const QString merged =
        merge::mergeEntries({{labelled, choose({3, 0}, 0, 5)}, {plain, choose({4, 5}, 0, 6)}},
                            dir.path(), [] { return kWhen; })
            .path;
    // Page 4 was "2", page 1 "i"; pages 5 and 6 of a file without labels keep their numbers.
    QCOMPARE(labels(merged), (QStringList{u"2"_qs, u"r1"_qs, u"5"_qs, u"6"_qs}));
}

void TestPageChoice::aProtectedInputStaysProtected() {
    QTemporaryDir dir;
    const QString plain = dir.filePath(u"plain.pdf"_qs), locked = dir.filePath(u"locked.pdf"_qs);
    fixture::writeMarkedPdf(plain, "s", 4);
    fixture::encrypt(plain, locked, "secret");
    pdf::RunHooks hooks;
    // The password is given once. When asked again the hook returns nothing, so a refused password
    // is not offered a second time.
    hooks.password = [](const QString&, bool again) -> std::optional<QString> {
        return again ? std::nullopt : std::optional<QString>(u"secret"_qs);
    };
    const merge::MergeResult merged =
        mergeChoice(locked, choose({3, 1}, 180, 4), dir.path(), {}, hooks);
    // The result opens with the input's password and holds pages 4 and 2 in the chosen order.
    QCOMPARE(fixture::pageMarkerList(merged.path, "secret"), (QStringList{u"s-4"_qs, u"s-2"_qs}));
    QCOMPARE(fixture::qpdfCheck(merged.path, nullptr, u"secret"_qs), 0);
    QVERIFY(fixture::qpdfCheck(merged.path) != 0);  // not without the password
}

void TestPageChoice::aFileChangedSinceItsChoiceIsRefused() {
    QTemporaryDir dir, out;
    const QString a = dir.filePath(u"契約書.pdf"_qs), b = dir.filePath(u"b.pdf"_qs);
    fixture::writeMarkedPdf(a, "a", 12);
    fixture::writeMarkedPdf(b, "b", 2);
    // Chosen when it had 10 pages; pages chosen that it still has do not make it the same.
    for (const pdf::PageChoice& choice : {choose({0, 1}, 0, 10), choose({11}, 0, 10)}) {
        // The first choice names pages that exist at either length, the second a page that exists
        // only in the longer file. Both are refused, since the count alone decides.
        try {
            // The unchanged file b comes first, so the refusal concerns a later entry, and the
            // error still has to name that one.
            merge::mergeEntries({{b, {}}, {a, choice}}, out.path(), [] { return kWhen; });
            QFAIL("the run completed");
        } catch (const pdf::Error& error) {
            QCOMPARE(error.failure(), pdf::Failure::PageCountChanged);
            QCOMPARE(error.path(), a);
        }
        // `out` is separate from the folder of the inputs, so anything listed here would be left
        // over from the refused run.
        QCOMPARE(fixture::filesIn(out.path()), QStringList());
    }
}

// The tests need no window system: QImage works under the plain core application this macro sets
// up.
QTEST_GUILESS_MAIN(TestPageChoice)
#include "test_page_choice.moc"
