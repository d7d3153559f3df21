#pragma once

#include "pdf/hooks.h"

#include <QString>

namespace split {

// The name of one page's file: the stem, "-div-" and the page number with at least three
// digits.   見積書, 1 => 見積書-div-001.pdf;   a, 1000 => a-div-1000.pdf
QString outputName(const QString& stem, int pageNumber);

// Writes every page of the PDF at `input` as a file of its own into `saveDir`, in page
// order, each file complete before the next is begun. Returns the number of files written.
// Throws pdf::Error, or pdf::Cancelled when `hooks.progress` stops it; the files written
// before either stay.
int splitFile(const QString& input, const QString& saveDir, const pdf::RunHooks& hooks = {});

}  // namespace split
