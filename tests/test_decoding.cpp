// What decoding a stream may take: data that decodes without end through a chain of filters
// (a few hundred bytes that qpdf alone turns into gigabytes) is given up on within a moment,
// and the memory a run takes stays bounded; data that decodes as it should, run-length and
// LZW with and without predictors, comes out of a split and a merge looking as it did.

#include "merge/merge_run.h"
#include "pdf/error.h"
#include "pdf/messages.h"
#include "pdf/probe.h"
#include "split/split_run.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <unordered_map>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

namespace {

// AddressSanitizer's shadow memory alone is larger than any bound of the address space.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

const QDateTime kWhen(QDate(2027, 1, 4), QTime(10, 0, 0));

using fixture::lzw;

// `data` as run-length data: runs of a byte as runs, the rest as it is.
std::string runLength(const std::string& data) {
    std::string out;
    for (size_t i = 0; i < data.size();) {
        size_t run = 1;
        while (i + run < data.size() && run < 128 && data[i + run] == data[i])
            ++run;
        if (run > 1) {
            out.push_back(static_cast<char>(257 - run));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        size_t copy = 1;
        while (i + copy < data.size() && copy < 128 &&
               !(i + copy + 1 < data.size() && data[i + copy] == data[i + copy + 1]))
            ++copy;
        out.push_back(static_cast<char>(copy - 1));
        out.append(data, i, copy);
        i += copy;
    }
    out.push_back(static_cast<char>(128));
    return out;
}

std::string streamObject(const std::string& keys, const std::string& data) {
    return "<< " + keys + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// One page showing the image object 5, with `text` drawn over it by content object 4.
QByteArray pageWithImage(const std::string& image, const std::string& content) {
    return fixture::rawPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im1 "
         "5 0 R >> >> /Contents 4 0 R >>",
         content, image});
}

std::string drawImage() {
    return streamObject("", "q 180 0 0 180 10 10 cm /Im1 Do Q");
}

// A grey picture of `width` by `height` with bands and a gradient, one byte a sample.
std::string picture(int width, int height) {
    std::string pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(static_cast<char>((y / 8) % 2 ? x * 255 / width : 255 - y * 2));
    return pixels;
}

// Each row led by a PNG filter byte, the filters taking turns (none, sub, up, average, Paeth).
std::string pngPredicted(const std::string& pixels, int width) {
    std::string out;
    std::string previous(static_cast<size_t>(width), '\0');
    for (size_t row = 0; row * width < pixels.size(); ++row) {
        const std::string line = pixels.substr(row * width, static_cast<size_t>(width));
        const int filter = static_cast<int>(row % 5);
        out.push_back(static_cast<char>(filter));
        for (int i = 0; i < width; ++i) {
            const int x = static_cast<unsigned char>(line[i]);
            const int a = i > 0 ? static_cast<unsigned char>(line[i - 1]) : 0;
            const int b = static_cast<unsigned char>(previous[i]);
            const int c = i > 0 ? static_cast<unsigned char>(previous[i - 1]) : 0;
            int predicted = 0;
            if (filter == 1)
                predicted = a;
            else if (filter == 2)
                predicted = b;
            else if (filter == 3)
                predicted = (a + b) / 2;
            else if (filter == 4) {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                          pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
            }
            out.push_back(static_cast<char>(x - predicted));
        }
        previous = line;
    }
    return out;
}

// Each sample the difference to the one before it in its row.
std::string tiffPredicted(const std::string& pixels, int width) {
    std::string out = pixels;
    for (size_t at = 0; at < pixels.size(); ++at) {
        if (at % static_cast<size_t>(width) != 0)
            out[at] = static_cast<char>(pixels[at] - pixels[at - 1]);
    }
    return out;
}

}  // namespace

class TestDecoding : public QObject {
    Q_OBJECT

  private slots:
    void dataThatDecodesWithoutEndIsGivenUp_data();
    void dataThatDecodesWithoutEndIsGivenUp();
    void soundDataDecodesAsItShould_data();
    void soundDataDecodesAsItShould();
};

void TestDecoding::dataThatDecodesWithoutEndIsGivenUp_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opens");  // the page reads
    QTest::addColumn<bool>("told");   // and the runs tell of the damage

    // Run-length data of 0x81 bytes makes 128 of them of every two: 64 times more at every
    // step of a chain, on without end.
    const std::string bomb(8, '\x81');
    // A cross-reference stream through eight filters, as a 234-byte file has it.
    {
        std::string pdf = "%PDF-1.5\n";
        const std::string objects =
            "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
            "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
            "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>\nendobj\n";
        pdf += objects;
        const size_t at = pdf.size();
        pdf += "4 0 obj\n" +
               streamObject(
                   "/Type /XRef /Size 5 /W [1 2 1] /Root 1 0 R /Filter [/AHx /RL /RL "
                   "/RL /RL /RL /RL /RL /AHx]",
                   "8181818181818181>") +
               "\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        QTest::newRow("a cross-reference stream through nine filters")
            << QByteArray::fromStdString(pdf) << true << true;
    }
    const auto page = [](const std::string& filters, const std::string& data) {
        return fixture::rawPdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
             streamObject("/Filter " + filters, data)});
    };
    QTest::newRow("page content through seven run-length filters")
        << page("[/RL /RL /RL /RL /RL /RL /RL]", bomb) << true << true;
    QTest::newRow("page content through LZW and six run-length filters")
        << page("[/LZW /RL /RL /RL /RL /RL /RL]", lzw(bomb)) << true << true;
    // An image's data is copied as it stands, never decoded: the content of the page decodes.
    QTest::newRow("an image through seven run-length filters")
        << pageWithImage(streamObject("/Type /XObject /Subtype /Image /Width 100 /Height 100 "
                                      "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/RL "
                                      "/RL /RL /RL /RL /RL /RL]",
                                      bomb),
                         drawImage())
        << true << false;
}

