/*
 * Turns a chosen way of splitting into lists of pages, and those lists into file names. Planning
 * is one switch over the kind of way: a case appends parts made of page indexes from 0, or leaves
 * through a shared helper that empties the parts and sets the problem text. The planner object
 * keeps one open document and passes it to the same free function that plans for any open
 * document. Naming is a separate step that needs only parts and page numbers, so the workers use
 * it again when a file comes out too large and is cut further.
 */
#include "split/split_ways.h"

#include "paths/paths.h"
#include "pdf/document.h"
#include "pdf/page_choice.h"
#include "split/split_run.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace split {
namespace {

constexpr int kMaxBookmarkLevel = 3;

// The longest a path may be for Windows' programs (MAX_PATH, its end mark left out), and the
// longest name a file system takes; both in UTF-16 units.
constexpr qsizetype kMaxPath = 259;
constexpr qsizetype kMaxName = 255;

// Three digits is the least width, not a limit: 7 gives "007" and 1234 stays "1234".
QString padded(int number) {
    return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

// A bookmark's title as part of a file name Windows takes: the characters it reserves in
// their full-width forms, control characters and line breaks as spaces, spaces run together,
// no dot or space at the end.
QString nameSafe(const QString& title) {
    static const QString kReserved = QStringLiteral("<>:\"/\\|?*");
    static const QString kFullWidth = QStringLiteral("＜＞：＂／＼｜？＊");
    QString safe;
    for (QChar c : title) {
        const qsizetype reserved = kReserved.indexOf(c);
        if (reserved >= 0)
            safe.append(kFullWidth[reserved]);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.isSpace())
            safe.append(u' ');
        else
            safe.append(c);
    }
    // This folds runs of spaces and trims both ends, but a dot at the end can hide another space,
    // so the loop peels both in turn: "Notes . ." becomes "Notes". A title of dots alone ends up
    // empty, and the caller then adds nothing to the name.
    safe = safe.simplified();
    while (!safe.isEmpty() && (safe.endsWith(u'.') || safe.endsWith(u' ')))
        safe.chop(1);
    return safe;
}

// The title cut to at most `units` UTF-16 units, never between the two of a pair.
QString cutTo(const QString& text, qsizetype units) {
    if (text.size() <= units)
        return text;
    // With 5 units allowed and a pair at positions 4 and 5, the cut moves back to 4, since half a
    // pair is not a valid character. The dots and spaces are trimmed again below because the cut
    // can leave one at the end that was inside the title before.
    qsizetype end = units;
    if (end > 0 && text[end - 1].isHighSurrogate())
        --end;
    QString cut = text.left(end);
    while (!cut.isEmpty() && (cut.endsWith(u'.') || cut.endsWith(u' ')))
        cut.chop(1);
    return cut;
}

// Windows' reserved device names, which no file's name may be before its first dot.
bool isDeviceName(const QString& name) {
    // Only the part before the first dot counts, in any case: "com1.txt" gives COM1 and matches,
    // while COM0 and COM10 do not.
    const QString base = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QSet<QString> kNames = {u"CON"_qs, u"PRN"_qs, u"AUX"_qs, u"NUL"_qs};
    if (kNames.contains(base))
        return true;
    return base.size() == 4 && (base.startsWith(u"COM"_qs) || base.startsWith(u"LPT"_qs)) &&
           base[3] >= u'1' && base[3] <= u'9';
}

// The pages from `from` to the one before `to`.
std::vector<int> range(int from, int to) {
    std::vector<int> pages;
    for (int page = from; page < to; ++page)
        pages.push_back(page);
    return pages;
}

pdf::Notice noticeOf(pdf::Notice::Kind kind, const QString& file, long count,
                     const QStringList& details) {
    pdf::Notice notice;
    notice.kind = kind;
    notice.file = file;
    notice.count = count;
    notice.details = details;
    return notice;
}

}  // namespace

