/*
 * Writes one input to disk and takes it through opening, a split into pages, a second split in a
 * drawn way, and a merge with itself, whose result is opened again to count its pages. The steps
 * share one Outcome, filled as they complete, so a count still at -1 belongs to a step that did
 * not finish. Opening comes first because drawnWay needs the page count.
 */
#include "fuzz/engine_run.h"

#include "merge/merge_run.h"
#include "pdf/document.h"
#include "pdf/hooks.h"
#include "split/split_run.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace fuzzrun {

namespace {

// Answers the seeds' password once per file, then gives up as a person would.
pdf::RunHooks hooks() {
    pdf::RunHooks hooks;
    hooks.password = [](const QString&, bool again) -> std::optional<QString> {
        if (again)
            return std::nullopt;
        return QString::fromLatin1(kPassword);
    };
    return hooks;
}

// Gives the same instant at each call, so that replaying an input does not vary with the time of
// day.
QDateTime fixedClock() {
    return QDateTime(QDate(2026, 12, 16), QTime(9, 5, 3));
}

// A way of splitting and its number, drawn from the input's last two bytes, so that the
// fuzzer reaches every way.
split::Way drawnWay(const QByteArray& bytes, int pages) {
    split::Way way;
    if (bytes.size() < 2)
        return way;
    // The cast keeps bytes from 0x80 up positive; as a signed char, 0xFF would give -1 % 6 = -1,
    // which no case names.
    const auto kind = static_cast<unsigned char>(bytes[bytes.size() - 1]) % 6;
    const int number = static_cast<unsigned char>(bytes[bytes.size() - 2]);
    // Stays within 1 to pages: number 200 with 7 pages gives 200 % 7 + 1 = 5.
    const int page = pages > 0 ? number % pages + 1 : 1;
    switch (kind) {
        case 0:
            break;
        case 1:
            way.kind = split::Way::Kind::Ranges;
            // The ranges overlap on purpose: page 5 gives "5-, 1-5, 5", with page 5 in all three.
            way.ranges = QStringLiteral("%1-, 1-%1, %1").arg(page);
            break;
        case 2:
            way.kind = split::Way::Kind::EveryN;
            way.every = page;
            break;
        case 3:
            way.kind = split::Way::Kind::Bookmarks;
            way.level = number % 3 + 1;
            break;
        case 4:
            way.kind = split::Way::Kind::MaxSize;
            // Runs from 1/512 to 256/512, so the limit is never zero.
            way.megabytes = (number + 1) / 512.0;
            break;
        default:
            way.kind = split::Way::Kind::BlankPages;
            // Indexes count from 0 in steps of 2 to 5: number 5 with 7 pages marks 0, 3 and 6.
            for (int p = 0; p < pages; p += number % 4 + 2)
                way.blank.push_back(p);
            break;
    }
    return way;
}

}  // namespace

Outcome runEngine(const QByteArray& bytes, const QString& workDir) {
    Outcome outcome;
    QDir work(workDir);
    // Also clears what a run left behind when another exception skipped the removal at the end.
    work.removeRecursively();
    QDir().mkpath(workDir);
    const QString input = work.filePath(QStringLiteral("input.pdf"));
    const QString splitDir = work.filePath(QStringLiteral("split"));
    const QString mergeDir = work.filePath(QStringLiteral("merge"));
    {
        // The scope closes the file, flushing its buffer, before the engine opens it by path.
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return outcome;
    }
    QDir().mkpath(splitDir);
    QDir().mkpath(mergeDir);
    try {
        {
            pdf::InputDocument document(input, hooks());
            outcome.pages = document.pageCount();
            outcome.warnings = document.warningCount();
        }
        const split::SplitResult split = split::splitFile(input, splitDir, hooks());
        outcome.splitPages = split.pages;
        outcome.splitNotices = static_cast<int>(split.notices.size());
        const QString wayDir = work.filePath(QStringLiteral("way"));
        QDir().mkpath(wayDir);
        try {
            outcome.wayFiles =
                split::splitFile(input, wayDir, hooks(), 0, drawnWay(bytes, outcome.pages)).pages;
        } catch (const pdf::Error& error) {
            // A way the file does not fit (bookmarks it has not) is refused as it should be;
            // any other failure is the file's, as the split of its pages found.
            if (error.failure() != pdf::Failure::CannotCut)
                throw;
        }
        const merge::MergeResult merged =
            merge::mergeFiles({input, input}, mergeDir, &fixedClock, hooks());
        outcome.mergeNotices = static_cast<int>(merged.notices.size());
        pdf::InputDocument again(merged.path, hooks());
        outcome.mergedPages = again.pageCount();
    } catch (const pdf::Error& error) {
        outcome.failure = error.failure();
        outcome.detail = error.detail();
    } catch (const pdf::Cancelled&) {
        outcome.stoppedByCancel = true;
    }
    work.removeRecursively();
    return outcome;
}

}  // namespace fuzzrun
