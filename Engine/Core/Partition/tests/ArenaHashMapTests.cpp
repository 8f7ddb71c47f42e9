// Arena hash maps: bucket arrays cut from the arena, the case-blind name hash, findWord, the
// map operations over many keys against std::unordered_map, and the pointer map's node pool.
#include "Engine/Core/Partition/ArenaHashMap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace km
{
namespace
{

// The hash written out from its definition, as the oracle.
uint32_t referenceHash(const std::string& text)
{
    uint32_t h = 5381;
    for (unsigned char c : text)
        h = (h * 33u) ^ uint32_t(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return h;
}

TEST(ArenaHashMap, NameHashFoldsAsciiUpperCaseOnly)
{
    EXPECT_EQ(hashNameNoCase(""), 5381u);
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {{"Vehicles/Car", "vehicles/car", true},
                 {"ABC_xyz", "abc_XYZ", true},
                 {"a1", "a2", false},
                 {"a_", "a^", false},
                 {"\xC4", "\xE4", false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(hashNameNoCase(c.a), referenceHash(c.a)) << c.a;
        EXPECT_EQ(hashNameNoCase(c.a) == hashNameNoCase(c.b), c.same) << c.a << " " << c.b;
        EXPECT_EQ(NameNoCaseEqual()(c.a, c.b), c.same) << c.a << " " << c.b;
    }
}

TEST(ArenaHashMap, FindWordAnswersTheFirstMatchOrLast)
{
    const uint32_t words[] = {4, 7, 9, 7};
    EXPECT_EQ(findWord(words, words + 4, 7), words + 1);
    EXPECT_EQ(findWord(words, words + 4, 5), words + 4);
    EXPECT_EQ(findWord(words, words, 4), words);
}

TEST(ArenaHashMap, BucketArraysAreAlignedAndEndWithTheMarker)
{
    BlockLinearAllocator arena(4096, nullptr);
    void** empty = ArenaBuckets::allocateBuckets(arena, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(empty[0]), kBucketEndMarker);
    for (uint32_t odd : {1u, 3u, 7u})
    {
        arena.allocBytes(odd); // leave the block's used count unaligned
        for (uint32_t n : {5u, 13u})
        {
            void** buckets = ArenaBuckets::allocateBuckets(arena, n);
            ASSERT_NE(buckets, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(buckets) % alignof(void*), 0u);
            for (uint32_t i = 0; i < n; ++i)
                EXPECT_EQ(buckets[i], nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(buckets[n]), kBucketEndMarker);
        }
    }
    // An array larger than the rest of the block gets a block of its own.
    const uint32_t blocks = arena.blockCount();
    void** big = ArenaBuckets::allocateBuckets(arena, 4000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(arena.blockCount(), blocks + 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big[4000]), kBucketEndMarker);
}

TEST(ArenaHashMap, AgreesWithStdMapOverManyKeys)
{
    BlockLinearAllocator arena(16384, nullptr);
    ArenaHashMap<const char*, int, NameNoCaseHash, NameNoCaseEqual> map(&arena);
    ASSERT_TRUE(map.restart(16));
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i)
        names.push_back("Partition/" + std::to_string(i * 7919 % 10007));
    std::unordered_map<std::string, int> oracle;
    for (size_t i = 0; i < names.size(); ++i)
    {
        ASSERT_NE(map.insert(names[i].c_str(), int(i)), nullptr);
        oracle.emplace(names[i], int(i));
    }
    EXPECT_EQ(map.size(), uint32_t(oracle.size()));
    EXPECT_GT(map.bucketCount(), 16u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(map.buckets()[map.bucketCount()]), kBucketEndMarker);
    for (auto& [name, value] : oracle)
    {
        std::string upper = name;
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        const int* found = map.find(upper.c_str());
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(*found, value);
    }
    EXPECT_EQ(map.find("partition/none"), nullptr);
    EXPECT_TRUE(map.erase("PARTITION/0"));
    EXPECT_FALSE(map.erase("partition/0"));
    EXPECT_EQ(map.find("partition/0"), nullptr);
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find(names[5].c_str()), nullptr);
    // After the arena is rewound the map starts afresh.
    arena.reset(false);
    ASSERT_TRUE(map.restart(10000));
    EXPECT_GE(map.bucketCount(), 10000u);
    EXPECT_EQ(map.size(), 0u);
}

TEST(PointerMap257, KeysShareBucketsByValueModulo257)
{
    EXPECT_EQ(PointerMap257::bucketOf(reinterpret_cast<const void*>(8)), 8u);
    EXPECT_EQ(PointerMap257::bucketOf(reinterpret_cast<const void*>(265)), 8u);
    PointerMap257 map;
    int a = 0, b = 0;
    ASSERT_TRUE(map.insert(reinterpret_cast<const void*>(8), &a));
    ASSERT_TRUE(map.insert(reinterpret_cast<const void*>(265), &b));
    EXPECT_EQ(map.bucket(8)->key, reinterpret_cast<const void*>(265)); // newest in front
    EXPECT_EQ(map.find(reinterpret_cast<const void*>(8)), &a);
    EXPECT_EQ(map.find(reinterpret_cast<const void*>(265)), &b);
    EXPECT_EQ(map.find(reinterpret_cast<const void*>(9)), nullptr);
    EXPECT_EQ(map.endMarker(), kBucketEndMarker);
    // Many nodes take several pool blocks.
    for (uintptr_t key = 1000; key < 1400; ++key)
        ASSERT_TRUE(map.insert(reinterpret_cast<const void*>(key), nullptr));
    EXPECT_EQ(map.size(), 402u);
}

int s_blocksLeft = 0;
void* limitedBlocks(size_t size, int flags)
{
    if (s_blocksLeft == 0)
        return nullptr;
    --s_blocksLeft;
    return poolBlockAlloc(size, flags);
}

TEST(PointerMap257, PoolExhaustionAnswersNull)
{
    s_blocksLeft = 1;
    PointerMap257 map(&limitedBlocks);
    for (uint32_t i = 0; i < PointerMap257::kNodesPerBlock; ++i)
        ASSERT_NE(map.allocateNode(), nullptr) << i;
    EXPECT_EQ(map.allocateNode(), nullptr);
    EXPECT_FALSE(map.insert(&map, nullptr));
    EXPECT_EQ(poolBlockFree(nullptr), 0);
}

} // namespace
} // namespace km
