#include "app/dim_text.h"
#include "app/file_label.h"
#include "app/preview_store.h"
#include "merge/merge_list.h"
#include "pdf/page_choice.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A dark palette as desktops set one: light text on dark grey, a coloured selection that
// turns grey while the list is not the one being typed in.
QPalette darkPalette() {
    QPalette dark;
    const auto both = [&dark](QPalette::ColorRole role, const QColor& colour) {
        dark.setColor(QPalette::Active, role, colour);
        dark.setColor(QPalette::Inactive, role, colour);
    };
    both(QPalette::Window, QColor(0x20, 0x20, 0x20));
    both(QPalette::WindowText, Qt::white);
    both(QPalette::Base, QColor(0x1c, 0x1c, 0x1c));
    both(QPalette::AlternateBase, QColor(0x2b, 0x2b, 0x2b));
    both(QPalette::Text, Qt::white);
    both(QPalette::Button, QColor(0x2d, 0x2d, 0x2d));
    both(QPalette::ButtonText, Qt::white);
    both(QPalette::PlaceholderText, QColor(0x9d, 0x9d, 0x9d));
    dark.setColor(QPalette::Active, QPalette::Highlight, QColor(0x00, 0x78, 0xd4));
    dark.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x3d, 0x3d, 0x3d));
    dark.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(0xe0, 0xe0, 0xe0));
    return dark;
}

// The application in one style, and in the dark palette or the one the style and the system
// give it, while this lives; in its own style and palette after.
class LookedAs {
  public:
    LookedAs(const QString& style, bool dark) : style_(QApplication::style()->name()), dark_(dark) {
        QApplication::setStyle(style);
        if (dark_)
            QApplication::setPalette(darkPalette());
    }
    ~LookedAs() {
        if (dark_)
            QApplication::setPalette(QPalette());  // none set: the next style brings its own
        QApplication::setStyle(style_);
    }

  private:
    QString style_;
    bool dark_;
};

// The row as the list draws it on a screen of `ratio` device pixels to a pixel, as a grab of
// the viewport on that screen would give it.
QImage drawnRow(MergeList* list, int row, qreal ratio) {
    QCoreApplication::processEvents();
    const QRect area = list->visualItemRect(list->item(row));
    QImage image((QSizeF(area.size()) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::magenta);  // nothing of it shows where the list draws the whole row
    list->viewport()->render(&image, QPoint(), QRegion(area));
    return image;
}

// What one row shows of its two texts, measured on its pixels.
struct Measured {
    QColor ink;         // the choice's colour: its pixel of most contrast with its ground
    QColor background;  // of the pixels under the choice, the one the ink has least on
    double choice = 0;  // the contrast of those two
    QColor pathInk;     // the path's colour, likewise
    double path = 0;    // its contrast with that background
    int pixels = 0;     // of the choice
};

// Measures the row drawn with its choice (`with`) against the row drawn without it
// (`without`): the pixels that differ are the choice's, and what `without` shows there is
// what lies under it. The path is measured left of the choice, in the choice's lines (away
// from any frame the style draws round the row).
Measured measure(const QImage& with, const QImage& without) {
    Measured m;
    QList<QPoint> choice;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y))
                choice.append({x, y});
        }
    }
    m.pixels = int(choice.size());
    if (choice.isEmpty())
        return m;
    double strongest = 0;
    int left = with.width(), top = with.height(), bottom = 0;
    for (const QPoint& p : choice) {
        const double contrast = contrastRatio(with.pixelColor(p), without.pixelColor(p));
        if (contrast > strongest) {
            strongest = contrast;
            m.ink = with.pixelColor(p);
        }
        left = std::min(left, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    m.choice = strongest;
    for (const QPoint& p : choice) {
        const double contrast = contrastRatio(m.ink, without.pixelColor(p));
        if (contrast <= m.choice) {
            m.choice = contrast;
            m.background = without.pixelColor(p);
        }
    }
    const int margin = int(4 * with.devicePixelRatio());
    for (int y = top; y <= bottom; ++y) {
        for (int x = margin; x < left - margin; ++x) {
            const double contrast = contrastRatio(without.pixelColor(x, y), m.background);
            if (contrast > m.path) {
                m.path = contrast;
                m.pathInk = without.pixelColor(x, y);
            }
        }
    }
    return m;
}

}  // namespace

