// Blank separator sheets: the ink rule on pictures of its own (preview/blank_rule.h), and the
// preview helper's blank-pages answer on generated files (preview/blank_pages.h).

#include "preview/blank_pages.h"
#include "preview/blank_rule.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <random>
#include <vector>

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// A grey picture the size of a letter page drawn at kBlankDpi, filled with `paper`.
struct Picture {
    int width = 612 * preview::kBlankDpi / 72;
    int height = 792 * preview::kBlankDpi / 72;
    std::vector<std::uint8_t> pixels;
    explicit Picture(int paper = 255)
        : pixels(static_cast<size_t>(width) * height, static_cast<std::uint8_t>(paper)) {}
    void set(int x, int y, int grey) {
        pixels[static_cast<size_t>(y) * width + x] = static_cast<std::uint8_t>(grey);
    }
    void box(int left, int top, int w, int h, int grey) {
        for (int y = top; y < top + h; ++y)
            for (int x = left; x < left + w; ++x)
                set(x, y, grey);
    }
    // A scanner's noise: light grey specks on a tenth of the page, and `dust` dark pixels,
    // each alone.
    void noise(int dust, unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> percent(0, 99), light(-55, -20);
        for (std::uint8_t& pixel : pixels) {
            if (percent(random) < 10)
                pixel = static_cast<std::uint8_t>(std::max(0, pixel + light(random)));
        }
        std::uniform_int_distribution<int> x(1, width / 2 - 1), y(1, height / 2 - 1);
        for (int speck = 0; speck < dust; ++speck)
            set(2 * x(random), 2 * y(random), 10);  // even places: never two side by side
    }
    // One short line of text, as a 10 point line looks at kBlankDpi: six letters of thin
    // strokes, grey where the drawing smooths them.
    void shortLine(int left, int top) {
        for (int letter = 0; letter < 6; ++letter) {
            const int x = left + 6 * letter;
            for (int dy = 0; dy < 7; ++dy)
                set(x, top + dy, dy % 3 == 0 ? 120 : 60);  // the stem
            set(x + 1, top, 90);
            set(x + 2, top + 1, 110);
            set(x + 1, top + 3, 90);
            set(x + 3, top + 6, 200);  // the smoothing, too light to count
        }
    }
    preview::GreyPicture grey() const { return {pixels.data(), width, height, width}; }
};

}  // namespace

class TestBlankPages : public QObject {
    Q_OBJECT

  private slots:
    void inkRule_data();
    void inkRule();
    void helperFindsBlankSheets_data();
    void helperFindsBlankSheets();
    void helperStopsFailsAndOpensProtectedFiles();
    void helperThatGivesOutIsAskedAgain_data();
    void helperThatGivesOutIsAskedAgain();
    void textWithoutAFontIsNotBlank_data();
    void textWithoutAFontIsNotBlank();
};

void TestBlankPages::inkRule_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("ink");
    QTest::newRow("white") << 0 << false;
    QTest::newRow("white with scanner noise") << 1 << false;
    QTest::newRow("one short line of text") << 2 << true;
    QTest::newRow("one short line among scanner noise") << 3 << true;
    QTest::newRow("a thin frame") << 4 << true;
    QTest::newRow("a light grey page") << 5 << false;
    QTest::newRow("a light grey page with noise") << 6 << false;
    QTest::newRow("a scanner's shadow along the edge") << 7 << false;
    QTest::newRow("a few dust marks of two pixels") << 8 << false;
    QTest::newRow("a period and a comma alone") << 9 << false;
    QTest::newRow("a dark page") << 10 << true;
    QTest::newRow("light grey text on a light page") << 11 << false;
}

// The rule's cases: noise and specks are no ink; one short line or a thin frame is; a page's
// grey is its own paper; a page too dark for paper is never blank.
void TestBlankPages::inkRule() {
    QFETCH(int, kind);
    QFETCH(bool, ink);
    Picture picture(kind == 5 || kind == 6 || kind == 11 ? 215 : kind == 10 ? 60 : 255);
    switch (kind) {
        case 1:
        case 6:
            picture.noise(25, 7);
            break;
        case 2:
            picture.shortLine(48, 50);
            break;
        case 3:
            picture.noise(25, 8);
            picture.shortLine(300, 400);
            break;
        case 4: {  // 0.5 point at 2 cm from the edges: one pixel wide
            const int m = 2 * preview::kBlankDpi * 100 / 254;
            picture.box(m, m, picture.width - 2 * m, 1, 40);
            picture.box(m, picture.height - m, picture.width - 2 * m, 1, 40);
            picture.box(m, m, 1, picture.height - 2 * m, 40);
            picture.box(picture.width - m, m, 1, picture.height - 2 * m, 40);
            break;
        }
        case 7:
            picture.box(0, 0, 4, picture.height, 20);
            picture.box(0, picture.height - 5, picture.width, 5, 40);
            break;
        case 8:
            for (int mark = 0; mark < 8; ++mark)
                picture.box(40 + 37 * mark, 60 + 51 * mark, 2, 1, 15);
            break;
        case 9:
            picture.set(100, 100, 30);
            picture.box(140, 100, 1, 2, 30);
            break;
        case 11:
            for (int letter = 0; letter < 20; ++letter)
                picture.box(60 + 8 * letter, 200, 5, 7, 150);
            break;
        default:
            break;
    }
    QCOMPARE(preview::hasInk(picture.grey()), ink);
}

