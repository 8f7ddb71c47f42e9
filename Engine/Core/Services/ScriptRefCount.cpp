// Reference counts of script objects and the script number text.
#include "Engine/Core/Services/ScriptRefCount.h"

#include "Engine/Core/Text/TextUtil.h"

#include <cstdarg>

namespace km
{
namespace
{

int32_t releaseCount(std::atomic<int32_t>& count, bool& destroy)
{
    refCountReleaseHook(count.load(std::memory_order_relaxed));
    // Acquire-release: the destroying thread sees every write of earlier holders.
    const int32_t before = count.fetch_sub(1, std::memory_order_acq_rel);
    destroy = before == 1;
    return before - 1;
}

} // namespace

void refCountReleaseHook(int32_t) {}

int32_t RefCountedObject::addRef()
{
    return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t RefCountedObject::release()
{
    bool destroy = false;
    const int32_t count = releaseCount(m_refCount, destroy);
    if (destroy)
        delete this;
    return count;
}

int32_t ScriptContextExtension::addRef()
{
    return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t ScriptContextExtension::release()
{
    bool destroy = false;
    const int32_t count = releaseCount(m_refCount, destroy);
    if (destroy)
        delete this;
    return count;
}

void releaseAll(ScriptContextExtension* const* items, uint32_t count)
{
    if (!items)
        return;
    for (uint32_t i = 0; i < count; ++i)
        if (items[i])
            items[i]->release();
}

char* formatNumberText(char (&buffer)[128], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintfTruncate(buffer, sizeof(buffer), true, format, args);
    va_end(args);
    return buffer;
}

} // namespace km
