// Files whose objects are not what their place says: a page tree where a field, a bookmark's
// action or the document information belongs, entries of the page tree that are no pages,
// content that cannot be decoded. A run completes with sound files and says what it left
// out, or it fails in the user's words; it never crashes and never writes a broken file.
// Also what the engine does before a file takes its name (it is read back) and how a stop is
// heard while the library itself reads a damaged file.

#include "merge/merge_run.h"
#include "pdf/detail/writing/read_back.h"
#include "pdf/document.h"
#include "pdf/error.h"
#include "pdf/messages.h"
#include "split/split_run.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

using fixture::filesIn;
using fixture::writeFile;

namespace {

const QDateTime kWhen(QDate(2026, 12, 17), QTime(9, 5, 3));

QDateTime when() {
    return kWhen;
}

// Where the page tree's root may be put in place of what belongs there.
using Misplace = std::function<void(fixture::PdfBuilder&, QPDFObjectHandle page)>;

QByteArray withPageTreeMisplaced(const QString& scratch, const Misplace& misplace) {
    fixture::PdfBuilder pdf;
    QPDFObjectHandle first = pdf.addPage("p-1");
    pdf.addPage("p-2");
    misplace(pdf, first);
    pdf.save(scratch);
    return fixture::fileBytes(scratch);
}

// A hand-written file of pages p-1, p-2, ... whose page tree is `kids` (a PDF array text in
// which "P1", "P2", ... stand for the pages).
QByteArray withKids(const std::string& kids, int pages) {
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string tree = kids;
    for (int p = pages; p >= 1; --p) {
        const int page = static_cast<int>(objects.size()) + 1;
        const std::string content = "BT /F1 24 Tf 72 700 Td (p-" + std::to_string(p) + ") Tj ET";
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
            "/Font << /F1 3 0 R >> >> /Contents " +
            std::to_string(page + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
        const std::string name = "P" + std::to_string(p);
        for (size_t at; (at = tree.find(name)) != std::string::npos;)
            tree.replace(at, name.size(), std::to_string(page) + " 0 R");
    }
    objects[1] = "<< /Type /Pages /Kids " + tree + " /Count " + std::to_string(pages) + " >>";
    return fixture::rawPdf(objects);
}

// A stream object's text: `keys` and the /Length of `data`.
std::string streamObject(const std::string& keys, const std::string& data) {
    return "<< " + keys + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// Three pages ("p-1" to "p-3") whose second draws its marker through a content stream with
// `filter` (a PDF object text; none when empty) and the bytes `data`. With `imageFilter`, the
// first draws an image of 4 x 4 grey pixels whose data is `imageData` under that filter.
QByteArray withSecondContent(const std::string& filter, const std::string& data,
                             const std::string& imageFilter = {},
                             const std::string& imageData = {}) {
    const bool image = !imageFilter.empty();
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (int p = 0; p < 3; ++p) {
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 3 "
            "0 R >>" +
            std::string(p == 0 && image ? " /XObject << /Im1 10 0 R >>" : "") + " >> /Contents " +
            std::to_string(7 + p) + " 0 R >>");
    }
    for (int p = 0; p < 3; ++p) {
        const std::string marker = "BT /F1 24 Tf 72 100 Td (p-" + std::to_string(p + 1) + ") Tj ET";
        if (p == 1)
            objects.push_back(streamObject(filter.empty() ? "" : "/Filter " + filter, data));
        else
            objects.push_back(streamObject(
                "", (p == 0 && image ? "q 20 0 0 20 0 0 cm /Im1 Do Q " : "") + marker));
    }
    if (image) {
        objects.push_back(
            streamObject("/Type /XObject /Subtype /Image /Width 4 /Height 4 "
                         "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter " +
                             imageFilter,
                         imageData));
    }
    return fixture::rawPdf(objects);
}

// Every file in `folder` passes `qpdf --check`.
void verifyFilesCheck(const QString& folder) {
    for (const QString& name : filesIn(folder)) {
        QString report;
        QVERIFY2(fixture::qpdfCheck(QDir(folder).filePath(name), &report) == 0,
                 qPrintable(name + u": "_qs + report));
    }
}

// The input split, and merged alone, each into `out`: both runs must fail, and `judge` looks at
// each failure.
void refusedBySplitAndMerge(const QString& input, const QString& out,
                            const std::function<void(const pdf::Error&)>& judge) {
    for (int run = 0; run < 2; ++run) {
        try {
            if (run == 0)
                split::splitFile(input, out);
            else
                merge::mergeFiles({input}, out, when);
            QFAIL("the run completed");
        } catch (const pdf::Error& error) {
            judge(error);
        }
    }
}

const pdf::Notice* findNotice(const pdf::Notices& notices, pdf::Notice::Kind kind) {
    for (const pdf::Notice& notice : notices) {
        if (notice.kind == kind)
            return &notice;
    }
    return nullptr;
}

}  // namespace

class TestDamagedObjects : public QObject {
    Q_OBJECT

