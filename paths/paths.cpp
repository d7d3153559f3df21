/*
 * Splits and joins paths as plain text, by Windows or Posix rules as the style argument says.
 * finalComponentStart() finds where the last name begins, and rootLength() how much of the front
 * has to survive. folderPart() needs both, while fileName() and fileStem() build on the first
 * alone.
 */
#include "paths/paths.h"

namespace paths {
namespace {

bool isSeparator(QChar c, Style style) {
    return c == u'/' || (style == Style::Windows && c == u'\\');
}

bool isDriveLetter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

qsizetype skipSeparators(const QString& path, qsizetype at, Style style) {
    while (at < path.size() && isSeparator(path[at], style))
        ++at;
    return at;
}

qsizetype skipComponent(const QString& path, qsizetype at, Style style) {
    while (at < path.size() && !isSeparator(path[at], style))
        ++at;
    return at;
}

// Length of the root at the start of the path: the part that no folder rule removes.
qsizetype rootLength(const QString& path, Style style) {
    if (style == Style::Windows) {
        if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == u':')
            return skipSeparators(path, 2, style);
        if (path.size() >= 2 && isSeparator(path[0], style) && isSeparator(path[1], style)) {
            // \\server\share\ is the root of a network path.
            qsizetype at = skipComponent(path, 2, style);
            // For \\server\share\a.pdf, `at` goes from 8 to 9, 14 and then 15, so the root takes
            // in the separator after the share.
            at = skipComponent(path, skipSeparators(path, at, style), style);
            return skipSeparators(path, at, style);
        }
    }
    return skipSeparators(path, 0, style);
}

// Where the final component begins.
qsizetype finalComponentStart(const QString& path, Style style) {
    qsizetype start = path.size();
    while (start > 0 && !isSeparator(path[start - 1], style))
        --start;
    if (start == 0 && style == Style::Windows && path.size() >= 2 && isDriveLetter(path[0]) &&
        path[1] == u':')
        start = 2;  // C:name
    return start;
}

}  // namespace

QString folderPart(const QString& path, Style style) {
    QString head = path.left(finalComponentStart(path, style));
    // Measured on what remains, so that the loop below stops at the root: "/home//" shrinks to
    // "/home", but "/" keeps its one character.
    const qsizetype root = rootLength(head, style);
    qsizetype end = head.size();
    while (end > root && isSeparator(head[end - 1], style))
        --end;
    head.truncate(end);
    return head;
}

QString fileName(const QString& path, Style style) {
    return path.mid(finalComponentStart(path, style));
}

QString fileStem(const QString& path, Style style) {
    const QString name = fileName(path, style);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Looks for something other than a dot before the last one. For "README" (-1) and ".pdf" (0)
    // the loop body never runs, and the whole name is returned.
    for (qsizetype i = 0; i < dot; ++i) {
        if (name[i] != u'.')
            return name.left(dot);
    }
    return name;
}

QString join(const QString& folder, const QString& name, Style style) {
    if (folder.isEmpty())
        return name;
    if (isSeparator(folder.back(), style))
        return folder + name;
    QChar separator = u'/';
    if (style == Style::Windows) {
        const qsizetype back = folder.lastIndexOf(u'\\');
        const qsizetype forward = folder.lastIndexOf(u'/');
        // Takes whichever separator comes last in the folder. With none, as in "C:", both are -1
        // and the backslash is used.
        separator = forward > back ? u'/' : u'\\';
    }
    return folder + separator + name;
}

}  // namespace paths
