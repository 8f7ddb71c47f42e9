// Job graph nodes and their scheduling, and the waits on several handles or nodes.
//
// Scheduling a graph instantiates every node first (each job held by one pending count), then
// connects all dependencies and tokens, then releases the holds: no job of the graph can start
// before the whole graph is connected, and each reachable node is scheduled exactly once.
#include "External/Qv/Jobs/JobGraph.h"

#include "External/Qv/Jobs/detail/JobSchedulerImpl.h"
#include "Platform/System/System.h"

namespace Qv
{
namespace Jobs
{

void* Detail::ListAllocate(size_t bytes)
{
    return LibraryAlloc(nullptr, bytes, "Qv::Jobs::Detail::BucketListNode", 16);
}

void Detail::ListFree(void* block)
{
    LibraryFree(nullptr, block);
}

// ---- Nodes -----------------------------------------------------------------------------------

JobGraphNode::JobGraphNode() = default;

JobGraphNode::JobGraphNode(const char* name)
{
    m_declaration.SetName(name);
}

void JobGraphNode::Reset()
{
    m_declaration = JobDeclaration();
    m_handle = JobInstanceHandle();
    for (uintptr_t& arg : m_args)
        arg = 0;
    m_dependencies.Clear();
    m_children.Clear();
    m_tokens[0].Clear();
    m_tokens[1].Clear();
    m_hold = JobDependency();
    m_visited = 0;
}

void JobGraphNode::SetEntry(JobFunction entry, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d)
{
    m_declaration.SetEntry(entry);
    SetArguments(a, b, c, d);
}

void JobGraphNode::SetContextEntry(JobContextFunction entry, uintptr_t a, uintptr_t b, uintptr_t c,
                                   uintptr_t d)
{
    m_declaration.SetContextEntry(entry);
    SetArguments(a, b, c, d);
}

void JobGraphNode::SetArguments(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d)
{
    m_args[0] = a;
    m_args[1] = b;
    m_args[2] = c;
    m_args[3] = d;
}

void JobGraphNode::DependsOnNode(JobGraphNode& other, int32_t kind)
{
    JobGraphDependency dependency;
    dependency.m_node = &other;
    dependency.m_kind = kind;
    m_dependencies.Append(dependency);
    other.m_children.Append(this);
}

void JobGraphNode::DependsOnJob(const JobInstanceHandle& handle, int32_t kind)
{
    JobGraphDependency dependency;
    dependency.m_handle = handle;
    dependency.m_kind = kind;
    m_dependencies.Append(dependency);
}

void JobGraphNode::DependsOnWaitable(const JobSyncObject* waitable)
{
    JobGraphDependency dependency;
    dependency.m_waitable = waitable;
    dependency.m_kind = kDependencyAfterStart;
    m_dependencies.Append(dependency);
}

void JobGraphNode::AddToken(const JobDependency& token, int32_t list)
{
    m_tokens[list == 0 ? 0 : 1].Append(token);
}

void JobGraphNode::Wait(JobPollFunction poll, void* pollArgument, int32_t sleepMs) const
{
    m_handle.Wait(poll, pollArgument, sleepMs);
}

void JobGraphNode::WaitBlocking() const
{
    m_handle.WaitBlocking();
}

void JobGraphNode::Instantiate(JobScheduler& scheduler)
{
    m_handle = scheduler.AddJob(m_declaration, m_args[0], m_args[1], m_args[2], m_args[3]);
    m_hold = m_handle.MakeDependency();
}

void JobGraphNode::Connect()
{
    for (int32_t i = 0; i < m_dependencies.Count(); ++i)
    {
        const JobGraphDependency& dependency = m_dependencies[i];
        if (dependency.m_node)
            m_handle.AddContinuation(dependency.m_node->m_handle, dependency.m_kind);
        else if (dependency.m_waitable)
            m_handle.AddGroupWaitables(&dependency.m_waitable, 1);
        else if (dependency.m_handle.IsValid())
            m_handle.AddContinuation(dependency.m_handle, dependency.m_kind);
    }
    for (int32_t list = 0; list < 2; ++list)
        for (int32_t i = 0; i < m_tokens[list].Count(); ++i)
            m_handle.ReleaseAt(m_tokens[list][i],
                               list == 0 ? kDependencyAfterStart : kDependencyAfterCompletion);
}

void JobGraphNode::ReleaseHold()
{
    JobDependency hold = m_hold;
    m_hold = JobDependency();
    hold.Release();
}

bool IsNodeDone(const JobGraphNode& node)
{
    return node.IsDone();
}

// ---- Scheduling ------------------------------------------------------------------------------

JobInstanceHandle JobScheduler::ScheduleNode(JobGraphNode& node)
{
    if (!m_impl)
        return JobInstanceHandle();
    node.Instantiate(*this);
    node.Connect();
    const JobInstanceHandle handle = node.GetHandle();
    node.ReleaseHold();
    return handle;
}

void JobScheduler::ScheduleNodes(JobGraphNode* nodes, int32_t count)
{
    if (!m_impl || count <= 0)
        return;
    for (int32_t i = 0; i < count; ++i)
        nodes[i].Instantiate(*this);
    for (int32_t i = 0; i < count; ++i)
        nodes[i].Connect();
    for (int32_t i = 0; i < count; ++i)
        nodes[i].ReleaseHold();
}

void JobScheduler::ScheduleGraph(JobGraphNode& root)
{
    if (!m_impl)
        return;
    JobGraphNode* work[kMaxGraphNodes];
    int32_t count = 0;
    root.Instantiate(*this);
    root.m_visited = 1;
    work[count++] = &root;
    auto visit = [&](JobGraphNode* node)
    {
        if (!node || node->m_visited)
            return;
        if (count == kMaxGraphNodes)
            Platform::fatal("Qv::Jobs: a job graph holds more than %d nodes", kMaxGraphNodes);
        node->Instantiate(*this);
        node->m_visited = 1;
        work[count++] = node;
    };
    for (int32_t i = 0; i < count; ++i)
    {
        JobGraphNode* node = work[i];
        for (int32_t d = 0; d < node->GetDependencyCount(); ++d)
            visit(node->GetDependency(d).m_node);
        for (int32_t c = 0; c < node->GetChildCount(); ++c)
            visit(node->GetChild(c));
    }
    for (int32_t i = 0; i < count; ++i)
        work[i]->Connect();
    for (int32_t i = 0; i < count; ++i)
    {
        work[i]->ReleaseHold();
        work[i]->m_visited = 0;
    }
}

// ---- Waits on several ------------------------------------------------------------------------

namespace
{

const JobInstanceHandle* HandleOf(const JobInstanceHandle& handle)
{
    return &handle;
}
const JobInstanceHandle* HandleOf(const JobInstanceHandle* handle)
{
    return handle;
}
const JobInstanceHandle* HandleOf(const JobGraphNode& node)
{
    return &node.GetHandle();
}
const JobInstanceHandle* HandleOf(const JobGraphNode* node)
{
    return node ? &node->GetHandle() : nullptr;
}

template <class Element>
int32_t WaitForSeveral(const Element* elements, int32_t count, bool all, JobPollFunction poll,
                       void* pollArgument, int32_t sleepMs)
{
    JobSchedulerImpl* impl = nullptr;
    for (int32_t i = 0; i < count && !impl; ++i)
        if (const JobInstanceHandle* handle = HandleOf(elements[i]))
            if (handle->GetRecord())
                impl = handle->GetRecord()->m_owner;
    auto holds = [&]()
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const JobInstanceHandle* handle = HandleOf(elements[i]);
            const bool done = handle ? handle->IsDone() : all;
            if (all && !done)
                return false;
            if (!all && done)
                return true;
        }
        return all;
    };
    const int64_t start = Platform::performanceCounter();
    JobThreadContext* context =
        impl && impl->m_helpWhileWaiting.load() ? impl->AcquireContext() : nullptr;
    int32_t result = 1;
    while (!holds())
    {
        if (context)
            context->RunOneJob();
        result = PollWait(poll, pollArgument, sleepMs, start);
        if (result == 0)
            break;
    }
    if (context)
        impl->ReleaseContext(context);
    return result;
}

} // namespace

