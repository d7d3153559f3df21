/*
 * Carries document-level properties from a source PDF to a target, and stamps the target with this
 * program as producer and a modification date. The stamp goes into both the Info dictionary and
 * the XMP packet, using one clock reading so that the two agree. Copying has to come before
 * stamping, because a copied Info dictionary or metadata stream replaces the one in the target.
 */
#include "pdf/detail/document/document_props.h"
#include "pdf/detail/objects/objects.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace pdf {

// Must stay UTF-8: the Info string and the XMP text are both made from it by UTF-8 conversion.
const char* const kProducer = "PDF 分割/結合ツール - ケルドミナ";

// Rebuilds a direct value for `target`. Containers are rebuilt item by item because an indirect
// object may sit at any depth inside them, and a reference into the source's QPDF cannot simply be
// placed in another document.
QPDFObjectHandle copyValue(QPDF& target, QPDFObjectHandle value) {
    if (value.isIndirect())
        return copyForeign(target, value);
    if (value.isArray()) {
        QPDFObjectHandle copy = QPDFObjectHandle::newArray();
        for (QPDFObjectHandle item : value.aitems())
            copy.appendItem(copyValue(target, item));
        return copy;
    }
    if (value.isDictionary()) {
        QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
        for (auto [key, item] : value.ditems())
            copy.replaceKey(key, copyValue(target, item));
        return copy;
    }
    return value.shallowCopy();
}

void copyDocumentProperties(QPDF& target, QPDF& source) {
    QPDFObjectHandle info = source.getTrailer().getKey("/Info");
    if (info.isDictionary()) {
        QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
        for (auto [key, value] : info.ditems())
            copy.replaceKey(key, copyValue(target, value));
        // Made indirect because stampProducer() adds its entries only to an indirect Info
        // dictionary and otherwise starts a new one.
        target.getTrailer().replaceKey("/Info", target.makeIndirectObject(copy));
    }
    QPDFObjectHandle root = source.getRoot();
    QPDFObjectHandle metadata = root.getKey("/Metadata");
    if (metadata.isStream() && metadata.isIndirect())
        target.getRoot().replaceKey("/Metadata", copyForeign(target, metadata));
    // The output intents are the colour conditions a PDF/A claim in the metadata rests on.
    for (const char* key : {"/Lang", "/ViewerPreferences", "/PageLayout", "/OutputIntents"}) {
        QPDFObjectHandle value = root.getKey(key);
        // A key the source lacks reads as null and is skipped, so whatever the target already has
        // under it stays.
        if (!value.isNull())
            target.getRoot().replaceKey(key, copyValue(target, value));
    }
}

