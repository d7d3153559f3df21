// The toolkit's own dialogs (not the platform's), driven as a person would.

#include "app/dialogs.h"
#include "app/file_label.h"
#include "app/page_dialog.h"
#include "app/pdftoolgui.h"
#include "app/preview_client.h"
#include "app/split_way_dialog.h"
#include "merge/merge_list.h"
#include "tests/support/fixtures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QInputMethodEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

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

// A window with the toolkit's own dialogs and `file` in its merge list, dropped there.
struct MergeWindow {
    PDFToolGUI window{std::make_unique<QtDialogs>(QFileDialog::DontUseNativeDialog)};
    MergeList* list = nullptr;
    explicit MergeWindow(const QString& file) {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the window was not exposed");
        list = window.findChild<MergeList*>(u"merge_list"_qs);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter({5, 5}, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDropEvent drop({5, 5}, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drop);
        if (list->count() != 1)
            qWarning("the file was not taken in: %d entries", int(list->count()));
    }
    // Opens the page dialog on the first entry, as Enter on it does; returns when it closes.
    void openPages() {
        list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
    }
};

// A window with the toolkit's own dialogs and `file` chosen in its split tab, dropped there.
struct SplitWindow {
    PDFToolGUI window{std::make_unique<QtDialogs>(QFileDialog::DontUseNativeDialog)};
    FileLabel* label = nullptr;
    explicit SplitWindow(const QString& file) {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the window was not exposed");
        window.findChild<QTabWidget*>(u"notebook"_qs)->setCurrentIndex(1);
        auto* tab = window.findChild<QWidget*>(u"split_tab"_qs);
        label = window.findChild<FileLabel*>(u"split_pdf_path_label"_qs);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter({5, 5}, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab, &enter);
        QDropEvent drop({5, 5}, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tab, &drop);
        if (label->text().isEmpty())
            qWarning("the file was not taken in");
    }
    // Opens the split way dialog, as Enter on the file does; returns when it closes.
    void openWay() {
        label->setFocus();
        QTest::keyClick(label, Qt::Key_Return);
    }
};

template <typename T>
T* in(QWidget* dialog, const char* name) {
    return dialog->findChild<T*>(QLatin1String(name));
}

// Types into a field as a person does: on the keys, or through the input method for what
// the keys cannot give (full-width digits and marks).
void type(QLineEdit* field, const QString& text) {
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        QTest::keyClicks(field, text);
        return;
    }
    QInputMethodEvent composed;
    composed.setCommitString(text);
    QApplication::sendEvent(field, &composed);
}

// Waits, inside the dialog, until `done` holds: false when it did not within a minute.
bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 60000);
}

