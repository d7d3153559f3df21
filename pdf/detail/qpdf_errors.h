#pragma once

#include "pdf/detail/engine_only.h"

#include <QString>

namespace pdf {

// Called inside a catch block: turns what the library threw while reading `path` into
// pdf::Error (an Error, Cancelled or std::bad_alloc passes through unchanged).
[[noreturn]] void rethrowAsReadError(const QString& path);

// Called inside a catch block while `target` was being written: the same for the writer,
// naming the input whose data failed when the library says which one it was.
[[noreturn]] void rethrowAsWriteError(const QString& target, const QStringList& sources);

}  // namespace pdf
