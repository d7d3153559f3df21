// Until the engine keeps the name it hands to QPDFWriter::setOutputFile alive for as long as
// the writer (qpdf reads it again in write(), to make the file identifier), the fuzz target
// copies it here, so that the campaign gets past that one known report to what else is
// there. Linked with -Wl,--wrap into the fuzz target alone; goes when the engine's fix is in.

#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <deque>
#include <string>

extern "C" void __real__ZN10QPDFWriter13setOutputFileEPKcP8_IO_FILEb(QPDFWriter* writer,
                                                                     char const* description,
                                                                     FILE* file, bool close);

extern "C" void __wrap__ZN10QPDFWriter13setOutputFileEPKcP8_IO_FILEb(QPDFWriter* writer,
                                                                     char const* description,
                                                                     FILE* file, bool close) {
    // One writer at a time on each thread; the last few names are plenty.
    thread_local std::deque<std::string> kept;
    kept.emplace_back(description ? description : "");
    if (kept.size() > 8)
        kept.pop_front();
    __real__ZN10QPDFWriter13setOutputFileEPKcP8_IO_FILEb(writer, kept.back().c_str(), file, close);
}
