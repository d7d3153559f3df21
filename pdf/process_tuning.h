#pragma once

#include <QString>

// Settings of the process itself that runs rely on: memory that long runs profit from, and
// writes beyond a file-size limit that fail instead of ending the program. Called first thing.
void tuneProcess();

// The allocator that serves the process's memory: "mimalloc 2.0.9", or "system".
QString allocatorName();
