#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Jobs/ParallelForJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace km
{
namespace
{

struct Element
{
    std::atomic<uint32_t> visits{0};
    uint32_t padding[3] = {};
};

void visit(void* element)
{
    static_cast<Element*>(element)->visits.fetch_add(1, std::memory_order_relaxed);
}

TEST(ParallelForJob, EveryElementOnceOnTheWorkers)
{
    startJobScheduler(0);
    for (uint32_t count : {1u, 3u, 4u, 5u, 1000u})
    {
        std::vector<Element> elements(count);
        ParallelForJob job;
        job.start("parForTest", &visit, count, elements.data(), sizeof(Element), 0);
        EXPECT_EQ(job.grain, 4u);
        ASSERT_TRUE(job.completion.IsValid());
        waitForJob(job.completion, 63);
        for (const Element& e : elements)
            EXPECT_EQ(e.visits.load(), 1u) << count;
    }
    stopJobScheduler();
}

TEST(ParallelForJob, EmptyGroupStartsNothing)
{
    startJobScheduler(0);
    ParallelForJob job;
    job.start("parForTest", &visit, 0, nullptr, sizeof(Element), 4);
    EXPECT_FALSE(job.completion.IsValid());
    waitForJob(job.completion, 63); // returns at once
    stopJobScheduler();
}

TEST(ParallelForJob, WithoutSchedulerRunsHere)
{
    std::vector<Element> elements(10);
    ParallelForJob job;
    job.start("parForTest", &visit, 10, elements.data(), sizeof(Element), 3);
    EXPECT_FALSE(job.completion.IsValid());
    for (const Element& e : elements)
        EXPECT_EQ(e.visits.load(), 1u);
}

} // namespace
} // namespace km