  private slots:
    void pageTreeWhereSomethingElseBelongs_data();
    void pageTreeWhereSomethingElseBelongs();
    void entriesThatAreNoPages_data();
    void entriesThatAreNoPages();
    void aTreeWithoutAnyPageIsDamaged_data();
    void aTreeWithoutAnyPageIsDamaged();
    void undecodableContentIsNamed();
    void undecodableContentIsNamedWhateverItsFilter_data();
    void undecodableContentIsNamedWhateverItsFilter();
    void warningsWhileWritingAreTold_data();
    void warningsWhileWritingAreTold();
    void pagesWrittenAsStreams_data();
    void pagesWrittenAsStreams();
    void writtenFilesAreReadBack_data();
    void writtenFilesAreReadBack();
    void aStopIsHeardWhileTheLibraryReads();
    void readingOverAndOverIsGivenUp_data();
    void readingOverAndOverIsGivenUp();
    void sharedDataReadForEveryPageIsNoDamage_data();
    void sharedDataReadForEveryPageIsNoDamage();
};

void TestDamagedObjects::pageTreeWhereSomethingElseBelongs_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTemporaryDir scratch;
    const QString file = scratch.filePath(u"f.pdf"_qs);
    const auto row = [&](const char* name, const Misplace& misplace) {
        QTest::newRow(name) << withPageTreeMisplaced(file, misplace);
    };
    row("a field's parent", [](fixture::PdfBuilder& pdf, QPDFObjectHandle page) {
        QPDFObjectHandle widget = fixture::addTextField(pdf, page, "name", "value");
        widget.replaceKey("/Parent", pdf.pagesRoot());
    });
    row("a field of the form", [](fixture::PdfBuilder& pdf, QPDFObjectHandle page) {
        fixture::addTextField(pdf, page, "name", "value");
        pdf.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields").appendItem(pdf.pagesRoot());
    });
    row("an annotation", [](fixture::PdfBuilder& pdf, QPDFObjectHandle page) {
        page.replaceKey("/Annots", QPDFObjectHandle::newArray({pdf.pagesRoot()}));
    });
    row("the document information", [](fixture::PdfBuilder& pdf, QPDFObjectHandle) {
        pdf.qpdf().getTrailer().replaceKey("/Info", pdf.pagesRoot());
    });
    row("a value of the document information", [](fixture::PdfBuilder& pdf, QPDFObjectHandle) {
        QPDFObjectHandle info = pdf.indirect("<< /Title (t) >>");
        info.replaceKey("/Odd", pdf.pagesRoot());
        pdf.qpdf().getTrailer().replaceKey("/Info", info);
    });
    row("the viewer preferences", [](fixture::PdfBuilder& pdf, QPDFObjectHandle) {
        pdf.qpdf().getRoot().replaceKey("/ViewerPreferences", pdf.pagesRoot());
    });
    row("a bookmark's action", [](fixture::PdfBuilder& pdf, QPDFObjectHandle page) {
        fixture::addOutline(pdf, {{"b", page, false, true, {}}});
        QPDFObjectHandle item = pdf.qpdf().getRoot().getKey("/Outlines").getKey("/First");
        item.removeKey("/Dest");
        item.replaceKey("/A", pdf.pagesRoot());
    });
    row("a layer", [](fixture::PdfBuilder& pdf, QPDFObjectHandle) {
        QPDFObjectHandle properties = pdf.object("<< /D << >> >>");
        properties.replaceKey("/OCGs", QPDFObjectHandle::newArray({pdf.pagesRoot()}));
        pdf.qpdf().getRoot().replaceKey("/OCProperties", properties);
    });
    row("a structure element's attributes", [](fixture::PdfBuilder& pdf, QPDFObjectHandle page) {
        QPDFObjectHandle element = pdf.indirect("<< /Type /StructElem /S /P /K 0 >>");
        element.replaceKey("/Pg", page);
        element.replaceKey("/A", pdf.pagesRoot());
        QPDFObjectHandle root = pdf.indirect("<< /Type /StructTreeRoot >>");
        root.replaceKey("/K", QPDFObjectHandle::newArray({element}));
        root.replaceKey("/ClassMap", pdf.object("<< >>"));
        root.getKey("/ClassMap").replaceKey("/C1", pdf.pagesRoot());
        element.replaceKey("/P", root);
        element.replaceKey("/C", QPDFObjectHandle::newName("/C1"));
        pdf.qpdf().getRoot().replaceKey("/StructTreeRoot", root);
        pdf.qpdf().getRoot().replaceKey("/MarkInfo", pdf.object("<< /Marked true >>"));
    });
}

