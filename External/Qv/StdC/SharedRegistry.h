// The process-wide registry of shared objects: objects meant to exist once per process, found
// by a 32-bit id and kept alive by a reference count. Each module of the process (an executable
// or library carrying this support library; here one per process, and tests may make more)
// attaches to the one registry; the first attach creates it and the last detach destroys it.
//
// The registry lives in ordinary process memory and is found through a process global guarded
// by a lock: nothing outside the process can name it or hand it a pointer. List changes happen
// under the registry's lock; attach and detach under the process lock. A registry lock is never
// taken while the process lock is held (a factory may attach under the registry lock). Must not
// be used where waiting is not allowed.
//
// Every successful FindOrCreate or Register holds one reference of its module until the
// matching Release, so the registry outlives every object in it.
//
// Entry points: SharedObjectNode (the header of shared objects), SharedRegistryModule (Attach,
// Detach, FindOrCreate, Register, Release and count queries) and the program module's
// AttachSharedRegistry, DetachSharedRegistry, FindOrCreateShared, RegisterShared, ReleaseShared.
// The registry is ordinary process memory found through a locked process global (never through the
// environment, so nothing outside the process can hand it an address); the first attach creates it
// and the last detach frees it. Operations attach on demand; nothing attaches at start-up. Release
// of an object that is not registered, and Register of an object already in the list, change
// nothing.
#pragma once

#include <atomic>
#include <cstdint>

namespace Qv::Support
{

// The header every registered object starts with (derive from it). The registry sets the id and
// the count; the caller destroys the object when Release answers true.
struct SharedObjectNode
{
    SharedObjectNode* m_next = nullptr;
    SharedObjectNode* m_prev = nullptr;
    uint32_t m_id = 0;
    std::atomic<int32_t> m_refCount{0};

    uint32_t GetSharedId() const { return m_id; }
    int32_t GetSharedRefCount() const { return m_refCount.load(std::memory_order_relaxed); }
};

// Creates the object for an id that is not registered (null: nothing is created). Runs under the
// registry's lock.
using SharedObjectFactory = SharedObjectNode* (*)(uint32_t id);

class SharedRegistry; // the registry itself; opaque

// One module's attachment to the registry.
class SharedRegistryModule
{
public:
    SharedRegistryModule() = default;
    SharedRegistryModule(const SharedRegistryModule&) = delete;
    SharedRegistryModule& operator=(const SharedRegistryModule&) = delete;

    // Adds a reference of this module, attaching it (and creating the registry) on the first.
    bool Attach();
    // Drops a reference; the last one detaches the module, and the last module destroys the
    // registry. Does nothing when not attached.
    void Detach();

    // The object registered under id with its count raised, or one made by factory with count
    // 1; null when there is none and the factory is null or makes none.
    SharedObjectNode* FindOrCreate(uint32_t id, SharedObjectFactory factory);
    // Registers a caller's object under id with count 1; false when the id is taken, the object
    // is null or already registered.
    bool Register(uint32_t id, SharedObjectNode* object);
    // Lowers the object's count; true when it reached 0 and the object was unlinked (the caller
    // destroys it). False, changing nothing, for an object that is not registered.
    bool Release(SharedObjectNode* object);

    // The registry this module is attached to (null when not attached), this module's
    // references, the number of modules attached to the registry and the objects in it.
    SharedRegistry* GetRegistry() const;
    int32_t GetReferenceCount() const;
    int32_t GetRegistryModuleCount() const;
    int32_t GetRegistryObjectCount();

private:
    SharedRegistry* AttachRegistry();

    SharedRegistry* m_registry = nullptr; // guarded by the process lock
    int32_t m_refCount = 0;               // guarded by the process lock
};

// This program's module (never destroyed, so static destructors may still release).
SharedRegistryModule& GetSharedRegistryModule();

// The operations on this program's module.
bool AttachSharedRegistry();
void DetachSharedRegistry();
SharedObjectNode* FindOrCreateShared(uint32_t id, SharedObjectFactory factory);
bool RegisterShared(uint32_t id, SharedObjectNode* object);
bool ReleaseShared(SharedObjectNode* object);

} // namespace Qv::Support
