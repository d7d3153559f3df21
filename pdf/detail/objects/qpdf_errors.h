#pragma once

#include "pdf/detail/engine_only.h"

#include <QString>

namespace pdf {

// What the engine's file source (FileInput) throws when qpdf has parsed a file over and over,
// far more than any reading of a sound file takes: some damaged files make qpdf's rebuilding
// of the cross-reference table, or its parsing, read on to the end of the file from every
// object, in time that grows with the square of the file's size. Like Cancelled, it is no
// std::exception, so that qpdf lets it through; it is told as a damaged file.
struct ReadingWithoutEnd {
    QString path;
};

// Called inside a catch block: turns what the library threw while reading `path` into
// pdf::Error (an Error, Cancelled or std::bad_alloc passes through unchanged).
[[noreturn]] void rethrowAsReadError(const QString& path);

// Called inside a catch block while `target` was being written: the same for the writer,
// naming the input whose data failed when the library says which one it was.
[[noreturn]] void rethrowAsWriteError(const QString& target, const QStringList& sources);

}  // namespace pdf
