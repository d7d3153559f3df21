/*
 * Checks how the list of files to merge behaves when its entries are added, moved, dragged,
 * removed or given a choice of pages. Input goes in as button clicks, keys, mouse and drag events
 * through a Harness, whose dialogs take answers queued beforehand and record what they were asked.
 * The editing rows are short scripts played by run(), compared by entries, selection, save folder
 * and number of dialogs shown. Tests that compare pictures or send events to the list itself use
 * ShownWindow, which waits until the previews are read, since a late result could change the
 * drawing between two pictures. An answer must be queued before the click or key that opens its
 * dialog.
 */
#include "app/preview_store.h"
#include "merge/merge_list.h"
#include "pdf/page_choice.h"
#include "tests/support/harness.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Runs a script of user actions, separated by ';':
//   add P,Q      "ファイル選択", choosing P and Q     add-cancel     cancels that dialog
//   select N     clicks entry N                      up / down      "↑" / "↓"
//   remove-ok    "リストから削除", answering OK        remove-cancel  ... answering Cancel
//   folder P     "保存先変更", choosing P             folder-cancel  cancels that dialog
void run(Harness& h, const QString& script) {
    // Steps are trimmed because scripts are written with a space after each ';'. A step of spaces
    // alone is not an empty part to split(), so it would reach qFatal below.
    for (const QString& step : script.split(u';', Qt::SkipEmptyParts)) {
        const QString verb = step.trimmed().section(u' ', 0, 0);
        // Everything after the first space, so a path may hold spaces; a comma would split it in
        // "add".
        const QString argument = step.trimmed().section(u' ', 1);
        if (verb == u"add") {
            h.addFiles(argument.split(u','));
        } else if (verb == u"add-cancel") {
            // No file is queued for the dialog, which stands for Cancel; "folder-cancel" works the
            // same way.
            h.click("merge_add_pdf");
        } else if (verb == u"select") {
            h.select(argument.toInt());
        } else if (verb == u"up") {
            h.click("merge_move_up");
        } else if (verb == u"down") {
            h.click("merge_move_down");
        } else if (verb == u"remove-ok" || verb == u"remove-cancel") {
            // The answer has to be there before the click, as the question is asked during it.
            // With nothing selected no question comes and the answer stays unused, so the queue is
            // cleared afterwards lest a later question take it.
            h.dialogs().answers.push_back(verb == u"remove-ok");
            h.click("merge_remove_pdf");
            h.dialogs().answers.clear();
        } else if (verb == u"folder") {
            h.dialogs().folders.push_back(argument);
            h.click("merge_select_dir");
        } else if (verb == u"folder-cancel") {
            h.click("merge_select_dir");
        } else {
            // Stops the whole test program, so a mistyped verb cannot pass as a step that did
            // nothing.
            qFatal("unknown step %s", qPrintable(step));
        }
    }
}

