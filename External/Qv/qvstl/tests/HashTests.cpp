// Hash tables: the prime table derived again from its rule and checked with trial division, the
// rehash policy's worked values, the growth sequence of a default table, the shared empty bucket
// array, key hashes, the fixed-capacity tables, and random operations against
// std::unordered_map.
#include "External/Qv/qvstl/HashMap.h"
#include "External/Qv/qvstl/String.h"

#include "TestAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using namespace qvstl;
using qvstl_test::CountingAllocator;
using qvstl_test::g_record;

namespace
{

// Trial division by the primes up to 65536 (enough for every 32-bit number), themselves found
// with a sieve of Eratosthenes.
const std::vector<uint32_t>& smallPrimes()
{
    static const std::vector<uint32_t> primes = []
    {
        std::vector<bool> composite(65537, false);
        std::vector<uint32_t> p;
        for (uint32_t i = 2; i <= 65536; ++i)
        {
            if (composite[i])
                continue;
            p.push_back(i);
            for (uint32_t j = i * 2; j <= 65536; j += i)
                composite[j] = true;
        }
        return p;
    }();
    return primes;
}

bool isPrimeByTrialDivision(uint64_t n)
{
    if (n < 2)
        return false;
    for (uint32_t d : smallPrimes())
    {
        if (uint64_t(d) * d > n)
            break;
        if (n % d == 0)
            return false;
    }
    return true;
}

uint64_t nextPrime(uint64_t n)
{
    while (!isPrimeByTrialDivision(n))
        ++n;
    return n;
}

// The table's rule, applied from scratch.
std::vector<uint32_t> derivePrimeTable()
{
    std::vector<uint32_t> t;
    for (uint32_t p = 2; p <= 97; ++p)
        if (isPrimeByTrialDivision(p))
            t.push_back(p);
    for (uint32_t p : {103u, 109u, 113u, 127u, 137u, 139u, 149u, 157u, 167u, 179u, 193u, 199u,
                       211u, 227u, 241u, 257u, 277u, 293u, 313u, 337u, 359u, 383u, 409u, 439u,
                       467u, 503u, 541u, 577u, 619u, 661u, 709u, 761u, 823u, 887u, 953u, 1031u})
        t.push_back(p);
    const uint64_t anchors[] = {1031,  1741,  2029,    4027,       8123,
                                16411, 33223, 1056323, 1076067617, 4294967291};
    const int steps[] = {7, 2, 9, 9, 9, 9, 44, 88, 18};
    for (int s = 0; s < 9; ++s)
    {
        const double a = double(anchors[s]), b = double(anchors[s + 1]);
        for (int i = 1; i < steps[s]; ++i)
            t.push_back(uint32_t(
                nextPrime(uint64_t(std::ceil(a * std::pow(b / a, double(i) / steps[s]))))));
        t.push_back(uint32_t(anchors[s + 1]));
    }
    return t;
}

TEST(PrimeTable, MatchesItsRuleAndHoldsOnlyPrimes)
{
    const std::vector<uint32_t> derived = derivePrimeTable();
    ASSERT_EQ(derived.size(), size_t(kPrimeCount));
    for (uint32_t i = 0; i < kPrimeCount; ++i)
    {
        EXPECT_EQ(kPrimeNumberArray[i], derived[i]) << i;
        EXPECT_TRUE(isPrimeByTrialDivision(kPrimeNumberArray[i])) << kPrimeNumberArray[i];
        if (i > 0)
        {
            EXPECT_LT(kPrimeNumberArray[i - 1], kPrimeNumberArray[i]);
        }
    }
    EXPECT_EQ(kPrimeNumberArray[kPrimeCount - 1], 4294967291u);
    EXPECT_EQ(kPrimeNumberArray[kPrimeCount], 4294967291u); // the sentinel
    // 4294967291 is the largest prime below 2^32.
    for (uint64_t n = 4294967292u; n < (uint64_t(1) << 32); ++n)
    {
        EXPECT_FALSE(isPrimeByTrialDivision(n));
    }
    // Entries the table must hold.
    for (uint32_t p : {2029u, 4027u, 8123u, 16411u, 33223u, 1056323u, 1076067617u, 1741u})
    {
        EXPECT_TRUE(std::binary_search(kPrimeNumberArray, kPrimeNumberArray + kPrimeCount, p)) << p;
    }
    // From 97 on, every step is at most about 12 percent.
    for (uint32_t i = 25; i < kPrimeCount; ++i)
    {
        EXPECT_LT(double(kPrimeNumberArray[i]) / kPrimeNumberArray[i - 1], 1.13);
    }
}

TEST(PrimeRehashPolicy, BucketCounts)
{
    struct Case
    {
        uint32_t n, expected;
    };
    for (Case c : {Case{0, 2},
                   {1, 2},
                   {2, 2},
                   {4, 5},
                   {100, 103},
                   {257, 257},
                   {1000, 1031},
                   {4294967291u, 4294967291u},
                   {4294967295u, 4294967291u}})
    {
        PrimeRehashPolicy policy;
        EXPECT_EQ(policy.getBucketCount(c.n), c.expected) << c.n;
    }
    PrimeRehashPolicy policy;
    EXPECT_EQ(policy.getBucketCount(1000), 1031u);
    EXPECT_EQ(policy.m_nextResize, 1031u);
    // The last prime times 1.0 rounds to 2^32 in single precision: the limit saturates.
    policy.getBucketCount(4294967291u);
    EXPECT_EQ(policy.m_nextResize, UINT32_MAX);

    for (Case c : {Case{257, 257},
                   {513, 503},
                   {65, 61},
                   {2049, 2029},
                   {129, 127},
                   {33, 31},
                   {11, 11},
                   {211, 211},
                   {2, 2},
                   {3, 3},
                   {4, 3},
                   {UINT32_MAX, 4294967291u}})
    {
        EXPECT_EQ(PrimeRehashPolicy::getPrevBucketCount(c.n), c.expected) << c.n;
    }
}

TEST(PrimeRehashPolicy, PrevBucketCountBelowTwoStaysInTheTable)
{
    // No table prime lies at or below 0 or 1: the answer is the smallest bucket count, not a
    // read before the table.
    EXPECT_EQ(PrimeRehashPolicy::getPrevBucketCount(0), 2u);
    EXPECT_EQ(PrimeRehashPolicy::getPrevBucketCount(1), 2u);
    static_assert(PrimeRehashPolicy::getPrevBucketCount(1) == 2);
    static_assert(fixedHashBucketCount(0) == 2);
    static_assert(fixedHashBucketCount(256) == 257);
}

TEST(PrimeRehashPolicy, RehashRequired)
{
    PrimeRehashPolicy policy;
    auto r = policy.getRehashRequired(1, 0, 1);
    EXPECT_TRUE(r.first);
    EXPECT_EQ(r.second, 2u);
    EXPECT_EQ(policy.m_nextResize, 2u);
    r = policy.getRehashRequired(2, 1, 1); // 2 is not greater than 2
    EXPECT_FALSE(r.first);
    r = policy.getRehashRequired(2, 2, 1);
    EXPECT_TRUE(r.first);
    EXPECT_EQ(r.second, 5u);
    // Many elements at once: the element count wins over the growth factor.
    PrimeRehashPolicy bulk;
    r = bulk.getRehashRequired(5, 0, 100);
    EXPECT_TRUE(r.first);
    EXPECT_EQ(r.second, 103u);
    // Not enough to need more buckets: only nextResize moves.
    PrimeRehashPolicy loose(2.0f);
    r = loose.getRehashRequired(11, 10, 1);
    EXPECT_FALSE(r.first);
    EXPECT_EQ(loose.m_nextResize, 22u);
    EXPECT_EQ(PrimeRehashPolicy().getBucketCountForElements(100), 103u);
    EXPECT_EQ(PrimeRehashPolicy(2.0f).getBucketCountForElements(100), 53u);
}

TEST(Hashtable, DefaultTableGrowsAtTheStatedInsertions)
{
    hash_map<int, int> m;
    EXPECT_EQ(m.bucket_count(), 1u);
    std::vector<std::pair<int, uint32_t>> changes;
    uint32_t buckets = m.bucket_count();
    for (int i = 1; i <= 1741; ++i)
    {
        m[i] = i;
        if (m.bucket_count() != buckets)
        {
            buckets = m.bucket_count();
            changes.push_back({i, buckets});
        }
        if (i == 1)
        {
            EXPECT_EQ(m.rehash_policy().m_nextResize, 2u);
        }
    }
    const std::vector<std::pair<int, uint32_t>> expected = {
        {1, 2},   {3, 5},    {6, 11},    {12, 23},   {24, 47},
        {48, 97}, {98, 199}, {200, 409}, {410, 823}, {824, 1741}};
    EXPECT_EQ(changes, expected);
    for (int i = 1; i <= 1741; ++i)
        ASSERT_EQ(m.find(i)->second, i);
}

TEST(Hashtable, SharedEmptyBucketArrayIsNeverWrittenOrFreed)
{
    const void* const* shared = sharedEmptyBucketArray();
    qvstl_test::resetRecord();
    {
        hash_map<int, int, hash<int>, std::equal_to<int>, CountingAllocator> m;
        EXPECT_EQ(static_cast<const void*>(m.bucket_array()), static_cast<const void*>(shared));
        EXPECT_EQ(m.find(3), m.end());
        EXPECT_EQ(m.begin(), m.end());
        EXPECT_EQ(m.erase(3), 0u);
        m.clear();
        EXPECT_EQ(g_record.allocations, 0);
        m[1] = 1;
        m.clear(); // keeps its own 2-bucket array
        hash_map<int, int, hash<int>, std::equal_to<int>, CountingAllocator> other;
        other.swap(m);
        other.clear();
    }
    for (const void* p : g_record.released)
        EXPECT_NE(p, static_cast<const void*>(shared));
    EXPECT_EQ(g_record.releases, g_record.allocations);
    EXPECT_EQ(shared[0], nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(shared[1]), ~uintptr_t(0));
}

TEST(Hashtable, BucketArraysCarryTheEndMarkerAndFlag)
{
    qvstl_test::resetRecord();
    hash_set<int, hash<int>, std::equal_to<int>, CountingAllocator> s(100);
    EXPECT_EQ(s.bucket_count(), 103u);
    ASSERT_EQ(g_record.sizes.size(), 1u);
    EXPECT_EQ(g_record.sizes[0], 104 * sizeof(void*));
    EXPECT_EQ(g_record.flags[0], kAllocFlagBucketArray);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.bucket_array()[103]), ~uintptr_t(0));
    // A scan from the last node of the last non-empty bucket ends on the marker.
    s.insert(102); // bucket 102, the last
    s.insert(0);
    auto it = s.begin();
    EXPECT_EQ(*it, 0);
    ++it;
    EXPECT_EQ(*it, 102);
    ++it;
    EXPECT_EQ(it, s.end());
    EXPECT_EQ(it.m_bucket, s.bucket_array() + 103);
}