void TestDamagedObjects::pageTreeWhereSomethingElseBelongs() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir, splitOut, mergeOut;
    const QString input = dir.filePath(u"入力.pdf"_qs), other = dir.filePath(u"他.pdf"_qs);
    writeFile(input, bytes);
    fixture::writeMarkedPdf(other, "o", 1);

    const split::SplitResult split = split::splitFile(input, splitOut.path());
    QCOMPARE(split.pages, 2);
    QCOMPARE(filesIn(splitOut.path()),
             QStringList({u"入力-div-001.pdf"_qs, u"入力-div-002.pdf"_qs}));
    verifyFilesCheck(splitOut.path());
    QCOMPARE(fixture::pageMarkerList(QDir(splitOut.path()).filePath(u"入力-div-002.pdf"_qs)),
             QStringList{u"p-2"_qs});

    // First and later in the list, and listed twice: copied whole, and let go of after.
    const merge::MergeResult merged =
        merge::mergeFiles({input, other, input}, mergeOut.path(), when);
    QCOMPARE(fixture::pageMarkerList(merged.path),
             QStringList({u"p-1"_qs, u"p-2"_qs, u"o-1"_qs, u"p-1"_qs, u"p-2"_qs}));
    verifyFilesCheck(mergeOut.path());
    const merge::MergeResult later =
        merge::mergeFiles({other, input}, mergeOut.path(), [] { return kWhen.addSecs(1); });
    QCOMPARE(fixture::readContents(later.path).pages, 3);
    verifyFilesCheck(mergeOut.path());
}

void TestDamagedObjects::entriesThatAreNoPages_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("markers");    // of the pages that stay, in order
    QTest::addColumn<QStringList>("numbers");    // of their page files
    QTest::addColumn<QStringList>("positions");  // told of as left out
    const auto row = [](const char* name, const std::string& kids, int pages,
                        const QString& markers, const QString& numbers, const QString& left) {
        QTest::newRow(name) << withKids(kids, pages) << markers.split(u' ') << numbers.split(u' ')
                            << left.split(u' ');
    };
    row("a text between pages", "[P1 (not a page) P2]", 2, u"p-1 p-2"_qs, u"001 003"_qs, u"2"_qs);
    row("a number first", "[7 P1 P2 P3]", 3, u"p-1 p-2 p-3"_qs, u"002 003 004"_qs, u"1"_qs);
    row("a missing object last", "[P1 P2 99 0 R]", 2, u"p-1 p-2"_qs, u"001 002"_qs, u"3"_qs);
    row("inside a node of the tree", "[<< /Type /Pages /Kids [P1 /Name [1 2]] /Count 1 >> P2 null]",
        2, u"p-1 p-2"_qs, u"001 004"_qs, u"2 3 5"_qs);
    row("a content stream", "[P1 5 0 R P2]", 2, u"p-1 p-2"_qs, u"001 003"_qs, u"2"_qs);
}

void TestDamagedObjects::entriesThatAreNoPages() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, markers);
    QFETCH(QStringList, numbers);
    QFETCH(QStringList, positions);
    QTemporaryDir dir, splitOut, mergeOut;
    const QString input = dir.filePath(u"一覧.pdf"_qs);
    writeFile(input, bytes);

    const split::SplitResult split = split::splitFile(input, splitOut.path());
    QCOMPARE(split.pages, static_cast<int>(markers.size()));
    QStringList expectedFiles;
    for (const QString& number : numbers)
        expectedFiles.append(u"一覧-div-"_qs + number + u".pdf"_qs);
    QCOMPARE(filesIn(splitOut.path()), expectedFiles);
    for (qsizetype i = 0; i < markers.size(); ++i) {
        QCOMPARE(fixture::pageMarkerList(QDir(splitOut.path()).filePath(expectedFiles[i])),
                 QStringList{markers[i]});
    }
    verifyFilesCheck(splitOut.path());
    const pdf::Notice* told = findNotice(split.notices, pdf::Notice::Kind::NotPagesLeftOut);
    QVERIFY(told);
    QCOMPARE(told->file, input);
    QCOMPARE(told->details, positions);
    const QString text = describeNotices(split.notices);
    QVERIFY2(text.contains(u"「"_qs + input + u"」"_qs) &&
                 text.contains(positions.join(u"、"_qs) + u" 番目"_qs),
             qPrintable(text));

    const merge::MergeResult merged = merge::mergeFiles({input, input}, mergeOut.path(), when);
    QCOMPARE(fixture::pageMarkerList(merged.path), markers + markers);
    verifyFilesCheck(mergeOut.path());
    int toldTimes = 0;
    for (const pdf::Notice& notice : merged.notices)
        toldTimes += notice.kind == pdf::Notice::Kind::NotPagesLeftOut;
    QCOMPARE(toldTimes, 1);
}

void TestDamagedObjects::aTreeWithoutAnyPageIsDamaged_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("texts only") << withKids("[(a) (b)]", 0);
    QTest::newRow("no page tree") << fixture::rawPdf({"<< /Type /Catalog >>"});
    QTest::newRow("a page tree that is a number")
        << fixture::rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "42"});
    QTest::newRow("a node of numbers") << withKids("[<< /Type /Pages /Kids [1 2] >> null]", 0);
    std::string many = "[";
    for (int i = 0; i < 200000; ++i)
        many += "(x) ";
    QTest::newRow("200,000 texts") << withKids(many + "]", 0);
}