// Run in a process of its own whose memory is bounded, so that a fault takes only it down.
void TestDecoding::dataThatDecodesWithoutEndIsGivenUp() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opens);
    QFETCH(bool, told);
    QTemporaryDir dir, splitOut, mergeOut;
    const QString input = dir.filePath(u"爆弾.pdf"_qs);
    fixture::writeFile(input, bytes);
    const auto run = [&]() -> int {
        const pdf::Probe probe = pdf::probeFile(input);
        if (probe.failure && opens)
            return 10;
        split::SplitResult split;
        try {
            split = split::splitFile(input, splitOut.path());
        } catch (const pdf::Error& error) {
            return error.failure() == pdf::Failure::Damaged && !opens ? 0 : 11;
        }
        if (!opens || split.pages != 1 || split.notices.empty() == told)
            return 12;
        try {
            merge::mergeFiles({input, input}, mergeOut.path(), [] { return kWhen; });
        } catch (const pdf::Error&) {
            return 13;
        }
        return 0;
    };
#ifdef Q_OS_WIN
    QCOMPARE(run(), 0);
#else
    const int status = fixture::inChildProcess([&] {
        constexpr rlim_t kMemory = 6ull << 30;  // far more than the run needs; far less than
                                                // what decoding without end takes
        if (!kAddressSanitizer) {
            const rlimit limit{kMemory, kMemory};
            setrlimit(RLIMIT_AS, &limit);
        }
        const int outcome = run();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        constexpr long kResident = 2l << 20;  // in KiB: what the run may have held at most
        return outcome != 0 ? outcome : usage.ru_maxrss > kResident ? 14 : 0;
    });
    QCOMPARE(status, 0);
#endif
}

void TestDecoding::soundDataDecodesAsItShould_data() {
    QTest::addColumn<QByteArray>("bytes");
    constexpr int kSide = 96;
    const std::string pixels = picture(kSide, kSide);
    const std::string image =
        "/Type /XObject /Subtype /Image /Width 96 /Height 96 /ColorSpace "
        "/DeviceGray /BitsPerComponent 8 ";
    QTest::newRow("an LZW image") << pageWithImage(
        streamObject(image + "/Filter /LZWDecode", lzw(pixels)), drawImage());
    QTest::newRow("an LZW image, early change off")
        << pageWithImage(streamObject(image + "/Filter /LZWDecode /DecodeParms << /EarlyChange 0 "
                                              ">>",
                                      lzw(pixels)),
                         drawImage());
    QTest::newRow("an LZW image with PNG predictors")
        << pageWithImage(streamObject(image + "/Filter /LZWDecode /DecodeParms << /Predictor 15 "
                                              "/Columns 96 >>",
                                      lzw(pngPredicted(pixels, kSide))),
                         drawImage());
    QTest::newRow("an LZW image with the TIFF predictor")
        << pageWithImage(streamObject(image + "/Filter /LZWDecode /DecodeParms << /Predictor 2 "
                                              "/Columns 96 >>",
                                      lzw(tiffPredicted(pixels, kSide))),
                         drawImage());
    QTest::newRow("a run-length image") << pageWithImage(
        streamObject(image + "/Filter /RunLengthDecode", runLength(pixels)), drawImage());
    QTest::newRow("page content in LZW over run-length")
        << pageWithImage(streamObject(image + "/Filter /RunLengthDecode", runLength(pixels)),
                         streamObject("/Filter [/LZWDecode /RunLengthDecode]",
                                      lzw(runLength("q 180 0 0 180 10 10 cm /Im1 Do Q"))));
}

// Split and merged, the page looks as it does in the file.
void TestDecoding::soundDataDecodesAsItShould() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir, splitOut, mergeOut, scratch;
    const QString input = dir.filePath(u"画像.pdf"_qs);
    fixture::writeFile(input, bytes);
    const QByteArray expected = fixture::renderGray(input, 1, scratch.path(), 36);
    QVERIFY(!expected.isEmpty());
    split::SplitResult split;
    merge::MergeResult merged;
    try {
        split = split::splitFile(input, splitOut.path());
        merged = merge::mergeFiles({input}, mergeOut.path(), [] { return kWhen; });
    } catch (const pdf::Error& error) {
        QFAIL(qPrintable(describeFailure(error)));
    }
    QVERIFY2(split.notices.empty(), qPrintable(describeNotices(split.notices)));
    QVERIFY2(merged.notices.empty(), qPrintable(describeNotices(merged.notices)));
    const QString page = splitOut.filePath(u"画像-div-001.pdf"_qs);
    QVERIFY(fixture::renderGray(page, 1, scratch.path(), 36) == expected);
    QVERIFY(fixture::renderGray(merged.path, 1, scratch.path(), 36) == expected);
    QCOMPARE(fixture::qpdfCheck(page), 0);
    QCOMPARE(fixture::qpdfCheck(merged.path), 0);
}

QTEST_GUILESS_MAIN(TestDecoding)
#include "test_decoding.moc"
