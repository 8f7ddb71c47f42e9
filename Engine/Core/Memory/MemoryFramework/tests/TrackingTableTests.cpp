#include "Engine/Core/Memory/MemoryFramework/TrackingTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace km;

namespace
{

// Blocks with their size in front, from the C heap.
class SizedAllocator final : public NodeAllocator
{
public:
    void* allocate(size_t size) override
    {
        if (failNext)
        {
            failNext = false;
            return nullptr;
        }
        auto* p = static_cast<size_t*>(malloc(size + 16));
        *p = size;
        ++live;
        return reinterpret_cast<uint8_t*>(p) + 16;
    }
    void release(void* block) override
    {
        --live;
        free(static_cast<uint8_t*>(block) - 16);
    }
    size_t size(const void* block) const override
    {
        return *reinterpret_cast<const size_t*>(static_cast<const uint8_t*>(block) - 16);
    }
    std::atomic<int> live{0};
    bool failNext = false;
};

struct Payload
{
    uint32_t value;
    uint32_t tag;
};

struct TableFixture : ::testing::Test
{
    TableFixture() : table(std::make_unique<TrackingTable>()) { table->setNodeAllocator(&nodes); }
    ~TableFixture() override { table->clear(); }
    SizedAllocator nodes;
    std::unique_ptr<TrackingTable> table;
};

} // namespace

TEST_F(TableFixture, SameBucketKeysStaySortedAndDuplicatesKeepOrder)
{
    const uint64_t a = 0x1000, b = 0x1000 + 16ull * TrackingTable::kBucketCount;
    EXPECT_EQ(TrackingTable::bucketOf(a), TrackingTable::bucketOf(b));
    Payload p1{1, 0}, p2{2, 0}, p3{3, 0};
    ASSERT_TRUE(table->insert(b, &p1, sizeof(p1)));
    ASSERT_TRUE(table->insert(a, &p2, sizeof(p2)));
    ASSERT_TRUE(table->insert(a, &p3, sizeof(p3)));
    EXPECT_EQ(static_cast<Payload*>(table->find(a))->value, 2u);

    table->beginIteration(false);
    std::vector<uint32_t> order;
    uint64_t key;
    void* payload;
    while (table->next(key, payload))
        order.push_back(static_cast<Payload*>(payload)->value);
    table->endIteration();
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 3, 1}));

    Payload out{};
    EXPECT_TRUE(table->remove(a, &out, sizeof(out)));
    EXPECT_EQ(out.value, 2u);
    EXPECT_EQ(static_cast<Payload*>(table->find(a))->value, 3u);
    Payload untouched{77, 77};
    EXPECT_FALSE(table->remove(0x5000, &untouched, sizeof(untouched)));
    EXPECT_EQ(untouched.value, 77u);
    nodes.failNext = true;
    EXPECT_FALSE(table->insert(0x9000, &p1, sizeof(p1)));
    EXPECT_EQ(table->find(0x9000), nullptr);
}

TEST_F(TableFixture, OrderedIterationMergesChainsAndForEachStops)
{
    std::vector<uint64_t> keys;
    for (uint64_t k = 500; k > 0; --k)
        keys.push_back(k * 0x3F0 + (k % 7) * 16);
    for (uint64_t k : keys)
    {
        Payload p{uint32_t(k), 0};
        table->insert(k, &p, sizeof(p));
    }
    table->beginIteration(true);
    std::vector<uint64_t> seen;
    uint64_t key;
    void* payload;
    while (table->next(key, payload))
        seen.push_back(key);
    table->endIteration();
    std::vector<uint64_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(seen, sorted);

    int visits = 0;
    table->forEach(
        [](void* context, uint64_t, void*) { return ++*static_cast<int*>(context) == 3; }, &visits);
    EXPECT_EQ(visits, 3);
    table->clear();
    EXPECT_EQ(nodes.live, 0);
}

TEST_F(TableFixture, ConcurrentInsertFindRemove)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [this, t]
            {
                for (uint64_t i = 0; i < 2000; ++i)
                {
                    uint64_t key = (uint64_t(t) << 32) | (i * 16);
                    Payload p{uint32_t(i), uint32_t(t)};
                    ASSERT_TRUE(table->insert(key, &p, sizeof(p)));
                    if (i % 2)
                    {
                        Payload out{};
                        ASSERT_TRUE(table->remove(key, &out, sizeof(out)));
                        ASSERT_EQ(out.tag, uint32_t(t));
                    }
                }
            });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(nodes.live, 8 * 1000);
}

TEST(StringPool, InternsWithReferenceCounts)
{
    SizedAllocator allocator;
    StringPool pool;
    pool.init(&allocator, 64);
    const uint8_t* a = pool.intern("hello", 5);
    const uint8_t* b = pool.intern("hello", 5);
    EXPECT_EQ(a, b);
    EXPECT_EQ(StringPool::referenceCount(a), 2);
    EXPECT_NE(pool.intern("hellp", 5), a);
    EXPECT_EQ(memcmp(a, "hello", 5), 0);
    pool.release(a);
    EXPECT_EQ(StringPool::referenceCount(b), 1);
    pool.release(b);
    const uint8_t* again = pool.intern("hello", 5);
    EXPECT_EQ(StringPool::referenceCount(again), 1);
    EXPECT_EQ(StringPool::hashBytes("", 0), 5381u);
    EXPECT_EQ(StringPool::hashBytes("a", 1), 5381u * 33 + 'a');
    pool.destroy();
    EXPECT_EQ(allocator.live, 0);
}