// A window on the screen, whose list has read (or failed to read) every file it lists, so
// that nothing more changes in how its entries are drawn.
struct ShownWindow {
    Harness h;
    ShownWindow() {
        h.window().show();
        if (!QTest::qWaitForWindowExposed(&h.window()))
            qWarning("the window was not exposed");
    }
    // An unchecked cast: it holds only while the window's list is a MergeList.
    MergeList* list() { return static_cast<MergeList*>(h.list()); }
    PreviewStore* store() { return h.window().findChild<PreviewStore*>(u"previews"_s); }
    bool allRead() {
        // Goes by path, so a file listed twice is looked up twice with the same result. An empty
        // list counts as read.
        for (const QString& entry : h.entries()) {
            if (!store()->known(entry))
                return false;
        }
        return true;
    }
    // Asks the store for each entry's file, then runs the event loop until every result is in, for
    // at most 60 seconds. The waiting macro returns from the function it stands in, so it needs a
    // void function such as this one, not drawn(), which returns an image. The selection is
    // cleared last, so callers find nothing selected afterwards.
    void settle() {
        for (const QString& entry : h.entries())
            store()->look(entry);
        QTRY_VERIFY_WITH_TIMEOUT(allRead(), 60000);
        list()->selectRow(-1);
        QCoreApplication::processEvents();
    }
    // The row as the list draws it, nothing selected.
    QImage drawn(int row) {
        // Settling comes first because the preview's result and the selection both affect the
        // picture. The item's rectangle is in viewport coordinates, hence the grab from the
        // viewport and not from the list. One fixed pixel format lets pictures be compared with
        // each other.
        settle();
        const QRect area = list()->visualItemRect(list()->item(row));
        return list()->viewport()->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QString description(int row) {
        return list()->item(row)->data(Qt::AccessibleDescriptionRole).toString();
    }
    // What the preview says of the entry's file.
    QString words(int row) {
        // Gives an empty string while the store has no result for the file, so call it once the
        // list has settled.
        const std::optional<pdf::Probe> probe = store()->known(h.entries()[row]);
        return probe ? PreviewStore::describe(*probe) : QString();
    }
    // Asks for the entry's pages with Enter, the dialog answering `answer`.
    void choose(int row, std::optional<pdf::PageChoice> answer) {
        // Queued before the key press, since the dialog takes its answer as it opens. std::nullopt
        // stands for Cancel. Enter goes to the list widget and acts on the selected row, hence the
        // selection first.
        h.dialogs().pageChoices.push_back(std::move(answer));
        h.select(row);
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_Return);
    }
};

// The rightmost column of the picture that is not its background (the top left pixel's
// colour), or -1.
int inkEnd(const QImage& image) {
    // The picture must not be empty, and its top left pixel must be free of ink, or background and
    // ink change places.
    const QRgb background = image.pixel(0, 0);
    // Scans from the right, so the first column holding a differing pixel is the answer: ink in
    // columns 4 to 90 of a picture 200 wide gives 90.
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) != background)
                return x;
        }
    }
    return -1;
}

// The darkest grey between two columns of the picture.
int darkest(const QImage& image, int from, int to) {
    // 255 is white, and also the result when the clamped range holds no column. Both ends are
    // included. A higher result means fainter ink, which supposes dark text on a light ground.
    int least = 255;
    for (int x = std::max(0, from); x <= std::min(to, image.width() - 1); ++x) {
        for (int y = 0; y < image.height(); ++y)
            least = std::min(least, qGray(image.pixel(x, y)));
    }
    return least;
}

// Compares columns 0 to `to`, both included, over the height of `a`; `b` must be at least as large
// there.
bool sameColumns(const QImage& a, const QImage& b, int to) {
    for (int x = 0; x <= to; ++x) {
        for (int y = 0; y < a.height(); ++y) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
        }
    }
    return true;
}

// Acts on the next popup menu once it is open.
void whenMenuOpen(std::function<void(QMenu*)> act) {
    // A timer is used because a menu may run an event loop of its own and hold the caller until it
    // closes; the timer still fires inside that loop. Call this before opening the menu, and only
    // where one will open, as the timer keeps polling until it finds a popup menu.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // Stopped before act() runs, because key events sent there can spin the event loop and
            // the timer would act a second time. It is deleted later, not here, since this code
            // runs from its own signal.
            timer->stop();
            timer->deleteLater();
            act(menu);
        }
    });
    timer->start();
}

}  // namespace

// QTest runs each private slot as a test, and a slot ending in _data fills the table for the one
// it is named after. Each test builds its own window, so none depends on the entries another left
// behind.
class TestMergeList : public QObject {
    Q_OBJECT

  private slots:
    void editing_data();
    void editing();
    void removalAsksFirst();
    void movedEntryStaysSelected();
    void emptyListSaysWhatItTakes();
    void pagesAskedOfTheEntry_data();
    void pagesAskedOfTheEntry();
    void choiceDrawnAfterThePath();
    void choiceGoesWithItsEntry();
};

