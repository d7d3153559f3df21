/*
 * Turns typed page ranges into lists of pages and such lists back into text, and builds and words
 * a file's page choice. Parsing cuts the text at commas, splits each piece into numbers and range
 * marks, checks them against the page count and appends the pages both to one flat list and to a
 * group for that piece; the first problem ends it. Writing gathers the pages into runs and joins
 * each run's ends with a dash. Typed numbers count from 1 and stored pages from 0.
 */
#include "pdf/page_choice.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace pdf {
namespace {

// More pages than this in one choice are refused: each is a page of the merged file.
constexpr qint64 kMaxChosenPages = 1'000'000;

QString example() {
    return QStringLiteral("（例: 1-3, 5, 8-）");
}

bool isComma(QChar c) {
    return c == u',' || c == u'、' || c == u'，' || c == u'､';
}

// Hyphens and dashes, and what an input method types for "-" or "~" in Japanese: the long
// vowel mark "ー", the wave dash "〜" and the full-width tilde "～".
bool isRangeMark(QChar c) {
    switch (c.unicode()) {
        case u'-':
        case u'~':
        case 0x2010:  // hyphen
        case 0x2011:  // non-breaking hyphen
        case 0x2012:  // figure dash
        case 0x2013:  // en dash
        case 0x2014:  // em dash
        case 0x2212:  // minus sign
        case 0x301C:  // wave dash
        case 0x30FC:  // katakana long vowel mark
        case 0xFF0D:  // full-width hyphen-minus
        case 0xFF5E:  // full-width tilde
        case 0xFF70:  // half-width long vowel mark
            return true;
        default:
            return false;
    }
}

// 0 to 9 for an ASCII or full-width digit, otherwise -1.
int digitOf(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19)
        return c.unicode() - 0xFF10;
    return -1;
}

// One piece between commas, read as tokens: numbers and range marks.
struct Token {
    bool isNumber = false;
    qint64 number = 0;  // as typed, at most kTooLarge
    QString digits;     // the number in ASCII digits, as typed
};
// Far above any int page count, so a number held at this limit still fails the page check, and
// small enough that ten times it plus a digit fits in qint64.
constexpr qint64 kTooLarge = qint64{1} << 40;

// A space ends a number but adds no token: "1 - 3" gives number, mark, number, while "1 2" is
// refused. Any other character that is no digit or range mark gives nullopt; which orders of
// tokens make sense is left to the caller.
std::optional<std::vector<Token>> tokens(const QString& piece) {
    std::vector<Token> list;
    bool inNumber = false;
    for (QChar c : piece) {
        const int digit = digitOf(c);
        if (digit >= 0) {
            if (!inNumber) {
                // Two numbers with only spaces between them are no range.
                if (!list.empty() && list.back().isNumber)
                    return std::nullopt;
                list.push_back({true, 0, {}});
                inNumber = true;
            }
            Token& number = list.back();
            number.number = std::min(kTooLarge, number.number * 10 + digit);
            number.digits.append(QChar(u'0' + digit));
            continue;
        }
        inNumber = false;
        if (c.isSpace())
            continue;
        if (!isRangeMark(c))
            return std::nullopt;
        list.push_back({false, 0, {}});
    }
    return list;
}

}  // namespace

