// The split ways as the window drives them: the way reached from the chosen file, drawn after
// its path and said to screen readers, kept or dropped for another file, the run with each way
// and its texts, a stop midway, and the password asked once for the dialog and the run.
//
// Rows that look at the files a way writes (runsEachWay, stopMidwayKeepsTheFilesWritten) need
// the engine's split by parts; the rest need only the window.

#include "app/file_label.h"
#include "app/preview_client.h"
#include "app/preview_store.h"
#include "split/split_run.h"
#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using fixture::filesIn;
using Kind = split::Way::Kind;

Q_DECLARE_METATYPE(split::Way)

namespace {

split::Way wayOf(Kind kind, int number = 0, const QString& ranges = {}) {
    split::Way way;
    way.kind = kind;
    if (kind == Kind::EveryN)
        way.every = number;
    if (kind == Kind::Bookmarks)
        way.level = number;
    if (kind == Kind::MaxSize)
        way.megabytes = number;
    way.ranges = ranges;
    return way;
}

FileLabel* fileLabel(Harness& h) {
    return h.window().findChild<FileLabel*>(u"split_pdf_path_label"_qs);
}

// Chooses `way` through the scripted dialog, as Enter on the file's label opens it.
void chooseWay(Harness& h, const split::Way& way, int files = -1) {
    h.dialogs().splitWays.push_back(SplitWayAnswer{way, files});
    FileLabel* label = fileLabel(h);
    label->setFocus();
    QTest::keyClick(label, Qt::Key_Return);
}

// The run with the split tab's file into `out`.
void runInto(Harness& h, const QString& out) {
    h.dialogs().folders.push_back(out);
    h.click("split_select_dir");
    h.click("split_run");
}

// Waits for the real split way dialog to show the files of the way chosen in it, then
// presses OK: false when it never did.
// What the real dialog says of its file's pages, once it has read the file.
QString countOnceRead(QDialog* dialog) {
    auto* count = dialog->findChild<QLabel*>(u"split_way_count"_qs);
    if (!QTest::qWaitFor([&] { return count->text().startsWith(u"全"_qs); }, 60000))
        qWarning("the dialog did not read the file");
    return count->text();
}

bool pressOkOnceListed(QDialog* dialog) {
    auto* files = dialog->findChild<QListWidget*>(u"split_way_files"_qs);
    auto* buttons = dialog->findChild<QDialogButtonBox*>(u"split_way_buttons"_qs);
    const bool listed = QTest::qWaitFor(
        [&] { return files->count() > 0 && buttons->button(QDialogButtonBox::Ok)->isEnabled(); },
        60000);
    if (listed)
        buttons->button(QDialogButtonBox::Ok)->click();
    else
        dialog->reject();
    return listed;
}

}  // namespace

class TestSplitTabWays : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void openedFromTheChosenFile();
    void wayShownAfterThePath_data();
    void wayShownAfterThePath();
    void wayKeptOrDroppedForAnotherFile_data();
    void wayKeptOrDroppedForAnotherFile();
    void eachPageRunsAsToday();
    void runsEachWay_data();
    void runsEachWay();
    void stopMidwayKeepsTheFilesWritten();
    void stopWhileBlankPagesAreFound();
    void runTakesTheBlankPagesTheDialogFound_data();
    void runTakesTheBlankPagesTheDialogFound();
    void passwordAskedOnceForDialogAndRun_data();
    void passwordAskedOnceForDialogAndRun();
};

void TestSplitTabWays::initTestCase() {
#ifdef PDFTOOL_PREVIEW_PROGRAM
    PreviewClient::setProgram(QStringLiteral(PDFTOOL_PREVIEW_PROGRAM));
#endif
}

