/*
 * Writes the bytes to a file in an emptied work folder, then opens, splits and merges that file in
 * turn, filling in the outcome as each step completes. The first pdf::Error or cancellation skips
 * the steps after it, so what was filled in shows how far the run came.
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

// The merge is given this instead of the system clock, so a replay of the same bytes sees the same
// time.
QDateTime fixedClock() {
    return QDateTime(QDate(2026, 12, 16), QTime(9, 5, 3));
}

}  // namespace

Outcome runEngine(const QByteArray& bytes, const QString& workDir) {
    Outcome outcome;
    QDir work(workDir);
    work.removeRecursively();
    QDir().mkpath(workDir);
    const QString input = work.filePath(QStringLiteral("input.pdf"));
    const QString splitDir = work.filePath(QStringLiteral("split"));
    const QString mergeDir = work.filePath(QStringLiteral("merge"));
    {
        QFile file(input);
        // A failed write returns the untouched outcome: no failure set and pages still -1.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return outcome;
    }
    QDir().mkpath(splitDir);
    QDir().mkpath(mergeDir);
    try {
        {
            // The block closes this document before the split opens the same file again.
            pdf::InputDocument document(input, hooks());
            outcome.pages = document.pageCount();
            outcome.warnings = document.warningCount();
        }
        const split::SplitResult split = split::splitFile(input, splitDir, hooks());
        outcome.splitPages = split.pages;
        outcome.splitNotices = static_cast<int>(split.notices.size());
        const merge::MergeResult merged =
            merge::mergeFiles({input, input}, mergeDir, &fixedClock, hooks());
        outcome.mergeNotices = static_cast<int>(merged.notices.size());
        // Opened afresh, so the count comes from the written file: 6 for a 3-page input merged
        // whole.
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
