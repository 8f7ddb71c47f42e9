// The shared object registry: a circular doubly linked list of SharedObjectNode headers behind a
// sentinel, with new objects inserted right after it, in a block from the C library's heap (not
// the engine's allocators, so it outlives any one heap). The process state (the lock that
// serialises attach and detach, and the registry pointer) lives in storage that is never
// destroyed, so attach and detach work from any static constructor or destructor.
#include "External/Qv/StdC/SharedRegistry.h"

#include "Platform/System/System.h"

#include <cstdlib>
#include <new>

namespace Qv::Support
{

class SharedRegistry
{
public:
    SharedRegistry()
    {
        m_head.m_next = &m_head;
        m_head.m_prev = &m_head;
    }

    SharedObjectNode* FindById(uint32_t id)
    {
        for (SharedObjectNode* n = m_head.m_next; n != &m_head; n = n->m_next)
            if (n->m_id == id)
                return n;
        return nullptr;
    }

    bool Contains(const SharedObjectNode* object)
    {
        for (SharedObjectNode* n = m_head.m_next; n != &m_head; n = n->m_next)
            if (n == object)
                return true;
        return false;
    }

    void InsertFirst(SharedObjectNode* n)
    {
        n->m_prev = &m_head;
        n->m_next = m_head.m_next;
        m_head.m_next->m_prev = n;
        m_head.m_next = n;
    }

    static void Unlink(SharedObjectNode* n)
    {
        n->m_prev->m_next = n->m_next;
        n->m_next->m_prev = n->m_prev;
        n->m_next = nullptr;
        n->m_prev = nullptr;
    }

    int32_t CountObjects()
    {
        int32_t count = 0;
        for (SharedObjectNode* n = m_head.m_next; n != &m_head; n = n->m_next)
            ++count;
        return count;
    }

