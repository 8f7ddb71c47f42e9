// Semaphores and owned mutexes: each object has its own lock and condition variable. Names and
// the list of live mutexes sit under one registry lock, which is taken before an object's lock,
// never after. A thread-exit callback hands the mutexes an ending thread still owns to their
// next waiter as abandoned. Objects come from malloc so this layer never calls the engine heaps.
#include "Platform/System/SyncObjects.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace Platform
{

struct SyncObject
{
    enum class Kind : uint8_t
    {
        Semaphore,
        Mutex,
    };

    explicit SyncObject(Kind k) : kind(k) {}

    Kind kind;
    int32_t refs = 1; // under the registry lock
    std::mutex lock;
    std::condition_variable changed;
    // Semaphore
    int32_t count = 0;
    int32_t maximum = 0;
    // Mutex
    uint32_t owner = 0; // thread id, 0 when free
    uint32_t recursion = 0;
    bool abandoned = false;

    SyncObject* nextNamed = nullptr;
    SyncObject* nextMutex = nullptr;
    char name[64] = {};
};

namespace
{

std::mutex& registryLock()
{
    static std::mutex s_lock;
    return s_lock;
}

SyncObject* s_named = nullptr;   // under the registry lock
SyncObject* s_mutexes = nullptr; // under the registry lock

void abandonOwnedMutexes()
{
    const uint32_t self = currentThreadId();
    std::lock_guard<std::mutex> guard(registryLock());
    for (SyncObject* m = s_mutexes; m; m = m->nextMutex)
    {
        std::lock_guard<std::mutex> objectGuard(m->lock);
        if (m->owner == self)
        {
            m->owner = 0;
            m->recursion = 0;
            m->abandoned = true;
            m->changed.notify_one();
        }
    }
}

// Finds a live named object or makes a new one; null when the name belongs to the other kind.
SyncObject* obtain(SyncObject::Kind kind, const char* name, bool& created)
{
    created = false;
    std::lock_guard<std::mutex> guard(registryLock());
    const bool named = name && name[0];
    if (named)
        for (SyncObject* o = s_named; o; o = o->nextNamed)
            if (strncmp(o->name, name, sizeof(o->name) - 1) == 0)
            {
                if (o->kind != kind)
                    return nullptr;
                ++o->refs;
                return o;
            }
    void* memory = malloc(sizeof(SyncObject));
    if (!memory)
        return nullptr;
    SyncObject* o = new (memory) SyncObject(kind);
    created = true;
    if (named)
    {
        strncpy(o->name, name, sizeof(o->name) - 1);
        o->nextNamed = s_named;
        s_named = o;
    }
    if (kind == SyncObject::Kind::Mutex)
    {
        o->nextMutex = s_mutexes;
        s_mutexes = o;
    }
    return o;
}

void unlink(SyncObject** head, SyncObject* o, SyncObject* SyncObject::*next)
{
    for (SyncObject** link = head; *link; link = &((*link)->*next))
        if (*link == o)
        {
            *link = o->*next;
            return;
        }
}

// Waits on the object's condition until ready() holds; false on time-out.
template <class Ready>
bool waitUntil(SyncObject* o, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Ready ready)
{
    if (timeoutMs == kInfinite)
    {
        o->changed.wait(lock, ready);
        return true;
    }
    return o->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

} // namespace

SyncHandle createSemaphore(int32_t initialCount, int32_t maximumCount, const char* name)
{
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
        return nullptr;
    bool created;
    SyncObject* o = obtain(SyncObject::Kind::Semaphore, name, created);
    if (o && created)
    {
        o->count = initialCount;
        o->maximum = maximumCount;
    }
    return o;
}

bool releaseSemaphore(SyncHandle s, int32_t count, int32_t* previousCount)
{
    if (!s || s->kind != SyncObject::Kind::Semaphore || count <= 0)
        return false;
    std::lock_guard<std::mutex> guard(s->lock);
    if (int64_t(s->count) + count > s->maximum)
        return false;
    if (previousCount)
        *previousCount = s->count;
    s->count += count;
    if (count == 1)
        s->changed.notify_one();
    else
        s->changed.notify_all();
    return true;
}

uint32_t waitSemaphore(SyncHandle s, uint32_t timeoutMs)
{
    if (!s || s->kind != SyncObject::Kind::Semaphore)
        return kWaitFailed;
    std::unique_lock<std::mutex> lock(s->lock);
    if (!waitUntil(s, lock, timeoutMs, [s] { return s->count > 0; }))
        return kWaitTimeout;
    --s->count;
    return kWaitObject0;
}

SyncHandle createMutex(bool initiallyOwned, const char* name)
{
    static const bool s_callbackAdded = addThreadExitCallback(&abandonOwnedMutexes);
    if (!s_callbackAdded)
        return nullptr;
    bool created;
    SyncObject* o = obtain(SyncObject::Kind::Mutex, name, created);
    if (o && initiallyOwned)
    {
        // An existing named mutex is only acquired when free, as a create that asks for it.
        std::lock_guard<std::mutex> guard(o->lock);
        const uint32_t self = currentThreadId();
        if (o->owner == 0 || o->owner == self)
        {
            o->owner = self;
            ++o->recursion;
        }
    }
    return o;
}

uint32_t waitMutex(SyncHandle m, uint32_t timeoutMs)
{
    if (!m || m->kind != SyncObject::Kind::Mutex)
        return kWaitFailed;
    const uint32_t self = currentThreadId();
    std::unique_lock<std::mutex> lock(m->lock);
    if (m->owner == self)
    {
        ++m->recursion;
        return kWaitObject0;
    }
    if (!waitUntil(m, lock, timeoutMs, [m] { return m->owner == 0; }))
        return kWaitTimeout;
    m->owner = self;
    m->recursion = 1;
    if (m->abandoned)
    {
        m->abandoned = false;
        return kWaitAbandoned0;
    }
    return kWaitObject0;
}

bool releaseMutex(SyncHandle m)
{
    if (!m || m->kind != SyncObject::Kind::Mutex)
        return false;
    std::lock_guard<std::mutex> guard(m->lock);
    if (m->owner != currentThreadId() || m->recursion == 0)
        return false;
    if (--m->recursion == 0)
    {
        m->owner = 0;
        m->changed.notify_one();
    }
    return true;
}

bool closeSyncObject(SyncHandle o)
{
    if (!o)
        return false;
    {
        std::lock_guard<std::mutex> guard(registryLock());
        if (--o->refs > 0)
            return true;
        if (o->name[0])
            unlink(&s_named, o, &SyncObject::nextNamed);
        if (o->kind == SyncObject::Kind::Mutex)
            unlink(&s_mutexes, o, &SyncObject::nextMutex);
    }
    o->~SyncObject();
    free(o);
    return true;
}

} // namespace Platform
