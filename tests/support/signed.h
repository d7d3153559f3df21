#pragma once

// Signed PDF files as office programs and e-invoice services write them: a detached PKCS#7
// signature (made by openssl's command line) over the byte range of the file that leaves
// out only the signature itself.

#include <QString>

namespace fixture {

enum class Signature {
    Visible,        // a widget on page 1 that shows a seal
    Invisible,      // a widget of no size
    Certification,  // visible, and the document certified by it (/Perms /DocMDP)
};

// Writes a signed PDF of two pages ("s-1", "s-2") at `path`; `scratch` is a folder for the
// key, the certificate and the signed bytes. False, with a warning that says why, when
// openssl cannot be run.
bool writeSignedPdf(const QString& path, Signature kind, const QString& scratch);

// What poppler's pdfsig says of a file; empty when it cannot be run.
QString pdfsig(const QString& path);

}  // namespace fixture
