// Takes the README's screenshots of the program's window, one per tab, with a few files
// chosen as a user would, of the page dialog and of the split way dialog:
// tools/screenshots.sh runs it under Xvfb, at 100 %, 150 % and 200 % scaling
// (QT_SCALE_FACTOR).
//
//   pdftool-screenshots FOLDER [SUFFIX]   writes FOLDER/screenshot-merge<SUFFIX>.png and
//                                         FOLDER/screenshot-split<SUFFIX>.png, and without
//                                         a SUFFIX FOLDER/screenshot-pages.png and
//                                         FOLDER/screenshot-split-ways.png
//
// The page dialog is shown for a contract of ten pages that a scanner fed sideways, written
// here with QPdfWriter, pages 3 to 5 chosen and turned right; its picture comes from
// pdftool-preview beside this program, where it is built. The split way dialog is shown for the
// same contract cut into page ranges.

#include "app/icon.h"
#include "app/page_dialog.h"
#include "app/pdftoolgui.h"
#include "app/preview_store.h"
#include "app/split_way_dialog.h"
#include "app/startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Answers the file dialogs with sample paths; shows no message.
class SampleDialogs final : public UserDialogs {
  public:
    QStringList openPdfFiles(QWidget*) override {
        return {QStringLiteral("/home/利用者/書類/請求書_2026年11月.pdf"),
                QStringLiteral("/home/利用者/書類/見積書_A社.pdf"),
                QStringLiteral("/home/利用者/書類/納品書_A社.pdf"),
                QStringLiteral("/home/利用者/スキャン/領収書.pdf")};
    }
    QString openPdfFile(QWidget*) override {
        return QStringLiteral("/home/利用者/書類/会議資料_12月.pdf");
    }
    QString chooseFolder(QWidget*) override { return {}; }
    void showError(QWidget*, const QString&, const QString&) override {}
    void showInformation(QWidget*, const QString&, const QString&) override {}
    bool askOkCancel(QWidget*, const QString&, const QString&) override { return false; }
    std::optional<QString> askPassword(QWidget*, const QString&, bool) override { return {}; }
    std::unique_ptr<RunProgress> startProgress(QWidget*, const QString&) override {
        struct Silent final : RunProgress {
            bool update(int, int, const QString&) override { return true; }
        };
        return std::make_unique<Silent>();
    }
    std::optional<pdf::PageChoice> choosePages(QWidget*, const QString&, const pdf::PageChoice&,
                                               PreviewStore&) override {
        return {};
    }
    std::optional<SplitWayAnswer> chooseSplitWay(QWidget*, const SplitWayQuestion&) override {
        return {};
    }
};

// A contract of ten A4 pages, each scanned sideways: its text runs up the page.
void writeSidewaysContract(const QString& path) {
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(72);
    pdf.setPageMargins(QMarginsF());
    QPainter painter(&pdf);
    const QRect page = painter.viewport();
    for (int number = 1; number <= 10; ++number) {
        if (number > 1)
            pdf.newPage();
        painter.save();
        painter.translate(0, page.height());
        painter.rotate(-90);  // the page's long side across
        QFont title(QStringLiteral("Noto Sans CJK JP"));
        title.setPixelSize(40);
        painter.setFont(title);
        painter.drawText(QRect(60, 50, page.height() - 120, 60), Qt::AlignLeft,
                         QStringLiteral("業務委託契約書　第 %1 条").arg(number));
        QFont body = title;
        body.setPixelSize(18);
        painter.setFont(body);
        for (int line = 0; line < 14; ++line)
            painter.drawText(QPoint(60, 150 + 28 * line),
                             QStringLiteral("甲および乙は、本契約の定めに従い、誠実に業務を"
                                            "遂行するものとする。（%1）")
                                 .arg(line + 1));
        painter.restore();
    }
}

// Shows the page dialog for the sample contract and saves its picture once the preview is
// drawn (or given up on).
void takePageDialog(PDFToolGUI& window, const QString& file, const QString& png) {
    PreviewStore* previews = window.findChild<PreviewStore*>(QStringLiteral("previews"));
    pdf::PageChoice choice;
    choice.pages = {2, 3, 4};
    choice.turn = 90;
    choice.pageCount = 10;
    PageDialog dialog(file, choice, *previews, &window);
    dialog.setWindowModality(Qt::NonModal);
    dialog.show();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000 &&
           previews->look(file, 2).picture == PreviewStore::Picture::Pending)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    dialog.grab().save(png);
}

// Shows the split way dialog for the sample contract cut into three ranges, and saves its
// picture once it lists the files (or after ten seconds).
void takeSplitWayDialog(PDFToolGUI& window, const QString& file, const QString& png) {
    SplitWayQuestion question;
    question.file = file;
    question.folder = QStringLiteral("/home/利用者/書類");
    question.current.kind = split::Way::Kind::Ranges;
    question.current.ranges = QStringLiteral("1-2, 3-8, 9-");
    SplitWayDialog dialog(question, &window);
    dialog.setWindowModality(Qt::NonModal);
    dialog.show();
    auto* files = dialog.findChild<QListWidget*>(QStringLiteral("split_way_files"));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000 && files->count() == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    dialog.grab().save(png);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    installJapaneseTranslations(app);
    const QStringList args = QCoreApplication::arguments();
    const QString folder = args.size() > 1 ? args[1] : QStringLiteral(".");
    const QString suffix = args.size() > 2 ? args[2] : QString();
    PDFToolGUI window(std::make_unique<SampleDialogs>());
    setProgramIcon(window);
    window.show();
    window.findChild<QPushButton*>(QStringLiteral("merge_add_pdf"))->click();
    window.findChild<QPushButton*>(QStringLiteral("split_select_pdf"))->click();
    QTimer::singleShot(300, [&] {
        auto* notebook = window.findChild<QTabWidget*>(QStringLiteral("notebook"));
        window.grab().save(folder + QStringLiteral("/screenshot-merge") + suffix +
                           QStringLiteral(".png"));
        notebook->setCurrentIndex(1);
        QTimer::singleShot(200, [&] {
            window.grab().save(folder + QStringLiteral("/screenshot-split") + suffix +
                               QStringLiteral(".png"));
            QTemporaryDir samples;
            if (suffix.isEmpty() && samples.isValid()) {
                const QString contract = samples.filePath(QStringLiteral("業務委託契約書.pdf"));
                writeSidewaysContract(contract);
                takePageDialog(window, contract, folder + QStringLiteral("/screenshot-pages.png"));
                takeSplitWayDialog(window, contract,
                                   folder + QStringLiteral("/screenshot-split-ways.png"));
            }
            app.quit();
        });
    });
    return app.exec();
}
