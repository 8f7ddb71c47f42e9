// The kit's counted start and stop, its allocator and error handler, and per-thread kit memory,
// over the scripted back end.
#include "Engine/Physics/Kit/HavokMemory.h"

#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using Platform::Physics::ScriptedOp;
using Platform::Physics::ScriptedSystem;

class HavokKit : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(km::setPhysicsKitBackEnd(&m_system)); }
    void TearDown() override
    {
        while (km::havokKitState().userCount > 0)
            km::releaseHavokSystem();
        EXPECT_TRUE(km::setPhysicsKitBackEnd(nullptr));
    }

    // Runs fn on a new thread and waits for it.
    template <class Fn> static void onThread(Fn fn) { std::thread(fn).join(); }

    ScriptedSystem m_system;
};

bool aligned16(const void* block)
{
    return (reinterpret_cast<uintptr_t>(block) & 15u) == 0;
}

TEST_F(HavokKit, CountedStartAndStop)
{
    EXPECT_STREQ(km::havokSingletonLockName(), "HavokSingleton");
    km::acquireHavokSystem(2);
    km::acquireHavokSystem(1);
    EXPECT_EQ(m_system.countOf(ScriptedOp::StartMemory), 1);
    EXPECT_EQ(m_system.call(0).value, km::kHavokSolverBufferBytes);
    EXPECT_EQ(km::havokKitState().userCount, 2);
    EXPECT_EQ(km::havokKitState().startMode, 2) << "the first start's mode is kept";
    EXPECT_EQ(km::havokThreadSlot(), 1) << "the starting thread holds entry 0";
    EXPECT_EQ(km::havokThreadUserCount(0), 1);
    EXPECT_NE(km::havokThreadMemory(0), nullptr);
    EXPECT_EQ(ScriptedSystem::currentThreadMemory(), km::havokThreadMemory(0));

    km::releaseHavokSystem();
    EXPECT_TRUE(km::havokKitState().started) << "one start is still outstanding";
    EXPECT_EQ(m_system.countOf(ScriptedOp::QuitMemory), 0);
    EXPECT_FALSE(km::setPhysicsKitBackEnd(nullptr)) << "no back-end change while running";

    km::releaseHavokSystem();
    EXPECT_FALSE(km::havokKitState().started);
    EXPECT_EQ(m_system.countOf(ScriptedOp::QuitBase), 1);
    EXPECT_EQ(m_system.countOf(ScriptedOp::QuitMemory), 1);
    EXPECT_EQ(km::havokThreadSlot(), 0);
    EXPECT_EQ(km::havokThreadUserCount(0), 0);
    EXPECT_EQ(km::havokErrorHandler(), nullptr);

    km::acquireHavokSystem(1);
    EXPECT_EQ(m_system.countOf(ScriptedOp::StartMemory), 2) << "a fresh memory system";
    EXPECT_EQ(km::havokKitState().startMode, 1);
    EXPECT_EQ(km::havokThreadUserCount(0), 1);
    km::releaseHavokSystem();
}

TEST_F(HavokKit, UnmatchedStopIsIgnored)
{
    km::releaseHavokSystem();
    EXPECT_EQ(km::havokKitState().userCount, 0);
    EXPECT_EQ(m_system.countOf(ScriptedOp::QuitMemory), 0);
}

TEST(HavokMemoryAllocator, BlocksAreAlignedAndStatisticsReadZero)
{
    EXPECT_STREQ(km::g_havokPhysicsAllocatorRecord.m_name, "havokPhysics");
    km::HavokMemoryAllocator allocator;
    std::vector<void*> blocks;
    for (int32_t size : {1, 16, 100, 4096})
    {
        void* block = allocator.blockAlloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(aligned16(block)) << size;
        EXPECT_EQ(allocator.getAllocatedSize(block, size), size);
        blocks.push_back(block);
    }
    int32_t size = 100;
    void* buffer = allocator.bufAlloc(size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(aligned16(buffer));
    EXPECT_EQ(size, 100);

    int32_t words[5] = {-1, -1, -1, -1, 77};
    allocator.getMemoryStatistics(words);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], 0);
    EXPECT_EQ(words[2], 0);
    EXPECT_EQ(words[3], 0);
    EXPECT_EQ(words[4], 77) << "later words are left alone";
    allocator.resetPeakMemoryStatistics();
    allocator.getMemoryStatistics(words);
    EXPECT_EQ(words[2], 0);

    // The defaults built on the four basic operations.
    std::memcpy(buffer, "kelmor", 7);
    int32_t grown = 300;
    void* moved = allocator.bufRealloc(buffer, 100, grown);
    ASSERT_NE(moved, nullptr);
    EXPECT_STREQ(static_cast<char*>(moved), "kelmor");
    allocator.bufFree(moved, grown);
    void* batch[3];
    ASSERT_TRUE(allocator.blockAllocBatch(batch, 3, 48));
    for (void* block : batch)
        EXPECT_TRUE(aligned16(block));
    allocator.blockFreeBatch(batch, 3, 48);
    EXPECT_EQ(batch[0], nullptr);
    for (size_t i = 0; i < blocks.size(); ++i)
        allocator.blockFree(blocks[i], i == 0 ? 1 : i == 1 ? 16 : i == 2 ? 100 : 4096);
}