void TestDamagedObjects::aTreeWithoutAnyPageIsDamaged() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir, out;
    const QString input = dir.filePath(u"空.pdf"_qs);
    writeFile(input, bytes);
    refusedBySplitAndMerge(input, out.path(), [&](const pdf::Error& error) {
        QCOMPARE(error.failure(), pdf::Failure::NoPages);
        QCOMPARE(error.path(), input);
        const QString text = describeFailure(error);
        QVERIFY2(text.contains(u"壊れている"_qs), qPrintable(text));
    });
    QCOMPARE(filesIn(out.path()), QStringList());

    // A tree with no entries at all is an empty document, no damaged one.
    const QString empty = dir.filePath(u"ページなし.pdf"_qs);
    writeFile(empty, withKids("[]", 0));
    QCOMPARE(split::splitFile(empty, out.path()).pages, 0);
}

void TestDamagedObjects::undecodableContentIsNamed() {
    // Page 2 of 3 says its content is compressed, and the bytes are no such thing.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
    for (int p = 0; p < 3; ++p) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                          std::to_string(6 + p) + " 0 R >>");
    }
    const std::string good = "0 0 m 9 9 l S";
    const std::string garbage = "this is not deflated data at all";
    for (int p = 0; p < 3; ++p) {
        objects.push_back(p == 1
                              ? "<< /Length " + std::to_string(garbage.size()) +
                                    " /Filter /FlateDecode >>\nstream\n" + garbage + "\nendstream"
                              : "<< /Length " + std::to_string(good.size()) + " >>\nstream\n" +
                                    good + "\nendstream");
    }
    QTemporaryDir dir, splitOut, mergeOut;
    const QString input = dir.filePath(u"圧縮.pdf"_qs);
    writeFile(input, fixture::rawPdf(objects));

    const split::SplitResult split = split::splitFile(input, splitOut.path());
    QCOMPARE(split.pages, 3);
    const pdf::Notice* told = findNotice(split.notices, pdf::Notice::Kind::ContentUndecodable);
    QVERIFY(told);
    QCOMPARE(told->file, input);
    QCOMPARE(told->details, QStringList{u"2"_qs});
    const QString text = describeNotices(split.notices);
    QVERIFY2(text.contains(u"「"_qs + input + u"」の 2 ページ目"_qs), qPrintable(text));

    const merge::MergeResult merged = merge::mergeFiles({input, input}, mergeOut.path(), when);
    QCOMPARE(fixture::readContents(merged.path).pages, 6);
    int toldTimes = 0;
    for (const pdf::Notice& notice : merged.notices) {
        if (notice.kind == pdf::Notice::Kind::ContentUndecodable) {
            ++toldTimes;
            QCOMPARE(notice.details, QStringList{u"2"_qs});
        }
    }
    QCOMPARE(toldTimes, 1);
}

void TestDamagedObjects::undecodableContentIsNamedWhateverItsFilter_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("told");  // page 2's content cannot be decoded
    const std::string marker = "BT /F1 24 Tf 72 100 Td (p-2) Tj ET";
    const auto row = [](const char* name, const std::string& filter, const std::string& data,
                        bool told) {
        QTest::newRow(name) << withSecondContent(filter, data) << told;
    };
    // The writer copies what it cannot decode as it stands, warning or not.
    row("a filter no reader knows", "/FooDecode", marker, true);
    row("broken LZW data", "/LZWDecode", std::string(8, '\xff'), true);
    row("broken ASCIIHex data", "/ASCIIHexDecode", "70 2d zz 32>", true);
    row("broken ASCII85 data", "/ASCII85Decode", "\x7f\x7f~>", true);
    // Flate data that is no such thing, behind a filter that decodes.
    row("broken Flate inside a chain of filters", "[/ASCIIHexDecode /FlateDecode]",
        QByteArray("this is not deflated data at all").toHex().toStdString() + ">", true);
    // Told today.
    row("broken Flate data", "/FlateDecode", "this is not deflated data at all", true);
    // What decodes is no damage: sound LZW data, and a RunLength run cut short, which readers
    // (qpdf among them) decode as far as it goes.
    row("sound LZW data", "/LZWDecode", fixture::lzw(marker), false);
    row("a RunLength run cut short", "/RunLengthDecode",
        std::string(1, static_cast<char>(marker.size() - 1)) + marker + '\x05' + "ab", false);
}