int32_t WaitForAnyJob(const JobInstanceHandle* handles, int32_t count, JobPollFunction poll,
                      void* pollArgument, int32_t sleepMs)
{
    return WaitForSeveral(handles, count, false, poll, pollArgument, sleepMs);
}
int32_t WaitForAnyJob(const JobInstanceHandle* const* handles, int32_t count, JobPollFunction poll,
                      void* pollArgument, int32_t sleepMs)
{
    return WaitForSeveral(handles, count, false, poll, pollArgument, sleepMs);
}
int32_t WaitForAllJobs(const JobInstanceHandle* handles, int32_t count, JobPollFunction poll,
                       void* pollArgument, int32_t sleepMs)
{
    return WaitForSeveral(handles, count, true, poll, pollArgument, sleepMs);
}
int32_t WaitForAllJobs(const JobInstanceHandle* const* handles, int32_t count, JobPollFunction poll,
                       void* pollArgument, int32_t sleepMs)
{
    return WaitForSeveral(handles, count, true, poll, pollArgument, sleepMs);
}
int32_t WaitForAnyNode(const JobGraphNode* nodes, int32_t count, JobPollFunction poll,
                       void* pollArgument, int32_t sleepMs)
{
    return WaitForSeveral(nodes, count, false, poll, pollArgument, sleepMs);
}
int32_t WaitForAnyNode(const JobGraphNode* const* nodes, int32_t count, JobPollFunction poll,
                       void* pollArgument, int32_t sleepMs)
{
    return WaitForSeveral(nodes, count, false, poll, pollArgument, sleepMs);
}
int32_t WaitForAllNodes(const JobGraphNode* nodes, int32_t count, JobPollFunction poll,
                        void* pollArgument, int32_t sleepMs)
{
    return WaitForSeveral(nodes, count, true, poll, pollArgument, sleepMs);
}
int32_t WaitForAllNodes(const JobGraphNode* const* nodes, int32_t count, JobPollFunction poll,
                        void* pollArgument, int32_t sleepMs)
{
    return WaitForSeveral(nodes, count, true, poll, pollArgument, sleepMs);
}

} // namespace Jobs
} // namespace Qv
