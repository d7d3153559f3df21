#include "pdf/detail/writing/writer_settings.h"

#include <QRandomGenerator>

#include <array>
#include <string>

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

void writeInto(QPDFWriter& writer, QPDF& document, Pipeline& output) {
    std::array<quint32, 4> words;
    QRandomGenerator::global()->generate(words.begin(), words.end());
    const std::string id(reinterpret_cast<const char*>(words.data()), sizeof(words));
    document.getTrailer().replaceKey(
        "/ID", QPDFObjectHandle::newArray(
                   {QPDFObjectHandle::newString(id), QPDFObjectHandle::newString(id)}));
    writer.setOutputPipeline(&output);
}

}  // namespace pdf