    SharedObjectNode m_head;   // sentinel of the object list
    int32_t m_moduleCount = 0; // guarded by the process lock
    Platform::CriticalSection m_lock{10};
};

namespace
{

struct ProcessState
{
    Platform::CriticalSection lock{10}; // attach and detach
    SharedRegistry* registry = nullptr;
};

ProcessState& Process()
{
    alignas(ProcessState) static unsigned char s_storage[sizeof(ProcessState)];
    static ProcessState* const s_state = new (s_storage) ProcessState;
    return *s_state;
}

class ProcessLock
{
public:
    ProcessLock() : m_state(Process()) { m_state.lock.enter(); }
    ~ProcessLock() { m_state.lock.leave(); }
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;
    ProcessState& State() { return m_state; }

private:
    ProcessState& m_state;
};

class RegistryLock
{
public:
    explicit RegistryLock(SharedRegistry* r) : m_registry(r) { m_registry->m_lock.enter(); }
    ~RegistryLock() { m_registry->m_lock.leave(); }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

private:
    SharedRegistry* m_registry;
};

SharedRegistry* CreateRegistry()
{
    const size_t size = (sizeof(SharedRegistry) + 15) & ~size_t(15);
    void* block = std::aligned_alloc(16, size);
    return block ? new (block) SharedRegistry : nullptr;
}

void DestroyRegistry(SharedRegistry* r)
{
    r->~SharedRegistry();
    std::free(r);
}

} // namespace

// ---- Attach and detach -----------------------------------------------------------------------

SharedRegistry* SharedRegistryModule::AttachRegistry()
{
    ProcessLock lock;
    if (!m_registry)
    {
        ProcessState& state = lock.State();
        if (!state.registry)
            state.registry = CreateRegistry();
        if (!state.registry)
            return nullptr;
        ++state.registry->m_moduleCount;
        m_registry = state.registry;
    }
    ++m_refCount;
    return m_registry;
}

bool SharedRegistryModule::Attach()
{
    return AttachRegistry() != nullptr;
}

void SharedRegistryModule::Detach()
{
    ProcessLock lock;
    if (m_refCount <= 0 || !m_registry)
        return;
    if (--m_refCount > 0)
        return;
    if (--m_registry->m_moduleCount == 0)
    {
        ProcessState& state = lock.State();
        if (state.registry == m_registry)
            state.registry = nullptr;
        DestroyRegistry(m_registry);
    }
    m_registry = nullptr;
}

// ---- Objects ---------------------------------------------------------------------------------

SharedObjectNode* SharedRegistryModule::FindOrCreate(uint32_t id, SharedObjectFactory factory)
{
    SharedRegistry* registry = AttachRegistry();
    if (!registry)
        return nullptr;
    SharedObjectNode* result = nullptr;
    {
        RegistryLock lock(registry);
        if (SharedObjectNode* found = registry->FindById(id))
        {
            found->m_refCount.fetch_add(1, std::memory_order_relaxed);
            result = found;
        }
        else if (factory)
        {
            SharedObjectNode* made = factory(id);
            // A factory that hands back an object already in the list would corrupt it.
            if (made && !registry->Contains(made))
            {
                made->m_id = id;
                made->m_refCount.store(1, std::memory_order_relaxed);
                registry->InsertFirst(made);
                result = made;
            }
        }
    }
    if (!result)
        Detach();
    return result;
}

bool SharedRegistryModule::Register(uint32_t id, SharedObjectNode* object)
{
    if (!object)
        return false;
    SharedRegistry* registry = AttachRegistry();
    if (!registry)
        return false;
    bool registered = false;
    {
        RegistryLock lock(registry);
        if (!registry->FindById(id) && !registry->Contains(object))
        {
            object->m_id = id;
            object->m_refCount.store(1, std::memory_order_relaxed);
            registry->InsertFirst(object);
            registered = true;
        }
    }
    if (!registered)
        Detach();
    return registered;
}

bool SharedRegistryModule::Release(SharedObjectNode* object)
{
    if (!object)
        return false;
    // The reference held for the object keeps the registry alive through this call.
    SharedRegistry* registry = GetRegistry();
    if (!registry)
        return false;
    bool unlinked = false;
    {
        RegistryLock lock(registry);
        if (!registry->Contains(object))
            return false;
        if (object->m_refCount.fetch_sub(1, std::memory_order_relaxed) == 1)
        {
            SharedRegistry::Unlink(object);
            unlinked = true;
        }
    }
    Detach();
    return unlinked;
}

// ---- Queries ---------------------------------------------------------------------------------

SharedRegistry* SharedRegistryModule::GetRegistry() const
{
    ProcessLock lock;
    return m_registry;
}

int32_t SharedRegistryModule::GetReferenceCount() const
{
    ProcessLock lock;
    return m_refCount;
}

int32_t SharedRegistryModule::GetRegistryModuleCount() const
{
    ProcessLock lock;
    return m_registry ? m_registry->m_moduleCount : 0;
}

int32_t SharedRegistryModule::GetRegistryObjectCount()
{
    // Hold a reference while counting, without holding the process lock under the registry's.
    SharedRegistry* registry = nullptr;
    {
        ProcessLock lock;
        if (!m_registry)
            return 0;
        registry = m_registry;
        ++m_refCount;
    }
    int32_t count = 0;
    {
        RegistryLock registryLock(registry);
        count = registry->CountObjects();
    }
    Detach();
    return count;
}

// ---- This program's module -------------------------------------------------------------------

SharedRegistryModule& GetSharedRegistryModule()
{
    alignas(SharedRegistryModule) static unsigned char s_storage[sizeof(SharedRegistryModule)];
    static SharedRegistryModule* const s_module = new (s_storage) SharedRegistryModule;
    return *s_module;
}

bool AttachSharedRegistry()
{
    return GetSharedRegistryModule().Attach();
}

void DetachSharedRegistry()
{
    GetSharedRegistryModule().Detach();
}

SharedObjectNode* FindOrCreateShared(uint32_t id, SharedObjectFactory factory)
{
    return GetSharedRegistryModule().FindOrCreate(id, factory);
}

bool RegisterShared(uint32_t id, SharedObjectNode* object)
{
    return GetSharedRegistryModule().Register(id, object);
}

bool ReleaseShared(SharedObjectNode* object)
{
    return GetSharedRegistryModule().Release(object);
}

} // namespace Qv::Support
