// The previews of the merge list's entries and of the split tab's file: the tooltip's text
// and picture, the marks and descriptions, through the real widgets.

#include "app/page_dialog.h"
#include "app/preview_client.h"
#include "app/preview_store.h"
#include "merge/merge_list.h"
#include "pdf/error.h"
#include "pdf/probe.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDFObjectHandle.hh>

using namespace Qt::StringLiterals;

namespace {

constexpr int kWait = 60000;  // milliseconds: generous, for a busy machine

// Which program draws the pictures.
enum class Helper { Real, StandIn, Missing };

// A busy machine may take its time to start a helper and draw a page: the deadline is long,
// but for the row that waits for it to pass.
constexpr int kAnswerTime = 30000;
constexpr int kShortAnswerTime = 2000;

// False when that program is not built here (the real one, where poppler is missing).
bool useHelper(Helper helper) {
    PreviewClient::setAnswerTime(kAnswerTime);
    PreviewClient::setEnvironment({});
    switch (helper) {
        case Helper::Real:
#ifdef PDFTOOL_PREVIEW_PROGRAM
            PreviewClient::setProgram(QStringLiteral(PDFTOOL_PREVIEW_PROGRAM));
#else
            return false;
#endif
            break;
        case Helper::StandIn:
            PreviewClient::setProgram(QStringLiteral(PDFTOOL_PREVIEW_STANDIN));
            break;
        case Helper::Missing:
            PreviewClient::setProgram(QStringLiteral("/nonexistent/pdftool-preview"));
            break;
    }
    return true;
}

// A PDF of `pages` pages of `width` x `height` points, the first turned by `rotate`.
void writePdf(const QString& path, int pages, double width = 595.276, double height = 841.89,
              int rotate = 0, const std::string& title = {}) {
    fixture::PdfBuilder pdf;
    for (int i = 0; i < pages; ++i) {
        QPDFObjectHandle page = pdf.addPage("p" + std::to_string(i + 1));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(
                                         QPDFObjectHandle::Rectangle(0, 0, width, height)));
        if (i == 0 && rotate != 0)
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate));
    }
    if (!title.empty()) {
        QPDFObjectHandle info = pdf.qpdf().makeIndirectObject(QPDFObjectHandle::newDictionary());
        info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
        pdf.qpdf().getTrailer().replaceKey("/Info", info);
    }
    pdf.save(path);
}

struct Window {
    Harness h;
    Window() {
        h.window().show();
        if (!QTest::qWaitForWindowExposed(&h.window()))
            qWarning("the window was not exposed");
    }
    QFrame* tip() { return h.window().findChild<QFrame*>(u"preview_tip"_s); }
    QString tipText() { return h.window().findChild<QLabel*>(u"preview_tip_text"_s)->text(); }
    QLabel* tipPicture() { return h.window().findChild<QLabel*>(u"preview_tip_picture"_s); }
    QLabel* tipNotice() { return h.window().findChild<QLabel*>(u"preview_tip_notice"_s); }
    // What a screen reader hears of the tip beyond its name.
    QString tipHeard() {
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(tip());
        return access ? access->text(QAccessible::Description) : QString();
    }
    PreviewStore* store() { return h.window().findChild<PreviewStore*>(u"previews"_s); }
    QLabel* splitLabel() { return h.window().findChild<QLabel*>(u"split_pdf_path_label"_s); }

    // The pointer rests on the entry: the list is asked for its tooltip.
    void hover(int row) {
        QListWidget* list = h.list();
        const QRect area = list->visualItemRect(list->item(row));
        QHelpEvent event(QEvent::ToolTip, area.center(),
                         list->viewport()->mapToGlobal(area.center()));
        QApplication::sendEvent(list->viewport(), &event);
    }
    void hoverSplitFile() {
        QLabel* label = splitLabel();
        QHelpEvent event(QEvent::ToolTip, label->rect().center(),
                         label->mapToGlobal(label->rect().center()));
        QApplication::sendEvent(label, &event);
    }
    // The tip is up for `path` with its look and, unless `pending` is allowed, its picture
    // drawn or given up on.
    bool tipDone(const QString& needle) {
        return tip()->isVisible() && tipText().contains(needle) &&
               !tipPicture()->text().startsWith(u"プレビューを作成しています"_s);
    }
};

}  // namespace

class TestPreview : public QObject {
    Q_OBJECT

  private slots:
    void pageSizeWords_data();
    void pageSizeWords();
    void goodFiles_data();
    void goodFiles();
    void japaneseFontsNotEmbedded_data();
    void japaneseFontsNotEmbedded();
    void fontsNotFound_data();
    void fontsNotFound();
    void fontNoticeShownAndHeard();
    void problems_data();
    void problems();
    void changedFile();
    void rendererFails_data();
    void rendererFails();
    void keyboardAndScreenReaders();
    void splitFile();
    void otherPages_data();
    void otherPages();
    void manyEntriesCostNothing();
    void picturesBounded();
};

void TestPreview::pageSizeWords_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("words");
    QTest::newRow("A4 portrait") << 595.276 << 841.89 << u"A4 縦"_s;
    QTest::newRow("A4 landscape") << 842.0 << 595.0 << u"A4 横"_s;
    QTest::newRow("A3 landscape") << 1190.55 << 841.89 << u"A3 横"_s;
    QTest::newRow("letter") << 612.0 << 792.0 << u"レター 縦"_s;
    QTest::newRow("B5 (JIS)") << 515.9 << 728.5 << u"B5 縦"_s;
    QTest::newRow("other size") << 283.46 << 425.2 << u"100 × 150 mm"_s;
    QTest::newRow("almost A4 but not") << 595.276 << 870.0 << u"210 × 307 mm"_s;
}

