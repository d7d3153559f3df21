// TEMPORARY: a stand-in for the engine's split::Planner and split::partNames, so that the
// window's side of the split ways builds and its tests run before the engine's own land. It is
// no part of the program: remove this file (and its line in CMakeLists.txt) when the engine's
// definitions are merged. It follows the documented behaviour of split/split_ways.h roughly:
// no bookmarks (bookmarkLevels() is 0), sizes estimated from the file's size alone.

#include "split/split_run.h"
#include "split/split_ways.h"

#include "pdf/document.h"
#include "pdf/page_choice.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace split {

QStringList partNames(const QString& stem, const std::vector<Part>& parts,
                      const std::vector<int>& numbers, const QString&) {
    QStringList names;
    const auto number = [&](int index) {
        return index >= 0 && index < static_cast<int>(numbers.size())
                   ? numbers[static_cast<size_t>(index)]
                   : index + 1;
    };
    for (const Part& part : parts) {
        if (part.pages.size() == 1 && part.title.isEmpty()) {
            names.append(outputName(stem, number(part.pages.front())));
            continue;
        }
        QString name = stem + QStringLiteral("-div-%1-%2")
                                  .arg(number(part.pages.front()), 3, 10, QLatin1Char('0'))
                                  .arg(number(part.pages.back()), 3, 10, QLatin1Char('0'));
        if (!part.title.isEmpty())
            name += u'-' + part.title;
        names.append(name + QStringLiteral(".pdf"));
    }
    return names;
}

namespace {
// The interface keeps the numbers in no member of its own: here, beside it (a Planner is
// used on one thread only).
std::vector<int>& numbersOf(const Planner* planner) {
    static thread_local std::map<const Planner*, std::vector<int>> numbers;
    return numbers[planner];
}
}  // namespace

Planner::Planner(const QString& input, const pdf::RunHooks& hooks)
    : document_(std::make_unique<pdf::InputDocument>(input, hooks)) {
    std::vector<int>& numbers = numbersOf(this);
    numbers.clear();
    for (int index = 0; index < document_->pageCount(); ++index)
        numbers.push_back(document_->pageNumber(index));
}

Planner::~Planner() {
    numbersOf(this).clear();
}

int Planner::pageCount() const {
    return document_->pageCount();
}

int Planner::bookmarkLevels() const {
    return 0;
}

const std::vector<int>& Planner::pageNumbers() const {
    return numbersOf(this);
}

Plan Planner::plan(const Way& way, const pdf::StepProgress& progress) {
    Plan plan;
    const int pages = pageCount();
    const auto add = [&](int from, int to) {
        Part part;
        for (int page = from; page <= to; ++page)
            part.pages.push_back(page);
        if (!part.pages.empty())
            plan.parts.push_back(part);
    };
    switch (way.kind) {
        case Way::Kind::EachPage:
        case Way::Kind::Bookmarks:
            for (int page = 0; page < pages; ++page)
                add(page, page);
            break;
        case Way::Kind::Ranges: {
            static const QRegularExpression commas(QStringLiteral("[,、，]"));
            for (const QString& piece : way.ranges.split(commas)) {
                const pdf::PageRange range = pdf::parsePageRange(piece, pages);
                if (!range.problem.isEmpty() || piece.trimmed().isEmpty()) {
                    plan.parts.clear();
                    plan.problem = range.problem.isEmpty() ? QStringLiteral("ページ範囲が空です")
                                                           : range.problem;
                    return plan;
                }
                plan.parts.push_back({range.pages, {}});
            }
            break;
        }
        case Way::Kind::EveryN:
            for (int page = 0; page < pages; page += std::max(way.every, 1))
                add(page, std::min(page + std::max(way.every, 1), pages) - 1);
            break;
        case Way::Kind::MaxSize: {
            const double perPage =
                double(QFileInfo(document_->path()).size()) / std::max(pages, 1) / 1e6;
            const int each = std::max(1, static_cast<int>(way.megabytes / std::max(perPage, 1e-9)));
            for (int page = 0; page < pages; page += each) {
                if (progress)
                    progress(page, pages);
                add(page, std::min(page + each, pages) - 1);
            }
            break;
        }
        case Way::Kind::BlankPages: {
            int from = 0;
            for (int page = 0; page <= pages; ++page) {
                const bool blank = page < pages && std::find(way.blank.begin(), way.blank.end(),
                                                             page) != way.blank.end();
                if (page == pages || blank) {
                    add(from, page - 1);
                    from = page + 1;
                }
            }
            break;
        }
    }
    return plan;
}

}  // namespace split
