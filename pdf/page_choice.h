#pragma once

#include <QString>

#include <vector>

// The pages a person chooses of a file, as they type and read them ("1-3, 5, 8-"), and the
// turn they give them: a merge entry's choice, and the ranges a split cuts a file into.
// QtCore only.
namespace pdf {

struct PageChoice {
    // Pages counted from 0, in the order given; a page may come more than once, and each time
    // it is a page of its own. Empty: every page in order.
    std::vector<int> pages;
    int turn = 0;       // 0, 90, 180 or 270 degrees clockwise, on top of each page's own
    int pageCount = 0;  // how many pages the file had when they were chosen (0: none chosen)

    bool isEveryPage() const { return pages.empty() && turn == 0; }
};

// What a typed page range means for a file of `pageCount` pages.
struct PageRange {
    std::vector<int> pages;  // counted from 0, in the order typed; empty: every page
    // The same pages, those of each piece between commas apart ("1-3, 5" => 0 1 2 | 4): the
    // ranges a split cuts the file into.
    std::vector<std::vector<int>> groups;
    QString problem;  // why the text cannot be taken, in plain words; empty when fine
};

// Reads a page range: pages and ranges separated by commas, a range running either way
// ("5-1") and "8-" to the last page, "-3" from the first; a page may come more than once.
// Takes what a Japanese input method types too: full-width digits, "－", "ー", "〜" or "～"
// for the range mark, "、" or "，" for the comma, and spaces anywhere between numbers.
//   "1-3, 5, 8-", 10 pages => 0 1 2 4 7 8 9      "5-1" => 4 3 2 1 0      "2,2" => 1 1
//   "" or "  "             => every page (no pages)
//   "12", 10 pages         => "12 ページ目はありません（全 10 ページ）"
//   "0", "a", "3-x", "-", ",," => a problem each
PageRange parsePageRange(const QString& text, int pageCount);

// The pages as they are typed: "1-3, 5, 8-10"; parsePageRange() reads back the same pages.
QString pageRangeText(const std::vector<int>& pages);

// The pages as they are read: "1–3, 5" (an en dash in ranges). Pages that follow each other
// upwards make a range from two on, downwards from three on ("5–3", but "2, 1").
QString describePages(const std::vector<int>& pages);

// A turn in words: "右に 90°", "180°", "左に 90°" (270), or empty for none.
QString describeTurn(int turn);

// An entry's choice as the list shows it after the path: "1–3, 5 ページ ・ 右に 90°", or
// "全ページ ・ 右に 90°" when every page is turned; empty when there is no choice.
QString describeChoice(const PageChoice& choice);

// The choice made of `pages` (as parsePageRange gives them) and `turn` for a file of
// `pageCount` pages. Every page in order is no list of pages, so that every page without a
// turn is no choice at all (isEveryPage()).
PageChoice makeChoice(std::vector<int> pages, int turn, int pageCount);

}  // namespace pdf
