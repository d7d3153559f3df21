#pragma once

#include <QString>

// Text rules for the paths that the dialogs return. They never touch the file system, so
// Windows paths can be checked on any platform by naming the style.
namespace paths {

enum class Style {
    Windows,  // '\' and '/' both separate; roots are "C:\", "\\server\share\" and "\"
    Posix,    // '/' separates; the root is "/"
};

constexpr Style nativeStyle() {
#ifdef Q_OS_WIN
    return Style::Windows;
#else
    return Style::Posix;
#endif
}

// The path without its final component and without the separators that end what remains,
// unless what remains is a root.
//   C:\書類\報告.pdf  => C:\書類
//   C:\報告.pdf       => C:\            (a drive root keeps its separator)
//   /home/a/b.pdf    => /home/a
//   /b.pdf           => /
QString folderPart(const QString& path, Style style = nativeStyle());

// The final component, as it stands.
//   C:\書類\報告.pdf  => 報告.pdf
//   /a/b.c.pdf       => b.c.pdf
//   C:a.pdf          => a.pdf
QString fileName(const QString& path, Style style = nativeStyle());

// The final component without its extension. The extension runs from the last dot to the
// end, and only counts when something other than dots stands before that dot.
//   C:\書類\報告.pdf  => 報告
//   report.final.PDF => report.final
//   /a/README        => README
//   /a/.pdf          => .pdf
QString fileStem(const QString& path, Style style = nativeStyle());

// The name inside the folder, with one separator between them unless the folder already
// ends with one. Windows style reuses the separator the folder is written with.
//   C:\書類 + a.pdf   => C:\書類\a.pdf
//   C:\ + a.pdf      => C:\a.pdf
//   C:/書類 + a.pdf   => C:/書類/a.pdf
//   /home + a.pdf    => /home/a.pdf
QString join(const QString& folder, const QString& name, Style style = nativeStyle());

}  // namespace paths
