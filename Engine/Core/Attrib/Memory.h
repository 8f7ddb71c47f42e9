// The attribute database's one allocator: every block is 16-byte aligned and counted in two
// process-wide statistics, current and peak bytes (the peak is raised after every change).
#pragma once

#include <cstddef>
#include <cstdint>

namespace km::Attrib
{

// Null on failure or for 0 bytes. The label names the use in diagnostics only.
void* allocate(size_t bytes, const char* label = "Attrib");
// Frees a block of `bytes` from allocate (null does nothing).
void release(void* block, size_t bytes);

// Adds (add = true) or subtracts bytes from the current statistic and raises the peak.
void adjustMemory(size_t bytes, bool add);
uint64_t currentMemory();
uint64_t peakMemory();

} // namespace km::Attrib
