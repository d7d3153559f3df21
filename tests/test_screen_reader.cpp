// What a screen reader hears of the window, read through Qt's accessibility interface as the
// accessibility bus reads it: the labels that show a path, the merge list's entries, and the
// preview's tooltip; before and after the files change.

#include "app/preview_client.h"
#include "app/preview_store.h"
#include "pdf/page_choice.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <qpdf/QPDFObjectHandle.hh>

using namespace Qt::StringLiterals;

namespace {

constexpr int kWait = 60000;  // milliseconds: generous, for a busy machine

// What a screen reader is told of `widget`.
struct Heard {
    QString name;
    QString description;
    QAccessible::Role role = QAccessible::NoRole;
};

Heard heard(QAccessibleInterface* access) {
    if (!access)
        return {u"(no accessible interface)"_s, {}, QAccessible::NoRole};
    return {access->text(QAccessible::Name), access->text(QAccessible::Description),
            access->role()};
}

Heard heard(QWidget* widget) {
    return heard(QAccessible::queryAccessibleInterface(widget));
}

// A PDF of `pages` pages of `width` x `height` points.
void writePdf(const QString& path, int pages, double width = 595.276, double height = 841.89) {
    fixture::PdfBuilder pdf;
    for (int i = 0; i < pages; ++i) {
        QPDFObjectHandle page = pdf.addPage("p" + std::to_string(i + 1));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(
                                         QPDFObjectHandle::Rectangle(0, 0, width, height)));
    }
    pdf.save(path);
}

// Rewrites the file with other pages, dated a little later whatever the file system's clock.
bool rewritePdf(const QString& path, int pages, double width, double height) {
    writePdf(path, pages, width, height);
    QFile touched(path);
    return touched.open(QIODevice::ReadWrite) &&
           touched.setFileTime(QDateTime::currentDateTime().addSecs(5),
                               QFileDevice::FileModificationTime);
}

struct Window {
    Harness h;
    Window() {
        h.window().show();
        if (!QTest::qWaitForWindowExposed(&h.window()))
            qWarning("the window was not exposed");
    }
    QWidget* widget(const char* name) {
        return h.window().findChild<QWidget*>(QLatin1String(name));
    }
    PreviewStore* store() { return h.window().findChild<PreviewStore*>(u"previews"_s); }
    QWidget* tip() { return widget("preview_tip"); }
    QString tipText() { return h.window().findChild<QLabel*>(u"preview_tip_text"_s)->text(); }
    // The words of the previews for a file, once the engine has read it; empty before.
    QString words(const QString& path) {
        const std::optional<pdf::Probe> probe = store()->known(path);
        return probe ? PreviewStore::describe(*probe) : QString();
    }
    void showTab(int index) {
        h.window().findChild<QTabWidget*>(u"notebook"_s)->setCurrentIndex(index);
    }
    // The merge list's entry at `row`, as the list's accessible child. A list's children are
    // kept up to date as entries come and go only while a screen reader listens, which the
    // offscreen platform has none of: each is read from the list's interface made anew.
    Heard entry(int row) {
        if (QAccessibleInterface* old = QAccessible::queryAccessibleInterface(h.list()))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(h.list());
        return heard(list ? list->child(row) : nullptr);
    }
    // The pointer rests on a widget (or an entry of the list): its tooltip is asked for.
    void hover(QWidget* target, const QRect& area) {
        QHelpEvent event(QEvent::ToolTip, area.center(), target->mapToGlobal(area.center()));
        QApplication::sendEvent(target, &event);
    }
    void hoverEntry(int row) {
        hover(h.list()->viewport(), h.list()->visualItemRect(h.list()->item(row)));
    }
};

QString splitCount(int pages) {
    return u"\n分割すると %1 個のファイルを保存します。"_s.arg(pages);
}

}  // namespace

class TestScreenReader : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void labelsBeforeAnyChoice();
    void splitFile();
    void saveFolders_data();
    void saveFolders();
    void mergeEntries();
    void mergeEntryWithPagesChosen();
    void previewTooltip();
};

void TestScreenReader::initTestCase() {
#ifdef Q_OS_WIN
    if (qgetenv("LC_ALL") == "C")
        QSKIP("Windows programs do not read LC_ALL; the run without it covers Windows");
#endif
    PreviewClient::setProgram(QStringLiteral(PDFTOOL_PREVIEW_STANDIN));
}

void TestScreenReader::labelsBeforeAnyChoice() {
    Window w;
    for (const auto& [name, caption] : {std::pair{"split_pdf_path_label", u"分割するファイル"_s},
                                        std::pair{"split_save_dir_label", u"保存先"_s},
                                        std::pair{"merge_save_dir_label", u"保存先"_s}}) {
        const Heard label = heard(w.widget(name));
        QCOMPARE(label.name, caption);
        QCOMPARE(label.description, QString());
        QCOMPARE(label.role, QAccessible::StaticText);
    }
}

