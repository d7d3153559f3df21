#include "pdf/detail/reading/encryption.h"

namespace pdf {

bool isProtected(QPDF& pdf) {
    return pdf.isEncrypted();
}

void protectLike(QPDFWriter& writer, QPDF& source) {
    // qpdf reads a file with the key length its algorithm implies (128 bits for /V 4, 256 for
    // /V 5, whatever /Length says), and where an older algorithm's /Length is missing or
    // impossible, with 128; its copy of the parameters takes /Length as it stands. The
    // source's dictionary, in memory only, says what the reading took.
    QPDFObjectHandle encrypt = source.getTrailer().getKey("/Encrypt");
    if (encrypt.isDictionary()) {
        const QPDFObjectHandle version = encrypt.getKey("/V");
        const long long v = version.isInteger() ? version.getIntValue() : 0;
        if (v > 1) {
            const QPDFObjectHandle given = encrypt.getKey("/Length");
            long long bits = given.isInteger() ? given.getIntValue() : 0;
            if (v == 4)
                bits = 128;
            else if (v == 5)
                bits = 256;
            else if (bits % 8 != 0 || bits < 40 || bits > 128)
                bits = 128;
            if (!given.isInteger() || given.getIntValue() != bits)
                encrypt.replaceKey("/Length", QPDFObjectHandle::newInteger(bits));
        }
    }
    writer.copyEncryptionParameters(source);
}

}  // namespace pdf
