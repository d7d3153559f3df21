/*
 * Checks the program's window and its icon from the outside. Tests of the window build their own
 * Harness, so none sees files or tabs left by another, and they reach widgets by object name,
 * which makes those names part of what must stay stable. Size checks show the window first and
 * wait for it, because layouts settle through the event loop. The icon tests go from the bytes of
 * the embedded GIF to the decoded picture, and then compare the .ico file with that picture.
 */
#include "app/icon.h"
#include "tests/support/harness.h"

#include <QApplication>
#include <QImageReader>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

class TestWindow : public QObject {
    Q_OBJECT

  private slots:
    void titleSizeAndTabs();
    void startsEmpty();
    void notebookFollowsTheWindow();
    void switchingTabsKeepsWhatEachHolds();
    void iconIsAnInterlacedGif87a();
    void iconIsSetOnTheWindowOnly();
    void exeIconIsTheSamePicture();
    void textsFitAtThisScale_data();
    void textsFitAtThisScale();
};

void TestWindow::titleSizeAndTabs() {
    Harness h;
    QCOMPARE(h.window().windowTitle(), u"PDF 分割/結合ツール - ケルドミナ"_qs);
    QCOMPARE(h.window().size(), QSize(700, 450));
    auto* notebook = h.window().findChild<QTabWidget*>(QStringLiteral("notebook"));
    // findChild() returns null when no child has this name and type; stopping here keeps the lines
    // below from using a null pointer.
    QVERIFY(notebook);
    QCOMPARE(notebook->count(), 2);
    QCOMPARE(notebook->tabText(0), u"結合モード"_qs);
    QCOMPARE(notebook->tabText(1), u"分割モード"_qs);
    QCOMPARE(notebook->widget(0)->objectName(), u"merge_tab"_qs);
    QCOMPARE(notebook->widget(1)->objectName(), u"split_tab"_qs);
    QCOMPARE(notebook->currentIndex(), 0);
}

void TestWindow::startsEmpty() {
    Harness h;
    QCOMPARE(h.list()->count(), 0);
    QCOMPARE(h.list()->selectionMode(), QAbstractItemView::SingleSelection);
    // QString compares a null and an empty string as equal, so this asks for a label without text.
    QCOMPARE(h.label("merge_save_dir_label"), QString());
    QCOMPARE(h.label("split_pdf_path_label"), QString());
    QCOMPARE(h.label("split_save_dir_label"), QString());
}

void TestWindow::notebookFollowsTheWindow() {
    Harness h;
    h.window().show();
    // Sizes taken before the window is exposed may not be those of the finished layout, and the
    // differences below are measured from them.
    QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
    auto* notebook = h.window().findChild<QTabWidget*>(QStringLiteral("notebook"));
    const QSize notebookBefore = notebook->size();
    const QSize listBefore = h.list()->size();
    // The list asks for twelve lines of text.
    QVERIFY(h.list()->sizeHint().height() >= 12 * h.list()->fontMetrics().lineSpacing());

    h.window().resize(1000, 700);
    // A resize may reach the children later through events, so the check is retried. From 700 x
    // 450 to 1000 x 700 is 300 x 250 more, and the notebook must take all of it.
    QTRY_COMPARE(notebook->size(), notebookBefore + QSize(300, 250));
    // The list takes the whole growth too, so the other widgets on the tab keep their share of the
    // space.
    QCOMPARE(h.list()->size(), listBefore + QSize(300, 250));

    h.window().resize(600, 400);
    // Smaller than at the start, by 100 x 50, which shows that the initial size is not a lower
    // limit.
    QTRY_COMPARE(notebook->size(), notebookBefore - QSize(100, 50));
}

void TestWindow::switchingTabsKeepsWhatEachHolds() {
    Harness h;
    // The two tabs get files from different folders, so a value that crossed from one tab to the
    // other would show.
    h.addFiles({u"/docs/a.pdf"_qs, u"/docs/b.pdf"_qs});
    h.chooseSplitFile(u"/other/c.pdf"_qs);
    auto* notebook = h.window().findChild<QTabWidget*>(QStringLiteral("notebook"));
    // Starting from tab 0, this leaves and re-enters both tabs. The merge tab is hidden at the end
    // and must still hold its entries.
    notebook->setCurrentIndex(1);
    notebook->setCurrentIndex(0);
    notebook->setCurrentIndex(1);
    QCOMPARE(h.entries(), QStringList({u"/docs/a.pdf"_qs, u"/docs/b.pdf"_qs}));
    QCOMPARE(h.label("merge_save_dir_label"), u"/docs"_qs);
    QCOMPARE(h.label("split_pdf_path_label"), u"/other/c.pdf"_qs);
    QCOMPARE(h.label("split_save_dir_label"), u"/other"_qs);
}