// A page whose content cannot be decoded is copied as it stands and named in the completion
// box, whatever its filter: the writer decodes all but Flate itself and copies what fails.
void TestDamagedObjects::undecodableContentIsNamedWhateverItsFilter() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, told);
    QTemporaryDir dir, splitOut, mergeOut;
    const QString input = dir.filePath(u"内容.pdf"_qs);
    writeFile(input, bytes);
    const QStringList page2{u"2"_qs};

    const split::SplitResult split = split::splitFile(input, splitOut.path());
    QCOMPARE(split.pages, 3);
    const pdf::Notice* named = findNotice(split.notices, pdf::Notice::Kind::ContentUndecodable);
    QVERIFY2(told == (named != nullptr), qPrintable(describeNotices(split.notices)));
    if (told) {
        QCOMPARE(named->file, input);
        QCOMPARE(named->details, page2);
        const QString text = describeNotices(split.notices);
        QVERIFY2(text.contains(u"「"_qs + input + u"」の 2 ページ目"_qs), qPrintable(text));
    } else {
        verifyFilesCheck(splitOut.path());
        QCOMPARE(fixture::pageMarkerList(splitOut.filePath(u"内容-div-002.pdf"_qs)),
                 QStringList{u"p-2"_qs});
    }

    const merge::MergeResult merged = merge::mergeFiles({input, input}, mergeOut.path(), when);
    QCOMPARE(fixture::readContents(merged.path).pages, 6);
    int toldTimes = 0;
    for (const pdf::Notice& notice : merged.notices) {
        if (notice.kind == pdf::Notice::Kind::ContentUndecodable) {
            ++toldTimes;
            QCOMPARE(notice.file, input);
            QCOMPARE(notice.details, page2);
        }
    }
    QVERIFY2(toldTimes == (told ? 1 : 0), qPrintable(describeNotices(merged.notices)));
}

void TestDamagedObjects::warningsWhileWritingAreTold_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Page 1 draws an image whose data the writer decodes (and recompresses): it warns when
    // that fails, and copies the data as it stands.
    const auto row = [](const char* name, const std::string& filter, const std::string& data) {
        QTest::newRow(name) << withSecondContent({}, "BT /F1 24 Tf 72 100 Td (p-2) Tj ET", filter,
                                                 data);
    };
    row("an image whose LZW data is broken", "/LZWDecode", std::string(8, '\xff'));
    row("an image whose ASCIIHex data is broken", "/ASCIIHexDecode", "00 ff zz>");
    row("an image whose ASCII85 data is broken", "/ASCII85Decode", "\x7f\x7f~>");
}

// Whatever qpdf warns of while it writes a file reaches the completion box, as what it warns
// of while it reads one does: a plain "done" would hide that a page was copied damaged.
void TestDamagedObjects::warningsWhileWritingAreTold() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir, splitOut, mergeOut;
    const QString input = dir.filePath(u"画像.pdf"_qs);
    writeFile(input, bytes);
    const auto toldOf = [&](const pdf::Notices& notices) {
        return std::any_of(notices.begin(), notices.end(),
                           [&](const pdf::Notice& notice) { return notice.file == input; });
    };

    const split::SplitResult split = split::splitFile(input, splitOut.path());
    QCOMPARE(split.pages, 3);
    QVERIFY2(toldOf(split.notices), "the split reported plain success");
    const QString text = describeNotices(split.notices);
    QVERIFY2(text.contains(u"画像-div-001.pdf"_qs), qPrintable(text));

    const merge::MergeResult merged = merge::mergeFiles({input}, mergeOut.path(), when);
    QCOMPARE(fixture::pageMarkerList(merged.path).size(), 3);  // its image copied as it stands
    QVERIFY2(toldOf(merged.notices), "the merge reported plain success");
}

