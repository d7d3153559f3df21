#include "app/dialogs.h"

#include <QDir>
#include <QMessageBox>

QStringList QtDialogs::openPdfFiles(QWidget* parent) {
    QStringList files =
        QFileDialog::getOpenFileNames(parent, QString(), QString(), pdfFilter(), nullptr, options_);
    for (QString& file : files)
        file = QDir::toNativeSeparators(file);
    return files;
}

QString QtDialogs::openPdfFile(QWidget* parent) {
    return QDir::toNativeSeparators(
        QFileDialog::getOpenFileName(parent, QString(), QString(), pdfFilter(), nullptr, options_));
}

QString QtDialogs::chooseFolder(QWidget* parent) {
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
    return QMessageBox::question(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}
