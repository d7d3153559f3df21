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
// qpdf 11.3 hands back an empty handle when `foreign` itself is an inner node of a page tree
// (/Type /Pages), and records that empty handle as the node's copy, so that every later copy
// that refers to the node holds an empty handle too: a crash when the document is written or
// freed. Such a node is never given to qpdf here: its copy is null. Every copy of a foreign
// object goes through this function.
QPDFObjectHandle copyForeign(QPDF& target, QPDFObjectHandle foreign);

}  // namespace pdf