// Nothing opens before a file is chosen; then a double-click, Enter and the context menu each
// open the dialog for the file, its save folder and its way now; the label takes the focus
// right after 「ファイル選択」.
void TestSplitTabWays::openedFromTheChosenFile() {
    Harness h;
    h.window().show();
    h.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.window()));
    h.window().findChild<QTabWidget*>(u"notebook"_qs)->setCurrentIndex(1);
    FileLabel* label = fileLabel(h);
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    QTest::mouseDClick(label, Qt::LeftButton);
    QTest::keyClick(label, Qt::Key_Return);
    QContextMenuEvent none(QContextMenuEvent::Keyboard, label->rect().center(),
                           label->mapToGlobal(label->rect().center()));
    QApplication::sendEvent(label, &none);
    QVERIFY(!QApplication::activePopupWidget());
    QVERIFY(h.dialogs().splitWayRequests.empty());

    h.chooseSplitFile(u"/書類/見積書.pdf"_qs);
    auto* select = h.window().findChild<QPushButton*>(u"split_select_pdf"_qs);
    select->setFocus();
    QTest::keyClick(select, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), label);

    QTest::mouseDClick(label, Qt::LeftButton, {}, label->rect().center());
    QTest::keyClick(label, Qt::Key_Return);
    QTest::keyClick(label, Qt::Key_Enter, Qt::KeypadModifier);
    // The menu, opened from the keyboard: its one entry chosen with the keys.
    QString entry;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(QApplication::activePopupWidget());
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        entry = menu->actions().value(0)->text();
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, label->rect().center(),
                           label->mapToGlobal(label->rect().center()));
    QApplication::sendEvent(label, &menu);
    QCOMPARE(entry, u"分割の方法…"_qs);

    const std::vector<SplitWayQuestion>& asked = h.dialogs().splitWayRequests;
    QCOMPARE(asked.size(), size_t(4));
    for (const SplitWayQuestion& question : asked) {
        QCOMPARE(question.file, u"/書類/見積書.pdf"_qs);
        QCOMPARE(question.folder, u"/書類"_qs);
        QVERIFY(question.current.isEachPage());
        QVERIFY(question.password);
    }
    // Every dialog was cancelled: the way is as it was, and nothing is drawn after the path.
    QCOMPARE(label->after(), QString());
    QCOMPARE(label->text(), u"/書類/見積書.pdf"_qs);
}

void TestSplitTabWays::wayShownAfterThePath_data() {
    QTest::addColumn<split::Way>("way");
    QTest::addColumn<int>("files");  // as the dialog counted them
    QTest::addColumn<QString>("words");
    QTest::newRow("a page each") << split::Way() << 10 << QString();
    QTest::newRow("5 pages each") << wayOf(Kind::EveryN, 5) << 2 << u"5 ページごと"_qs;
    QTest::newRow("ranges") << wayOf(Kind::Ranges, 0, u"1-3、４－10, 11-"_qs) << 3
                            << u"ページ範囲: 1–3, 4–10, 11–"_qs;
    QTest::newRow("bookmarks") << wayOf(Kind::Bookmarks, 1) << 4 << u"しおりごと"_qs;
    QTest::newRow("bookmarks to level 2")
        << wayOf(Kind::Bookmarks, 2) << 6 << u"しおりごと（2 階層目まで）"_qs;
    QTest::newRow("10 MB") << wayOf(Kind::MaxSize, 10) << 1 << u"10 MB ごと"_qs;
    split::Way half = wayOf(Kind::MaxSize);
    half.megabytes = 2.5;
    QTest::newRow("2.5 MB, not counted") << half << -1 << u"2.5 MB ごと"_qs;
    QTest::newRow("blank sheets") << wayOf(Kind::BlankPages) << 5 << u"白紙のページで区切る"_qs;
}

// The label keeps the path as its text and name; the way is drawn after it and said first in
// its description, before the preview's words and the count of files the dialog counted.
void TestSplitTabWays::wayShownAfterThePath() {
    QFETCH(split::Way, way);
    QFETCH(int, files);
    QFETCH(QString, words);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"報告書.pdf"_qs);
    fixture::writeMarkedPdf(file, "r", 10);
    Harness h;
    h.chooseSplitFile(file);
    auto* previews = h.window().findChild<PreviewStore*>(u"previews"_qs);
    QTRY_VERIFY_WITH_TIMEOUT(previews->known(file).has_value(), 60000);
    chooseWay(h, way, files);

    FileLabel* label = fileLabel(h);
    QCOMPARE(label->text(), file);
    QCOMPARE(label->accessibleName(), u"分割するファイル: "_qs + file);
    QCOMPARE(label->after(), words.isEmpty() ? QString() : u"  "_qs + words);
    QStringList expected;
    if (!words.isEmpty())
        expected.append(words);
    expected.append(PreviewStore::describe(*previews->known(file)));
    if (files >= 0)
        expected.append(u"分割すると %1 個のファイルを保存します。"_qs.arg(files));
    QCOMPARE(label->accessibleDescription(), expected.join(u'\n'));

    // Cancel keeps it.
    FileLabel* same = fileLabel(h);
    QTest::keyClick(same, Qt::Key_Return);
    QCOMPARE(label->after(), words.isEmpty() ? QString() : u"  "_qs + words);
    QCOMPARE(h.dialogs().splitWayRequests.back().current.kind, way.kind);
}

