/*
 * Asks Windows for this process's memory counters and turns the working set from bytes into MiB.
 */
#include "bench/resident.h"

#include <windows.h>

#include <psapi.h>  // after windows.h

double residentMiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return static_cast<double>(counters.WorkingSetSize) / 1048576.0;
}
