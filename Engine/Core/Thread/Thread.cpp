// Engine threads and the thread registry.
//
// The thread list changes only under the threads lock and the listener list only under the
// listeners lock; the two are never held together. Each thread keeps its own record in a
// per-thread variable. Records the registry allocated (registered threads) are freed when their
// thread ends or at shutdown; shutdown moves an epoch on under the threads lock, so a thread
// whose owned record was freed by shutdown sees it as gone instead of touching freed memory.
#include "Engine/Core/Thread/Thread.h"

#include "Engine/Core/Thread/detail/InlinePtrVector.h"

#include <new>

namespace km
{

namespace
{

void onPlatformThreadExit();

struct ThreadRegistry
{
    ThreadRegistry()
    {
        m_unknownRecord.setName("Unknown");
        if (!Platform::addThreadExitCallback(&onPlatformThreadExit))
            Platform::debugOutput("Thread registry: no room for the thread-exit hook; threads "
                                  "registered from outside stay listed until shutdown");
    }

    detail::InlinePtrVector<ThreadListener, 8> m_listeners;
    detail::InlinePtrVector<Thread, 256> m_threads;
    CriticalSection m_threadsLock;
    CriticalSection m_listenersLock;
    Thread m_mainRecord;
    Thread m_unknownRecord;
    bool m_mainPublished = false;     // under the threads lock
    std::atomic<uint32_t> m_epoch{1}; // moved on by shutdown, under the threads lock
};

// Built in static storage on first use and never destroyed: threads still running at process
// exit, and static destructors that run after this file's, keep a valid registry.
alignas(ThreadRegistry) unsigned char s_registryStorage[sizeof(ThreadRegistry)];
std::atomic<ThreadRegistry*> s_registry{nullptr};

ThreadRegistry& registry()
{
    if (ThreadRegistry* existing = s_registry.load(std::memory_order_acquire))
        return *existing;
    static ThreadRegistry* const s_built = []
    {
        ThreadRegistry* built = new (s_registryStorage) ThreadRegistry();
        s_registry.store(built, std::memory_order_release);
        return built;
    }();
    return *s_built;
}

// The calling thread's record. An owned record is trusted only within the epoch in which it
// was set, because shutdown frees owned records.
thread_local Thread* t_current = nullptr;
thread_local bool t_currentOwned = false;
thread_local uint32_t t_currentEpoch = 0;

void setCurrent(Thread* record, bool owned, uint32_t epoch)
{
    t_current = record;
    t_currentOwned = owned;
    t_currentEpoch = epoch;
}

Thread* validCurrent(ThreadRegistry& reg)
{
    Thread* record = t_current;
    if (record && t_currentOwned && t_currentEpoch != reg.m_epoch.load(std::memory_order_acquire))
    {
        setCurrent(nullptr, false, 0);
        return nullptr;
    }
    return record;
}

void notifyListeners(ThreadRegistry& reg, Thread* record, bool started)
{
    reg.m_listenersLock.lock();
    // Indexed, re-reading the size: a listener that breaks the rule and removes itself from
    // inside a callback skips a neighbour instead of reading past the end.
    for (size_t i = 0; i < reg.m_listeners.size(); ++i)
    {
        ThreadListener* listener = reg.m_listeners[i];
        if (started)
            listener->onThreadStarted(record);
        else
            listener->onThreadEnded(record);
    }
    reg.m_listenersLock.unlock();
}

// Enters a record into the list and makes it the calling thread's; answers nothing.
void enterRecord(ThreadRegistry& reg, Thread* record)
{
    reg.m_threadsLock.lock();
    reg.m_threads.pushBack(record);
    setCurrent(record, record->isOwned(), reg.m_epoch.load(std::memory_order_relaxed));
    reg.m_threadsLock.unlock();
    setThreadName(record->threadId(), record->getName());
    notifyListeners(reg, record, true);
}

// Runs on every thread's exit. Engine threads have already left through threadExit (their
// current record is cleared); this catches the threads that end without it - threads
// registered from outside, or a body that ended its thread directly - so that no dead thread
// stays listed. "Main" is left alone: it ends with the process.
void onPlatformThreadExit()
{
    ThreadRegistry* reg = s_registry.load(std::memory_order_acquire);
    Thread* record = t_current;
    if (!reg || !record)
        return;
    bool removed = false;
    reg->m_threadsLock.lock();
    const bool valid =
        !t_currentOwned || t_currentEpoch == reg->m_epoch.load(std::memory_order_relaxed);
    if (valid && record != &reg->m_mainRecord)
        removed = reg->m_threads.removeFirst(record);
    reg->m_threadsLock.unlock();
    if (!valid || record == &reg->m_mainRecord)
        return;
    const bool owned = t_currentOwned;
    setCurrent(nullptr, false, 0);
    if (!removed)
        return;
    notifyListeners(*reg, record, false);
    if (owned)
        delete record;
}

} // namespace

// ---- The record ----------------------------------------------------------------------------

void Thread::setName(const char* name)
{
    size_t length = 0;
    if (name)
        while (length < kThreadNameMax && name[length])
            ++length;
    if (length)
        std::memcpy(m_name, name, length);
    m_name[length] = '\0';
}

Thread* Thread::startPrepared(const char* name, int32_t stackSize, bool startSuspended)
{
    m_stopFlag.store(0, std::memory_order_relaxed);
    m_threadId.store(0, std::memory_order_relaxed);
    m_owned = 0;
    setName(name);
    m_stackSize = stackSize;
    const size_t systemStack = stackSize > 0 ? static_cast<size_t>(stackSize) : 0;
    m_handle = Platform::createThread(&threadEntry, this, systemStack, true);
    if (m_handle && !startSuspended)
        Platform::resumeThread(m_handle);
    return this;
}

Thread* Thread::start(const char* name, int32_t stackSize, ThreadFunction entry, void* argument,
                      bool startSuspended)
{
    m_entry = entry;
    m_argument = argument;
    m_runnableObject = nullptr;
    m_runnableInvoker = nullptr;
    std::memset(m_runnableMember, 0, sizeof(m_runnableMember));
    return startPrepared(name, stackSize, startSuspended);
}

Thread* Thread::startRunnableErased(const char* name, int32_t stackSize, void* object,
                                    RunnableInvoker invoker, const unsigned char* member,
                                    bool startSuspended)
{
    m_entry = nullptr;
    m_argument = nullptr;
    m_runnableObject = object;
    m_runnableInvoker = invoker;
    if (member)
        std::memcpy(m_runnableMember, member, sizeof(m_runnableMember));
    else
        std::memset(m_runnableMember, 0, sizeof(m_runnableMember));
    return startPrepared(name, stackSize, startSuspended);
}

void Thread::join()
{
    if (!m_handle)
        return;
    m_stopFlag.exchange(1, std::memory_order_acq_rel);
    waitForHandle(this, -1, true); // resumes by itself after queued calls
    Platform::closeHandle(m_handle);
    m_handle = nullptr;
}

bool Thread::isRunning() const
{
    uint32_t exitCode = 0;
    return m_handle && Platform::getExitCode(m_handle, exitCode) &&
           exitCode == Platform::kStillActive;
}

int32_t Thread::setPriority(int32_t level)
{
    int32_t priority;
    switch (level)
    {
    case kThreadPriorityBelowNormal:
        priority = Platform::ThreadPriority_BelowNormal;
        break;
    case kThreadPriorityNormal:
        priority = Platform::ThreadPriority_Normal;
        break;
    case kThreadPriorityAboveNormal:
        priority = Platform::ThreadPriority_AboveNormal;
        break;
    default:
        return 0;
    }
    return Platform::setThreadPriority(m_handle, priority) ? 1 : 0;
}

uint32_t Thread::suspend()
{
    return Platform::suspendThread(m_handle);
}

uint32_t Thread::resume()
{
    return Platform::resumeThread(m_handle);
}

bool Thread::wake()
{
    return Platform::queueCall(
        m_handle, [](uintptr_t) {}, 0);
}

bool Thread::isCurrentThread() const
{
    const uint32_t id = threadId();
    return id != 0 && id == getCurrentThreadId();
}

// ---- Entry and exit ------------------------------------------------------------------------

uint32_t threadEntry(void* argument)
{
    Thread* record = static_cast<Thread*>(argument);
    record->m_threadId.store(getCurrentThreadId(), std::memory_order_release);
    enterRecord(registry(), record);
    if (record->m_entry)
        record->m_entry(record->m_argument);
    else if (record->m_runnableInvoker && record->m_runnableObject)
        record->m_runnableInvoker(record->m_runnableObject, record->m_runnableMember);
    threadExit(0);
}

void threadExit(uint32_t exitCode)
{
    ThreadRegistry& reg = registry();
    Thread* record = validCurrent(reg);
    const bool owned = record && t_currentOwned;
    if (!record)
        record = &reg.m_unknownRecord;
    reg.m_threadsLock.lock();
    reg.m_threads.removeFirst(record);
    reg.m_threadsLock.unlock();
    notifyListeners(reg, record, false);
    // Cleared before the thread ends so that the thread-exit hook does not report it again.
    setCurrent(nullptr, false, 0);
    // A registered thread that leaves this way has nobody else to free its record.
    if (owned)
        delete record;
    Platform::exitThread(exitCode);
}

// ---- The registry --------------------------------------------------------------------------

Thread* currentThread()
{
    ThreadRegistry& reg = registry();
    Thread* record = validCurrent(reg);
    return record ? record : &reg.m_unknownRecord;
}

void initMainThread()
{
    ThreadRegistry& reg = registry();
    reg.m_threadsLock.lock();
    if (reg.m_mainPublished)
    {
        reg.m_threadsLock.unlock();
        return;
    }
    Thread& main = reg.m_mainRecord;
    main.m_handle = Platform::currentThreadHandle();
    main.m_stopFlag.store(0, std::memory_order_relaxed);
    main.m_threadId.store(getCurrentThreadId(), std::memory_order_release);
    main.m_owned = 0;
    main.setName("Main");
    main.m_entry = nullptr;
    main.m_argument = nullptr;
    main.m_runnableObject = nullptr;
    main.m_runnableInvoker = nullptr;
    main.m_stackSize = 0;

    Thread& unknown = reg.m_unknownRecord;
    unknown.m_handle = nullptr;
    unknown.m_threadId.store(0, std::memory_order_relaxed);
    unknown.setName("Unknown");

    reg.m_threads.pushBack(&main);
    setCurrent(&main, false, reg.m_epoch.load(std::memory_order_relaxed));
    reg.m_mainPublished = true;
    reg.m_threadsLock.unlock();
}

Thread* registerCurrentThread(const char* name, int32_t stackSize)
{
    Thread* record = new Thread();
    record->setName(name ? name : "Unknown(Registered)");
    record->m_threadId.store(getCurrentThreadId(), std::memory_order_release);
    record->m_stackSize = stackSize;
    record->m_owned = 1;
    enterRecord(registry(), record);
    return record;
}

void addThreadListener(ThreadListener* listener)
{
    if (!listener)
        return;
    ThreadRegistry& reg = registry();
    reg.m_listenersLock.lock();
    reg.m_listeners.pushBack(listener);
    reg.m_listenersLock.unlock();
}

bool removeThreadListener(ThreadListener* listener)
{
    ThreadRegistry& reg = registry();
    reg.m_listenersLock.lock();
    const bool removed = reg.m_listeners.removeFirst(listener);
    reg.m_listenersLock.unlock();
    return removed;
}

void copyThreadList(ThreadListSink& destination)
{
    ThreadRegistry& reg = registry();
    reg.m_threadsLock.lock();
    for (size_t i = 0; i < reg.m_threads.size(); ++i)
        destination.appendThread(reg.m_threads[i]);
    reg.m_threadsLock.unlock();
}

size_t copyThreadList(Thread** out, size_t capacity)
{
    ThreadRegistry& reg = registry();
    reg.m_threadsLock.lock();
    const size_t count = reg.m_threads.size();
    for (size_t i = 0; i < count && i < capacity && out; ++i)
        out[i] = reg.m_threads[i];
    reg.m_threadsLock.unlock();
    return count;
}

void reapFinishedThreads()
{
    ThreadRegistry& reg = registry();
    Thread* self = validCurrent(reg);
    detail::InlinePtrVector<Thread, 256> finished;
    reg.m_threadsLock.lock();
    for (size_t i = 0; i < reg.m_threads.size();)
    {
        Thread* record = reg.m_threads[i];
        const bool ended = record->m_handle && !record->isRunning();
        if (record == self || record == &reg.m_mainRecord || !ended)
        {
            ++i;
            continue;
        }
        reg.m_threads.eraseAt(i);
        finished.pushBack(record);
    }
    reg.m_threadsLock.unlock();
    // Joined outside the lock: an ended thread's handle is already signalled.
    for (size_t i = 0; i < finished.size(); ++i)
    {
        Thread* record = finished[i];
        record->join();
        if (record->isOwned())
            delete record;
    }
    if (&reg.m_unknownRecord != self)
        reg.m_unknownRecord.join();
}

void shutdownThreadRegistry()
{
    ThreadRegistry& reg = registry();
    reg.m_threadsLock.lock();
    // Threads whose owned records are freed below must stop trusting them.
    reg.m_epoch.fetch_add(1, std::memory_order_acq_rel);
    for (size_t i = 0; i < reg.m_threads.size();)
    {
        Thread* record = reg.m_threads[i];
        if (!record->isOwned())
        {
            ++i;
            continue;
        }
        record->join(); // no handle: nothing waits
        reg.m_threads.eraseAt(i);
        delete record;
    }
    reg.m_mainRecord.m_handle = nullptr; // the pseudo-handle is never closed
    reg.m_unknownRecord.join();
    reg.m_mainRecord.join();
    reg.m_mainPublished = false;
    reg.m_threads.clear();
    setCurrent(nullptr, false, 0);
    reg.m_threadsLock.unlock();
}

} // namespace km