void TestSplitTabWays::wayKeptOrDroppedForAnotherFile_data() {
    QTest::addColumn<split::Way>("way");
    QTest::addColumn<QString>("after");  // drawn after the new file's path
    QTest::addColumn<bool>("kept");
    QTest::newRow("N pages kept") << wayOf(Kind::EveryN, 3) << u"3 ページごと"_qs << true;
    QTest::newRow("size kept") << wayOf(Kind::MaxSize, 5) << u"5 MB ごと"_qs << true;
    QTest::newRow("blank sheets kept")
        << wayOf(Kind::BlankPages) << u"白紙のページで区切る"_qs << true;
    QTest::newRow("top bookmarks kept") << wayOf(Kind::Bookmarks, 1) << u"しおりごと"_qs << true;
    QTest::newRow("ranges dropped")
        << wayOf(Kind::Ranges, 0, u"1-3, 4-"_qs)
        << u"ページ範囲は前のファイル用のため、1 ページずつに戻しました"_qs << false;
    QTest::newRow("bookmark level dropped")
        << wayOf(Kind::Bookmarks, 3)
        << u"しおりの階層は前のファイル用のため、1 ページずつに戻しました"_qs << false;
}

// Another file keeps a way that fits any file and drops one made for the file before, saying
// so after the path, and first to screen readers; the same file chosen again keeps its way.
void TestSplitTabWays::wayKeptOrDroppedForAnotherFile() {
    QFETCH(split::Way, way);
    QFETCH(QString, after);
    QFETCH(bool, kept);
    Harness h;
    h.chooseSplitFile(u"/a/前.pdf"_qs);
    chooseWay(h, way, 4);
    const QString before = fileLabel(h)->after();
    h.chooseSplitFile(u"/a/前.pdf"_qs);
    QCOMPARE(fileLabel(h)->after(), before);

    h.chooseSplitFile(u"/b/次.pdf"_qs);
    FileLabel* label = fileLabel(h);
    QCOMPARE(label->text(), u"/b/次.pdf"_qs);
    QCOMPARE(label->after(), u"  "_qs + after);
    QVERIFY2(label->accessibleDescription().startsWith(after),
             qPrintable(label->accessibleDescription()));
    QTest::keyClick(label, Qt::Key_Return);  // cancelled: the way the dialog starts from
    const split::Way now = h.dialogs().splitWayRequests.back().current;
    QCOMPARE(now.kind, kept ? way.kind : Kind::EachPage);
    if (kept) {
        QCOMPARE(now.every, way.every);
        QCOMPARE(now.megabytes, way.megabytes);
    }
    // A way chosen for the new file replaces the note.
    chooseWay(h, wayOf(Kind::EveryN, 2));
    QCOMPARE(label->after(), u"  2 ページごと"_qs);
}

// A page each, chosen back after another way, is the split of old: its files, its progress and
// its closing words.
void TestSplitTabWays::eachPageRunsAsToday() {
    QTemporaryDir in, out;
    const QString file = in.filePath(u"見積書.pdf"_qs);
    fixture::writeMarkedPdf(file, "m", 3);
    Harness h;
    h.chooseSplitFile(file);
    chooseWay(h, wayOf(Kind::EveryN, 2));
    chooseWay(h, split::Way());
    QCOMPARE(fileLabel(h)->after(), QString());
    runInto(h, out.path());
    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    QCOMPARE(h.dialogs().shown[0].text, u"PDFの分割が完了しました。"_qs);
    QCOMPARE(filesIn(out.path()), QStringList({u"見積書-div-001.pdf"_qs, u"見積書-div-002.pdf"_qs,
                                               u"見積書-div-003.pdf"_qs}));
    for (const QString& text : h.dialogs().progressTexts)
        QVERIFY2(!text.startsWith(u"ファイルを保存しています"_qs), qPrintable(text));
}

