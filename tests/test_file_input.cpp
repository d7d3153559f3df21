// The block-cached file source must behave exactly as qpdf's own in-memory source does on
// the same bytes, whatever the sequence of reads, seeks and line searches.

#include "pdf/detail/reading/file_input.h"
#include "pdf/error.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>

#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <thread>

namespace {

// Drives pdf::FileInput with real files in temporary folders and checks what it returns, where it
// stands and what it throws. The helper makes the same bytes for the same size and seed, so a test
// can write a file and later compute the expected content again. One test runs random operations
// on a file source and a memory source in step; others cover refused openings and seeks, the limit
// on open files, on one thread and on several, and files altered after opening. The content never
// holds a NUL byte, which the tests that write it through c_str() rely on.
std::string makeContent(size_t size, unsigned seed) {
    // Mostly text, with line ends of every kind, some of them at the 16 KiB block edges.
    std::mt19937 random(seed);
    std::string s(size, 'x');
    for (char& c : s) {
        const unsigned r = random() % 40;
        // Of 40 values, 0 gives a CR and 1 an LF; the rest become letters, so 2 gives 'c', 26
        // gives 'a' and 39 gives 'n'.
        c = r == 0 ? '\r' : r == 1 ? '\n' : static_cast<char>('a' + r % 26);
    }
    // Puts the CR in the last byte of one block and the LF in the first byte of the next, at 16383
    // and 16384 for the first edge. A line search must then join the pair across two blocks. A
    // size of exactly 16384 gets no such pair, as there is no second block.
    for (size_t edge = 16384; edge + 1 < size; edge += 16384) {
        s[edge - 1] = '\r';
        s[edge] = '\n';
    }
    return s;
}

}  // namespace

// Qt Test runs each private slot as a test. One ending in _data is not a test itself: it fills the
// table whose rows the slot of the same name then runs through, one call for each row.
class TestFileInput : public QObject {
    Q_OBJECT

  private slots:
    void behavesAsTheInMemorySource_data();
    void behavesAsTheInMemorySource();
    void missingFileIsASystemError();
    void seeksBeyondTheFileAreRefused_data();
    void seeksBeyondTheFileAreRefused();
    void moreInputsThanMayBeOpen();
    void inputsReadOnSeveralThreadsCloseEachOther();
    void changesAreNoticed_data();
    void changesAreNoticed();
};

// The sizes lie around the 16384-byte block: 100000 bytes fill six blocks (98304 bytes) and leave
// 1696 in a seventh.
void TestFileInput::behavesAsTheInMemorySource_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("resting");  // told halfway that it has been read through
    QTest::newRow("empty") << 0 << false;
    QTest::newRow("one byte") << 1 << false;
    QTest::newRow("less than a block") << 5000 << false;
    QTest::newRow("exactly a block") << 16384 << false;
    QTest::newRow("several blocks") << 100000 << false;
    QTest::newRow("less than a block, resting") << 5000 << true;
    QTest::newRow("several blocks, resting") << 100000 << true;
}

