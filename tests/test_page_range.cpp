// A page range as it is typed ("1-3, 5, 8-") and an entry's choice as it is read
// ("1–3, 5 ページ ・ 右に 90°").

#include "pdf/page_choice.h"

#include <QTest>

#include <vector>

using namespace Qt::StringLiterals;
using Pages = std::vector<int>;
// Test columns carry their values through QVariant, which has to know the type that addColumn and
// QFETCH name.
Q_DECLARE_METATYPE(Pages)

class TestPageRange : public QObject {
    Q_OBJECT

  private slots:
    void pagesTaken_data();
    void pagesTaken();
    void problems_data();
    void problems();
    void typedFormReadsBack_data();
    void typedFormReadsBack();
    void choiceInWords_data();
    void choiceInWords();
    void everyPageIsNoList_data();
    void everyPageIsNoList();
};

// Typed numbers count from 1 and the resulting pages from 0: "1-3, 5, 8-" in a file of 10 gives 0
// to 2, 4, and 7 to 9, the open range ending at the last page.
void TestPageRange::pagesTaken_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<Pages>("pages");
    QTest::newRow("pages, a range and one to the end")
        << u"1-3, 5, 8-"_s << 10 << Pages{0, 1, 2, 4, 7, 8, 9};
    // A range whose start is larger than its end counts down; it is not an error.
    QTest::newRow("backwards") << u"5-1"_s << 10 << Pages{4, 3, 2, 1, 0};
    QTest::newRow("a page twice") << u"2,2"_s << 10 << Pages{1, 1};
    // Empty text is valid and gives an empty list, which stands for every page.
    QTest::newRow("empty: every page") << u""_s << 10 << Pages{};
    QTest::newRow("only spaces: every page") << u" 　 "_s << 10 << Pages{};
    QTest::newRow("one page") << u"7"_s << 10 << Pages{6};
    QTest::newRow("the last page") << u"10"_s << 10 << Pages{9};
    QTest::newRow("the last page to the end") << u"10-"_s << 10 << Pages{9};
    QTest::newRow("from the first") << u"-3"_s << 10 << Pages{0, 1, 2};
    QTest::newRow("a range of one") << u"4-4"_s << 10 << Pages{3};
    // Overlapping ranges are not merged: pages 2 and 3 are taken once for each range that holds
    // them.
    QTest::newRow("ranges that overlap") << u"1-3,2-4"_s << 5 << Pages{0, 1, 2, 1, 2, 3};
    QTest::newRow("leading zeros") << u"03"_s << 10 << Pages{2};
    QTest::newRow("spaces anywhere") << u" 1 - 3 ,5 "_s << 10 << Pages{0, 1, 2, 4};
    // Input methods often leave digits, commas and dashes in full-width form, so these rows must
    // give the same pages as their ASCII counterparts.
    QTest::newRow("full-width digits and marks") << u"１－３、５"_s << 10 << Pages{0, 1, 2, 4};
    QTest::newRow("wave dash and full-width comma") << u"２〜４，６"_s << 10 << Pages{1, 2, 3, 5};
    QTest::newRow("full-width tilde and space") << u"８～　１０"_s << 10 << Pages{7, 8, 9};
    QTest::newRow("long vowel mark, as an IME types -") << u"１ー２"_s << 10 << Pages{0, 1};
    // describePages writes ranges with this dash, so text copied from what is shown can be typed
    // back in.
    QTest::newRow("en dash, as the list shows ranges") << u"1–3"_s << 10 << Pages{0, 1, 2};
    QTest::newRow("ideographic space between") << u"1、　2"_s << 10 << Pages{0, 1};
}

void TestPageRange::pagesTaken() {
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(Pages, pages);
    const pdf::PageRange range = pdf::parsePageRange(text, count);
    // Compared before the pages, so that a failing row shows the message the parser gave.
    QCOMPARE(range.problem, QString());
    QCOMPARE(range.pages, pages);
}

