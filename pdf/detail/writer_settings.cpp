#include "pdf/detail/writer_settings.h"

namespace pdf {
namespace {

// Object streams pack many small objects into one compressed stream. They pay off for
// documents of many objects (a merged file); for a page or two they save a few bytes at
// the cost of two extra compressions per file.
constexpr std::size_t kObjectStreamThreshold = 64;

}  // namespace

void configureWriter(QPDFWriter& writer, const PDFVersion& minimum, std::size_t objects,
                     bool objectStreamsAllowed) {
    writer.setObjectStreamMode(objectStreamsAllowed && objects >= kObjectStreamThreshold
                                   ? qpdf_o_generate
                                   : qpdf_o_disable);
    writer.setCompressStreams(true);
    writer.setDecodeLevel(qpdf_dl_generalized);  // LZW and friends become Flate
    writer.setRecompressFlate(false);            // Flate streams are copied as they are
    writer.setMinimumPDFVersion(minimum);
}

}  // namespace pdf