QStringList partNames(const QString& stem, const std::vector<Part>& parts,
                      const std::vector<int>& numbers, const QString& folder) {
    QStringList names;
    QSet<QString> taken;
    // Parts hold indexes from 0 but names show page numbers; an index that `numbers` does not
    // cover falls back to index + 1.
    const auto numberOf = [&numbers](int index) {
        return index >= 0 && index < static_cast<int>(numbers.size())
                   ? numbers[static_cast<size_t>(index)]
                   : index + 1;
    };
    for (const Part& part : parts) {
        const int first = part.pages.empty() ? 1 : numberOf(part.pages.front());
        const int last = part.pages.empty() ? 1 : numberOf(part.pages.back());
        // The four characters taken off are the extension, which goes back on last, after any
        // title and repeat number.
        QString base = part.pages.size() == 1
                           ? outputName(stem, first).chopped(4)
                           : stem + u"-div-"_qs + padded(first) + u'-' + padded(last);
        const QString title = nameSafe(part.title);
        if (!title.isEmpty()) {
            // The whole path within what Windows' programs take, and the name within what a
            // file system does, with room for " (99)" and ".pdf".
            const qsizetype room =
                std::min(kMaxPath - paths::join(folder, base).size(), kMaxName - base.size()) -
                static_cast<qsizetype>(QStringLiteral("- (99).pdf").size());
            // For a joined path of 60 units whose last 20 are the base, the room is min(259 - 60,
            // 255 - 20) - 10 = 189 units.
            const QString kept = cutTo(title, room);
            if (!kept.isEmpty())
                base += u'-' + kept;
        }
        if (isDeviceName(base))
            base += u'_';
        QString name = base + u".pdf"_qs;
        // Names are compared case-folded, since Windows normally takes two names differing only in
        // case as the same file. A second "a-div-001.pdf" becomes "a-div-001 (2).pdf", and the
        // number rises until the name is free.
        for (int n = 2; taken.contains(name.toCaseFolded()); ++n)
            name = base + QStringLiteral(" (%1).pdf").arg(n);
        taken.insert(name.toCaseFolded());
        names.append(name);
    }
    return names;
}

Planner::Planner(const QString& input, const pdf::RunHooks& hooks)
    : document_(std::make_unique<pdf::InputDocument>(input, hooks)) {
    // The workers prepare their readings with this same call before writing, so the size estimates
    // made here start from a document in a like state.
    document_->dropUnusedSharedResources();
    numbers_.reserve(static_cast<size_t>(document_->pageCount()));
    for (int index = 0; index < document_->pageCount(); ++index)
        numbers_.push_back(document_->pageNumber(index));
}

// Defined here because the header only forward-declares InputDocument, and the unique_ptr needs
// the complete type to delete it.
Planner::~Planner() = default;

int Planner::pageCount() const {
    return document_->pageCount();
}

int Planner::bookmarkLevels() const {
    int deepest = 0;
    for (const pdf::Bookmark& bookmark : document_->bookmarks(kMaxBookmarkLevel)) {
        // A negative page marks a bookmark that leads to no page; a level holding only such
        // bookmarks does not count.
        if (bookmark.page >= 0)
            deepest = std::max(deepest, bookmark.level);
    }
    return deepest;
}

const std::vector<int>& Planner::pageNumbers() const {
    return numbers_;
}

Plan Planner::plan(const Way& way, const pdf::StepProgress& progress) {
    return planParts(*document_, way, progress);
}

