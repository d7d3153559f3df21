/*
 * Hands the encryption check and the copying of encryption straight to qpdf.
 */
#include "pdf/detail/reading/encryption.h"

namespace pdf {

bool isProtected(QPDF& pdf) {
    return pdf.isEncrypted();
}

void protectLike(QPDFWriter& writer, QPDF& source) {
    writer.copyEncryptionParameters(source);
}

}  // namespace pdf
