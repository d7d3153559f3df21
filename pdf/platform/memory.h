#pragma once

#include "pdf/detail/engine_only.h"

#include <cstdint>

namespace pdf::native {

// The computer's physical memory in bytes; 4 GB where the system does not say.
std::uint64_t physicalMemory();

}  // namespace pdf::native