// The file a row names that a run cannot read: "text", not a PDF; "password", one that needs
// a password. Any other kind writes nothing.
void writeUnreadable(const QString& kind, const QString& file) {
    if (kind == u"text") {
        fixture::writeFile(file, "PDFではありません\n");
    } else if (kind == u"password") {
        const QString plain = file + u".plain.pdf"_qs;
        fixture::writeMarkedPdf(plain, "p", 3);
        fixture::encrypt(plain, file, "secret");
    }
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
    void pageDialog_data();
    void pageDialog();
    void pageDialogForAFileNotRead_data();
    void pageDialogForAFileNotRead();
    void splitWayDialog();
    void splitWayDialogForAFileNotRead_data();
    void splitWayDialogForAFileNotRead();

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

void TestRealDialogs::pageDialog_data() {
    QTest::addColumn<bool>("previews");  // whether a helper draws pages
    QTest::newRow("with previews") << true;
    QTest::newRow("without previews (no poppler)") << false;
}

// The page dialog as a person uses it: what it says of the file, what it says of what is
// typed, the turn, the picture of the first chosen page turned, and OK, which gives the entry
// its choice.
void TestRealDialogs::pageDialog() {
    QFETCH(bool, previews);
    PreviewClient::setProgram(previews ? QStringLiteral(PDFTOOL_PREVIEW_STANDIN)
                                       : QStringLiteral("/nonexistent/pdftool-preview"));
    QTemporaryDir dir;
    const QString file = dir.filePath(u"業務委託契約書.pdf"_qs);
    fixture::writeMarkedPdf(file, "c", 10);
    MergeWindow w(file);

    struct Typed {
        QString problem;
        bool ok = false;
        QString heard;  // the field's accessible description
    };
    QMap<QString, Typed> typed;
    QString title, count, placeholder, caption, pictureText, pictureName;
    QStringList angles;
    QSize picture;
    bool modalToTheWindow = false, pictureDrawn = false;
    whenOpen<PageDialog>([&](PageDialog* dialog) {
        title = dialog->windowTitle();
        modalToTheWindow =
            dialog->windowModality() == Qt::WindowModal && dialog->parentWidget() == &w.window;
        auto* countLabel = in<QLabel>(dialog, "page_count");
        waitFor([&] { return countLabel->text() != u"ページ数を読み込んでいます…"_qs; });
        count = countLabel->text();
        auto* field = in<QLineEdit>(dialog, "page_range");
        placeholder = field->placeholderText();
        QPushButton* ok =
            in<QDialogButtonBox>(dialog, "page_dialog_buttons")->button(QDialogButtonBox::Ok);
        for (const QString& text : {u""_qs, u"12"_qs, u"0"_qs, u"a"_qs, u"3-x"_qs, u"-"_qs,
                                    u",,"_qs, u"8-"_qs, u"３－５、１"_qs}) {
            field->clear();
            type(field, text);
            typed[text] = {in<QLabel>(dialog, "page_range_problem")->text(), ok->isEnabled(),
                           field->accessibleDescription()};
        }
        auto* angle = in<QLabel>(dialog, "turn_angle");
        angles.append(angle->text());
        for (const char* button : {"turn_right", "turn_right", "turn_left", "turn_left",
                                   "turn_left", "turn_right", "turn_right"}) {
            in<QPushButton>(dialog, button)->click();
            angles.append(angle->text());
        }
        auto* shown = in<QLabel>(dialog, "page_picture");
        pictureDrawn = waitFor([&] {
            return !shown->pixmap().isNull() || shown->text() == u"プレビューを表示できません"_qs;
        });
        picture = shown->pixmap().size();
        pictureText = shown->text();
        pictureName = shown->accessibleName();
        caption = in<QLabel>(dialog, "page_picture_caption")->text();
        ok->click();
    });
    w.openPages();

    QCOMPARE(title, u"業務委託契約書.pdf"_qs);
    QVERIFY(modalToTheWindow);
    QCOMPARE(count, u"全 10 ページ"_qs);
    QCOMPARE(placeholder, u"例: 1-3, 5, 8-"_qs);
    const QString example = u"（例: 1-3, 5, 8-）"_qs;
    const QMap<QString, QString> problems{
        {u""_qs, QString()},
        {u"12"_qs, u"12 ページ目はありません（全 10 ページ）"_qs},
        {u"0"_qs, u"0 ページ目はありません（ページは 1 から数えます）"_qs},
        {u"a"_qs, u"「a」はページの指定として読めません"_qs + example},
        {u"3-x"_qs, u"「3-x」はページの指定として読めません"_qs + example},
        {u"-"_qs, u"「-」の前にも後にもページがありません"_qs + example},
        {u",,"_qs, u"「,」の前か後にページがありません"_qs + example},
        {u"8-"_qs, QString()},
        {u"３－５、１"_qs, QString()},
    };
    for (auto expected = problems.begin(); expected != problems.end(); ++expected) {
        const Typed& seen = typed.value(expected.key());
        QCOMPARE(seen.problem, *expected);
        QCOMPARE(seen.heard, *expected);  // what a screen reader hears of the field
        QCOMPARE(seen.ok, expected->isEmpty());
    }
    QCOMPARE(angles, QStringList({u"回転: なし"_qs, u"回転: 右に 90°"_qs, u"回転: 180°"_qs,
                                  u"回転: 右に 90°"_qs, u"回転: なし"_qs, u"回転: 左に 90°"_qs,
                                  u"回転: なし"_qs, u"回転: 右に 90°"_qs}));
    QVERIFY(pictureDrawn);
    QCOMPARE(caption, u"プレビュー: 3 ページ目"_qs);
    QCOMPARE(pictureName, u"プレビュー: 3 ページ目、右に 90°"_qs);
    if (previews) {
        // The stand-in draws page 3 (counted from 0: 2) 102 wide and 200 high: turned right.
        QCOMPARE(picture, QSize(200, 102));
    } else {
        QCOMPARE(pictureText, u"プレビューを表示できません"_qs);
    }
    // OK gave the entry the pages typed last and the turn.
    QCOMPARE(w.list->item(0)->text(), QDir::toNativeSeparators(file));
    const pdf::PageChoice choice = w.list->choice(0);
    QCOMPARE(choice.pages, (std::vector<int>{2, 3, 4, 0}));
    QCOMPARE(choice.turn, 90);
    QCOMPARE(choice.pageCount, 10);
    QVERIFY(w.list->item(0)
                ->data(Qt::AccessibleDescriptionRole)
                .toString()
                .startsWith(u"3–5, 1 ページ ・ 右に 90°\n全 10 ページ"_qs));

    // Opened again after the file lost pages, it starts from that choice, says what changed,
    // and what no longer fits; Cancel keeps the choice.
    fixture::writeMarkedPdf(file, "c", 4);
    QString again, againAngle, againCount, againProblem;
    bool againOk = true;
    whenOpen<PageDialog>([&](PageDialog* dialog) {
        auto* countLabel = in<QLabel>(dialog, "page_count");
        waitFor([&] { return countLabel->text() != u"ページ数を読み込んでいます…"_qs; });
        againCount = countLabel->text();
        again = in<QLineEdit>(dialog, "page_range")->text();
        againProblem = in<QLabel>(dialog, "page_range_problem")->text();
        againAngle = in<QLabel>(dialog, "turn_angle")->text();
        auto* buttons = in<QDialogButtonBox>(dialog, "page_dialog_buttons");
        againOk = buttons->button(QDialogButtonBox::Ok)->isEnabled();
        buttons->button(QDialogButtonBox::Cancel)->click();
    });
    w.openPages();
    QCOMPARE(againCount, u"全 4 ページ（ページを指定したときは全 10 ページでした）"_qs);
    QCOMPARE(again, u"3-5, 1"_qs);
    QCOMPARE(againProblem, u"5 ページ目はありません（全 4 ページ）"_qs);
    QVERIFY(!againOk);
    QCOMPARE(againAngle, u"回転: 右に 90°"_qs);
    QCOMPARE(w.list->choice(0).pages, choice.pages);
    QCOMPARE(w.list->choice(0).pageCount, 10);
}

void TestRealDialogs::pageDialogForAFileNotRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("turns");  // whether every page can still be turned
    QTest::newRow("not a PDF") << u"text"_qs << u"はPDFファイルではありません。"_qs << false;
    QTest::newRow("missing") << u"missing"_qs << u"が見つかりません。"_qs << false;
    QTest::newRow("needs a password")
        << u"password"_qs
        << u"パスワードで保護されているため、ページ数を読み取れません。ページの指定はできませんが、"
           "すべてのページを回転できます。"_qs
        << true;
}