Plan planParts(pdf::InputDocument& document, const Way& way, const pdf::StepProgress& progress) {
    Plan plan;
    const int pages = document.pageCount();
    // Clears the parts already collected, so a plan with a problem never carries half a result.
    const auto fail = [&plan](const QString& problem) {
        plan.parts.clear();
        plan.problem = problem;
        return plan;
    };
    switch (way.kind) {
        case Way::Kind::EachPage:
            for (int page = 0; page < pages; ++page)
                plan.parts.push_back({{page}, {}});
            break;
        case Way::Kind::Ranges: {
            if (way.ranges.trimmed().isEmpty())
                return fail(QStringLiteral("ページ範囲を入力してください（例: 1-3, 4-10, 11-）"));
            const pdf::PageRange read = pdf::parsePageRange(way.ranges, pages);
            if (!read.problem.isEmpty())
                return fail(read.problem);
            for (const std::vector<int>& group : read.groups)
                plan.parts.push_back({group, {}});
            break;
        }
        case Way::Kind::EveryN:
            // The upper bound is at least 1, so a document without pages accepts 1 and yields an
            // empty plan instead of an impossible range.
            if (way.every < 1 || way.every > std::max(pages, 1))
                return fail(QStringLiteral("1 から %1 までのページ数を入力してください")
                                .arg(std::max(pages, 1)));
            // Ten pages at 4 a file give indexes 0-3, 4-7 and 8-9; min() shortens the last part.
            for (int from = 0; from < pages; from += way.every)
                plan.parts.push_back({range(from, std::min(pages, from + way.every)), {}});
            break;
        case Way::Kind::Bookmarks: {
            const int level = std::clamp(way.level, 1, kMaxBookmarkLevel);
            // Each bookmark down to the level cuts at its page; the cuts in page order.
            struct Cut {
                int page;
                QString title;
            };
            std::vector<Cut> cuts;
            QStringList odd;
            int last = -1;
            for (const pdf::Bookmark& bookmark : document.bookmarks(level)) {
                // A bookmark pointing backwards is reported as odd but still cuts; one without a
                // page is only reported. For pages 0, 5, 3, 8 the third is odd, as `last` is 5 by
                // then, and the cuts sort to 0, 3, 5, 8.
                if (bookmark.page < 0 || bookmark.page < last) {
                    odd.append(bookmark.title);
                    if (bookmark.page < 0)
                        continue;
                }
                last = std::max(last, bookmark.page);
                cuts.push_back({bookmark.page, bookmark.title});
            }
            if (cuts.empty())
                return fail(level == 1 ? QStringLiteral("このファイルにはしおりがありません")
                                       : QStringLiteral("このファイルには第 %1 階層までのしおりが"
                                                        "ありません")
                                             .arg(level));
            // The sort must be stable: bookmarks on one page keep their document order, which
            // decides whose title the part gets.
            std::stable_sort(cuts.begin(), cuts.end(),
                             [](const Cut& a, const Cut& b) { return a.page < b.page; });
            // Pages before the first bookmark become a part without a title, so that they are not
            // lost.
            if (cuts.front().page > 0)
                plan.parts.push_back({range(0, cuts.front().page), {}});
            for (size_t k = 0; k < cuts.size(); ++k) {
                // Of bookmarks on one page, the first names the part.
                if (k > 0 && cuts[k].page == cuts[k - 1].page)
                    continue;
                // Looks past cuts on the same page for the next differing one: cuts at 0, 4, 4, 9
                // in 12 pages give 0-3, 4-8 and 9-11.
                size_t next = k + 1;
                while (next < cuts.size() && cuts[next].page == cuts[k].page)
                    ++next;
                const int end = next < cuts.size() ? cuts[next].page : pages;
                plan.parts.push_back({range(cuts[k].page, end), cuts[k].title});
            }
            if (!odd.isEmpty())
                plan.notices.push_back(noticeOf(pdf::Notice::Kind::BookmarksOdd, document.path(),
                                                odd.size(), odd.mid(0, 5)));
            break;
        }
        case Way::Kind::MaxSize: {
            // Written as a negated comparison so that NaN, for which every comparison is false, is
            // refused along with zero and negative sizes.
            if (!(way.megabytes > 0) || !std::isfinite(way.megabytes))
                return fail(QStringLiteral("0 より大きいサイズ（MB）を入力してください"));
            const auto limit = static_cast<std::int64_t>(way.megabytes * 1e6);
            QStringList alone;
            std::vector<int> part;
            for (int page = 0; page < pages; ++page) {
                if (progress)
                    progress(page, pages);
                part.push_back(page);
                // The page joins the part on trial, and the whole part is estimated again. If that
                // passes the limit, the page comes off, the part closes without it, and the page
                // opens the next one.
                if (part.size() > 1 && document.estimateBytes(part) > limit) {
                    part.pop_back();
                    plan.parts.push_back({part, {}});
                    part = {page};
                }
                // The part has one page only right after that page was added, so each page is
                // listed at most once. The list holds page numbers for the reader, not indexes.
                if (part.size() == 1 && document.estimateBytes(part) > limit)
                    alone.append(QString::number(document.pageNumber(page)));
            }
            if (!part.empty())
                plan.parts.push_back({part, {}});
            if (progress)
                progress(pages, pages);
            if (!alone.isEmpty())
                plan.notices.push_back(noticeOf(pdf::Notice::Kind::PagesOverSize, document.path(),
                                                alone.size(), alone));
            break;
        }
        case Way::Kind::BlankPages: {
            std::vector<bool> blank(static_cast<size_t>(pages), false);
            // Indexes outside the document are ignored, and a page listed twice counts once.
            for (int page : way.blank) {
                if (page >= 0 && page < pages)
                    blank[static_cast<size_t>(page)] = true;
            }
            std::vector<int> part;
            // Runs one step past the last page to close the final part; testing for the end first
            // keeps `blank` from being read out of range. With 6 pages and 2 and 3 blank, the
            // parts are 0-1 and 4-5, and the neighbouring blanks make no empty part between them.
            for (int page = 0; page <= pages; ++page) {
                if (page == pages || blank[static_cast<size_t>(page)]) {
                    if (!part.empty())
                        plan.parts.push_back({part, {}});
                    part.clear();
                } else {
                    part.push_back(page);
                }
            }
            // Only a document that has pages can fail here; one without any returns an empty plan
            // and no problem.
            if (plan.parts.empty() && pages > 0)
                return fail(QStringLiteral("白紙でないページがひとつもありません"));
            break;
        }
    }
    return plan;
}

}  // namespace split
