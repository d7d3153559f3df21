#pragma once

// Settings of the process itself that long runs profit from; called first thing.
void tuneProcess();