namespace {

// The sign is taken from `seconds` because the minutes are absolute; an offset of -1800 thus keeps
// its minus and gives "-00:30". With 32400 there are 540 minutes, so 9 hours and 0 minutes, padded
// to "+09:00".
QString offsetText(int seconds, const QString& separator) {
    const int minutes = qAbs(seconds) / 60;
    return QString(QChar(seconds < 0 ? u'-' : u'+')) +
           QStringLiteral("%1%2%3")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(separator)
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// D:20261217093000+09'00'
std::string pdfDate(const QDateTime& when) {
    // The separator puts an apostrophe between hours and minutes, and the last one closes the
    // offset.
    const QString text = when.toString(QStringLiteral("'D:'yyyyMMddHHmmss")) +
                         offsetText(when.offsetFromUtc(), QStringLiteral("'")) + u'\'';
    return text.toStdString();
}

// 2026-12-17T09:30:00+09:00
QString xmpDate(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           offsetText(when.offsetFromUtc(), QStringLiteral(":"));
}

// Double quotes are escaped along with the angle brackets and ampersands, which lets the result
// stand in an attribute as well as in an element.
QString xmlEscaped(const QString& text) {
    return text.toHtmlEscaped();
}

// Sets the property `name` (prefix:local, under one of `prefixes`) to `value`, written as
// an element or an attribute, wherever the packet has it; true when it had it.
bool setProperty(QString& xmp, const QStringList& prefixes, const QString& local,
                 const QString& value) {
    // `value` must come already escaped for XML. It also becomes part of a replacement pattern,
    // where a backslash followed by a digit means a capture.
    bool found = false;
    for (const QString& prefix : prefixes) {
        const QString name = QRegularExpression::escape(prefix + u':' + local);
        const QRegularExpression element(u"(<"_qs + name + u"(?:\\s[^>]*)?>)[^<]*(</"_qs + name +
                                         u"\\s*>)"_qs);
        const QRegularExpression attribute(u"(\\s"_qs + name +
                                           u"\\s*=\\s*)(\"[^\"]*\"|'[^']*')"_qs);
        // Both forms are checked under each prefix without stopping at the first hit, so a packet
        // that states the property twice does not keep one outdated value.
        if (xmp.contains(element)) {
            xmp.replace(element, u"\\1"_qs + value + u"\\2"_qs);
            found = true;
        }
        if (xmp.contains(attribute)) {
            // The old quotes are part of the second capture and are dropped, so a single-quoted
            // attribute comes out double-quoted.
            xmp.replace(attribute, u"\\1\""_qs + value + u"\""_qs);
            found = true;
        }
    }
    return found;
}

// The XMP packet with its producer and modification (and metadata) date set; what it
// lacks of them is added in a description of its own.
std::string stampedXmp(const std::string& packet, const QString& producer, const QDateTime& when) {
    QString xmp = QString::fromUtf8(packet.data(), static_cast<qsizetype>(packet.size()));
    const QString date = xmpDate(when);
    QString missing;
    if (!setProperty(xmp, {u"pdf"_qs}, u"Producer"_qs, xmlEscaped(producer)))
        missing += u" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Producer=\""_qs +
                   xmlEscaped(producer) + u'"';
    // Both prefixes are tried, so a packet that uses "xap" is updated in place and gets no second
    // date under "xmp".
    if (!setProperty(xmp, {u"xmp"_qs, u"xap"_qs}, u"ModifyDate"_qs, date))
        missing +=
            u" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:ModifyDate=\""_qs + date + u'"';
    // The result is ignored on purpose: a metadata date is refreshed where there is one but not
    // added.
    setProperty(xmp, {u"xmp"_qs, u"xap"_qs}, u"MetadataDate"_qs, date);
    // Searched for only after the replacements, which may change the packet's length and shift
    // this position.
    const qsizetype end = xmp.indexOf(QRegularExpression(u"</rdf:RDF\\s*>"_qs));
    // The added description declares its own pdf and xmp namespaces but relies on the enclosing
    // element for rdf. A packet without that closing tag gets no additions.
    if (!missing.isEmpty() && end >= 0)
        xmp.insert(end, u"<rdf:Description rdf:about=\"\""_qs + missing + u"/>\n"_qs);
    return xmp.toStdString();
}

}  // namespace

void stampProducer(QPDF& target, const std::function<QDateTime()>& clock) {
    QPDFObjectHandle trailer = target.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    QPDFObjectHandle metadata = target.getRoot().getKey("/Metadata");
    // A document that says nothing of itself stays so: a few hundred bytes in every page
    // file of a big split add up.
    if (!info.isDictionary() && !metadata.isStream())
        return;
    // Read once, and only when there is something to stamp.
    const QDateTime when = clock();
    if (!info.isDictionary() || !info.isIndirect()) {
        info = target.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(kProducer));
    info.replaceKey("/ModDate", QPDFObjectHandle::newString(pdfDate(when)));
    if (!metadata.isStream())
        return;
    std::string xmp;
    try {
        auto data = metadata.getStreamData(qpdf_dl_generalized);
        xmp.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } catch (const std::exception&) {
        // The Info dictionary is already stamped by now and stays so.
        return;  // metadata that cannot be decoded is carried as it is
    }
    // The packet was decoded above and goes back as plain text, so the old filter entries must not
    // remain on the stream.
    metadata.replaceStreamData(stampedXmp(xmp, QString::fromUtf8(kProducer), when),
                               QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

}  // namespace pdf
