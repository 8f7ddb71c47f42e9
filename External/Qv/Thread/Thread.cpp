// Threads: record pool, start, entry, waits, priorities, processors, names, the current-thread
// slot and the registry of handles made for threads the library did not start.
//
// A record is claimed from the pool by compare-and-swap of its in-use word (0 to 1) and given
// back by exchange; the system handle in a record is closed exactly once, by whoever first
// takes it out under the record's lock. Callers that wait on a handle hold their own reference
// to it, so closing the record's handle never pulls an object from under a waiter.
#include "External/Qv/Thread/Thread.h"

#include "External/Qv/Thread/detail/Internal.h"
#include "Platform/System/System.h"
#include "Platform/System/ThreadInfo.h"

#include <new>

namespace Qv
{
namespace Thread
{
namespace
{

// ---- Record pool ---------------------------------------------------------------------------

ThreadData s_pool[kThreadDataPoolSize];
std::atomic<int32_t> s_poolInUse[kThreadDataPoolSize];

void lockRecord(ThreadData* d)
{
    while (d->m_lock.exchange(1, std::memory_order_acquire) != 0)
        Platform::yieldThread();
}

void unlockRecord(ThreadData* d)
{
    d->m_lock.store(0, std::memory_order_release);
}

void resetRecord(ThreadData* d)
{
    d->m_handle.store(nullptr, std::memory_order_relaxed);
    d->m_threadId = 0;
    d->m_status.store(ThreadStatus_None, std::memory_order_relaxed);
    d->m_returnValue.store(0, std::memory_order_relaxed);
    d->m_function = nullptr;
    d->m_runnable = nullptr;
    d->m_context = nullptr;
    d->m_currentHandle = nullptr;
    d->m_functionWrapper = nullptr;
    d->m_runnableWrapper = nullptr;
    d->m_refCount.store(0, std::memory_order_relaxed);
    d->m_processor.store(kProcessorNone, std::memory_order_relaxed);
    d->m_lock.store(0, std::memory_order_relaxed);
    d->m_name[0] = 0;
}

ThreadData* acquireRecord()
{
    for (int i = 0; i < kThreadDataPoolSize; ++i)
    {
        int32_t expected = 0;
        if (s_poolInUse[i].load(std::memory_order_relaxed) == 0 &&
            s_poolInUse[i].compare_exchange_strong(expected, 1, std::memory_order_acquire))
        {
            ThreadData* d = &s_pool[i];
            resetRecord(d);
            d->m_fromHeap = false;
            return d;
        }
    }
    void* memory = AllocateMemory(sizeof(ThreadData));
    if (!memory)
        return nullptr;
    ThreadData* d = new (memory) ThreadData();
    d->m_fromHeap = true;
    return d;
}

void giveBackRecord(ThreadData* d)
{
    if (ThreadId handle = d->m_handle.exchange(nullptr, std::memory_order_acq_rel))
        Platform::closeHandle(handle);
    if (d->m_fromHeap)
    {
        d->~ThreadData();
        FreeMemory(d);
        return;
    }
    s_poolInUse[d - s_pool].exchange(0, std::memory_order_release);
}

// A reference of the caller's own to the record's handle, or null once it was closed.
ThreadId takeHandleReference(ThreadData* d)
{
    lockRecord(d);
    ThreadId handle = d->m_handle.load(std::memory_order_relaxed);
    if (handle)
        handle = Platform::duplicateHandle(handle);
    unlockRecord(d);
    return handle;
}

void closeRecordHandle(ThreadData* d)
{
    lockRecord(d);
    ThreadId handle = d->m_handle.exchange(nullptr, std::memory_order_acq_rel);
    unlockRecord(d);
    if (handle)
        Platform::closeHandle(handle);
}

// ---- Registry of handles made by GetCurrentThreadHandle ------------------------------------

class HandleRegistry
{
public:
    static constexpr int kSlots = 128;

    // Closes the handles of threads that have ended (all of them when forced).
    void Cleanup(bool force)
    {
        m_lock.enter();
        for (ThreadId& slot : m_slots)
        {
            if (!slot)
                continue;
            uint32_t code = 0;
            if (force || !Platform::getExitCode(slot, code) || code != Platform::kStillActive)
            {
                Platform::closeHandle(slot);
                slot = nullptr;
            }
        }
        m_lock.leave();
    }