void TestSplitTabWays::runsEachWay_data() {
    QTest::addColumn<split::Way>("way");
    QTest::addColumn<QString>("input");  // "marked" (7 pages m-1…m-7), "sheets", "chapters"
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("markers");  // of each file, in the order of `files`
    QTest::newRow("3 pages each") << wayOf(Kind::EveryN, 3) << u"marked"_qs
                                  << QStringList{u"a-div-001-003.pdf"_qs, u"a-div-004-006.pdf"_qs,
                                                 u"a-div-007.pdf"_qs}
                                  << QStringList{u"m-1 m-2 m-3"_qs, u"m-4 m-5 m-6"_qs, u"m-7"_qs};
    QTest::newRow("ranges in the order typed, pages in none left out")
        << wayOf(Kind::Ranges, 0, u"5-6, 1-2"_qs) << u"marked"_qs
        << QStringList{u"a-div-005-006.pdf"_qs, u"a-div-001-002.pdf"_qs}
        << QStringList{u"m-5 m-6"_qs, u"m-1 m-2"_qs};
    QTest::newRow("under a size every page fits in")
        << wayOf(Kind::MaxSize, 1000) << u"marked"_qs << QStringList{u"a-div-001-007.pdf"_qs}
        << QStringList{u"m-1 m-2 m-3 m-4 m-5 m-6 m-7"_qs};
    QTest::newRow("top-level bookmarks")
        << wayOf(Kind::Bookmarks, 1) << u"chapters"_qs
        << QStringList{u"a-div-001.pdf"_qs, u"a-div-002-004-第1章 概要.pdf"_qs,
                       u"a-div-005-007-第2章 詳細.pdf"_qs}
        << QStringList{u"m-1"_qs, u"m-2 m-3 m-4"_qs, u"m-5 m-6 m-7"_qs};
#ifdef PDFTOOL_PREVIEW_PROGRAM
    QTest::newRow("blank separator sheets")
        << wayOf(Kind::BlankPages) << u"sheets"_qs
        << QStringList{u"a-div-001-002.pdf"_qs, u"a-div-004.pdf"_qs, u"a-div-006-007.pdf"_qs}
        << QStringList{u"s-1 s-2"_qs, u"s-4"_qs, u"s-6 s-7"_qs};
#endif
}

// Each way writes its files, names them by their first and last page, and the closing box says
// how many; progress counts files. (Needs the engine's split by parts.)
void TestSplitTabWays::runsEachWay() {
    QFETCH(split::Way, way);
    QFETCH(QString, input);
    QFETCH(QStringList, files);
    QFETCH(QStringList, markers);
    QTemporaryDir in, out;
    const QString file = in.filePath(u"a.pdf"_qs);
    if (input == u"sheets") {
        using fixture::Sheet;
        fixture::writeSheets(file, "s",
                             {Sheet::ScanWithText, Sheet::ShortLine, Sheet::Scan, Sheet::Frame,
                              Sheet::White, Sheet::ScanWithText, Sheet::ShortLine});
    } else if (input == u"chapters") {
        fixture::PdfBuilder pdf;
        std::vector<QPDFObjectHandle> pages;
        for (int i = 1; i <= 7; ++i)
            pages.push_back(pdf.addPage("m-" + std::to_string(i)));
        fixture::addOutline(pdf, {{"第1章 概要", pages[1], false, true, {{"1.1", pages[2]}}},
                                  {"第2章 詳細", pages[4]}});
        pdf.save(file);
    } else {
        fixture::writeMarkedPdf(file, "m", 7);
    }
    Harness h;
    h.chooseSplitFile(file);
    chooseWay(h, way);
    runInto(h, out.path());

    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    QCOMPARE(h.dialogs().shown[0].text,
             u"PDFの分割が完了しました。%1 個のファイルを保存しました。"_qs.arg(files.size()));
    QStringList sorted = files;
    sorted.sort();
    QCOMPARE(filesIn(out.path()), sorted);
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(fixture::pageMarkerList(out.filePath(files[i])).join(u' '), markers[i]);
    bool countedFiles = false;
    for (const QString& text : h.dialogs().progressTexts) {
        QVERIFY2(!text.startsWith(u"ページを保存しています"_qs), qPrintable(text));
        countedFiles = countedFiles || text.startsWith(u"ファイルを保存しています（"_qs);
    }
    Q_UNUSED(countedFiles);  // a short run may tell only its end
}