void TestFileInput::behavesAsTheInMemorySource() {
    QFETCH(int, size);
    QFETCH(bool, resting);
    const std::string content = makeContent(static_cast<size_t>(size), static_cast<unsigned>(size));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"input.bin"_qs);
    {
        // The inner scope closes the file, and so flushes it, before the input under test opens
        // it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content.data(), static_cast<qint64>(content.size()));
    }
    // The Buffer only points at the bytes of `content` and does not own them, so `content` must
    // outlive it. The cast is there because the constructor takes a non-const pointer.
    Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())),
                  content.size());
    BufferInputSource expected("reference", &buffer);
    pdf::FileInput actual(path);

    // A fixed seed repeats the same 3000 steps on every run, so a failing step can be reproduced.
    std::mt19937 random(7);
    // Lengths below come from a remainder by 70000, so the longest read is 69999 bytes and fits.
    std::vector<char> a(70000), e(70000);
    for (int step = 0; step < 3000; ++step) {
        if (resting && step == 1500)
            actual.rest();
        const unsigned op = random() % 6;
        // Reaches up to nine bytes past the end, so reads that start beyond the last byte are
        // compared too.
        const qpdf_offset_t where = size ? static_cast<qpdf_offset_t>(random() % (size + 10)) : 0;
        if (op == 0) {
            actual.seek(where, SEEK_SET);
            expected.seek(where, SEEK_SET);
        } else if (op == 1) {
            const qpdf_offset_t back = -static_cast<qpdf_offset_t>(random() % 50);
            // A target before the start is left out here, since it is refused with an exception,
            // which has its own test. Asking `expected` is enough: the comparison that ends each
            // step has shown both positions equal.
            if (expected.tell() + back >= 0) {
                actual.seek(back, SEEK_CUR);
                expected.seek(back, SEEK_CUR);
            }
        } else if (op == 2) {
            // Small reads as the tokenizer makes, and now and then a large one.
            const size_t length = random() % 8 == 0 ? random() % 70000 : random() % 300;
            const size_t got = actual.read(a.data(), length);
            QCOMPARE(got, expected.read(e.data(), length));
            // Compares just the bytes delivered; beyond them the buffers may still hold what
            // earlier reads left.
            QVERIFY(std::equal(a.begin(), a.begin() + static_cast<long>(got), e.begin()));
            QCOMPARE(actual.getLastOffset(), expected.getLastOffset());
        } else if (op == 3) {
            QCOMPARE(actual.findAndSkipNextEOL(), expected.findAndSkipNextEOL());
        } else if (op == 4) {
            // The 'x' is passed whatever byte stands before the position. What counts is that both
            // sources then stand at the same place, which the tell() below compares.
            actual.unreadCh('x');
            expected.unreadCh('x');
        } else {
            const qpdf_offset_t back = -static_cast<qpdf_offset_t>(random() % 100);
            // Keeps the target inside the file: with an empty one only a step of 0 passes, with
            // one byte only 0 and -1.
            if (size + back >= 0) {
                actual.seek(back, SEEK_END);
                expected.seek(back, SEEK_END);
            }
        }
        // Runs after every operation, skipped ones included. A mismatch leaves the test at once,
        // so later steps never start from two different positions.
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
#ifdef Q_OS_WIN
        // Windows' own number is kept (ERROR_FILE_NOT_FOUND).
        QVERIFY(e.systemError() == std::error_code(2, pdf::windowsCategory()));
#else
        // Comparing with std::errc goes through the error category's mapping, so the test does not
        // depend on the raw number.
        QVERIFY(e.systemError() == std::errc::no_such_file_or_directory);
#endif
    }
    try {
        // The folder exists, so this must be told apart from a missing file: another failure kind,
        // with the directory error as its cause.
        pdf::FileInput input(dir.path());
        QFAIL("opened a folder");
    } catch (const pdf::Error& e) {
        QCOMPARE(e.failure(), pdf::Failure::InputUnreadable);
        QVERIFY(e.systemError() == std::errc::is_a_directory);
    }
}

void TestFileInput::seeksBeyondTheFileAreRefused_data() {
    // Offsets a damaged file hands qpdf (a stream's length, say): a sum beyond the offset's
    // range is refused as a negative place is, and the position stays where it was.
    using Limits = std::numeric_limits<qpdf_offset_t>;
    QTest::addColumn<qpdf_offset_t>("offset");
    QTest::addColumn<int>("whence");
    // The test stands at 10 in a file of 100 bytes, so the largest offset overflows both from here
    // (+10) and from the end (+100). The smallest plus 10 still fits the type and is refused for
    // being negative, as is -11 + 10 = -1.
    QTest::newRow("largest, from here") << Limits::max() << SEEK_CUR;
    QTest::newRow("largest, from the end") << Limits::max() << SEEK_END;
    QTest::newRow("smallest, from here") << Limits::min() << SEEK_CUR;
    QTest::newRow("before the start") << qpdf_offset_t(-11) << SEEK_CUR;
    QTest::newRow("negative") << qpdf_offset_t(-1) << SEEK_SET;
}