// A file a run cannot read says why in the run's words and offers nothing to choose; one that
// needs a password is not looked into, but can be turned whole.
void TestRealDialogs::pageDialogForAFileNotRead() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    QFETCH(bool, turns);
    PreviewClient::setProgram(QStringLiteral(PDFTOOL_PREVIEW_STANDIN));
    QTemporaryDir dir;
    const QString file = dir.filePath(u"問題.pdf"_qs);
    writeUnreadable(kind, file);
    MergeWindow w(file);
    QString count;
    bool read = false, fieldShown = false, fieldEnabled = true, turnable = false, okEnabled = true,
         pictureShown = true;
    whenOpen<PageDialog>([&](PageDialog* dialog) {
        auto* countLabel = in<QLabel>(dialog, "page_count");
        read = waitFor([&] { return countLabel->text() != u"ページ数を読み込んでいます…"_qs; });
        count = countLabel->text();
        auto* field = in<QLineEdit>(dialog, "page_range");
        fieldShown = field->isVisible();
        fieldEnabled = field->isEnabled();
        auto* right = in<QPushButton>(dialog, "turn_right");
        turnable = right->isVisible() && right->isEnabled();
        pictureShown = in<QLabel>(dialog, "page_picture")->isVisible();
        auto* buttons = in<QDialogButtonBox>(dialog, "page_dialog_buttons");
        okEnabled = buttons->button(QDialogButtonBox::Ok)->isEnabled();
        if (turnable && okEnabled) {
            right->click();
            buttons->button(QDialogButtonBox::Ok)->click();
        } else {
            buttons->button(QDialogButtonBox::Cancel)->click();
        }
    });
    w.openPages();
    QVERIFY(read);
    QVERIFY2(count.contains(says), qPrintable(count));
    if (kind != u"password")  // the run's own words for the file
        QVERIFY2(count.contains(QDir::toNativeSeparators(file)), qPrintable(count));
    QVERIFY(!pictureShown);
    QCOMPARE(turnable, turns);
    QCOMPARE(okEnabled, turns);
    QCOMPARE(fieldShown, turns);  // shown, but nothing can be typed, for a protected file
    QVERIFY(!fieldEnabled || !fieldShown);
    const pdf::PageChoice choice = w.list->choice(0);
    QCOMPARE(choice.isEveryPage(), !turns);
    if (turns) {  // every page, turned; no page count to hold the file to
        QCOMPARE(choice.pages, std::vector<int>());
        QCOMPARE(choice.turn, 90);
        QCOMPARE(choice.pageCount, 0);
    }
}

