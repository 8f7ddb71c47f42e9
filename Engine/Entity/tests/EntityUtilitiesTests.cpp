// Entity-module arrays (the sentinel rules with the module's element kinds), float helpers, the
// Euler transform, timeline key indexes and the parallel item runner.
#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/EntityUtilities.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace km
{
namespace
{

TEST(EntityArrays, SentinelRules)
{
    Array<int32_t> ints;
    EXPECT_TRUE(ints.usesSentinel());
    ints.resize(0);
    EXPECT_TRUE(ints.usesSentinel());
    ints.resize(3);
    EXPECT_FALSE(ints.usesSentinel());
    EXPECT_EQ(ints.size(), 3u);
    const int32_t* block = ints.data();
    ints.eraseRange(ints.begin(), ints.end());
    EXPECT_EQ(ints.size(), 0u);
    EXPECT_EQ(ints.data(), block); // the block is kept
    Array<LinearTransform> transforms;
    transforms.resize(2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(transforms.data()) % 16, 0u);
}

TEST(EntityArrays, CopyingConnectionsTakesReferencesOnBothEnds)
{
    TypeInfo::initializeAll();
    EntityData* source = makeData<EntityData>();
    EntityData* target = makeData<EntityData>();
    {
        Array<EventConnection> connections;
        EventConnection c;
        c.m_source.reset(source);
        c.m_target.reset(target);
        connections.pushBack(c);
        connections.pushBack(c);
        const uint32_t before = source->getRefCount();
        {
            Array<EventConnection> copy(connections);
            EXPECT_EQ(source->getRefCount(), before + 2);
            EXPECT_EQ(target->getRefCount(), before + 2);
        }
        EXPECT_EQ(source->getRefCount(), before);
    }
    EXPECT_EQ(source->getRefCount(), 1u);
    source->release();
    target->release();
}

TEST(EntityFloats, MaxLerpModf)
{
    EXPECT_EQ(maxFloat(2, 1), 2);
    EXPECT_EQ(maxFloat(1, 3), 3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(maxFloat(nan, 2), 2);
    EXPECT_TRUE(std::isnan(maxFloat(2, nan)));
    // Equal values: the second argument (visible through the sign of zero).
    EXPECT_TRUE(std::signbit(maxFloat(0.0f, -0.0f)));
    const float a = 2, b = 6;
    EXPECT_EQ(lerpFloat(&a, &b, 0.25f), 3);
    float whole = 0;
    EXPECT_FLOAT_EQ(modfFloat(3.75f, &whole), 0.75f);
    EXPECT_EQ(whole, 3);
}

TEST(EntityEuler, ZerosGiveTheIdentityAndAQuarterTurnAboutY)
{
    LinearTransform t;
    transformFromEuler(t, 0, 0, 0, Vec3{1, 2, 3, 0});
    const LinearTransform id = LinearTransform::identity();
    for (const auto& [row, expected] :
         {std::pair{t.right, id.right}, std::pair{t.up, id.up}, std::pair{t.forward, id.forward}})
    {
        EXPECT_EQ(row.x, expected.x);
        EXPECT_EQ(row.y, expected.y);
        EXPECT_EQ(row.z, expected.z);
        EXPECT_EQ(row.w, 0.0f);
    }
    EXPECT_EQ(t.trans.x, 1);
    EXPECT_EQ(t.trans.z, 3);
    transformFromEuler(t, 0, float(M_PI / 2), 0, Vec3{0, 0, 0, 0});
    EXPECT_NEAR(t.right.z, -1, 1e-6);
    EXPECT_NEAR(t.up.y, 1, 1e-6);
    EXPECT_NEAR(t.forward.x, 1, 1e-6);
}

TEST(EntityKeys, FindKeyIndexAtAndBetweenKeys)
{
    const int32_t times[] = {0, 10, 20};
    const KeyTable plain = {times, 3, false, 30, 0, 0};
    struct Case
    {
        int32_t start, time, expected;
    };
    for (const Case& c : {Case{0, 10, 2}, Case{0, 25, 3}, Case{0, 5, 1}, Case{0, -1, 0},
                          Case{3, 0, 3}, Case{1, 0, 1}})
        EXPECT_EQ(findKeyIndex(plain, c.start, c.time), c.expected) << c.start << " " << c.time;
    const KeyTable cycling = {times, 3, true, 30, 0, 0};
    for (const Case& c : {Case{0, 5, 1}, Case{0, 35, 4}, Case{0, 60, 7}, Case{2, 10, 2}})
        EXPECT_EQ(findKeyIndex(cycling, c.start, c.time), c.expected) << c.start << " " << c.time;
    // No period: the loop stops after one pass instead of running to the end of int.
    const KeyTable still = {times, 3, true, 0, 0, 0};
    EXPECT_EQ(findKeyIndex(still, 0, 100), 3);
}

TEST(EntityKeys, Neighbours)
{
    const int32_t times[] = {0, 10, 20};
    KeyNeighbours n;
    getKeyNeighbours(n, KeyTable{times, 3, false, 30, 0, 0}, 2);
    EXPECT_EQ(n.twoBefore, 0);
    EXPECT_EQ(n.before, 1);
    EXPECT_EQ(n.beforeTime, 10);
    EXPECT_EQ(n.current, 2);
    EXPECT_EQ(n.currentTime, 20);
    EXPECT_EQ(n.after, 2);
    getKeyNeighbours(n, KeyTable{times, 3, false, 30, 0, 0}, 3);
    EXPECT_EQ(n.current, 2);
    EXPECT_EQ(n.currentTime, 30);
    getKeyNeighbours(n, KeyTable{times, 3, true, 30, 0, 0}, 0);
    EXPECT_EQ(n.before, 2);
    EXPECT_EQ(n.beforeTime, -10);
    EXPECT_EQ(n.after, 1);
    EXPECT_EQ(n.twoBefore, 1);
    getKeyNeighbours(n, KeyTable{times, 3, true, 30, 0, 0}, 4);
    EXPECT_EQ(n.current, 1);
    EXPECT_EQ(n.currentTime, 40);
    EXPECT_EQ(n.before, 0);
    EXPECT_EQ(n.beforeTime, 30);
}

TEST(ParallelItems, EachItemRunsOnceAcrossWorkers)
{
    constexpr uint32_t kItems = 5000;
    std::vector<std::atomic<int>> calls(kItems);
    std::vector<ParallelItem> items(kItems);
    for (uint32_t i = 0; i < kItems; ++i)
        items[i] = {[](void* context, void* user)
                    {
                        auto* c = static_cast<std::vector<std::atomic<int>>*>(context);
                        (*c)[reinterpret_cast<uintptr_t>(user)].fetch_add(1);
                    },
                    reinterpret_cast<void*>(uintptr_t(i))};
    ParallelItemRun run;
    run.context = &calls;
    run.count = kItems;
    run.items = items.data();
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&run] { runParallelItems(run); });
    for (std::thread& t : workers)
        t.join();
    for (uint32_t i = 0; i < kItems; ++i)
        ASSERT_EQ(calls[i].load(), 1) << i;
    EXPECT_TRUE(isLevelIdGroup(5));
    EXPECT_TRUE(isLevelIdGroup(215));
    EXPECT_FALSE(isLevelIdGroup(4));
    EXPECT_FALSE(isLevelIdGroup(216));
}

TEST(FixedSlotTable, AppendsFillSlotsFromOneAndAFullTableRefuses)
{
    // One guard record past the table's storage: a refused append must leave it alone.
    FixedSlot storage[4];
    int objects[4] = {};
    FixedSlotTable table(storage, 3);
    EXPECT_EQ(table.count(), 0u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(table.append(&objects[i], 10 + i), i + 1);
    EXPECT_EQ(table.append(&objects[3], 99), 0u);
    EXPECT_EQ(table.append(&objects[3], 99), 0u);
    EXPECT_EQ(table.count(), 3u);
    for (uint32_t n = 1; n <= 3; ++n)
    {
        EXPECT_EQ(table.slot(n).object, &objects[n - 1]);
        EXPECT_EQ(table.slot(n).value, 9 + n);
    }
    EXPECT_EQ(storage[3].object, nullptr);
    EXPECT_EQ(storage[3].value, 0u);
    table.reset();
    EXPECT_EQ(table.count(), 0u);
    EXPECT_EQ(table.append(&objects[3], 7), 1u);
    EXPECT_EQ(table.slot(1).object, &objects[3]);
}

TEST(FixedSlotTable, ConcurrentAppendersEachGetOneSlot)
{
    constexpr uint32_t kThreads = 8;
    constexpr uint32_t kPerThread = 2000;
    constexpr uint32_t kCapacity = kThreads * kPerThread - 100; // some appends are refused
    std::vector<FixedSlot> storage(kCapacity);
    FixedSlotTable table(storage.data(), kCapacity);
    std::vector<std::atomic<uint32_t>> refused(kThreads);
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < kThreads; ++t)
        workers.emplace_back(
            [&, t]
            {
                for (uint32_t i = 0; i < kPerThread; ++i)
                    if (!table.append(&storage, uintptr_t(t * kPerThread + i)))
                        refused[t].fetch_add(1);
            });
    for (std::thread& w : workers)
        w.join();
    uint32_t refusals = 0;
    for (const auto& r : refused)
        refusals += r.load();
    EXPECT_EQ(refusals, 100u);
    ASSERT_EQ(table.count(), kCapacity);
    std::vector<int> seen(kThreads * kPerThread, 0);
    for (uint32_t n = 1; n <= kCapacity; ++n)
    {
        ASSERT_EQ(table.slot(n).object, &storage);
        ++seen[table.slot(n).value];
    }
    for (int s : seen)
        ASSERT_LE(s, 1);
}

TEST(EntityScriptCallbacks, AllocateGrowsKeepsAndFrees)
{
    auto* block = static_cast<char*>(scriptAllocate(nullptr, nullptr, 0, 8));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abcdefg", 8);
    block = static_cast<char*>(scriptAllocate(nullptr, block, 8, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abcdefg");
    EXPECT_EQ(scriptAllocate(nullptr, block, 4096, 0), nullptr);
    EXPECT_EQ(scriptPanic(nullptr), 0);
}

} // namespace
} // namespace km