void TestPreview::pageSizeWords() {
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QString, words);
    QCOMPARE(pdf::describePageSize(width, height), words);
}

namespace {

// A Japanese font that the PDF does not embed, named `font`, whose text is found through the
// UniJIS-UCS2-H CMap (poppler-data's): <8ACB6C4266F8> shows 請求書 (U+8ACB U+6C42 U+66F8).
QPDFObjectHandle japaneseFont(fixture::PdfBuilder& pdf, const std::string& font, int flags) {
    QPDFObjectHandle descriptor = pdf.indirect(
        "<< /Type /FontDescriptor /FontName /" + font + " /Flags " + std::to_string(flags) +
        " /FontBBox [-100 -200 1100 900] /ItalicAngle 0 /Ascent 880 /Descent -120"
        " /CapHeight 740 /StemV 80 >>");
    QPDFObjectHandle cidFont = pdf.indirect(
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + font +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /DW 1000 >>");
    cidFont.replaceKey("/FontDescriptor", descriptor);
    QPDFObjectHandle type0 = pdf.indirect("<< /Type /Font /Subtype /Type0 /BaseFont /" + font +
                                          " /Encoding /UniJIS-UCS2-H >>");
    type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cidFont}));
    return type0;
}

QPDFObjectHandle fontResources(fixture::PdfBuilder& pdf, QPDFObjectHandle font) {
    QPDFObjectHandle resources = pdf.object("<< /Font << >> >>");
    resources.getKey("/Font").replaceKey("/F1", font);
    return resources;
}

// A PDF whose one page shows 請求書 in a Japanese font that it does not embed, and nothing else.
void writeJapanesePdf(const QString& path, const std::string& font, int flags) {
    fixture::PdfBuilder pdf;
    // The marker is empty: the page's only text is 請求書, large.
    pdf.addPage("", fontResources(pdf, japaneseFont(pdf, font, flags)),
                "BT /F1 160 Tf 60 400 Td <8ACB6C4266F8> Tj ET\n");
    pdf.save(path);
}

// Under Wine, Windows' Fonts folder is empty: a font file is put there for one test, under the
// name of the Windows font wanted, when no such file is there, and taken away afterwards. The
// build names the files to use (Debian's DejaVu Sans and Noto Sans CJK); elsewhere nothing is
// put there.
struct WindowsFont {
    enum Kind { Latin, Japanese };
    QString placed;
    QString path;
    WindowsFont(Kind kind, const QString& name) {
#ifdef Q_OS_WIN
        path = QDir(QStandardPaths::writableLocation(QStandardPaths::FontsLocation)).filePath(name);
        QString source;
#ifdef PDFTOOL_TEST_LATIN_FONT
        if (kind == Latin)
            source = QStringLiteral(PDFTOOL_TEST_LATIN_FONT);
#endif
#ifdef PDFTOOL_TEST_JAPANESE_FONT
        if (kind == Japanese)
            source = QStringLiteral(PDFTOOL_TEST_JAPANESE_FONT);
#endif
        if (!source.isEmpty() && !QFileInfo::exists(path) && QFile::copy(source, path))
            placed = path;
#else
        Q_UNUSED(kind);
        Q_UNUSED(name);
#endif
    }
    WindowsFont(const WindowsFont&) = delete;
    WindowsFont& operator=(const WindowsFont&) = delete;
    // False only on Windows without that font.
    bool there() const {
#ifdef Q_OS_WIN
        return QFileInfo::exists(path);
#else
        return true;
#endif
    }
    ~WindowsFont() {
        // The helper that read it may take a moment to end and let go of the file.
        for (int i = 0; i < 100 && !placed.isEmpty() && !QFile::remove(placed); ++i)
            QTest::qWait(100);
    }
};

}  // namespace

void TestPreview::goodFiles_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("look");
    QTest::addColumn<bool>("landscape");
    QTest::newRow("A4 with a title")
        << 595.276 << 841.89 << 0 << u"請求書 2026年12月"_s
        << u"全 3 ページ・A4 縦\nタイトル: 請求書 2026年12月"_s << false;
    QTest::newRow("A3 landscape") << 1190.55 << 841.89 << 0 << QString() << u"全 3 ページ・A3 横"_s
                                  << true;
    QTest::newRow("A4 turned a quarter")
        << 595.276 << 841.89 << 90 << QString() << u"全 3 ページ・A4 横"_s << true;
    QTest::newRow("letter") << 612.0 << 792.0 << 0 << QString() << u"全 3 ページ・レター 縦"_s
                            << false;
}