// The chosen file is heard first, by its caption and its path; the preview's words follow in
// the description, of the file chosen now.
void TestScreenReader::splitFile() {
    QTemporaryDir dir;
    const QString first = dir.filePath(u"見積書.pdf"_s);
    const QString second = dir.filePath(u"請求書 2026年12月.pdf"_s);
    writePdf(first, 2, 498.9, 498.9);
    writePdf(second, 3, 1190.55, 841.89);
    Window w;
    w.showTab(1);
    QWidget* label = w.widget("split_pdf_path_label");

    w.h.chooseSplitFile(first);
    QCOMPARE(w.h.label("split_pdf_path_label"), first);  // the screen shows the path alone
    QCOMPARE(heard(label).name, u"分割するファイル: "_s + first);
    QTRY_VERIFY_WITH_TIMEOUT(!w.words(first).isEmpty(), kWait);
    QVERIFY(w.words(first).startsWith(u"全 2 ページ・176 × 176 mm\nファイルサイズ: "_s));
    QTRY_COMPARE_WITH_TIMEOUT(heard(label).description, w.words(first) + splitCount(2), kWait);
    QCOMPARE(heard(label).name, u"分割するファイル: "_s + first);

    // Another file: its path and nothing of the first one's words, then its own words.
    w.h.chooseSplitFile(second);
    QCOMPARE(heard(label).name, u"分割するファイル: "_s + second);
    QVERIFY(!heard(label).description.contains(u"全 2 ページ"_s));
    QTRY_COMPARE_WITH_TIMEOUT(heard(label).description,
                              u"全 3 ページ・A3 横\nファイルサイズ: "_s +
                                  PreviewStore::fileSizeText(QFileInfo(second).size()) +
                                  splitCount(3),
                              kWait);

    // The first file, changed on disk, chosen again: its new look.
    QVERIFY(rewritePdf(first, 5, 595.276, 841.89));
    w.h.chooseSplitFile(first);
    QCOMPARE(heard(label).name, u"分割するファイル: "_s + first);
    QTRY_VERIFY_WITH_TIMEOUT(heard(label).description.startsWith(u"全 5 ページ・A4 縦\n"_s), kWait);
    QVERIFY(heard(label).description.endsWith(splitCount(5)));

    // A file that is no PDF: the path, then why it cannot be split.
    const QString text = dir.filePath(u"メモ.pdf"_s);
    fixture::writeFile(text, "plain text");
    w.h.chooseSplitFile(text);
    QCOMPARE(heard(label).name, u"分割するファイル: "_s + text);
    QTRY_VERIFY_WITH_TIMEOUT(heard(label).description.contains(u"はPDFファイルではありません"_s),
                             kWait);
    QVERIFY(!heard(label).description.contains(u"分割すると"_s));
}

void TestScreenReader::saveFolders_data() {
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<int>("tab");
    QTest::newRow("merge") << QByteArray("merge_save_dir_label") << 0;
    QTest::newRow("split") << QByteArray("split_save_dir_label") << 1;
}

// The save folder is heard by its caption and its path, set by the chosen file and then by
// the folder picked; no words but those.
void TestScreenReader::saveFolders() {
    QFETCH(QByteArray, label);
    QFETCH(int, tab);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"経理部/2026年"_s));
    const QString folder = dir.filePath(u"経理部/2026年"_s);
    const QString file = folder + u"/報告書.pdf"_s;
    writePdf(file, 1);
    Window w;
    w.showTab(tab);
    if (tab == 0)
        w.h.addFiles({file});
    else
        w.h.chooseSplitFile(file);
    QWidget* shown = w.widget(label.constData());
    QCOMPARE(w.h.label(label.constData()), folder);
    QCOMPARE(heard(shown).name, u"保存先: "_s + folder);
    QCOMPARE(heard(shown).description, QString());

    const QString picked = dir.filePath(u"経理部"_s);
    w.h.dialogs().folders.push_back(picked);
    w.h.click(tab == 0 ? "merge_select_dir" : "split_select_dir");
    QCOMPARE(w.h.label(label.constData()), picked);
    QCOMPARE(heard(shown).name, u"保存先: "_s + picked);
    QCOMPARE(heard(shown).description, QString());
    // The whole path is still shown in the label's tooltip.
    w.hover(shown, shown->rect());
    QCOMPARE(QToolTip::text(), picked);
}