class TestDimText : public QObject {
    Q_OBJECT

  private slots:
    void contrastRatio_data();
    void contrastRatio();
    void dimInk_data();
    void dimInk();
    void dimInkOnEveryColourUnderIt_data();
    void dimInkOnEveryColourUnderIt();
    void choiceReadableWhereDrawn_data();
    void choiceReadableWhereDrawn();
    void wayReadableAfterTheSplitFile_data();
    void wayReadableAfterTheSplitFile();
};

void TestDimText::contrastRatio_data() {
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("the same colour") << QColor(0x30, 0x8c, 0xc6) << QColor(0x30, 0x8c, 0xc6) << 1.0;
    QTest::newRow("the lightest grey for 4.5 : 1 on white")
        << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
    QTest::newRow("pure red on white") << QColor(Qt::red) << QColor(Qt::white) << 4.0;
    QTest::newRow("white on navy") << QColor(Qt::white) << QColor(0, 0, 0x80) << 16.0;
    QTest::newRow("alpha is not looked at")
        << QColor(0, 0, 0, 10) << QColor(255, 255, 255, 200) << 21.0;
}

void TestDimText::contrastRatio() {
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(std::abs(::contrastRatio(a, b) - ratio) < 0.01,
             qPrintable(QString::number(::contrastRatio(a, b))));
}

void TestDimText::dimInk_data() {
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    QTest::newRow("black on white") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("white on the dark list") << QColor(0x1c, 0x1c, 0x1c) << QColor(Qt::white);
    QTest::newRow("white on a navy selection") << QColor(0, 0, 0x80) << QColor(Qt::white);
    QTest::newRow("grey on a grey selection")
        << QColor(0x3d, 0x3d, 0x3d) << QColor(0xe0, 0xe0, 0xe0);
    QTest::newRow("black on a light grey selection")
        << QColor(0xf0, 0xf0, 0xf0) << QColor(Qt::black);
    QTest::newRow("white just readable on blue") << QColor(0x00, 0x78, 0xd4) << QColor(Qt::white);
    QTest::newRow("white too faint on light blue") << QColor(0x30, 0x8c, 0xc6) << QColor(Qt::white);
    QTest::newRow("white on a pale blue selection drawn by the style")
        << QColor(0xcc, 0xe8, 0xff) << QColor(Qt::white);
    QTest::newRow("black too faint on dark blue") << QColor(0x00, 0x3c, 0x80) << QColor(Qt::black);
    QTest::newRow("faint grey on white, readable darker")
        << QColor(Qt::white) << QColor(0xaa, 0xaa, 0xaa);
    QTest::newRow("faint grey on black, readable lighter")
        << QColor(Qt::black) << QColor(0x44, 0x44, 0x44);
    QTest::newRow("middle grey: black barely reads")
        << QColor(0x77, 0x77, 0x77) << QColor(Qt::white);
    QTest::newRow("text the colour of its background")
        << QColor(0x80, 0x80, 0x80) << QColor(0x80, 0x80, 0x80);
    QTest::newRow("red text on white") << QColor(Qt::white) << QColor(0xc0, 0x00, 0x00);
    QTest::newRow("yellow text on green") << QColor(0x00, 0x60, 0x00) << QColor(0xff, 0xff, 0x00);
}

