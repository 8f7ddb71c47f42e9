// Memory moves of job kernels: render, terrain, AI and vehicle physics jobs copy their inputs
// and outputs through these (the name and tag are for profiling and are not used), and pass
// noOpJobCallback where a completion callback is required.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

void jobMemoryTransferA(const char* name, void* destination, const void* source, size_t length,
                        uint32_t tag);
void jobMemoryTransferB(const char* name, void* destination, const void* source, size_t length);
void jobMemoryTransferC(void* destination, const void* source, size_t length);
void noOpJobCallback(void* argument);

} // namespace km
