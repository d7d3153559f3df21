#include "app/icon.h"
#include "tests/support/harness.h"

#include <QApplication>
#include <QImageReader>
#include <QListWidget>
#include <QSet>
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
};

void TestWindow::titleSizeAndTabs() {
    Harness h;
    QCOMPARE(h.window().windowTitle(), u"PDF 分割/結合ツール - ケルドミナ"_qs);
    QCOMPARE(h.window().size(), QSize(700, 450));
    auto* notebook = h.window().findChild<QTabWidget*>(QStringLiteral("notebook"));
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
    QCOMPARE(h.label("merge_save_dir_label"), QString());
    QCOMPARE(h.label("split_pdf_path_label"), QString());
    QCOMPARE(h.label("split_save_dir_label"), QString());
}

void TestWindow::notebookFollowsTheWindow() {
    Harness h;
    h.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
    auto* notebook = h.window().findChild<QTabWidget*>(QStringLiteral("notebook"));
    const QSize notebookBefore = notebook->size();
    const QSize listBefore = h.list()->size();
    // The list asks for twelve lines of text.
    QVERIFY(h.list()->sizeHint().height() >= 12 * h.list()->fontMetrics().lineSpacing());

    h.window().resize(1000, 700);
    QTRY_COMPARE(notebook->size(), notebookBefore + QSize(300, 250));
    QCOMPARE(h.list()->size(), listBefore + QSize(300, 250));

    h.window().resize(600, 400);
    QTRY_COMPARE(notebook->size(), notebookBefore - QSize(100, 50));
}

void TestWindow::switchingTabsKeepsWhatEachHolds() {
    Harness h;
    h.addFiles({u"/docs/a.pdf"_qs, u"/docs/b.pdf"_qs});
    h.chooseSplitFile(u"/other/c.pdf"_qs);
    auto* notebook = h.window().findChild<QTabWidget*>(QStringLiteral("notebook"));
    notebook->setCurrentIndex(1);
    notebook->setCurrentIndex(0);
    notebook->setCurrentIndex(1);
    QCOMPARE(h.entries(), QStringList({u"/docs/a.pdf"_qs, u"/docs/b.pdf"_qs}));
    QCOMPARE(h.label("merge_save_dir_label"), u"/docs"_qs);
    QCOMPARE(h.label("split_pdf_path_label"), u"/other/c.pdf"_qs);
    QCOMPARE(h.label("split_save_dir_label"), u"/other"_qs);
}

namespace {

quint16 le16(const QByteArray& data, qsizetype at) {
    return static_cast<quint8>(data[at]) | (static_cast<quint8>(data[at + 1]) << 8);
}

}  // namespace

void TestWindow::iconIsAnInterlacedGif87a() {
    const QByteArray gif = QByteArray::fromBase64(QByteArray(kIconGifBase64));
    QVERIFY(gif.size() > 13 + 768);
    QCOMPARE(gif.left(6), QByteArray("GIF87a"));
    QCOMPARE(le16(gif, 6), 16);
    QCOMPARE(le16(gif, 8), 16);
    const quint8 screen = static_cast<quint8>(gif[10]);
    QVERIFY(screen & 0x80);      // a global colour table
    QCOMPARE(screen & 0x07, 7);  // of 2^(7+1) = 256 entries
    qsizetype at = 13 + 3 * 256;
    bool transparent = false;
    while (at < gif.size() && gif[at] == '!') {  // extensions before the image
        if (static_cast<quint8>(gif[at + 1]) == 0xF9 && (static_cast<quint8>(gif[at + 3]) & 1))
            transparent = true;
        at += 2;
        while (at < gif.size() && gif[at] != 0)
            at += 1 + static_cast<quint8>(gif[at]);
        ++at;
    }
    QVERIFY(!transparent);
    QCOMPARE(gif[at], ',');
    QCOMPARE(le16(gif, at + 5), 16);
    QCOMPARE(le16(gif, at + 7), 16);
    QVERIFY(static_cast<quint8>(gif[at + 9]) & 0x40);  // interlaced
    QCOMPARE(gif.back(), ';');

    const QImage image = programIconPixmap().toImage();
    QCOMPARE(image.size(), QSize(16, 16));
    QVERIFY(!image.hasAlphaChannel() || image.pixelColor(0, 0).alpha() == 255);
    // The disc: bluish on the left, orange-brown on the right, a dark rim.
    const QColor left = image.pixelColor(3, 8), right = image.pixelColor(12, 8);
    QVERIFY2(left.blue() > left.red(), qPrintable(left.name()));
    QVERIFY2(right.red() > right.blue(), qPrintable(right.name()));
    QVERIFY(image.pixelColor(8, 0).lightness() < image.pixelColor(8, 8).lightness());
}

void TestWindow::iconIsSetOnTheWindowOnly() {
    Harness h;
    QVERIFY(h.window().windowIcon().isNull());
    setProgramIcon(h.window());
    QVERIFY(!h.window().windowIcon().isNull());
    QCOMPARE(h.window().windowIcon().pixmap(16, 16).size(), QSize(16, 16));
    QVERIFY(QApplication::windowIcon().isNull());
}

void TestWindow::exeIconIsTheSamePicture() {
    QImageReader reader(QStringLiteral(PDFTOOL_SOURCE_DIR "/app/pdftool.ico"));
    QCOMPARE(reader.imageCount(), 3);
    QSet<int> sizes;
    QImage small;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        sizes.insert(image.width());
        if (image.width() == 16)
            small = image;
    }
    QCOMPARE(sizes, QSet<int>({16, 32, 48}));
    const QImage window = programIconPixmap().toImage();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            QCOMPARE(small.pixelColor(x, y).rgb(), window.pixelColor(x, y).rgb());
}

QTEST_MAIN(TestWindow)
#include "test_window.moc"
