// The kit's start, stop and thread memory. One lock ("HavokSingleton") guards the start count,
// the kit start object, the thread-memory table and the pool of spare thread-memory blocks.
//
// The pool keeps the blocks of released thread memory so that threads that come and go (loaders,
// jobs) allocate a block only once; its list nodes come from a fixed store of 34 nodes (at most 32
// blocks are ever spare, one per table entry).
#include "Engine/Physics/Kit/HavokMemory.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/Environment.h"
#include "Engine/Core/Thread/Sync.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace km
{

using Platform::Physics::System;
using Platform::Physics::ThreadMemory;

AllocatorRecord g_havokPhysicsAllocatorRecord = {"havokPhysics", &g_defaultAllocator};
HavokMemoryAllocator g_havokAllocator;

namespace
{

constexpr uint32_t kKitAlignment = 16;
constexpr int32_t kPoolNodes = 34;
constexpr const char* kSingletonLockName = "HavokSingleton";

Allocator& physicsAllocator()
{
    return *g_havokPhysicsAllocatorRecord.m_allocator;
}

struct ThreadEntry
{
    ThreadMemory* m_memory;
    int32_t m_userCount;
    void* m_block; // where m_memory was built; goes back to the pool
};

struct PoolNode
{
    PoolNode* m_next;
    PoolNode* m_prev;
    void* m_block;
};

// Spare thread-memory blocks, oldest first.
struct BlockPool
{
    PoolNode m_head;
    PoolNode m_nodes[kPoolNodes];
    PoolNode* m_freeNodes;
    int32_t m_nextFresh;
    int32_t m_count;

    constexpr BlockPool()
        : m_head{&m_head, &m_head, nullptr}, m_nodes{}, m_freeNodes(nullptr), m_nextFresh(0),
          m_count(0)
    {
    }

    // Unlinks the oldest spare block; null when there is none.
    void* take()
    {
        PoolNode* node = m_head.m_next;
        if (node == &m_head)
            return nullptr;
        node->m_prev->m_next = node->m_next;
        node->m_next->m_prev = node->m_prev;
        void* block = node->m_block;
        node->m_next = m_freeNodes;
        m_freeNodes = node;
        --m_count;
        return block;
    }

    void put(void* block)
    {
        PoolNode* node = m_freeNodes;
        if (node)
            m_freeNodes = node->m_next;
        else if (m_nextFresh < kPoolNodes)
            node = &m_nodes[m_nextFresh++];
        if (!node)
        {
            std::fprintf(stderr, "Physics thread memory: block pool is out of nodes\n");
            std::abort();
        }
        node->m_block = block;
        node->m_prev = m_head.m_prev;
        node->m_next = &m_head;
        m_head.m_prev->m_next = node;
        m_head.m_prev = node;
        ++m_count;
    }

    // Frees every spare block and returns every node, leaving the pool as constructed.
    void freeAll(uint32_t blockSize)
    {
        while (void* block = take())
            physicsAllocator().freeSized(block, blockSize);
        m_freeNodes = nullptr;
        m_nextFresh = 0;
    }
};

// The kit start object: its constructor starts the kit on the calling thread, its destructor
// stops it.
class HavokSystem
{
public:
    HavokSystem(System& backEnd, int32_t startMode);
    virtual ~HavokSystem();

    System& m_backEnd;
    HavokErrorHandler* m_handler = nullptr;
};

CriticalSection s_lock(kSingletonLockName);
int32_t s_kitUserCount = 0;
HavokSystem* s_kitSystem = nullptr;
int32_t s_startMode = 0;
ThreadEntry s_threadTable[kHavokThreadMemorySlots] = {};
BlockPool s_blockPool;
System* s_backEnd = nullptr;
thread_local int32_t t_kitThreadSlot = 0;

struct LockGuard
{
    LockGuard() { s_lock.lock(); }
    ~LockGuard() { s_lock.unlock(); }
};

template <class T, class... Args> T* newOnPhysicsAllocator(Args&&... args)
{
    void* block = physicsAllocator().allocDirect(sizeof(T), kKitAlignment);
    if (!block)
    {
        std::fprintf(stderr, "Physics kit: out of memory for a %u-byte kit object\n",
                     static_cast<unsigned>(sizeof(T)));
        std::abort();
    }
    return new (block) T(static_cast<Args&&>(args)...);
}

template <class T> void deleteOnPhysicsAllocator(T* object)
{
    object->~T();
    physicsAllocator().freeSized(object, sizeof(T));
}

HavokSystem::HavokSystem(System& backEnd, int32_t startMode) : m_backEnd(backEnd)
{
    ThreadMemory* memory = backEnd.startMemory(g_havokAllocator, kHavokSolverBufferBytes);
    if (!memory)
    {
        std::fprintf(stderr, "Physics kit: the memory system could not be started\n");
        std::abort();
    }
    s_threadTable[0].m_memory = memory;
    s_threadTable[0].m_block = nullptr; // owned by the memory system
    s_threadTable[0].m_userCount += 1;
    t_kitThreadSlot = 1;
    s_startMode = startMode;
    backEnd.startBase(*memory);
    m_handler = newOnPhysicsAllocator<HavokErrorHandler>(isToolProcess());
    backEnd.setErrorHandler(m_handler);
}

HavokSystem::~HavokSystem()
{
    // The stopping thread's own memory goes with the memory system.
    if (t_kitThreadSlot > 0)
    {
        s_threadTable[t_kitThreadSlot - 1].m_userCount = 0;
        if (t_kitThreadSlot == 1)
            s_threadTable[0].m_memory = nullptr;
    }
    t_kitThreadSlot = 0;
    m_backEnd.setErrorHandler(nullptr);
    m_backEnd.quitBase();
    m_backEnd.quitMemory();
    s_threadTable[0].m_memory = nullptr;
    deleteOnPhysicsAllocator(m_handler);
    s_blockPool.freeAll(static_cast<uint32_t>(m_backEnd.threadMemorySize()));
}

} // namespace

// ---- HavokMemoryAllocator -------------------------------------------------------------------

void* HavokMemoryAllocator::blockAlloc(int32_t size)
{
    return physicsAllocator().allocDirect(static_cast<uint32_t>(size), kKitAlignment);
}

void HavokMemoryAllocator::blockFree(void* block, int32_t size)
{
    physicsAllocator().freeSized(block, static_cast<uint32_t>(size));
}

void* HavokMemoryAllocator::bufAlloc(int32_t& size)
{
    return blockAlloc(size);
}

void HavokMemoryAllocator::bufFree(void* block, int32_t size)
{
    blockFree(block, size);
}

void HavokMemoryAllocator::getMemoryStatistics(int32_t* words)
{
    words[0] = m_inUse;
    words[1] = m_inUse;
    words[2] = m_peakInUse;
    words[3] = 0;
}

int32_t HavokMemoryAllocator::getAllocatedSize(const void* block, int32_t size)
{
    (void)block;
    return size;
}

void HavokMemoryAllocator::resetPeakMemoryStatistics()
{
    m_peakInUse = m_inUse;
}

// ---- HavokErrorHandler ----------------------------------------------------------------------

HavokErrorHandler::HavokErrorHandler(bool toolProcess)
{
    for (uint32_t id : kHavokDisabledIds)
        setEnabled(id, false);
    if (toolProcess)
        setEnabled(kHavokToolDisabledId, false);
}

int32_t HavokErrorHandler::message(int32_t kind, uint32_t id, const char* text, const char* file,
                                   int32_t line)
{
    (void)kind, (void)id, (void)text, (void)file, (void)line;
    return 0;
}

void HavokErrorHandler::setEnabled(uint32_t id, bool enabled)
{
    for (uint32_t i = 0; i < m_disabledIds.size(); ++i)
    {
        if (m_disabledIds[i] == id)
        {
            if (enabled)
                m_disabledIds.eraseRange(m_disabledIds.begin() + i, m_disabledIds.begin() + i + 1);
            return;
        }
    }
    if (!enabled)
        m_disabledIds.pushBack(id);
}

bool HavokErrorHandler::isEnabled(uint32_t id)
{
    for (uint32_t disabled : m_disabledIds)
        if (disabled == id)
            return false;
    return true;
}

void HavokErrorHandler::enableAll()
{
    m_disabledIds.resize(0);
}

// ---- Start and stop -------------------------------------------------------------------------

bool setPhysicsKitBackEnd(System* system)
{
    LockGuard guard;
    if (s_kitUserCount > 0)
        return false;
    s_backEnd = system;
    return true;
}

System* physicsKitBackEnd()
{
    LockGuard guard;
    return s_backEnd;
}

void acquireHavokSystem(int32_t startMode)
{
    LockGuard guard;
    if (s_kitUserCount++ == 0)
    {
        if (!s_backEnd)
        {
            std::fprintf(stderr, "Physics kit: started without a back end\n");
            std::abort();
        }
        s_kitSystem = newOnPhysicsAllocator<HavokSystem>(*s_backEnd, startMode);
    }
}

void releaseHavokSystem()
{
    LockGuard guard;
    if (s_kitUserCount <= 0)
    {
        std::fprintf(stderr, "Physics kit: stop without a matching start ignored\n");
        return;
    }
    if (--s_kitUserCount == 0)
    {
        deleteOnPhysicsAllocator(s_kitSystem);
        s_kitSystem = nullptr;
    }
}

// ---- Thread memory --------------------------------------------------------------------------

void acquireHavokThreadMemory()
{
    const int32_t slot = t_kitThreadSlot;
    LockGuard guard;
    if (slot == 0)
    {
        if (!s_kitSystem)
        {
            std::fprintf(stderr, "Physics thread memory: acquired while the kit is stopped\n");
            std::abort();
        }
        System& backEnd = s_kitSystem->m_backEnd;
        int32_t index = 0;
        while (index < kHavokThreadMemorySlots && s_threadTable[index].m_userCount != 0)
            ++index;
        if (index == kHavokThreadMemorySlots)
        {
            std::fprintf(stderr,
                         "Physics thread memory: more than %d threads hold kit memory at once\n",
                         kHavokThreadMemorySlots);
            std::abort();
        }
        const size_t blockSize = backEnd.threadMemorySize();
        void* block = s_blockPool.take();
        if (!block)
            block = physicsAllocator().allocDirect(static_cast<uint32_t>(blockSize), kKitAlignment);
        if (!block)
        {
            std::fprintf(stderr,
                         "Physics thread memory: out of memory for a thread's kit memory\n");
            std::abort();
        }
        t_kitThreadSlot = index + 1;
        ThreadMemory* memory = backEnd.constructThreadMemory(block);
        s_threadTable[index].m_memory = memory;
        s_threadTable[index].m_block = block;
        backEnd.initThreadMemory(*memory, kHavokThreadMemoryName,
                                 Platform::Physics::kThreadMemoryPersistent |
                                     Platform::Physics::kThreadMemoryTemporary);
        backEnd.initThread(*memory);
    }
    s_threadTable[t_kitThreadSlot - 1].m_userCount += 1;
}

void releaseHavokThreadMemory()
{
    LockGuard guard;
    const int32_t slot = t_kitThreadSlot;
    if (slot <= 0 || slot > kHavokThreadMemorySlots || s_threadTable[slot - 1].m_userCount <= 0)
    {
        std::fprintf(stderr,
                     "Physics thread memory: release on a thread that holds none ignored\n");
        return;
    }
    ThreadEntry& entry = s_threadTable[slot - 1];
    if (--entry.m_userCount > 0)
        return;
    ThreadMemory* memory = entry.m_memory;
    void* block = entry.m_block;
    entry.m_memory = nullptr;
    entry.m_block = nullptr;
    t_kitThreadSlot = 0;
    if (!memory || !s_kitSystem)
        return;
    System& backEnd = s_kitSystem->m_backEnd;
    backEnd.quitThread();
    // The starting thread's memory belongs to the memory system and goes with it.
    if (!block)
        return;
    backEnd.quitThreadMemory(*memory, Platform::Physics::kThreadMemoryPersistent |
                                          Platform::Physics::kThreadMemoryTemporary);
    backEnd.destroyThreadMemory(*memory);
    s_blockPool.put(block);
}

// ---- Diagnostics ----------------------------------------------------------------------------

HavokKitState havokKitState()
{
    LockGuard guard;
    return HavokKitState{s_kitUserCount, s_startMode, s_kitSystem != nullptr, s_blockPool.m_count};
}

ThreadMemory* havokThreadMemory(int32_t index)
{
    LockGuard guard;
    return index >= 0 && index < kHavokThreadMemorySlots ? s_threadTable[index].m_memory : nullptr;
}

int32_t havokThreadUserCount(int32_t index)
{
    LockGuard guard;
    return index >= 0 && index < kHavokThreadMemorySlots ? s_threadTable[index].m_userCount : 0;
}

int32_t havokThreadSlot()
{
    return t_kitThreadSlot;
}

HavokErrorHandler* havokErrorHandler()
{
    LockGuard guard;
    return s_kitSystem ? s_kitSystem->m_handler : nullptr;
}

const char* havokSingletonLockName()
{
    return kSingletonLockName;
}

} // namespace km
