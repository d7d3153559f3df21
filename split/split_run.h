#pragma once

#include "pdf/hooks.h"
#include "pdf/notice.h"

#include <QString>

namespace split {

// The name of one page's file: the stem, "-div-" and the page number with at least three
// digits.   見積書, 1 => 見積書-div-001.pdf;   a, 1000 => a-div-1000.pdf
QString outputName(const QString& stem, int pageNumber);

struct SplitResult {
    int pages = 0;         // the number of page files written
    pdf::Notices notices;  // what the person should read about, though it completed
};

// Writes every page of the PDF at `input` as a file of its own into `saveDir`, in page
// order, each file complete before the next is begun. Throws pdf::Error, or pdf::Cancelled
// when `hooks.progress` stops it; the files written before either stay.
SplitResult splitFile(const QString& input, const QString& saveDir,
                      const pdf::RunHooks& hooks = {});

}  // namespace split