namespace {

// GIF stores numbers low byte first, so 0x10 0x00 is 16. The casts matter where char is signed: a
// byte of 0x80 or more would otherwise become negative and spoil the upper bits. The caller must
// make sure that at + 1 lies inside the data.
quint16 le16(const QByteArray& data, qsizetype at) {
    return static_cast<quint8>(data[at]) | (static_cast<quint8>(data[at + 1]) << 8);
}

}  // namespace

void TestWindow::iconIsAnInterlacedGif87a() {
    const QByteArray gif = QByteArray::fromBase64(QByteArray(kIconGifBase64));
    // 6 bytes of signature, 7 of screen descriptor and 768 of colour table; with more than that
    // present, the fixed offsets read below are in range.
    QVERIFY(gif.size() > 13 + 768);
    QCOMPARE(gif.left(6), QByteArray("GIF87a"));
    QCOMPARE(le16(gif, 6), 16);
    QCOMPARE(le16(gif, 8), 16);
    const quint8 screen = static_cast<quint8>(gif[10]);
    QVERIFY(screen & 0x80);      // a global colour table
    QCOMPARE(screen & 0x07, 7);  // of 2^(7+1) = 256 entries
    // The first byte after the colour table, 781.
    qsizetype at = 13 + 3 * 256;
    bool transparent = false;
    while (at < gif.size() && gif[at] == '!') {  // extensions before the image
        // 0xF9 marks a graphic control extension. Its size byte is at + 2 and its flags are at +
        // 3, where bit 0 declares a transparent colour.
        if (static_cast<quint8>(gif[at + 1]) == 0xF9 && (static_cast<quint8>(gif[at + 3]) & 1))
            transparent = true;
        at += 2;
        // After the introducer and the label come blocks of a length byte and that many bytes, up
        // to a length of 0. A graphic control block of 4 bytes moves the position on by 5, to the
        // terminator that the line after the loop skips.
        while (at < gif.size() && gif[at] != 0)
            at += 1 + static_cast<quint8>(gif[at]);
        ++at;
    }
    QVERIFY(!transparent);
    QCOMPARE(gif[at], ',');
    // The image descriptor has left and top at + 1 and + 3, then width and height at + 5 and + 7,
    // and its flags at + 9.
    QCOMPARE(le16(gif, at + 5), 16);
    QCOMPARE(le16(gif, at + 7), 16);
    QVERIFY(static_cast<quint8>(gif[at + 9]) & 0x40);  // interlaced
    QCOMPARE(gif.back(), ';');

    const QImage image = programIconPixmap().toImage();
    QCOMPARE(image.size(), QSize(16, 16));
    // A pixmap may come back with an alpha channel although the GIF has no transparency; then the
    // corner pixel has to be opaque.
    QVERIFY(!image.hasAlphaChannel() || image.pixelColor(0, 0).alpha() == 255);
    // The disc: bluish on the left, orange-brown on the right, a dark rim.
    const QColor left = image.pixelColor(3, 8), right = image.pixelColor(12, 8);
    QVERIFY2(left.blue() > left.red(), qPrintable(left.name()));
    QVERIFY2(right.red() > right.blue(), qPrintable(right.name()));
    QVERIFY(image.pixelColor(8, 0).lightness() < image.pixelColor(8, 8).lightness());
}

void TestWindow::iconIsSetOnTheWindowOnly() {
    Harness h;
    // windowIcon() falls back to the application's icon, so this also shows that none is set there
    // yet.
    QVERIFY(h.window().windowIcon().isNull());
    setProgramIcon(h.window());
    QVERIFY(!h.window().windowIcon().isNull());
    QCOMPARE(h.window().windowIcon().pixmap(16, 16).size(), QSize(16, 16));
    // An icon set on the application would appear on every window that has none of its own.
    QVERIFY(QApplication::windowIcon().isNull());
}

