// The process-wide heap listener list and its broadcasts, all under the lock "Malloc".
#include "Engine/Core/Memory/HeapListener.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Core/Memory/detail/HeapInternal.h"
#include "Engine/Core/Memory/detail/StaticStorage.h"
#include "Engine/Core/Thread/Sync.h"
#include "Platform/System/System.h"

#include <atomic>

namespace km
{

constinit std::atomic<int32_t> g_quitFlag{0};

namespace
{

constinit std::atomic<uint32_t> s_nextListenerId{1};
detail::StaticStorage<CriticalSection> s_heapListenerLockStorage;
constinit CriticalSection* s_heapListenerLock = nullptr;
constinit HeapListener* s_heapListeners[kMaxHeapListeners] = {};
constinit uint32_t s_heapListenerCount = 0;

class ListenerLockHolder
{
public:
    ListenerLockHolder()
    {
        memoryStartup();
        s_heapListenerLock->lock();
    }
    ~ListenerLockHolder() { s_heapListenerLock->unlock(); }
};

} // namespace

namespace detail
{

void createHeapListenerLock()
{
    if (!s_heapListenerLock)
        s_heapListenerLock = s_heapListenerLockStorage.construct("Malloc");
}

} // namespace detail

HeapListener::HeapListener() : m_id(s_nextListenerId.fetch_add(1, std::memory_order_relaxed)) {}

void registerHeapListener(HeapListener* listener)
{
    ListenerLockHolder hold;
    if (s_heapListenerCount >= kMaxHeapListeners)
        Platform::fatal("heap listener list full (%u listeners)", kMaxHeapListeners);
    s_heapListeners[s_heapListenerCount++] = listener;
}

void unregisterHeapListener(HeapListener* listener)
{
    ListenerLockHolder hold;
    for (uint32_t i = 0; i < s_heapListenerCount; ++i)
    {
        if (s_heapListeners[i] == listener)
        {
            s_heapListeners[i] = s_heapListeners[s_heapListenerCount - 1];
            s_heapListeners[--s_heapListenerCount] = nullptr;
            return;
        }
    }
}

void trimAllHeaps()
{
    if (g_quitFlag.load(std::memory_order_acquire) != 0)
        return;
    ListenerLockHolder hold;
    for (uint32_t i = 0; i < s_heapListenerCount; ++i)
        s_heapListeners[i]->trim();
}

void flushAllThreadCaches()
{
    ListenerLockHolder hold;
    for (uint32_t i = 0; i < s_heapListenerCount; ++i)
        s_heapListeners[i]->flushThreadCache();
}

void setLoadingAllHeaps(int32_t loading)
{
    ListenerLockHolder hold;
    for (uint32_t i = 0; i < s_heapListenerCount; ++i)
        s_heapListeners[i]->setLoading(loading);
}

uint32_t heapListenerCount()
{
    ListenerLockHolder hold;
    return s_heapListenerCount;
}

HeapListener* heapListenerAt(uint32_t index)
{
    ListenerLockHolder hold;
    return index < s_heapListenerCount ? s_heapListeners[index] : nullptr;
}

} // namespace km
