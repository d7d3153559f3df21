// Archived documents: a page file of a PDF/A input is PDF/A as its input is (its claim and
// the output intents the claim rests on), and a merged file claims PDF/A or PDF/UA only when
// every entry claims it alike; otherwise the claim goes and the run names the entry.

#include "merge/merge_run.h"
#include "pdf/messages.h"
#include "split/split_run.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <qpdf/Buffer.hh>

using fixture::filesIn;

namespace {

// What a file claims: "pdfa=2B", "pdfua=1", and "intents=<profile bytes>" from its catalog.
struct Claims {
    // An empty string stands for no claim of that kind, or for no output intent with a profile.
    QString pdfa, pdfua, intents;
};

Claims claimsOf(const QString& path) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    Claims claims;
    QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
    if (metadata.isStream()) {
        // The stream's filters are undone first, so the search below works on plain XMP whether or
        // not the writer compressed it.
        auto data = metadata.getStreamData(qpdf_dl_generalized);
        const QString xmp = QString::fromUtf8(reinterpret_cast<const char*>(data->getBuffer()),
                                              static_cast<qsizetype>(data->getSize()));
        // XMP lets a simple property be written as an attribute or as an element, so both forms
        // are tried: pdfaid:part="2" and <pdfaid:part>2< each give "2".
        const auto value = [&](const QString& name) {
            const QRegularExpression attribute(name + u"=\"([^\"]*)\""_qs);
            const QRegularExpression element(u"<"_qs + name + u">([^<]*)<"_qs);
            QRegularExpressionMatch m = attribute.match(xmp);
            if (!m.hasMatch())
                m = element.match(xmp);
            return m.hasMatch() ? m.captured(1) : QString();
        };
        // Part and level are joined, so "2" and "B" become "2B", the form the test rows use.
        claims.pdfa = value(u"pdfaid:part"_qs) + value(u"pdfaid:conformance"_qs);
        claims.pdfua = value(u"pdfuaid:part"_qs);
    }
    QPDFObjectHandle intents = pdf.getRoot().getKey("/OutputIntents");
    if (intents.isArray()) {
        for (QPDFObjectHandle intent : intents.aitems()) {
            QPDFObjectHandle profile = intent.getKey("/DestOutputProfile");
            if (profile.isStream()) {
                auto data = profile.getStreamData(qpdf_dl_generalized);
                // The profiles are put one after another with nothing between them, so an intent
                // that was copied twice would show its bytes twice and fail the comparison.
                // Latin-1 turns each byte into one character, whatever its value.
                claims.intents +=
                    QString::fromLatin1(reinterpret_cast<const char*>(data->getBuffer()),
                                        static_cast<qsizetype>(data->getSize()));
            }
        }
    }
    return claims;
}

// A document of `pages` pages that claims `pdfa` ("2B", written as attributes, or "2B e" as
// elements) and `pdfua` ("1") in its XMP, with an output intent whose profile is `profile`.
void writeArchived(const QString& path, const std::string& pdfa, const std::string& pdfua,
                   const std::string& profile, int pages = 2) {
    fixture::PdfBuilder pdf;
    for (int i = 1; i <= pages; ++i)
        pdf.addPage("a-" + std::to_string(i));
    std::string properties;
    if (!pdfa.empty()) {
        // The first character is the part and the second the level. In "2B e" the rest only
        // chooses the element form, so the same claim can be written two ways.
        const std::string part = pdfa.substr(0, 1), level = pdfa.substr(1, 1);
        if (pdfa.find(" e") != std::string::npos) {
            properties +=
                "<rdf:Description rdf:about=\"\" "
                "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"><pdfaid:part>" +
                part + "</pdfaid:part><pdfaid:conformance>" + level +
                "</pdfaid:conformance></rdf:Description>\n";
        } else {
            properties +=
                "<rdf:Description rdf:about=\"\" "
                "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"" +
                part + "\" pdfaid:conformance=\"" + level + "\"/>\n";
        }
    }
    if (!pdfua.empty()) {
        properties +=
            "<rdf:Description rdf:about=\"\" "
            "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" pdfuaid:part=\"" +
            pdfua + "\"/>\n";
    }
    // A description with the producer is there in any case, so a document without claims still has
    // metadata, and a merge meets XMP that says nothing of PDF/A or PDF/UA.
    const std::string xmp =
        "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Producer=\"Office\"/>\n" +
        properties + "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    pdf.qpdf().getRoot().replaceKey("/Metadata",
                                    pdf.stream(xmp, "<< /Type /Metadata /Subtype /XML >>"));
    // Without a profile the catalog gets no /OutputIntents at all, not an empty array.
    if (!profile.empty()) {
        QPDFObjectHandle intent = pdf.object(
            "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1) "
            ">>");
        intent.replaceKey("/DestOutputProfile", pdf.stream(profile, "<< /N 3 >>"));
        pdf.qpdf().getRoot().replaceKey("/OutputIntents", QPDFObjectHandle::newArray({intent}));
    }
    // PDF/A-1 builds on PDF 1.4, so "1B" is saved as 1.4, while "2B" and a document without a
    // claim are saved as 1.7.
    pdf.save(path, pdfa.empty() || pdfa[0] != '1' ? "1.7" : "1.4");
}

