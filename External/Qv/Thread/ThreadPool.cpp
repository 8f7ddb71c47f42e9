// The thread pool.
#include "External/Qv/Thread/ThreadPool.h"

#include <new>

namespace Qv
{
namespace Thread
{

template <class T> void ThreadPool::List<T>::pushBack(const T& value)
{
    auto* node = static_cast<Node<T>*>(AllocateMemory(sizeof(Node<T>)));
    new (node) Node<T>{tail.prev, &tail, value};
    tail.prev->next = node;
    tail.prev = node;
    ++count;
}

template <class T> void ThreadPool::List<T>::erase(Node<T>* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->~Node<T>();
    FreeMemory(node);
    --count;
}

template <class T> void ThreadPool::List<T>::clear()
{
    while (!empty())
        erase(first());
}

ThreadPool::ThreadPool(const ThreadPoolParameters* parameters, bool useDefaults)
{
    ThreadPoolParameters defaults;
    if (parameters)
        Init(parameters);
    else if (useDefaults)
        Init(&defaults);
}

ThreadPool::~ThreadPool()
{
    Shutdown(ThreadPoolWait_All, kTimeoutNone);
    m_workers.clear();
    m_jobs.clear();
}

bool ThreadPool::Init(const ThreadPoolParameters* parameters)
{
    if (m_initialized || !parameters || m_threadCount.load() != 0)
        return false;
    m_minCount = parameters->m_minCount;
    m_maxCount = parameters->m_maxCount;
    int32_t count = parameters->m_initialCount;
    m_idleTimeoutMs = parameters->m_idleTimeoutMs;
    m_processorMask = parameters->m_processorMask;
    m_threadParameters = parameters->m_threadParameters;
    m_processorCount = GetProcessorCount() > 0 ? GetProcessorCount() : 1;

    if (static_cast<uint32_t>(m_maxCount) > uint32_t(kMaxThreads))
        m_maxCount = kMaxThreads;
    if (count < m_minCount)
        count = m_minCount;
    if (count > m_maxCount)
        count = m_maxCount;
    uint32_t processorBits = m_processorCount >= 32 ? 0xFFFFFFFFu : ((1u << m_processorCount) - 1);
    if ((uint32_t(m_processorMask) & processorBits) == 0)
        m_processorMask = -1;
    m_threadParameters.m_stack = nullptr;
    m_threadParameters.m_flags = 0;
    m_threadParameters.m_processor = kProcessorNone;

    // The condition and mutex were made intra-process and unnamed with the pool.
    m_initialized = true;
    m_mutex.Lock();
    m_threadCount.store(0);
    SetThreadCount(count);
    m_mutex.Unlock();
    return true;
}

void ThreadPool::ChooseProcessor(ThreadParameters& parameters)
{
    if (parameters.m_processor != kProcessorNone || m_processorMask == -1)
        return;
    int32_t value = m_nextProcessor;
    for (int32_t step = 0; step < 32 && !(uint32_t(m_processorMask) & (1u << (value % 32))); ++step)
        ++value;
    parameters.m_processor = value % m_processorCount;
    m_nextProcessor = parameters.m_processor + 1;
}

void ThreadPool::StartWorker(ThreadPoolThreadInfo* info, const ThreadParameters& base)
{
    ThreadParameters parameters = base;
    ChooseProcessor(parameters);
    info->m_thread->Begin(&ThreadPool::WorkerMain, info, &parameters);
}

void ThreadPool::SetThreadCount(int32_t count)
{
    int32_t delta = count - m_threadCount.load();
    for (; delta > 0; --delta)
    {
        auto* info = CreateObject<ThreadPoolThreadInfo>();
        info->m_thread = CreateObject<Thread>();
        info->m_pool = this;
        m_workers.pushBack(info);
        m_threadCount.fetch_add(1);
        StartWorker(info, m_threadParameters);
    }
    // Each empty job retires the worker that takes it.
    for (; delta < 0; ++delta)
        m_jobs.pushBack(ThreadPoolJob{});
    RestartDeadWorkers();
}

void ThreadPool::RestartDeadWorkers()
{
    for (auto* node = m_workers.first(); node != &m_workers.tail; node = node->next)
    {
        ThreadPoolThreadInfo* info = node->value;
        if (!info->m_quit && info->m_thread->GetThreadData() &&
            info->m_thread->GetStatus() == ThreadStatus_Ended)
            StartWorker(info, m_threadParameters);
    }
}

int32_t ThreadPool::Begin(ThreadFunction function, void* context)
{
    if (!m_initialized)
        return -1;
    ThreadPoolJob job;
    job.m_id = m_lastJobId.fetch_add(1) + 1;
    job.m_function = function;
    job.m_context = context;
    QueueJob(job);
    return job.m_id;
}

int32_t ThreadPool::Begin(IRunnable* runnable, void* context)
{
    if (!m_initialized)
        return -1;
    ThreadPoolJob job;
    job.m_id = m_lastJobId.fetch_add(1) + 1;
    job.m_runnable = runnable;
    job.m_context = context;
    QueueJob(job);
    return job.m_id;
}

int32_t ThreadPool::QueueJob(const ThreadPoolJob& job, int32_t* jobIdOut)
{
    if (!m_initialized)
        return -1;
    m_mutex.Lock();
    int32_t threads = m_threadCount.load();
    if ((m_busyCount.load() >= threads || !m_jobs.empty()) && threads < m_maxCount)
        SetThreadCount(threads + 1);
    m_jobs.pushBack(job);
    RestartDeadWorkers();
    if (m_pauseCount.load() == 0)
        m_condition.Signal(false);
    m_mutex.Unlock();
    if (jobIdOut)
        *jobIdOut = 0;
    return kResultQueued;
}

void ThreadPool::Pause(bool pause)
{
    if (pause)
    {
        m_pauseCount.fetch_add(1);
        return;
    }
    m_mutex.Lock();
    if (m_pauseCount.load() > 0 && m_pauseCount.fetch_sub(1) == 1 && !m_jobs.empty())
        m_condition.Signal(true);
    m_mutex.Unlock();
}

intptr_t ThreadPool::WorkerMain(void* context)
{
    auto* info = static_cast<ThreadPoolThreadInfo*>(context);
    ThreadPool* pool = info->m_pool;
    pool->m_mutex.Lock();
    while (!info->m_quit)
    {
        if (pool->m_jobs.empty())
        {
            if (pool->m_condition.Wait(&pool->m_mutex, GetTimeoutFromNow(pool->m_idleTimeoutMs)) !=
                0)
                info->m_quit = true;
            continue;
        }
        info->m_job = pool->m_jobs.first()->value;
        pool->m_jobs.erase(pool->m_jobs.first());
        info->m_active = true;
        pool->m_busyCount.fetch_add(1);
        pool->m_mutex.Unlock();
        if (info->m_job.m_runnable)
            info->m_job.m_runnable->Run(info->m_job.m_context);
        else if (info->m_job.m_function)
            info->m_job.m_function(info->m_job.m_context);
        else
            info->m_quit = true;
        pool->m_mutex.Lock();
        pool->m_busyCount.fetch_sub(1);
        info->m_active = false;
    }
    for (auto* node = pool->m_workers.first(); node != &pool->m_workers.tail; node = node->next)
        if (node->value == info)
        {
            pool->m_workers.erase(node);
            break;
        }
    // The running thread keeps its own reference to its record; the object can go now.
    DestroyObject(info->m_thread);
    DestroyObject(info);
    pool->m_threadCount.fetch_sub(1);
    pool->m_mutex.Unlock();
    return 0;
}

bool ThreadPool::IsJobPending(int32_t jobId)
{
    for (auto* node = m_jobs.first(); node != &m_jobs.tail; node = node->next)
        if (node->value.m_id == jobId)
            return true;
    for (auto* node = m_workers.first(); node != &m_workers.tail; node = node->next)
        if (node->value->m_active && node->value->m_job.m_id == jobId)
            return true;
    return false;
}

int ThreadPool::WaitForJobCompletion(int32_t jobId, int32_t mode, const ThreadTime& timeout)
{
    if (jobId == -1 && mode == ThreadPoolWait_None)
        return 0;
    for (;;)
    {
        bool pending;
        if (jobId != -1)
        {
            m_mutex.Lock();
            pending = IsJobPending(jobId);
            m_mutex.Unlock();
        }
        else if (mode == ThreadPoolWait_Running)
            pending = m_busyCount.load() != 0;
        else
        {
            m_mutex.Lock();
            pending = m_busyCount.load() != 0 || !m_jobs.empty();
            m_mutex.Unlock();
        }
        if (!pending)
            return 0;
        if (IsTimeoutReached(timeout, GetThreadTime()))
            return kResultTimeout;
        ThreadSleep(10);
    }
}

bool ThreadPool::Shutdown(int32_t mode, const ThreadTime& timeout)
{
    if (!m_initialized)
        return true;
    m_initialized = false;
    int result = WaitForJobCompletion(-1, mode, timeout);

    m_mutex.Lock();
    if (mode == ThreadPoolWait_None)
        m_jobs.clear();
    for (auto* node = m_workers.first(); node != &m_workers.tail;)
    {
        auto* next = node->next;
        ThreadPoolThreadInfo* info = node->value;
        info->m_quit = true;
        if (!info->m_thread->GetThreadData() || info->m_thread->GetStatus() == ThreadStatus_Ended)
        {
            // Its thread is gone and will not remove the record itself.
            DestroyObject(info->m_thread);
            DestroyObject(info);
            m_workers.erase(node);
            m_threadCount.fetch_sub(1);
        }
        node = next;
    }
    m_condition.Signal(true);
    m_mutex.Unlock();

    for (;;)
    {
        m_mutex.Lock();
        bool empty = m_workers.empty();
        if (empty)
            m_pauseCount.store(0);
        m_mutex.Unlock();
        if (empty)
            break;
        ThreadSleep(1);
    }
    return result == 0;
}

bool ThreadPool::AddThread(const ThreadParameters* parameters, bool startNow)
{
    m_mutex.Lock();
    auto* info = CreateObject<ThreadPoolThreadInfo>();
    info->m_thread = CreateObject<Thread>();
    info->m_pool = this;
    m_workers.pushBack(info);
    m_threadCount.fetch_add(1);
    if (startNow)
        StartWorker(info, parameters ? *parameters : m_threadParameters);
    m_mutex.Unlock();
    return true;
}

ThreadPoolThreadInfo* ThreadPool::GetThread(int32_t index)
{
    m_mutex.Lock();
    ThreadPoolThreadInfo* found = nullptr;
    int32_t i = 0;
    for (auto* node = m_workers.first(); node != &m_workers.tail; node = node->next, ++i)
        if (i == index)
        {
            found = node->value;
            break;
        }
    m_mutex.Unlock();
    return found;
}

int32_t ThreadPool::GetThreadCount()
{
    m_mutex.Lock();
    int32_t count = m_workers.count;
    m_mutex.Unlock();
    return count;
}

} // namespace Thread
} // namespace Qv