void TestDamagedObjects::pagesWrittenAsStreams_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("markers");  // of the pages, in order
    QTest::addColumn<QStringList>("numbers");  // of their page files
    // Objects 1 catalog, 2 the page tree's root, 3 the font, then `rest`.
    const auto file = [](const std::string& kids, int count, std::vector<std::string> rest) {
        rest.insert(rest.begin(),
                    {"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids " + kids + " /Count " + std::to_string(count) + " >>",
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
        return fixture::rawPdf(rest);
    };
    // A page's dictionary, written as a dictionary or as a stream's, drawing `contents`.
    const auto page = [](int parent, int contents, bool asStream) {
        const std::string keys = "/Type /Page /Parent " + std::to_string(parent) +
                                 " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                                 ">> >> /Contents " +
                                 std::to_string(contents) + " 0 R";
        return asStream ? streamObject(keys, "% the page's dictionary is a stream's")
                        : "<< " + keys + " >>";
    };
    const auto content = [](int page) {
        return streamObject("", "BT /F1 24 Tf 72 700 Td (p-" + std::to_string(page) + ") Tj ET");
    };
    QTest::newRow("a stream page among pages")
        << file("[4 0 R 6 0 R 8 0 R]", 3,
                {page(2, 5, false), content(1), page(2, 7, true), content(2), page(2, 9, false),
                 content(3)})
        << QStringList{u"p-1"_qs, u"p-2"_qs, u"p-3"_qs}
        << QStringList{u"001"_qs, u"002"_qs, u"003"_qs};
    QTest::newRow("a stream page alone") << file("[4 0 R]", 1, {page(2, 5, true), content(1)})
                                         << QStringList{u"p-1"_qs} << QStringList{u"001"_qs};
    // Its data is its content: the page's /Contents names the page itself.
    QTest::newRow("a stream page whose content is its own data")
        << file("[4 0 R 5 0 R]", 2,
                {streamObject("/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
                              "/Font << /F1 3 0 R >> >> /Contents 4 0 R",
                              "BT /F1 24 Tf 72 700 Td (p-1) Tj ET"),
                 page(2, 6, false), content(2)})
        << QStringList{u"p-1"_qs, u"p-2"_qs} << QStringList{u"001"_qs, u"002"_qs};
    QTest::newRow("a stream node of the tree, pages below it")
        << file("[4 0 R 7 0 R]", 3,
                {streamObject("/Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2",
                              "% the node's dictionary is a stream's"),
                 page(4, 8, false), page(4, 9, false), page(2, 10, false), content(1), content(2),
                 content(3)})
        << QStringList{u"p-1"_qs, u"p-2"_qs, u"p-3"_qs}
        << QStringList{u"001"_qs, u"002"_qs, u"003"_qs};
}

// An entry whose dictionary says it is a page is a page, also where that dictionary is a
// stream's; a node of the tree likewise. (Strings, numbers, arrays and missing objects stay
// out, see entriesThatAreNoPages.)
void TestDamagedObjects::pagesWrittenAsStreams() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, markers);
    QFETCH(QStringList, numbers);
    QTemporaryDir dir, splitOut, mergeOut;
    const QString input = dir.filePath(u"流れ.pdf"_qs);
    writeFile(input, bytes);

    split::SplitResult split;
    try {
        split = split::splitFile(input, splitOut.path());
    } catch (const pdf::Error& error) {
        QFAIL(qPrintable(describeFailure(error)));
    }
    QCOMPARE(split.pages, static_cast<int>(markers.size()));
    QStringList expectedFiles;
    for (const QString& number : numbers)
        expectedFiles.append(u"流れ-div-"_qs + number + u".pdf"_qs);
    QCOMPARE(filesIn(splitOut.path()), expectedFiles);
    for (qsizetype i = 0; i < markers.size(); ++i) {
        QCOMPARE(fixture::pageMarkerList(QDir(splitOut.path()).filePath(expectedFiles[i])),
                 QStringList{markers[i]});
    }
    verifyFilesCheck(splitOut.path());
    QVERIFY2(!findNotice(split.notices, pdf::Notice::Kind::NotPagesLeftOut),
             qPrintable(describeNotices(split.notices)));
    // Read as what it says it is, and told as the repair it is.
    const auto repaired = [&](const pdf::Notices& notices) {
        return std::any_of(notices.begin(), notices.end(), [&](const pdf::Notice& notice) {
            return notice.file == input && notice.kind == pdf::Notice::Kind::Repaired;
        });
    };
    QVERIFY2(repaired(split.notices), qPrintable(describeNotices(split.notices)));

    const merge::MergeResult merged = merge::mergeFiles({input, input}, mergeOut.path(), when);
    QCOMPARE(fixture::pageMarkerList(merged.path), markers + markers);
    verifyFilesCheck(mergeOut.path());
    QVERIFY2(repaired(merged.notices), qPrintable(describeNotices(merged.notices)));
}

void TestDamagedObjects::writtenFilesAreReadBack_data() {
    QTest::addColumn<QString>("damage");  // done to a sound file of 3 pages
    QTest::addColumn<int>("pagesWritten");
    QTest::addColumn<bool>("withKey");  // opened with its source's key
    QTest::addColumn<bool>("reads");
    QTest::newRow("sound") << u""_qs << 3 << false << true;
    QTest::newRow("sound, objects in streams") << u"packed"_qs << 3 << false << true;
    QTest::newRow("objects in streams, fewer pages than written")
        << u"packed"_qs << 2 << false << false;
    QTest::newRow("objects in streams, cut short") << u"packed cut"_qs << 3 << false << false;
    QTest::newRow("fewer pages than written") << u""_qs << 4 << false << false;
    QTest::newRow("cut short") << u"cut"_qs << 3 << false << false;
    QTest::newRow("cross-reference table moved") << u"xref"_qs << 3 << false << false;
    QTest::newRow("protected, with its source's key") << u"protect"_qs << 3 << true << true;
    QTest::newRow("protected, without a key") << u"protect"_qs << 3 << false << false;
}