TEST(Hashtable, RehashReversesNodesThatShareABucket)
{
    hash_set<int> s(2); // 2 buckets
    for (int v : {0, 2, 4})
        s.insert(v); // bucket 0 chain: 4, 2, 0 ... third insertion rehashes to 5 buckets
    ASSERT_EQ(s.bucket_count(), 5u);
    s.set_max_load_factor(100.0f); // no growth from here on
    s.insert(10);                  // 0 and 10 share bucket 0 of 5
    s.rehash(2);                   // into 2 buckets: all even keys in bucket 0
    std::vector<int> order(s.begin(), s.end());
    // Old bucket 0 held 10, 0 (head first); bucket 2 held 2; bucket 4 held 4. Pushing each onto
    // the new heads in that order gives 4, 2, 0, 10.
    EXPECT_EQ(order, (std::vector<int>{4, 2, 0, 10}));
}

TEST(Hashtable, RehashRoundsToATablePrimeAndRecomputesTheThreshold)
{
    hash_set<int> s;
    for (int i = 0; i < 1000; ++i)
        s.insert(i);
    ASSERT_EQ(s.bucket_count(), 1741u);
    s.rehash(10);
    EXPECT_EQ(s.bucket_count(), 11u);
    EXPECT_EQ(s.rehash_policy().m_nextResize, 11u);
    // The next insertion restores the load factor instead of filling 11 buckets with 1,700.
    s.insert(1000);
    EXPECT_EQ(s.bucket_count(), PrimeRehashPolicy::lowerBoundPrime(1001));
    EXPECT_LE(s.load_factor(), 1.0f);
    for (int i = 0; i <= 1000; ++i)
        ASSERT_TRUE(s.contains(i));

    hash_set<int> grown;
    grown.insert(1);
    grown.rehash(100);
    EXPECT_EQ(grown.bucket_count(), 103u);
    EXPECT_EQ(grown.rehash_policy().m_nextResize, 103u);
    EXPECT_TRUE(grown.contains(1));
}

