#pragma once

#include "pdf/error.h"

#include <QString>

#include <optional>

namespace pdf {

// What a look at a file tells before it is merged or split: read as the runs read it, so
// that what the window says of a file and what a run does with it never disagree.
struct Probe {
    std::optional<qint64> fileSize;  // none when the file could not be looked at
    // Why a run could not read the file, in the words the run would use (describeFailure);
    // none when it reads.
    std::optional<Failure> failure;
    QString problem;
    bool needsPassword = false;  // it opens only with a password, which the run will ask
    int pageCount = 0;
    double pageWidth = 0;  // of the first page as shown (rotation included), in points
    double pageHeight = 0;
    QString title;  // the document's title, trimmed; empty when it has none
};

// Reads the file's page tree, first page and information. Never asks for a password and
// never throws (but std::bad_alloc). Takes as long as opening the file for a run: call it
// off the window's thread, on a stack of kRunStackBytes (pdf/worker.h).
Probe probeFile(const QString& path);

// A page's size in the words office users use: "A4 縦", "A3 横", "レター 縦", or its
// millimetres ("100 × 150 mm") for any other size.
QString describePageSize(double widthPoints, double heightPoints);

}  // namespace pdf
