// Job graph nodes: a job described once (declaration, arguments, dependencies, tokens) and
// scheduled any number of times, each time as a new job; and the waits on several handles or
// nodes at once.
//
// Scheduling is not thread-safe per node: one thread schedules a given graph at a time, and a
// node must not be rescheduled while its previous job can still be released by others. Lists
// keep their entry order; they allocate only while the node is being built, never while it is
// scheduled.
//
// Entry points: JobGraphNode and the waits on several handles or nodes (WaitForAnyJob,
// WaitForAllJobs, WaitForAnyNode, WaitForAllNodes).
#pragma once

#include "External/Qv/Jobs/JobScheduler.h"

#include <cstdint>
#include <new>

namespace Qv
{
namespace Jobs
{

namespace Detail
{
void* ListAllocate(size_t bytes);
void ListFree(void* block);

// A list with inline room for N entries that moves to the library allocator past that.
template <class T, int32_t N> class InlineList
{
public:
    InlineList() = default;
    InlineList(const InlineList&) = delete;
    InlineList& operator=(const InlineList&) = delete;
    ~InlineList() { Clear(); }

    int32_t Count() const { return m_count; }
    const T& operator[](int32_t i) const { return Data()[i]; }
    T& operator[](int32_t i) { return Data()[i]; }
    void Append(const T& value)
    {
        if (m_count == Capacity())
            growTo(Capacity() * 2);
        new (&Data()[m_count]) T(value);
        ++m_count;
    }
    void Clear()
    {
        for (int32_t i = 0; i < m_count; ++i)
            Data()[i].~T();
        m_count = 0;
        if (m_heap)
        {
            ListFree(m_heap);
            m_heap = nullptr;
            m_heapCapacity = 0;
        }
    }

private:
    T* Data() { return m_heap ? m_heap : reinterpret_cast<T*>(m_inline); }
    const T* Data() const { return m_heap ? m_heap : reinterpret_cast<const T*>(m_inline); }
    int32_t Capacity() const { return m_heap ? m_heapCapacity : N; }
    void growTo(int32_t capacity)
    {
        T* block = static_cast<T*>(ListAllocate(sizeof(T) * static_cast<size_t>(capacity)));
        T* old = Data();
        for (int32_t i = 0; i < m_count; ++i)
        {
            new (&block[i]) T(old[i]);
            old[i].~T();
        }
        if (m_heap)
            ListFree(m_heap);
        m_heap = block;
        m_heapCapacity = capacity;
    }

    alignas(T) unsigned char m_inline[sizeof(T) * N];
    T* m_heap = nullptr;
    int32_t m_heapCapacity = 0;
    int32_t m_count = 0;
};
} // namespace Detail

struct JobGraphDependency
{
    JobGraphNode* m_node = nullptr;
    JobInstanceHandle m_handle;
    const JobSyncObject* m_waitable = nullptr;
    int32_t m_kind = kDependencyAfterCompletion;
};

constexpr int32_t kMaxGraphNodes = 1024;

class JobGraphNode
{
public:
    JobGraphNode();
    explicit JobGraphNode(const char* name);
    JobGraphNode(const JobGraphNode&) = delete;
    JobGraphNode& operator=(const JobGraphNode&) = delete;

    // Declaration back to the defaults, handle emptied, arguments cleared, all lists emptied.
    void Reset();
    void SetEntry(JobFunction entry, uintptr_t a = 0, uintptr_t b = 0, uintptr_t c = 0,
                  uintptr_t d = 0);
    void SetContextEntry(JobContextFunction entry, uintptr_t a = 0, uintptr_t b = 0,
                         uintptr_t c = 0, uintptr_t d = 0);
    void SetArguments(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
    JobDeclaration& GetDeclaration() { return m_declaration; }

    // This node's job waits for other's job (kind 1: completion, else start).
    void DependsOnNode(JobGraphNode& other, int32_t kind = kDependencyAfterCompletion);
    void DependsOnJob(const JobInstanceHandle& handle, int32_t kind = kDependencyAfterCompletion);
    void DependsOnWaitable(const JobSyncObject* waitable);
    // List 0 is released when the node's job starts, list 1 when it completes.
    void AddToken(const JobDependency& token, int32_t list);

    int32_t GetDependencyCount() const { return m_dependencies.Count(); }
    const JobGraphDependency& GetDependency(int32_t i) const { return m_dependencies[i]; }
    int32_t GetChildCount() const { return m_children.Count(); }
    JobGraphNode* GetChild(int32_t i) const { return m_children[i]; }
    int32_t GetTokenCount(int32_t list) const { return m_tokens[list & 1].Count(); }

    const JobInstanceHandle& GetHandle() const { return m_handle; }
    bool IsDone() const { return m_handle.IsDone(); }
    void Wait(JobPollFunction poll = nullptr, void* pollArgument = nullptr,
              int32_t sleepMs = -1) const;
    void WaitBlocking() const;

    // Scheduling steps (JobScheduler::ScheduleNode and friends).
    void Instantiate(JobScheduler& scheduler);
    void Connect();
    void ReleaseHold();

    uint8_t m_visited = 0;

private:
    JobDeclaration m_declaration;
    uintptr_t m_args[4] = {0, 0, 0, 0};
    JobInstanceHandle m_handle;
    Detail::InlineList<JobGraphDependency, 10> m_dependencies;
    Detail::InlineList<JobGraphNode*, 6> m_children;
    Detail::InlineList<JobDependency, 10> m_tokens[2];
    JobDependency m_hold;
};

bool IsNodeDone(const JobGraphNode& node);

// Waits for any or all of several elements; empty handles count as done, a null pointer as
// not done (any) or done (all). Helps when the scheduler of the first valid handle is set to
// help while waiting. Answers the last poll's result: 0 when the poll ended the wait, else the
// poll function's last answer (2 without a function), 1 when no poll was needed.
int32_t WaitForAnyJob(const JobInstanceHandle* handles, int32_t count,
                      JobPollFunction poll = nullptr, void* pollArgument = nullptr,
                      int32_t sleepMs = -1);
int32_t WaitForAnyJob(const JobInstanceHandle* const* handles, int32_t count,
                      JobPollFunction poll = nullptr, void* pollArgument = nullptr,
                      int32_t sleepMs = -1);
int32_t WaitForAllJobs(const JobInstanceHandle* handles, int32_t count,
                       JobPollFunction poll = nullptr, void* pollArgument = nullptr,
                       int32_t sleepMs = -1);
int32_t WaitForAllJobs(const JobInstanceHandle* const* handles, int32_t count,
                       JobPollFunction poll = nullptr, void* pollArgument = nullptr,
                       int32_t sleepMs = -1);
int32_t WaitForAnyNode(const JobGraphNode* nodes, int32_t count, JobPollFunction poll = nullptr,
                       void* pollArgument = nullptr, int32_t sleepMs = -1);
int32_t WaitForAnyNode(const JobGraphNode* const* nodes, int32_t count,
                       JobPollFunction poll = nullptr, void* pollArgument = nullptr,
                       int32_t sleepMs = -1);
int32_t WaitForAllNodes(const JobGraphNode* nodes, int32_t count, JobPollFunction poll = nullptr,
                        void* pollArgument = nullptr, int32_t sleepMs = -1);
int32_t WaitForAllNodes(const JobGraphNode* const* nodes, int32_t count,
                        JobPollFunction poll = nullptr, void* pollArgument = nullptr,
                        int32_t sleepMs = -1);

} // namespace Jobs
} // namespace Qv
