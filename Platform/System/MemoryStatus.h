// The memory status of the machine, as the memory diagnostics report it.
//
// Entry points: available physical memory.
#pragma once

#include <cstdint>

namespace Platform
{

// Physical memory available now, in bytes (0 when the system cannot say).
uint64_t availablePhysicalMemory();

} // namespace Platform
