// The draw object table: a fixed array of atomic slots read without a lock; registration and
// release take one lock and keep the free slots on a stack.
#include "Engine/Render/Shader/DrawRefs.h"

#include "Engine/Core/Thread/Sync.h"
#include "Engine/Render/Shader/ShaderSystem.h"

#include <atomic>

namespace km
{

namespace
{

struct DrawObjectTable
{
    std::atomic<const void*> slots[kDrawObjectCapacity] = {};
    uint32_t freeStack[kDrawObjectCapacity] = {};
    uint32_t freeCount = 0;
    uint32_t used = 0; // slots ever handed out (high-water mark)
    uint32_t live = 0;
    CriticalSection lock{"DrawObjectTable"};
};

DrawObjectTable& table()
{
    static DrawObjectTable* s_table = new DrawObjectTable;
    return *s_table;
}

} // namespace

uint32_t registerDrawObject(const void* object)
{
    if (!object)
        return 0;
    DrawObjectTable& t = table();
    ScopedLock guard(t.lock);
    uint32_t slot;
    if (t.freeCount)
        slot = t.freeStack[--t.freeCount];
    else if (t.used < kDrawObjectCapacity - 1)
        slot = t.used++;
    else
        return 0;
    t.slots[slot].store(object, std::memory_order_release);
    ++t.live;
    return kDrawObjectRefBit | (slot + 1);
}

void unregisterDrawObject(uint32_t ref)
{
    if (!(ref & kDrawObjectRefBit))
        return;
    const uint32_t slot = (ref & ~kDrawObjectRefBit) - 1;
    if (slot >= kDrawObjectCapacity)
        return;
    DrawObjectTable& t = table();
    ScopedLock guard(t.lock);
    if (!t.slots[slot].load(std::memory_order_relaxed))
        return;
    t.slots[slot].store(nullptr, std::memory_order_release);
    t.freeStack[t.freeCount++] = slot;
    --t.live;
}

const void* drawObject(uint32_t ref)
{
    if (!(ref & kDrawObjectRefBit))
        return nullptr;
    const uint32_t slot = (ref & ~kDrawObjectRefBit) - 1;
    if (slot >= kDrawObjectCapacity)
        return nullptr;
    return table().slots[slot].load(std::memory_order_acquire);
}

uint32_t drawObjectCount()
{
    DrawObjectTable& t = table();
    ScopedLock guard(t.lock);
    return t.live;
}

uint32_t frameRef(const FrameAllocator& frame, const void* p)
{
    if (!p || !frame.owns(p))
        return 0;
    const uint64_t offset = uint64_t(static_cast<const uint8_t*>(p) - frame.base());
    if (offset + 1 >= kDrawObjectRefBit)
        return 0;
    return uint32_t(offset + 1);
}

const void* resolveDrawRef(const FrameAllocator& frame, uint32_t ref)
{
    if (ref == 0)
        return nullptr;
    if (ref & kDrawObjectRefBit)
        return drawObject(ref);
    const uint32_t offset = ref - 1;
    if (offset >= frame.size())
        return nullptr;
    return frame.base() + offset;
}

} // namespace km