    // False when every slot is taken.
    bool Add(ThreadId handle)
    {
        m_lock.enter();
        bool added = false;
        for (ThreadId& slot : m_slots)
            if (!slot)
            {
                slot = handle;
                added = true;
                break;
            }
        m_lock.leave();
        return added;
    }

    // Closes and forgets the handle; false when it is not registered (already closed).
    bool Remove(ThreadId handle)
    {
        m_lock.enter();
        bool removed = false;
        for (ThreadId& slot : m_slots)
            if (slot == handle)
            {
                Platform::closeHandle(slot);
                slot = nullptr;
                removed = true;
                break;
            }
        m_lock.leave();
        return removed;
    }

    int Count()
    {
        m_lock.enter();
        int n = 0;
        for (ThreadId slot : m_slots)
            n += slot != nullptr;
        m_lock.leave();
        return n;
    }

private:
    Platform::CriticalSection m_lock;
    ThreadId m_slots[kSlots] = {};
};

// Made on first use and never destroyed: threads may still end after static destruction.
HandleRegistry& registry()
{
    alignas(HandleRegistry) static unsigned char s_storage[sizeof(HandleRegistry)];
    static HandleRegistry* const s_registry = new (s_storage) HandleRegistry();
    return *s_registry;
}

// The calling thread's slot. A handle made by GetCurrentThreadHandle is owned here and closed
// when the thread ends, through the registry when it is registered there. The slot is always
// made after the system layer's own record of the thread (see currentThread), so it is torn
// down first, while the thread does not yet count as ended and no cleanup can close its handle.
struct CurrentThread
{
    ThreadId handle = nullptr;
    bool owned = false;
    bool registered = false;
    ThreadData* record = nullptr; // set on threads the library started
    int processor = kProcessorNone;

    void dropOwnedHandle()
    {
        if (owned && handle)
        {
            if (!registered || !registry().Remove(handle))
                Platform::closeHandle(handle);
        }
        handle = nullptr;
        owned = false;
        registered = false;
    }