// Each entry is heard by its path; the preview's words follow in its description, for every
// entry of the file, also one added or moved after the file was read, and anew when the file
// changes.
void TestScreenReader::mergeEntries() {
    QTemporaryDir dir;
    const QString first = dir.filePath(u"一月分.pdf"_s);
    const QString second = dir.filePath(u"二月分.pdf"_s);
    writePdf(first, 1);
    writePdf(second, 4, 842, 595);
    Window w;
    w.h.addFiles({first, second});
    QCOMPARE(w.entry(0).name, first);
    QCOMPARE(w.entry(1).name, second);
    QCOMPARE(w.entry(0).description, QString());  // nothing read before an entry is looked at
    QCOMPARE(w.entry(0).role, QAccessible::ListItem);

    w.h.select(1);
    QTRY_VERIFY_WITH_TIMEOUT(!w.words(second).isEmpty(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(w.entry(1).description, w.words(second), kWait);
    QVERIFY(w.entry(1).description.startsWith(u"全 4 ページ・A4 横\nファイルサイズ: "_s));
    QCOMPARE(w.entry(1).name, second);

    // The same file again, after it was read: the new entry says the same at once.
    w.h.addFiles({second});
    QCOMPARE(w.entry(2).name, second);
    QCOMPARE(w.entry(2).description, w.words(second));

    // Moved: the children follow the list's order.
    w.h.select(2);
    w.h.click("merge_move_up");
    w.h.click("merge_move_up");
    QCOMPARE(w.h.entries(), QStringList({second, first, second}));
    QCOMPARE(w.entry(0).name, second);
    QCOMPARE(w.entry(0).description, w.words(second));
    QCOMPARE(w.entry(1).name, first);
    QCOMPARE(w.entry(1).description, QString());

    // The file changes on disk and is previewed again: every entry of it says its new look.
    QVERIFY(rewritePdf(second, 2, 612, 792));
    w.hoverEntry(0);
    QTRY_VERIFY_WITH_TIMEOUT(w.entry(0).description.startsWith(u"全 2 ページ・レター 縦\n"_s),
                             kWait);
    QCOMPARE(w.entry(2).description, w.entry(0).description);
    QCOMPARE(w.entry(0).name, second);
    QCOMPARE(w.entry(2).name, second);
}

// An entry with pages chosen is still heard by its path; its description says the choice
// first, as the screen draws it right after the path, then the preview's words. The other
// entry of the same file has no choice.
void TestScreenReader::mergeEntryWithPagesChosen() {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"契約書.pdf"_s);
    writePdf(file, 10);
    Window w;
    w.h.addFiles({file, file});
    w.h.select(0);
    QTRY_VERIFY_WITH_TIMEOUT(!w.words(file).isEmpty(), kWait);
    w.h.dialogs().pageChoices.push_back(pdf::makeChoice({0, 1, 2, 4}, 90, 10));
    QTest::keyClick(w.h.list(), Qt::Key_Return);
    const QString choice = u"1–3, 5 ページ ・ 右に 90°"_s;
    QCOMPARE(w.entry(0).name, file);
    QCOMPARE(w.entry(0).description, choice + u'\n' + w.words(file));
    QVERIFY(w.entry(0).description.contains(u"\n全 10 ページ・A4 縦\n"_s));
    QCOMPARE(w.entry(1).name, file);
    QCOMPARE(w.entry(1).description, w.words(file));

    // The file changes: the words follow it, the choice stays first.
    QVERIFY(rewritePdf(file, 8, 595.276, 841.89));
    w.hoverEntry(0);
    QTRY_VERIFY_WITH_TIMEOUT(w.entry(0).description.startsWith(choice + u"\n全 8 ページ"_s), kWait);
    QVERIFY(w.entry(1).description.startsWith(u"全 8 ページ"_s));

    // Every page without a turn: no choice, only the words.
    w.h.select(0);
    w.h.dialogs().pageChoices.push_back(pdf::makeChoice({}, 0, 8));
    QTest::keyClick(w.h.list(), Qt::Key_Return);
    QCOMPARE(w.entry(0).description, w.words(file));
}

// The preview's tooltip is heard as a tooltip, by what it says.
void TestScreenReader::previewTooltip() {
    QTemporaryDir dir;
    const QString first = dir.filePath(u"見積書.pdf"_s);
    const QString second = dir.filePath(u"納品書.pdf"_s);
    writePdf(first, 2);
    writePdf(second, 6, 842, 595);
    Window w;
    w.h.addFiles({first, second});
    w.hoverEntry(0);
    QTRY_VERIFY_WITH_TIMEOUT(w.tip()->isVisible() && w.tipText().contains(u"全 2 ページ"_s), kWait);
    QCOMPARE(heard(w.tip()).role, QAccessible::ToolTip);
    QCOMPARE(heard(w.tip()).name, w.tipText());
    QCOMPARE(heard(w.tip()).name, w.words(first));

    // Another entry: the tooltip says the other file.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w.h.list()->viewport(), &leave);
    w.hoverEntry(1);
    QTRY_VERIFY_WITH_TIMEOUT(w.tip()->isVisible() && w.tipText().contains(u"全 6 ページ"_s), kWait);
    QCOMPARE(heard(w.tip()).role, QAccessible::ToolTip);
    QCOMPARE(heard(w.tip()).name, w.words(second));

    // The split tab's file: its path above its words and the count of files.
    QApplication::sendEvent(w.h.list()->viewport(), &leave);
    w.showTab(1);
    w.h.chooseSplitFile(first);
    QWidget* label = w.widget("split_pdf_path_label");
    w.hover(label, label->rect());
    QTRY_VERIFY_WITH_TIMEOUT(w.tip()->isVisible() && w.tipText().startsWith(first), kWait);
    QCOMPARE(heard(w.tip()).role, QAccessible::ToolTip);
    QCOMPARE(heard(w.tip()).name, first + u'\n' + w.words(first) + splitCount(2));
}

QTEST_MAIN(TestScreenReader)
#include "test_screen_reader.moc"
