#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdf {

// Whether `object` is a node of a page tree: a page (/Type /Page) or one of the inner nodes
// above pages (/Type /Pages). Such objects are never fields, annotations or values to copy
// on their own.
bool isPageTreeNode(QPDFObjectHandle object);

// A copy in `target` of `foreign`, an indirect object of another document, with everything it
// refers to; what it refers to of the page tree comes out as null, as qpdf copies it.
//
// An inner node of a page tree (/Type /Pages) given itself is copied as null too, without
// asking qpdf, which would copy it as null but warn about the file as it does ("unexpected
// reference to /Pages object"): a warning the person would read as a repair of a file that
// needed none. Every copy of a foreign object goes through this function.
QPDFObjectHandle copyForeign(QPDF& target, QPDFObjectHandle foreign);

// A copy in `target` of `value`, a value of another document that may be written inline (an
// action, a dictionary of fonts): indirect objects it holds are copied as copyForeign() copies
// them, the rest is built anew in `target`. Nothing is made in the other document.
QPDFObjectHandle copyForeignValue(QPDF& target, QPDFObjectHandle value);

}  // namespace pdf
