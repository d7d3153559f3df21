// The toolkit's own dialogs (not the platform's), driven as a person would.

#include "app/dialogs.h"
#include "app/pdftoolgui.h"
#include "tests/support/fixtures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Acts on the next modal dialog once it is open, as the user would.
template <typename Dialog>
void whenOpen(std::function<void(Dialog*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Makes the selection with `select`, then presses the dialog's Open (or Choose) button once
// the dialog has taken it in: once it holds the files of `selection`, in whatever order.
// The dialog reads folders in the background and may drop a selection made before it has
// read the folder, or put the files in the folder's order once it has; then the selection is
// made again, as a user would retype it. Watches on until the dialog has closed: a warning
// box it raises instead is closed and the dialog cancelled, so the test fails rather than
// hangs. Gives up after 500 looks.
void pressOpen(QFileDialog* dialog, const QStringList& selection, std::function<void()> select) {
    select();
    auto* timer = new QTimer;
    timer->setInterval(20);
    auto tries = std::make_shared<int>(0);
    auto pressed = std::make_shared<bool>(false);
    QPointer<QFileDialog> guard(dialog);
    QObject::connect(timer, &QTimer::timeout, [=, select = std::move(select)] {
        const auto stop = [timer] {
            timer->stop();
            timer->deleteLater();
        };
        if (!guard || !guard->isVisible())
            return stop();
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            qWarning("the file dialog said: %s", qPrintable(box->text()));
            box->reject();
            guard->reject();
            return stop();
        }
        auto* buttons = guard->findChild<QDialogButtonBox*>(u"buttonBox"_qs);
        QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!*pressed && open && open->isEnabled() &&
            sorted(guard->selectedFiles()) == sorted(selection)) {
            *pressed = true;
            open->click();
        } else if (!*pressed && *tries % 25 == 24) {
            select();
            ++*tries;
        } else if (++*tries > 500) {
            qWarning("gave up: Open %s, selected %s",
                     open && open->isEnabled() ? "enabled" : "not enabled",
                     qPrintable(guard->selectedFiles().join(u'|')));
            guard->reject();
            stop();
        }
    });
    timer->start();
}

void touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

}  // namespace

class TestRealDialogs : public QObject {
    Q_OBJECT

  private slots:
    void severalFilesInTheOrderPicked();
    void oneFileThroughTheWindow();
    void folderThroughTheWindow();
    void cancelledDialogGivesNothing();
    void questionAnswers_data();
    void questionAnswers();
    void errorAndInformationBoxes();

  private:
    QtDialogs dialogs_{QFileDialog::DontUseNativeDialog};
};

// The program keeps the files in the order the dialog hands them over. Which order that is
// belongs to the dialog: the order typed when it takes the names as typed, the folder's order
// when it has listed the folder and marked them there, which depends on when its background
// listing ends. So the order is read from the dialog as it closes, and the names typed are
// left as the only selection where the dialog allows it.
void TestRealDialogs::severalFilesInTheOrderPicked() {
    QTemporaryDir dir;
    touch(dir.filePath(u"a.pdf"_qs));
    touch(dir.filePath(u"見積書.pdf"_qs));
    touch(dir.filePath(u"notes.txt"_qs));
    const QStringList typed{dir.filePath(u"見積書.pdf"_qs), dir.filePath(u"a.pdf"_qs)};
    QStringList filters, handedOver;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        mode = dialog->fileMode();
        QObject::connect(dialog, &QFileDialog::filesSelected,
                         [&](const QStringList& files) { handedOver = files; });
        pressOpen(dialog, typed, [&, dialog] {
            dialog->setDirectory(dir.path());
            dialog->selectFile(u"\"見積書.pdf\" \"a.pdf\""_qs);  // typed as a user would
            // With nothing marked in the list, the dialog hands over the names as typed.
            if (auto* list = dialog->findChild<QAbstractItemView*>(u"listView"_qs))
                list->selectionModel()->clearSelection();
        });
    });
    const QStringList picked = dialogs_.openPdfFiles(nullptr);
    QCOMPARE(filters, QStringList{u"PDF (*.pdf)"_qs});
    QCOMPARE(mode, QFileDialog::ExistingFiles);
    qInfo("the dialog handed over: %s", qPrintable(handedOver.join(u" | "_qs)));
    QCOMPARE(sorted(handedOver), sorted(typed));
    // In the dialog's order, in the system's own separators, as the window shows paths.
    QStringList expected;
    for (const QString& file : handedOver)
        expected.append(QDir::toNativeSeparators(file));
    QCOMPARE(picked, expected);
}

