#pragma once

#include "split/split_shared.h"

namespace split::detail {

// While the workers write, puts the pages done from the first on that replace earlier files
// in place, kPlacedTogether pages or more at a time (all that are done when it comes to them),
// so that the disk's work of replacing earlier files overlaps the making of the next pages
// instead of following it; the end of the run puts the rest in place. (New names it leaves
// to the end: each batch costs a sync, which they do not repay.) It takes only pages that a stopped
// or failed run would put in place too: each name holds its earlier file or its complete new one,
// also after a power cut, as when all are put in place at the end.
void placeWhileWriting(Shared& shared);

}  // namespace split::detail
