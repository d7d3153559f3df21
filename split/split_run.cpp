#include "split/split_run.h"

#include "paths/paths.h"
#include "pdf/document.h"
#include "pdf/worker.h"

namespace split {

QString outputName(const QString& stem, int pageNumber) {
    return stem + QStringLiteral("-div-%1.pdf").arg(pageNumber, 3, 10, QLatin1Char('0'));
}

namespace {

SplitResult split(const QString& input, const QString& saveDir, const pdf::RunHooks& hooks) {
    const auto tell = [&](const pdf::Progress& progress) {
        return !hooks.progress || hooks.progress(progress);
    };
    // Opening a big input and looking through its pages for what they share take a while
    // before the first page is written: the window hears of it as it goes, and the run can
    // be stopped there too.
    pdf::ProgressPace pace;
    const auto preparing = [&](double part) {
        if (pace.due() &&
            !tell({pdf::Progress::Phase::Preparing, 1, 1, static_cast<int>(part * 100), 0, input}))
            throw pdf::Cancelled{0, 0};
    };
    pdf::InputDocument document(input, hooks,
                                [&](int read, int nodes) { preparing(0.5 * read / nodes); });
    const int pages = document.pageCount();
    document.dropUnusedSharedResources(
        [&](int done, int total) { preparing(0.5 + 0.25 * done / qMax(total, 1)); });
    document.readStructure(
        [&](int done, int total) { preparing(0.75 + 0.25 * done / qMax(total, 1)); });
    const QString stem = paths::fileStem(input);
    const QStringList inputs{input};
    SplitResult result;
    // Page files are made safe from a power cut all at once at the end (one sync instead of
    // one per file), also when the run stops early: the files it leaves are complete.
    QStringList written;
    const auto syncWritten = [&] { pdf::syncOutputs(saveDir, written); };
    try {
        for (int index = 0; index < pages; ++index) {
            // A page keeps its number in the file, also where entries that are no pages
            // were left out before it.
            const QString name = outputName(stem, document.pageNumber(index));
            if (!tell({pdf::Progress::Phase::WritingPage, index + 1, pages, 0,
                       static_cast<double>(index) / pages, name}))
                throw pdf::Cancelled{index, pages};
            const long warningsBefore = document.warningCount();
            const QString target = paths::join(saveDir, name);
            pdf::OutputDocument page;
            page.appendPage(document, index);
            page.write(target, inputs, {}, pdf::Durability::Batched);
            written.append(target);
            document.noteOutput(target, warningsBefore);
            result.notices.insert(result.notices.end(), page.notices().begin(),
                                  page.notices().end());
            ++result.pages;
        }
    } catch (const pdf::Cancelled&) {
        syncWritten();
        // Heard anywhere, also inside the library: the pages written stay, and are counted.
        throw pdf::Cancelled{result.pages, pages};
    } catch (...) {
        try {
            syncWritten();
        } catch (...) {
            // the first failure is the one to report
        }
        throw;
    }
    syncWritten();
    result.notices.insert(result.notices.begin(), document.notices().begin(),
                          document.notices().end());
    tell({pdf::Progress::Phase::WritingPage, pages, pages, 100, 1.0, QString()});
    return result;
}

}  // namespace

SplitResult splitFile(const QString& input, const QString& saveDir, const pdf::RunHooks& hooks) {
    SplitResult result;
    pdf::runOnLargeStack(
        hooks, [&](const pdf::RunHooks& worker) { result = split(input, saveDir, worker); });
    return result;
}

}  // namespace split
