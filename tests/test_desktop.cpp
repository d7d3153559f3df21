// What users expect of a desktop tool beyond the buttons: drag and drop, the keyboard,
// accessible names, passwords, and progress they can stop.

#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

#include <QAccessible>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <qpdf/QPDFWriter.hh>

using fixture::filesIn;

namespace {

// Drops `mime` on `target` at `where`, as the window system delivers a drop.
void drop(QWidget* target, QMimeData* mime, QPoint where = {5, 5}) {
    // A real drag sends the enter event first and gives no drop to a widget that refused it. Here
    // the drop follows whatever the answer was, so a test with unwanted files also reaches the
    // target's own filtering.
    QDragEnterEvent enter(where, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent event(where, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
    // sendEvent() returns only when the handlers have run, so the events can live on the stack and
    // the data can go now. The helper owns what it is given: callers pass a fresh object for each
    // drop and must not touch it afterwards.
    delete mime;
}

// Drag data as a file manager offers it, a list of local file URLs. The files need not exist,
// since only their paths matter to these tests. The caller owns the result and hands it on to
// drop().
QMimeData* files(const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    return mime;
}

// A path as the window shows it: with the system's own separators.
QString shown(const QString& path) {
    // On Windows "/a/1.pdf" becomes "\a\1.pdf"; elsewhere the path stays as it is. Expected values
    // that pass through here hold on both.
    return QDir::toNativeSeparators(path);
}
QStringList shown(const QStringList& paths) {
    QStringList out;
    for (const QString& path : paths)
        out.append(shown(path));
    return out;
}

// Asks for the name that a screen reader would be given. A widget without an accessible interface
// yields an empty string, so the test reports a missing name and does not crash. Qt keeps the
// interface, so it is not deleted here.
QString accessibleName(QWidget* widget) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    return a ? a->text(QAccessible::Name) : QString();
}

// The password goes in as raw bytes, already in the encoding that this older scheme uses, and not
// as UTF-8. The last two flags encrypt the metadata as well and choose AES over RC4.
void encryptR4(const QString& from, const QString& to, const std::string& pdfDocPassword) {
    QPDF pdf;
    pdf.processFile(from.toUtf8().constData());
    const QByteArray toName = to.toUtf8();  // qpdf keeps the pointer until it writes
    QPDFWriter writer(pdf, toName.constData());
    writer.setR4EncryptionParametersInsecure(pdfDocPassword.c_str(), "owner", true, true, true,
                                             true, true, true, qpdf_r3p_full, true, true);
    writer.write();
}

}  // namespace

// Each test builds its own Harness, whose dialogs answer from lists filled beforehand and record
// what was shown. Answers are queued before the click or key press that opens the dialog, because
// the handler runs within that call.
class TestDesktop : public QObject {
    Q_OBJECT

