#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/PDFVersion.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstddef>

namespace pdf {

// How every file is written: streams compressed (LZW and other old filters become Flate,
// Flate data is copied as it stands), at least version `minimum`, and object streams for
// documents of `objects` or more objects where they are allowed (PDF/A-1 forbids them).
void configureWriter(QPDFWriter& writer, const PDFVersion& minimum, std::size_t objects,
                     bool objectStreamsAllowed);

}  // namespace pdf