void TestPageRange::problems_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("problem");
    // Ends the messages about text that cannot be read as pages. Messages about a page that does
    // not exist, or about too many pages, go without it.
    const QString example = u"（例: 1-3, 5, 8-）"_s;
    QTest::newRow("past the end") << u"12"_s << 10 << u"12 ページ目はありません（全 10 ページ）"_s;
    QTest::newRow("past the end, full-width")
        << u"１２"_s << 10 << u"12 ページ目はありません（全 10 ページ）"_s;
    QTest::newRow("a range past the end")
        << u"8-11"_s << 10 << u"11 ページ目はありません（全 10 ページ）"_s;
    // An open range would run from 3 to 2 here. It must not be taken for a backwards range; the
    // missing start page is reported instead.
    QTest::newRow("a range that starts past the end")
        << u"3-"_s << 2 << u"3 ページ目はありません（全 2 ページ）"_s;
    QTest::newRow("backwards from past the end")
        << u"11-1"_s << 10 << u"11 ページ目はありません（全 10 ページ）"_s;
    // Twenty digits do not fit into 64 bits, so the number has to be refused without overflowing.
    // The message shows the first twelve digits and an ellipsis.
    QTest::newRow("a number too large for any file")
        << u"99999999999999999999"_s << 10
        << u"999999999999… ページ目はありません（全 10 ページ）"_s;
    QTest::newRow("a file without pages")
        << u"1"_s << 0 << u"1 ページ目はありません（全 0 ページ）"_s;
    QTest::newRow("page 0") << u"0"_s << 10
                            << u"0 ページ目はありません（ページは 1 から数えます）"_s;
    QTest::newRow("a range from 0")
        << u"0-3"_s << 10 << u"0 ページ目はありません（ページは 1 から数えます）"_s;
    QTest::newRow("letters") << u"a"_s << 10 << u"「a」はページの指定として読めません"_s + example;
    QTest::newRow("a range to letters")
        << u"3-x"_s << 10 << u"「3-x」はページの指定として読めません"_s + example;
    QTest::newRow("two range marks")
        << u"1-2-3"_s << 10 << u"「1-2-3」はページの指定として読めません"_s + example;
    QTest::newRow("numbers with only a space between")
        << u"1 2"_s << 10 << u"「1 2」はページの指定として読めません"_s + example;
    QTest::newRow("a decimal point")
        << u"1.5"_s << 10 << u"「1.5」はページの指定として読めません"_s + example;
    QTest::newRow("a range mark alone")
        << u"-"_s << 10 << u"「-」の前にも後にもページがありません"_s + example;
    QTest::newRow("two commas") << u",,"_s << 10
                                << u"「,」の前か後にページがありません"_s + example;
    QTest::newRow("a comma at the end")
        << u"1,"_s << 10 << u"「,」の前か後にページがありません"_s + example;
    // The parts are judged from left to right: "x" is reported although page 40 does not exist
    // either.
    QTest::newRow("the first problem is told")
        << u"1, x, 40"_s << 10 << u"「x」はページの指定として読めません"_s + example;
    QTest::newRow("a problem after good pages")
        << u"1-3, 40"_s << 10 << u"40 ページ目はありません（全 10 ページ）"_s;
    // Each part is valid by itself, but eleven times 100,000 pages makes 1,100,000, which is over
    // the limit for the whole list.
    QTest::newRow("more pages than a merge takes")
        << u"1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-"_s << 100000
        << u"指定できるのは合わせて 1,000,000 ページまでです"_s;
}

void TestPageRange::problems() {
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(QString, problem);
    const pdf::PageRange range = pdf::parsePageRange(text, count);
    QCOMPARE(range.problem, problem);
    // No pages are returned with a problem, not even the good ones before it. As an empty list
    // otherwise means every page, a caller has to look at `problem` first.
    QCOMPARE(range.pages, Pages{});
}

// `typed` is the text for the input field, with plain hyphens, and `read` the one for display,
// with en dashes.
void TestPageRange::typedFormReadsBack_data() {
    QTest::addColumn<Pages>("pages");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("read");
    // The last range is written "8-10" and not "8-", since the writer is given only the pages and
    // not the length of the file.
    QTest::newRow("ranges and a page")
        << Pages{0, 1, 2, 4, 7, 8, 9} << u"1-3, 5, 8-10"_s << u"1–3, 5, 8–10"_s;
    QTest::newRow("two pages in order") << Pages{0, 1} << u"1-2"_s << u"1–2"_s;
    QTest::newRow("backwards") << Pages{4, 3, 2, 1, 0} << u"5-1"_s << u"5–1"_s;
    // Two pages going down stay a list, while two going up become a range; the longer run down in
    // the row above becomes one too.
    QTest::newRow("two pages backwards") << Pages{1, 0} << u"2, 1"_s << u"2, 1"_s;
    QTest::newRow("a page twice") << Pages{1, 1} << u"2, 2"_s << u"2, 2"_s;
    // The run 1 to 3 is taken first, which leaves only 2 and 1, too short a run down to be a
    // range.
    QTest::newRow("up, then down") << Pages{0, 1, 2, 1, 0} << u"1-3, 2, 1"_s << u"1–3, 2, 1"_s;
    QTest::newRow("one page") << Pages{6} << u"7"_s << u"7"_s;
}