void TestWindow::exeIconIsTheSamePicture() {
    QImageReader reader(QStringLiteral(PDFTOOL_SOURCE_DIR "/app/pdftool.ico"));
    QMap<int, QImage> bySize;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QCOMPARE(image.height(), image.width());
        // Keyed by width, so a second image of the same size would replace the first. Comparing
        // imageCount() with 8 as well as the keys rules out such duplicates.
        bySize.insert(image.width(), image);
    }
    // Every size Windows asks for at 100 % to 200 % scaling, each drawn, not scaled by Windows.
    QCOMPARE(bySize.keys(), QList<int>({16, 20, 24, 32, 40, 48, 64, 256}));
    QCOMPARE(reader.imageCount(), 8);
    const QImage window = programIconPixmap().toImage();
    // operator[] would insert an empty image for a missing key; the comparison of the keys has
    // already shown that 16 is there.
    const QImage& small = bySize[16];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            QCOMPARE(small.pixelColor(x, y).rgb(), window.pixelColor(x, y).rgb());
    // The larger ones are the same disc: bluish on the left, orange-brown on the right, a
    // light centre, a dark rim, a white ground in the corners.
    for (auto it = bySize.cbegin(); it != bySize.cend(); ++it) {
        const int n = it.key();
        const QImage& image = it.value();
        // Takes a point as fractions of the side, each below 1, and cuts to whole pixels. At 16
        // pixels 0.2, 0.5 and 0.8 give 3, 8 and 12, the points used for the GIF; at 256 they give
        // 51, 128 and 204.
        const auto at = [&](double x, double y) {
            return image.pixelColor(int(x * n), int(y * n));
        };
        const QString size = QString::number(n);
        const QColor left = at(0.2, 0.5), right = at(0.8, 0.5);
        QVERIFY2(left.blue() > left.red(), qPrintable(size + u' ' + left.name()));
        QVERIFY2(right.red() > right.blue(), qPrintable(size + u' ' + right.name()));
        QVERIFY2(at(0.5, 0.5).lightness() > 200, qPrintable(size));
        // 0.04 stays within the rim at both ends of the range: row 0 at 16 pixels and row 10 at
        // 256.
        QVERIFY2(at(0.5, 0.04).lightness() < at(0.5, 0.5).lightness(), qPrintable(size));
        QCOMPARE(at(0.0, 0.0).rgb(), qRgb(255, 255, 255));
    }
}

// The window's texts fit at the scaling the test runs at (QT_SCALE_FACTOR: the suite runs
// this test program at 100 %, 150 % and 200 %): every button and tab is at least as large
// as its text asks, and the window keeps its size.
void TestWindow::textsFitAtThisScale_data() {
    QTest::addColumn<int>("tab");
    QTest::newRow("結合モード") << 0;
    QTest::newRow("分割モード") << 1;
}

void TestWindow::textsFitAtThisScale() {
    QFETCH(int, tab);
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    qInfo("scale factor %s, device pixel ratio %.2f", scale.isEmpty() ? "1" : scale.constData(),
          qApp->devicePixelRatio());
    // Confirms that the scale asked for is in effect; otherwise a run meant for 200 % could pass
    // at 100 %.
    if (!scale.isEmpty())
        QCOMPARE(qApp->devicePixelRatio(), scale.toDouble());
    Harness h;
    auto* notebook = h.window().findChild<QTabWidget*>(QStringLiteral("notebook"));
    notebook->setCurrentIndex(tab);
    h.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
    // Widget sizes are in device-independent pixels, so the same numbers hold at each scale.
    QCOMPARE(h.window().size(), QSize(700, 450));

    const QList<QPushButton*> buttons = notebook->widget(tab)->findChildren<QPushButton*>();
    // Without this an empty list would let the loop below pass with nothing checked.
    QVERIFY(buttons.size() >= 2);
    for (QPushButton* button : buttons) {
        const QString what = button->objectName() + u' ' + button->text();
        QVERIFY2(button->isVisible(), qPrintable(what));
        QVERIFY2(
            button->width() >= button->sizeHint().width(),
            qPrintable(what +
                       u": width %1 < %2"_qs.arg(button->width()).arg(button->sizeHint().width())));
        QVERIFY2(button->height() >= button->sizeHint().height(),
                 qPrintable(what + u": height %1 < %2"_qs.arg(button->height())
                                       .arg(button->sizeHint().height())));
        // Measures the text itself against the room inside the button, apart from what the style
        // reports as its size hint.
        const QRect text = button->fontMetrics().boundingRect(button->text());
        QVERIFY2(text.width() <= button->contentsRect().width(), qPrintable(what));
        QVERIFY2(text.height() <= button->contentsRect().height(), qPrintable(what));
    }
    QTabBar* bar = notebook->tabBar();
    // Both tabs are measured in each row, whichever one is current.
    for (int i = 0; i < bar->count(); ++i) {
        const QString what = bar->tabText(i);
        QVERIFY2(bar->tabRect(i).width() >= bar->fontMetrics().horizontalAdvance(what),
                 qPrintable(what));
        QVERIFY2(bar->tabRect(i).height() >= bar->fontMetrics().height(), qPrintable(what));
    }
}

// Creates the QApplication that widgets and qApp need before any test runs.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
