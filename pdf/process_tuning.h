#pragma once

// Settings of the process itself that runs rely on: memory that long runs profit from, and
// writes beyond a file-size limit that fail instead of ending the program. Called first thing.
void tuneProcess();