void TestPageRange::typedFormReadsBack() {
    QFETCH(Pages, pages);
    QFETCH(QString, typed);
    QFETCH(QString, read);
    QCOMPARE(pdf::pageRangeText(pages), typed);
    QCOMPARE(pdf::describePages(pages), read);
    // Closes the circle: what is written for a list of pages has to give the same list when
    // parsed, in the same order and with its repeats.
    QCOMPARE(pdf::parsePageRange(typed, 10).pages, pages);
}

void TestPageRange::choiceInWords_data() {
    QTest::addColumn<Pages>("pages");
    QTest::addColumn<int>("turn");
    QTest::addColumn<QString>("words");
    QTest::newRow("pages turned right")
        << Pages{0, 1, 2, 4} << 90 << u"1–3, 5 ページ ・ 右に 90°"_s;
    // 270 degrees is told as a quarter turn to the left, the shorter way round.
    QTest::newRow("pages turned left") << Pages{2} << 270 << u"3 ページ ・ 左に 90°"_s;
    QTest::newRow("pages upside down") << Pages{3, 2} << 180 << u"4, 3 ページ ・ 180°"_s;
    QTest::newRow("pages, no turn") << Pages{7, 8, 9} << 0 << u"8–10 ページ"_s;
    QTest::newRow("every page turned") << Pages{} << 90 << u"全ページ ・ 右に 90°"_s;
    // Every page without a turn is no choice at all, so there is nothing to describe.
    QTest::newRow("no choice") << Pages{} << 0 << QString();
}

void TestPageRange::choiceInWords() {
    QFETCH(Pages, pages);
    QFETCH(int, turn);
    QFETCH(QString, words);
    pdf::PageChoice choice;
    choice.pages = pages;
    choice.turn = turn;
    choice.pageCount = 10;
    QCOMPARE(pdf::describeChoice(choice), words);
}

// makeChoice brings equal choices into one form. Every page in order becomes an empty list, and
// without a turn the page count becomes 0 too, as in a default choice.
void TestPageRange::everyPageIsNoList_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("turn");
    QTest::addColumn<Pages>("pages");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<bool>("isEveryPage");
    QTest::newRow("every page typed, no turn") << u"1-4"_s << 0 << Pages{} << 0 << true;
    QTest::newRow("nothing typed, no turn") << u""_s << 0 << Pages{} << 0 << true;
    // The list is dropped but the count stays, because a turned file is still a choice made for a
    // file of 4 pages.
    QTest::newRow("every page typed, turned") << u"1-"_s << 90 << Pages{} << 4 << false;
    // Turns are brought into 0 to 359: 360 becomes 0 and so no turn, while -90 in the next row
    // becomes 270.
    QTest::newRow("a turn all the way round") << u""_s << 360 << Pages{} << 0 << true;
    QTest::newRow("turned left from none") << u""_s << -90 << Pages{} << 4 << false;
    QTest::newRow("every page backwards") << u"4-1"_s << 0 << Pages{3, 2, 1, 0} << 4 << false;
    QTest::newRow("some pages") << u"1-3"_s << 0 << Pages{0, 1, 2} << 4 << false;
    // All four pages are there, but the repeat makes five, so the list has to be kept.
    QTest::newRow("every page, one twice")
        << u"1-4, 4"_s << 0 << Pages{0, 1, 2, 3, 3} << 4 << false;
}

void TestPageRange::everyPageIsNoList() {
    QFETCH(QString, text);
    QFETCH(int, turn);
    QFETCH(Pages, pages);
    QFETCH(int, pageCount);
    QFETCH(bool, isEveryPage);
    // The same count goes to both calls: the parser checks the numbers against it, and makeChoice
    // uses it to tell whether the list is every page.
    const pdf::PageChoice choice =
        pdf::makeChoice(pdf::parsePageRange(text, 4).pages, turn, 4);
    QCOMPARE(choice.pages, pages);
    QCOMPARE(choice.pageCount, pageCount);
    QCOMPARE(choice.isEveryPage(), isEveryPage);
    QVERIFY(choice.turn >= 0 && choice.turn < 360);
}

QTEST_GUILESS_MAIN(TestPageRange)
#include "test_page_range.moc"
