// The physics job thread pool and step runner.
#include "Engine/Physics/Kit/PhysicsJobThreadPool.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Platform/System/System.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace km
{

namespace
{

thread_local int32_t t_workerIndex = -1;

} // namespace

int32_t currentPhysicsWorkerIndex()
{
    if (t_workerIndex < 0)
    {
        const int32_t found = findJobWorkerIndex(Platform::currentThreadId());
        t_workerIndex = found < 0 ? 0 : found;
    }
    return t_workerIndex;
}

PhysicsJobThreadPool::PhysicsJobThreadPool(Platform::Physics::System& system,
                                           int32_t timerBufferSize)
    : m_system(system), m_timerBufferSize(timerBufferSize)
{
    // Both declarations start as the scheduler's default and are then named.
    m_workerJob.SetName("havokPhysics");
    m_workerJob.m_priority = 0;
    m_workerJob.m_affinityMask = 63;
    m_workerJob.SetEntry(&PhysicsJobThreadPool::runPhysicsWorkerJob);
    m_groupJob.SetName("havokPhysicsGrp");
    m_groupJob.m_priority = 0;
    m_groupJob.m_affinityMask = 63;
    for (int32_t i = 0; i < kMaxPhysicsThreads; ++i)
        m_threadSlots[i] = ThreadSlot{&m_shared, i, 0, 0};
    m_jobQueue = system.createJobQueue();
    if (!m_jobQueue)
    {
        std::fprintf(stderr, "Physics job pool: the kit job queue could not be created\n");
        std::abort();
    }
}

PhysicsJobThreadPool::~PhysicsJobThreadPool()
{
    m_system.destroyJobQueue(m_jobQueue);
}

int32_t PhysicsJobThreadPool::setNumThreads(int32_t n)
{
    if (n <= 0)
        n = 1;
    else if (n > kMaxPhysicsThreads)
        n = kMaxPhysicsThreads;
    m_numThreads = n;
    return n;
}

void PhysicsJobThreadPool::processAllJobs(Platform::Physics::JobQueue& queue, int32_t jobType)
{
    (void)jobType;
    m_shared.m_queue = &queue;
    m_processing = true;
    m_shared.m_stop.exchange(0);
    m_lastJobCount = 0;
    if (m_numThreads < 2 || !g_jobScheduler)
        return;
    Qv::Jobs::JobInstanceHandle workers[kMaxPhysicsThreads];
    const int32_t count = m_numThreads - 1;
    for (int32_t i = 0; i < count; ++i)
        workers[i] =
            g_jobScheduler->AddJob(m_workerJob, reinterpret_cast<uintptr_t>(&m_threadSlots[i + 1]));
    m_groupHandle = g_jobScheduler->AddJob(m_groupJob);
    m_groupHandle.AddGroupJobs(workers, count, Qv::Jobs::kDependencyAfterCompletion);
    for (int32_t i = 0; i < count; ++i)
        workers[i].Kick();
    m_lastJobCount = count;
}

void PhysicsJobThreadPool::waitForCompletion()
{
    if (!m_processing)
        return;
    m_processing = false;
    m_shared.m_stop.fetch_add(1);
    if (m_numThreads > 1 && m_groupHandle.IsValid())
        waitForJob(m_groupHandle, m_groupJob.m_affinityMask);
    m_shared.m_stop.exchange(0);
}

void PhysicsJobThreadPool::runPhysicsWorkerJob(uintptr_t slotWord, uintptr_t, uintptr_t, uintptr_t)
{
    ThreadSlot& slot = *reinterpret_cast<ThreadSlot*>(slotWord);
    Shared& shared = *slot.m_shared;
    const int32_t worker = currentPhysicsWorkerIndex();
    if (shared.m_stop.load() == 0)
    {
        Platform::Physics::System* system = physicsKitBackEnd();
        if (system)
            system->setThreadNumber(slot.m_threadNumber);
        shared.m_workerOfSlot[slot.m_threadNumber] = worker;
        acquireHavokThreadMemory();
        if (shared.m_queue)
            shared.m_queue->processAllJobs();
        releaseHavokThreadMemory();
    }
    else if (slot.m_timerCurrent - slot.m_timerStart == kPhysicsTimerBufferFull)
    {
        slot.m_timerCurrent = slot.m_timerStart;
    }
}

// ---- PhysicsStepRunner ----------------------------------------------------------------------

PhysicsStepRunner::PhysicsStepRunner(Platform::Physics::System& system, int32_t timerBufferSize)
    : m_pool(system, timerBufferSize)
{
}

PhysicsStepRunner::~PhysicsStepRunner()
{
    unbindWorld();
}

void PhysicsStepRunner::bindWorld(Platform::Physics::World* world, int32_t threadCount)
{
    if (world)
        world->addReference();
    if (m_world)
        m_world->removeReference();
    m_world = world;
    m_pool.setNumThreads(threadCount);
}

void PhysicsStepRunner::stepWorld(float dt, int32_t localEntityAlive)
{
    if (!m_world)
        return;
    Platform::Physics::System* system = physicsKitBackEnd();
    m_pool.m_localEntityAlive = localEntityAlive;
    if (system)
        system->setThreadNumber(0);
    m_pool.shared().m_workerOfSlot[0] = currentPhysicsWorkerIndex();
    m_world->step(*m_pool.jobQueue(), dt, m_pool);
    if (system)
        system->setThreadNumber(0);
}

void PhysicsStepRunner::unbindWorld()
{
    if (m_world)
        m_world->removeReference();
    m_world = nullptr;
}

PhysicsStepRunner* createPhysicsStepRunner(const PhysicsStepRunnerDescription& description)
{
    Platform::Physics::System* system = physicsKitBackEnd();
    if (!system || !havokKitState().started)
        return nullptr;
    void* block =
        g_havokPhysicsAllocatorRecord.m_allocator->allocDirect(sizeof(PhysicsStepRunner), 16);
    if (!block)
        return nullptr;
    return new (block) PhysicsStepRunner(*system, description.timerBufferSize);
}

void destroyPhysicsStepRunner(PhysicsStepRunner* runner)
{
    if (!runner)
        return;
    runner->~PhysicsStepRunner();
    g_havokPhysicsAllocatorRecord.m_allocator->freeSized(runner, sizeof(PhysicsStepRunner));
}

} // namespace km