// `selected` is -1 when no entry is selected, and `questions` counts the dialogs shown, whatever
// their kind. The paths are only text here: no row creates a file.
void TestMergeList::editing_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("saveDir");
    QTest::addColumn<int>("questions");

    QTest::newRow("additions append in the dialog's order")
        << u"add /a/1.pdf,/a/2.pdf; add /b/3.pdf,/b/4.pdf"_qs
        << QStringList{u"/a/1.pdf"_qs, u"/a/2.pdf"_qs, u"/b/3.pdf"_qs, u"/b/4.pdf"_qs} << -1
        << u"/a"_qs << 0;
    // The two files lie in different folders, so the expected folder shows which of them decides.
    QTest::newRow("save folder from the first chosen file")
        << u"add /x/日本語/1.pdf,/y/2.pdf"_qs << QStringList{u"/x/日本語/1.pdf"_qs, u"/y/2.pdf"_qs}
        << -1 << u"/x/日本語"_qs << 0;
    // The folder of a file in the root is "/", not an empty string.
    QTest::newRow("file in the root")
        << u"add /1.pdf"_qs << QStringList{u"/1.pdf"_qs} << -1 << u"/"_qs << 0;
    // Duplicates are kept, as merging a file twice is allowed by the list.
    QTest::newRow("same file twice")
        << u"add /a/1.pdf; add /a/1.pdf"_qs << QStringList{u"/a/1.pdf"_qs, u"/a/1.pdf"_qs} << -1
        << u"/a"_qs << 0;
    QTest::newRow("cancelled addition") << u"add-cancel"_qs << QStringList{} << -1 << u""_qs << 0;
    QTest::newRow("cancelled addition to a list")
        << u"add /a/1.pdf; select 0; add-cancel"_qs << QStringList{u"/a/1.pdf"_qs} << 0 << u"/a"_qs
        << 0;
    // An OK is queued, yet both entries stay and no dialog is counted: the answer is never asked
    // for.
    QTest::newRow("remove with nothing selected asks nothing")
        << u"add /a/1.pdf,/a/2.pdf; remove-ok"_qs << QStringList{u"/a/1.pdf"_qs, u"/a/2.pdf"_qs}
        << -1 << u"/a"_qs << 0;
    QTest::newRow("remove on OK, then nothing selected")
        << u"add /a/1.pdf,/a/2.pdf,/a/3.pdf; select 1; remove-ok"_qs
        << QStringList{u"/a/1.pdf"_qs, u"/a/3.pdf"_qs} << -1 << u"/a"_qs << 1;
    QTest::newRow("remove the last entry") << u"add /a/1.pdf,/a/2.pdf; select 1; remove-ok"_qs
                                           << QStringList{u"/a/1.pdf"_qs} << -1 << u"/a"_qs << 1;
    QTest::newRow("remove cancelled")
        << u"add /a/1.pdf,/a/2.pdf; select 0; remove-cancel"_qs
        << QStringList{u"/a/1.pdf"_qs, u"/a/2.pdf"_qs} << 0 << u"/a"_qs << 1;
    // The folder set by the first addition outlives its entry: adding /b/2.pdf to the emptied list
    // leaves it at /a.
    QTest::newRow("emptied list keeps its save folder")
        << u"add /a/1.pdf; select 0; remove-ok; add /b/2.pdf"_qs << QStringList{u"/b/2.pdf"_qs}
        << -1 << u"/a"_qs << 1;
    // The selection must follow the entry for the second press to move it on: row 2 goes to 1,
    // then to 0. If the selection stayed on row 2, the second press would move another file.
    QTest::newRow("up twice") << u"add /a/1.pdf,/a/2.pdf,/a/3.pdf; select 2; up; up"_qs
                              << QStringList{u"/a/3.pdf"_qs, u"/a/1.pdf"_qs, u"/a/2.pdf"_qs} << 0
                              << u"/a"_qs << 0;
    QTest::newRow("down twice") << u"add /a/1.pdf,/a/2.pdf,/a/3.pdf; select 0; down; down"_qs
                                << QStringList{u"/a/2.pdf"_qs, u"/a/3.pdf"_qs, u"/a/1.pdf"_qs} << 2
                                << u"/a"_qs << 0;
    QTest::newRow("up on the top entry")
        << u"add /a/1.pdf,/a/2.pdf; select 0; up"_qs << QStringList{u"/a/1.pdf"_qs, u"/a/2.pdf"_qs}
        << 0 << u"/a"_qs << 0;
    QTest::newRow("down on the last entry")
        << u"add /a/1.pdf,/a/2.pdf; select 1; down"_qs
        << QStringList{u"/a/1.pdf"_qs, u"/a/2.pdf"_qs} << 1 << u"/a"_qs << 0;
    QTest::newRow("moves with nothing selected")
        << u"add /a/1.pdf,/a/2.pdf; up; down"_qs << QStringList{u"/a/1.pdf"_qs, u"/a/2.pdf"_qs}
        << -1 << u"/a"_qs << 0;
    QTest::newRow("moves in a list of one") << u"add /a/1.pdf; select 0; up; down"_qs
                                            << QStringList{u"/a/1.pdf"_qs} << 0 << u"/a"_qs << 0;
    QTest::newRow("moves leave the save folder")
        << u"add /a/1.pdf; add /b/2.pdf; select 1; up"_qs
        << QStringList{u"/b/2.pdf"_qs, u"/a/1.pdf"_qs} << 0 << u"/a"_qs << 0;
    QTest::newRow("folder picked by hand stays")
        << u"add /a/1.pdf; folder /z; add /b/2.pdf"_qs
        << QStringList{u"/a/1.pdf"_qs, u"/b/2.pdf"_qs} << -1 << u"/z"_qs << 0;
    // A folder chosen by hand takes precedence over the first file's folder even when it was
    // chosen earlier.
    QTest::newRow("folder picked before any file")
        << u"folder /z; add /a/1.pdf"_qs << QStringList{u"/a/1.pdf"_qs} << -1 << u"/z"_qs << 0;
    QTest::newRow("cancelled folder dialog")
        << u"add /a/1.pdf; folder-cancel"_qs << QStringList{u"/a/1.pdf"_qs} << -1 << u"/a"_qs << 0;
}