namespace
{

int g_hashCalls = 0;
int g_equalCalls = 0;

// Text keys hashed as the number they spell (so tests choose the buckets), counting the calls.
struct NumberTextHash
{
    uint32_t operator()(const qvstl::string& s) const
    {
        ++g_hashCalls;
        return uint32_t(std::stoul(std::string(s.c_str())));
    }
};
struct CountingTextEqual
{
    bool operator()(const qvstl::string& a, const qvstl::string& b) const
    {
        ++g_equalCalls;
        return a == b;
    }
};
using NumberTextMap = hash_map<qvstl::string, int, NumberTextHash, CountingTextEqual>;

} // namespace

TEST(Hashtable, TextKeysKeepTheirHashThroughRehashes)
{
    static_assert(kHashNodeKeepsHash<qvstl::string> && kHashNodeKeepsHash<const char*>);
    static_assert(!kHashNodeKeepsHash<int> && !kHashNodeKeepsHash<int*>);
    g_hashCalls = 0;
    NumberTextMap m;
    for (int i = 0; i < 1000; ++i)
        m[qvstl::string(std::to_string(i).c_str())] = i;
    ASSERT_GE(m.bucket_count(), 1000u); // grown through several rehashes
    EXPECT_EQ(g_hashCalls, 1000);       // one hash per insertion, none per rehash
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(m.find(qvstl::string(std::to_string(i).c_str()))->second, i);
    EXPECT_EQ(g_hashCalls, 2000);
}

