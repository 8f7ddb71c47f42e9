// Waitable objects (events and threads), waits, alertable sleeps and threads.
//
// All waitable state is guarded by one process-wide lock. A waiting thread checks its objects
// under that lock; when it must block it links a wait block into each object's waiter list and
// sleeps on its own condition variable. Whoever signals an object wakes the threads linked to
// it, and they check again. Queued calls live in the target thread's record and run at its next
// alertable wait or sleep. Objects are made with malloc so that this layer never calls into the
// engine heaps above it.
#include "Platform/System/System.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace Platform
{

struct ThreadObject;

struct WaitBlock
{
    ThreadObject* thread;
    WaitBlock* next;
};

class WaitObject
{
public:
    enum class Kind : uint8_t
    {
        Event,
        Thread,
    };

    explicit WaitObject(Kind kind) : m_kind(kind) {}
    virtual ~WaitObject() = default;

    Kind m_kind;
    std::atomic<int32_t> m_refs{1};
    bool m_signalled = false;
    bool m_manualReset = true;
    WaitBlock* m_waiters = nullptr;
    WaitObject* m_nextNamed = nullptr;
    char m_name[64] = {};
};

struct QueuedCallNode
{
    QueuedCall call;
    uintptr_t argument;
    QueuedCallNode* next;
};

struct ThreadObject final : WaitObject
{
    ThreadObject() : WaitObject(Kind::Thread) {}

    pthread_t m_pthread{};
    uint32_t m_id = 0;
    uint32_t m_exitCode = kStillActive;
    uint32_t m_suspendCount = 0;
    int32_t m_priority = ThreadPriority_Normal;
    ThreadEntry m_entry = nullptr;
    void* m_argument = nullptr;
    bool m_woken = false;
    std::condition_variable m_wake;
    QueuedCallNode* m_calls = nullptr;
    QueuedCallNode* m_callsTail = nullptr;
};

namespace
{

// The pseudo-handle of the calling thread.
WaitObject* const kCurrentThreadPseudo = reinterpret_cast<WaitObject*>(~uintptr_t(1));

std::mutex& waitLock()
{
    static std::mutex s_lock;
    return s_lock;
}

WaitObject* s_namedObjects = nullptr;

std::atomic<ThreadExitCallback> s_exitCallbacks[16];

template <class T, class... Args> T* make(Args... args)
{
    void* p = malloc(sizeof(T));
    if (!p)
        fatal("Platform: out of memory creating a system object");
    return new (p) T(args...);
}

void destroy(WaitObject* object)
{
    object->~WaitObject();
    free(object);
}

void release(WaitObject* object)
{
    if (object->m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (object->m_name[0])
    {
        std::lock_guard<std::mutex> guard(waitLock());
        for (WaitObject** link = &s_namedObjects; *link; link = &(*link)->m_nextNamed)
            if (*link == object)
            {
                *link = object->m_nextNamed;
                break;
            }
    }
    destroy(object);
}

// Wakes every thread waiting on the object. Caller holds the wait lock.
void wakeWaiters(WaitObject* object)
{
    for (WaitBlock* block = object->m_waiters; block; block = block->next)
    {
        block->thread->m_woken = true;
        block->thread->m_wake.notify_one();
    }
}

void signalThreadEnded(ThreadObject* thread, uint32_t exitCode)
{
    std::lock_guard<std::mutex> guard(waitLock());
    thread->m_exitCode = exitCode;
    thread->m_signalled = true;
    wakeWaiters(thread);
}

// Runs the exit callbacks and ends the thread's record when the thread's storage goes away.
struct ThreadGuard
{
    ThreadObject* self = nullptr;
    uint32_t exitCode = 0;

    ~ThreadGuard()
    {
        for (auto& slot : s_exitCallbacks)
            if (ThreadExitCallback cb = slot.load(std::memory_order_acquire))
                cb();
        if (!self)
            return;
        signalThreadEnded(self, exitCode);
        // Calls queued to a thread that has ended never run.
        QueuedCallNode* node;
        {
            std::lock_guard<std::mutex> guard(waitLock());
            node = self->m_calls;
            self->m_calls = self->m_callsTail = nullptr;
        }
        while (node)
        {
            QueuedCallNode* next = node->next;
            free(node);
            node = next;
        }
        release(self);
    }
};

thread_local ThreadGuard t_guard;
thread_local uint32_t t_threadId = 0;

// The calling thread's record; threads this layer did not start get one on first use.
ThreadObject* currentThreadObject()
{
    if (ThreadObject* self = t_guard.self)
        return self;
    ThreadObject* self = make<ThreadObject>();
    self->m_pthread = pthread_self();
    self->m_id = currentThreadId();
    t_guard.self = self;
    return self;
}

WaitObject* resolve(Handle handle)
{
    return handle == kCurrentThreadPseudo ? currentThreadObject() : handle;
}

ThreadObject* asThread(Handle handle)
{
    WaitObject* object = resolve(handle);
    return object && object->m_kind == WaitObject::Kind::Thread ? static_cast<ThreadObject*>(object)
                                                                : nullptr;
}

// Takes the queued calls of a thread; caller holds the wait lock.
QueuedCallNode* takeCalls(ThreadObject* self)
{
    QueuedCallNode* node = self->m_calls;
    self->m_calls = self->m_callsTail = nullptr;
    return node;
}

void runCalls(QueuedCallNode* node)
{
    while (node)
    {
        QueuedCallNode* next = node->next;
        node->call(node->argument);
        free(node);
        node = next;
    }
}

// Checks the wait condition; on success consumes auto-reset signals and answers the index.
bool satisfied(uint32_t count, WaitObject* const* objects, bool waitAll, uint32_t& index)
{
    if (waitAll)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (!objects[i]->m_signalled)
                return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!objects[i]->m_manualReset)
                objects[i]->m_signalled = false;
        index = 0;
        return true;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (objects[i]->m_signalled)
        {
            if (!objects[i]->m_manualReset)
                objects[i]->m_signalled = false;
            index = i;
            return true;
        }
    return false;
}

uint32_t waitImpl(uint32_t count, WaitObject* const* objects, bool waitAll, uint32_t timeoutMs,
                  bool alertable)
{
    ThreadObject* self = currentThreadObject();
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    WaitBlock blocks[kMaxWaitObjects];

    std::unique_lock<std::mutex> lock(waitLock());
    for (;;)
    {
        if (alertable && self->m_calls)
        {
            QueuedCallNode* calls = takeCalls(self);
            lock.unlock();
            runCalls(calls);
            return kWaitIoCompletion;
        }
        uint32_t index;
        if (count && satisfied(count, objects, waitAll, index))
            return kWaitObject0 + index;
        if (timeoutMs == 0 || (timeoutMs != kInfinite && SteadyClock::now() >= deadline))
            return kWaitTimeout;

        for (uint32_t i = 0; i < count; ++i)
        {
            blocks[i] = WaitBlock{self, objects[i]->m_waiters};
            objects[i]->m_waiters = &blocks[i];
        }
        self->m_woken = false;
        if (timeoutMs == kInfinite)
            self->m_wake.wait(lock, [self] { return self->m_woken; });
        else
            self->m_wake.wait_until(lock, deadline, [self] { return self->m_woken; });
        for (uint32_t i = 0; i < count; ++i)
            for (WaitBlock** link = &objects[i]->m_waiters; *link; link = &(*link)->next)
                if (*link == &blocks[i])
                {
                    *link = blocks[i].next;
                    break;
                }
    }
}

void* threadTrampoline(void* argument)
{
    ThreadObject* self = static_cast<ThreadObject*>(argument);
    t_guard.self = self;
    t_threadId = self->m_id;
    {
        std::unique_lock<std::mutex> lock(waitLock());
        while (self->m_suspendCount > 0)
        {
            self->m_woken = false;
            self->m_wake.wait(lock, [self] { return self->m_woken; });
        }
    }
    t_guard.exitCode = self->m_entry(self->m_argument);
    return nullptr;
}

} // namespace

// ---- Events --------------------------------------------------------------------------------

Handle createEvent(bool manualReset, bool initiallySet, const char* name)
{
    if (name && name[0])
    {
        std::lock_guard<std::mutex> guard(waitLock());
        for (WaitObject* o = s_namedObjects; o; o = o->m_nextNamed)
            if (o->m_kind == WaitObject::Kind::Event && strncmp(o->m_name, name, 63) == 0)
            {
                o->m_refs.fetch_add(1);
                return o;
            }
    }
    WaitObject* event = make<WaitObject>(WaitObject::Kind::Event);
    event->m_manualReset = manualReset;
    event->m_signalled = initiallySet;
    if (name && name[0])
    {
        strncpy(event->m_name, name, sizeof(event->m_name) - 1);
        std::lock_guard<std::mutex> guard(waitLock());
        event->m_nextNamed = s_namedObjects;
        s_namedObjects = event;
    }
    return event;
}

bool setEvent(Handle handle)
{
    if (!handle || handle == kCurrentThreadPseudo || handle->m_kind != WaitObject::Kind::Event)
        return false;
    std::lock_guard<std::mutex> guard(waitLock());
    handle->m_signalled = true;
    wakeWaiters(handle);
    return true;
}

bool resetEvent(Handle handle)
{
    if (!handle || handle == kCurrentThreadPseudo || handle->m_kind != WaitObject::Kind::Event)
        return false;
    std::lock_guard<std::mutex> guard(waitLock());
    handle->m_signalled = false;
    return true;
}

Handle duplicateHandle(Handle handle)
{
    WaitObject* object = resolve(handle);
    if (!object)
        return nullptr;
    object->m_refs.fetch_add(1, std::memory_order_relaxed);
    return object;
}

bool closeHandle(Handle handle)
{
    if (!handle)
        return false;
    if (handle == kCurrentThreadPseudo)
        return true;
    release(handle);
    return true;
}

// ---- Waits ---------------------------------------------------------------------------------

uint32_t waitForSingleObject(Handle handle, uint32_t timeoutMs, bool alertable)
{
    WaitObject* object = resolve(handle);
    if (!object)
        return kWaitFailed;
    return waitImpl(1, &object, false, timeoutMs, alertable);
}

uint32_t waitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                uint32_t timeoutMs, bool alertable)
{
    if (count == 0 || count > kMaxWaitObjects || !handles)
        return kWaitFailed;
    WaitObject* objects[kMaxWaitObjects];
    for (uint32_t i = 0; i < count; ++i)
    {
        objects[i] = resolve(handles[i]);
        if (!objects[i])
            return kWaitFailed;
        for (uint32_t j = 0; j < i; ++j)
            if (waitAll && objects[j] == objects[i])
                return kWaitFailed; // the same object twice in a wait-all
    }
    return waitImpl(count, objects, waitAll, timeoutMs, alertable);
}