void TestMergeList::editing() {
    // QFETCH finds a column by the variable's name, and the type must be the one given to
    // addColumn.
    QFETCH(QString, script);
    QFETCH(QStringList, entries);
    QFETCH(int, selected);
    QFETCH(QString, saveDir);
    QFETCH(int, questions);
    Harness h;
    run(h, script);
    QCOMPARE(h.entries(), entries);
    QCOMPARE(h.selectedRow(), selected);
    QCOMPARE(h.label("merge_save_dir_label"), saveDir);
    QCOMPARE(static_cast<int>(h.dialogs().shown.size()), questions);
}

void TestMergeList::removalAsksFirst() {
    Harness h;
    run(h, u"add /a/1.pdf; select 0; remove-cancel"_qs);
    // The question is counted even though it was cancelled; its kind, title and text are then
    // checked word for word.
    QCOMPARE(h.dialogs().shown.size(), size_t(1));
    QCOMPARE(h.dialogs().shown[0].kind, u"question"_qs);
    QCOMPARE(h.dialogs().shown[0].title, u"確認"_qs);
    QCOMPARE(h.dialogs().shown[0].text, u"選択したファイルをリストから削除しますか？"_qs);
}

void TestMergeList::movedEntryStaysSelected() {
    // After a move the list shows the moved entry as the current, selected one, so the
    // keyboard and the next press both act on it.
    Harness h;
    run(h, u"add /a/1.pdf,/a/2.pdf,/a/3.pdf; select 0; down"_qs);
    // Qt keeps the current item apart from the selected ones: keys act from the first, while the
    // second is what is highlighted. A move could update one and miss the other, so both are
    // checked.
    QCOMPARE(h.list()->currentRow(), 1);
    QCOMPARE(h.list()->selectedItems().size(), 1);
    QCOMPARE(h.list()->selectedItems().first()->text(), u"/a/1.pdf"_qs);
    // A second script goes on with the same window, so row 1 is the entry moved above.
    run(h, u"select 1; remove-ok"_qs);
    QCOMPARE(h.list()->selectedItems().size(), 0);
}

