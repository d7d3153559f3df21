#include "tests/support/harness.h"

#include <QTest>

namespace {

// Runs a script of user actions, separated by ';':
//   add P,Q      "ファイル選択", choosing P and Q     add-cancel     cancels that dialog
//   select N     clicks entry N                      up / down      "↑" / "↓"
//   remove-ok    "リストから削除", answering OK        remove-cancel  ... answering Cancel
//   folder P     "保存先変更", choosing P             folder-cancel  cancels that dialog
void run(Harness& h, const QString& script) {
    for (const QString& step : script.split(u';', Qt::SkipEmptyParts)) {
        const QString verb = step.trimmed().section(u' ', 0, 0);
        const QString argument = step.trimmed().section(u' ', 1);
        if (verb == u"add") {
            h.addFiles(argument.split(u','));
        } else if (verb == u"add-cancel") {
            h.click("merge_add_pdf");
        } else if (verb == u"select") {
            h.select(argument.toInt());
        } else if (verb == u"up") {
            h.click("merge_move_up");
        } else if (verb == u"down") {
            h.click("merge_move_down");
        } else if (verb == u"remove-ok" || verb == u"remove-cancel") {
            h.dialogs().answers.push_back(verb == u"remove-ok");
            h.click("merge_remove_pdf");
            h.dialogs().answers.clear();
        } else if (verb == u"folder") {
            h.dialogs().folders.push_back(argument);
            h.click("merge_select_dir");
        } else if (verb == u"folder-cancel") {
            h.click("merge_select_dir");
        } else {
            qFatal("unknown step %s", qPrintable(step));
        }
    }
}

}  // namespace

class TestMergeList : public QObject {
    Q_OBJECT

  private slots:
    void editing_data();
    void editing();
    void removalAsksFirst();
    void movedEntryStaysSelected();
};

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
    QTest::newRow("save folder from the first chosen file")
        << u"add /x/日本語/1.pdf,/y/2.pdf"_qs << QStringList{u"/x/日本語/1.pdf"_qs, u"/y/2.pdf"_qs}
        << -1 << u"/x/日本語"_qs << 0;
    QTest::newRow("file in the root")
        << u"add /1.pdf"_qs << QStringList{u"/1.pdf"_qs} << -1 << u"/"_qs << 0;
    QTest::newRow("same file twice")
        << u"add /a/1.pdf; add /a/1.pdf"_qs << QStringList{u"/a/1.pdf"_qs, u"/a/1.pdf"_qs} << -1
        << u"/a"_qs << 0;
    QTest::newRow("cancelled addition") << u"add-cancel"_qs << QStringList{} << -1 << u""_qs << 0;
    QTest::newRow("cancelled addition to a list")
        << u"add /a/1.pdf; select 0; add-cancel"_qs << QStringList{u"/a/1.pdf"_qs} << 0 << u"/a"_qs
        << 0;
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
    QTest::newRow("emptied list keeps its save folder")
        << u"add /a/1.pdf; select 0; remove-ok; add /b/2.pdf"_qs << QStringList{u"/b/2.pdf"_qs}
        << -1 << u"/a"_qs << 1;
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
    QTest::newRow("folder picked before any file")
        << u"folder /z; add /a/1.pdf"_qs << QStringList{u"/a/1.pdf"_qs} << -1 << u"/z"_qs << 0;
    QTest::newRow("cancelled folder dialog")
        << u"add /a/1.pdf; folder-cancel"_qs << QStringList{u"/a/1.pdf"_qs} << -1 << u"/a"_qs << 0;
}

void TestMergeList::editing() {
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
    QCOMPARE(h.list()->currentRow(), 1);
    QCOMPARE(h.list()->selectedItems().size(), 1);
    QCOMPARE(h.list()->selectedItems().first()->text(), u"/a/1.pdf"_qs);
    run(h, u"select 1; remove-ok"_qs);
    QCOMPARE(h.list()->selectedItems().size(), 0);
}

QTEST_MAIN(TestMergeList)
#include "test_merge_list.moc"