void TestBlankPages::helperFindsBlankSheets_data() {
    using fixture::Sheet;
    QTest::addColumn<QList<int> >("batch");  // sheets
    QTest::addColumn<int>("batches");
    QTest::addColumn<bool>("locked");
    const QList<int> scans{int(Sheet::ScanWithText), int(Sheet::Scan),  int(Sheet::ShortLine),
                           int(Sheet::White),        int(Sheet::Frame), int(Sheet::Scan),
                           int(Sheet::ScanWithText)};
    const QList<int> office{int(Sheet::ShortLine), int(Sheet::White),     int(Sheet::Frame),
                            int(Sheet::ShortLine), int(Sheet::ShortLine), int(Sheet::Scan),
                            int(Sheet::ShortLine), int(Sheet::White)};
    QTest::newRow("seven scanned sheets") << scans << 1 << false;
    // Enough pages for the helper to draw them on several threads, each with its own opening.
    QTest::newRow("96 sheets, drawn on several threads") << office << 12 << false;
    QTest::newRow("96 sheets of a protected file") << office << 12 << true;
}

void TestBlankPages::helperFindsBlankSheets() {
#ifndef PDFTOOL_PREVIEW_PROGRAM
    QSKIP("pdftool-preview is not built here (no poppler-qt6)");
#else
    QFETCH(QList<int>, batch);
    QFETCH(int, batches);
    QFETCH(bool, locked);
    using fixture::Sheet;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"スキャン.pdf"_qs);
    std::vector<Sheet> sheets;
    std::vector<int> blank;
    for (int round = 0; round < batches; ++round) {
        for (int kind : batch) {
            const auto sheet = static_cast<Sheet>(kind);
            if (sheet == Sheet::Scan || sheet == Sheet::White)
                blank.push_back(static_cast<int>(sheets.size()));
            sheets.push_back(sheet);
        }
    }
    fixture::writeSheets(file, "s", sheets);
    if (locked) {
        const QString plain = dir.filePath(u"plain.pdf"_qs);
        QVERIFY(QFile::rename(file, plain));
        fixture::encrypt(plain, file, "秘密pass");
    }
    const int pages = static_cast<int>(sheets.size());
    preview::BlankPagesOptions options;
    options.program = QStringLiteral(PDFTOOL_PREVIEW_PROGRAM);
    options.answerTime = 60000;
    std::vector<std::pair<int, int> > told;
    options.progress = [&](int done, int count) {
        told.emplace_back(done, count);
        return true;
    };
    const preview::BlankPages found =
        preview::findBlankPages(file, locked ? u"秘密pass"_qs : QString(), options);
    QCOMPARE(int(found.outcome), int(preview::BlankPages::Outcome::Found));
    QCOMPARE(found.pageCount, pages);
    QCOMPARE(found.blank, blank);
    // After every page, counting up, whichever thread drew it.
    QCOMPARE(told.size(), size_t(pages));
    for (int page = 0; page < pages; ++page)
        QCOMPARE(told[static_cast<size_t>(page)], std::make_pair(page + 1, pages));
#endif
}

void TestBlankPages::helperStopsFailsAndOpensProtectedFiles() {
#ifndef PDFTOOL_PREVIEW_PROGRAM
    QSKIP("pdftool-preview is not built here (no poppler-qt6)");
#else
    using fixture::Sheet;
    QTemporaryDir dir;
    const QString plain = dir.filePath(u"plain.pdf"_qs);
    fixture::writeSheets(plain, "s", {Sheet::ShortLine, Sheet::White, Sheet::ShortLine});
    preview::BlankPagesOptions options;
    options.program = QStringLiteral(PDFTOOL_PREVIEW_PROGRAM);
    options.answerTime = 60000;

    // Stopped after the first page: no answer, and nothing left running.
    int told = 0;
    options.progress = [&](int, int) { return ++told < 1; };
    QCOMPARE(int(preview::findBlankPages(plain, {}, options).outcome),
             int(preview::BlankPages::Outcome::Stopped));
    QCOMPARE(told, 1);
    options.progress = {};
    options.stopRequested = [] { return true; };
    QCOMPARE(int(preview::findBlankPages(plain, {}, options).outcome),
             int(preview::BlankPages::Outcome::Stopped));
    options.stopRequested = {};

    // What it cannot read, it says so.
    const QString text = dir.filePath(u"text.pdf"_qs);
    fixture::writeFile(text, "not a PDF\n");
    QCOMPARE(int(preview::findBlankPages(text, {}, options).outcome),
             int(preview::BlankPages::Outcome::Failed));
    preview::BlankPagesOptions missing = options;
    missing.program = dir.filePath(u"missing-helper"_qs);
    const preview::BlankPages none = preview::findBlankPages(plain, {}, missing);
    QCOMPARE(int(none.outcome), int(preview::BlankPages::Outcome::Failed));
    QVERIFY(!none.reason.isEmpty());

    // A protected file: locked without its password or with a wrong one, read with it.
    const QString locked = dir.filePath(u"保護.pdf"_qs);
    fixture::encrypt(plain, locked, "秘密pass");
    QCOMPARE(int(preview::findBlankPages(locked, {}, options).outcome),
             int(preview::BlankPages::Outcome::Locked));
    QCOMPARE(int(preview::findBlankPages(locked, u"wrong"_qs, options).outcome),
             int(preview::BlankPages::Outcome::Locked));
    const preview::BlankPages found = preview::findBlankPages(locked, u"秘密pass"_qs, options);
    QCOMPARE(int(found.outcome), int(preview::BlankPages::Outcome::Found));
    QCOMPARE(found.blank, std::vector<int>{1});
#endif
}