// No real colour profile is needed: the tests look for these exact bytes in the output, and
// another text stands for a different profile.
const char* const kProfile = "sRGB profile bytes, as an ICC profile would hold them";

// The clock is fixed, so a run does not depend on the time of day. The notices of the last call
// replace what the caller's list held before, and the pointer must not be null.
QString mergeAll(const QStringList& inputs, const QString& folder, pdf::Notices* notices) {
    const merge::MergeResult merged = merge::mergeFiles(
        inputs, folder, [] { return QDateTime(QDate(2026, 12, 17), QTime(9, 0)); });
    *notices = merged.notices;
    return merged.path;
}

QStringList droppedClaims(const pdf::Notices& notices, QStringList* files = nullptr) {
    QStringList claims;
    for (const pdf::Notice& notice : notices) {
        if (notice.kind == pdf::Notice::Kind::ConformanceDropped) {
            // A notice without details adds an empty string here, which makes the comparison with
            // the expected claims fail instead of the access.
            claims.append(notice.details.value(0));
            if (files)
                files->append(notice.file);
        }
    }
    return claims;
}

}  // namespace

class TestConformance : public QObject {
    Q_OBJECT

  private slots:
    void pageFilesKeepWhatTheClaimRestsOn();
    void mergedFileClaimsOnlyWhatEveryEntryClaims_data();
    void mergedFileClaimsOnlyWhatEveryEntryClaims();
    void pdfaOneIsWrittenWithoutObjectStreams();
};

void TestConformance::pageFilesKeepWhatTheClaimRestsOn() {
    QTemporaryDir dir, out;
    const QString input = dir.filePath(u"保存用.pdf"_qs);
    writeArchived(input, "2B", "1", kProfile);
    const split::SplitResult split = split::splitFile(input, out.path());
    QCOMPARE(split.pages, 2);
    // Both claims hold for a single page as they did for the whole document, so nothing may be
    // reported as dropped.
    QCOMPARE(droppedClaims(split.notices), QStringList());
    for (const QString& name : filesIn(out.path())) {
        const Claims claims = claimsOf(QDir(out.path()).filePath(name));
        QCOMPARE(claims.pdfa, u"2B"_qs);
        QCOMPARE(claims.pdfua, u"1"_qs);
        QCOMPARE(claims.intents, QString::fromLatin1(kProfile));
    }
}

void TestConformance::mergedFileClaimsOnlyWhatEveryEntryClaims_data() {
    // Each entry: "pdfa/pdfua/profile" ("-" for none; "other" another profile).
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("pdfa");  // what the merged file claims
    QTest::addColumn<QString>("pdfua");
    QTest::addColumn<QStringList>("dropped");  // the claims the run tells of
    QTest::addColumn<int>("namedEntry");       // the entry it names (counted from 0), or -1
    // An empty text must become an empty list by hand, because splitting it would give a list of
    // one empty string, and the comparison with no dropped claims would fail.
    const auto row = [](const char* name, const QString& entries, const QString& pdfa,
                        const QString& pdfua, const QString& dropped, int named) {
        QTest::newRow(name) << entries.split(u' ') << pdfa << pdfua
                            << (dropped.isEmpty() ? QStringList() : dropped.split(u' ')) << named;
    };
    row("PDF/A alike", u"2B/-/p 2B/-/p"_qs, u"2B"_qs, u""_qs, u""_qs, -1);
    row("PDF/A written two ways, alike", u"2B/-/p 2Be/-/p"_qs, u"2B"_qs, u""_qs, u""_qs, -1);
    row("PDF/A and an ordinary file", u"2B/-/p -/-/-"_qs, u""_qs, u""_qs, u"PDF/A-2b"_qs, 1);
    // The entry named is the one that breaks the claim, counted from 0: here the third of four,
    // although a PDF/A file follows it.
    row("an ordinary file among PDF/A", u"2Be/-/p 2B/-/p -/-/- 2B/-/p"_qs, u""_qs, u""_qs,
        u"PDF/A-2b"_qs, 2);
    // A claim has to match in full. Part 2 at level U does not support the 2B of the first entry,
    // and the merged file falls back to no claim, not to a lower one.
    row("another level", u"2B/-/p 2U/-/p"_qs, u""_qs, u""_qs, u"PDF/A-2b"_qs, 1);
    row("another part", u"2B/-/p 1B/-/p"_qs, u""_qs, u""_qs, u"PDF/A-2b"_qs, 1);
    row("other output intents", u"2B/-/p 2B/-/other"_qs, u""_qs, u""_qs, u"PDF/A-2b"_qs, 1);
    // The first entry claims nothing, so there is no claim to lose and the run stays silent,
    // although a later entry has one.
    row("an ordinary file first", u"-/-/- 2B/-/p"_qs, u""_qs, u""_qs, u""_qs, -1);
    row("PDF/UA alike", u"-/1/- -/1/-"_qs, u""_qs, u"1"_qs, u""_qs, -1);
    // The two claims are judged apart: PDF/UA goes because the second entry lacks it, while the
    // PDF/A claim that both make stays.
    row("PDF/UA and an ordinary file", u"2A/1/p 2A/-/p"_qs, u"2A"_qs, u""_qs, u"PDF/UA-1"_qs, 1);
}

