// Memory moves of job kernels.
#include "Engine/Core/Memory/JobMemory.h"

#include <cstring>

namespace km
{

void jobMemoryTransferA(const char*, void* destination, const void* source, size_t length, uint32_t)
{
    if (length)
        std::memmove(destination, source, length);
}

void noOpJobCallback(void*) {}

} // namespace km
