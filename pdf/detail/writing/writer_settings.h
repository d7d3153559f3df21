#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/PDFVersion.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstddef>

namespace pdf {

// How every file is written: streams compressed (LZW and other old filters become Flate,
// Flate data is copied as it stands), at least version `minimum`, and object streams for
// documents of `objects` or more objects where they are allowed (PDF/A-1 forbids them).
void configureWriter(QPDFWriter& writer, const PDFVersion& minimum, std::size_t objects,
                     bool objectStreamsAllowed);

// Makes `writer` write `document` into `output`. qpdf makes a file's identifier from the
// time, the name of the file it writes and the document information, and for a pipeline of
// one's own has no name to go by: the pages of one split, written within the same second,
// would all get the same identifier. The identifier's first half (which qpdf takes from the
// document's trailer when it has one) is therefore made random here.
void writeInto(QPDFWriter& writer, QPDF& document, Pipeline& output);

}  // namespace pdf