namespace {

// What the split way dialog shows of the files of the way chosen in it, once it shows them.
struct Listed {
    QStringList files;
    QString summary;
    QString heard;  // the list's accessible description
    bool ok = false;
};

Listed listed(QDialog* dialog) {
    auto* files = in<QListWidget>(dialog, "split_way_files");
    auto* summary = in<QLabel>(dialog, "split_way_summary");
    waitFor([&] {
        return !summary->text().isEmpty() &&
               summary->text() != u"保存するファイルを数えています…"_qs &&
               !summary->text().startsWith(u"白紙のページを探しています"_qs);
    });
    Listed seen;
    for (int row = 0; row < files->count(); ++row)
        seen.files.append(files->item(row)->text());
    seen.summary = summary->text();
    seen.heard = files->accessibleDescription();
    seen.ok = in<QDialogButtonBox>(dialog, "split_way_buttons")
                  ->button(QDialogButtonBox::Ok)
                  ->isEnabled();
    return seen;
}

}  // namespace

// The split way dialog as a person uses it: what it says of the file, each way and the files it
// makes before anything is written, what the fields cannot take (OK waits), a way the file
// cannot have, and OK, which gives the split tab's file its way.
void TestRealDialogs::splitWayDialog() {
#ifdef PDFTOOL_PREVIEW_PROGRAM
    PreviewClient::setProgram(QStringLiteral(PDFTOOL_PREVIEW_PROGRAM));
#else
    PreviewClient::setProgram(QStringLiteral("/nonexistent/pdftool-preview"));
#endif
    QTemporaryDir dir;
    const QString file = dir.filePath(u"契約書.pdf"_qs);
    fixture::writeMarkedPdf(file, "c", 10);
    SplitWindow w(file);

    QString title, count, placeholder, noBookmarks, noBookmarksHeard;
    bool modalToTheWindow = false, bookmarksOffered = true;
    QMap<QString, Listed> ways;
    QMap<QString, QPair<QString, bool>> typed;  // what the ranges field said, and OK
    QString heardProblem, everyProblem;
    bool everyOk = true;
    whenOpen<SplitWayDialog>([&](SplitWayDialog* dialog) {
        title = dialog->windowTitle();
        modalToTheWindow =
            dialog->windowModality() == Qt::WindowModal && dialog->parentWidget() == &w.window;
        auto* countLabel = in<QLabel>(dialog, "split_way_count");
        waitFor([&] { return countLabel->text() != u"ファイルを読み込んでいます…"_qs; });
        count = countLabel->text();
        ways[u"each page"_qs] = listed(dialog);
        auto* bookmarks = in<QRadioButton>(dialog, "way_bookmarks");
        bookmarksOffered = bookmarks->isEnabled();
        noBookmarks = in<QLabel>(dialog, "way_bookmarks_reason")->text();
        noBookmarksHeard = bookmarks->accessibleDescription();

        in<QRadioButton>(dialog, "way_every")->click();
        auto* every = in<QSpinBox>(dialog, "way_every_pages");
        every->selectAll();
        QTest::keyClick(every, Qt::Key_Backspace);
        QTest::keyClicks(every, u"0"_qs);
        everyProblem = in<QLabel>(dialog, "way_every_problem")->text();
        everyOk = in<QDialogButtonBox>(dialog, "split_way_buttons")
                      ->button(QDialogButtonBox::Ok)
                      ->isEnabled();
        every->selectAll();
        QTest::keyClicks(every, u"4"_qs);
        ways[u"4 pages each"_qs] = listed(dialog);

        in<QRadioButton>(dialog, "way_size")->click();
        ways[u"10 MB"_qs] = listed(dialog);
        in<QRadioButton>(dialog, "way_blank")->click();
        ways[u"blank"_qs] = listed(dialog);

        in<QRadioButton>(dialog, "way_ranges")->click();
        auto* field = in<QLineEdit>(dialog, "way_ranges_field");
        placeholder = field->placeholderText();
        for (const QString& text : {u""_qs, u"12-"_qs, u"0"_qs, u"a"_qs, u"1-3,,4"_qs}) {
            field->clear();
            type(field, text);
            typed[text] = {in<QLabel>(dialog, "way_ranges_problem")->text(),
                           in<QDialogButtonBox>(dialog, "split_way_buttons")
                               ->button(QDialogButtonBox::Ok)
                               ->isEnabled()};
            if (text == u"0"_qs)
                heardProblem = field->accessibleDescription();
        }
        field->clear();
        type(field, u"1-3、４－10"_qs);
        ways[u"ranges"_qs] = listed(dialog);
        in<QDialogButtonBox>(dialog, "split_way_buttons")->button(QDialogButtonBox::Ok)->click();
    });
    w.openWay();

    QCOMPARE(title, u"分割の方法"_qs);
    QVERIFY(modalToTheWindow);
    QCOMPARE(count, u"全 10 ページ"_qs);
    // A page each, as it always was: the first five files and the count of them all.
    const Listed& each = ways[u"each page"_qs];
    QCOMPARE(each.files,
             QStringList({u"契約書-div-001.pdf　1 ページ"_qs, u"契約書-div-002.pdf　2 ページ"_qs,
                          u"契約書-div-003.pdf　3 ページ"_qs, u"契約書-div-004.pdf　4 ページ"_qs,
                          u"契約書-div-005.pdf　5 ページ"_qs}));
    QCOMPARE(each.summary, u"全 10 個のファイルを保存します（最初の 5 個を表示）。"_qs);
    QCOMPARE(each.heard, each.summary);  // a screen reader hears the count with the list
    QVERIFY(each.ok);
    QVERIFY(!bookmarksOffered);
    QCOMPARE(noBookmarks, u"このファイルにはしおりがないため、選べません"_qs);
    QCOMPARE(noBookmarksHeard, noBookmarks);
    QCOMPARE(everyProblem, u"1 から 10 までの数を入力してください"_qs);
    QVERIFY(!everyOk);
    QCOMPARE(ways[u"4 pages each"_qs].files,
             QStringList({u"契約書-div-001-004.pdf　1–4 ページ"_qs,
                          u"契約書-div-005-008.pdf　5–8 ページ"_qs,
                          u"契約書-div-009-010.pdf　9–10 ページ"_qs}));
    QCOMPARE(ways[u"4 pages each"_qs].summary, u"全 3 個のファイルを保存します。"_qs);
    // Ten small pages stay within 10 MB together.
    QCOMPARE(ways[u"10 MB"_qs].files, QStringList{u"契約書-div-001-010.pdf　1–10 ページ"_qs});
    QVERIFY(ways[u"10 MB"_qs].ok);
#ifdef PDFTOOL_PREVIEW_PROGRAM
    // Every page shows its marker: none is blank, and the whole file is one part.
    QCOMPARE(ways[u"blank"_qs].files, QStringList{u"契約書-div-001-010.pdf　1–10 ページ"_qs});
    QVERIFY(ways[u"blank"_qs].ok);
#else
    QVERIFY2(ways[u"blank"_qs].summary.startsWith(u"白紙のページを調べられませんでした"_qs),
             qPrintable(ways[u"blank"_qs].summary));
    QVERIFY(!ways[u"blank"_qs].ok);
#endif
    QCOMPARE(placeholder, u"例: 1-3, 4-10, 11-"_qs);
    const QString example = u"（例: 1-3, 5, 8-）"_qs;
    const QMap<QString, QString> problems{
        {u""_qs, u"ページ範囲を入力してください（例: 1-3, 4-10, 11-）"_qs},
        {u"12-"_qs, u"12 ページ目はありません（全 10 ページ）"_qs},
        {u"0"_qs, u"0 ページ目はありません（ページは 1 から数えます）"_qs},
        {u"a"_qs, u"「a」はページの指定として読めません"_qs + example},
        {u"1-3,,4"_qs, u"「,」の前か後にページがありません"_qs + example},
    };
    for (auto expected = problems.begin(); expected != problems.end(); ++expected) {
        QCOMPARE(typed.value(expected.key()).first, *expected);
        QVERIFY2(!typed.value(expected.key()).second, qPrintable(expected.key()));
    }
    QCOMPARE(heardProblem, problems[u"0"_qs]);
    QCOMPARE(ways[u"ranges"_qs].files, QStringList({u"契約書-div-001-003.pdf　1–3 ページ"_qs,
                                                    u"契約書-div-004-010.pdf　4–10 ページ"_qs}));
    QVERIFY(ways[u"ranges"_qs].ok);

    // OK gave the file its way: drawn after the path, said first to screen readers.
    QCOMPARE(w.label->text(), QDir::toNativeSeparators(file));
    QCOMPARE(w.label->after(), u"  ページ範囲: 1–3, 4–10"_qs);
    QVERIFY2(w.label->accessibleDescription().startsWith(u"ページ範囲: 1–3, 4–10\n"_qs),
             qPrintable(w.label->accessibleDescription()));
}