void TestDamagedObjects::writtenFilesAreReadBack() {
    QFETCH(QString, damage);
    QFETCH(int, pagesWritten);
    QFETCH(bool, withKey);
    QFETCH(bool, reads);
    QTemporaryDir dir;
    const QString sound = dir.filePath(u"sound.pdf"_qs), written = dir.filePath(u"~1.tmp"_qs);
    fixture::writeMarkedPdf(sound, "r", 3);
    if (damage.startsWith(u"packed")) {
        // As a merged file is written: objects packed into compressed object streams, the
        // cross-reference table a compressed stream too.
        QPDF pdf;
        pdf.processFile(sound.toUtf8().constData());
        const std::string packed = dir.filePath(u"packed.pdf"_qs).toStdString();
        QPDFWriter writer(pdf, packed.c_str());
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
        QFile::remove(sound);
        QFile::rename(QString::fromStdString(packed), sound);
    }
    QByteArray bytes = fixture::fileBytes(sound);
    if (damage.endsWith(u"cut")) {
        bytes.chop(bytes.size() / 3);
    } else if (damage == u"xref") {
        const qsizetype at = bytes.lastIndexOf("startxref\n") + 10;
        bytes.replace(at, bytes.indexOf('\n', at) - at, "17");
    }
    writeFile(written, bytes);
    QPDF source;
    if (damage == u"protect") {
        fixture::encrypt(sound, written, "pass");
        source.processFile(written.toUtf8().constData(), "pass");
    }
    const QString target = dir.filePath(u"出力.pdf"_qs);
    const auto verdict = [&](const std::function<void()>& readBack) {
        try {
            readBack();
            QVERIFY2(reads, "read back although it should not");
        } catch (const pdf::Error& error) {
            QVERIFY2(!reads, qPrintable(error.detail()));
            QCOMPARE(error.failure(), pdf::Failure::WrittenFileBroken);
            QCOMPARE(error.path(), target);
            QVERIFY(!error.detail().isEmpty());
        }
    };
    verdict([&] { pdf::readBack(written, target, pagesWritten, withKey ? &source : nullptr); });
    // A file without protection is read back from memory as it was written, alike.
    if (damage != u"protect") {
        const QByteArray inMemory = fixture::fileBytes(written);
        verdict([&] {
            pdf::readBack(std::string_view(inMemory.constData(), inMemory.size()), target,
                          pagesWritten);
        });
    }
}

void TestDamagedObjects::aStopIsHeardWhileTheLibraryReads() {
    // Its cross-reference table points nowhere: qpdf rebuilds it by reading the whole file,
    // line by line, with no progress of ours to tell in between.
    QTemporaryDir dir;
    const QString input = dir.filePath(u"修復.pdf"_qs);
    fixture::writeMarkedPdf(input, "s", 300);
    QByteArray bytes = fixture::fileBytes(input);
    const qsizetype at = bytes.lastIndexOf("startxref\n") + 10;
    bytes.replace(at, bytes.indexOf('\n', at) - at, "12345");
    writeFile(input, bytes);

    long asked = 0;
    pdf::RunHooks hooks;
    hooks.stopRequested = [&asked] {
        ++asked;
        return false;
    };
    QCOMPARE(pdf::InputDocument(input, hooks).pageCount(), 300);
    const long whole = asked;
    QVERIFY2(whole > 4, qPrintable(QString::number(whole)));

    // Stopped halfway through opening it: at once, from inside the library.
    long askedAgain = 0;
    hooks.stopRequested = [&] { return ++askedAgain > whole / 2; };
    try {
        pdf::InputDocument stopped(input, hooks);
        QFAIL("the file opened although the run was stopped");
    } catch (const pdf::Cancelled&) {
    }
    QCOMPARE(askedAgain, whole / 2 + 1);
}

// Files that keep qpdf parsing on to their end from every object, which takes it time that
// grows with the square of their size (minutes for one of 400 KB): given up as damaged.
void TestDamagedObjects::readingOverAndOverIsGivenUp_data() {
    QTest::addColumn<QByteArray>("bytes");
    const auto strings = [](bool trailer) {
        // Every object opens a string that only the file's end closes; with a trailer, the
        // page shows them all as its annotations.
        constexpr int kObjects = 10000;
        std::string annots;
        for (int i = 4; trailer && i < 4 + kObjects; ++i)
            annots += std::to_string(i) + " 0 R ";
        std::string file =
            "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
            "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
            "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
            "/Annots [" +
            annots + "] >>\nendobj\n";
        for (int i = 4; i < 4 + kObjects; ++i)
            file +=
                std::to_string(i) + " 0 obj\n<< /A (open " + std::to_string(i) + "\n>>\nendobj\n";
        file += std::string(kObjects, ')') + "\n";
        if (trailer)
            file += "trailer\n<< /Root 1 0 R /Size 10004 >>\n";
        file += "%%EOF\n";
        return QByteArray::fromStdString(file);
    };
    QTest::newRow("strings never closed, no trailer") << strings(false);
    QTest::newRow("strings never closed, shown as annotations, a trailer without a table")
        << strings(true);
}

