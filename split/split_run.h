#pragma once

#include "pdf/hooks.h"
#include "pdf/notice.h"
#include "split/split_ways.h"

#include <QString>

namespace split {

// The name of one page's file: the stem, "-div-" and the page number with at least three
// digits.   見積書, 1 => 見積書-div-001.pdf;   a, 1000 => a-div-1000.pdf
QString outputName(const QString& stem, int pageNumber);

struct SplitResult {
    int pages = 0;         // the number of files written (a page each: of pages)
    pdf::Notices notices;  // what the person should read about, though it completed
};

// A split runs on several workers when the input has pages enough: each opens and prepares
// the input itself (its own reading, its own memory; the later workers' readings of a big
// input begun beside the first's) before it writes a page, which costs
// each about a tenth of a one-worker run's processor time on text pages and half of it on
// tagged pages (their structure is read by every worker). Measured with bench/run.sh
// (--sweep, and taskset rows on a nearly idle machine: 2,000 text pages in 1.03 s on one
// core, 0.59 s on two, 0.53 s on four): four workers pay on text and image pages while cores
// are free, eight no more, and on tagged pages only while cores are free; so at most
// kMaxWorkers, each with kPagesPerWorker pages at least.
constexpr int kPagesPerWorker = 24;
constexpr int kMaxWorkers = 4;
// How many workers a split of `pages` pages runs on: one per core, as the pages allow.
int workerCount(int pages);
// While the workers write, the pages done from the first on are put in place this many or
// more at a time.
constexpr int kPlacedTogether = 64;

// Writes every page of the PDF at `input` as a file of its own into `saveDir`, on `workers`
// workers (0: workerCount()), the pages' files the same however many. Each file is written
// under a temporary name and put in place, with one sync for many, only after every page
// before it is done and on the disk: the pages done from the first on are put in place
// kPlacedTogether or more at a time while the next are made, the rest at the end. Throws
// pdf::Error, or pdf::Cancelled when `hooks.progress` stops it; the pages done from the first on up
// to the failure or the stop are put in place, and every other earlier file stays as it was.
//
// `way`: how the file is cut (a page each unless told otherwise); each file is written as a
// page file is, from the pages of its part, and named by partNames(). A stop or a failure
// keeps the files done from the first on, whole; Cancelled then counts files.
SplitResult splitFile(const QString& input, const QString& saveDir, const pdf::RunHooks& hooks = {},
                      int workers = 0, const Way& way = {});

}  // namespace split