void TestPreview::goodFiles() {
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, rotate);
    QFETCH(QString, title);
    QFETCH(QString, look);
    QFETCH(bool, landscape);
    if (!useHelper(Helper::Real))
        QSKIP("pdftool-preview is not built here (no poppler)");
    // The marker text is in Helvetica, which poppler draws with Windows' Arial.
    const WindowsFont arial(WindowsFont::Latin, u"arial.ttf"_s);
    if (!arial.there())
        QSKIP("this Windows has no Arial, and none could be put in its Fonts folder");
    QTemporaryDir dir;
    const QString file = dir.filePath(u"見積書.pdf"_s);
    writePdf(file, 3, width, height, rotate, title.toStdString());
    Window w;
    w.h.addFiles({file});
    w.hover(0);
    QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"ページ"_s), kWait);
    const QString size = PreviewStore::fileSizeText(QFileInfo(file).size());
    QCOMPARE(w.tipText(), look + u"\nファイルサイズ: "_s + size);
    const QPixmap picture = w.tipPicture()->pixmap();
    QVERIFY2(!picture.isNull(), qPrintable(w.tipPicture()->text()));
    QCOMPARE(picture.height(), 200);
    QCOMPARE(picture.width() > picture.height(), landscape);
    const double ratio = landscape ? std::max(width, height) / std::min(width, height)
                                   : std::min(width, height) / std::max(width, height);
    QVERIFY2(std::abs(picture.width() - 200 * ratio) <= 2,
             qPrintable(QString::number(picture.width())));
    // The page is drawn: white paper with the marker text on it, not one flat colour.
    const QImage image = picture.toImage();
    QCOMPARE(QColor(image.pixel(0, 0)), QColor(Qt::white));
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y)
        for (int x = 0; x < image.width() && !inked; ++x)
            inked = qGray(image.pixel(x, y)) < 128;
    QVERIFY(inked);
    // The entry stays exactly the path, without a mark, and says the same to screen readers.
    QListWidgetItem* entry = w.h.list()->item(0);
    QCOMPARE(entry->text(), file);
    QVERIFY(entry->icon().isNull());
    QCOMPARE(entry->data(Qt::AccessibleDescriptionRole).toString(),
             look + u"\nファイルサイズ: "_s + size);
    // The pointer moves off: the tip goes.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w.h.list()->viewport(), &leave);
    QVERIFY(!w.tip()->isVisible());
}

void TestPreview::japaneseFontsNotEmbedded_data() {
    QTest::addColumn<QString>("font");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("windowsFile");  // what Windows has of the fonts wanted
    QTest::newRow("gothic, MS Gothic there") << u"GothicBBB-Medium"_s << 4 << u"msgothic.ttc"_s;
    QTest::newRow("gothic, only Yu Gothic there") << u"GothicBBB-Medium"_s << 4 << u"YuGothR.ttc"_s;
    QTest::newRow("Mincho, MS Mincho there") << u"Ryumin-Light"_s << 6 << u"msmincho.ttc"_s;
    QTest::newRow("Mincho, only Yu Mincho there") << u"Ryumin-Light"_s << 6 << u"yumin.ttf"_s;
    QTest::newRow("unnamed sans-serif, only Meiryo there") << u"F0001"_s << 4 << u"meiryo.ttc"_s;
}

// A Japanese PDF that does not embed its fonts is drawn with the system's Japanese fonts
// (fontconfig's on Linux, the Fonts folder's on Windows), its text found through
// poppler-data's CMaps: the picture has the text's ink.
void TestPreview::japaneseFontsNotEmbedded() {
    QFETCH(QString, font);
    QFETCH(int, flags);
    QFETCH(QString, windowsFile);
    if (!useHelper(Helper::Real))
        QSKIP("pdftool-preview is not built here (no poppler)");
    const WindowsFont placed(WindowsFont::Japanese, windowsFile);
    if (!placed.there())
        QSKIP("this Windows has no such font, and none could be put in its Fonts folder");
    QTemporaryDir dir;
    const QString file = dir.filePath(u"請求書 (フォント非埋め込み).pdf"_s);
    writeJapanesePdf(file, font.toStdString(), flags);
    {
        Window w;
        w.h.addFiles({file});
        w.hover(0);
        QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"全 1 ページ"_s), kWait);
        const QImage image = w.tipPicture()->pixmap().toImage();
        QVERIFY2(!image.isNull(), qPrintable(w.tipPicture()->text()));
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qGray(image.pixel(x, y)) < 128;
        // Three glyphs some 40 pixels high leave hundreds of dark pixels; no font, none.
        QVERIFY2(inked > 100, qPrintable(QString::number(inked)));
        // A font was found: nothing is said of missing text.
        QVERIFY(w.tipNotice()->isHidden());
        QCOMPARE(w.tipHeard(), QString());
    }
}

namespace {

// The dark pixels of a picture: large letters leave hundreds, a page without them none.
int inkOf(const QImage& image) {
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qGray(image.pixel(x, y)) < 128;
    return inked;
}

// A Latin font of `subtype` (Type1 or TrueType) that the PDF does not embed, under a name that
// no system has.
QPDFObjectHandle unknownFont(fixture::PdfBuilder& pdf, const std::string& subtype) {
    QPDFObjectHandle font = pdf.indirect(
        "<< /Type /Font /Subtype /" + subtype +
        " /BaseFont /Zqxv-NoSuchFont /FirstChar 32 /LastChar 126 /Encoding /WinAnsiEncoding >>");
    font.replaceKey("/Widths", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>(
                                   95, QPDFObjectHandle::newInteger(600))));
    font.replaceKey("/FontDescriptor",
                    pdf.indirect("<< /Type /FontDescriptor /FontName /Zqxv-NoSuchFont /Flags 32"
                                 " /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900"
                                 " /Descent -200 /CapHeight 700 /StemV 80 >>"));
    return font;
}

// A Type3 font, whose glyphs the file draws itself: "A" is a filled square.
QPDFObjectHandle type3Font(fixture::PdfBuilder& pdf) {
    QPDFObjectHandle font = pdf.indirect(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750]"
        " /FontMatrix [0.001 0 0 0.001 0 0] /Encoding << /Type /Encoding /Differences [65 /box] >>"
        " /FirstChar 65 /LastChar 65 /Widths [1000] /Resources << >> >>");
    QPDFObjectHandle procs = pdf.object("<< >>");
    procs.replaceKey("/box", pdf.stream("1000 0 0 0 750 750 d1 0 0 750 750 re f"));
    font.replaceKey("/CharProcs", procs);
    return font;
}

