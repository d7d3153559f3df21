#pragma once

#include "pdf/notice.h"

#include <QString>

namespace pdf {
class Error;
}

// What the user is told about a failed read or write, in Japanese: which file, and why.
QString describeFailure(const pdf::Error& error);

// What the person is told, in Japanese, about the notices of a run that completed; empty
// when there are none. Calm words: most repaired files come out fine.
QString describeNotices(const pdf::Notices& notices);
