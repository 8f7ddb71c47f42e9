// What the system tells about the machine and the user: the logged-on user's name, the
// processor speed and topology, and the physical memory.
//
// Entry points: queryUserName, queryProcessorSpeedMhz, queryProcessorTopology,
// queryPhysicalMemory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{

// Copies the name of the user the process runs as into out (at most size - 1 characters,
// terminated when size is not 0); false (and an empty text) when the system cannot tell it.
bool queryUserName(char* out, size_t size);

// The first processor's clock in MHz ("cpu MHz" of /proc/cpuinfo, rounded), 0 when unknown.
uint32_t queryProcessorSpeedMhz();
// The same parser over a cpuinfo text (tests).
uint32_t parseCpuInfoMhz(const char* text);

// The number of processor packages and of physical cores; false when the topology cannot be
// read.
bool queryProcessorTopology(uint32_t& packages, uint32_t& cores);

// Total and available physical memory in bytes; both 0 when the system cannot say.
void queryPhysicalMemory(uint64_t& total, uint64_t& available);

} // namespace Platform
