#include "Engine/Core/Attrib/KeyTable.h"
#include "Engine/Core/Attrib/Memory.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace
{

using namespace km::Attrib;

TEST(AttribTable, FindOnEmptyTablesAnswersSize)
{
    AttributeTable empty;
    EXPECT_EQ(empty.find(5), 0u);
    AttributeTable unused;
    ASSERT_TRUE(unused.resize(8));
    unused.slots[unused.home(5)].probeLength = 3; // not read while the count is 0
    EXPECT_EQ(unused.find(5), 8u);
    unused.destroy();
    PointerTable pointers;
    EXPECT_EQ(pointers.find(5), 0u);
    EXPECT_EQ(pointers.get(5), nullptr);
}

TEST(AttribTable, DuplicateInsertAnswersFalse)
{
    AttributeTable table;
    ASSERT_TRUE(table.insert(42, 7, 1, 0));
    EXPECT_FALSE(table.insert(42, 9, 2, 0));
    AttributeSlot* slot = table.findSlot(42);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->data, 7u);
    EXPECT_EQ(slot->typeIndex, 1u);
    EXPECT_EQ(slot->flags, kSlotUsed);
    EXPECT_EQ(table.count, 1u);
    table.destroy();
}

TEST(AttribTable, GrowthFollowsTheFormula)
{
    AttributeTable table;
    std::vector<uint32_t> sizes;
    for (Key k = 1; k <= 40; ++k)
    {
        ASSERT_TRUE(table.insert(k, k, 0, 0));
        if (sizes.empty() || sizes.back() != table.size)
            sizes.push_back(table.size);
    }
    std::vector<uint32_t> expected{1, 4, 8, 12, (12 * 21 / 16 + 3) & ~3u};
    for (size_t i = 0; i < expected.size() && i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], expected[i]) << i;
    for (Key k = 1; k <= 40; ++k)
        EXPECT_LT(table.find(k), table.size);
    table.destroy();
}

TEST(AttribTable, SharedHomeChainAndMiddleRemoval)
{
    AttributeTable table;
    ASSERT_TRUE(table.resize(16));
    // Keys 3, 19, 35 share home 3 in a table of 16.
    for (Key k : {3u, 19u, 35u})
        ASSERT_TRUE(table.insert(k, k, 0, 0));
    EXPECT_EQ(table.slots[3].probeLength, 2u);
    table.remove(table.find(19), true);
    EXPECT_LT(table.find(3), 16u);
    EXPECT_LT(table.find(35), 16u);
    EXPECT_EQ(table.find(19), 16u);
    EXPECT_EQ(table.slots[3].probeLength, 1u);
    EXPECT_EQ(table.maxProbe, 1u);
    table.destroy();
}

TEST(AttribTable, KeysStrayingTooFarGrowTheTable)
{
    AttributeTable table;
    ASSERT_TRUE(table.resize(64));
    // 18 keys with home 0 in a table of 64: the last strays 17 steps.
    for (Key i = 0; i < 18; ++i)
        ASSERT_TRUE(table.insert(i * 64, i, 0, 0));
    EXPECT_GT(table.size, 64u);
    EXPECT_LE(table.maxProbe, kAttributeProbeLimit);
    for (Key i = 0; i < 18; ++i)
        EXPECT_LT(table.find(i * 64), table.size);
    table.destroy();
}

TEST(AttribTable, SizeNeverWrapsPast65535)
{
    AttributeTable table;
    EXPECT_FALSE(table.resize(70000));
    EXPECT_EQ(table.size, 0u);
    PointerTable pointers;
    EXPECT_FALSE(pointers.reserve(70000, 16));
    EXPECT_EQ(pointers.size, 0u);
}

TEST(AttribTable, RandomOperationsMatchAMap)
{
    std::mt19937 rng(1234);
    for (uint16_t rotate : {0, 5, 13})
    {
        AttributeTable table;
        table.rotate = rotate;
        std::map<Key, uintptr_t> oracle;
        for (int step = 0; step < 4000; ++step)
        {
            Key key = 1 + rng() % 300 * 97;
            if (rng() % 3)
            {
                bool inserted = table.insert(key, key * 3, 0, 0);
                EXPECT_EQ(inserted, oracle.emplace(key, key * 3).second);
            }
            else
            {
                uint32_t slot = table.find(key);
                EXPECT_EQ(slot < table.size, oracle.count(key) == 1);
                if (slot < table.size)
                {
                    table.remove(slot, true);
                    oracle.erase(key);
                }
            }
            ASSERT_EQ(table.count, oracle.size());
        }
        for (Key key = 1; key < 300 * 97 + 2; key += 97)
        {
            AttributeSlot* slot = table.findSlot(key);
            ASSERT_EQ(slot != nullptr, oracle.count(key) == 1) << key;
            if (slot)
            {
                EXPECT_EQ(slot->data, key * 3);
            }
        }
        table.destroy();
    }
}

TEST(AttribPointerTable, RandomOperationsMatchAMap)
{
    std::mt19937 rng(99);
    PointerTable table;
    std::map<Key, void*> oracle;
    static int values[500];
    for (int step = 0; step < 5000; ++step)
    {
        Key key = 1 + rng() % 500 * 31;
        void* value = &values[(key - 1) / 31];
        if (rng() % 3)
        {
            EXPECT_EQ(table.insertChecked(key, value, 16), oracle.emplace(key, value).second);
        }
        else
        {
            auto it = oracle.find(key);
            EXPECT_EQ(table.remove(key), it == oracle.end() ? nullptr : it->second);
            if (it != oracle.end())
                oracle.erase(it);
        }
        ASSERT_EQ(table.count, oracle.size());
    }
    for (auto& [key, value] : oracle)
        EXPECT_EQ(table.get(key), value);
    size_t walked = 0;
    for (Key k = table.firstKey(); k != 0; k = table.nextKey(k))
        ++walked;
    EXPECT_EQ(walked, oracle.size());
    table.destroy();
}

TEST(AttribPointerTable, ManyKeysUnderOneHomeStayWithinTheLimit)
{
    PointerTable table;
    ASSERT_TRUE(table.reserve(4, 96));
    static int value;
    for (Key i = 0; i < 200; ++i)
        ASSERT_TRUE(table.insertChecked(4 * i + 4, &value, 96));
    EXPECT_LE(table.maxProbe, 96u);
    for (Key i = 0; i < 200; ++i)
        EXPECT_EQ(table.get(4 * i + 4), &value);
    table.destroy();
}

TEST(AttribPointerTable, ExternalBufferIsNotFreed)
{
    alignas(16) static unsigned char buffer[sizeof(PointerSlot) * 8 + 5];
    PointerTable table;
    static int a, b;
    ASSERT_TRUE(table.insert(1, &a));
    ASSERT_TRUE(table.useBuffer(buffer, sizeof(buffer)));
    EXPECT_EQ(table.size, 8u);
    EXPECT_EQ(table.externalBuffer, 1u);
    EXPECT_TRUE(table.insert(2, &b));
    EXPECT_EQ(table.get(1), &a);
    uint64_t before = currentMemory();
    table.destroy();
    EXPECT_EQ(currentMemory(), before);
}

} // namespace