// The empty list draws what it takes (and says it to screen readers); entries take its place.
void TestMergeList::emptyListSaysWhatItTakes() {
    ShownWindow w;
    const QString hint = u"ここに PDF をドラッグ＆ドロップ、または「ファイル選択」"_s;
    QCOMPARE(MergeList::emptyHint(), hint);
    QCOMPARE(w.list()->count(), 0);  // a hint, not an entry
    // Queried once and asked again after each change, so the later checks show that the
    // description follows the list: the hint, then nothing, then the hint again.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(w.list());
    QCOMPARE(access->text(QAccessible::Name), u"結合するファイルの一覧"_s);
    QCOMPARE(access->text(QAccessible::Description), hint);
    const QImage empty = w.list()->viewport()->grab().toImage();
    // Only shows that something is drawn in the empty list; the wording is checked through
    // emptyHint() and the description.
    QVERIFY(inkEnd(empty) > 0);

    w.h.addFiles({u"/a/1.pdf"_s});
    QCOMPARE(access->text(QAccessible::Description), QString());
    const QImage listed = w.list()->viewport()->grab().toImage();
    // The middle of the list, where the hint was, is blank now.
    const int middle = listed.height() / 2;
    // One line of pixels across the middle is enough, as the single entry sits at the top. It is
    // compared with its own first pixel, so the background colour does not matter.
    bool blank = true;
    for (int x = 0; x < listed.width(); ++x)
        blank = blank && listed.pixel(x, middle) == listed.pixel(0, middle);
    QVERIFY(blank);

    w.h.select(0);
    // The removal asks for confirmation, and without this OK the entry would stay.
    w.h.dialogs().answers.push_back(true);
    w.h.click("merge_remove_pdf");
    QCOMPARE(access->text(QAccessible::Description), hint);
}

void TestMergeList::pagesAskedOfTheEntry_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("asked");  // the entry asked about; -1 for none
    QTest::newRow("double-click") << u"double-click"_s << 1;
    QTest::newRow("Enter on the selected entry") << u"enter"_s << 1;
    QTest::newRow("Enter on the keypad") << u"keypad-enter"_s << 1;
    QTest::newRow("context menu") << u"menu"_s << 1;
    QTest::newRow("context menu from the keyboard") << u"keyboard-menu"_s << 1;
    QTest::newRow("double-click below the entries") << u"double-click-below"_s << -1;
    QTest::newRow("Enter with nothing selected") << u"enter-none"_s << -1;
    QTest::newRow("context menu below the entries") << u"menu-below"_s << -1;
    QTest::newRow("context menu, dismissed") << u"menu-dismissed"_s << -1;
}