// A TrueType font file to embed: Debian's DejaVu Sans (under Wine too), Windows' Arial.
QByteArray latinFontFile() {
#if defined(PDFTOOL_TEST_LATIN_FONT)
    return fixture::fileBytes(QStringLiteral(PDFTOOL_TEST_LATIN_FONT));
#elif defined(Q_OS_WIN)
    return fixture::fileBytes(u"C:/Windows/Fonts/arial.ttf"_s);
#else
    return fixture::fileBytes(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"_s);
#endif
}

// Adds a page whose only text is large, in the font of `kind`.
void addFontPage(fixture::PdfBuilder& pdf, const QString& kind) {
    QPDFObjectHandle font;
    std::string text = "(Hg) Tj";
    std::string mode;
    if (kind == u"Helvetica") {
        font = pdf.helvetica();
    } else if (kind == u"Helvetica amid errors") {
        font = pdf.helvetica();
        mode = "1 2 zqx /Im9 Do ";  // an unknown operator and an unknown image: poppler complains
    } else if (kind == u"embedded TrueType") {
        const QByteArray file = latinFontFile();
        QVERIFY2(!file.isEmpty(), "no TrueType font to embed");
        font = fixture::embeddedTrueType(pdf, file);
    } else if (kind == u"Type1" || kind == u"TrueType") {
        font = unknownFont(pdf, kind.toStdString());
    } else if (kind == u"invisible") {
        font = unknownFont(pdf, "TrueType");
        mode = "3 Tr ";  // text that is never drawn, as over a scanned page
    } else if (kind == u"Japanese") {
        font = japaneseFont(pdf, "Zqxv-NoSuchMincho", 6);
        text = "<8ACB6C4266F8> Tj";
    } else if (kind == u"Type3") {
        font = type3Font(pdf);
        text = "(AA) Tj";
    } else {
        QFAIL("no such kind of font");
    }
    // The marker is empty: the page's only text is that one.
    pdf.addPage("", fontResources(pdf, font),
                "BT " + mode + "/F1 200 Tf 40 300 Td " + text + " ET\n");
}

// Makes sure that the helper finds no font at all beyond the file's own, as on a system
// without them: false where that cannot be had. On Linux the helper's fontconfig reads a
// configuration in `dir` that names no fonts (fontconfig substitutes some font for every
// name otherwise); Windows' Fonts folder is empty under Wine.
bool withoutSystemFonts(const QTemporaryDir& dir) {
#ifdef Q_OS_WIN
    Q_UNUSED(dir);
    const QDir fonts(QStandardPaths::writableLocation(QStandardPaths::FontsLocation));
    return fonts.entryList({u"*.ttf"_s, u"*.ttc"_s, u"*.otf"_s}, QDir::Files).isEmpty();
#else
    const QString config = dir.filePath(u"fonts.conf"_s);
    fixture::writeFile(config, "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"FONTCONFIG_FILE"_s, config);
    PreviewClient::setEnvironment(environment);
    return true;
#endif
}

}  // namespace

void TestPreview::fontsNotFound_data() {
    QTest::addColumn<QString>("kind");  // the font of the first page's text
    QTest::addColumn<bool>("systemFonts");
    QTest::addColumn<bool>("notice");  // the first page's
    QTest::addColumn<bool>("inked");
    QTest::newRow("Helvetica (standard 14), system fonts")
        << u"Helvetica"_s << true << false << true;
    QTest::newRow("embedded TrueType, system fonts")
        << u"embedded TrueType"_s << true << false << true;
    QTest::newRow("Helvetica amid other errors, system fonts")
        << u"Helvetica amid errors"_s << true << false << true;
    QTest::newRow("unknown Type1, substituted") << u"Type1"_s << true << false << true;
    QTest::newRow("unknown TrueType, substituted") << u"TrueType"_s << true << false << true;
    QTest::newRow("unknown Type1, no fonts") << u"Type1"_s << false << true << false;
    QTest::newRow("unknown TrueType, no fonts") << u"TrueType"_s << false << true << false;
    QTest::newRow("Japanese, no fonts") << u"Japanese"_s << false << true << false;
    QTest::newRow("Helvetica (standard 14), no fonts") << u"Helvetica"_s << false << true << false;
    QTest::newRow("embedded TrueType, no fonts")
        << u"embedded TrueType"_s << false << false << true;
    QTest::newRow("Type3, no fonts") << u"Type3"_s << false << false << true;
    QTest::newRow("invisible text in an unknown font, no fonts")
        << u"invisible"_s << false << false << false;
}

// What the helper says of a page whose text has no font, found in the file, on the system or
// as a substitute: the tip says so under the picture, exactly when the picture lacks that
// text, and a screen reader hears it. The second page's text is always in an unknown font:
// the notice is each page's own.
void TestPreview::fontsNotFound() {
    QFETCH(QString, kind);
    QFETCH(bool, systemFonts);
    QFETCH(bool, notice);
    QFETCH(bool, inked);
    if (!useHelper(Helper::Real))
        QSKIP("pdftool-preview is not built here (no poppler)");
    QTemporaryDir dir;
    std::optional<WindowsFont> arial;  // the substitute on Windows
    if (systemFonts) {
        arial.emplace(WindowsFont::Latin, u"arial.ttf"_s);
        if (!arial->there())
            QSKIP("this Windows has no Arial, and none could be put in its Fonts folder");
    } else if (!withoutSystemFonts(dir)) {
        QSKIP("this Windows has fonts of its own: a substitute is always found");
    }
    const QString file = dir.filePath(u"フォント.pdf"_s);
    {
        fixture::PdfBuilder pdf;
        addFontPage(pdf, kind);
        addFontPage(pdf, u"Type1"_s);
        if (QTest::currentTestFailed())
            return;
        pdf.save(file);
    }
    Window w;
    // The second page is drawn first, as the page dialog may ask for it: what is said of a
    // picture is not carried over to the next one.
    PreviewStore* store = w.store();
    QTRY_VERIFY_WITH_TIMEOUT(store->look(file, 1).probe, kWait);  // and asked of the helper
    w.h.addFiles({file});
    w.hover(0);
    QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"全 2 ページ"_s), kWait);
    const QImage image = w.tipPicture()->pixmap().toImage();
    QVERIFY2(!image.isNull(), qPrintable(w.tipPicture()->text()));
    const int ink = inkOf(image);
    QVERIFY2((ink > 100) == inked, qPrintable(QString::number(ink)));
    const QString words = notice ? PreviewStore::fontMissingNotice() : QString();
    QCOMPARE(w.tipNotice()->isVisible(), notice);
    QCOMPARE(w.tipNotice()->text(), words);
    QCOMPARE(w.tipHeard(), words);
    const QString look = u"全 2 ページ・レター 縦\nファイルサイズ: "_s +
                         PreviewStore::fileSizeText(QFileInfo(file).size());
    QCOMPARE(w.h.list()->item(0)->data(Qt::AccessibleDescriptionRole).toString(),
             notice ? look + u'\n' + words : look);
    // The second page.
    QTRY_VERIFY_WITH_TIMEOUT(store->look(file, 1).picture != PreviewStore::Picture::Pending, kWait);
    QCOMPARE(store->look(file, 1).picture, PreviewStore::Picture::Ready);
    QCOMPARE(store->look(file, 1).notice,
             systemFonts ? QString() : PreviewStore::fontMissingNotice());
    QCOMPARE(inkOf(store->look(file, 1).image) > 100, systemFonts);
    QCOMPARE(store->look(file, 0).notice, words);
}

