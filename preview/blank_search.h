#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The helper's side of the blank-pages request (preview/protocol.h): every page of a file drawn
// at kBlankDpi and judged by the ink rule (preview/blank_rule.h), on a few threads.
namespace preview {

// Draws on at most `mostThreads` threads (0: as many as are worth it, up to a few). Answers
// through `send` (which may be called from any of the drawing threads, one call at a time): a
// progress answer after every page drawn, then the blank pages, or Locked. Throws the reason
// (as text) where the file cannot be read.
void findBlankPages(const QString& path, const QString& password, int mostThreads,
                    const std::function<void(const QByteArray&)>& send);

}  // namespace preview
