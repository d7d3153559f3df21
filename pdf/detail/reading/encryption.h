#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace pdf {

// Whether the file is encrypted: it needs a password to open, or its owner restricted what
// may be done with it (printing, copying, changing) without one.
bool isProtected(QPDF& pdf);

// Makes `writer` protect its file as `source` is protected: the same method, the same user
// and owner passwords and the same permissions. qpdf takes the passwords' hashes and the
// key over from the open document, so no password is typed or held here again.
void protectLike(QPDFWriter& writer, QPDF& source);

}  // namespace pdf
