// The interface's default operations, shared by every back end.
#include "Platform/Physics/PhysicsKit.h"

#include <cstring>

namespace Platform::Physics
{

void* KitAllocator::bufRealloc(void* old, int32_t oldSize, int32_t& newSize)
{
    void* fresh = bufAlloc(newSize);
    if (!fresh)
        return nullptr;
    if (old)
    {
        std::memcpy(fresh, old, static_cast<size_t>(oldSize < newSize ? oldSize : newSize));
        bufFree(old, oldSize);
    }
    return fresh;
}

bool KitAllocator::blockAllocBatch(void** blocks, int32_t count, int32_t size)
{
    for (int32_t i = 0; i < count; ++i)
    {
        blocks[i] = blockAlloc(size);
        if (!blocks[i])
        {
            blockFreeBatch(blocks, i, size);
            return false;
        }
    }
    return true;
}

void KitAllocator::blockFreeBatch(void** blocks, int32_t count, int32_t size)
{
    for (int32_t i = 0; i < count; ++i)
    {
        if (blocks[i])
            blockFree(blocks[i], size);
        blocks[i] = nullptr;
    }
}

void World::step(JobQueue& queue, float dt, JobHook& hook)
{
    beginStep(queue, dt);
    hook.processAllJobs(queue, kJobTypeDynamics);
    queue.processAllJobs();
    hook.waitForCompletion();
    finishStep(queue, hook);
}

} // namespace Platform::Physics