// The notice as the window shows it, from a stand-in helper that notes a missing font: under
// the picture of the tip (the merge list's and the split tab's) and of the page dialog, in
// what a screen reader hears of each, and nowhere for a file drawn whole.
void TestPreview::fontNoticeShownAndHeard() {
    useHelper(Helper::StandIn);
    QTemporaryDir dir;
    const QString lacking = dir.filePath(u"nofont-見積書.pdf"_s);
    const QString whole = dir.filePath(u"請求書.pdf"_s);
    writePdf(lacking, 3);
    writePdf(whole, 1);
    const QString notice = PreviewStore::fontMissingNotice();
    const QString look = u"全 3 ページ・A4 縦\nファイルサイズ: "_s +
                         PreviewStore::fileSizeText(QFileInfo(lacking).size());
    Window w;
    w.h.addFiles({lacking, whole});
    w.hover(0);
    QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"全 3 ページ"_s), kWait);
    QVERIFY(!w.tipPicture()->pixmap().isNull());
    QLabel* shown = w.tipNotice();
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->text(), notice);
    // Between the picture and the words, whole (wrapped to the tip's width).
    const QLabel* text = w.h.window().findChild<QLabel*>(u"preview_tip_text"_s);
    QVERIFY(shown->geometry().top() >= w.tipPicture()->geometry().bottom());
    QVERIFY(shown->geometry().bottom() <= text->geometry().top());
    QVERIFY(shown->height() >= shown->heightForWidth(shown->width()));
    QVERIFY(shown->geometry().right() <= w.tip()->contentsRect().right());
    QCOMPARE(w.tipText(), look);
    QCOMPARE(w.tipHeard(), notice);
    QCOMPARE(w.h.list()->item(0)->data(Qt::AccessibleDescriptionRole).toString(),
             look + u'\n' + notice);
    // A file drawn whole: nothing is said, nor heard.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w.h.list()->viewport(), &leave);
    w.hover(1);
    QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"全 1 ページ"_s), kWait);
    QVERIFY(!w.tipPicture()->pixmap().isNull());
    QVERIFY(shown->isHidden());
    QCOMPARE(w.tipHeard(), QString());
    QVERIFY(!w.h.list()->item(1)->data(Qt::AccessibleDescriptionRole).toString().contains(notice));

    // The split tab's file.
    QApplication::sendEvent(w.h.list()->viewport(), &leave);
    w.h.window().findChild<QTabWidget*>(u"notebook"_s)->setCurrentIndex(1);
    w.h.chooseSplitFile(lacking);
    w.hoverSplitFile();
    QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"全 3 ページ"_s), kWait);
    QVERIFY(shown->isVisible());
    QCOMPARE(w.tipHeard(), notice);
    QCOMPARE(w.splitLabel()->accessibleDescription(),
             look + u"\n分割すると 3 個のファイルを保存します。\n"_s + notice);
    w.tip()->hide();

    // The page dialog's picture of the first page chosen, and none while what is typed
    // cannot be taken.
    PageDialog dialog(lacking, {}, *w.store(), &w.h.window());
    dialog.show();
    auto* picture = dialog.findChild<QLabel*>(u"page_picture"_s);
    auto* said = dialog.findChild<QLabel*>(u"page_picture_notice"_s);
    auto* field = dialog.findChild<QLineEdit*>(u"page_range"_s);
    const auto heard = [](QWidget* widget) {
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
        return access ? access->text(QAccessible::Description) : QString();
    };
    field->setText(u"3"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!picture->pixmap().isNull(), kWait);
    QCOMPARE(picture->pixmap().width(), 102);  // page 3's picture
    QVERIFY(said->isVisible());
    QCOMPARE(said->text(), notice);
    QVERIFY(said->geometry().top() >= picture->geometry().bottom());
    QCOMPARE(heard(picture), notice);
    field->setText(u"9"_s);
    QVERIFY(picture->pixmap().isNull());
    QVERIFY(said->isHidden());
    QCOMPARE(heard(picture), QString());
    PageDialog other(whole, {}, *w.store(), &w.h.window());
    other.show();
    auto* otherPicture = other.findChild<QLabel*>(u"page_picture"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!otherPicture->pixmap().isNull(), kWait);
    QVERIFY(other.findChild<QLabel*>(u"page_picture_notice"_s)->isHidden());
    QCOMPARE(heard(otherPicture), QString());
}