void TestRealDialogs::oneFileThroughTheWindow() {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"報告.pdf"_qs);
    touch(file);
    PDFToolGUI window(std::make_unique<QtDialogs>(QFileDialog::DontUseNativeDialog));
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QStringList filters;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
        mode = dialog->fileMode();
        filters = dialog->nameFilters();
        // The user types the file's whole path into the name field.
        pressOpen(dialog, {file}, [&, dialog] {
            if (auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_qs))
                name->setText(file);
        });
    });
    window.findChild<QPushButton*>(u"split_select_pdf"_qs)->click();
    QCOMPARE(mode, QFileDialog::ExistingFile);
    QCOMPARE(filters, QStringList{u"PDF (*.pdf)"_qs});
    QCOMPARE(window.findChild<QLabel*>(u"split_pdf_path_label"_qs)->text(),
             QDir::toNativeSeparators(file));
    QCOMPARE(window.findChild<QLabel*>(u"split_save_dir_label"_qs)->text(),
             QDir::toNativeSeparators(dir.path()));
}

void TestRealDialogs::folderThroughTheWindow() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"保存先"_qs);
    QVERIFY(QDir().mkdir(folder));
    PDFToolGUI window(std::make_unique<QtDialogs>(QFileDialog::DontUseNativeDialog));
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    whenOpen<QFileDialog>([&](QFileDialog* dialog) {
        mode = dialog->fileMode();
        // The user goes into the folder and chooses it.
        pressOpen(dialog, {folder}, [&, dialog] { dialog->setDirectory(folder); });
    });
    window.findChild<QPushButton*>(u"merge_select_dir"_qs)->click();
    QCOMPARE(mode, QFileDialog::Directory);
    QCOMPARE(window.findChild<QLabel*>(u"merge_save_dir_label"_qs)->text(),
             QDir::toNativeSeparators(folder));
}

void TestRealDialogs::cancelledDialogGivesNothing() {
    whenOpen<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    QCOMPARE(dialogs_.openPdfFiles(nullptr), QStringList());
    whenOpen<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    QCOMPARE(dialogs_.openPdfFile(nullptr), QString());
    whenOpen<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    QCOMPARE(dialogs_.chooseFolder(nullptr), QString());
}

void TestRealDialogs::questionAnswers_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("answer");
    QTest::newRow("OK") << int(QMessageBox::Ok) << true;
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
}

void TestRealDialogs::questionAnswers() {
    QFETCH(int, button);
    QFETCH(bool, answer);
    QString title, text;
    QMessageBox::StandardButtons buttons;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        box->button(QMessageBox::StandardButton(button))->click();
    });
    QCOMPARE(dialogs_.askOkCancel(nullptr, u"確認"_qs, u"消しますか？"_qs), answer);
    QCOMPARE(title, u"確認"_qs);
    QCOMPARE(text, u"消しますか？"_qs);
    QCOMPARE(buttons, QMessageBox::Ok | QMessageBox::Cancel);
}

void TestRealDialogs::errorAndInformationBoxes() {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
        icon = box->icon();
        title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    dialogs_.showError(nullptr, u"エラー"_qs, u"失敗"_qs);
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(title, u"エラー"_qs);
    whenOpen<QMessageBox>([&](QMessageBox* box) {
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    dialogs_.showInformation(nullptr, u"完了"_qs, u"終わり"_qs);
    QCOMPARE(icon, QMessageBox::Information);
}

QTEST_MAIN(TestRealDialogs)
#include "test_real_dialogs.moc"