  private slots:
    void filesDroppedOnTheList();
    void fileDroppedOnTheSplitTab();
    void entryDraggedInsideTheList();
    void keyboardEditsTheList();
    void everythingHasAnAccessibleName();
    void tabOrderFollowsTheLayout();
    void passwords_data();
    void passwords();
    void stoppedSplitKeepsWrittenPages();
    void stoppedMergeWritesNothing();
};

void TestDesktop::filesDroppedOnTheList() {
    Harness h;
    // The extension decides, in either case: "二.PDF" is taken, the text file and the image are
    // skipped. The first accepted file also sets the save folder, here /a.
    drop(h.list()->viewport(),
         files({u"/a/一.pdf"_qs, u"/a/notes.txt"_qs, u"/b/二.PDF"_qs, u"/c/image.png"_qs}));
    QCOMPARE(h.entries(), shown(QStringList({u"/a/一.pdf"_qs, u"/b/二.PDF"_qs})));
    QCOMPARE(h.label("merge_save_dir_label"), shown(u"/a"_qs));
    // A later drop adds to the end of the list but leaves the save folder alone, so the label
    // still says /a although the new file is from /c.
    drop(h.list()->viewport(), files({u"/c/三.pdf"_qs}));
    QCOMPARE(h.entries(), shown(QStringList({u"/a/一.pdf"_qs, u"/b/二.PDF"_qs, u"/c/三.pdf"_qs})));
    QCOMPARE(h.label("merge_save_dir_label"), shown(u"/a"_qs));
    drop(h.list()->viewport(), files({u"/c/only.txt"_qs}));
    QCOMPARE(h.list()->count(), 3);
}

void TestDesktop::fileDroppedOnTheSplitTab() {
    Harness h;
    // A folder is picked by hand first so that the drop has something to replace: the label must
    // go from /picked to /docs. The tab holds one file, so the first PDF among the three wins, and
    // a drop without a PDF changes nothing.
    h.dialogs().folders.push_back(u"/picked"_qs);
    h.click("split_select_dir");
    QWidget* tab = h.window().findChild<QWidget*>(u"split_tab"_qs);
    drop(tab, files({u"/x/readme.txt"_qs, u"/docs/報告.pdf"_qs, u"/docs/other.pdf"_qs}));
    QCOMPARE(h.label("split_pdf_path_label"), shown(u"/docs/報告.pdf"_qs));
    QCOMPARE(h.label("split_save_dir_label"), shown(u"/docs"_qs));
    drop(tab, files({u"/x/readme.txt"_qs}));
    QCOMPARE(h.label("split_pdf_path_label"), shown(u"/docs/報告.pdf"_qs));
}

void TestDesktop::entryDraggedInsideTheList() {
    Harness h;
    h.addFiles({u"/a/1.pdf"_qs, u"/a/2.pdf"_qs, u"/a/3.pdf"_qs});
    // The window has to be on screen before visualItemRect() is asked for the last row, because
    // the drop position comes from the real layout.
    h.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
    h.select(0);
    QListWidget* list = h.list();
    // The data comes from the list's own model and holds no file URLs, which is what tells a move
    // inside the list from files brought in. Dropped on row 2, entry 1 goes to the end, 1 2 3
    // becomes 2 3 1, and stays selected without a message.
    QMimeData* entry = list->model()->mimeData({list->model()->index(0, 0)});
    const QRect last = list->visualItemRect(list->item(2));
    drop(list->viewport(), entry, last.center());
    QCOMPARE(h.entries(), QStringList({u"/a/2.pdf"_qs, u"/a/3.pdf"_qs, u"/a/1.pdf"_qs}));
    QCOMPARE(h.selectedRow(), 2);
    QVERIFY(h.dialogs().shown.empty());
}

void TestDesktop::keyboardEditsTheList() {
    Harness h;
    h.addFiles({u"/a/1.pdf"_qs, u"/a/2.pdf"_qs, u"/a/3.pdf"_qs});
    QListWidget* list = h.list();
    // Two Alt+Up presses take file 3 from row 2 to row 0, giving 3 1 2, and the selection follows
    // it. Alt+Down then gives 1 3 2, so the file that Delete removes below is number 3.
    h.select(2);
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(h.entries(), QStringList({u"/a/3.pdf"_qs, u"/a/1.pdf"_qs, u"/a/2.pdf"_qs}));
    QCOMPARE(h.selectedRow(), 0);
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(h.selectedRow(), 1);
    h.dialogs().answers = {false, true};
    QTest::keyClick(list, Qt::Key_Delete);  // asks, and is cancelled
    QCOMPARE(h.list()->count(), 3);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(h.entries(), QStringList({u"/a/1.pdf"_qs, u"/a/2.pdf"_qs}));
    QCOMPARE(h.dialogs().kinds(), QStringList({u"question"_qs, u"question"_qs}));
    QCOMPARE(h.dialogs().shown[0].text, u"選択したファイルをリストから削除しますか？"_qs);
}

void TestDesktop::everythingHasAnAccessibleName() {
    Harness h;
    // Two captions occur on both tabs, so sorted lists are compared and not sets: a lost duplicate
    // is noticed too. A button without a name would add an empty entry and fail the comparison.
    QStringList buttons{u"ファイル選択"_qs,   u"上へ移動"_qs,   u"下へ移動"_qs,
                        u"リストから削除"_qs, u"保存先変更"_qs, u"結合"_qs,
                        u"ファイル選択"_qs,   u"保存先変更"_qs, u"分割"_qs};
    QStringList found;
    for (QPushButton* b : h.window().findChildren<QPushButton*>())
        found.append(accessibleName(b));
    buttons.sort();
    found.sort();
    QCOMPARE(found, buttons);
    for (const char* name :
         {"merge_list", "merge_save_dir_label", "split_pdf_path_label", "split_save_dir_label"})
        QVERIFY2(!accessibleName(h.window().findChild<QWidget*>(QLatin1String(name))).isEmpty(),
                 name);
}

void TestDesktop::tabOrderFollowsTheLayout() {
    Harness h;
    h.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&h.window()));
    const QStringList expected{
        u"merge_list"_qs,       u"merge_add_pdf"_qs,    u"merge_move_up"_qs, u"merge_move_down"_qs,
        u"merge_remove_pdf"_qs, u"merge_select_dir"_qs, u"merge_run"_qs};
    // Follows the focus chain from the list, stepping over widgets that Tab does not reach or that
    // are hidden, such as those of the other tab. The chain is a ring, so the inner loop ends only
    // if some widget qualifies; with the window not shown, none would.
    QWidget* widget = h.list();
    QStringList order;
    for (int i = 0; i < expected.size(); ++i) {
        order.append(widget->objectName());
        do
            widget = widget->nextInFocusChain();
        while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisible());
    }
    QCOMPARE(order, expected);
}