TEST(HavokErrorHandler, DisabledIdsAndSilentReports)
{
    km::HavokErrorHandler normal(false);
    km::HavokErrorHandler tool(true);
    EXPECT_EQ(normal.disabledCount(), 9u);
    EXPECT_EQ(tool.disabledCount(), 10u);
    for (uint32_t id : km::kHavokDisabledIds)
    {
        EXPECT_FALSE(normal.isEnabled(id)) << std::hex << id;
        EXPECT_FALSE(tool.isEnabled(id)) << std::hex << id;
    }
    EXPECT_TRUE(normal.isEnabled(km::kHavokToolDisabledId));
    EXPECT_FALSE(tool.isEnabled(km::kHavokToolDisabledId));

    normal.setEnabled(0x12345678u, false);
    normal.setEnabled(0x12345678u, false);
    EXPECT_EQ(normal.disabledCount(), 10u) << "one entry per id";
    EXPECT_FALSE(normal.isEnabled(0x12345678u));
    normal.setEnabled(0x12345678u, true);
    EXPECT_TRUE(normal.isEnabled(0x12345678u));
    normal.enableAll();
    EXPECT_EQ(normal.disabledCount(), 0u);
    EXPECT_TRUE(normal.isEnabled(km::kHavokDisabledIds[0]));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(tool.message(1, km::kHavokDisabledIds[0], "disabled", "a.cpp", 1), 0);
    EXPECT_EQ(tool.message(2, 0x1u, "enabled", "b.cpp", 2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(HavokKit, StartInstallsTheEngineHandler)
{
    km::acquireHavokSystem(1);
    km::HavokErrorHandler* handler = km::havokErrorHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(m_system.errorHandler(), handler);
    EXPECT_EQ(handler->disabledCount(), 9u) << "tests do not run as a tool process";
    km::releaseHavokSystem();
    EXPECT_EQ(m_system.errorHandler(), nullptr);
}

TEST_F(HavokKit, StartingThreadOnlyCountsEntryZero)
{
    km::acquireHavokSystem(1);
    km::acquireHavokThreadMemory();
    EXPECT_EQ(km::havokThreadUserCount(0), 2);
    EXPECT_EQ(m_system.countOf(ScriptedOp::ConstructThreadMemory), 0);
    EXPECT_EQ(m_system.countOf(ScriptedOp::InitThread), 0);
    km::releaseHavokThreadMemory();
    EXPECT_EQ(km::havokThreadUserCount(0), 1);
    km::releaseHavokSystem();
}

TEST_F(HavokKit, NestedAcquiresShareOneEntry)
{
    km::acquireHavokSystem(1);
    onThread(
        [&]
        {
            km::acquireHavokThreadMemory();
            km::acquireHavokThreadMemory();
            EXPECT_EQ(km::havokThreadSlot(), 2);
            EXPECT_EQ(km::havokThreadUserCount(1), 2);
            Platform::Physics::ThreadMemory* memory = km::havokThreadMemory(1);
            ASSERT_NE(memory, nullptr);
            EXPECT_TRUE(aligned16(memory));
            EXPECT_EQ(ScriptedSystem::currentThreadMemory(), memory);
            EXPECT_TRUE(ScriptedSystem::isRegistered(*memory));
            EXPECT_STREQ(ScriptedSystem::registeredName(*memory), "HavokThreadMemory");
            EXPECT_EQ(m_system.countOf(ScriptedOp::ConstructThreadMemory), 1);
            km::releaseHavokThreadMemory();
            EXPECT_EQ(km::havokThreadUserCount(1), 1);
            km::releaseHavokThreadMemory();
            EXPECT_EQ(km::havokThreadSlot(), 0);
            EXPECT_EQ(ScriptedSystem::currentThreadMemory(), nullptr);
        });
    EXPECT_EQ(km::havokThreadUserCount(1), 0);
    EXPECT_EQ(km::havokThreadMemory(1), nullptr);
    EXPECT_EQ(m_system.liveThreadMemories(), 0);
    EXPECT_EQ(km::havokKitState().pooledBlocks, 1);
    // Registration names both memory kinds.
    for (int32_t i = 0; i < m_system.callCount(); ++i)
    {
        if (m_system.call(i).op == ScriptedOp::InitThreadMemory ||
            m_system.call(i).op == ScriptedOp::QuitThreadMemory)
        {
            EXPECT_EQ(m_system.call(i).value, 3);
        }
    }
    km::releaseHavokSystem();
    EXPECT_EQ(km::havokKitState().pooledBlocks, 0) << "the pool is freed at stop";
}

// Holds n threads inside their kit memory until released.
class HeldThreads
{
public:
    void start(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            m_threads.emplace_back(
                [this]
                {
                    km::acquireHavokThreadMemory();
                    std::unique_lock<std::mutex> lock(m_mutex);
                    ++m_holding;
                    m_changed.notify_all();
                    m_changed.wait(lock, [this] { return m_go; });
                    lock.unlock();
                    km::releaseHavokThreadMemory();
                });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_holding == count; });
    }
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_go = true;
        }
        m_changed.notify_all();
        for (auto& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int32_t m_holding = 0;
    bool m_go = false;
    std::vector<std::thread> m_threads;
};

TEST_F(HavokKit, FreedEntryIsReusedLowestFirstWithItsBlock)
{
    km::acquireHavokSystem(1);
    void* firstBlock = nullptr;
    std::mutex order;
    std::condition_variable changed;
    int32_t stage = 0;
    // Thread A takes entry 1, thread B entry 2; A releases; C must take entry 1 and A's block.
    std::thread a(
        [&]
        {
            km::acquireHavokThreadMemory();
            EXPECT_EQ(km::havokThreadSlot(), 2);
            firstBlock = km::havokThreadMemory(1);
            std::unique_lock<std::mutex> lock(order);
            stage = 1;
            changed.notify_all();
            changed.wait(lock, [&] { return stage == 2; });
            km::releaseHavokThreadMemory();
            stage = 3;
            changed.notify_all();
        });
    std::thread b(
        [&]
        {
            std::unique_lock<std::mutex> lock(order);
            changed.wait(lock, [&] { return stage == 1; });
            km::acquireHavokThreadMemory();
            EXPECT_EQ(km::havokThreadSlot(), 3);
            stage = 2;
            changed.notify_all();
            changed.wait(lock, [&] { return stage == 4; });
            km::releaseHavokThreadMemory();
        });
    {
        std::unique_lock<std::mutex> lock(order);
        changed.wait(lock, [&] { return stage == 3; });
    }
    EXPECT_EQ(km::havokKitState().pooledBlocks, 1);
    onThread(
        [&]
        {
            km::acquireHavokThreadMemory();
            EXPECT_EQ(km::havokThreadSlot(), 2) << "the lowest free entry";
            EXPECT_EQ(static_cast<void*>(km::havokThreadMemory(1)), firstBlock)
                << "the pooled block";
            EXPECT_EQ(km::havokKitState().pooledBlocks, 0);
            km::releaseHavokThreadMemory();
        });
    {
        std::lock_guard<std::mutex> lock(order);
        stage = 4;
    }
    changed.notify_all();
    a.join();
    b.join();
    EXPECT_EQ(km::havokKitState().pooledBlocks, 2);
    EXPECT_EQ(m_system.liveThreadMemories(), 0);
    km::releaseHavokSystem();
}

TEST_F(HavokKit, ThirtyTwoThreadsFillTheTable)
{
    km::acquireHavokSystem(1);
    HeldThreads held;
    held.start(km::kHavokThreadMemorySlots - 1);
    for (int32_t i = 0; i < km::kHavokThreadMemorySlots; ++i)
        EXPECT_EQ(km::havokThreadUserCount(i), 1) << i;
    held.finish();
    EXPECT_EQ(km::havokKitState().pooledBlocks, km::kHavokThreadMemorySlots - 1);
    km::releaseHavokSystem();
}

using HavokKitDeathTest = HavokKit;

TEST_F(HavokKitDeathTest, AThirtyThirdThreadStopsLoudly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            km::acquireHavokSystem(1);
            HeldThreads held;
            held.start(km::kHavokThreadMemorySlots - 1);
            std::thread([] { km::acquireHavokThreadMemory(); }).join();
        },
        "more than 32 threads hold kit memory");
}

TEST_F(HavokKit, ReleaseWithoutEntryIsACheckedNoOp)
{
    km::acquireHavokSystem(1);
    onThread(
        []
        {
            testing::internal::CaptureStderr();
            km::releaseHavokThreadMemory();
            EXPECT_NE(testing::internal::GetCapturedStderr().find("holds none"), std::string::npos);
            EXPECT_EQ(km::havokThreadSlot(), 0);
        });
    EXPECT_EQ(km::havokThreadUserCount(0), 1) << "entry 0 untouched";
    for (int32_t i = 1; i < km::kHavokThreadMemorySlots; ++i)
        EXPECT_EQ(km::havokThreadUserCount(i), 0);
    km::releaseHavokSystem();
}

} // namespace
