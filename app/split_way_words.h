#pragma once

#include "split/split_ways.h"

#include <QString>

// The split way in the words the split tab shows after its file's path and says to screen
// readers first: "5 ページごと", "ページ範囲: 1–3, 4–10", "しおりごと", "10 MB ごと",
// "白紙のページで区切る"; empty for a page each, the split as it always was.
QString describeWay(const split::Way& way);

// Ranges as typed ("1-3、４－10, 11-"), as they are read: "1–3, 4–10, 11–".
QString describeRanges(const QString& typed);

// A size in MB as the window writes it: "10", "2.5".
QString megabytesText(double megabytes);

// How far the search for blank pages has come, as the way's dialog and the run's progress
// window say it: "白紙のページを探しています（12 / 100 ページ）".
QString blankSearchProgress(int done, int pages);

// What the tab says after a newly chosen file's path when the way chosen for the file before
// was made for that file and is dropped (!way.fitsAnyFile()); empty when it is kept.
QString droppedWayNote(const split::Way& way);
