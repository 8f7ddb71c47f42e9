// The reusable launch record: an empty entry is done, a launch runs the entry function with the
// user data and the three words, reset gives transfer blocks back to the pool.
#include "Engine/Core/Jobs/JobEntry.h"
#include "Engine/Core/Jobs/JobScheduler.h"
#include "External/Qv/qvstl/FixedPool.h"

#include <gtest/gtest.h>

#include <atomic>

namespace km
{
namespace
{

struct Received
{
    std::atomic<int32_t> runs{0};
    uintptr_t words[3] = {};
};

void recordEntry(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d)
{
    auto* received = reinterpret_cast<Received*>(a);
    received->words[0] = b;
    received->words[1] = c;
    received->words[2] = d;
    received->runs.fetch_add(1);
}

TEST(JobEntry, AnEmptyEntryIsDone)
{
    JobEntry entry;
    EXPECT_TRUE(entry.isDone());
    EXPECT_FALSE(entry.handle().IsValid());
    EXPECT_EQ(nullptr, entry.transferList(0));
    EXPECT_EQ(nullptr, entry.transferList(1));
    EXPECT_EQ(nullptr, entry.userData());
}

TEST(JobEntry, LaunchesWithTheUserDataAndWordsAgainAndAgain)
{
    setJobProcessorCountOverride(4);
    startJobScheduler(0);
    ASSERT_NE(nullptr, g_jobScheduler);
    Received received;
    JobEntry entry;
    entry.setDeclaration(Qv::Jobs::JobDeclaration("entryJob", &recordEntry, 100, 1));
    EXPECT_STREQ("entryJob", entry.declaration().m_name);
    EXPECT_EQ(100, entry.declaration().m_priority);
    entry.setUserData(&received, 7, 8, 9);
    for (int32_t launch = 1; launch <= 3; ++launch)
    {
        Qv::Jobs::JobInstanceHandle handle;
        addJobEntry(*g_jobScheduler, handle, entry);
        EXPECT_TRUE(handle == entry.handle());
        waitForJobDefault(handle);
        EXPECT_TRUE(entry.isDone());
        EXPECT_EQ(launch, received.runs.load());
        entry.reset();
    }
    EXPECT_EQ(7u, received.words[0]);
    EXPECT_EQ(8u, received.words[1]);
    EXPECT_EQ(9u, received.words[2]);
    stopJobScheduler();
    setJobProcessorCountOverride(0);
}

TEST(JobEntry, ResetReturnsBlocksFromTheEndOfEachChain)
{
    alignas(16) unsigned char memory[qvstl::fixedPoolBufferSize(sizeof(JobTransferBlock), 4)];
    qvstl::FixedPool pool;
    pool.init(memory, sizeof(memory), sizeof(JobTransferBlock), alignof(JobTransferBlock));
    JobEntry entry;
    EXPECT_FALSE(entry.addTransfer(0, memory, 1)); // no pool yet
    entry.setTransferPool(&pool);
    int a = 0, b = 0, c = 0;
    ASSERT_TRUE(entry.addTransfer(0, &a, 4));
    ASSERT_TRUE(entry.addTransfer(0, &b, 4));
    ASSERT_TRUE(entry.addTransfer(1, &c, 4));
    EXPECT_FALSE(entry.addTransfer(2, &c, 4));
    EXPECT_FALSE(entry.addTransfer(-1, &c, 4));
    const JobTransferBlock* first = entry.transferList(0);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(&a, first->address);
    EXPECT_EQ(&b, first->next->address);
    const void* firstBlock = first;
    const void* secondBlock = first->next;
    const void* otherBlock = entry.transferList(1);

    entry.reset();
    EXPECT_EQ(nullptr, entry.transferList(0));
    EXPECT_EQ(nullptr, entry.transferList(1));
    // List 0 went back last block first, then list 1: the pool hands out list 1's block, then
    // list 0's in chain order, then the untouched node.
    EXPECT_EQ(otherBlock, pool.allocate());
    EXPECT_EQ(firstBlock, pool.allocate());
    EXPECT_EQ(secondBlock, pool.allocate());
    EXPECT_NE(nullptr, pool.allocate());
    EXPECT_EQ(nullptr, pool.allocate());
}

} // namespace
} // namespace km
