#pragma once

#include "split/split_shared.h"

#include <QHash>
#include <QString>

namespace split::detail {

// Tells the window how many pages the workers have taken. One worker tells at a time and the
// others go on; the one telling tells again of what they took meanwhile, also of a page taken
// just as it was done, so that the window hears of the last page taken before that page is
// written (be it stopped there, or the run told of anything else). False: the window's answer
// stops the run.
bool tellPagesTaken(Shared& shared);

// Adds `more` to `into`: one notice per kind and file, its details without repeats and its
// outputs in page order. Every reading of the input warns the same while it is opened and
// prepared (`warningsBeforePages`); what it warns beyond that comes from its own pages.
void mergeNotices(pdf::Notices& into, const pdf::Notices& more, long warningsBeforePages,
                  const QHash<QString, int>& pageOf);

}  // namespace split::detail
