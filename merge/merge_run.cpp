#include "merge/merge_run.h"

#include "paths/paths.h"
#include "pdf/document.h"
#include "pdf/read_ahead.h"
#include "pdf/worker.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <vector>

namespace merge {

QString outputName(const QString& stem, const QDateTime& when) {
    return stem + u'-' + when.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
           QStringLiteral("_merged.pdf");
}

namespace {

MergeResult merge(const QStringList& inputs, const QString& saveDir,
                  const std::function<QDateTime()>& clock, const pdf::RunHooks& hooks,
                  int readers) {
    const int files = static_cast<int>(inputs.size());
    // Reading each input is one share of the run, and writing the merged file one more.
    const double shares = files + 1.0;
    const auto tell = [&](const pdf::Progress& progress) {
        return !hooks.progress || hooks.progress(progress);
    };
    // Each entry is a document of its own, so a file listed twice is copied twice.
    std::vector<std::unique_ptr<pdf::InputDocument>> documents;
    documents.reserve(static_cast<size_t>(files));
    pdf::OutputDocument output;
    MergeResult result;
    pdf::ProgressPace pace;
    // The next files are opened while one is copied. Declared after the documents, so that
    // it stops before they go.
    pdf::InputsAhead ahead(inputs, readers, hooks.stopRequested);
    QHash<QString, int> listings;  // how often each file is listed
    QSet<QString> copiedFiles;
    for (const QString& input : inputs)
        ++listings[input];
    for (const QString& input : inputs) {
        const int k = static_cast<int>(documents.size());
        if (!tell({pdf::Progress::Phase::Reading, k + 1, files, 0, k / shares, input}))
            throw pdf::Cancelled{k, files};
        // A big input takes a while to open and to copy: the window hears of it as it goes,
        // the first half of the input's share for opening it, the second for copying.
        const auto reading = [&](double part) {
            if (!pace.due())
                return;
            const int percent = static_cast<int>(part * 100);
            if (!tell({pdf::Progress::Phase::Reading, k + 1, files, percent, (k + part) / shares,
                       input}))
                throw pdf::Cancelled{k, files};
        };
        std::unique_ptr<pdf::InputDocument> document = ahead.take(k);
        if (!document) {
            document = std::make_unique<pdf::InputDocument>(
                input, hooks, [&](int read, int nodes) { reading(0.5 * read / qMax(nodes, 1)); });
        }
        documents.push_back(std::move(document));
        output.appendAllPages(*documents.back(), [&](int copied, int pages) {
            reading(0.5 + 0.5 * copied / qMax(pages, 1));
        });
        // The merged file reads the data of its streams from the input itself. The top entry
        // stays whole for its document information, and the first entry of a file listed
        // again, so that the later ones' copies are known to be its copies.
        const bool firstOfSeveral = listings.value(input) > 1 && !copiedFiles.contains(input);
        copiedFiles.insert(input);
        if (k > 0 && !firstOfSeveral)
            documents.back()->releaseParsed();
    }
    result.path = paths::join(saveDir, outputName(paths::fileStem(inputs.value(0)), clock()));
    const auto writing = [&](int percent) {
        return tell({pdf::Progress::Phase::Writing, 1, 1, percent,
                     (files + percent / 100.0) / shares, result.path});
    };
    if (!writing(0))
        throw pdf::Cancelled{files, files};
    output.write(result.path, inputs, writing);
    // A file listed twice was read twice and says the same twice: once is enough.
    QStringList told;
    for (const auto& document : documents) {
        if (told.contains(document->path()))
            continue;
        told.append(document->path());
        const pdf::Notices notices = document->notices();
        result.notices.insert(result.notices.end(), notices.begin(), notices.end());
    }
    result.notices.insert(result.notices.end(), output.notices().begin(), output.notices().end());
    // The merged file is protected as one of its entries is: the person should know.
    if (const QString like = output.protectedLike(); !like.isEmpty()) {
        pdf::Notice notice;
        notice.kind = pdf::Notice::Kind::Protected;
        notice.file = like;
        result.notices.push_back(notice);
    }
    return result;
}

}  // namespace

MergeResult mergeFiles(const QStringList& inputs, const QString& saveDir,
                       const std::function<QDateTime()>& clock, const pdf::RunHooks& hooks,
                       int readers) {
    MergeResult result;
    pdf::runOnLargeStack(hooks, [&](const pdf::RunHooks& worker) {
        result = merge(inputs, saveDir, clock, worker, readers);
    });
    return result;
}

}  // namespace merge