uint32_t sleep(uint32_t ms, bool alertable)
{
    if (!alertable)
    {
        if (ms == kInfinite)
            for (;;)
                pause();
        timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0)
        {
        }
        return 0;
    }
    uint32_t result = waitImpl(0, nullptr, false, ms, true);
    return result == kWaitIoCompletion ? kWaitIoCompletion : 0;
}

void yieldThread()
{
    sched_yield();
}

// ---- Threads -------------------------------------------------------------------------------

Handle createThread(ThreadEntry entry, void* argument, size_t stackSize, bool startSuspended,
                    uint32_t* threadIdOut)
{
    if (!entry)
        return nullptr;
    ThreadObject* thread = make<ThreadObject>();
    thread->m_entry = entry;
    thread->m_argument = argument;
    thread->m_suspendCount = startSuspended ? 1 : 0;
    thread->m_refs.store(2); // the caller's handle and the running thread

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize)
        pthread_attr_setstacksize(&attr, stackSize < 65536 ? 65536 : stackSize);

    // The new thread publishes its system id before anything else, so the caller can answer it.
    struct Start
    {
        ThreadObject* thread;
        std::atomic<uint32_t> id{0};
    };
    Start start{thread};
    auto idTrampoline = [](void* p) -> void*
    {
        Start* s = static_cast<Start*>(p);
        ThreadObject* self = s->thread;
        self->m_id = currentThreadId();
        s->id.store(self->m_id, std::memory_order_release);
        return threadTrampoline(self);
    };
    int rc = pthread_create(&thread->m_pthread, &attr, idTrampoline, &start);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
        destroy(thread);
        return nullptr;
    }
    while (start.id.load(std::memory_order_acquire) == 0)
        sched_yield();
    if (threadIdOut)
        *threadIdOut = thread->m_id;
    return thread;
}