void TestBlankPages::helperThatGivesOutIsAskedAgain_data() {
    QTest::addColumn<QString>("name");  // tells the stand-in how to behave
    QTest::addColumn<bool>("found");
    QTest::newRow("gives out drawing several pages at once") << u"crowded.pdf"_qs << true;
    QTest::newRow("gives out however it draws") << u"crash.pdf"_qs << false;
}

// A helper that ends without its answer (as one whose pages drawn at once outgrow its memory
// limit) is asked once more, to draw one page at a time; one that gives out that way too is a
// failure, not asked without end.
void TestBlankPages::helperThatGivesOutIsAskedAgain() {
    QFETCH(QString, name);
    QFETCH(bool, found);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    fixture::writeFile(file, "%PDF-1.4\n");  // the stand-in reads only the name
    preview::BlankPagesOptions options;
    options.program = QStringLiteral(PDFTOOL_PREVIEW_STANDIN);
    options.answerTime = 60000;
    const preview::BlankPages answer = preview::findBlankPages(file, {}, options);
    if (found) {
        QCOMPARE(int(answer.outcome), int(preview::BlankPages::Outcome::Found));
        QCOMPARE(answer.pageCount, 2);
        QCOMPARE(answer.blank, std::vector<int>{1});
    } else {
        QCOMPARE(int(answer.outcome), int(preview::BlankPages::Outcome::Failed));
        QCOMPARE(answer.reason, u"the helper ended"_qs);
    }
}

// Text the renderer finds no font for (one the file does not embed, on a system that has
// none like it) is missing from the page's picture: such a page is not known to be blank,
// and stays in the split. Invisible text, as over a scan, needs no font.
void TestBlankPages::textWithoutAFontIsNotBlank_data() {
    QTest::addColumn<int>("batches");  // of four sheets
    QTest::newRow("four sheets") << 1;
    // Each drawing thread hears of its own pages' missing fonts, not of another's.
    QTest::newRow("100 sheets, drawn on several threads") << 25;
}

void TestBlankPages::textWithoutAFontIsNotBlank() {
#ifndef PDFTOOL_PREVIEW_PROGRAM
    QSKIP("pdftool-preview is not built here (no poppler-qt6)");
#else
    using fixture::Sheet;
    QTemporaryDir dir;
    preview::BlankPagesOptions options;
    options.program = QStringLiteral(PDFTOOL_PREVIEW_PROGRAM);
    options.answerTime = 60000;
#ifdef Q_OS_WIN
    // Windows' Fonts folder is empty under Wine.
    const QDir fonts(QStandardPaths::writableLocation(QStandardPaths::FontsLocation));
    if (!fonts.entryList({u"*.ttf"_qs, u"*.ttc"_qs, u"*.otf"_qs}, QDir::Files).isEmpty())
        QSKIP("this Windows has fonts of its own: a substitute is always found");
#else
    // fontconfig substitutes some font for every name, unless its configuration names none.
    const QString config = dir.filePath(u"fonts.conf"_qs);
    fixture::writeFile(config, "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"FONTCONFIG_FILE"_qs, config);
    options.environment = environment;
#endif
    QFETCH(int, batches);
    const QString file = dir.filePath(u"文書.pdf"_qs);
    std::vector<Sheet> sheets;
    std::vector<int> blank;
    for (int round = 0; round < batches; ++round) {
        const int first = static_cast<int>(sheets.size());
        sheets.insert(sheets.end(),
                      {Sheet::ShortLine, Sheet::White, Sheet::Scan, Sheet::ShortLine});
        blank.insert(blank.end(), {first + 1, first + 2});
    }
    fixture::writeSheets(file, "t", sheets);
    const preview::BlankPages found = preview::findBlankPages(file, {}, options);
    QCOMPARE(int(found.outcome), int(preview::BlankPages::Outcome::Found));
    QCOMPARE(found.blank, blank);
#endif
}

QTEST_MAIN(TestBlankPages)
#include "test_blank_pages.moc"