// The ink always reads (4.5 : 1 on its background); it is dimmer than the text wherever the
// text has more to give, visibly where it has much more, and on the text's side of the
// background wherever that side reads.
void TestDimText::dimInk() {
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    const QColor ink = dimText(background, text);
    const double own = ::contrastRatio(text, background), dim = ::contrastRatio(ink, background);
    const QString said = u"ink %1: %2 : 1 (the text's %3 : 1)"_s.arg(ink.name())
                             .arg(dim, 0, 'f', 2)
                             .arg(own, 0, 'f', 2);
    QVERIFY2(dim >= kReadableContrast, qPrintable(said));
    if (own >= kReadableContrast)
        QVERIFY2(dim <= own, qPrintable(said));
    if (own >= 1.5 * kReadableContrast)
        QVERIFY2(dim <= 1.1 * kReadableContrast, qPrintable(said));  // clearly dimmer
    else
        QVERIFY2(dim <= std::max(own, 1.1 * kReadableContrast), qPrintable(said));
    const auto lighter = [](const QColor& a, const QColor& b) {
        return qGray(a.rgb()) > qGray(b.rgb());
    };
    const QColor sideEnd = lighter(text, background) ? QColor(Qt::white) : QColor(Qt::black);
    if (::contrastRatio(sideEnd, background) >= kReadableContrast)
        QVERIFY2(lighter(ink, background) == lighter(sideEnd, background), qPrintable(said));
    QCOMPARE(ink.alpha(), 255);
}

void TestDimText::dimInkOnEveryColourUnderIt_data() {
    QTest::addColumn<QList<QColor>>("backgrounds");
    QTest::addColumn<QColor>("text");
    QTest::newRow("one colour") << QList<QColor>{QColor(0x1c, 0x1c, 0x1c)} << QColor(Qt::white);
    // Fusion's focus frame over its selection: a gradient from top to bottom.
    QTest::newRow("white on a blue gradient")
        << QList<QColor>{QColor(0x31, 0x91, 0xcc), QColor(0x30, 0x8c, 0xc6),
                         QColor(0x2f, 0x8a, 0xc2)}
        << QColor(Qt::white);
    QTest::newRow("black on a grey gradient")
        << QList<QColor>{QColor(0xf4, 0xf4, 0xf4), QColor(0xd8, 0xd8, 0xd8),
                         QColor(0xe6, 0xe6, 0xe6)}
        << QColor(Qt::black);
    QTest::newRow("white on a dark gradient")
        << QList<QColor>{QColor(0x30, 0x30, 0x30), QColor(0x50, 0x50, 0x50),
                         QColor(0x40, 0x40, 0x40)}
        << QColor(Qt::white);
}

// Over a background of several colours the ink reads on each of them, and stays as dim as
// the one it has least contrast with allows.
void TestDimText::dimInkOnEveryColourUnderIt() {
    QFETCH(QList<QColor>, backgrounds);
    QFETCH(QColor, text);
    const QColor ink = dimText(backgrounds, text);
    double least = 21;
    for (const QColor& background : backgrounds)
        least = std::min(least, ::contrastRatio(ink, background));
    const QString said = u"ink %1: %2 : 1 at least"_s.arg(ink.name()).arg(least, 0, 'f', 2);
    QVERIFY2(least >= kReadableContrast, qPrintable(said));
    QVERIFY2(least <= 1.1 * kReadableContrast, qPrintable(said));
    if (backgrounds.size() == 1)
        QCOMPARE(ink, dimText(backgrounds.first(), text));
}

void TestDimText::choiceReadableWhereDrawn_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<qreal>("ratio");
    const QStringList styles = QStyleFactory::keys();
    QVERIFY(styles.contains(u"Fusion"_s));
    for (const QString& style : styles) {
        for (const bool dark : {false, true}) {
            for (const bool selected : {true, false}) {
                for (const bool focused : {true, false}) {
                    for (const qreal ratio : {1.0, 1.5, 2.0}) {
                        QTest::addRow("%s, %s, %s, %s, %d %%", qPrintable(style),
                                      dark ? "dark" : "light",
                                      selected ? "selected" : "not selected",
                                      focused ? "focused" : "not focused", qRound(ratio * 100))
                            << style << dark << selected << focused << ratio;
                    }
                }
            }
        }
    }
}