    ~CurrentThread() { dropOwnedHandle(); }
};

thread_local CurrentThread t_current;

CurrentThread& currentThread()
{
    (void)Platform::currentThreadId(); // makes the system layer's thread record first
    return t_current;
}

// ---- Process-wide values -------------------------------------------------------------------

std::atomic<ThreadFunctionWrapper> s_functionWrapper{nullptr};
std::atomic<RunnableWrapper> s_runnableWrapper{nullptr};
std::atomic<int32_t> s_processorCounter{0};
std::atomic<int32_t> s_defaultProcessor{kProcessorDefaultAny};
std::atomic<uint64_t> s_defaultProcessorMask{~0ull};
std::atomic<int32_t> s_processorCount{0};

constexpr int32_t kRoundRobinLimit = 32;

int resolveProcessor(int processor)
{
    if (processor < 0)
        return kProcessorNone;
    return processor % GetProcessorCount();
}

// The next round-robin processor of a function thread: the counter runs 1..31 and wraps to 0;
// candidates sharing no bit with the default mask are skipped.
int nextRoundRobinProcessor()
{
    const uint64_t mask = s_defaultProcessorMask.load(std::memory_order_relaxed);
    for (int attempt = 0; attempt < 2 * kRoundRobinLimit; ++attempt)
    {
        int32_t current = s_processorCounter.load(std::memory_order_relaxed);
        int32_t next;
        do
        {
            next = current + 1;
            if (next >= kRoundRobinLimit || next < 0)
                next = 0;
        } while (
            !s_processorCounter.compare_exchange_weak(current, next, std::memory_order_relaxed));
        if (static_cast<uint64_t>(next) & mask)
            return next;
    }
    return kProcessorNone; // no candidate fits the mask
}

// Levels the system knows: anything else is refused, as the system does.
bool isSystemPriorityLevel(int priority)
{
    return priority == Platform::ThreadPriority_Idle ||
           priority == Platform::ThreadPriority_TimeCritical ||
           (priority >= Platform::ThreadPriority_Lowest &&
            priority <= Platform::ThreadPriority_Highest);
}

bool trySetPriority(ThreadId handle, int priority)
{
    return isSystemPriorityLevel(priority) && Platform::setThreadPriority(handle, priority);
}

// Tries the priority, then walks up to an accepted level (clamped to idle / time critical).
bool applyPriority(ThreadId handle, int priority)
{
    if (trySetPriority(handle, priority))
        return true;
    for (;;)
    {
        if (priority >= Platform::ThreadPriority_TimeCritical)
            return trySetPriority(handle, Platform::ThreadPriority_TimeCritical);
        if (priority <= Platform::ThreadPriority_Idle)
            return trySetPriority(handle, Platform::ThreadPriority_Idle);
        if (trySetPriority(handle, priority))
            return true;
        ++priority;
    }
}

void emptyCall(uintptr_t) {}

uint32_t threadEntry(void* argument)
{
    ThreadData* d = static_cast<ThreadData*>(argument);
    CurrentThread& current = currentThread();
    current.record = d;
    registry().Cleanup(false);
    current.handle = d->m_currentHandle; // owned by the record, not registered
    current.owned = false;
    d->m_status.store(ThreadStatus_Running, std::memory_order_release);

    // The name may be changed from outside while the thread starts: read it under the lock.
    char name[kThreadNameSize];
    lockRecord(d);
    CopyName(name, sizeof(name), d->m_name);
    unlockRecord(d);
    if (name[0] && (!d->m_runnable || d->m_currentHandle))
        Platform::setCurrentThreadName(name);

    intptr_t result;
    if (d->m_runnable)
        result = d->m_runnableWrapper ? d->m_runnableWrapper(d->m_runnable, d->m_context)
                                      : d->m_runnable->Run(d->m_context);
    else
        result = d->m_functionWrapper ? d->m_functionWrapper(d->m_function, d->m_context)
                                      : d->m_function(d->m_context);
    d->m_returnValue.store(result, std::memory_order_release);

    registry().Cleanup(false);
    current.handle = nullptr;
    current.record = nullptr;
    d->m_status.store(ThreadStatus_Ended, std::memory_order_release);
    d->Release();
    return static_cast<uint32_t>(result);
}

} // namespace

// ---- ThreadData ----------------------------------------------------------------------------

void ThreadData::AddRef()
{
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void ThreadData::Release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        giveBackRecord(this);
}

// ---- Thread --------------------------------------------------------------------------------

Thread::Thread(const Thread& other) : m_data(other.m_data)
{
    if (m_data)
        m_data->AddRef();
}

Thread& Thread::operator=(const Thread& other)
{
    ThreadData* incoming = other.m_data;
    if (incoming)
        incoming->AddRef();
    if (m_data)
        m_data->Release();
    m_data = incoming;
    return *this;
}

Thread::~Thread()
{
    if (m_data)
        m_data->Release();
}

ThreadData* Thread::FreshRecord(bool hasEntry)
{
    if (m_data)
    {
        m_data->Release();
        m_data = nullptr;
    }
    return hasEntry ? acquireRecord() : nullptr;
}

ThreadId Thread::Begin(ThreadFunction function, void* context, const ThreadParameters* parameters,
                       ThreadFunctionWrapper wrapper)
{
    ThreadData* d = FreshRecord(function != nullptr);
    if (!d)
        return nullptr;
    d->m_function = function;
    d->m_context = context;
    d->m_functionWrapper = wrapper;
    return begin(d, parameters, false);
}

ThreadId Thread::Begin(IRunnable* runnable, void* context, const ThreadParameters* parameters,
                       RunnableWrapper wrapper)
{
    ThreadData* d = FreshRecord(runnable != nullptr);
    if (!d)
        return nullptr;
    d->m_runnable = runnable;
    d->m_context = context;
    d->m_runnableWrapper = wrapper;
    return begin(d, parameters, true);
}

ThreadId Thread::begin(ThreadData* d, const ThreadParameters* parameters, bool runnable)
{
    // One reference for this object, one for the thread.
    d->m_refCount.store(2, std::memory_order_relaxed);
    const size_t stackSize = parameters ? parameters->m_stackSize : 0;
    ThreadId handle = Platform::createThread(&threadEntry, d, stackSize, true, &d->m_threadId);
    if (!handle)
    {
        d->m_refCount.store(0, std::memory_order_relaxed);
        giveBackRecord(d);
        return nullptr;
    }
    d->m_currentHandle = handle;
    d->m_handle.store(handle, std::memory_order_release);
    m_data = d;

    int processor;
    if (parameters)
    {
        SetName(parameters->m_name);
        if (parameters->m_priority != 0)
            SetPriority(parameters->m_priority);
        processor = parameters->m_processor;
        if (processor >= 0)
        {
            // Steer the next round-robin thread elsewhere.
            int32_t expected = processor;
            s_processorCounter.compare_exchange_strong(expected, processor + 1,
                                                       std::memory_order_relaxed);
        }
    }
    else
    {
        processor = s_defaultProcessor.load(std::memory_order_relaxed);
        if (processor < 0)
            processor = runnable ? s_processorCounter.fetch_add(1, std::memory_order_relaxed) + 1
                                 : nextRoundRobinProcessor();
    }
    SetProcessor(processor);
    Platform::resumeThread(handle);
    return handle;
}

ThreadStatus Thread::WaitForEnd(const ThreadTime& timeout, intptr_t* returnValue) const
{
    // Without data nothing can come: a failed or never made start answers at once.
    ThreadData* d = m_data;
    if (!d)
        return ThreadStatus_None;
    if (ThreadId handle = takeHandleReference(d))
    {
        uint32_t result = Platform::waitForSingleObject(
            handle, GetRelativeTimeout(timeout, GetThreadTime()), false);
        Platform::closeHandle(handle);
        if (result != Platform::kWaitObject0)
            return ThreadStatus_Running;
        closeRecordHandle(d);
        d->m_status.store(ThreadStatus_Ended, std::memory_order_release);
    }
    if (returnValue)
        *returnValue = d->m_returnValue.load(std::memory_order_acquire);
    return ThreadStatus_Ended;
}

ThreadStatus Thread::GetStatus(intptr_t* returnValue) const
{
    ThreadData* d = m_data;
    if (!d)
        return ThreadStatus_None;
    if (ThreadId handle = takeHandleReference(d))
    {
        // The handle's signal, not the exit code, decides: a body may return the code that
        // means "still active".
        uint32_t result = Platform::waitForSingleObject(handle, 0, false);
        Platform::closeHandle(handle);
        if (result != Platform::kWaitObject0)
            return ThreadStatus_Running;
        closeRecordHandle(d);
    }
    d->m_status.store(ThreadStatus_Ended, std::memory_order_release);
    if (returnValue)
        *returnValue = d->m_returnValue.load(std::memory_order_acquire);
    return ThreadStatus_Ended;
}

ThreadId Thread::GetId() const
{
    return m_data ? m_data->m_currentHandle : nullptr;
}

int Thread::GetPriority() const
{
    if (!m_data)
        return kThreadPriorityError;
    ThreadId handle = takeHandleReference(m_data);
    if (!handle)
        return kThreadPriorityError;
    int priority = Platform::getThreadPriority(handle);
    Platform::closeHandle(handle);
    return priority;
}

bool Thread::SetPriority(int priority)
{
    if (!m_data)
        return false;
    ThreadId handle = takeHandleReference(m_data);
    if (!handle)
        return false;
    bool applied = applyPriority(handle, priority);
    Platform::closeHandle(handle);
    return applied;
}

void Thread::SetName(const char* name)
{
    ThreadData* d = m_data;
    if (!d)
        return;
    lockRecord(d);
    CopyName(d->m_name, kThreadNameSize, name);
    unlockRecord(d);
    // The system layer names only the calling thread; a thread started here names itself from
    // the record when it starts.
    if (currentThread().record == d)
        Platform::setCurrentThreadName(d->m_name);
}

const char* Thread::GetName() const
{
    return m_data ? m_data->m_name : "";
}

void Thread::SetProcessor(int processor)
{
    if (m_data)
        m_data->m_processor.store(resolveProcessor(processor), std::memory_order_relaxed);
}

int Thread::GetProcessor() const
{
    return m_data ? m_data->m_processor.load(std::memory_order_relaxed) : kProcessorNone;
}

void Thread::Wake()
{
    if (!m_data)
        return;
    if (ThreadId handle = takeHandleReference(m_data))
    {
        Platform::queueCall(handle, &emptyCall, 0);
        Platform::closeHandle(handle);
    }
}

// ---- The calling thread --------------------------------------------------------------------

ThreadId GetCurrentThreadHandle()
{
    CurrentThread& current = currentThread();
    if (current.handle)
        return current.handle;
    ThreadId handle = Platform::duplicateHandle(Platform::currentThreadHandle());
    if (!handle)
        return nullptr;
    registry().Cleanup(false);
    current.handle = handle;
    current.owned = true;
    // A full registry leaves the handle to this thread's slot, closed when the thread ends.
    current.registered = registry().Add(handle);
    return handle;
}

uint32_t GetThreadIdFromHandle(ThreadId handle)
{
    return handle ? Platform::getThreadId(handle) : 0;
}

int GetCurrentThreadPriority()
{
    return Platform::getThreadPriority(Platform::currentThreadHandle());
}

bool SetCurrentThreadPriority(int priority)
{
    return applyPriority(Platform::currentThreadHandle(), priority);
}

int SetCurrentThreadProcessor(int processor)
{
    const int resolved = resolveProcessor(processor);
    CurrentThread& current = currentThread();
    if (current.record)
        current.record->m_processor.store(resolved, std::memory_order_relaxed);
    else
        current.processor = resolved;
    return resolved;
}

uint32_t GetCurrentProcessorNumber()
{
    return Platform::currentProcessorNumber();
}

uint32_t GetApicId()
{
    return Platform::processorApicId();
}

int GetProcessorCount()
{
    int32_t count = s_processorCount.load(std::memory_order_relaxed);
    if (count == 0)
    {
        count = static_cast<int32_t>(Platform::processorCount());
        if (count < 1)
            count = 1;
        s_processorCount.store(count, std::memory_order_relaxed);
    }
    return count;
}

void* GetCurrentStackBase()
{
    return Platform::currentStackBase();
}

void ThreadSleep(const ThreadTime& milliseconds)
{
    Platform::sleep(milliseconds == kTimeoutNone ? Platform::kInfinite : milliseconds, true);
}

void ExitThread(intptr_t returnValue)
{
    CurrentThread& current = currentThread();
    if (ThreadData* d = current.record)
    {
        d->m_returnValue.store(returnValue, std::memory_order_release);
        current.record = nullptr;
        current.handle = nullptr;
        d->Release();
    }
    registry().Cleanup(false);
    current.dropOwnedHandle();
    Platform::exitThread(static_cast<uint32_t>(returnValue));
}

void SetThreadRunWrapper(ThreadFunctionWrapper wrapper)
{
    ThreadFunctionWrapper expected = nullptr;
    if (wrapper)
        s_functionWrapper.compare_exchange_strong(expected, wrapper, std::memory_order_acq_rel);
}

void SetRunnableRunWrapper(RunnableWrapper wrapper)
{
    RunnableWrapper expected = nullptr;
    if (wrapper)
        s_runnableWrapper.compare_exchange_strong(expected, wrapper, std::memory_order_acq_rel);
}

ThreadFunctionWrapper GetThreadRunWrapper()
{
    return s_functionWrapper.load(std::memory_order_acquire);
}

RunnableWrapper GetRunnableRunWrapper()
{
    return s_runnableWrapper.load(std::memory_order_acquire);
}

void SetDefaultProcessor(int processor)
{
    s_defaultProcessor.store(processor < 0 ? kProcessorDefaultAny : processor,
                             std::memory_order_relaxed);
}

int GetDefaultProcessor()
{
    return s_defaultProcessor.load(std::memory_order_relaxed);
}

void SetDefaultProcessorMask(uint64_t mask)
{
    s_defaultProcessorMask.store(mask, std::memory_order_relaxed);
}

uint64_t GetDefaultProcessorMask()
{
    return s_defaultProcessorMask.load(std::memory_order_relaxed);
}

namespace detail
{

int32_t GetProcessorCounter()
{
    return s_processorCounter.load(std::memory_order_relaxed);
}

int GetThreadDataPoolInUse()
{
    int n = 0;
    for (auto& word : s_poolInUse)
        n += word.load(std::memory_order_acquire) != 0;
    return n;
}

int GetRegisteredHandleCount()
{
    return registry().Count();
}

} // namespace detail

} // namespace Thread
} // namespace Qv
