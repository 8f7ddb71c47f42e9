// The physics job thread pool over the engine scheduler, stepping a scripted world.
#include "Engine/Physics/Kit/PhysicsJobThreadPool.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Settings/CoreSettings.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using Platform::Physics::ScriptedOp;
using Platform::Physics::ScriptedSystem;

class PhysicsPool : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(km::setPhysicsKitBackEnd(&m_system));
        km::acquireHavokSystem(1);
        m_runner = km::createPhysicsStepRunner(km::PhysicsStepRunnerDescription{});
        ASSERT_NE(m_runner, nullptr);
        m_world = m_system.createWorld(Platform::Physics::WorldDescription{});
        ASSERT_NE(m_world, nullptr);
    }
    void TearDown() override
    {
        km::destroyPhysicsStepRunner(m_runner);
        if (m_world)
            m_world->removeReference();
        km::releaseHavokSystem();
        EXPECT_TRUE(km::setPhysicsKitBackEnd(nullptr));
        if (km::g_jobScheduler)
        {
            km::stopJobScheduler();
            km::setJobProcessorCountOverride(0);
            km::coreSettings() = km::CoreSettings();
        }
    }
    static void startScheduler(uint32_t processors)
    {
        km::setJobProcessorCountOverride(processors);
        km::coreSettings().MaxJobThreadCount = 16;
        km::startJobScheduler(0);
        ASSERT_NE(km::g_jobScheduler, nullptr);
    }

    ScriptedSystem m_system{24};
    km::PhysicsStepRunner* m_runner = nullptr;
    Platform::Physics::World* m_world = nullptr;
};

TEST_F(PhysicsPool, SetNumThreadsClamps)
{
    const struct
    {
        int32_t asked, kept;
    } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {7, 7}, {12, 12}, {13, 12}, {40, 12}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(m_runner->pool().setNumThreads(c.asked), c.kept) << c.asked;
        EXPECT_EQ(m_runner->pool().numThreads(), c.kept);
    }
}

TEST_F(PhysicsPool, JobDeclarations)
{
    const Qv::Jobs::JobDeclaration& worker = m_runner->pool().workerJob();
    const Qv::Jobs::JobDeclaration& group = m_runner->pool().groupJob();
    EXPECT_STREQ(worker.m_name, "havokPhysics");
    EXPECT_EQ(worker.m_priority, 0);
    EXPECT_EQ(worker.m_affinityMask, 63);
    EXPECT_EQ(worker.m_entry, &km::PhysicsJobThreadPool::runPhysicsWorkerJob);
    EXPECT_STREQ(group.m_name, "havokPhysicsGrp");
    EXPECT_EQ(group.m_priority, 0);
    EXPECT_EQ(group.m_affinityMask, 63);
    EXPECT_EQ(group.m_entry, nullptr);
    for (int32_t i = 0; i < km::kMaxPhysicsThreads; ++i)
        EXPECT_EQ(m_runner->pool().slot(i).m_threadNumber, i);
    EXPECT_EQ(m_system.countOf(ScriptedOp::CreateJobQueue), 1);
}

TEST_F(PhysicsPool, OneThreadCreatesNoJob)
{
    startScheduler(4);
    m_runner->bindWorld(m_world, 1);
    m_runner->stepWorld(1.0f / 60.0f, 1);
    EXPECT_EQ(m_runner->pool().lastJobCount(), 0);
    EXPECT_FALSE(m_runner->pool().groupHandle().IsValid());
    EXPECT_EQ(m_system.jobsRunBy(0), 24) << "the stepping thread runs every kit job";
    EXPECT_EQ(m_runner->pool().m_localEntityAlive, 1);
    EXPECT_FALSE(m_runner->pool().isProcessing());
    EXPECT_EQ(m_system.countOf(ScriptedOp::BeginStep), 1);
    EXPECT_EQ(m_system.countOf(ScriptedOp::FinishStep), 1);
}

TEST_F(PhysicsPool, ThreadsBecomeKitJobsUnderOneGroup)
{
    startScheduler(8);
    for (int32_t threads : {2, 4, 12})
    {
        m_system.clearLog();
        m_runner->bindWorld(m_world, threads);
        for (int32_t step = 0; step < 20; ++step)
            m_runner->stepWorld(1.0f / 60.0f, 0);
        EXPECT_EQ(m_runner->pool().lastJobCount(), threads - 1);
        ASSERT_TRUE(m_runner->pool().groupHandle().IsValid());
        EXPECT_TRUE(m_runner->pool().groupHandle().IsDone());
        int32_t total = 0;
        for (int32_t n = 0; n < km::kMaxPhysicsThreads; ++n)
            total += m_system.jobsRunBy(n);
        EXPECT_EQ(total, 20 * 24) << "every job runs exactly once";
        for (int32_t n = threads; n < km::kMaxPhysicsThreads; ++n)
            EXPECT_EQ(m_system.jobsRunBy(n), 0) << "no kit thread beyond the count";
        // Each worker that did kit work held and returned its kit memory.
        EXPECT_EQ(m_system.countOf(ScriptedOp::InitThread),
                  m_system.countOf(ScriptedOp::QuitThread));
        EXPECT_EQ(m_system.liveThreadMemories(), 0);
    }
    EXPECT_EQ(ScriptedSystem::currentThreadNumber(), 0);
}

TEST_F(PhysicsPool, LateWorkerDoesNoKitWork)
{
    km::PhysicsJobThreadPool& pool = m_runner->pool();
    pool.setNumThreads(3);
    pool.processAllJobs(*pool.jobQueue(), Platform::Physics::kJobTypeDynamics);
    pool.waitForCompletion(); // no scheduler: nothing was queued, the step just ends
    EXPECT_EQ(pool.shared().m_stop.load(), 0);

    // A worker that starts once the step is over sees the stop word.
    pool.shared().m_stop.store(1);
    const uintptr_t timer = 0x10000;
    km::PhysicsJobThreadPool::ThreadSlot& slot = pool.slot(2);
    slot.m_timerStart = timer;
    slot.m_timerCurrent = timer + 8;
    m_system.clearLog();
    km::PhysicsJobThreadPool::runPhysicsWorkerJob(reinterpret_cast<uintptr_t>(&slot), 0, 0, 0);
    EXPECT_EQ(m_system.callCount(), 0) << "no kit memory, no queue work";
    EXPECT_EQ(slot.m_timerCurrent, timer + 8) << "slot untouched";

    // Only a full timer buffer is reset.
    slot.m_timerCurrent = slot.m_timerStart + km::kPhysicsTimerBufferFull;
    km::PhysicsJobThreadPool::runPhysicsWorkerJob(reinterpret_cast<uintptr_t>(&slot), 0, 0, 0);
    EXPECT_EQ(slot.m_timerCurrent, slot.m_timerStart);
    EXPECT_EQ(m_system.callCount(), 0);
    slot.m_timerStart = slot.m_timerCurrent = 0;
    pool.shared().m_stop.store(0);
}

TEST_F(PhysicsPool, BindHoldsAReference)
{
    m_runner->bindWorld(m_world, 2);
    EXPECT_EQ(m_runner->pool().numThreads(), 2);
    m_world->removeReference();
    m_world = nullptr;
    EXPECT_EQ(m_system.countOf(ScriptedOp::DestroyWorld), 0) << "the runner still holds it";
    m_runner->unbindWorld();
    EXPECT_EQ(m_system.countOf(ScriptedOp::DestroyWorld), 1);
}

} // namespace