void TestDamagedObjects::readingOverAndOverIsGivenUp() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir, out;
    const QString input = dir.filePath(u"延々.pdf"_qs);
    writeFile(input, bytes);
    refusedBySplitAndMerge(input, out.path(), [&](const pdf::Error& error) {
        QCOMPARE(error.failure(), pdf::Failure::Damaged);
        QCOMPARE(error.path(), input);
        QVERIFY2(error.detail().contains(u"without end"_qs), qPrintable(error.detail()));
    });
    QCOMPARE(fixture::filesIn(out.path()), QStringList());
}

// A page file carries the data of every image its page shows: 300 page files of one picture
// read that picture 300 times, far more than the file's size, and that is no damage.
// Every page file reads again what all pages share: no damage, however small the shared
// streams and however many the pages, on one worker or more.
void TestDamagedObjects::sharedDataReadForEveryPageIsNoDamage_data() {
    QTest::addColumn<QString>("shared");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("workers");
    QTest::newRow("an image of 256 KB, 300 pages") << u"image"_qs << 300 << 1;
    QTest::newRow("a PDF/A output intent and metadata, 3,000 pages") << u"pdfa"_qs << 3000 << 1;
    QTest::newRow("16 forms of 4 KB on every page, 3,000 pages, one worker")
        << u"forms"_qs << 3000 << 1;
    QTest::newRow("16 forms of 4 KB on every page, 3,000 pages, two workers")
        << u"forms"_qs << 3000 << 2;
}

void TestDamagedObjects::sharedDataReadForEveryPageIsNoDamage() {
    QFETCH(QString, shared);
    QFETCH(int, pages);
    QFETCH(int, workers);
    QTemporaryDir dir, out;
    const QString input = dir.filePath(u"背景.pdf"_qs);
    {
        fixture::PdfBuilder pdf;
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", QPDFObjectHandle::newDictionary({{"/F1", pdf.helvetica()}}));
        // Data that does not compress, as a profile's or a drawing's does not much.
        std::uint32_t seed = 12345;
        const auto noise = [&seed](size_t bytes, const char* alphabet) {
            std::string data;
            const size_t letters = std::strlen(alphabet);
            for (size_t n = 0; n < bytes; ++n) {
                seed = seed * 1664525u + 1013904223u;
                data += alphabet[(seed >> 24) % letters];
            }
            return data;
        };
        std::string draw;
        if (shared == u"image") {
            resources.replaceKey(
                "/XObject", QPDFObjectHandle::newDictionary({{"/Im1", pdf.image(7, 256 * 1024)}}));
            draw = "q 100 0 0 100 0 0 cm /Im1 Do Q";
        } else if (shared == u"forms") {
            QPDFObjectHandle forms = QPDFObjectHandle::newDictionary();
            for (int f = 1; f <= 16; ++f) {
                std::string data;
                while (data.size() < 8192)
                    data += noise(4, "0123456789") + " " + noise(4, "0123456789") + " m 0 0 l S ";
                const std::string name = "/X" + std::to_string(f);
                forms.replaceKey(name, pdf.stream(data,
                                                  "<< /Type /XObject /Subtype /Form /BBox "
                                                  "[0 0 10 10] >>"));
                draw += " q 1 0 0 1 " + std::to_string(10 * f) + " 10 cm " + name + " Do Q";
            }
            resources.replaceKey("/XObject", forms);
        } else {
            // The size of a small ICC profile, and metadata as office programs write it.
            QPDFObjectHandle profile = pdf.stream(
                noise(3 * 1024, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
                "<< /N 3 >>");
            QPDFObjectHandle intent = pdf.object(
                "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) >>");
            intent.replaceKey("/DestOutputProfile", profile);
            pdf.qpdf().getRoot().replaceKey("/OutputIntents", QPDFObjectHandle::newArray({intent}));
            std::string xmp =
                "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                "xmlns:x='adobe:ns:meta/'><rdf:RDF "
                "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                "<rdf:Description rdf:about='' "
                "xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/'><pdfaid:part>2"
                "</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
                "</rdf:Description></rdf:RDF></x:xmpmeta>";
            xmp += "<!-- " + noise(8192, "0123456789abcdefghijklmnopqrstuvwxyz") +
                   " --><?xpacket end='w'?>";
            pdf.qpdf().getRoot().replaceKey("/Metadata",
                                            pdf.stream(xmp, "<< /Type /Metadata /Subtype /XML >>"));
        }
        for (int i = 1; i <= pages; ++i)
            pdf.addPage("bg-" + std::to_string(i), resources, draw);
        pdf.save(input);
    }
    split::SplitResult split;
    try {
        split = split::splitFile(input, out.path(), {}, workers);
    } catch (const pdf::Error& error) {
        QFAIL(qPrintable(describeFailure(error)));
    }
    QCOMPARE(split.pages, pages);
    QVERIFY2(split.notices.empty(), qPrintable(describeNotices(split.notices)));
}

QTEST_GUILESS_MAIN(TestDamagedObjects)
#include "test_damaged_objects.moc"
