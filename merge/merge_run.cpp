#include "merge/merge_run.h"

#include "paths/paths.h"
#include "pdf/document.h"
#include "pdf/error.h"
#include "pdf/read_ahead.h"
#include "pdf/worker.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <memory>
#include <set>
#include <vector>

namespace merge {

QString outputName(const QString& stem, const QDateTime& when) {
    return stem + u'-' + when.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
           QStringLiteral("_merged.pdf");
}

namespace {

// The pages of an entry in parts that hold no page twice, each copied from a reading of its
// own: a page chosen again is a page of its own, as a file listed again is.
std::vector<std::vector<int>> partsOf(const PageChoice& choice) {
    std::vector<std::vector<int>> parts(1);
    std::set<int> inPart;
    for (int page : choice.pages) {
        if (!inPart.insert(page).second) {
            parts.emplace_back();
            inPart = {page};
        }
        parts.back().push_back(page);
    }
    return parts;
}

// Whether the file's pages are still those its choice was made from. A file listed more than
// once is named with the entry's place in the list (`position`, from 1), since each entry has
// a choice of its own.
void checkChoice(const MergeEntry& entry, const pdf::InputDocument& document, int position,
                 bool listedMoreThanOnce) {
    const PageChoice& choice = entry.choice;
    if (choice.isEveryPage())
        return;
    const int count = document.pageCount();
    bool fits = choice.pageCount <= 0 || choice.pageCount == count;
    for (int page : choice.pages)
        fits = fits && page >= 0 && page < count;
    if (!fits) {
        const QString entryPlace = listedMoreThanOnce
                                       ? QStringLiteral("一覧の %1 番目の項目で、").arg(position)
                                       : QString();
        throw pdf::Error(
            pdf::Failure::PageCountChanged, entry.path,
            entryPlace + QStringLiteral("ページを指定したときは全 %1 ページ、いまは全 %2 ページ。")
                             .arg(choice.pageCount)
                             .arg(count));
    }
}

MergeResult merge(const std::vector<MergeEntry>& entries, const QString& saveDir,
                  const std::function<QDateTime()>& clock, const pdf::RunHooks& hooks,
                  int readers) {
    const int files = static_cast<int>(entries.size());
    QStringList inputs;
    std::vector<std::vector<int>> chosen;  // what each entry's read-ahead reads
    for (const MergeEntry& entry : entries) {
        inputs.append(entry.path);
        std::set<int> pages(entry.choice.pages.begin(), entry.choice.pages.end());
        chosen.emplace_back(pages.begin(), pages.end());
    }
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
    pdf::InputsAhead ahead(inputs, readers, hooks.stopRequested, chosen);
    QHash<QString, int> listings;  // how often each file is listed
    QSet<QString> copiedFiles;
    for (const QString& input : inputs)
        ++listings[input];
    for (int k = 0; k < files; ++k) {
        const MergeEntry& entry = entries[static_cast<size_t>(k)];
        const QString& input = entry.path;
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
        const auto open = [&] {
            return std::make_unique<pdf::InputDocument>(
                input, hooks, [&](int read, int nodes) { reading(0.5 * read / qMax(nodes, 1)); });
        };
        std::unique_ptr<pdf::InputDocument> document = ahead.take(k);
        if (!document)
            document = open();
        checkChoice(entry, *document, k + 1, listings.value(input) > 1);
        const auto copying = [&](int copied, int pages) {
            reading(0.5 + 0.5 * copied / qMax(pages, 1));
        };
        // The top entry stays whole for its document information, and the first entry of a
        // file listed again, so that the later ones' copies are known to be its copies; the
        // merged file reads the data of every other's streams from the input itself.
        const bool firstOfSeveral = listings.value(input) > 1 && !copiedFiles.contains(input);
        copiedFiles.insert(input);
        const bool keepWhole = k == 0 || firstOfSeveral;
        if (entry.choice.isEveryPage()) {
            output.appendAllPages(*document, copying);
            documents.push_back(std::move(document));
            if (!keepWhole)
                documents.back()->releaseParsed();
            continue;
        }
        const std::vector<std::vector<int>> parts = partsOf(entry.choice);
        for (size_t part = 0; part < parts.size(); ++part) {
            if (part > 0)
                document = open();
            std::vector<int> pages = parts[part];
            if (pages.empty()) {  // every page, turned
                for (int index = 0; index < document->pageCount(); ++index)
                    pages.push_back(index);
            }
            output.appendPages(*document, pages, entry.choice.turn, copying);
            documents.push_back(std::move(document));
            if (!(keepWhole && part == 0))
                documents.back()->releaseParsed();
        }
    }
    result.path = paths::join(
        saveDir, outputName(paths::fileStem(entries.empty() ? QString() : inputs[0]), clock()));
    const auto writing = [&](int percent) {
        return tell({pdf::Progress::Phase::Writing, 1, 1, percent,
                     (files + percent / 100.0) / shares, result.path});
    };
    if (!writing(0))
        throw pdf::Cancelled{files, files};
    try {
        output.write(result.path, inputs, writing);
    } catch (pdf::Error& error) {
        // Held by another program past its wait, an earlier file of the name is as it was.
        if (error.failure() == pdf::Failure::FileInUse && error.path() == result.path &&
            QFileInfo(result.path).isFile())
            error.setLeft(-1, {result.path});
        throw;
    }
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
    std::vector<MergeEntry> entries;
    for (const QString& input : inputs)
        entries.push_back({input, {}});
    return mergeEntries(entries, saveDir, clock, hooks, readers);
}

MergeResult mergeEntries(const std::vector<MergeEntry>& entries, const QString& saveDir,
                         const std::function<QDateTime()>& clock, const pdf::RunHooks& hooks,
                         int readers) {
    MergeResult result;
    pdf::runOnLargeStack(hooks, [&](const pdf::RunHooks& worker) {
        result = merge(entries, saveDir, clock, worker, readers);
    });
    return result;
}

}  // namespace merge
