// Engine threads and the process-wide thread registry.
//
// Every thread the engine starts is a `Thread` record, usually embedded in the object that owns
// the thread. Threads begin in threadEntry, which enters the record in the registry, names the
// thread and tells the listeners, then run their body and leave through threadExit. The record
// must outlive the thread: the owner joins it before the record goes away.
//
// The registry lives in static storage, is built on first use from any thread or static
// initialiser, and is never destroyed, so threads that still run at process exit keep a valid
// registry. Threads registered from outside (registerCurrentThread) get a record from the global
// operator new; the registry frees it when that thread ends (seen by a thread-exit hook) or at
// shutdownThreadRegistry.
//
// Entry points:
// - Thread: the engine thread record (handle, stop flag, id, owned flag, name of at most 66
//   characters, entry or runnable, stack size). start, startRunnable (member function of an
//   object), join, isRunning, stopRequested, setPriority (0/1/2), suspend, resume, wake,
//   isCurrentThread.
// - threadEntry, threadExit, currentThread ("Unknown" when the thread has no record),
//   initMainThread ("Main"; memory start-up calls it), registerCurrentThread,
//   addThreadListener/removeThreadListener (ThreadListener: started, ended - called in registration
//   order on the thread itself), copyThreadList, shutdownThreadRegistry.
//
// - The registry is built in static storage on first use (safe from any static initialiser, and its
//   first 256 threads and 8 listeners need no heap) and is never destroyed, so threads still
//   running at process exit keep a valid registry.
// - A thread that ends without threadExit (a registered thread such as a job worker, or a body that
//   ended its thread directly) is found by a thread-exit hook: it leaves the list, listeners hear
//   onThreadEnded, and an owned record is freed. "Main" stays listed until shutdown.
// - Nothing here waits for a thread to register; callers that do must bound their waits.
#pragma once

