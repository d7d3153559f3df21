// Every file in tests/fuzz_regressions/ once made the engine crash, read freed memory, hang
// or run away with memory, or made qpdf throw from the middle of a copy (a widget whose
// /Parent is a stream or written inline, a file whose highest object number leaves none for
// a new object) or miss a page (a page written as a stream): each runs again on the fuzz
// target's own path (fuzz/engine_run.h: opened, split into its pages, merged with itself)
// and must end with a result or a pdf::Error, within the warning limit, and say so when qpdf
// warned.

#include "fuzz/engine_run.h"
#include "pdf/error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <exception>

class TestFuzzRegressions : public QObject {
    Q_OBJECT

  private slots:
    void replay_data();
    void replay();
};

void TestFuzzRegressions::replay_data() {
    QTest::addColumn<QString>("path");
    const QDir folder(QStringLiteral(PDFTOOL_SOURCE_DIR "/tests/fuzz_regressions"));
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    QVERIFY2(!files.isEmpty(), qPrintable(folder.path() + QStringLiteral(" holds no files")));
    for (const QString& name : files)
        QTest::newRow(qPrintable(name)) << folder.filePath(name);
}

void TestFuzzRegressions::replay() {
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray bytes = file.readAll();
    QTemporaryDir work;
    QVERIFY(work.isValid());

    fuzzrun::Outcome outcome;
    try {
        outcome = fuzzrun::runEngine(bytes, work.filePath(QStringLiteral("run")));
    } catch (const std::exception& error) {
        QFAIL(qPrintable(QStringLiteral("left the engine as no pdf::Error: ") +
                         QString::fromLocal8Bit(error.what())));
    } catch (...) {
        QFAIL("left the engine as an exception of an unknown type");
    }
    QVERIFY2(!outcome.stoppedByCancel, "a run that nobody stopped ended as stopped");
    // The warning limit of pdf::WarningLog: ten thousand and one per 16 bytes of the file;
    // a file that warns beyond it is given up on as damaged.
    const long limit = 10000 + bytes.size() / 16;
    QVERIFY2(outcome.warnings <= limit + 1,
             qPrintable(
                 QStringLiteral("%1 warnings, the limit is %2").arg(outcome.warnings).arg(limit)));
    if (outcome.failure) {
        qInfo("ended with pdf::Error %d: %s", static_cast<int>(*outcome.failure),
              qPrintable(outcome.detail.left(200)));
        return;
    }
    // A document without pages (an empty page tree) makes no page files and a merged file
    // without pages; every other file makes one file per page and a merged file of both.
    QCOMPARE(outcome.splitPages, outcome.pages);
    QCOMPARE(outcome.mergedPages, 2 * outcome.pages);
    if (outcome.warnings > 0) {
        QVERIFY2(outcome.splitNotices > 0, "qpdf warned, yet the split reported plain success");
        QVERIFY2(outcome.mergeNotices > 0, "qpdf warned, yet the merge reported plain success");
    }
}

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "test_fuzz_regressions.moc"
