/*
 * Puts the program's questions to the user, through Qt's stock dialogs and through the page and
 * split way dialogs. The question methods block: each runs its dialog modally and returns once it
 * is closed, with an empty path or nullopt standing for a cancelled choice. startProgress()
 * differs in that it returns at once with an object the run itself drives, calling update()
 * between steps and keepAlive() during them, and asking after each whether to go on.
 */
#include "app/dialogs.h"

#include "app/page_dialog.h"
#include "app/split_way_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>

QStringList QtDialogs::openPdfFiles(QWidget* parent) {
    QStringList files =
        QFileDialog::getOpenFileNames(parent, QString(), QString(), pdfFilter(), nullptr, options_);
    for (QString& file : files)
        file = QDir::toNativeSeparators(file);
    return files;
}

QString QtDialogs::openPdfFile(QWidget* parent) {
    // Cancelling gives an empty string, which stays empty through the conversion.
    return QDir::toNativeSeparators(
        QFileDialog::getOpenFileName(parent, QString(), QString(), pdfFilter(), nullptr, options_));
}

QString QtDialogs::chooseFolder(QWidget* parent) {
    // ShowDirsOnly is Qt's default for this call, but passing options replaces the default, so it
    // has to be added back.
    return QDir::toNativeSeparators(QFileDialog::getExistingDirectory(
        parent, QString(), QString(), options_ | QFileDialog::ShowDirsOnly));
}

void QtDialogs::showError(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

void QtDialogs::showInformation(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

bool QtDialogs::askOkCancel(QWidget* parent, const QString& title, const QString& text) {
    // The last argument makes OK the button that Enter presses. Closing the box in another way
    // counts as Cancel.
    return QMessageBox::question(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

std::optional<QString> QtDialogs::askPassword(QWidget* parent, const QString& file, bool again) {
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("password_dialog"));
    dialog.setWindowTitle(QStringLiteral("パスワード"));
    dialog.setLabelText(
        (again ? QStringLiteral("パスワードが違います。もう一度入力してください。\n\n")
               : QString()) +
        QStringLiteral("「%1」はパスワードで保護されています。\nパスワードを入力してください。")
            .arg(QDir::toNativeSeparators(file)));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // OK on an empty field returns an empty string, which callers can tell from the nullopt of a
    // cancelled dialog.
    QString typed = dialog.textValue();
    dialog.setTextValue(QString());
    return typed;
}

namespace {

class QtProgress final : public RunProgress {
  public:
    QtProgress(QWidget* parent, const QString& title) : dialog_(parent) {
        dialog_.setObjectName(QStringLiteral("progress_dialog"));
        dialog_.setWindowTitle(title);
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setMinimumDuration(500);
        // With both off, reaching the maximum neither resets nor hides the window, so the run may
        // still have work to do after reporting the last step.
        dialog_.setAutoReset(false);
        dialog_.setAutoClose(false);
        dialog_.setCancelButtonText(QStringLiteral("中止"));
        // keepAlive() measures the minimum duration from here, not from the first update().
        clock_.start();
    }

    bool update(int done, int total, const QString& text) override {
        if (dialog_.maximum() != total)
            dialog_.setMaximum(total);
        dialog_.setLabelText(text);
        // Repaints the window (the run has one thread); the dialog itself takes the clicks on
        // its stop button once it shows, and being modal it keeps them from the window.
        dialog_.setValue(done);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Asked last, so that a click on the stop button handled during setValue() already ends
        // the run with this call.
        return !dialog_.wasCanceled();
    }

    bool stopped() override { return dialog_.wasCanceled(); }

    void keepAlive() override {
        // Once it has lasted long enough, the progress window shows even between updates;
        // being window-modal, it keeps clicks from the window, so they may go to its button.
        if (!dialog_.isVisible() && clock_.elapsed() >= dialog_.minimumDuration())
            dialog_.show();
        QCoreApplication::processEvents(dialog_.isVisible() ? QEventLoop::AllEvents
                                                            : QEventLoop::ExcludeUserInputEvents);
    }

  private:
    // A member, yet also a Qt child of the window passed in, which would delete its children: this
    // object has to be destroyed before that window.
    QProgressDialog dialog_;
    QElapsedTimer clock_;
};

}  // namespace

std::unique_ptr<RunProgress> QtDialogs::startProgress(QWidget* parent, const QString& title) {
    return std::make_unique<QtProgress>(parent, title);
}

std::optional<pdf::PageChoice> QtDialogs::choosePages(QWidget* parent, const QString& file,
                                                      const pdf::PageChoice& current,
                                                      PreviewStore& previews) {
    PageDialog dialog(file, current, previews, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // exec() has only hidden the dialog, so its fields can still be read here.
    return dialog.choice();
}

std::optional<SplitWayAnswer> QtDialogs::chooseSplitWay(QWidget* parent,
                                                        const SplitWayQuestion& question) {
    SplitWayDialog dialog(question, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.answer();
}
