// The block-cached file source must behave exactly as qpdf's own in-memory source does on
// the same bytes, whatever the sequence of reads, seeks and line searches.

#include "pdf/detail/file_input.h"
#include "pdf/error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>

#include <random>

namespace {

std::string makeContent(size_t size, unsigned seed) {
    // Mostly text, with line ends of every kind, some of them at the 16 KiB block edges.
    std::mt19937 random(seed);
    std::string s(size, 'x');
    for (char& c : s) {
        const unsigned r = random() % 40;
        c = r == 0 ? '\r' : r == 1 ? '\n' : static_cast<char>('a' + r % 26);
    }
    for (size_t edge = 16384; edge + 1 < size; edge += 16384) {
        s[edge - 1] = '\r';
        s[edge] = '\n';
    }
    return s;
}

}  // namespace

class TestFileInput : public QObject {
    Q_OBJECT

  private slots:
    void behavesAsTheInMemorySource_data();
    void behavesAsTheInMemorySource();
    void missingFileIsASystemError();
};

void TestFileInput::behavesAsTheInMemorySource_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("less than a block") << 5000;
    QTest::newRow("exactly a block") << 16384;
    QTest::newRow("several blocks") << 100000;
}

void TestFileInput::behavesAsTheInMemorySource() {
    QFETCH(int, size);
    const std::string content = makeContent(static_cast<size_t>(size), static_cast<unsigned>(size));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"input.bin"_qs);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content.data(), static_cast<qint64>(content.size()));
    }
    Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())),
                  content.size());
    BufferInputSource expected("reference", &buffer);
    pdf::FileInput actual(path);

    std::mt19937 random(7);
    std::vector<char> a(70000), e(70000);
    for (int step = 0; step < 3000; ++step) {
        const unsigned op = random() % 6;
        const qpdf_offset_t where = size ? static_cast<qpdf_offset_t>(random() % (size + 10)) : 0;
        if (op == 0) {
            actual.seek(where, SEEK_SET);
            expected.seek(where, SEEK_SET);
        } else if (op == 1) {
            const qpdf_offset_t back = -static_cast<qpdf_offset_t>(random() % 50);
            if (expected.tell() + back >= 0) {
                actual.seek(back, SEEK_CUR);
                expected.seek(back, SEEK_CUR);
            }
        } else if (op == 2) {
            // Small reads as the tokenizer makes, and now and then a large one.
            const size_t length = random() % 8 == 0 ? random() % 70000 : random() % 300;
            const size_t got = actual.read(a.data(), length);
            QCOMPARE(got, expected.read(e.data(), length));
            QVERIFY(std::equal(a.begin(), a.begin() + static_cast<long>(got), e.begin()));
            QCOMPARE(actual.getLastOffset(), expected.getLastOffset());
        } else if (op == 3) {
            QCOMPARE(actual.findAndSkipNextEOL(), expected.findAndSkipNextEOL());
        } else if (op == 4) {
            actual.unreadCh('x');
            expected.unreadCh('x');
        } else {
            const qpdf_offset_t back = -static_cast<qpdf_offset_t>(random() % 100);
            if (size + back >= 0) {
                actual.seek(back, SEEK_END);
                expected.seek(back, SEEK_END);
            }
        }
        QCOMPARE(actual.tell(), expected.tell());
    }
    actual.rewind();
    QCOMPARE(actual.tell(), qpdf_offset_t(0));
}

void TestFileInput::missingFileIsASystemError() {
    QTemporaryDir dir;
    try {
        pdf::FileInput input(dir.filePath(u"gone.pdf"_qs));
        QFAIL("opened a missing file");
    } catch (const pdf::Error& e) {
        QCOMPARE(e.failure(), pdf::Failure::InputMissing);
        QVERIFY(e.systemError() == std::errc::no_such_file_or_directory);
    }
    try {
        pdf::FileInput input(dir.path());
        QFAIL("opened a folder");
    } catch (const pdf::Error& e) {
        QCOMPARE(e.failure(), pdf::Failure::InputUnreadable);
        QVERIFY(e.systemError() == std::errc::is_a_directory);
    }
}

QTEST_APPLESS_MAIN(TestFileInput)
#include "test_file_input.moc"
