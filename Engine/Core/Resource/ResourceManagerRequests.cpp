// The resource manager's request interface: queuing loads, unloads and reads, the done test,
// waits and cancellation.
#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h"
#include "Engine/Core/Text/Guid.h"

#include <cstring>

namespace km
{

namespace
{

constexpr uint32_t kFamilyPipeline0 = 1;
constexpr uint32_t kFamilyRead = 2;
constexpr uint32_t kFamilyChunkRead = 4;
constexpr uint32_t kBundleChunkReadKind = 2;

bool quitting()
{
    return g_quitFlag.load() != 0;
}

} // namespace

void ResourceManager::setPipelineStepper(PipelineStepper stepper, void* user)
{
    m_stepLock.lock();
    m_stepper = stepper;
    m_stepperUser = user;
    m_stepLock.unlock();
}

void ResourceManager::stepPipelinesInline()
{
    // The state machine must never run on two threads at once: a second waiter leaves the
    // stepping to the first and sleeps.
    if (!m_stepLock.tryLock())
        return;
    if (m_stepper && !loaderStarted())
        m_stepper(this, m_stepperUser);
    m_stepLock.unlock();
}

void ResourceManager::requestLoad(uint32_t* handle, int32_t slot, const char* const* names,
                                  uint32_t count, const uint32_t* extra, uint32_t extraCount,
                                  bool highPriority)
{
    m_outstandingLoads.fetch_add(1);
    const uint32_t cls = highPriority ? 1 : 0;
    ResourceRequest* request = m_requests[0]->queueLoad(slot, names, count, extra, extraCount, cls);
    *handle = request ? (kFamilyPipeline0 << 24 | cls << 20 | request->id) : 0;
}

void ResourceManager::requestUnload(uint32_t* handle, int32_t slot)
{
    *handle = 0;
    if (quitting())
        return;
    if (ResourceRequest* request = m_requests[0]->queueUnload(slot))
        *handle = kFamilyPipeline0 << 24 | request->id;
}

void ResourceManager::requestRead(uint32_t* handle, const ChunkId& chunk, void* destination,
                                  uint32_t sourceOffset, uint32_t size, uint32_t priorityClass,
                                  uint32_t readKind, const char* label, const char* name)
{
    const ReadRange range{destination, sourceOffset, size, 1, size};
    // Without a bundle being loaded a single-range bundle-chunk read is an ordinary read.
    if (readKind == kBundleChunkReadKind && !m_chunkReads->active())
        readKind = 0;
    requestReadRanges(handle, chunk, 1, &range, priorityClass, readKind, label, name);
}

void ResourceManager::requestReadRanges(uint32_t* handle, const ChunkId& chunk, uint32_t count,
                                        const ReadRange* ranges, uint32_t priorityClass,
                                        uint32_t readKind, const char* /*label*/,
                                        const char* /*name*/)
{
    *handle = 0;
    if (readKind == kBundleChunkReadKind)
    {
        *handle = m_chunkReads->active() ? m_chunkReads->add(chunk, ranges, count)
                                         : kRefusedChunkReadHandle;
        return;
    }
    Guid id;
    std::memcpy(&id, chunk.bytes, sizeof id);
    // Owner 2: no mounted super-bundle lists the chunk.
    if (getSuperBundleManager()->getChunkOwnerValue(id) != 0)
        return;
    const uint32_t cls = priorityClass ? 1 : 0;
    if (ResourceRequest* request = m_requests[1]->queueRead(chunk, ranges, count, cls))
        *handle = kFamilyRead << 24 | cls << 20 | 1u << 16 | request->id;
}

bool ResourceManager::waitPipeline(uint32_t pipeline, uint32_t handle)
{
    RequestQueue& queue = *m_requests[pipeline & 1];
    for (;;)
    {
        if (!loaderStarted())
            stepPipelinesInline();
        if (queue.isDone(handleClass(handle), uint16_t(handle)))
            break;
        if (quitting())
            return false;
        threadSleep(5);
    }
    return queue.collect(handleClass(handle), uint16_t(handle));
}

bool ResourceManager::waitLoad(uint32_t handle)
{
    const bool result = waitPipeline(0, handle);
    m_outstandingLoads.fetch_sub(1);
    return result;
}

bool ResourceManager::waitRequest(uint32_t handle)
{
    return waitPipeline(0, handle);
}

bool ResourceManager::waitUntilLoaded(uint32_t handle)
{
    if (handleFamily(handle) == kFamilyChunkRead)
        return !(quitting() && m_chunkReads->active());
    if (handlePipeline(handle) > 1)
        return false;
    return waitPipeline(handlePipeline(handle), handle);
}

bool ResourceManager::isRequestDone(uint32_t handle)
{
    if (!loaderStarted())
        stepPipelinesInline();
    return m_requests[0]->isDone(handleClass(handle), uint16_t(handle));
}

bool ResourceManager::isLoaded(uint32_t handle, uint8_t* out)
{
    if (out)
        *out = 0;
    if (handleFamily(handle) == kFamilyChunkRead)
        return m_chunkReads->isComplete(handle & 0xFFFF);
    if (handlePipeline(handle) > 1)
        return false;
    if (!loaderStarted())
        stepPipelinesInline();
    return m_requests[handlePipeline(handle)]->isDone(handleClass(handle), uint16_t(handle));
}

void ResourceManager::cancelRead(uint32_t handle)
{
    if (handleFamily(handle) != kFamilyRead)
        return;
    m_requests[1]->cancel(handleClass(handle), uint16_t(handle));
}

void ResourceManager::cancelLoad(uint32_t handle)
{
    if (handleFamily(handle) != kFamilyPipeline0)
        return;
    m_requests[0]->cancel(handleClass(handle), uint16_t(handle));
}

} // namespace km