// The entry's pages are asked for from the entry itself: the dialog is opened for it, and it
// is the selected entry then.
void TestMergeList::pagesAskedOfTheEntry() {
    QFETCH(QString, how);
    QFETCH(int, asked);
    ShownWindow w;
    const QStringList files{u"/a/1.pdf"_s, u"/a/2.pdf"_s, u"/a/3.pdf"_s};
    w.h.addFiles(files);
    MergeList* list = w.list();
    // Entry 1, the middle one of three, is the target, so acting on the first or last entry by
    // mistake would show.
    const QPoint onEntry = list->visualItemRect(list->item(1)).center();
    // 40 pixels under the bottom of the last entry, where the viewport holds no item.
    const QPoint below(onEntry.x(), list->visualItemRect(list->item(2)).bottom() + 40);
    QStringList menuTexts;
    // Sets the timer first and then sends the event, because the menu may hold sendEvent() until
    // it is closed. menuTexts is captured by reference and must outlive the menu, as a local of
    // the test does.
    const auto openMenu = [&](QContextMenuEvent::Reason reason, QPoint at, bool pick) {
        whenMenuOpen([&menuTexts, pick](QMenu* menu) {
            for (QAction* action : menu->actions())
                menuTexts.append(action->text());
            // Found by object name, not by position or text. Making it the active action lets
            // Enter trigger it; without `pick`, Escape closes the menu and nothing is chosen.
            if (pick)
                menu->setActiveAction(menu->findChild<QAction*>(u"merge_choose_pages"_s));
            QTest::keyClick(menu, pick ? Qt::Key_Return : Qt::Key_Escape);
        });
        // A right click reaches the viewport, whereas the menu key goes to the focused widget, the
        // list itself. The point is taken as relative to that same widget when mapped to the
        // screen.
        QWidget* target = reason == QContextMenuEvent::Mouse ? list->viewport() : list;
        QContextMenuEvent event(reason, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
    };
    list->setFocus();
    if (how == u"double-click") {
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, onEntry);
    } else if (how == u"double-click-below") {
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, below);
    } else if (how == u"enter" || how == u"keypad-enter") {
        w.h.select(1);
        // The main key sends Key_Return; the keypad's sends Key_Enter with the keypad modifier.
        // Both have to open the dialog.
        QTest::keyClick(list, how == u"enter" ? Qt::Key_Return : Qt::Key_Enter,
                        how == u"enter" ? Qt::NoModifier : Qt::KeypadModifier);
    } else if (how == u"enter-none") {
        QTest::keyClick(list, Qt::Key_Return);
    } else if (how == u"menu" || how == u"menu-dismissed") {
        openMenu(QContextMenuEvent::Mouse, onEntry, how == u"menu");
    } else if (how == u"keyboard-menu") {
        w.h.select(1);
        // The point sent is the middle of the list, not that of entry 1, so the selection made
        // above has to decide the entry.
        openMenu(QContextMenuEvent::Keyboard, list->rect().center(), true);
    } else if (how == u"menu-below") {
        // Sent directly and not through openMenu(), whose timer would go on waiting for a menu
        // that must not open.
        QContextMenuEvent event(QContextMenuEvent::Mouse, below,
                                list->viewport()->mapToGlobal(below));
        QApplication::sendEvent(list->viewport(), &event);
        QVERIFY(!QApplication::activePopupWidget());
    }
    // Closing may take a few turns of the event loop, hence the retries. "menu-below" passes here
    // at once.
    if (how.startsWith(u"menu") || how == u"keyboard-menu")
        QTRY_VERIFY(!QApplication::activePopupWidget());
    // Also proves that the menu opened: otherwise the list of texts would be empty. A second
    // action in the menu would fail this too.
    if (how == u"menu" || how == u"keyboard-menu" || how == u"menu-dismissed")
        QCOMPARE(menuTexts, QStringList{u"ページの指定と回転…"_s});
    if (asked < 0) {
        QCOMPARE(w.h.dialogs().pageRequests.size(), size_t(0));
        return;
    }
    QCOMPARE(w.h.dialogs().pageRequests.size(), size_t(1));
    QCOMPARE(w.h.dialogs().pageRequests[0].file, files[asked]);
    // An entry nobody has chosen pages for is offered to the dialog as every page.
    QVERIFY(w.h.dialogs().pageRequests[0].current.isEveryPage());
    QCOMPARE(w.h.selectedRow(), asked);
    QVERIFY(w.h.dialogs().shown.empty());
    QCOMPARE(w.h.entries(), files);  // Cancel (no answer scripted) changes nothing
}

