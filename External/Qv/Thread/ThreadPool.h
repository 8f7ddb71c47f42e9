// A pool of the library's threads taking jobs (a function or an IRunnable with a context) from
// one queue. Workers are started on demand up to the maximum (at most 16), leave after an idle
// time-out, and the pool can be paused, waited on and shut down. The pool mutex guards both
// lists and the pause logic; the counts workers change outside it are atomic.
//
// Entry points: ThreadPool, worker threads taking function or runnable jobs from one queue, growing
// on demand up to 16, leaving when idle; pause, wait and shutdown modes.
#pragma once

#include "External/Qv/Thread/Condition.h"
#include "External/Qv/Thread/Mutex.h"
#include "External/Qv/Thread/Thread.h"

#include <atomic>
#include <cstdint>

namespace Qv
{
namespace Thread
{

struct ThreadPoolParameters
{
    int32_t m_minCount = 0;
    int32_t m_maxCount = 4;
    int32_t m_initialCount = 0;
    uint32_t m_idleTimeoutMs = 60000;
    int32_t m_processorMask = -1; // all processors
    ThreadParameters m_threadParameters;
};

struct ThreadPoolJob
{
    int32_t m_id = 0;
    IRunnable* m_runnable = nullptr;
    ThreadFunction m_function = nullptr;
    void* m_context = nullptr;
};

class ThreadPool;

struct ThreadPoolThreadInfo
{
    bool m_active = false; // running a job
    bool m_quit = false;
    Thread* m_thread = nullptr;
    ThreadPool* m_pool = nullptr;
    ThreadPoolJob m_job;
};

enum ThreadPoolWaitMode : int32_t
{
    ThreadPoolWait_None = 0,    // do not wait (shutdown drops queued jobs)
    ThreadPoolWait_Running = 1, // until no worker runs a job
    ThreadPoolWait_All = 2,     // until no job runs and none is queued
};

class ThreadPool
{
public:
    static constexpr int32_t kMaxThreads = 16;
    static constexpr int32_t kResultQueued = -3;

    explicit ThreadPool(const ThreadPoolParameters* parameters = nullptr, bool useDefaults = true);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    bool Init(const ThreadPoolParameters* parameters);
    // Answers the job id, or -1 when the pool is not initialised.
    int32_t Begin(ThreadFunction function, void* context = nullptr);
    int32_t Begin(IRunnable* runnable, void* context = nullptr);
    // -1 when not initialised, else kResultQueued (and 0 through jobIdOut when given).
    int32_t QueueJob(const ThreadPoolJob& job, int32_t* jobIdOut = nullptr);
    void Pause(bool pause);
    // 0 when done, -2 when the absolute time-out came first.
    int WaitForJobCompletion(int32_t jobId, int32_t mode, const ThreadTime& timeout = kTimeoutNone);
    bool Shutdown(int32_t mode, const ThreadTime& timeout = kTimeoutNone);
    bool AddThread(const ThreadParameters* parameters, bool startNow);
    ThreadPoolThreadInfo* GetThread(int32_t index);
    int32_t GetThreadCount();

    int32_t GetMaxCount() const { return m_maxCount; }
    int32_t GetBusyCount() const { return m_busyCount.load(); }
    bool IsInitialized() const { return m_initialized; }

private:
    template <class T> struct Node
    {
        Node* prev;
        Node* next;
        T value;
    };
    template <class T> struct List
    {
        Node<T> head{nullptr, nullptr, T()};
        Node<T> tail{nullptr, nullptr, T()};
        int32_t count = 0;
        List()
        {
            head.next = &tail;
            tail.prev = &head;
        }
        bool empty() const { return head.next == &tail; }
        Node<T>* first() { return head.next; }
        void pushBack(const T& value);
        void erase(Node<T>* node);
        void clear();
    };

    static intptr_t WorkerMain(void* context);
    void SetThreadCount(int32_t count); // with the mutex held
    void StartWorker(ThreadPoolThreadInfo* info, const ThreadParameters& parameters);
    void ChooseProcessor(ThreadParameters& parameters);
    void RestartDeadWorkers();
    bool IsJobPending(int32_t jobId);

    bool m_initialized = false;
    int32_t m_minCount = 0;
    int32_t m_maxCount = 4;
    std::atomic<int32_t> m_threadCount{0};
    std::atomic<int32_t> m_busyCount{0};
    uint32_t m_idleTimeoutMs = 60000;
    int32_t m_processorMask = -1;
    int32_t m_processorCount = 1;
    int32_t m_nextProcessor = 0;
    std::atomic<int32_t> m_pauseCount{0};
    std::atomic<int32_t> m_lastJobId{0};
    ThreadParameters m_threadParameters;
    Condition m_condition;
    Mutex m_mutex;
    List<ThreadPoolThreadInfo*> m_workers;
    List<ThreadPoolJob> m_jobs;
};

} // namespace Thread
} // namespace Qv