void TestPreview::problems_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("words");
    QTest::addColumn<bool>("warningMark");
    QTest::newRow("not a PDF") << u"text"_s << u"はPDFファイルではありません。"_s << true;
    QTest::newRow("damaged") << u"damaged"_s << u"は壊れているため読み込めません。"_s << true;
    QTest::newRow("missing") << u"missing"_s << u"が見つかりません。"_s << true;
    QTest::newRow("needs a password")
        << u"password"_s << u"パスワードは実行するときに入力を求められます。"_s << false;
}

void TestPreview::problems() {
    QFETCH(QString, kind);
    QFETCH(QString, words);
    QFETCH(bool, warningMark);
    useHelper(Helper::StandIn);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"問題.pdf"_s);
    if (kind == u"text") {
        fixture::writeFile(file, "これはPDFではありません\n");
    } else if (kind == u"damaged") {
        fixture::writeFile(file, "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R\n%%EOF\n");
    } else if (kind == u"password") {
        const QString plain = dir.filePath(u"plain.pdf"_s);
        writePdf(plain, 2);
        fixture::encrypt(plain, file, "secret");
    }
    Window w;
    w.h.addFiles({file});
    w.hover(0);
    QTRY_VERIFY_WITH_TIMEOUT(w.tip()->isVisible() && w.tipText().contains(words), kWait);
    // No picture is drawn of a file the run cannot read, or that needs a password.
    QVERIFY(w.tipPicture()->isHidden());
    QVERIFY(!w.tipText().contains(u"ページ・"_s));
    QListWidgetItem* entry = w.h.list()->item(0);
    QCOMPARE(entry->text(), file);  // the path's text stays exactly as it is
    QVERIFY(!entry->icon().isNull());
    const auto drawn = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    const QStyle* style = w.h.window().style();
    QCOMPARE(drawn(entry->icon()) == drawn(style->standardIcon(QStyle::SP_MessageBoxWarning)),
             warningMark);
    QCOMPARE(drawn(entry->icon()) == drawn(style->standardIcon(QStyle::SP_MessageBoxInformation)),
             !warningMark);
    QVERIFY(entry->data(Qt::AccessibleDescriptionRole).toString().contains(words));
    QCOMPARE(w.store()->client().started(), 0);
    if (kind == u"password")
        return;
    // The run says the same of the file.
    w.h.click("merge_run");
    QCOMPARE(w.h.dialogs().kinds(), QStringList{u"error"_s});
    const QString problem = w.store()->known(file)->problem;
    QVERIFY(w.tipText().startsWith(problem));
    QVERIFY2(w.h.dialogs().shown.back().text.contains(problem),
             qPrintable(w.h.dialogs().shown.back().text + u" / "_s + problem));
}

void TestPreview::changedFile() {
    useHelper(Helper::StandIn);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"変わる.pdf"_s);
    writePdf(file, 2);
    Window w;
    w.h.addFiles({file});
    w.hover(0);
    QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"全 2 ページ"_s), kWait);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w.h.list()->viewport(), &leave);
    // Rewritten with other pages, and dated a little later whatever the file system's clock.
    writePdf(file, 5, 1190.55, 841.89);
    QFile touched(file);
    QVERIFY(touched.open(QIODevice::ReadWrite));
    QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                QFileDevice::FileModificationTime));
    touched.close();
    w.hover(0);
    QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"全 5 ページ・A3 横"_s), kWait);
    QVERIFY(!w.tipPicture()->pixmap().isNull());
    QVERIFY(w.h.list()
                ->item(0)
                ->data(Qt::AccessibleDescriptionRole)
                .toString()
                .contains(u"全 5 ページ"_s));
    // Gone from the disk: the entry is marked, the tooltip says so.
    QVERIFY(QFile::remove(file));
    QApplication::sendEvent(w.h.list()->viewport(), &leave);
    w.hover(0);
    QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"が見つかりません"_s), kWait);
    QVERIFY(!w.h.list()->item(0)->icon().isNull());
}

void TestPreview::rendererFails_data() {
    QTest::addColumn<int>("helper");
    QTest::addColumn<QString>("name");
    QTest::newRow("crashes") << int(Helper::StandIn) << u"crash.pdf"_s;
    QTest::newRow("hangs") << int(Helper::StandIn) << u"hang.pdf"_s;
    QTest::newRow("takes memory without end") << int(Helper::StandIn) << u"hog.pdf"_s;
    QTest::newRow("answers a picture without its notes") << int(Helper::StandIn) << u"short.pdf"_s;
    QTest::newRow("helper not installed") << int(Helper::Missing) << u"any.pdf"_s;
}