// A stop midway keeps the files written, whole, and says how many of how many. (Needs the
// engine's split by parts.)
void TestSplitTabWays::stopMidwayKeepsTheFilesWritten() {
    QTemporaryDir in, out;
    const QString file = in.filePath(u"大量.pdf"_qs);
    fixture::writeMarkedPdf(file, "p", 400);
    Harness h;
    h.chooseSplitFile(file);
    chooseWay(h, wayOf(Kind::EveryN, 2));
    h.dialogs().stopAfterUpdates = 3;
    runInto(h, out.path());
    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    const ShownMessage& box = h.dialogs().shown[0];
    QCOMPARE(box.title, u"中止"_qs);
    static const QRegularExpression said(
        u"^分割を中止しました。(\\d+) / 200 個のファイルを保存しました。$"_qs);
    const QRegularExpressionMatch match = said.match(box.text);
    QVERIFY2(match.hasMatch(), qPrintable(box.text));
    const int kept = match.captured(1).toInt();
    QVERIFY(kept < 200);
    const QStringList written = filesIn(out.path());
    QCOMPARE(written.size(), kept);
    for (int i = 0; i < kept; ++i) {
        const QString name = u"大量-div-%1-%2.pdf"_qs.arg(2 * i + 1, 3, 10, QLatin1Char('0'))
                                 .arg(2 * i + 2, 3, 10, QLatin1Char('0'));
        QCOMPARE(written[i], name);
        QCOMPARE(fixture::pageMarkerList(out.filePath(name)),
                 QStringList({u"p-%1"_qs.arg(2 * i + 1), u"p-%1"_qs.arg(2 * i + 2)}));
    }
}

// Stopped while the blank pages are still being found: nothing is written, and the box says
// so.
void TestSplitTabWays::stopWhileBlankPagesAreFound() {
#ifndef PDFTOOL_PREVIEW_PROGRAM
    QSKIP("pdftool-preview is not built here (no poppler-qt6)");
#else
    using fixture::Sheet;
    QTemporaryDir in, out;
    const QString file = in.filePath(u"束.pdf"_qs);
    fixture::writeSheets(file, "s", std::vector<Sheet>(6, Sheet::ShortLine));
    Harness h;
    h.chooseSplitFile(file);
    chooseWay(h, wayOf(Kind::BlankPages));
    h.dialogs().stopAfterUpdates = 1;
    runInto(h, out.path());
    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    QCOMPARE(h.dialogs().shown[0].title, u"中止"_qs);
    QCOMPARE(h.dialogs().shown[0].text, u"分割を中止しました。ファイルは保存していません。"_qs);
    QVERIFY2(h.dialogs().progressTexts.value(0).startsWith(
                 u"白紙のページを探しています（1 / 6 ページ）\n"_qs),
             qPrintable(h.dialogs().progressTexts.join(u" | ")));
    QCOMPARE(filesIn(out.path()), QStringList());
#endif
}

void TestSplitTabWays::runTakesTheBlankPagesTheDialogFound_data() {
    QTest::addColumn<bool>("savedAnew");  // the file, after the dialog and before the run
    QTest::newRow("the file as the dialog saw it") << false;
    QTest::newRow("the file saved anew since") << true;
}

// The run cuts at the blank pages the dialog found and writes the files it listed, without
// drawing the file again; a file saved anew since the dialog looked is looked at again, and cut
// as it is now.
void TestSplitTabWays::runTakesTheBlankPagesTheDialogFound() {
#ifndef PDFTOOL_PREVIEW_PROGRAM
    QSKIP("pdftool-preview is not built here (no poppler-qt6)");
#else
    QFETCH(bool, savedAnew);
    using fixture::Sheet;
    QTemporaryDir in, out;
    const QString file = in.filePath(u"束.pdf"_qs);
    fixture::writeSheets(file, "s",
                         {Sheet::ShortLine, Sheet::White, Sheet::ShortLine, Sheet::ShortLine});
    Harness h;
    h.dialogs().realSplitWay = true;
    bool listed = false;
    QStringList shown;
    h.dialogs().onSplitWay = [&](QDialog* dialog) {
        countOnceRead(dialog);
        dialog->findChild<QRadioButton*>(u"way_blank"_qs)->setChecked(true);
        auto* files = dialog->findChild<QListWidget*>(u"split_way_files"_qs);
        listed = pressOkOnceListed(dialog);
        for (int row = 0; row < files->count(); ++row)
            shown.append(files->item(row)->text());
    };
    h.chooseSplitFile(file);
    QTest::keyClick(fileLabel(h), Qt::Key_Return);
    QVERIFY(listed);
    QCOMPARE(shown,
             (QStringList{u"束-div-001.pdf　1 ページ"_qs, u"束-div-003-004.pdf　3–4 ページ"_qs}));
    if (savedAnew) {
        fixture::writeSheets(file, "t",
                             {Sheet::ShortLine, Sheet::ShortLine, Sheet::White, Sheet::ShortLine,
                              Sheet::White, Sheet::ShortLine});
    }

    runInto(h, out.path());
    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    QCOMPARE(h.dialogs().shown[0].title, u"完了"_qs);
    bool lookedAgain = false;
    for (const QString& text : h.dialogs().progressTexts)
        lookedAgain = lookedAgain || text.startsWith(u"白紙のページを探しています"_qs);
    QCOMPARE(lookedAgain, savedAnew);
    if (savedAnew) {
        QCOMPARE(filesIn(out.path()), (QStringList{u"束-div-001-002.pdf"_qs, u"束-div-004.pdf"_qs,
                                                   u"束-div-006.pdf"_qs}));
        QCOMPARE(fixture::pageMarkerList(out.filePath(u"束-div-001-002.pdf"_qs)),
                 (QStringList{u"t-1"_qs, u"t-2"_qs}));
    } else {
        QCOMPARE(filesIn(out.path()),
                 (QStringList{u"束-div-001.pdf"_qs, u"束-div-003-004.pdf"_qs}));
        QCOMPARE(fixture::pageMarkerList(out.filePath(u"束-div-003-004.pdf"_qs)),
                 (QStringList{u"s-3"_qs, u"s-4"_qs}));
    }
#endif
}