TEST(Hashtable, KeptHashesAreComparedBeforeTheKeys)
{
    NumberTextMap m(5); // 5 buckets: 0, 5, 10 and 15 share bucket 0
    m.set_max_load_factor(100.0f);
    for (const char* key : {"0", "5", "10", "15"})
        m[key] = 1;
    ASSERT_EQ(m.bucket_count(), 5u);
    g_equalCalls = 0;
    EXPECT_NE(m.find("0"), m.end()); // the last of its chain
    EXPECT_EQ(m.find("20"), m.end());
    EXPECT_EQ(m.erase("5"), 1u);
    EXPECT_EQ(g_equalCalls, 2); // only the nodes whose hash matched
    // Equal hashes still compare the keys: "07" and "7" hash alike.
    m["7"] = 7;
    m["07"] = 8;
    EXPECT_EQ(m.size(), 5u);
    EXPECT_EQ(m.find("7")->second, 7);
    EXPECT_EQ(m.find("07")->second, 8);
}

TEST(Hashtable, TextKeysMatchUnorderedMapUnderRandomOperations)
{
    std::mt19937 random(99);
    hash_map<qvstl::string, uint32_t> m;
    std::unordered_map<std::string, uint32_t> oracle;
    for (int step = 0; step < 20000; ++step)
    {
        const std::string key = "key" + std::to_string(random() % 2000);
        const qvstl::string qkey(key.c_str());
        switch (random() % 3)
        {
        case 0:
            m[qkey] = uint32_t(step);
            oracle[key] = uint32_t(step);
            break;
        case 1:
            ASSERT_EQ(m.erase(qkey), oracle.erase(key));
            break;
        default:
        {
            auto it = m.find(qkey);
            auto ot = oracle.find(key);
            ASSERT_EQ(it == m.end(), ot == oracle.end());
            if (ot != oracle.end())
            {
                ASSERT_EQ(it->second, ot->second);
            }
        }
        }
    }
    ASSERT_EQ(m.size(), oracle.size());
    for (auto& kv : m)
        ASSERT_EQ(oracle.at(std::string(kv.first.c_str())), kv.second);
}