void TestConformance::mergedFileClaimsOnlyWhatEveryEntryClaims() {
    QFETCH(QStringList, entries);
    QFETCH(QString, pdfa);
    QFETCH(QString, pdfua);
    QFETCH(QStringList, dropped);
    QFETCH(int, namedEntry);
    QTemporaryDir dir;
    QStringList inputs;
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(u'/');
        const QString input = dir.filePath(u"entry%1.pdf"_qs.arg(inputs.size()));
        // "2Be" is cut to "2B" here and gets " e" back below, the form in which writeArchived
        // expects the element style; "-" becomes an empty claim.
        std::string claim = parts[0] == u"-" ? std::string() : parts[0].left(2).toStdString();
        if (parts[0].endsWith(u'e'))
            claim += " e";
        writeArchived(input, claim, parts[1] == u"-" ? std::string() : parts[1].toStdString(),
                      parts[2] == u"-"       ? std::string()
                      : parts[2] == u"other" ? std::string("another profile")
                                             : std::string(kProfile));
        inputs.append(input);
    }
    pdf::Notices notices;
    const QString merged = mergeAll(inputs, dir.path(), &notices);
    const Claims claims = claimsOf(merged);
    QCOMPARE(claims.pdfa, pdfa);
    QCOMPARE(claims.pdfua, pdfua);
    QStringList named;
    QCOMPARE(droppedClaims(notices, &named), dropped);
    if (namedEntry >= 0) {
        // Every dropped claim must be put down to the same entry, so the expected list repeats
        // that path once per claim.
        QCOMPARE(named, QStringList(dropped.size(), inputs[namedEntry]));
        const QString text = describeNotices(notices);
        QVERIFY2(
            text.contains(u"結合したファイルは "_qs + dropped.value(0) + u" ではありません"_qs) &&
                text.contains(u"「"_qs + inputs[namedEntry] + u"」"_qs),
            qPrintable(text));
    }
    // Taking a claim out rewrites the metadata, so the merged file must still pass qpdf's check.
    QString report;
    QVERIFY2(fixture::qpdfCheck(merged, &report) == 0, qPrintable(report));
}

void TestConformance::pdfaOneIsWrittenWithoutObjectStreams() {
    // PDF/A-1 allows neither object streams nor a compressed cross-reference table; a merge
    // of many objects would write both.
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.pdf"_qs), b = dir.filePath(u"b.pdf"_qs);
    writeArchived(a, "1B", "", kProfile, 40);
    writeArchived(b, "1B", "", kProfile, 40);
    pdf::Notices notices;
    const QString merged = mergeAll({a, b}, dir.path(), &notices);
    QCOMPARE(claimsOf(merged).pdfa, u"1B"_qs);
    // An object stream cannot lie inside another one, so its dictionary stands uncompressed in the
    // file and a plain byte search finds its type.
    QVERIFY(!fixture::fileBytes(merged).contains("/ObjStm"));
    // The startxref keyword found in ordinary files does not match, as it has neither the slash
    // nor the capitals.
    QVERIFY(!fixture::fileBytes(merged).contains("/XRef"));

    const QString plain = dir.filePath(u"plain.pdf"_qs);
    writeArchived(plain, "", "", "", 40);
    // The counterpart: the plain first entry leaves the merged file without a claim, so object
    // streams are allowed again. Finding one shows that the search above can find them and that
    // documents of this size do get them.
    const QString ordinary = mergeAll({plain, a}, dir.path(), &notices);
    QVERIFY(fixture::fileBytes(ordinary).contains("/ObjStm"));
}

// The engine is called directly and no window is opened, so the core application object is enough.
QTEST_GUILESS_MAIN(TestConformance)
#include "test_conformance.moc"