void TestFileInput::seeksBeyondTheFileAreRefused() {
    QFETCH(qpdf_offset_t, offset);
    QFETCH(int, whence);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.pdf"_qs);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, 'x'));
    file.close();
    pdf::FileInput input(path);
    input.seek(10, SEEK_SET);
    try {
        input.seek(offset, whence);
        QFAIL("seeked to no place in the file");
    } catch (const pdf::Error& e) {
        QCOMPARE(e.failure(), pdf::Failure::InputUnreadable);
    }
    // The refused seek must not have moved the position, so the target has to be checked before it
    // is stored.
    QCOMPARE(input.tell(), qpdf_offset_t(10));
}

void TestFileInput::moreInputsThanMayBeOpen() {
    QTemporaryDir dir;
    // Three times the limit, so most of the inputs have to be closed at any moment and each round
    // must open files again.
    const int kInputs = 3 * static_cast<int>(pdf::FileInput::maxOpen());
    std::vector<std::unique_ptr<pdf::FileInput>> inputs;
    for (int i = 0; i < kInputs; ++i) {
        const QString path = dir.filePath(QString::number(i));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(makeContent(40000, static_cast<unsigned>(i)).c_str());
        file.close();
        inputs.push_back(std::make_unique<pdf::FileInput>(path));
    }
    // Read them all twice, in turn: each is opened again as needed, and reads the same.
    std::vector<char> buffer(40000);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kInputs; ++i) {
            // Needed in the second round, where the first has left the position at the end, 40000.
            inputs[static_cast<size_t>(i)]->seek(0, SEEK_SET);
            QCOMPARE(inputs[static_cast<size_t>(i)]->read(buffer.data(), buffer.size()),
                     buffer.size());
            QVERIFY(std::string(buffer.data(), buffer.size()) ==
                    makeContent(40000, static_cast<unsigned>(i)));
            // Counted after every single read, so that going over the limit for a moment in the
            // middle of a round is caught too.
            int open = 0;
            for (auto& input : inputs)
                open += input->isOpen() ? 1 : 0;
            QVERIFY2(open <= static_cast<int>(pdf::FileInput::maxOpen()),
                     qPrintable(QString::number(open)));
        }
    }
}

// The threads of one run each read their own inputs, and an input opened on one thread may
// close another thread's file: every read still returns the file's bytes, and no thread waits
// for another (a wait in the wrong order would hang here).
void TestFileInput::inputsReadOnSeveralThreadsCloseEachOther() {
    QTemporaryDir dir;
    constexpr int kThreads = 4;
    // Each thread alone would just stay within the limit; the four together hold four times as
    // many inputs, so they must close each other's files.
    const int kPerThread = static_cast<int>(pdf::FileInput::maxOpen());
    constexpr size_t kBytes = 40000;
    // The outer vector gets its full size before any thread starts and is not resized after. Each
    // thread touches only its own element, so no lock is needed.
    std::vector<std::vector<std::unique_ptr<pdf::FileInput>>> inputs(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            const int n = t * kPerThread + i;
            const QString path = dir.filePath(QString::number(n));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(makeContent(kBytes, static_cast<unsigned>(n)).c_str());
        }
    }
    // Threads only count their trouble here, each in its own element, and the main thread checks
    // the counts after joining. A QCOMPARE inside the lambda would merely return from the lambda.
    std::vector<int> wrong(kThreads, 0), failed(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                std::vector<char> buffer(kBytes);
                for (int round = 0; round < 3; ++round) {
                    for (int i = 0; i < kPerThread; ++i) {
                        const int n = t * kPerThread + i;
                        auto& input = inputs[static_cast<size_t>(t)];
                        // Opening happens on the thread itself in the first round, so files are
                        // being opened while other threads read theirs.
                        if (round == 0)
                            input.push_back(
                                std::make_unique<pdf::FileInput>(dir.filePath(QString::number(n))));
                        input[static_cast<size_t>(i)]->seek(0, SEEK_SET);
                        const size_t got =
                            input[static_cast<size_t>(i)]->read(buffer.data(), buffer.size());
                        if (got != kBytes || std::string(buffer.data(), got) !=
                                                 makeContent(kBytes, static_cast<unsigned>(n)))
                            ++wrong[static_cast<size_t>(t)];
                    }
                }
            } catch (...) {
                // An exception that left the thread function would end the whole process through
                // std::terminate, so it is counted instead.
                ++failed[static_cast<size_t>(t)];
            }
        });
    }
    // The counters and inputs may be read from here on only because every thread has finished.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        QCOMPARE(failed[static_cast<size_t>(t)], 0);
        QCOMPARE(wrong[static_cast<size_t>(t)], 0);
    }
    int open = 0;
    for (auto& ofThread : inputs)
        for (auto& input : ofThread)
            open += input->isOpen() ? 1 : 0;
    // Looser than the single-threaded limit by one file for each thread.
    QVERIFY2(open <= static_cast<int>(pdf::FileInput::maxOpen()) + kThreads,
             qPrintable(QString::number(open)));
}