void TestPreview::rendererFails() {
    QFETCH(int, helper);
    QFETCH(QString, name);
    useHelper(static_cast<Helper>(helper));
#ifdef Q_OS_WIN
    if (name.startsWith(u"hog"))
        QSKIP("a job object's memory limit is not enforced under Wine");
#endif
#if defined(__SANITIZE_ADDRESS__)
    if (name.startsWith(u"hog"))
        QSKIP("a helper built with AddressSanitizer runs without a memory limit");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    if (name.startsWith(u"hog"))
        QSKIP("a helper built with AddressSanitizer runs without a memory limit");
#endif
#endif
    QTemporaryDir dir;
    const QString hostile = dir.filePath(name);
    const QString good = dir.filePath(u"good.pdf"_s);
    writePdf(hostile, 4);
    writePdf(good, 1);
    if (name.startsWith(u"hang"))
        PreviewClient::setAnswerTime(kShortAnswerTime);
    Window w;
    w.h.addFiles({hostile, good});
    w.hover(0);
    QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"全 4 ページ"_s), kWait);
    QCOMPARE(w.tipPicture()->text(), u"プレビューを表示できません"_s);
    PreviewClient::setAnswerTime(kAnswerTime);
    QVERIFY(w.tipPicture()->pixmap().isNull());
    // What the engine says of the file still stands, and the file is no problem for a run.
    QVERIFY(w.h.list()->item(0)->icon().isNull());
    // The window goes on: the next file is drawn by a new helper. Moving the pointer onto
    // it takes the first one's tip away.
    QListWidget* list = w.h.list();
    QTest::mouseMove(list->viewport(), list->visualItemRect(list->item(0)).center());
    QVERIFY(w.tip()->isVisible());
    QTest::mouseMove(list->viewport(), list->visualItemRect(list->item(1)).center());
    QTRY_VERIFY_WITH_TIMEOUT(!w.tip()->isVisible(), kWait);
    QEvent leave(QEvent::Leave);
    w.hover(1);
    QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"全 1 ページ"_s), kWait);
    if (static_cast<Helper>(helper) == Helper::Missing) {
        QCOMPARE(w.tipPicture()->text(), u"プレビューを表示できません"_s);
        return;
    }
    QVERIFY2(!w.tipPicture()->pixmap().isNull(), qPrintable(w.tipPicture()->text()));
    QCOMPARE(w.store()->client().started(), 2);
    // The failed picture is remembered: pointing again asks no helper.
    QApplication::sendEvent(w.h.list()->viewport(), &leave);
    w.hover(0);
    QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"全 4 ページ"_s), kWait);
    QCOMPARE(w.tipPicture()->text(), u"プレビューを表示できません"_s);
    QCOMPARE(w.store()->client().started(), 2);
}

void TestPreview::keyboardAndScreenReaders() {
    useHelper(Helper::StandIn);
    QTemporaryDir dir;
    const QString first = dir.filePath(u"一.pdf"_s);
    const QString second = dir.filePath(u"二.pdf"_s);
    writePdf(first, 1);
    writePdf(second, 7, 612, 792, 0, "第二");
    Window w;
    w.h.addFiles({first, second});
    QListWidget* list = w.h.list();
    list->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(list->hasFocus(), kWait);
    w.h.select(0);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(w.h.selectedRow(), 1);
    const QString look = u"全 7 ページ・レター 縦\nタイトル: 第二\nファイルサイズ: "_s +
                         PreviewStore::fileSizeText(QFileInfo(second).size());
    // A screen reader reads the selected entry's description...
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(list);
    QVERIFY(access);
    QTRY_COMPARE_WITH_TIMEOUT(
        access->child(1) ? access->child(1)->text(QAccessible::Description) : QString(), look,
        kWait);
    QCOMPARE(access->child(1)->text(QAccessible::Name), second);
    // ...and after a short pause the tooltip comes up beside it.
    QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"全 7 ページ"_s), kWait);
    QCOMPARE(w.tipText(), look);
    const QRect entry = list->visualItemRect(list->item(1));
    QVERIFY(w.tip()->geometry().top() >= list->viewport()->mapToGlobal(entry.bottomLeft()).y() ||
            w.tip()->geometry().bottom() <= list->viewport()->mapToGlobal(entry.topLeft()).y());
    // The next key hides it; moving on describes the other entry.
    QTest::keyClick(list, Qt::Key_Up);
    QVERIFY(!w.tip()->isVisible() || w.tipText() != look);
    QTRY_VERIFY_WITH_TIMEOUT(
        access->child(0) &&
            access->child(0)->text(QAccessible::Description).startsWith(u"全 1 ページ・A4 縦"_s),
        kWait);
    // A reordered entry keeps its description.
    w.h.click("merge_move_down");
    QCOMPARE(w.h.entries(), QStringList({second, first}));
    QCOMPARE(list->item(0)->data(Qt::AccessibleDescriptionRole).toString(), look);
}

void TestPreview::splitFile() {
    useHelper(Helper::StandIn);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"分割.pdf"_s);
    writePdf(file, 4, 841.89, 595.276);
    Window w;
    w.h.window().findChild<QTabWidget*>(u"notebook"_s)->setCurrentIndex(1);
    w.h.chooseSplitFile(file);
    const QString look = u"全 4 ページ・A4 横\nファイルサイズ: "_s +
                         PreviewStore::fileSizeText(QFileInfo(file).size()) +
                         u"\n分割すると 4 個のファイルを保存します。"_s;
    QTRY_COMPARE_WITH_TIMEOUT(w.splitLabel()->accessibleDescription(), look, kWait);
    QCOMPARE(w.splitLabel()->text(), file);
    w.hoverSplitFile();
    QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"全 4 ページ"_s), kWait);
    QCOMPARE(w.tipText(), file + u'\n' + look);
    QCOMPARE(w.tipPicture()->pixmap().size(), QSize(100, 200));
    // A file that cannot be split says why, and how many files it would write is not said.
    const QString text = dir.filePath(u"文書.pdf"_s);
    fixture::writeFile(text, "plain text");
    w.h.chooseSplitFile(text);
    w.hoverSplitFile();
    QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"はPDFファイルではありません"_s), kWait);
    QVERIFY(!w.tipText().contains(u"分割すると"_s));
    QVERIFY(w.splitLabel()->accessibleDescription().contains(u"はPDFファイルではありません"_s));
}

