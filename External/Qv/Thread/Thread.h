// Threads of the maker's thread library and the calling thread's services.
//
// A started thread's ThreadData is shared by reference count between the Thread objects that
// refer to it and the running thread, so either may finish first; the last reference closes the
// system handle (unless a waiter already closed it on seeing the end) and gives the record
// back: the first 128 live records come from a static pool, further ones from the library's
// allocator hook (or the global operator new). Threads are identified by their system handle.
//
// Entry points: Thread (start on a function or an IRunnable, wait for the end, status, priority
// with a fallback walk, names, ideal processor hint, wake), ThreadData (shared record: a pool of
// 128, then the allocator hook), and the calling thread's services (GetCurrentThreadHandle,
// ThreadSleep, ExitThread, processor queries, run wrappers).
#pragma once

#include "External/Qv/Thread/Common.h"

#include <atomic>
#include <cstdint>

namespace Platform
{
class WaitObject;
}

namespace Qv
{
namespace Thread
{

// The system handle of a thread; null for none.
using ThreadId = Platform::WaitObject*;

enum ThreadStatus
{
    ThreadStatus_None = 0,
    ThreadStatus_Running = 1,
    ThreadStatus_Ended = 2,
};

constexpr int kThreadPriorityError = INT32_MIN;
constexpr int kProcessorNone = -1;       // no ideal processor
constexpr int kProcessorDefaultAny = -2; // default processor: round robin
constexpr size_t kThreadNameSize = 64;   // 63 characters and the terminator
constexpr int kThreadDataPoolSize = 128;

class IRunnable
{
public:
    virtual ~IRunnable() = default;
    virtual intptr_t Run(void* context) = 0;
};

using ThreadFunction = intptr_t (*)(void* context);
// Wrappers run a thread's body for the program (to install handlers, for instance).
using ThreadFunctionWrapper = intptr_t (*)(ThreadFunction function, void* context);
using RunnableWrapper = intptr_t (*)(IRunnable* runnable, void* context);

// Set once: the first non-null setting wins.
void SetThreadRunWrapper(ThreadFunctionWrapper wrapper);
void SetRunnableRunWrapper(RunnableWrapper wrapper);
ThreadFunctionWrapper GetThreadRunWrapper();
RunnableWrapper GetRunnableRunWrapper();

struct ThreadParameters
{
    void* m_stack = nullptr;  // not read by the library
    uint32_t m_stackSize = 0; // bytes; 0 for the system default
    int32_t m_priority = 0;   // 0 leaves the priority as created
    int32_t m_processor = kProcessorNone;
    int32_t m_flags = 0; // not read by the library
    const char* m_name = "";
};

// One started thread, shared by reference count. Written by Begin before the thread runs; the
// status and return value are then written by the thread and read by anyone.
struct ThreadData
{
    std::atomic<ThreadId> m_handle{nullptr}; // null before the start and once the end was seen
    uint32_t m_threadId = 0;
    std::atomic<int32_t> m_status{ThreadStatus_None};
    std::atomic<intptr_t> m_returnValue{0};
    ThreadFunction m_function = nullptr;
    IRunnable* m_runnable = nullptr;
    void* m_context = nullptr;
    ThreadId m_currentHandle = nullptr; // the thread's own handle, for its current-thread slot
    ThreadFunctionWrapper m_functionWrapper = nullptr;
    RunnableWrapper m_runnableWrapper = nullptr;
    std::atomic<int32_t> m_refCount{0};
    std::atomic<int32_t> m_processor{kProcessorNone}; // ideal processor hint
    std::atomic<uint32_t> m_lock{0};                  // guards closing the handle and the name
    bool m_fromHeap = false;
    char m_name[kThreadNameSize] = {};

    void AddRef();
    void Release(); // the last release closes the handle and gives the record back
};

class Thread
{
public:
    Thread() = default;
    Thread(const Thread& other);
    Thread& operator=(const Thread& other);
    ~Thread();

    // Starts a thread (suspended until named, prioritised and placed); answers its handle, or
    // null when it could not be started (the object then holds no data).
    ThreadId Begin(ThreadFunction function, void* context = nullptr,
                   const ThreadParameters* parameters = nullptr,
                   ThreadFunctionWrapper wrapper = GetThreadRunWrapper());
    ThreadId Begin(IRunnable* runnable, void* context = nullptr,
                   const ThreadParameters* parameters = nullptr,
                   RunnableWrapper wrapper = GetRunnableRunWrapper());

    // Waits until the absolute time-out: ThreadStatus_None without data, ThreadStatus_Running
    // on time-out, ThreadStatus_Ended (writing the return value when asked) once it ended.
    ThreadStatus WaitForEnd(const ThreadTime& timeout = kTimeoutNone,
                            intptr_t* returnValue = nullptr) const;
    ThreadStatus GetStatus(intptr_t* returnValue = nullptr) const;

    ThreadId GetId() const;
    int GetPriority() const; // kThreadPriorityError without data
    bool SetPriority(int priority);
    void SetName(const char* name);
    // The record's name ("" without data); not to be read while another thread renames it.
    const char* GetName() const;
    // Ideal processor: negative for none, otherwise taken modulo the processor count. The
    // system layer keeps it as a hint; threads are not pinned.
    void SetProcessor(int processor);
    int GetProcessor() const;
    // Ends an alertable sleep or wait of the thread.
    void Wake();

    const ThreadData* GetThreadData() const { return m_data; }

private:
    ThreadData* m_data = nullptr;

    // Lets go of the thread this object referred to; a new record for the next one, or null
    // without an entry point (or without memory).
    ThreadData* FreshRecord(bool hasEntry);
    ThreadId begin(ThreadData* data, const ThreadParameters* parameters, bool runnable);
};

// ---- The calling thread --------------------------------------------------------------------

// The calling thread's handle: a library thread's own, otherwise a real handle made on first use
// and closed once the thread has ended. Null when none could be made.
ThreadId GetCurrentThreadHandle();
uint32_t GetThreadIdFromHandle(ThreadId handle); // 0 when unknown
int GetCurrentThreadPriority();
bool SetCurrentThreadPriority(int priority);
// As Thread::SetProcessor for the calling thread; answers the processor kept.
int SetCurrentThreadProcessor(int processor);
uint32_t GetCurrentProcessorNumber();
uint32_t GetApicId();
int GetProcessorCount();
void* GetCurrentStackBase();
// Alertable sleep of relative milliseconds (kTimeoutNone: until woken).
void ThreadSleep(const ThreadTime& milliseconds);
// Ends the calling thread with the value (a library thread's record receives it).
[[noreturn]] void ExitThread(intptr_t returnValue);

// Processor choice for threads started without a processor of their own.
void SetDefaultProcessor(int processor);
int GetDefaultProcessor();
void SetDefaultProcessorMask(uint64_t mask);
uint64_t GetDefaultProcessorMask();

} // namespace Thread
} // namespace Qv