// An entry's choice, drawn after its path, reads on what the style really paints under it: in
// every style, palette and state of the entry and the list, at every pixel ratio; and it is
// dimmer than the path wherever the path has more than enough.
void TestDimText::choiceReadableWhereDrawn() {
    QFETCH(QString, style);
    QFETCH(bool, dark);
    QFETCH(bool, selected);
    QFETCH(bool, focused);
    QFETCH(qreal, ratio);
    const LookedAs look(style, dark);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"契約書.pdf"_s);
    fixture::writeMarkedPdf(file, "c", 10);

    Harness h;
    h.window().show();
    h.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.window()));
    h.addFiles({file, dir.filePath(u"other.pdf"_s)});
    auto* list = static_cast<MergeList*>(h.list());
    auto* store = h.window().findChild<PreviewStore*>(u"previews"_s);
    store->look(file);  // the entry's mark comes now, not between the two pictures
    QTRY_VERIFY_WITH_TIMEOUT(store->known(file).has_value(), 60000);

    // The choice made in the page dialog, after which the entry stays selected.
    h.dialogs().pageChoices.push_back(pdf::makeChoice({1, 2, 3, 4}, 90, 10));
    h.select(0);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(pdf::describeChoice(list->choice(0)), u"2–5 ページ ・ 右に 90°"_s);
    QCOMPARE(h.selectedRow(), 0);
    if (!selected)
        list->selectRow(-1);
    if (focused)
        list->setFocus();
    else
        h.window().findChild<QPushButton*>(u"merge_add_pdf"_s)->setFocus();
    QTRY_COMPARE(list->hasFocus(), focused);

    const QImage with = drawnRow(list, 0, ratio);
    if (qFuzzyCompare(list->viewport()->devicePixelRatioF(), ratio)) {  // as on the screen
        const QRect area = list->visualItemRect(list->item(0));
        QCOMPARE(list->viewport()->grab(area).toImage().convertToFormat(QImage::Format_RGB32),
                 with);
    }
    const pdf::PageChoice choice = list->choice(0);
    list->setChoice(0, pdf::PageChoice());
    const QImage without = drawnRow(list, 0, ratio);
    list->setChoice(0, choice);
    QCOMPARE(with.size(), without.size());

    const Measured m = measure(with, without);
    const QString said = u"choice %1 on %2: %3 : 1; path %4: %5 : 1"_s.arg(m.ink.name())
                             .arg(m.background.name())
                             .arg(m.choice, 0, 'f', 2)
                             .arg(m.pathInk.name())
                             .arg(m.path, 0, 'f', 2);
    qInfo("%s", qPrintable(said));
    QVERIFY2(m.pixels > 50, qPrintable(said));  // the choice is drawn
    QVERIFY2(m.choice >= kReadableContrast, qPrintable(said));
    if (m.path >= 1.5 * kReadableContrast)
        QVERIFY2(m.choice < m.path * 0.75, qPrintable(said));
}

void TestDimText::wayReadableAfterTheSplitFile_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<qreal>("ratio");
    for (const QString& style : QStyleFactory::keys()) {
        for (const bool dark : {false, true}) {
            for (const bool focused : {true, false}) {
                for (const qreal ratio : {1.0, 2.0}) {
                    QTest::addRow("%s, %s, %s, %d %%", qPrintable(style), dark ? "dark" : "light",
                                  focused ? "focused" : "not focused", qRound(ratio * 100))
                        << style << dark << focused << ratio;
                }
            }
        }
    }
}

