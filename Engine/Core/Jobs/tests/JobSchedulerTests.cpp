// The engine's job scheduler start-up (worker count, names, masks, registry entries) and its
// job functions.
#include "Engine/Core/Jobs/JobScheduler.h"

#include "Engine/Core/Settings/CoreSettings.h"
#include "Engine/Core/Thread/Thread.h"
#include "External/Qv/Jobs/detail/JobSchedulerImpl.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace
{

using Qv::Jobs::JobDeclaration;
using Qv::Jobs::JobInstanceHandle;

// Runs start-up with the given processor count and "Core" settings, and stops it afterwards.
class EngineScheduler : public testing::Test
{
protected:
    void start(uint32_t processors, int32_t jobProcessorCount = -1, uint8_t single = 0,
               int32_t maxJobThreadCount = 8)
    {
        km::setJobProcessorCountOverride(processors);
        km::coreSettings().JobProcessorCount = jobProcessorCount;
        km::coreSettings().MaxJobThreadCount = maxJobThreadCount;
        km::startJobScheduler(single);
        ASSERT_NE(km::g_jobScheduler, nullptr);
    }
    void TearDown() override
    {
        km::stopJobScheduler();
        EXPECT_EQ(km::g_jobScheduler, nullptr);
        km::setJobProcessorCountOverride(0);
        km::coreSettings() = km::CoreSettings();
    }

    // Names of live registered threads that start with "Job".
    static std::vector<std::string> registeredWorkers()
    {
        std::vector<km::Thread*> threads;
        km::copyThreadList(threads);
        std::vector<std::string> names;
        for (km::Thread* thread : threads)
            if (std::string(thread->getName()).rfind("Job", 0) == 0)
                names.emplace_back(thread->getName());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The worker slots' names and masks, in slot order.
    static std::vector<std::pair<std::string, int32_t>> slots()
    {
        std::vector<std::pair<std::string, int32_t>> result;
        Qv::Jobs::JobSchedulerImpl* impl = km::g_jobScheduler->GetImpl();
        for (int32_t i = 0; i < Qv::Jobs::kMaxJobThreads; ++i)
            if (impl->m_threads[i].m_active.load())
                result.emplace_back(impl->m_threads[i].m_name,
                                    impl->m_threads[i].m_parameters.m_affinityMask);
        return result;
    }
};

TEST(EngineSchedulerSizing, WorkerTableAndLimits)
{
    const struct
    {
        int32_t index;
        const char* name;
        int32_t mask;
    } table[] = {{0, "Job0[0]", 1},   {1, "Job1[0+1]", 3},  {2, "Job2[0+2]", 5},
                 {3, "Job3[0+3]", 9}, {4, "Job4[0+4]", 17}, {5, "Job5[0+5]", 33},
                 {6, "Job6[0]", 1},   {7, "Job7[0]", 1},    {31, "Job31[0]", 1}};
    for (const auto& row : table)
    {
        char name[km::kJobWorkerNameSize];
        km::formatJobWorkerName(row.index, name, sizeof(name));
        EXPECT_STREQ(name, row.name);
        EXPECT_EQ(km::jobWorkerAffinityMask(row.index), row.mask) << row.index;
    }
    const struct
    {
        uint8_t single;
        uint32_t processors;
        int32_t jobProcessorCount;
        int32_t maxJobThreadCount;
        int32_t expected;
    } limits[] = {
        {0, 4, -1, 8, 4},   {0, 12, -1, 8, 8}, {0, 4, 1, 8, 2},     {0, 4, 2, 8, 2},
        {0, 4, 6, 8, 6},    {1, 4, -1, 8, 1},  {0, 64, -1, -1, 33}, {0, 16, 40, 8, 33},
        {1, 16, 40, 8, 32}, {0, 1, -1, 8, 1},  {0, 4, -1, 0, 0},
    };
    for (const auto& row : limits)
        EXPECT_EQ(km::computeJobWorkerLimit(row.single, row.processors, row.jobProcessorCount,
                                            row.maxJobThreadCount),
                  row.expected)
            << int(row.single) << " " << row.processors << " " << row.jobProcessorCount;
}

TEST_F(EngineScheduler, FourProcessorsGiveThreeWorkers)
{
    start(4);
    EXPECT_EQ(km::g_jobScheduler->GetWorkerCount(), 3);
    EXPECT_EQ(slots(), (std::vector<std::pair<std::string, int32_t>>{
                           {"Job1[0+1]", 3}, {"Job2[0+2]", 5}, {"Job3[0+3]", 9}}));
    EXPECT_EQ(registeredWorkers(),
              (std::vector<std::string>{"Job1[0+1]", "Job2[0+2]", "Job3[0+3]"}));
    EXPECT_EQ(km::g_startingWorkers.load(), 0);
}

void countJob(uintptr_t counter, uintptr_t, uintptr_t, uintptr_t)
{
    reinterpret_cast<std::atomic<int32_t>*>(counter)->fetch_add(1);
}

TEST_F(EngineScheduler, SecondStopAndStopWithoutStartDoNothing)
{
    start(4);
    km::stopJobScheduler();
    EXPECT_EQ(km::g_jobScheduler, nullptr);
    km::stopJobScheduler();
    EXPECT_EQ(km::g_jobScheduler, nullptr);
    start(4); // for TearDown
}

TEST_F(EngineScheduler, StopRunsJobsNoWorkerServes)
{
    // Workers serve bits 0 to 3 here: jobs for bits 4 and 5 are only run by the drain.
    start(4);
    std::atomic<int32_t> counter{0};
    for (int32_t bit : {4, 5})
        km::g_jobScheduler->AddJobAfter(JobDeclaration("unserved", &countJob, 128, 1 << bit),
                                        reinterpret_cast<uintptr_t>(&counter));
    km::stopJobScheduler();
    EXPECT_EQ(counter.load(), 2);
    start(4); // for TearDown
}

TEST_F(EngineScheduler, TwelveProcessorsGiveSevenWorkers)
{
    start(12);
    EXPECT_EQ(km::g_jobScheduler->GetWorkerCount(), 7);
    EXPECT_EQ(registeredWorkers(),
              (std::vector<std::string>{"Job1[0+1]", "Job2[0+2]", "Job3[0+3]", "Job4[0+4]",
                                        "Job5[0+5]", "Job6[0]", "Job7[0]"}));
    const auto s = slots();
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[5].second, 1);
    EXPECT_EQ(s[6].second, 1);
}

TEST_F(EngineScheduler, JobProcessorCountOneGivesOneWorker)
{
    start(12, 1);
    EXPECT_EQ(registeredWorkers(), (std::vector<std::string>{"Job1[0+1]"}));
}

TEST_F(EngineScheduler, SingleWorkerMode)
{
    start(12, -1, 1);
    EXPECT_EQ(slots(), (std::vector<std::pair<std::string, int32_t>>{{"Job0[0]", 1}}));
    EXPECT_EQ(registeredWorkers(), (std::vector<std::string>{"Job0[0]"}));
    EXPECT_EQ(km::g_jobScheduler->GetImpl()->m_threads[0].m_parameters.m_processor, 0);
}

TEST_F(EngineScheduler, MoreThan32WorkersAreClamped)
{
    start(4, 40); // asks for 39 workers: start-up makes 32 and returns
    EXPECT_EQ(km::g_jobScheduler->GetWorkerCount(), 32);
    EXPECT_EQ(registeredWorkers().size(), 32u);
}

void countEntry(uintptr_t counter, uintptr_t, uintptr_t, uintptr_t)
{
    reinterpret_cast<std::atomic<int32_t>*>(counter)->fetch_add(1);
}

TEST_F(EngineScheduler, GroupJobs)
{
    start(4);
    JobInstanceHandle out(reinterpret_cast<Qv::Jobs::JobRecord*>(16), 3);
    JobInstanceHandle empty = km::scheduleGroupJob(&out, 0, nullptr, 1, nullptr);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_TRUE(empty.IsDone());
    EXPECT_FALSE(out.IsValid());

    std::atomic<int32_t> counter{0};
    JobInstanceHandle jobs[3];
    for (JobInstanceHandle& job : jobs)
        job = km::g_jobScheduler->AddJobAfter(JobDeclaration("work", &countEntry),
                                              reinterpret_cast<uintptr_t>(&counter));
    JobInstanceHandle group = km::scheduleGroupJob(nullptr, 3, jobs, 1, nullptr);
    ASSERT_TRUE(group.IsValid());
    km::waitForJobDefault(group);
    EXPECT_EQ(counter.load(), 3);
    for (const JobInstanceHandle& job : jobs)
        EXPECT_TRUE(job.IsDone());
}

TEST_F(EngineScheduler, WaitForJobRunsOtherJobsWhileItWaits)
{
    start(4);
    std::atomic<int32_t> counter{0};
    // No worker serves bit 7: only the waiting thread can run these.
    JobInstanceHandle first = km::g_jobScheduler->AddJobAfter(
        JobDeclaration("bit7", &countEntry, 128, 0x80), reinterpret_cast<uintptr_t>(&counter));
    JobInstanceHandle second = km::g_jobScheduler->AddJob(
        JobDeclaration("bit7", &countEntry, 128, 0x80), reinterpret_cast<uintptr_t>(&counter));
    second.AddContinuation(first);
    km::waitForJob(second, 0x80);
    EXPECT_TRUE(second.IsDone());
    EXPECT_EQ(counter.load(), 2);

    // A done handle returns without taking a context.
    Qv::Jobs::AtomicAllocator& contexts = km::g_jobScheduler->GetImpl()->m_contextPool;
    const int32_t live = contexts.GetLiveCount();
    const int32_t high = contexts.GetHighWaterMark();
    km::waitForJob(second, 1);
    km::waitForJobDefault(JobInstanceHandle());
    EXPECT_EQ(contexts.GetLiveCount(), live);
    EXPECT_EQ(contexts.GetHighWaterMark(), high);
}

TEST_F(EngineScheduler, SchedulerMemoryAndLongWait)
{
    start(2);
    void* block = km::allocateSchedulerMemory(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    km::freeSchedulerMemory(block);
    km::freeSchedulerMemory(nullptr);
    EXPECT_TRUE(km::engineLongWaitCallback());
    EXPECT_EQ(Qv::Jobs::GetLongWaitCallback(), &km::engineLongWaitCallback);
}

} // namespace

#include "Engine/Core/Jobs/MemCopyJob.h"

TEST_F(EngineScheduler, MemCopyJobMovesOverlappingBytes)
{
    start(4);
    char text[] = "abcdefgh";
    JobInstanceHandle out;
    JobInstanceHandle job = km::scheduleMemCopyJob(&out, text + 2, text, 6, 128);
    EXPECT_FALSE(job.IsDone()); // created, not dispatched
    job.Kick();
    km::waitForJobDefault(job);
    EXPECT_TRUE(out.IsDone());
    EXPECT_STREQ(text, "ababcdef");
}

namespace
{

void recordWorkerIndex(uintptr_t out, uintptr_t, uintptr_t, uintptr_t)
{
    reinterpret_cast<std::atomic<int32_t>*>(out)->store(
        km::findJobWorkerIndex(Platform::currentThreadId()));
}

TEST_F(EngineScheduler, WorkerCountAndThreadLookup)
{
    EXPECT_EQ(km::jobWorkerCount(), 0) << "before start-up";
    start(4);
    EXPECT_EQ(km::jobWorkerCount(), 3);
    EXPECT_EQ(km::findJobWorkerIndex(Platform::currentThreadId()), -1) << "not a worker";
    EXPECT_EQ(km::findJobWorkerIndex(0), -1);

    // A job that only workers serve (mask bit 1) finds its own worker's slot.
    std::atomic<int32_t> index{-2};
    JobDeclaration declaration("lookup", &recordWorkerIndex, 128, 2);
    JobInstanceHandle job =
        km::g_jobScheduler->AddJob(declaration, reinterpret_cast<uintptr_t>(&index));
    job.Kick();
    job.WaitBlocking();
    EXPECT_GE(index.load(), 0);
    EXPECT_LT(index.load(), Qv::Jobs::kMaxJobThreads);
}

} // namespace

namespace
{

void recordThreadId(uintptr_t out, uintptr_t, uintptr_t, uintptr_t)
{
    reinterpret_cast<std::atomic<uint32_t>*>(out)->store(Platform::currentThreadId());
}

TEST_F(EngineScheduler, ThreadForAffinityBitIsTheThreadThatRunsItsJobs)
{
    EXPECT_EQ(km::getThreadForAffinityBit(0, 1), 0u) << "before start-up";
    start(4);
    for (int32_t bit = 1; bit <= 3; ++bit)
    {
        const uint32_t thread = km::getThreadForAffinityBit(0, bit);
        ASSERT_NE(thread, 0u) << bit;
        // Only one worker serves a bit above 0: a job of that bit alone runs on it.
        std::atomic<uint32_t> ran{0};
        JobDeclaration declaration("bit", &recordThreadId, 128, 1 << bit);
        JobInstanceHandle job =
            km::g_jobScheduler->AddJob(declaration, reinterpret_cast<uintptr_t>(&ran));
        job.Kick();
        job.WaitBlocking();
        EXPECT_EQ(ran.load(), thread) << bit;
    }
    EXPECT_NE(km::getThreadForAffinityBit(0, 0), 0u);
    EXPECT_EQ(km::getThreadForAffinityBit(0, 4), 0u) << "4 processors: workers 1 to 3";
    EXPECT_EQ(km::getThreadForAffinityBit(1, 1), 0u) << "only pool 0";
    EXPECT_EQ(km::getThreadForAffinityBit(0, 9), 0u);
}

} // namespace
