// The process's resident memory (its working set on Windows), one file per platform.
#pragma once

// In MiB; 0 where it cannot be read.
double residentMiB();