uint32_t resumeThread(Handle handle)
{
    ThreadObject* thread = asThread(handle);
    if (!thread)
        return 0xFFFFFFFFu;
    std::lock_guard<std::mutex> guard(waitLock());
    uint32_t previous = thread->m_suspendCount;
    if (previous > 0 && --thread->m_suspendCount == 0)
    {
        thread->m_woken = true;
        thread->m_wake.notify_one();
    }
    return previous;
}

uint32_t suspendThread(Handle handle)
{
    ThreadObject* thread = asThread(handle);
    if (!thread)
        return 0xFFFFFFFFu;
    std::lock_guard<std::mutex> guard(waitLock());
    return thread->m_suspendCount++;
}

void exitThread(uint32_t exitCode)
{
    currentThreadObject();
    t_guard.exitCode = exitCode;
    pthread_exit(nullptr);
}

bool getExitCode(Handle handle, uint32_t& exitCode)
{
    ThreadObject* thread = asThread(handle);
    if (!thread)
        return false;
    std::lock_guard<std::mutex> guard(waitLock());
    exitCode = thread->m_exitCode;
    return true;
}

uint32_t getThreadId(Handle handle)
{
    ThreadObject* thread = asThread(handle);
    return thread ? thread->m_id : 0;
}

uint32_t currentThreadId()
{
    if (t_threadId == 0)
    {
        // First use on this thread: construct the guard so that the exit callbacks run.
        (void)t_guard.self;
        t_threadId = static_cast<uint32_t>(syscall(SYS_gettid));
    }
    return t_threadId;
}

