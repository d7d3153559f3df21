// A signed file's pages in a new file: they look as they did (the seal stays on its page),
// but no new file claims a signature that no longer signs it, and the run says so, naming
// the file. The original stays signed.

#include "merge/merge_run.h"
#include "pdf/messages.h"
#include "split/split_run.h"
#include "tests/support/fixtures.h"
#include "tests/support/signed.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(fixture::Signature)

using fixture::filesIn;

namespace {

QByteArray render(const QString& pdf, int page, const QString& scratch) {
    return fixture::renderGray(pdf, page, scratch, 36);
}

// Whatever of a signature a file holds: signature values of fields, certification, flags.
QStringList signatureTraces(const QString& path) {
    QStringList traces;
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    if (pdf.getRoot().hasKey("/Perms"))
        traces.append(u"/Perms"_qs);
    QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
    if (form.isDictionary() && form.hasKey("/SigFlags"))
        traces.append(u"/SigFlags"_qs);
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray())
            continue;
        for (QPDFObjectHandle annot : annots.aitems()) {
            if (annot.isDictionary() && annot.hasKey("/V"))
                traces.append(u"/V of "_qs +
                              QString::fromStdString(annot.getKey("/T").getUTF8Value()));
        }
    }
    return traces;
}

// The signature widget on the first page, with what it shows.
bool sealStaysOnItsPage(const QString& path, bool shown) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    QPDFObjectHandle page = pdf.getAllPages().front();
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray() || annots.getArrayNItems() != 1)
        return false;
    QPDFObjectHandle widget = annots.getArrayItem(0);
    return widget.getKey("/FT").isNameAndEquals("/Sig") &&
           widget.getKey("/AP").getKey("/N").isStream() == shown;
}

bool hasTool(const char* name) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

}  // namespace

class TestSignatures : public QObject {
    Q_OBJECT

  private slots:
    void signaturesDoNotCarryOver_data();
    void signaturesDoNotCarryOver();
};

void TestSignatures::signaturesDoNotCarryOver_data() {
    QTest::addColumn<fixture::Signature>("kind");
    QTest::newRow("visible, an e-invoice's seal") << fixture::Signature::Visible;
    QTest::newRow("invisible") << fixture::Signature::Invisible;
    QTest::newRow("certification") << fixture::Signature::Certification;
}

void TestSignatures::signaturesDoNotCarryOver() {
    QFETCH(fixture::Signature, kind);
    if (!hasTool("openssl"))
        QSKIP("needs openssl's command line to sign");
    QTemporaryDir dir, splitOut, mergeOut;
    const QString input = dir.filePath(u"請求書.pdf"_qs), other = dir.filePath(u"添付.pdf"_qs);
    QVERIFY(fixture::writeSignedPdf(input, kind, dir.path()));
    fixture::writeMarkedPdf(other, "o", 1);
    const QByteArray original = fixture::fileBytes(input);
    const bool judge = hasTool("pdfsig");
    if (judge) {
        const QString verdict = fixture::pdfsig(input);
        QVERIFY2(verdict.contains(u"Signature is Valid"_qs), qPrintable(verdict));
    }

    const split::SplitResult split = split::splitFile(input, splitOut.path());
    const merge::MergeResult merged = merge::mergeFiles(
        {input, other}, mergeOut.path(), [] { return QDateTime(QDate(2026, 12, 17), QTime()); });
    QStringList outputs;
    for (const QString& name : filesIn(splitOut.path()))
        outputs.append(QDir(splitOut.path()).filePath(name));
    outputs.append(merged.path);
    QCOMPARE(outputs.size(), 3);
    for (const QString& output : outputs) {
        QCOMPARE(signatureTraces(output), QStringList());
        QString report;
        QVERIFY2(fixture::qpdfCheck(output, &report) == 0, qPrintable(report));
        if (judge) {
            // The field may stay, as a field not signed: no signature to validate.
            const QString verdict = fixture::pdfsig(output);
            QVERIFY2((verdict.contains(u"does not contain any signatures"_qs) ||
                      verdict.contains(u"The signature form field is not signed."_qs)) &&
                         !verdict.contains(u"Signature Validation"_qs) &&
                         !verdict.contains(u"Digest"_qs),
                     qPrintable(output + u": "_qs + verdict));
        }
    }
    // The page looks as it did: the seal stays where it was, and nothing of the form is lost.
    const QString pageOne = outputs.front();
    const bool shown = kind != fixture::Signature::Invisible;
    QVERIFY(sealStaysOnItsPage(pageOne, shown));
    QVERIFY(sealStaysOnItsPage(merged.path, shown));
    QCOMPARE(fixture::readContents(merged.path).pages, 3);
    if (hasTool("pdftoppm")) {
        const QByteArray expected = render(input, 1, dir.path());
        QVERIFY(!expected.isEmpty());
        QCOMPARE(render(pageOne, 1, dir.path()), expected);
        QCOMPARE(render(merged.path, 1, dir.path()), expected);
    }

    // Said once for each run, naming the file; the original is untouched and still signed.
    for (const pdf::Notices& notices : {split.notices, merged.notices}) {
        int told = 0;
        for (const pdf::Notice& notice : notices) {
            if (notice.kind == pdf::Notice::Kind::SignaturesNotCarried) {
                ++told;
                QCOMPARE(notice.file, input);
            }
        }
        QCOMPARE(told, 1);
        const QString text = describeNotices(notices);
        QVERIFY2(text.contains(u"「"_qs + input +
                               u"」の電子署名は新しいファイルには引き継がれません"_qs) &&
                     text.contains(u"元のファイルは署名されたままです"_qs),
                 qPrintable(text));
    }
    QCOMPARE(fixture::fileBytes(input), original);
    if (judge)
        QVERIFY(fixture::pdfsig(input).contains(u"Signature is Valid"_qs));
}

QTEST_GUILESS_MAIN(TestSignatures)
#include "test_signatures.moc"
