/*
 * Finds a document's PDF/A and PDF/UA claims by running regular expressions over its decoded XMP
 * packet, and cuts them out of the same packet on request. Either path ends early when the packet
 * is absent, empty or unreadable. Only when a PDF/A part is found are the output intents hashed
 * too, which condenses the colour conditions into one comparable string.
 */
#include "pdf/detail/document/conformance.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QUtil.hh>

#include <QCryptographicHash>
#include <QRegularExpression>

namespace pdf {
namespace {

std::string metadataOf(QPDF& pdf) {
    QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
    if (!metadata.isStream())
        return {};
    try {
        // Generalized decoding undoes filters such as Flate, so the patterns below see the XML
        // text and not its compressed form.
        auto data = metadata.getStreamData(qpdf_dl_generalized);
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } catch (const std::exception&) {
        return {};  // metadata that cannot be read claims nothing
    }
}

// The value of `prefix:local`, written as an attribute or as an element.
QString property(const QString& xmp, const QString& prefix, const QString& local) {
    const QString name = QRegularExpression::escape(prefix + u':' + local);
    const QRegularExpression element(u"<"_qs + name + u"(?:\\s[^>]*)?>\\s*([^<]*?)\\s*</"_qs +
                                     name + u"\\s*>"_qs);
    const QRegularExpression attribute(u"\\s"_qs + name +
                                       u"\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"_qs);
    // The element form wins when both are present. It matches plain text content only, since the
    // captured part may not contain a tag.
    if (const QRegularExpressionMatch m = element.match(xmp); m.hasMatch())
        return m.captured(1).trimmed();
    // Only one of the two quote styles can match, so the other capture is empty and joining them
    // gives the value: pdfaid:part='2' yields "2".
    if (const QRegularExpressionMatch m = attribute.match(xmp); m.hasMatch())
        return (m.captured(1) + m.captured(2)).trimmed();
    return {};
}

// Takes out every occurrence in three passes: elements with text, self-closing elements, then
// attributes. An attribute goes together with the whitespace before it, so its neighbours stay
// separated and the tag stays well formed.
QString removeProperty(QString xmp, const QString& prefix, const QString& local) {
    const QString name = QRegularExpression::escape(prefix + u':' + local);
    xmp.remove(
        QRegularExpression(u"<"_qs + name + u"(?:\\s[^>]*)?>[^<]*</"_qs + name + u"\\s*>\\s*"_qs));
    xmp.remove(QRegularExpression(u"<"_qs + name + u"(?:\\s[^>]*)?/>\\s*"_qs));
    xmp.remove(QRegularExpression(u"\\s"_qs + name + u"\\s*=\\s*(?:\"[^\"]*\"|'[^']*')"_qs));
    return xmp;
}

// What the output intents say, and the colour profiles' bytes they name.
std::string intentsOf(QPDF& pdf) {
    QPDFObjectHandle intents = pdf.getRoot().getKey("/OutputIntents");
    if (!intents.isArray())
        return {};
    // The hash depends on the order of the intents. An empty array still gives a hash, unlike a
    // missing one, which gives an empty string.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (QPDFObjectHandle intent : intents.aitems()) {
        if (!intent.isDictionary())
            continue;
        for (const char* key : {"/S", "/OutputConditionIdentifier", "/OutputCondition"}) {
            QPDFObjectHandle value = intent.getKey(key);
            const std::string text = value.isName()     ? value.getName()
                                     : value.isString() ? value.getUTF8Value()
                                                        : std::string();
            hash.addData(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
            // The newline is added for absent keys too, so a value cannot slide into the next
            // field: "A", "B" hashes differently from "AB", "".
            hash.addData("\n");
        }
        QPDFObjectHandle profile = intent.getKey("/DestOutputProfile");
        if (profile.isStream()) {
            try {
                // The profile is hashed decoded, so the same profile compressed differently gives
                // the same fingerprint.
                auto data = profile.getStreamData(qpdf_dl_generalized);
                hash.addData(QByteArrayView(reinterpret_cast<const char*>(data->getBuffer()),
                                            static_cast<qsizetype>(data->getSize())));
            } catch (const std::exception&) {
                hash.addData("unreadable profile");
            }
        }
        hash.addData("\n\n");
    }
    return hash.result().toHex().toStdString();
}

}  // namespace

QString Conformance::pdfaName() const {
    if (pdfa.isEmpty())
        return {};
    // The first character is kept as the part and the rest is lowered as the level: "2B" becomes
    // "PDF/A-2b", and "4" alone becomes "PDF/A-4".
    return u"PDF/A-"_qs + pdfa.left(1) + pdfa.mid(1).toLower();
}

QString Conformance::pdfuaName() const {
    return pdfua.isEmpty() ? QString() : u"PDF/UA-"_qs + pdfua;
}

Conformance conformanceOf(QPDF& pdf) {
    Conformance claims;
    const std::string packet = metadataOf(pdf);
    if (packet.empty())
        return claims;
    const QString xmp = QString::fromUtf8(packet.data(), static_cast<qsizetype>(packet.size()));
    const QString part = property(xmp, u"pdfaid"_qs, u"part"_qs);
    // A level without a part counts as no claim. The level is raised to upper case, so "b" and "B"
    // compare equal.
    if (!part.isEmpty())
        claims.pdfa = part + property(xmp, u"pdfaid"_qs, u"conformance"_qs).toUpper();
    claims.pdfua = property(xmp, u"pdfuaid"_qs, u"part"_qs);
    if (!claims.pdfa.isEmpty())
        claims.intents = intentsOf(pdf);
    return claims;
}

void removeClaims(QPDF& pdf, bool pdfa, bool pdfua) {
    QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
    const std::string packet = metadataOf(pdf);
    if (packet.empty())
        return;
    QString xmp = QString::fromUtf8(packet.data(), static_cast<qsizetype>(packet.size()));
    if (pdfa) {
        // The amendment and revision entries go with the part, as they would otherwise remain as
        // leftovers of a claim no longer made.
        for (const char* local : {"part", "conformance", "amd", "rev"})
            xmp = removeProperty(xmp, u"pdfaid"_qs, QString::fromLatin1(local));
    }
    if (pdfua) {
        for (const char* local : {"part", "amd", "rev"})
            xmp = removeProperty(xmp, u"pdfuaid"_qs, QString::fromLatin1(local));
    }
    // The new data is plain text, so the null filter and decode parameters replace those that
    // described the old encoding.
    metadata.replaceStreamData(xmp.toStdString(), QPDFObjectHandle::newNull(),
                               QPDFObjectHandle::newNull());
}

}  // namespace pdf
