#pragma once

#include "pdf/detail/engine_only.h"

#include <qpdf/QPDF.hh>

namespace pdf {

// Whether `pdf` is signed: a signature field holds a signature, or the catalog holds a
// certification or usage-rights signature (/Perms).
bool isSigned(QPDF& pdf);

// A signature signs the bytes of the file it was made for: in a new file made of its pages
// it no longer matches them, and a viewer would show it as broken or the file as altered.
// Takes every signature value out of `target`'s fields (their /V), and the catalog's /Perms
// and the form's /SigFlags; the fields themselves, their widgets and what those show (a
// seal, a name, a date) stay as they are.
void dropSignatures(QPDF& target);

}  // namespace pdf