void TestRealDialogs::splitWayDialogForAFileNotRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("not a PDF") << u"text"_qs << u"はPDFファイルではありません。"_qs;
    QTest::newRow("missing") << u"missing"_qs << u"が見つかりません。"_qs;
    QTest::newRow("password not given") << u"password"_qs << u"パスワードが入力されなかった"_qs;
}

// A file that cannot be read says why in the run's words and offers nothing; one that needs a
// password asks for it first (here: cancelled).
void TestRealDialogs::splitWayDialogForAFileNotRead() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"問題.pdf"_qs);
    writeUnreadable(kind, file);
    if (kind == u"missing")
        fixture::writeMarkedPdf(file, "p", 3);  // there while the window chooses it
    SplitWindow w(file);
    if (kind == u"missing")
        QFile::remove(file);
    QString count;
    bool asked = false, choicesShown = true, okEnabled = true;
    // The password is asked on top of the dialog, before it can count anything: cancelled.
    QTimer cancelPassword;
    cancelPassword.setInterval(10);
    QObject::connect(&cancelPassword, &QTimer::timeout, [&] {
        if (auto* password = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            asked = true;
            // Once its own loop runs, as a person's click comes.
            QMetaObject::invokeMethod(password, &QDialog::reject, Qt::QueuedConnection);
        }
    });
    cancelPassword.start();
    auto* opened = new QTimer;
    opened->setInterval(10);
    QObject::connect(opened, &QTimer::timeout, [&, opened] {
        auto* dialog = qobject_cast<SplitWayDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        opened->stop();
        opened->deleteLater();
        auto* countLabel = in<QLabel>(dialog, "split_way_count");
        waitFor([&] { return countLabel->text() != u"ファイルを読み込んでいます…"_qs; });
        count = countLabel->text();
        choicesShown = in<QRadioButton>(dialog, "way_each_page")->isVisible();
        auto* buttons = in<QDialogButtonBox>(dialog, "split_way_buttons");
        okEnabled = buttons->button(QDialogButtonBox::Ok)->isEnabled();
        buttons->button(QDialogButtonBox::Cancel)->click();
    });
    opened->start();
    w.openWay();
    QVERIFY2(count.contains(says), qPrintable(count));
    QVERIFY2(count.contains(QDir::toNativeSeparators(file)), qPrintable(count));
    QVERIFY(!choicesShown);
    QVERIFY(!okEnabled);
    QCOMPARE(asked, kind == u"password"_qs);
    QCOMPARE(w.label->after(), QString());
}

QTEST_MAIN(TestRealDialogs)
#include "test_real_dialogs.moc"
