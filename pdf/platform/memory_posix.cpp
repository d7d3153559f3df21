/*
 * Multiplies sysconf's page count by its page size, both widened first so that a 32-bit long
 * cannot overflow.
 */
#include "pdf/platform/memory.h"

#include <unistd.h>

namespace pdf::native {

std::uint64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 4ull << 30;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

}  // namespace pdf::native
