#pragma once

#include <QString>

namespace pdf {
class Error;
}

// What the user is told about a failed read or write, in Japanese: which file, and why.
QString describeFailure(const pdf::Error& error);
