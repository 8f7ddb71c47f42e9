// Heap listeners: the interface every heap carries so that all heaps can be trimmed, have their
// thread caches flushed and be told of level loads together.
//
// Up to 128 listeners are registered in one process-wide list guarded by the lock "Malloc".
// Broadcasts call the listeners in list order while holding that lock, so a listener must not
// register or unregister from inside trim, flushThreadCache or setLoading.
//
// Entry points: HeapListener and the broadcasts trimAllHeaps (nothing once g_quitFlag is set),
// flushAllThreadCaches, setLoadingAllHeaps.
#pragma once

#include <cstdint>

namespace km
{

// Filled by HeapListener::describe: a name and up to two figures.
struct HeapDescription
{
    const char* name = nullptr;
    uint64_t figure0 = 0;
    uint64_t figure1 = 0;
};

class HeapListener
{
public:
    HeapListener();
    virtual ~HeapListener() = default;
    HeapListener(const HeapListener&) = delete;
    HeapListener& operator=(const HeapListener&) = delete;

    // Two operations nothing in the engine calls; kept for the shape of the interface.
    virtual void onHeapEvent(int32_t) {}
    virtual uintptr_t filterHeapValue(uintptr_t, uintptr_t second) { return second; }
    // Fills the record and answers true when the listener has something to report.
    virtual bool describe(HeapDescription&) { return false; }
    // Bytes in use, and a second figure of the heap (for a heap allocator: its reserved cores).
    virtual uint64_t usedBytes() { return 0; }
    virtual uint64_t reservedBytes() { return 0; }
    // Gives free memory back to the system.
    virtual void trim() {}
    // Returns the calling thread's cached blocks to the shared pools.
    virtual void flushThreadCache() {}
    // Told 1 when a level load begins and 0 when it ends.
    virtual void setLoading(int32_t) {}

    uint32_t listenerId() const { return m_id; }

private:
    uint32_t m_id; // from a process-wide counter, first id 1
};

constexpr uint32_t kMaxHeapListeners = 128;

void registerHeapListener(HeapListener* listener);
// Overwrites the listener's entry with the last one; nothing when it is not registered.
void unregisterHeapListener(HeapListener* listener);
// Does nothing once g_quitFlag is set; otherwise trims every listener.
void trimAllHeaps();
void flushAllThreadCaches();
void setLoadingAllHeaps(int32_t loading);

// Inspection (diagnostics and tests).
uint32_t heapListenerCount();
HeapListener* heapListenerAt(uint32_t index);

} // namespace km