Handle currentThreadHandle()
{
    currentThreadObject();
    return kCurrentThreadPseudo;
}

bool setThreadPriority(Handle handle, int32_t priority)
{
    ThreadObject* thread = asThread(handle);
    if (!thread)
        return false;
    // Recorded only: raising priority needs privileges that a game does not have on Linux.
    thread->m_priority = priority;
    return true;
}

int32_t getThreadPriority(Handle handle)
{
    ThreadObject* thread = asThread(handle);
    return thread ? thread->m_priority : ThreadPriority_Normal;
}

bool setThreadAffinity(Handle handle, uint64_t mask)
{
    ThreadObject* thread = asThread(handle);
    if (!thread || mask == 0)
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; ++cpu)
        if (mask & (1ull << cpu))
            CPU_SET(cpu, &set);
    return pthread_setaffinity_np(thread->m_pthread, sizeof(set), &set) == 0;
}

void setCurrentThreadName(const char* name)
{
    char shortName[16] = {};
    if (name)
        strncpy(shortName, name, 15);
    pthread_setname_np(pthread_self(), shortName);
}

bool queueCall(Handle handle, QueuedCall call, uintptr_t argument)
{
    ThreadObject* thread = asThread(handle);
    if (!thread || !call)
        return false;
    auto* node = static_cast<QueuedCallNode*>(malloc(sizeof(QueuedCallNode)));
    if (!node)
        return false;
    *node = QueuedCallNode{call, argument, nullptr};
    std::lock_guard<std::mutex> guard(waitLock());
    if (thread->m_signalled)
    {
        free(node);
        return false;
    }
    if (thread->m_callsTail)
        thread->m_callsTail->next = node;
    else
        thread->m_calls = node;
    thread->m_callsTail = node;
    thread->m_woken = true;
    thread->m_wake.notify_one();
    return true;
}

bool addThreadExitCallback(ThreadExitCallback callback)
{
    for (auto& slot : s_exitCallbacks)
    {
        ThreadExitCallback expected = nullptr;
        if (slot.load() == callback)
            return true;
        if (slot.compare_exchange_strong(expected, callback))
            return true;
    }
    return false;
}

} // namespace Platform
