// Memory moves of job kernels: render, terrain, AI and vehicle physics jobs copy their inputs
// and outputs through these (the name and tag are for profiling and are not used), and pass
// noOpJobCallback where a completion callback is required.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

// The one memory move of job kernels: length bytes from source to destination (the ranges may
// overlap; a length of 0 touches neither pointer).
void jobMemoryTransferA(const char* name, void* destination, const void* source, size_t length,
                        uint32_t tag);
void noOpJobCallback(void* argument);

} // namespace km