void TestDesktop::passwords_data() {
    QTest::addColumn<QString>("encryption");
    QTest::addColumn<QStringList>("typed");  // "" stands for Cancel
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QByteArray>("stored");  // the password as the file holds it
    QTest::newRow("right") << u"aes256"_qs << QStringList{u"合言葉2026"_qs} << true
                           << QByteArray("合言葉2026");
    QTest::newRow("wrong, then right") << u"aes256"_qs << QStringList{u"違う"_qs, u"合言葉2026"_qs}
                                       << true << QByteArray("合言葉2026");
    QTest::newRow("wrong, then cancel")
        << u"aes256"_qs << QStringList{u"違う"_qs, u""_qs} << false << QByteArray();
    QTest::newRow("older encryption, accented password")
        << u"aes128"_qs << QStringList{u"café"_qs} << true << QByteArray("caf\xe9");
}

void TestDesktop::passwords() {
    QFETCH(QString, encryption);
    QFETCH(QStringList, typed);
    QFETCH(bool, opens);
    QFETCH(QByteArray, stored);
    // Both modes write to `out`, while the inputs stay in `dir`, so the file count at the end
    // covers exactly what the two runs produced.
    QTemporaryDir dir, out;
    const QString plain = dir.filePath(u"plain.pdf"_qs);
    const QString locked = dir.filePath(u"秘密.pdf"_qs);
    fixture::writeMarkedPdf(plain, "secret", 2);
    if (encryption == u"aes256")
        fixture::encrypt(plain, locked, "合言葉2026");
    else
        encryptR4(plain, locked, "caf\xe9");  // café in PDFDocEncoding
    QFile::remove(plain);

    for (const char* mode : {"split", "merge"}) {
        // A new window for each mode, so that the merge has to ask for itself and cannot use a
        // password or a recorded message from the split.
        Harness h;
        for (const QString& t : typed)
            h.dialogs().passwords.push_back(t.isEmpty() ? std::nullopt : std::optional(t));
        h.dialogs().folders.push_back(out.path());
        if (QByteArray(mode) == "split") {
            h.chooseSplitFile(locked);
            h.click("split_select_dir");
            h.click("split_run");
        } else {
            h.addFiles({locked});
            h.click("merge_select_dir");
            h.click("merge_run");
        }
        // One request for each answer: nothing is asked again after the right password or after
        // Cancel. The second value tells the dialog that the last try was wrong, so "wrong, then
        // right" gives false, then true.
        QCOMPARE(static_cast<int>(h.dialogs().passwordRequests.size()), typed.size());
        for (size_t i = 0; i < h.dialogs().passwordRequests.size(); ++i) {
            QCOMPARE(h.dialogs().passwordRequests[i].first, locked);
            QCOMPARE(h.dialogs().passwordRequests[i].second, i > 0);
        }
        QCOMPARE(h.dialogs().kinds(), QStringList{opens ? u"information"_qs : u"error"_qs});
        // No password appears in any message; a merged file says it is protected.
        for (const QString& t : typed)
            QVERIFY(t.isEmpty() || !h.dialogs().shown[0].text.contains(t));
        if (opens && QByteArray(mode) == "merge")
            QVERIFY(h.dialogs().shown[0].text.contains(u"同じパスワードと権限で保護"_qs));
    }
    if (opens) {
        // The page files are protected as their input is: the same password opens them.
        const QString page = out.filePath(u"秘密-div-002.pdf"_qs);
        // Without a password the page must not open at all; otherwise the next check could pass on
        // an unprotected file.
        QVERIFY_THROWS_EXCEPTION(std::exception, fixture::pageMarkers(page));
        QCOMPARE(fixture::pageMarkerList(page, stored.toStdString()), QStringList{u"secret-2"_qs});
        QCOMPARE(filesIn(out.path()).size(), 3);  // two pages and the merged file
    } else {
        QCOMPARE(filesIn(out.path()), QStringList());
    }
}

