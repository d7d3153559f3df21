#pragma once

#include "pdf/hooks.h"
#include "pdf/notice.h"
#include "pdf/page_choice.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace merge {

// The merged file's name: the stem, "-", the time as YYYYMMDD_HHMMSS and "_merged.pdf".
//   請求書, 2026-12-16 09:05:03 => 請求書-20261216_090503_merged.pdf
QString outputName(const QString& stem, const QDateTime& when);

// Which pages of a listed file go into the merged file, and how they are turned.
using pdf::PageChoice;

struct MergeEntry {
    QString path;
    PageChoice choice;
};

struct MergeResult {
    QString path;          // the file written
    pdf::Notices notices;  // what the person should read about, though it completed
};

// Joins the pages of every file in `inputs`, in order, into one PDF in `saveDir`, named
// after the first input and the time `clock` gives once every input has been read.
// Throws pdf::Error, or pdf::Cancelled when `hooks.progress` stops it; nothing is written
// unless all succeeds. The next inputs are read ahead on `readers` threads (0: as many as
// the cores make worth it, pdf::InputsAhead::readerCount()); the copy into the merged file
// and its writing stay on the run's own thread.
MergeResult mergeFiles(const QStringList& inputs, const QString& saveDir,
                       const std::function<QDateTime()>& clock = &QDateTime::currentDateTime,
                       const pdf::RunHooks& hooks = {}, int readers = 0);

// As mergeFiles(), with the pages of each entry as its choice says. An entry whose file has
// another page count than when its pages were chosen fails the run (PageCountChanged)
// before anything is written.
MergeResult mergeEntries(const std::vector<MergeEntry>& entries, const QString& saveDir,
                         const std::function<QDateTime()>& clock = &QDateTime::currentDateTime,
                         const pdf::RunHooks& hooks = {}, int readers = 0);

}  // namespace merge
