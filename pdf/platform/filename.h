#pragma once

#include "pdf/detail/engine_only.h"

#include <QString>

#include <filesystem>
#include <string>

#ifdef Q_OS_WIN
#include <QDir>
#include <QFileInfo>
#endif

// The one place where the program's path texts become the file names that the libraries
// take. qpdf wants UTF-8 on every platform (it converts to wide names on Windows).
namespace pdf {

inline std::string qpdfFileName(const QString& path) {
    return path.toUtf8().toStdString();
}

#ifdef Q_OS_WIN
// Windows refuses paths of MAX_PATH (260) characters and more, folders already from 248,
// unless they are given in the "\\?\" form, which the system takes as it stands: long paths
// are made absolute and clean (no "." or "..", only backslashes) and given in that form.
inline std::wstring windowsFileName(const QString& path) {
    constexpr qsizetype kLongestPlainPath = 247;
    if (path.size() <= kLongestPlainPath || path.startsWith(u"\\\\?\\") ||
        path.startsWith(u"\\\\.\\"))
        return path.toStdWString();
    QString full = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (full.startsWith(u"\\\\"))
        full = QStringLiteral("\\\\?\\UNC\\") + full.mid(2);
    else
        full = QStringLiteral("\\\\?\\") + full;
    return full.toStdWString();
}
#endif

inline std::filesystem::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(windowsFileName(path));
#else
    return std::filesystem::path(path.toUtf8().toStdString());
#endif
}

}  // namespace pdf