TEST(Hashtable, BucketOfAHashIsItsRemainder)
{
    // Every table prime, with hashes at the edges and at random.
    std::mt19937 random(5);
    for (uint32_t i = 0; i <= kPrimeCount; ++i)
    {
        const uint32_t n = kPrimeNumberArray[i];
        const uint64_t divisor = hashBucketDivisor(n);
        for (uint32_t h : {0u, 1u, n - 1, n, n + 1, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu})
            ASSERT_EQ(hashBucketOf(h, divisor, n), h % n) << h << " % " << n;
        for (int k = 0; k < 2000; ++k)
        {
            const uint32_t h = uint32_t(random());
            ASSERT_EQ(hashBucketOf(h, divisor, n), h % n) << h << " % " << n;
        }
    }
    EXPECT_EQ(hashBucketOf(0xFFFFFFFFu, hashBucketDivisor(1), 1), 0u);
}

TEST(Hashtable, EveryNodeSitsInItsHashModuloTheBucketCount)
{
    // 32-bit keys hash to themselves: the bucket of each must be the key modulo the count, for
    // keys over the whole 32-bit range and counts up to the largest primes.
    std::mt19937 random(17);
    for (uint32_t hint : {2u, 3u, 97u, 65521u, 1056323u})
    {
        hash_set<uint32_t> s(hint);
        std::vector<uint32_t> keys = {0, 1, hint - 1, hint, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
        for (int i = 0; i < 200; ++i)
            keys.push_back(uint32_t(random()));
        for (uint32_t k : keys)
            s.insert(k);
        size_t seen = 0;
        for (auto it = s.begin(); it != s.end(); ++it, ++seen)
            ASSERT_EQ(uint32_t(it.m_bucket - s.bucket_array()), *it % s.bucket_count())
                << *it << " in " << s.bucket_count();
        EXPECT_EQ(seen, s.size());
        for (uint32_t k : keys)
            ASSERT_TRUE(s.contains(k));
    }
}

TEST(Hashtable, TextHashes)
{
    EXPECT_EQ(nameHash("abc"), 0x0B873285u);
    EXPECT_EQ(nameHash("ABC"), 0x0B873285u);
    EXPECT_EQ(textHash("abc"), 0x0B873285u);
    EXPECT_EQ(textHash("ABC"), 0x0B87B6A5u);
    EXPECT_EQ(textHash(""), 5381u);
    EXPECT_EQ(hash<qvstl::string>()(qvstl::string("ABC")), 0x0B87B6A5u);
    EXPECT_EQ(guidHash(0xFFFFFFFFu, 1, 2), 2u); // wraps modulo 2^32

    hash_map<const char*, int, NameHash, NameEqual> names;
    names["Enabled"] = 1;
    EXPECT_EQ(names.count("ENABLED"), 1u);
    EXPECT_EQ(names.count(nullptr), 0u);
    hash_map<const char*, int, hash<const char*>, TextEqual> exact;
    exact["Enabled"] = 1;
    EXPECT_EQ(exact.count("ENABLED"), 0u);
    EXPECT_EQ(exact.count("Enabled"), 1u);
    EXPECT_FALSE(TextEqual()(nullptr, nullptr));
}

TEST(Hashtable, HighLoadFactorKeepsTheBuckets)
{
    hash_set<int> s(257);
    s.rehash_policy(PrimeRehashPolicy(10000.0f));
    for (int i = 0; i < 256 * 20; ++i)
        s.insert(i);
    EXPECT_EQ(s.bucket_count(), 257u);
    // Replacing the policy never shrinks; a stricter one grows.
    s.set_max_load_factor(1.0f);
    EXPECT_EQ(s.bucket_count(), PrimeRehashPolicy::lowerBoundPrime(256 * 20));
}

TEST(Hashtable, RandomOperationsMatchUnorderedMap)
{
    std::mt19937 random(2024);
    hash_map<uint32_t, uint32_t> m;
    std::unordered_map<uint32_t, uint32_t> oracle;
    for (int step = 0; step < 50000; ++step)
    {
        const uint32_t key = random() % 3000;
        switch (random() % 4)
        {
        case 0:
            m[key] = uint32_t(step);
            oracle[key] = uint32_t(step);
            break;
        case 1:
            ASSERT_EQ(m.insert({key, 7}).second, oracle.insert({key, 7}).second);
            break;
        case 2:
            ASSERT_EQ(m.erase(key), oracle.erase(key));
            break;
        default:
        {
            auto it = m.find(key);
            auto ot = oracle.find(key);
            ASSERT_EQ(it == m.end(), ot == oracle.end());
            if (ot != oracle.end())
            {
                ASSERT_EQ(it->second, ot->second);
                if (step % 5 == 0)
                {
                    m.erase(it);
                    oracle.erase(ot);
                }
            }
        }
        }
    }
    ASSERT_EQ(m.size(), oracle.size());
    size_t seen = 0;
    for (auto& kv : m)
    {
        ASSERT_EQ(oracle.at(kv.first), kv.second);
        ++seen;
    }
    EXPECT_EQ(seen, oracle.size());
    hash_map<uint32_t, uint32_t> copy(m);
    EXPECT_EQ(copy.size(), m.size());
    hash_map<uint32_t, uint32_t> moved(std::move(copy));
    EXPECT_EQ(moved.size(), m.size());
    EXPECT_EQ(copy.bucket_count(), 1u);
}

TEST(FixedHashtable, BucketsFromTheBufferNodesFromThePoolThenOverflow)
{
    using Map =
        fixed_hash_map<int, int, 256, true, hash<int>, std::equal_to<int>, CountingAllocator>;
    static_assert(Map::kBucketCount == 257);
    qvstl_test::resetRecord();
    {
        Map m;
        EXPECT_EQ(m.bucket_count(), 257u);
        EXPECT_EQ(static_cast<const void*>(m.bucket_array()), m.get_allocator().bucketBuffer());
        EXPECT_EQ(m.rehash_policy().m_maxLoadFactor, 10000.0f);
        for (int i = 0; i < 256; ++i)
            m[i] = i;
        EXPECT_EQ(g_record.allocations + g_record.alignedAllocations, 0);
        EXPECT_TRUE(m.full());
        for (int i = 256; i < 300; ++i)
            m[i] = i;
        EXPECT_EQ(g_record.allocations, 44);
        EXPECT_EQ(m.bucket_count(), 257u);
        m.erase(299); // overflow node back to overflow
        EXPECT_EQ(g_record.releases, 1);
        m.erase(5); // pool node onto the free list
        m[1000] = 1;
        EXPECT_EQ(g_record.allocations, 44);
        Map copy(m);
        EXPECT_EQ(copy.size(), m.size());
        for (auto& kv : m)
            EXPECT_EQ(copy.find(kv.first)->second, kv.second);
    }
    EXPECT_EQ(g_record.releases, g_record.allocations);
    for (const void* p : g_record.released)
        EXPECT_NE(p, nullptr);
}

TEST(FixedHashtable, GrowingPastTheBucketBufferTakesHeapBuckets)
{
    // A fixed table told to keep a load factor of 1 grows beyond its 3-bucket buffer: the larger
    // array comes from the overflow allocator instead of overrunning the inline buffer.
    using Set = fixed_hash_set<int, 2, true, hash<int>, std::equal_to<int>, CountingAllocator>;
    qvstl_test::resetRecord();
    {
        Set s;
        EXPECT_EQ(s.bucket_count(), 3u);
        for (int i = 0; i < 10; ++i)
            s.insert(i);
        s.set_max_load_factor(1.0f);
        EXPECT_EQ(s.bucket_count(), 11u);
        EXPECT_NE(static_cast<const void*>(s.bucket_array()), s.get_allocator().bucketBuffer());
        for (int i = 10; i < 500; ++i)
            s.insert(i);
        EXPECT_GE(s.bucket_count(), 500u);
        for (int i = 0; i < 500; ++i)
            ASSERT_TRUE(s.contains(i));
    }
    EXPECT_EQ(g_record.releases, g_record.allocations);
}

TEST(FixedHashtable, WithoutOverflowStaysInline)
{
    fixed_hash_set<const char*, 10, false, NameHash, NameEqual> s;
    EXPECT_EQ(s.bucket_count(), 11u);
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    for (const char* n : names)
        s.insert(n);
    EXPECT_TRUE(s.full());
    EXPECT_TRUE(s.contains("J"));
    EXPECT_FALSE(s.insert("A").second);
}

} // namespace