void TestDesktop::stoppedSplitKeepsWrittenPages() {
    QTemporaryDir dir, out;
    const QString input = dir.filePath(u"long.pdf"_qs);
    fixture::writeMarkedPdf(input, "p", 5);
    Harness h;
    h.chooseSplitFile(input);
    h.dialogs().folders.push_back(out.path());
    h.click("split_select_dir");
    // Stopped at the second update, the run leaves the two finished pages in place and reports 2
    // of 5.
    h.dialogs().stopAfterUpdates = 2;
    h.click("split_run");
    QCOMPARE(filesIn(out.path()), QStringList({u"long-div-001.pdf"_qs, u"long-div-002.pdf"_qs}));
    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    QCOMPARE(h.dialogs().shown[0].title, u"中止"_qs);
    QVERIFY2(h.dialogs().shown[0].text.contains(u"2 / 5"_qs),
             qPrintable(h.dialogs().shown[0].text));
    QVERIFY(h.dialogs().progressTexts.first().contains(u"1 / 5"_qs));

    // Run again to the end: the closing box is the usual one.
    h.dialogs().stopAfterUpdates = -1;
    // The second run uses the same folder and ends with five files, not seven, so the two pages
    // already there are replaced and get no second name.
    h.click("split_run");
    QCOMPARE(h.dialogs().shown.back().text, u"PDFの分割が完了しました。"_qs);
    QCOMPARE(filesIn(out.path()).size(), 5);
}

void TestDesktop::stoppedMergeWritesNothing() {
    QTemporaryDir dir;
    const QString a = dir.filePath(u"a.pdf"_qs), b = dir.filePath(u"b.pdf"_qs);
    fixture::writeMarkedPdf(a, "a", 3);
    fixture::writeMarkedPdf(b, "b", 3);
    // The folder is listed after each stop, so a partly written or temporary output next to the
    // inputs would show up as a third name.
    for (int stopAfter : {1, 2, 3, 4}) {  // while reading either file, or while writing
        Harness h;
        h.addFiles({a, b});
        h.dialogs().stopAfterUpdates = stopAfter;
        h.click("merge_run");
        QCOMPARE(filesIn(dir.path()), QStringList({u"a.pdf"_qs, u"b.pdf"_qs}));
        QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
        QCOMPARE(h.dialogs().shown[0].title, u"中止"_qs);
    }
}

// The Harness creates widgets, which need a QApplication, so the main function without an
// application object would not do here.
QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
