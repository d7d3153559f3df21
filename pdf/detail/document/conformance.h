#pragma once

#include "pdf/detail/engine_only.h"

#include <QString>
#include <qpdf/QPDF.hh>

#include <string>

namespace pdf {

// What a document claims to conform to in its XMP metadata: PDF/A (part and level, "2B")
// and PDF/UA (part, "1"), and a fingerprint of the output intents (the colour conditions)
// that a PDF/A claim rests on. Empty where it claims nothing.
struct Conformance {
    QString pdfa;
    QString pdfua;
    std::string intents;

    // "PDF/A-2b", "PDF/UA-1".
    QString pdfaName() const;
    QString pdfuaName() const;
};

Conformance conformanceOf(QPDF& pdf);

// Takes the PDF/A claim (`pdfa`) or the PDF/UA claim (`pdfua`) out of `pdf`'s XMP metadata.
void removeClaims(QPDF& pdf, bool pdfa, bool pdfua);

}  // namespace pdf