// The choice is drawn after the path, dimmer, and the path stays the entry's text; every
// page without a turn draws nothing again.
void TestMergeList::choiceDrawnAfterThePath() {
    ShownWindow w;
    const QString file = u"/a/契約書.pdf"_s;
    w.h.addFiles({file, u"/a/other.pdf"_s});
    // Both pictures are taken before any choice exists and serve as references to the end of the
    // test.
    const QImage before = w.drawn(0);
    const QImage otherBefore = w.drawn(1);
    const int pathEnd = inkEnd(before);
    QVERIFY(pathEnd > 0);

    // Pages count from 0 here and from 1 in the words shown: 0, 1, 2 and 4 of 10 pages read "1–3,
    // 5", the run of three joined into a range.
    w.choose(0, pdf::makeChoice({0, 1, 2, 4}, 90, 10));
    QCOMPARE(w.h.entries()[0], file);
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    QCOMPARE(w.list()->choice(0).pages, (std::vector<int>{0, 1, 2, 4}));
    QCOMPARE(w.list()->choice(0).turn, 90);
    QCOMPARE(w.list()->choice(0).pageCount, 10);
    const QImage after = w.drawn(0);
    QVERIFY(sameColumns(before, after, pathEnd));  // the path drawn where it was, as it was
    QVERIFY(inkEnd(after) > pathEnd + 50);         // and more after it
    // The higher grey is the lighter one: if the path's darkest pixel is 0, the choice's must be
    // above 40. The range starts 3 columns past the path to keep its edge out, and a failure
    // prints both values.
    QVERIFY2(darkest(after, pathEnd + 3, after.width()) > darkest(after, 0, pathEnd) + 40,
             qPrintable(u"%1 %2"_s.arg(darkest(after, pathEnd + 3, after.width()))
                            .arg(darkest(after, 0, pathEnd))));
    // The choice takes the first line of the description and the preview's words follow. An entry
    // without a choice has the preview's words alone, with no empty line before them.
    QCOMPARE(w.description(0), u"1–3, 5 ページ ・ 右に 90°\n"_s + w.words(0));
    QCOMPARE(w.description(1), w.words(1));
    QCOMPARE(w.drawn(1), otherBefore);

    // Opened again, the dialog starts from the entry's choice; Cancel keeps it.
    w.choose(0, std::nullopt);
    QCOMPARE(w.h.dialogs().pageRequests.back().current.pages, (std::vector<int>{0, 1, 2, 4}));
    QCOMPARE(w.h.dialogs().pageRequests.back().current.turn, 90);
    QCOMPARE(w.list()->choice(0).pages, (std::vector<int>{0, 1, 2, 4}));
    QCOMPARE(w.drawn(0), after);

    // Only turned: the turn alone is drawn.
    w.choose(0, pdf::makeChoice({}, 270, 10));
    // No page listed stands for every page, and a turn of 270° to the right is worded as 90° to
    // the left.
    QCOMPARE(w.description(0), u"全ページ ・ 左に 90°\n"_s + w.words(0));
    QVERIFY(inkEnd(w.drawn(0)) > pathEnd + 50);

    // Every page, no turn: no choice, nothing drawn.
    w.choose(0, pdf::makeChoice({}, 0, 10));
    QVERIFY(w.list()->choice(0).isEveryPage());
    // The role's data is gone altogether, not replaced by a choice that happens to mean every
    // page.
    QVERIFY(!w.list()->item(0)->data(MergeList::kChoiceRole).isValid());
    QCOMPARE(w.drawn(0), before);
    QCOMPARE(w.description(0), w.words(0));
}

