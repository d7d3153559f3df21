#pragma once

#include "paths/paths.h"
#include "pdf/document.h"
#include "pdf/hooks.h"
#include "pdf/notice.h"
#include "pdf/output_file.h"
#include "split/split_run.h"
#include "split/split_ways.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The parts of a split run (split_run.cpp): what its workers share (here), the workers and
// their readings (split_workers.*), the putting in place of the pages done while the workers
// write (split_placing.*), and what the window and the person are told (split_telling.*).
namespace split::detail {

// What the workers of one run share. Every worker has its own reading of the input (the
// library's objects never pass between threads) and takes the next part not yet taken, so
// that the parts done are always nearly the first ones. A part is a file's pages: a page each
// in the split of old, and what the run's way cuts otherwise (split_ways.h); "pages" below
// counts parts.
struct Shared {
    Shared(const QString& input, const QString& saveDir, std::vector<Part> plan,
           const QStringList& names, const pdf::RunHooks& hooks)
        : input(input),
          inputs{input},
          stem(paths::fileStem(input)),
          saveDir(saveDir),
          pages(static_cast<int>(plan.size())),
          parts(std::move(plan)),
          names(names),
          hooks(hooks),
          batch(saveDir),
          done(static_cast<size_t>(pages), false),
          pageNotices(static_cast<size_t>(pages)),
          written(static_cast<size_t>(pages)) {}

    // The file a part is written to, as planned; a page keeps its number in the file, also
    // where entries that are no pages were left out before it.
    QString target(int index) const { return paths::join(saveDir, names[index]); }
    // The files a part done was written to: its planned one, or those it was cut again into
    // (the size way). With `mutex` held, or once the workers are done.
    QStringList targets(int index) const {
        const QStringList& files = written[static_cast<size_t>(index)];
        return files.isEmpty() ? QStringList{target(index)} : files;
    }

    const QString input;
    const QStringList inputs;
    const QString stem;
    const QString saveDir;
    const int pages;  // parts
    const std::vector<Part> parts;
    const QStringList names;     // each part's file, as planned
    std::vector<int> numbers;    // each page's number in the file
    std::int64_t maxBytes = 0;   // the size way's limit of a file; 0: none
    bool pageFiles = true;       // a page each, written as page files (no bookmarks)
    const pdf::RunHooks& hooks;  // callable from any thread: each call is made on the caller's
    pdf::OutputBatch batch;

    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> telling{false};  // one worker at a time tells the window; the others go on
    int shown = 0;                     // the pages taken that the window was told of

    std::mutex mutex;                 // guards what follows
    std::condition_variable changed;  // a page done, the pages' end, or the run's stop
    std::vector<bool> done;
    int doneCount = 0;
    int doneFromFirst = 0;          // the pages done from the first on, without a gap
    int placed = 0;                 // of those, the pages the placer has dealt with
    bool writeBackStarted = false;  // the disk began writing the pages done
    bool writing = true;            // until every worker has finished
    std::vector<pdf::Notices> pageNotices;
    std::vector<QStringList> written;  // the files a part cut again was written to
    std::vector<int> overSize;         // the size way: pages larger alone than its limit
    int failedPage = -1;               // the first page whose file failed, or -1
    std::exception_ptr failure;
    bool cancelled = false;
    std::optional<QString> password;            // what opened the input, for the later workers
    const pdf::InputDocument* first = nullptr;  // the first worker's reading
    std::optional<bool> sharesResources;        // what the first reading found, once it has
    // What later readings take of the first's pages, where they may (see pagesToShare()).
    std::shared_ptr<const pdf::PagesFound> firstPages;
};

// One worker's share: its reading of the input, and the pages it wrote from it.
struct Worker {
    std::unique_ptr<pdf::InputDocument> document;
    long warningsBeforePages = 0;
    // Once it has written its pages: what its reading brought up, kept for the run's report
    // while the reading itself is let go.
    std::optional<pdf::Notices> notices;

    void keepNotices() { notices = document->notices(); }
};

// The run stops: no worker takes another page, and the placer leaves the rest to the end.
void stopRun(Shared& shared);
// Called inside a catch block: what was thrown for page `page` stops the run; the failure of
// the earliest page is the one the run reports, a Cancelled none.
void fail(Shared& shared, int page);
// The input changed while a later worker read it: the run ends, with the pages done from the
// first on (written from the first reading) put in place.
void failChanged(Shared& shared);

}  // namespace split::detail