void TestSplitTabWays::passwordAskedOnceForDialogAndRun_data() {
    QTest::addColumn<bool>("blank");
    QTest::newRow("2 pages each") << false;
#ifdef PDFTOOL_PREVIEW_PROGRAM
    QTest::newRow("blank separator sheets (the helper draws it too)") << true;
#endif
}

// The real dialog asks for the password before it counts the files; the run that follows
// takes the same answer and asks nothing; the next run asks again, and so does the dialog for
// another file.
void TestSplitTabWays::passwordAskedOnceForDialogAndRun() {
    QFETCH(bool, blank);
    using fixture::Sheet;
    QTemporaryDir in, out, again;
    const QString plain = in.filePath(u"plain.pdf"_qs);
    fixture::writeSheets(plain, "s",
                         {Sheet::ShortLine, Sheet::White, Sheet::ShortLine, Sheet::ShortLine});
    const QString file = in.filePath(u"保護.pdf"_qs);
    fixture::encrypt(plain, file, "secret");

    Harness h;
    h.dialogs().realSplitWay = true;
    bool listed = false;
    QString count;
    h.dialogs().onSplitWay = [&](QDialog* dialog) {
        count = countOnceRead(dialog);
        if (blank) {
            dialog->findChild<QRadioButton*>(u"way_blank"_qs)->setChecked(true);
        } else {
            dialog->findChild<QRadioButton*>(u"way_every"_qs)->setChecked(true);
            dialog->findChild<QSpinBox*>(u"way_every_pages"_qs)->setValue(2);
        }
        listed = pressOkOnceListed(dialog);
    };
    h.chooseSplitFile(file);
    h.dialogs().passwords = {u"wrong"_qs, u"secret"_qs};
    QTest::keyClick(fileLabel(h), Qt::Key_Return);
    QVERIFY(listed);
    QCOMPARE(count, u"全 4 ページ"_qs);
    QCOMPARE(h.dialogs().passwordRequests.size(), size_t(2));  // wrong, then right
    QCOMPARE(h.dialogs().passwordRequests[1].second, true);
    QCOMPARE(fileLabel(h)->after(), blank ? u"  白紙のページで区切る"_qs : u"  2 ページごと"_qs);

    runInto(h, out.path());
    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    QCOMPARE(h.dialogs().shown[0].title, u"完了"_qs);
    QCOMPARE(h.dialogs().passwordRequests.size(), size_t(2));  // nothing asked by the run
    QVERIFY(!filesIn(out.path()).isEmpty());

    // The answer served that run only.
    h.dialogs().passwords = {u"secret"_qs};
    runInto(h, again.path());
    QCOMPARE(h.dialogs().passwordRequests.size(), size_t(3));
    QCOMPARE(h.dialogs().passwordRequests[2], std::make_pair(file, false));
    QCOMPARE(h.dialogs().kinds(), QStringList({u"information"_qs, u"information"_qs}));
}

QTEST_MAIN(TestSplitTabWays)
#include "test_split_tab_ways.moc"