void TestFileInput::changesAreNoticed_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("noticed");
    // Guards against false alarms: an untouched file must pass the read and the final check.
    QTest::newRow("unchanged") << u"none"_qs << false;
    QTest::newRow("appended to") << u"append"_qs << true;
    QTest::newRow("cut shorter") << u"truncate"_qs << true;
    // Changes neither size nor content, only the modification time.
    QTest::newRow("written to") << u"touch"_qs << true;
    QTest::newRow("replaced while closed") << u"replace"_qs << true;
}

void TestFileInput::changesAreNoticed() {
    QFETCH(QString, change);
    QFETCH(bool, noticed);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"入力.pdf"_qs);
    const std::string content = makeContent(100000, 1);
    const auto write = [&](const std::string& bytes, QIODevice::OpenMode mode) {
        QFile file(path);
        QVERIFY(file.open(mode));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    };
    write(content, QIODevice::WriteOnly);
    pdf::FileInput input(path);
    std::vector<char> buffer(1000);
    // Reads from the first block only, so that the later read at 60000 has to go back to the file.
    QCOMPARE(input.read(buffer.data(), buffer.size()), buffer.size());

    // Declared outside the branch so that the other inputs live to the end of the test and keep
    // their places among the open files.
    std::vector<std::unique_ptr<pdf::FileInput>> others;
    if (change == u"append") {
        write("more", QIODevice::Append);
    } else if (change == u"truncate") {
        QVERIFY(QFile::resize(path, 50000));
    } else if (change == u"touch") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The time is set an hour back, so a change must be noticed when the file looks older, not
        // just when it looks newer.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    } else if (change == u"replace") {
        // Others take its place among the open files; then another file takes its name.
        for (size_t i = 0; i <= pdf::FileInput::maxOpen(); ++i) {
            const QString other = dir.filePath(QString::number(i));
            QFile file(other);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
            file.close();
            others.push_back(std::make_unique<pdf::FileInput>(other));
        }
        // Makes sure the case is the intended one: with its file closed, the next read has to open
        // the path again and meets the other file.
        QVERIFY(!input.isOpen());
        QVERIFY(QFile::remove(path));
        // Same length but another seed, so the size alone cannot give the replacement away.
        write(makeContent(100000, 2), QIODevice::WriteOnly);
    }

    std::optional<pdf::Failure> failure;
    try {
        // Offset 60000 lies in the fourth block (49152 to 65535), and past the new end of the file
        // cut to 50000. Any of the three calls may be the one that throws; the test only asks that
        // the change is reported by the end of them.
        input.seek(60000, SEEK_SET);  // a block not read yet
        input.read(buffer.data(), buffer.size());
        input.verifyUnchanged();
    } catch (const pdf::Error& e) {
        failure = e.failure();
        QVERIFY(e.path() == path);
    }
    // Comes before the dereference below on purpose: if a change went unnoticed, the test ends
    // here and the empty optional is never read.
    QCOMPARE(failure.has_value(), noticed);
    if (noticed)
        QCOMPARE(*failure, pdf::Failure::ChangedWhileRead);
}

// Supplies a main() that creates no application object. The moc include has to follow the class,
// because Q_OBJECT is used in a source file and the generated code needs the full declaration.
QTEST_APPLESS_MAIN(TestFileInput)
#include "test_file_input.moc"
