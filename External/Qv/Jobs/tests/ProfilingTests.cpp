// Profiling records and their batches, callbacks, the affinity warning, the queue dump and the
// clocks.
#include "JobTestSupport.h"

#include "Platform/System/System.h"

#include <cstdio>
#include <string>
#include <thread>

using namespace JobTest;

namespace
{

struct Batches
{
    std::vector<int32_t> counts;
    std::vector<std::string> names;
    std::vector<JobProfileRecord> records;
};

void CollectBatches(const JobProfileRecord* records, int32_t count, void* userData)
{
    auto* batches = static_cast<Batches*>(userData);
    batches->counts.push_back(count);
    for (int32_t i = 0; i < count; ++i)
    {
        batches->names.emplace_back(records[i].m_declaration.m_name,
                                    strnlen(records[i].m_declaration.m_name, kJobNameSize));
        batches->records.push_back(records[i]);
    }
}

TEST(JobProfiling, RecordsArriveInBatchesInCreationOrder)
{
    Batches batches;
    JobSchedulerSettings settings;
    settings.SetProfiling(true, &CollectBatches, &batches);
    auto scheduler = MakeScheduler(0, settings);
    for (int i = 0; i < 70; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "job%d", i);
        // Priority-queue jobs run in creation order.
        scheduler->AddJobAfter(JobDeclaration(name, &NothingEntry, 64, 63));
    }
    // One context for all: returning a context flushes, and the flush is what is tested.
    JobThreadContext* context = scheduler->AcquireContext();
    while (context->RunOneJob())
    {
    }
    scheduler->FlushProfileRecords();
    scheduler->ReleaseContext(context);
    EXPECT_EQ(batches.counts, (std::vector<int32_t>{32, 32, 6}));
    ASSERT_EQ(batches.names.size(), 70u);
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(batches.names[i], "job" + std::to_string(i));
    for (const JobProfileRecord& r : batches.records)
    {
        EXPECT_LT(r.m_creationTime, r.m_startTime);
        EXPECT_LT(r.m_startTime, r.m_endTime);
        EXPECT_EQ(r.m_reserved, 0u);
        EXPECT_NE(r.m_jobIdentity, 0u);
    }
    EXPECT_EQ(scheduler->GetImpl()->m_profilePool.GetLiveCount(), 0);
}

TEST(JobProfiling, WithoutCallbacksRecordsGoBackToThePool)
{
    JobSchedulerSettings settings;
    settings.m_profiling = 1;
    auto scheduler = MakeScheduler(0, settings);
    for (int i = 0; i < 10; ++i)
        scheduler->AddJobAfter(Declaration(&NothingEntry));
    JobThreadContext* context = scheduler->AcquireContext();
    while (context->RunOneJob())
    {
    }
    EXPECT_EQ(scheduler->GetImpl()->m_profilePool.GetLiveCount(), 10);
    scheduler->FlushProfileRecords();
    scheduler->ReleaseContext(context);
    EXPECT_EQ(scheduler->GetImpl()->m_profilePool.GetLiveCount(), 0);
}

TEST(JobProfiling, StartInTheCreationTickReportsCreationPlusOne)
{
    Batches batches;
    JobSchedulerSettings settings;
    settings.SetProfiling(true, &CollectBatches, &batches);
    auto scheduler = MakeScheduler(0, settings);
    Platform::ManualClock clock(5000);
    Platform::setClock(&clock);
    scheduler->AddJobAfter(Declaration(&NothingEntry));
    scheduler->RunOneJob(63);
    Platform::setClock(nullptr);
    scheduler->FlushProfileRecords();
    ASSERT_EQ(batches.records.size(), 1u);
    EXPECT_EQ(batches.records[0].m_creationTime, 5000);
    EXPECT_EQ(batches.records[0].m_startTime, 5001);
    EXPECT_EQ(batches.records[0].m_endTime, 5002);
}

TEST(JobProfiling, CallbackRegisteredAgainReusesItsDisabledEntry)
{
    auto scheduler = MakeScheduler(0);
    Batches batches;
    ProfilingCallbackList& list = scheduler->GetImpl()->m_callbacks;
    scheduler->AddProfilingCallback(&CollectBatches, &batches);
    ProfilingCallbackList::Entry* first = list.m_head.load();
    scheduler->RemoveProfilingCallback(&CollectBatches, &batches);
    EXPECT_FALSE(list.HasEnabled());
    scheduler->AddProfilingCallback(&CollectBatches, &batches);
    EXPECT_EQ(list.m_head.load(), first);
    EXPECT_EQ(first->m_next, nullptr);
    EXPECT_TRUE(list.HasEnabled());
    scheduler->AddProfilingCallback(nullptr, nullptr); // ignored
    EXPECT_EQ(list.m_head.load(), first);
}

int CountOccurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(JobProfiling, AffinityWarningPrintsAtMostOnceASecond)
{
    JobSchedulerSettings settings;
    settings.m_affinityWarnings = 1;
    auto scheduler = MakeScheduler(0, settings);
    Platform::ManualClock clock(1000000000000ull);
    Platform::setClock(&clock);
    testing::internal::CaptureStderr();
    scheduler->RunOneJob(0xFF); // relaxed past the context's 63: warns
    scheduler->RunOneJob(0xFF); // same instant: quiet
    clock.advanceMilliseconds(500);
    scheduler->RunOneJob(0xC0);
    scheduler->RunOneJob(63); // not relaxed: never warns
    clock.advanceMilliseconds(600);
    scheduler->RunOneJob(0x40); // more than a second since the first: warns
    // Several threads at the same instant, a second later: one of them warns.
    clock.advanceMilliseconds(1500);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20; ++i)
                    scheduler->RunOneJob(0xFF);
            });
    for (std::thread& thread : threads)
        thread.join();
    const std::string text = testing::internal::GetCapturedStderr();
    Platform::setClock(nullptr);
    EXPECT_EQ(CountOccurrences(text, kAffinityWarningText), 3) << text;
}

TEST(JobProfiling, DumpQueuesFormatsEverySection)
{
    auto scheduler = MakeScheduler(0);
    scheduler->AddJobAfter(Declaration(&NothingEntry, 200), 1, 2, 3, 4);
    scheduler->AddJobAfter(Declaration(&NothingEntry, 128), 5);
    scheduler->AddJobAfter(Declaration(&NothingEntry, 128), 6);
    scheduler->AddJobAfter(Declaration(&NothingEntry, 64), 7, 8);
    testing::internal::CaptureStdout();
    scheduler->DumpQueues();
    const std::string text = testing::internal::GetCapturedStdout();
    // Split into lines and check each job line's shape with sscanf.
    std::vector<std::string> lines;
    for (size_t at = 0, next; at < text.size(); at = next + 1)
    {
        next = text.find('\n', at);
        ASSERT_NE(next, std::string::npos) << "every line ends with a newline";
        lines.push_back(text.substr(at, next - at));
    }
    ASSERT_EQ(lines.size(), 7u) << text;
    EXPECT_EQ(lines[0], "low priority local");
    EXPECT_EQ(lines[2], "normal local");
    EXPECT_EQ(lines[5], "high priority local");
    for (size_t i : {1u, 3u, 4u, 6u})
    {
        int number = 0;
        unsigned long long identity = 0, entry = 0, a = 0, b = 0, c = 0, d = 0;
        int serial = -1;
        const int fields =
            std::sscanf(lines[i].c_str(), "%3d 0x%16llx 0x%llx 0x%llx 0x%llx 0x%llx 0x%llx [%d]",
                        &number, &identity, &entry, &a, &b, &c, &d, &serial);
        EXPECT_EQ(fields, i == 6 ? 8 : 7) << lines[i];
        EXPECT_EQ(entry, reinterpret_cast<uintptr_t>(&NothingEntry));
    }
    EXPECT_NE(text.find("  1 0x"), std::string::npos);
    EXPECT_NE(text.find("  2 0x"), std::string::npos);
    EXPECT_NE(text.find(" 0x00000006 0x00000000 0x00000000 0x00000000\n  2"), std::string::npos)
        << text;
    EXPECT_NE(text.find(" [4]\n"), std::string::npos) << text;
}

TEST(JobProfiling, HooksAndClocks)
{
    EXPECT_EQ(GetLongWaitCallback(), nullptr);
    SetLongWaitCallback(+[] { return true; });
    EXPECT_NE(GetLongWaitCallback(), nullptr);
    SetLongWaitCallback(nullptr);
    TextOutputFunction original = GetTextOutput();
    SetTextOutput(+[](const char*) {});
    EXPECT_NE(GetTextOutput(), original);
    SetTextOutput(nullptr);
    EXPECT_EQ(GetTextOutput(), original);

    EXPECT_FLOAT_EQ(TicksToSeconds(GetPerformanceFrequency() * 3), 3.0f);
    EXPECT_DOUBLE_EQ(TickDifferenceToSeconds(0, GetPerformanceFrequency() / 2), 0.5);
    EXPECT_GE(CurrentProcessorNumber(), -1);
}

uint64_t s_tsc = 0;
uint64_t s_counter = 0;

TEST(JobProfiling, TscClockFollowsTheCounterAndNeverGoesBack)
{
    TscClock clock;
    s_tsc = 1000;
    s_counter = 50000;
    clock.SetReaders(
        +[] { return s_tsc; }, +[] { return s_counter; });
    // Time-stamp cycles run 3x faster than the counter.
    s_tsc += 30000;
    s_counter += 10000;
    EXPECT_EQ(clock.Now(), 60000u); // recalibrated: base moves to the new readings
    s_tsc += 300;
    EXPECT_EQ(clock.Now(), 60100u);
    EXPECT_EQ(clock.ToCounterTicks(s_tsc + 3), 60101u);
    s_tsc -= 3000; // a reading behind the last one
    EXPECT_EQ(clock.Now(), 60100u);
}

} // namespace