#include "Engine/Core/Thread/Sync.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace km
{

class Thread;

// Entry function of an engine thread: one pointer-sized argument; the result is not used.
using ThreadFunction = uint32_t (*)(void* argument);
// Calls the stored member function on a runnable object (see Thread::startRunnable).
using RunnableInvoker = void (*)(void* object, const unsigned char* member);

constexpr size_t kThreadNameMax = 66;       // characters kept of a thread's name
constexpr size_t kRunnableMemberBytes = 16; // a pointer to member function on this ABI
constexpr int32_t kThreadPriorityBelowNormal = 0;
constexpr int32_t kThreadPriorityNormal = 1;
constexpr int32_t kThreadPriorityAboveNormal = 2;

// The engine thread record. Its fields are written by start (before the thread runs), by the
// thread itself when it enters (the id), and by join (the stop flag, the handle).
class Thread : public HandleHolder
{
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts a thread running entry(argument). The thread is always created suspended and
    // resumed here unless startSuspended (then resume starts it). A failed creation leaves the
    // handle null. Answers this record.
    Thread* start(const char* name, int32_t stackSize, ThreadFunction entry, void* argument,
                  bool startSuspended = false);
    // The same, running the member function of object with no argument.
    template <class T, class R>
    Thread* startRunnable(const char* name, int32_t stackSize, T* object, R (T::*member)(),
                          bool startSuspended = false)
    {
        static_assert(sizeof(member) <= kRunnableMemberBytes, "member pointer too large");
        unsigned char bytes[kRunnableMemberBytes] = {};
        std::memcpy(bytes, &member, sizeof(member));
        return startRunnableErased(name, stackSize, object, &invokeMember<T, R>, bytes,
                                   startSuspended);
    }
    // The type-erased form of startRunnable: invoker(object, member) runs the body.
    Thread* startRunnableErased(const char* name, int32_t stackSize, void* object,
                                RunnableInvoker invoker, const unsigned char* member,
                                bool startSuspended);

    // Asks the thread to stop (stop flag 1), waits for it to end without time-out, alertably,
    // and closes the handle. Does nothing when there is no handle; a second join does nothing.
    void join();

    // True while the thread has a handle and has not ended (exit code still active, 259).
    bool isRunning() const;
    // True once join has asked the thread to stop; polled by the thread's body.
    bool stopRequested() const { return m_stopFlag.load(std::memory_order_acquire) != 0; }
    const char* getName() const { return m_name; }
    // Level 0 below normal, 1 normal, 2 above normal: answers the system's result (non-zero on
    // success). Any other level changes nothing and answers 0.
    int32_t setPriority(int32_t level);
    // The system's previous suspend count (0xFFFFFFFF without a thread handle).
    uint32_t suspend();
    uint32_t resume();
    // Ends an alertable sleep of the thread (threadSleep answers 192); nothing else.
    bool wake();
    // True when the calling thread is the one this record's id names.
    bool isCurrentThread() const;

    uint32_t threadId() const { return m_threadId.load(std::memory_order_acquire); }
    bool isOwned() const { return m_owned != 0; }
    int32_t stackSize() const { return m_stackSize; }

    // Fields, in record order after the handle.
    std::atomic<int32_t> m_stopFlag{0};
    std::atomic<uint32_t> m_threadId{0};
    uint8_t m_owned = 0; // 1 when the registry allocated the record and frees it
    char m_name[kThreadNameMax + 1] = {};
    ThreadFunction m_entry = nullptr;
    void* m_argument = nullptr;
    void* m_runnableObject = nullptr;
    RunnableInvoker m_runnableInvoker = nullptr;
    alignas(8) unsigned char m_runnableMember[kRunnableMemberBytes] = {};
    int32_t m_stackSize = 0;

    // Copies name (null reads as empty) into the record, cut to kThreadNameMax characters.
    void setName(const char* name);

private:
    template <class T, class R> static void invokeMember(void* object, const unsigned char* bytes)
    {
        R (T::*member)();
        std::memcpy(&member, bytes, sizeof(member));
        (static_cast<T*>(object)->*member)();
    }
    Thread* startPrepared(const char* name, int32_t stackSize, bool startSuspended);
};

// Told, on the thread itself, when an engine thread enters or leaves the registry. Callbacks
// run with the listeners lock held: they must not add or remove listeners.
class ThreadListener
{
public:
    virtual ~ThreadListener() = default;
    virtual void onThreadStarted(Thread* thread) = 0;
    virtual void onThreadEnded(Thread* thread) = 0;
};

// The common entry of engine threads; the argument is the Thread record. Never returns: the
// thread leaves through threadExit.
uint32_t threadEntry(void* record);
// Leaves the registry (the calling thread's record, or "Unknown"), tells the listeners and
// ends the calling thread with the code.
[[noreturn]] void threadExit(uint32_t exitCode);

// The calling thread's record, or the registry's "Unknown" record when it has none.
Thread* currentThread();
// Sets up the registry for the main thread ("Main"). Meant to run once, on the main thread,
// during process start-up; a repeated call before shutdownThreadRegistry does nothing.
void initMainThread();
// Enters the calling thread, which the engine did not start, under name (or
// "Unknown(Registered)" when null). Answers its record.
Thread* registerCurrentThread(const char* name, int32_t stackSize);

void addThreadListener(ThreadListener* listener);
// Removes the first occurrence of listener; answers whether it was found.
bool removeThreadListener(ThreadListener* listener);

// A destination for copyThreadList: appendThread is called once per live registered thread.
class ThreadListSink
{
public:
    virtual void appendThread(Thread* thread) = 0;

protected:
    ~ThreadListSink() = default;
};
// Appends the records of all live registered threads to destination, under the threads lock.
void copyThreadList(ThreadListSink& destination);
// Convenience form: writes up to capacity records to out; answers how many threads there are
// (which may exceed capacity).
size_t copyThreadList(Thread** out, size_t capacity);
// Appends to any vector of Thread pointers (push_back), under the threads lock.
template <class Vector>
requires requires(Vector& v, Thread* t)
{
    v.push_back(t);
}
void copyThreadList(Vector& destination)
{
    struct Sink final : ThreadListSink
    {
        explicit Sink(Vector& v) : vector(v) {}
        void appendThread(Thread* thread) override { vector.push_back(thread); }
        Vector& vector;
    } sink(destination);
    copyThreadList(static_cast<ThreadListSink&>(sink));
}

// Joins and forgets the listed records whose threads have ended (freeing owned ones), then
// joins the "Unknown" record. The calling thread's own record and "Main" are never joined, and
// live threads stay listed. Threads normally leave the list themselves as they end, so this
// finds only those whose exit went unseen.
void reapFinishedThreads();

// Frees the owned records and empties the registry; "Main" and "Unknown" are forgotten and the
// calling thread's record is cleared. initMainThread may set the registry up again afterwards.
void shutdownThreadRegistry();

} // namespace km
