/*
 * Makes a two-page PDF that carries a real digital signature, and reads signatures back through
 * pdfsig. The document is first saved with placeholders of fixed width for the byte range and the
 * signature; both are then overwritten in the raw bytes without moving any offset. The byte range
 * has to be filled in before signing, as it is part of what is signed. Keys and intermediate files
 * go to the scratch folder, and the openssl tool does the cryptography.
 */
#include "tests/support/signed.h"

#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <qpdf/QPDFWriter.hh>

namespace fixture {
namespace {

// Takes twice as many characters in the file, 16384, since each byte is written as two hexadecimal
// digits.
constexpr size_t kSignatureBytes = 8192;  // room for the PKCS#7 data, as signing tools leave
// Spaced as the saved file has it, not as in the source text below. The ten-digit numbers keep
// room for any offset of up to ten digits.
const char* const kRangeMark = "[ 0 1111111111 2222222222 3333333333 ]";

bool openssl(const QStringList& arguments) {
    QProcess process;
    if (!runTool(process, u"openssl"_qs, arguments) || process.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(arguments.join(u' ')),
                 process.readAllStandardError().constData());
        return false;
    }
    return true;
}

}  // namespace

bool writeSignedPdf(const QString& path, Signature kind, const QString& scratch) {
    const QDir dir(scratch);
    const QString key = dir.filePath(u"key.pem"_qs), certificate = dir.filePath(u"cert.pem"_qs);
    // The pair is made once per scratch folder and reused by later calls; -nodes leaves the key
    // without a passphrase, so openssl has nothing to ask for.
    if (!QFile::exists(certificate) &&
        !openssl({u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs,
                  u"-keyout"_qs, key, u"-out"_qs, certificate, u"-subj"_qs,
                  u"/CN=Keldomina Test Seal"_qs, u"-days"_qs, u"2"_qs}))
        return false;

    PdfBuilder pdf;
    QPDFObjectHandle first = pdf.addPage("s-1");
    pdf.addPage("s-2");
    // Indirect, so that the field's /V and, for a certification, /Perms refer to one object and
    // the placeholders are written once.
    QPDFObjectHandle signature = pdf.indirect(
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
        "/ByteRange [0 1111111111 2222222222 3333333333] /M (D:20261217090000+09'00') "
        "/Name (Keldomina Test Seal) /Reason (invoice) >>");
    signature.replaceKey("/Contents",
                         QPDFObjectHandle::newString(std::string(kSignatureBytes, '\0')));
    QPDFObjectHandle widget =
        pdf.indirect("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /F 4 >>");
    widget.replaceKey("/P", first);
    widget.replaceKey("/V", signature);
    if (kind == Signature::Invisible) {
        widget.replaceKey("/Rect", pdf.object("[0 0 0 0]"));
    } else {
        // 200 by 60 points, the same size as the seal's /BBox, so the seal is drawn unscaled. A
        // certification takes this branch too and is visible.
        widget.replaceKey("/Rect", pdf.object("[300 60 500 120]"));
        QPDFObjectHandle fonts = pdf.object("<< >>");
        fonts.replaceKey("/F1", pdf.helvetica());
        QPDFObjectHandle resources = pdf.object("<< >>");
        resources.replaceKey("/Font", fonts);
        // A red seal with the signer's name, as a stamp on an invoice.
        QPDFObjectHandle seal = pdf.stream(
            "q 0.8 0 0 RG 3 w 2 2 196 56 re S BT 0.8 0 0 rg /F1 16 Tf 14 24 Td (SEAL OK) Tj ET Q",
            "<< /Type /XObject /Subtype /Form /BBox [0 0 200 60] >>");
        seal.getDict().replaceKey("/Resources", resources);
        QPDFObjectHandle appearance = pdf.object("<< >>");
        appearance.replaceKey("/N", seal);
        widget.replaceKey("/AP", appearance);
    }
    if (kind == Signature::Certification) {
        signature.replaceKey(
            "/Reference",
            pdf.object("[<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type "
                       "/TransformParams /P 2 /V /1.2 >> >>]"));
        QPDFObjectHandle perms = pdf.object("<< >>");
        perms.replaceKey("/DocMDP", signature);
        pdf.qpdf().getRoot().replaceKey("/Perms", perms);
    }
    // One dictionary serves as both the page's annotation and the form's field, so it is listed in
    // both places.
    first.replaceKey("/Annots", QPDFObjectHandle::newArray({widget}));
    QPDFObjectHandle form = pdf.object("<< /SigFlags 3 >>");
    form.replaceKey("/Fields", QPDFObjectHandle::newArray({widget}));
    pdf.qpdf().getRoot().replaceKey("/AcroForm", pdf.qpdf().makeIndirectObject(form));
    const QString unsigned_ = dir.filePath(u"unsigned.pdf"_qs);
    pdf.save(unsigned_);

    // The byte range: everything but the hexadecimal string that holds the signature.
    QByteArray bytes = fileBytes(unsigned_);
    // Includes the angle brackets, 16386 characters in all, because the byte range leaves them out
    // as well.
    const QByteArray placeholder = u'<' + QByteArray(kSignatureBytes * 2, '0') + u'>';
    // Finds them only if the signature dictionary is saved as plain text; inside a compressed
    // object stream neither would turn up.
    const qsizetype at = bytes.indexOf(placeholder), range = bytes.indexOf(kRangeMark);
    if (at < 0 || range < 0) {
        qWarning("the signature's place was not found in the file written");
        return false;
    }
    const qsizetype after = at + placeholder.size();
    // Zero-padded to the width of the mark, so the replacement shifts nothing. With the
    // placeholder at 1500 in a file of 20000 bytes, the second part starts at 17886 and is 2114
    // long: [ 0 0000001500 0000017886 0000002114 ].
    const QByteArray byteRange = QStringLiteral("[ 0 %1 %2 %3 ]")
                                     .arg(at, 10, 10, QLatin1Char('0'))
                                     .arg(after, 10, 10, QLatin1Char('0'))
                                     .arg(bytes.size() - after, 10, 10, QLatin1Char('0'))
                                     .toLatin1();
    bytes.replace(range, byteRange.size(), byteRange);
    const QString signedBytes = dir.filePath(u"signed-bytes.bin"_qs);
    const QString der = dir.filePath(u"signature.der"_qs);
    writeFile(signedBytes, bytes.left(at) + bytes.mid(after));
    // The signature comes out detached, without the signed bytes in it, and -binary keeps openssl
    // from converting line endings, which would change the digest.
    if (!openssl({u"cms"_qs, u"-sign"_qs, u"-binary"_qs, u"-in"_qs, signedBytes, u"-signer"_qs,
                  certificate, u"-inkey"_qs, key, u"-outform"_qs, u"DER"_qs, u"-out"_qs, der}))
        return false;
    QByteArray hex = fileBytes(der).toHex();
    if (hex.size() > static_cast<qsizetype>(kSignatureBytes * 2)) {
        qWarning("the signature is larger than the room left for it");
        return false;
    }
    // Zeros fill the rest of the room, so the file keeps its length and the byte range stays true.
    // DER states its own length, which tells where the signature ends: 1500 bytes give 3000 digits
    // and 13384 zeros.
    hex.append(QByteArray(static_cast<qsizetype>(kSignatureBytes * 2) - hex.size(), '0'));
    // Starts one past the opening bracket, which stays in place.
    bytes.replace(at + 1, hex.size(), hex);
    writeFile(path, bytes);
    return true;
}

QString pdfsig(const QString& path) {
    QProcess process;
    // The exit code is not looked at, so a test gets the report, errors last, even when pdfsig
    // ends with a failure; the result is empty if it could not be run.
    if (!runTool(process, u"pdfsig"_qs, {path}))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

}  // namespace fixture
