// The kit's thread pool over the engine job scheduler: asked to process a world step's job queue,
// it queues one "havokPhysics" engine job per extra kit thread under a "havokPhysicsGrp" group
// job; asked to wait, it raises the stop word and waits for the group. The stepping thread works
// as kit thread 0. PhysicsStepRunner owns a pool and runs one world step with it.
//
// Invariants: at most kMaxPhysicsThreads kit threads (the stepping thread included); a worker
// job that starts after the step finished (stop word set) does no kit work. Only one thread
// steps through a pool at a time (the caller's lock).
//
// Entry points: PhysicsJobThreadPool (setNumThreads, processAllJobs, waitForCompletion),
// PhysicsStepRunner (createPhysicsStepRunner, bindWorld, stepWorld, unbindWorld).
#pragma once

#include "External/Qv/Jobs/JobScheduler.h"
#include "Platform/Physics/PhysicsKit.h"

#include <atomic>
#include <cstdint>

namespace km
{

constexpr int32_t kMaxPhysicsThreads = 12;
constexpr int32_t kPhysicsTimerBufferSize = 0xC0000;
// A slot's timer buffer is reset by a late worker only when this full.
constexpr int32_t kPhysicsTimerBufferFull = 0x200000;

class PhysicsJobThreadPool final : public Platform::Physics::JobHook
{
public:
    struct Shared;
    struct ThreadSlot
    {
        Shared* m_shared;
        int32_t m_threadNumber;
        uintptr_t m_timerStart; // timer buffer bounds (addresses)
        uintptr_t m_timerCurrent;
    };
    struct Shared
    {
        Platform::Physics::JobQueue* m_queue = nullptr;
        std::atomic<int32_t> m_stop{0};
        int32_t m_workerOfSlot[kMaxPhysicsThreads] = {};
    };

    PhysicsJobThreadPool(Platform::Physics::System& system, int32_t timerBufferSize);
    ~PhysicsJobThreadPool() override;
    PhysicsJobThreadPool(const PhysicsJobThreadPool&) = delete;
    PhysicsJobThreadPool& operator=(const PhysicsJobThreadPool&) = delete;

    // n <= 0 gives 1, n > 12 gives 12; stored and answered.
    int32_t setNumThreads(int32_t n);
    int32_t numThreads() const { return m_numThreads; }
    bool isProcessing() const { return m_processing; }

    void processAllJobs(Platform::Physics::JobQueue& queue, int32_t jobType) override;
    void waitForCompletion() override;

    Platform::Physics::JobQueue* jobQueue() const { return m_jobQueue; }
    const Qv::Jobs::JobDeclaration& workerJob() const { return m_workerJob; }
    const Qv::Jobs::JobDeclaration& groupJob() const { return m_groupJob; }
    const Qv::Jobs::JobInstanceHandle& groupHandle() const { return m_groupHandle; }
    ThreadSlot& slot(int32_t index) { return m_threadSlots[index]; }
    Shared& shared() { return m_shared; }
    // Kit jobs created by the last processAllJobs (tests).
    int32_t lastJobCount() const { return m_lastJobCount; }

    int32_t m_localEntityAlive = 0;

    // The entry of every "havokPhysics" job; argument 0 is the job's ThreadSlot.
    static void runPhysicsWorkerJob(uintptr_t slot, uintptr_t, uintptr_t, uintptr_t);

private:
    Platform::Physics::System& m_system;
    ThreadSlot m_threadSlots[kMaxPhysicsThreads];
    int32_t m_numThreads = 1;
    bool m_processing = false;
    Shared m_shared;
    Qv::Jobs::JobDeclaration m_workerJob;
    Qv::Jobs::JobDeclaration m_groupJob;
    Qv::Jobs::JobInstanceHandle m_groupHandle;
    int32_t m_timerBufferSize;
    int32_t m_lastJobCount = 0;
    Platform::Physics::JobQueue* m_jobQueue = nullptr;
};

// The calling thread's scheduler worker index, looked up once per thread (0 when the thread is
// not a scheduler worker).
int32_t currentPhysicsWorkerIndex();

struct PhysicsStepRunnerDescription
{
    int32_t threadCount = 1;
    int32_t unused = 0;
    int32_t timerBufferSize = kPhysicsTimerBufferSize;
    int32_t one = 1;
};

class PhysicsStepRunner
{
public:
    PhysicsStepRunner(Platform::Physics::System& system, int32_t timerBufferSize);
    ~PhysicsStepRunner();
    PhysicsStepRunner(const PhysicsStepRunner&) = delete;
    PhysicsStepRunner& operator=(const PhysicsStepRunner&) = delete;

    void bindWorld(Platform::Physics::World* world, int32_t threadCount);
    void stepWorld(float dt, int32_t localEntityAlive);
    void unbindWorld();

    PhysicsJobThreadPool& pool() { return m_pool; }
    Platform::Physics::World* world() const { return m_world; }
    uint32_t m_flags = 0; // 1 before an effect-world step, 0 before a main-world step

private:
    PhysicsJobThreadPool m_pool;
    Platform::Physics::World* m_world = nullptr;
};

// A runner over the kit's back end, from the physics allocator; only the timer buffer size of
// the description is read. Null when the kit is not started.
PhysicsStepRunner* createPhysicsStepRunner(const PhysicsStepRunnerDescription& description);
void destroyPhysicsStepRunner(PhysicsStepRunner* runner);

} // namespace km
