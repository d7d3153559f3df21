/*
 * Asks GlobalMemoryStatusEx for the physical total; the call needs dwLength set to the structure's
 * size beforehand.
 */
#include "pdf/platform/memory.h"

#include <windows.h>

namespace pdf::native {

std::uint64_t physicalMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status) || status.ullTotalPhys == 0)
        return 4ull << 30;
    return status.ullTotalPhys;
}

}  // namespace pdf::native
