// Whatever PDF a user hands the program: it completes with sound files, or it says which
// file failed and why. It never crashes, hangs, reports success after a failure or changes
// an input.

#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <random>

using fixture::fileBytes;
using fixture::filesIn;
using fixture::writeFile;

namespace {

QByteArray goodPdfBytes(const QString& scratch) {
    fixture::PdfBuilder pdf;
    for (int i = 0; i < 5; ++i) {
        QPDFObjectHandle resources = pdf.object("<< /XObject << >> >>");
        resources.getKey("/XObject").replaceKey("/Im0", pdf.image(i, 3000));
        QPDFObjectHandle fonts = pdf.object("<< >>");
        fonts.replaceKey("/F1", pdf.helvetica());
        resources.replaceKey("/Font", fonts);
        pdf.addPage("p-" + std::to_string(i + 1), resources, "q 9 0 0 9 9 9 cm /Im0 Do Q");
    }
    pdf.save(scratch);
    return fileBytes(scratch);
}

const char* const kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const char* const kContent = "<< /Length 30 >>\nstream\nBT /F1 9 Tf (odd) Tj ET     \nendstream";
const char* const kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>";

}  // namespace

class TestBadInput : public QObject {
    Q_OBJECT

  private slots:
    void oddFiles_data();
    void oddFiles();
};

void TestBadInput::oddFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");  // "ok", "either", or words of the error box

    QTemporaryDir scratch;
    const QByteArray good = goodPdfBytes(scratch.filePath(u"good.pdf"_qs));
    for (int percent : {10, 50, 90, 99})
        QTest::addRow("cut short at %d%%", percent)
            << good.left(good.size() * percent / 100) << u"either"_qs;
    QByteArray badXref = good;
    const qsizetype at = badXref.lastIndexOf("startxref\n") + 10;
    badXref.replace(at, badXref.indexOf('\n', at) - at, "12345");
    QTest::newRow("broken cross-reference offset") << badXref << u"ok"_qs;

    QTest::newRow("page tree that contains itself")
        << fixture::rawPdf(
               {kCatalog, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>", kPage, kContent})
        << u"either"_qs;
    QTest::newRow("page tree with a shared kid")
        << fixture::rawPdf(
               {kCatalog, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>", kPage, kContent})
        << u"ok"_qs;

    std::mt19937 random(1);
    QByteArray noise("%PDF-1.4\n");
    for (int i = 0; i < 20000; ++i)
        noise.append(static_cast<char>(random() & 0xFF));
    QTest::newRow("random bytes after a header") << noise << u"壊れている"_qs;

    std::string kids = "[";
    for (int i = 0; i < 200000; ++i)
        kids += "5 0 R ";
    kids += "]";
    QTest::newRow("warnings without end")
        << fixture::rawPdf({kCatalog, "<< /Type /Pages /Kids " + kids + " /Count 200000 >>", kPage,
                            kContent, "42"})
        << u"壊れている"_qs;

    const QString plain = scratch.filePath(u"plain.pdf"_qs);
    const QString locked = scratch.filePath(u"locked.pdf"_qs);
    fixture::writeMarkedPdf(plain, "secret", 1);
    fixture::encrypt(plain, locked, "パスワード");
    QTest::newRow("needs a password, none given")
        << fileBytes(locked) << u"パスワードが入力されなかった"_qs;
    QByteArray strange = fileBytes(locked);
    strange.replace("/Filter /Standard", "/Filter /Strange");
    QTest::newRow("unsupported encryption") << strange << u"対応していない"_qs;
}

void TestBadInput::oddFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QTemporaryDir in, splitOut, mergeOut;
    const QString odd = in.filePath(u"変な.pdf"_qs), good = in.filePath(u"good.pdf"_qs);
    writeFile(odd, bytes);
    fixture::writeMarkedPdf(good, "good", 1);

    Harness h;
    h.chooseSplitFile(odd);
    h.dialogs().folders.push_back(splitOut.path());
    h.click("split_select_dir");
    h.click("split_run");
    h.addFiles({good, odd});
    h.dialogs().folders.push_back(mergeOut.path());
    h.click("merge_select_dir");
    h.click("merge_run");

    const QStringList kinds = h.dialogs().kinds();
    QCOMPARE(kinds.size(), 2);
    for (int run = 0; run < 2; ++run) {
        const ShownMessage& box = h.dialogs().shown[static_cast<size_t>(run)];
        const QString folder = run == 0 ? splitOut.path() : mergeOut.path();
        if (box.kind == u"information") {
            QVERIFY2(expected == u"ok" || expected == u"either", qPrintable(box.text));
            QVERIFY(!filesIn(folder).isEmpty() || run == 0);
            for (const QString& name : filesIn(folder)) {
                QString report;
                QCOMPARE(fixture::qpdfCheck(QDir(folder).filePath(name), &report), 0);
                QVERIFY2(!name.endsWith(u".tmp"), qPrintable(name));
            }
        } else {
            QCOMPARE(box.kind, u"error"_qs);
            QVERIFY2(expected != u"ok", qPrintable(box.text));
            if (expected != u"either")
                QVERIFY2(box.text.contains(expected), qPrintable(box.text));
            QVERIFY2(box.text.contains(odd), qPrintable(box.text));
            if (run == 1)
                QCOMPARE(filesIn(folder), QStringList());
            for (const QString& name : filesIn(folder))
                QVERIFY2(!name.endsWith(u".tmp"), qPrintable(name));
        }
    }
    if (expected == u"ok")
        QCOMPARE(kinds, QStringList({u"information"_qs, u"information"_qs}));
    QCOMPARE(fileBytes(odd), bytes);
}

QTEST_MAIN(TestBadInput)
#include "test_bad_input.moc"
