#pragma once

#include "pdf/detail/engine_only.h"

#include <QString>
#include <qpdf/QPDF.hh>

#include <string_view>

namespace pdf {

// Opens the file just written at `written` again, as a viewer would, before it takes its
// final name `target`: its cross-reference table and trailer must read without repair, and
// its page tree must hold `pages` pages. `like` is the document whose protection the file
// was written with, or null; its key opens the file. Throws Error(WrittenFileBroken, target)
// otherwise, with the library's words.
void readBack(const QString& written, const QString& target, int pages, QPDF* like);
// The same for a file without protection whose bytes `written` are still in memory.
void readBack(std::string_view written, const QString& target, int pages);

}  // namespace pdf