PageRange parsePageRange(const QString& text, int pageCount) {
    PageRange range;
    if (text.trimmed().isEmpty())
        return range;
    // Pieces before the bad one have already added their pages ("1-3, x" has 0 1 2 by then), so
    // both lists are emptied: a result with a problem carries no pages.
    const auto fail = [&range](const QString& problem) {
        range.pages.clear();
        range.groups.clear();
        range.problem = problem;
        return range;
    };
    // A page of the file, from 1; the problem with it otherwise.
    const auto page = [pageCount](const Token& number) -> std::optional<QString> {
        if (number.number == 0)
            return QStringLiteral("0 ページ目はありません（ページは 1 から数えます）");
        // A number of up to 12 digits is below kTooLarge and so exact; a longer one may have been
        // cut to that limit, so its first 12 typed digits are shown instead.
        if (number.number > pageCount)
            return QStringLiteral("%1 ページ目はありません（全 %2 ページ）")
                .arg(number.digits.size() > 12 ? number.digits.left(12) + QStringLiteral("…")
                                               : QString::number(number.number))
                .arg(pageCount);
        return std::nullopt;
    };
    qint64 chosen = 0;
    QString piece;
    // Reads the piece collected so far, appends its pages to the result and leaves `piece` empty
    // for the next one. Returns the problem, or nullopt when the piece was taken.
    const auto takePiece = [&]() -> std::optional<QString> {
        const QString typed = piece.trimmed();
        piece.clear();
        if (typed.isEmpty())
            return QStringLiteral("「,」の前か後にページがありません") + example();
        const std::optional<std::vector<Token>> read = tokens(typed);
        const auto unreadable = [&typed] {
            return QStringLiteral("「%1」はページの指定として読めません").arg(typed) + example();
        };
        if (!read || read->empty() || read->size() > 3)
            return unreadable();
        const std::vector<Token>& t = *read;
        qint64 from = 0, to = 0;
        if (t.size() == 1 && t[0].isNumber) {  // "5"
            from = to = t[0].number;
        } else if (t.size() == 1) {  // "-"
            return QStringLiteral("「%1」の前にも後にもページがありません").arg(typed) + example();
        } else if (t.size() == 2 && t[0].isNumber && !t[1].isNumber) {  // "8-"
            if (const auto problem = page(t[0]))
                return problem;
            from = t[0].number;
            to = pageCount;
        } else if (t.size() == 2 && !t[0].isNumber && t[1].isNumber) {  // "-3"
            from = 1;
            to = t[1].number;
        } else if (t.size() == 3 && t[0].isNumber && !t[1].isNumber && t[2].isNumber) {
            from = t[0].number;
            to = t[2].number;
        } else {
            return unreadable();
        }
        // After this both ends lie between 1 and pageCount, which the casts to int below rely on.
        for (const Token& number : t) {
            if (number.isNumber) {
                if (const auto problem = page(number))
                    return problem;
            }
        }
        // Counted over all pieces and before the pages are added, so that a choice over the limit
        // is refused without first filling the lists. "5-1" counts 5 - 1 + 1 = 5.
        chosen += (from <= to ? to - from : from - to) + 1;
        if (chosen > kMaxChosenPages)
            return QStringLiteral("指定できるのは合わせて %L1 ページまでです").arg(kMaxChosenPages);
        const int step = from <= to ? 1 : -1;
        std::vector<int>& group = range.groups.emplace_back();
        // The test for the last page comes after the append, so that one loop serves both
        // directions and a single page: "3-1" adds 2, 1, 0.
        for (qint64 p = from;; p += step) {
            range.pages.push_back(static_cast<int>(p - 1));
            group.push_back(static_cast<int>(p - 1));
            if (p == to)
                break;
        }
        return std::nullopt;
    };
    for (QChar c : text) {
        if (!isComma(c)) {
            piece.append(c);
            continue;
        }
        if (const auto problem = takePiece())
            return fail(*problem);
    }
    // The last piece has no comma after it. In "1," it is empty, which is refused like an empty
    // piece anywhere else.
    if (const auto problem = takePiece())
        return fail(*problem);
    return range;
}

namespace {

// The pages in runs, each run's first and last page (counted from 0).
std::vector<std::pair<int, int>> runsOf(const std::vector<int>& pages) {
    std::vector<std::pair<int, int>> runs;
    const size_t count = pages.size();
    for (size_t i = 0; i < count;) {
        size_t end = i;  // the run's last index
        // The first step sets the direction and the run goes on while it holds. Pages 0 1 2 4 give
        // the runs 0-2 and 4-4; 4 3 2 gives one run, but 1 0 gives two, and a repeated page starts
        // a new run.
        if (i + 1 < count && pages[i + 1] == pages[i] + 1) {
            while (end + 1 < count && pages[end + 1] == pages[end] + 1)
                ++end;
        } else if (i + 2 < count && pages[i + 1] == pages[i] - 1 && pages[i + 2] == pages[i] - 2) {
            while (end + 1 < count && pages[end + 1] == pages[end] - 1)
                ++end;
        }
        runs.emplace_back(pages[i], pages[end]);
        i = end + 1;
    }
    return runs;
}

QString joinRuns(const std::vector<int>& pages, QChar dash) {
    QStringList parts;
    for (const auto& [first, last] : runsOf(pages)) {
        parts.append(first == last ? QString::number(first + 1)
                                   : QString::number(first + 1) + dash + QString::number(last + 1));
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace

QString pageRangeText(const std::vector<int>& pages) {
    return joinRuns(pages, u'-');
}

QString describePages(const std::vector<int>& pages) {
    return joinRuns(pages, QChar(0x2013));
}

QString describeTurn(int turn) {
    // In C++ the remainder of a negative number is negative or zero, so 360 is added and the
    // remainder taken again: -90 becomes 270.
    switch (((turn % 360) + 360) % 360) {
        case 90:
            return QStringLiteral("右に 90°");
        case 180:
            return QStringLiteral("180°");
        case 270:
            return QStringLiteral("左に 90°");
        default:
            return {};
    }
}

QString describeChoice(const PageChoice& choice) {
    if (choice.isEveryPage())
        return {};
    // No pages but a turn: the turn applies to the whole file.
    const QString pages = choice.pages.empty()
                              ? QStringLiteral("全ページ")
                              : describePages(choice.pages) + QStringLiteral(" ページ");
    const QString turn = describeTurn(choice.turn);
    return turn.isEmpty() ? pages : pages + QStringLiteral(" ・ ") + turn;
}

PageChoice makeChoice(std::vector<int> pages, int turn, int pageCount) {
    PageChoice choice;
    // An empty list for a file with pages fails this test but is stored as it is, and so still
    // means every page.
    bool everyPage = static_cast<int>(pages.size()) == pageCount;
    for (size_t i = 0; everyPage && i < pages.size(); ++i)
        everyPage = pages[i] == static_cast<int>(i);
    if (!everyPage)
        choice.pages = std::move(pages);
    choice.turn = ((turn % 360) + 360) % 360;
    // Needs the pages and turn set above, since isEveryPage() reads both.
    choice.pageCount = choice.isEveryPage() ? 0 : pageCount;
    return choice;
}

}  // namespace pdf