void TestPreview::otherPages_data() {
    QTest::addColumn<int>("helper");
    QTest::newRow("pdftool-preview") << int(Helper::Real);
    QTest::newRow("stand-in") << int(Helper::StandIn);
}

// The page dialog's pictures: any page of the file, asked for before the engine has read it
// or after, drawn by the one helper and kept beside the first page's; a page the file does
// not have is never asked of the helper.
void TestPreview::otherPages() {
    QFETCH(int, helper);
    if (!useHelper(static_cast<Helper>(helper)))
        QSKIP("pdftool-preview is not built here (no poppler)");
    const bool real = static_cast<Helper>(helper) == Helper::Real;
    const WindowsFont arial(WindowsFont::Latin, u"arial.ttf"_s);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"混在.pdf"_s);
    {
        // Pages 1 and 2 portrait, page 3 landscape.
        fixture::PdfBuilder pdf;
        for (int i = 0; i < 3; ++i) {
            QPDFObjectHandle page = pdf.addPage("p" + std::to_string(i + 1));
            const bool wide = i == 2;
            page.replaceKey("/MediaBox",
                            QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(
                                0, 0, wide ? 842 : 595, wide ? 595 : 842)));
        }
        pdf.save(file);
    }
    Window w;
    PreviewStore* store = w.store();
    QCOMPARE(store->look(file, 2).picture, PreviewStore::Picture::Pending);
    QTRY_VERIFY_WITH_TIMEOUT(store->look(file, 2).picture != PreviewStore::Picture::Pending, kWait);
    QCOMPARE(store->look(file, 2).picture, PreviewStore::Picture::Ready);
    const QImage third = store->look(file, 2).image;
    QTRY_VERIFY_WITH_TIMEOUT(store->look(file, 0).picture != PreviewStore::Picture::Pending, kWait);
    QCOMPARE(store->look(file, 0).picture, PreviewStore::Picture::Ready);
    const QImage first = store->look(file, 0).image;
    if (real) {
        QCOMPARE(third.height(), 200);
        QVERIFY(third.width() > third.height());
        QVERIFY(first.width() < first.height());
    } else {
        QCOMPARE(third.size(), QSize(102, 200));
        QCOMPARE(first.size(), QSize(100, 200));
    }
    QCOMPARE(store->look(file, 2).image, third);  // kept
    // Past the end, or before the start: not drawn, and the helper is not asked.
    QCOMPARE(store->look(file, 3).picture, PreviewStore::Picture::NotDrawn);
    QCOMPARE(store->look(file, -1).picture, PreviewStore::Picture::NotDrawn);
    QCOMPARE(store->client().started(), 1);
}

void TestPreview::manyEntriesCostNothing() {
    useHelper(Helper::StandIn);
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 2000; ++i)
        files.append(dir.filePath(u"請求書-%1.pdf"_s.arg(i, 4, 10, QChar(u'0'))));
    Window w;
    w.h.addFiles(files);
    QCOMPARE(w.h.list()->count(), 2000);
    QCoreApplication::processEvents();
    // Nothing is read, drawn or started until an entry is looked at.
    QCOMPARE(w.store()->client().started(), 0);
    for (const QString& file : files)
        QVERIFY(!w.store()->known(file));
    w.hover(0);
    QTRY_VERIFY_WITH_TIMEOUT(w.tipDone(u"が見つかりません"_s), kWait);
    QVERIFY(w.store()->known(files[0]));
    QVERIFY(!w.store()->known(files[1]));
}

void TestPreview::picturesBounded() {
    useHelper(Helper::StandIn);
    QTemporaryDir dir;
    const QString source = dir.filePath(u"source.pdf"_s);
    writePdf(source, 1);
    // Each of the stand-in's wide pictures takes 320 KB: these take twice the bound.
    const qint64 each = 400 * 200 * 4;
    const int count = int(2 * PreviewStore::kPictureBytes / each);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        files.append(dir.filePath(u"wide-%1.pdf"_s.arg(i)));
        QVERIFY(QFile::copy(source, files.back()));
    }
    Window w;
    PreviewStore* store = w.store();
    int ready = 0;
    connect(store, &PreviewStore::updated, this, [&](const QString& path) {
        if (store->look(path).picture != PreviewStore::Picture::Pending)
            ++ready;
    });
    for (const QString& file : files)
        store->look(file);
    QTRY_COMPARE_WITH_TIMEOUT(ready, count, 4 * kWait);
    QVERIFY2(store->pictureBytes() <= PreviewStore::kPictureBytes,
             qPrintable(QString::number(store->pictureBytes())));
    QVERIFY(store->pictureBytes() >= PreviewStore::kPictureBytes - 2 * each);
    // The latest pictures are kept; the first ones went and are drawn again when wanted.
    QCOMPARE(store->look(files.back()).picture, PreviewStore::Picture::Ready);
    QCOMPARE(store->look(files.front()).picture, PreviewStore::Picture::Pending);
    QTRY_COMPARE_WITH_TIMEOUT(store->look(files.front()).picture, PreviewStore::Picture::Ready,
                              kWait);
    QCOMPARE(store->look(files.front()).image.size(), QSize(400, 200));
}

QTEST_MAIN(TestPreview)
#include "test_preview.moc"