// The choice is the entry's own: it goes where the entry goes (buttons, Alt+arrows, dragging),
// and a file listed twice has two choices of its own.
void TestMergeList::choiceGoesWithItsEntry() {
    ShownWindow w;
    const QString a = u"/a/a.pdf"_s, b = u"/a/b.pdf"_s;
    // The same path stands in rows 0 and 2, so a choice stored by path would give both rows the
    // same one.
    w.h.addFiles({a, b, a});
    w.choose(0, pdf::makeChoice({2}, 0, 5));
    // The order of the pages is part of the choice: {4, 3} reads "5, 4" and is neither sorted nor
    // joined into a range.
    w.choose(2, pdf::makeChoice({4, 3}, 180, 5));
    const auto choices = [&w] {
        QStringList words;
        for (int row = 0; row < w.list()->count(); ++row)
            words.append(pdf::describeChoice(w.list()->choice(row)));
        return words;
    };
    // Takes the first line only. For an entry without a choice that line comes from the preview's
    // words, so the checks look only at rows that have a choice.
    const auto descriptions = [&w] {
        QStringList words;
        for (int row = 0; row < w.list()->count(); ++row)
            words.append(w.description(row).section(u'\n', 0, 0));
        return words;
    };
    const QString first = u"3 ページ"_s, second = u"5, 4 ページ ・ 180°"_s;
    QCOMPARE(choices(), QStringList({first, QString(), second}));
    QCOMPARE(descriptions().at(0), first);
    QCOMPARE(descriptions().at(2), second);
    QCOMPARE(w.h.dialogs().pageRequests.back().file, a);
    // Row 0 already had page 3 chosen for this same file when row 2's dialog opened.
    QVERIFY(w.h.dialogs().pageRequests.back().current.isEveryPage());  // not the other's

    w.h.select(0);
    w.h.click("merge_move_down");
    QCOMPARE(w.h.entries(), QStringList({b, a, a}));
    QCOMPARE(choices(), QStringList({QString(), first, second}));
    QCOMPARE(descriptions().at(1), first);

    w.list()->setFocus();
    // Swaps the two entries of the same file, so the paths read the same as before and only the
    // choices show the move.
    QTest::keyClick(w.list(), Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(choices(), QStringList({QString(), second, first}));
    // The selection follows the entry from row 2 to 1 and then to 0, which brings back the
    // starting order.
    QTest::keyClick(w.list(), Qt::Key_Up, Qt::AltModifier);
    QTest::keyClick(w.list(), Qt::Key_Up, Qt::AltModifier);
    QCOMPARE(w.h.entries(), QStringList({a, b, a}));
    QCOMPARE(choices(), QStringList({first, QString(), second}));

    // Dragged from the top to the bottom.
    QMimeData* dragged = w.list()->model()->mimeData({w.list()->model()->index(0, 0)});
    // The model has to offer some format for the row, or there would be nothing to drop.
    QVERIFY(dragged->formats().size() > 0);
    const QPoint last = w.list()->visualItemRect(w.list()->item(2)).center();
    // The drag is played by sending its events to the viewport, with no real mouse drag. The enter
    // event goes first, as in a real drag, and the events only point to the mime data, so it is
    // deleted after the drop.
    QDragEnterEvent enter(last, Qt::CopyAction | Qt::MoveAction, dragged, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(w.list()->viewport(), &enter);
    QDropEvent drop(last, Qt::CopyAction | Qt::MoveAction, dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.list()->viewport(), &drop);
    delete dragged;
    // Dropped on the centre of the last entry, the dragged one lands after it: a, b, a becomes b,
    // a, a, told apart again by the choices.
    QCOMPARE(w.h.entries(), QStringList({b, a, a}));
    QCOMPARE(choices(), QStringList({QString(), second, first}));
    QCOMPARE(descriptions().at(2), first);
    // The page count is part of the choice and has to survive the drag along with the pages.
    QCOMPARE(w.list()->choice(2).pageCount, 5);

    // Removing an entry takes its choice with it, and only its own.
    w.h.select(1);
    // Row 1 holds the choice "5, 4" and shares its path with row 2, whose "3" must remain.
    w.h.dialogs().answers.push_back(true);
    w.h.click("merge_remove_pdf");
    QCOMPARE(choices(), QStringList({QString(), first}));
}

// Supplies main() with the application object that widgets need. The .moc file is included after
// it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestMergeList)
#include "test_merge_list.moc"
