// Memory moves of job kernels.
#include "Engine/Core/Memory/JobMemory.h"

#include <cstring>

namespace km
{

void jobMemoryTransferC(void* destination, const void* source, size_t length)
{
    if (length)
        std::memmove(destination, source, length);
}

void jobMemoryTransferA(const char*, void* destination, const void* source, size_t length, uint32_t)
{
    jobMemoryTransferC(destination, source, length);
}

void jobMemoryTransferB(const char*, void* destination, const void* source, size_t length)
{
    jobMemoryTransferC(destination, source, length);
}

void noOpJobCallback(void*) {}

} // namespace km