// The split tab's way, drawn after its file's path, reads on what the tab really paints under
// it, focused or not, in every style and palette; and it is dimmer than the path.
void TestDimText::wayReadableAfterTheSplitFile() {
    QFETCH(QString, style);
    QFETCH(bool, dark);
    QFETCH(bool, focused);
    QFETCH(qreal, ratio);
    const LookedAs look(style, dark);
    Harness h;
    h.window().show();
    h.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.window()));
    h.window().findChild<QTabWidget*>(u"notebook"_s)->setCurrentIndex(1);
    h.chooseSplitFile(u"/書類/見積書.pdf"_s);
    auto* label = h.window().findChild<FileLabel*>(u"split_pdf_path_label"_s);
    split::Way way;
    way.kind = split::Way::Kind::EveryN;
    way.every = 5;
    h.dialogs().splitWays.push_back(SplitWayAnswer{way, 2});
    label->setFocus();
    QTest::keyClick(label, Qt::Key_Return);
    QCOMPARE(label->after(), u"  5 ページごと"_s);
    if (!focused)
        h.window().findChild<QPushButton*>(u"split_select_pdf"_s)->setFocus();
    QTRY_COMPARE(label->hasFocus(), focused);

    // The tab where the label is, drawn with the label and without it.
    QWidget* tab = label->parentWidget();
    const QRect area = label->geometry();
    const auto drawn = [&] {
        QCoreApplication::processEvents();
        QImage image((QSizeF(area.size()) * ratio).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::magenta);
        tab->render(&image, QPoint(), QRegion(area));
        return image;
    };
    const QImage with = drawn();
    QSizePolicy kept = label->sizePolicy();
    kept.setRetainSizeWhenHidden(true);  // the layout stays as it is
    label->setSizePolicy(kept);
    label->hide();
    const QImage under = drawn();
    label->show();
    // Where the path ends: the path and the words are centred together.
    const QRect text = label->contentsRect();
    const int pathWidth = label->fontMetrics().horizontalAdvance(label->text());
    const int pathEnd = qRound((text.left() + (text.width() - pathWidth) / 2 + pathWidth) * ratio);
    const int wordsEnd = pathEnd + qRound(label->contentsMargins().right() * ratio);

    Measured m;
    double strongest = 0;
    QList<QPoint> words;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) == under.pixel(x, y))
                continue;
            const double contrast = ::contrastRatio(with.pixelColor(x, y), under.pixelColor(x, y));
            if (x <= pathEnd) {
                if (contrast > m.path) {
                    m.path = contrast;
                    m.pathInk = with.pixelColor(x, y);
                }
                continue;
            }
            // The words lie inside the focus frame drawn round them and the path.
            const int frame = qCeil(2 * ratio);
            if (y < frame || y >= with.height() - frame || x >= wordsEnd - frame)
                continue;
            words.append({x, y});
            if (contrast > strongest) {
                strongest = contrast;
                m.ink = with.pixelColor(x, y);
            }
        }
    }
    m.pixels = int(words.size());
    m.choice = strongest;
    for (const QPoint& p : words) {
        const double contrast = ::contrastRatio(m.ink, under.pixelColor(p));
        if (contrast <= m.choice) {
            m.choice = contrast;
            m.background = under.pixelColor(p);
        }
    }
    const QString said = u"way %1 on %2: %3 : 1; path %4: %5 : 1"_s.arg(m.ink.name())
                             .arg(m.background.name())
                             .arg(m.choice, 0, 'f', 2)
                             .arg(m.pathInk.name())
                             .arg(m.path, 0, 'f', 2);
    qInfo("%s", qPrintable(said));
    QVERIFY2(m.pixels > 30, qPrintable(said));
    QVERIFY2(m.choice >= kReadableContrast, qPrintable(said));
    if (m.path >= 1.5 * kReadableContrast)
        QVERIFY2(m.choice < m.path * 0.75, qPrintable(said));
}

QTEST_MAIN(TestDimText)
#include "test_dim_text.moc"
