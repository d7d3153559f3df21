// A long run shows how far it has come, also inside one big input, and can be stopped there;
// an input that changes while it is read ends the run with its own message.

#include "tests/support/fixtures.h"
#include "tests/support/harness.h"

#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using fixture::filesIn;

class TestProgress : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void stopInsideOneBigInput();
    void realProgressWindowShowsAndStops();
    void inputChangedDuringTheRun_data();
    void inputChangedDuringTheRun();

  private:
    QTemporaryDir dir_;
    QString big_;  // enough pages that copying them takes a good part of a second
};

void TestProgress::initTestCase() {
    big_ = dir_.filePath(u"大きい.pdf"_qs);
    fixture::writeMarkedPdf(big_, "p", 20000);
}

void TestProgress::stopInsideOneBigInput() {
    QTemporaryDir out;
    Harness h;
    h.addFiles({big_});
    h.dialogs().folders.push_back(out.path());
    h.click("merge_select_dir");
    // Stop as soon as the window hears how far the copy of the one input has come.
    h.dialogs().onProgress = [](const QString& text) { return !text.contains(u"%）"_qs); };
    h.click("merge_run");
    const QStringList& texts = h.dialogs().progressTexts;
    QVERIFY2(!texts.isEmpty() && texts.back().startsWith(u"ファイルを読み込んでいます（1 / 1、"_qs),
             qPrintable(texts.join(u" | "_qs)));
    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    QCOMPARE(h.dialogs().shown[0].title, u"中止"_qs);
    QCOMPARE(filesIn(out.path()), QStringList());
}

void TestProgress::realProgressWindowShowsAndStops() {
    QTemporaryDir out;
    Harness h;
    h.dialogs().realProgress = true;
    h.chooseSplitFile(big_);
    h.dialogs().folders.push_back(out.path());
    h.click("split_select_dir");

    // While the run works, the window's events go on: find the progress window once it
    // shows, read it, and press its stop button as the user would.
    QString shownText;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = h.window().findChild<QProgressDialog*>(u"progress_dialog"_qs);
        if (!dialog || !dialog->isVisible() || dialog->value() < 1)
            return;
        shownText = dialog->labelText();
        const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
        QVERIFY(!buttons.isEmpty());
        QCOMPARE(buttons.first()->text(), u"中止"_qs);
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        watcher.stop();
    });
    watcher.start(20);
    h.click("split_run");

    QVERIFY2(shownText.startsWith(u"ページを保存しています（"_qs), qPrintable(shownText));
    QCOMPARE(h.dialogs().kinds(), QStringList{u"information"_qs});
    QCOMPARE(h.dialogs().shown[0].title, u"中止"_qs);
    // The stop may come with the report of the first page taken (on a busy machine the window
    // shows before any page is written): none is saved then, and the message says so.
    const int written = static_cast<int>(filesIn(out.path()).size());
    QVERIFY2(written < 20000, qPrintable(QString::number(written)));
    QVERIFY2(h.dialogs().shown[0].text.contains(u"%1 / 20000"_qs.arg(written)),
             qPrintable(h.dialogs().shown[0].text));
    QVERIFY(!h.window().findChild<QProgressDialog*>(u"progress_dialog"_qs));
}

void TestProgress::inputChangedDuringTheRun_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("when");  // the progress text at which the input changes
    QTest::newRow("merge, while writing") << u"merge"_qs << u"保存しています"_qs;
    QTest::newRow("split, before the second page") << u"split"_qs << u"（2 / 3）"_qs;
}

void TestProgress::inputChangedDuringTheRun() {
    QFETCH(QString, mode);
    QFETCH(QString, when);
    QTemporaryDir in, out;
    const QString input = in.filePath(u"編集中.pdf"_qs);
    fixture::writeMarkedPdf(input, "e", 3);
    Harness h;
    bool changed = false;
    h.dialogs().onProgress = [&](const QString& text) {
        if (!changed && text.contains(when)) {
            QFile file(input);  // another program saves the file again
            changed = file.open(QIODevice::Append) && file.write("\n% more\n") > 0;
        }
        return true;
    };
    h.dialogs().folders.push_back(out.path());
    if (mode == u"merge") {
        h.addFiles({input});
        h.click("merge_select_dir");
        h.click("merge_run");
    } else {
        h.chooseSplitFile(input);
        h.click("split_select_dir");
        h.click("split_run");
    }
    QVERIFY(changed);
    QCOMPARE(h.dialogs().kinds(), QStringList{u"error"_qs});
    const QString text = h.dialogs().shown[0].text;
    QVERIFY2(text.contains(u"「"_qs + input + u"」は読み込み中に変更されました"_qs),
             qPrintable(text));
    // What was written before the change stays; nothing after it.
    QCOMPARE(filesIn(out.path()),
             mode == u"merge" ? QStringList() : QStringList{u"編集中-div-001.pdf"_qs});
}

QTEST_MAIN(TestProgress)
#include "test_progress.moc"
