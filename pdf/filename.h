#pragma once

#include <QString>

#include <filesystem>
#include <string>

// The one place where the program's path texts become the file names that the libraries
// take. qpdf wants UTF-8 on every platform (it converts to wide names on Windows).
namespace pdf {

inline std::string qpdfFileName(const QString& path) {
    return path.toUtf8().toStdString();
}

inline std::filesystem::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(path.toUtf8().toStdString());
#endif
}

}  // namespace pdf
