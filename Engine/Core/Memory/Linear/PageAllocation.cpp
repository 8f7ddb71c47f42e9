// Page ranges from a configuration text: the text is parsed as key-value pairs into a local
// buffer (texts that do not fit are refused), and the size is checked before any reservation.
#include "Engine/Core/Memory/Linear/PageAllocation.h"

#include "Engine/Core/Memory/MemoryFramework/Statements.h"
#include "Platform/System/System.h"

#include <cstdio>

namespace km
{

void* allocatePages(const char* configuration)
{
    if (!configuration)
        return nullptr;
    char data[1024];
    KeyValueBlock pairs(data, int32_t(sizeof(data)));
    pairs.parse(configuration);
    if (pairs.error())
        return nullptr;
    const int64_t size = pairs.getNumber("size", 10, 0);
    (void)pairs.getNumber("pagesize", 10, 0);
    if (size <= 0 || size > 0x7FFFFFFF)
        return nullptr;
    return Platform::vmReserve(size_t(size), true);
}

void formatPageRequest(char (&out)[kPageRequestTextSize], uint32_t size, uint32_t pageSize)
{
    snprintf(out, sizeof(out), "size=%d, pagesize=%d", int32_t(size), int32_t(pageSize));
}

void* allocatePages(uint32_t size, uint32_t pageSize)
{
    char text[kPageRequestTextSize];
    formatPageRequest(text, size, pageSize);
    return allocatePages(text);
}

bool releasePages(void* pages)
{
    return pages && Platform::vmRelease(pages);
}

} // namespace km
