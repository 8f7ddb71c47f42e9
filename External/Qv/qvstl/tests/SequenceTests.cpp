// Vectors, fixed vectors, strings, lists, ring buffers, the sort and sorted-vector lookups, and the
// owning pointers.
#include "External/Qv/qvstl/Algorithm.h"
#include "External/Qv/qvstl/List.h"
#include "External/Qv/qvstl/Memory.h"
#include "External/Qv/qvstl/RingBuffer.h"
#include "External/Qv/qvstl/Sort.h"
#include "External/Qv/qvstl/String.h"
#include "External/Qv/qvstl/Vector.h"

#include "TestAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace qvstl;
using qvstl_test::CountingAllocator;
using qvstl_test::g_record;

namespace
{

TEST(Vector, GrowthDoublesTheElementCount)
{
    EXPECT_EQ(getVectorGrowth(0), 1u);
    EXPECT_EQ(getVectorGrowth(1), 2u);
    EXPECT_EQ(getVectorGrowth(3), 6u);
    qvstl_test::resetRecord();
    {
        vector<int, CountingAllocator> v;
        EXPECT_EQ(v.data(), nullptr);
        std::vector<size_t> capacities;
        for (int i = 0; i < 9; ++i)
        {
            v.push_back(i);
            capacities.push_back(v.capacity());
        }
        EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
        EXPECT_EQ(g_record.sizes[0], sizeof(int));
        EXPECT_EQ(g_record.sizes[1], 2 * sizeof(int));
        EXPECT_EQ(g_record.sizes[2], 4 * sizeof(int));
        // Erasing never shrinks.
        v.erase(v.begin(), v.begin() + 5);
        EXPECT_EQ(v.capacity(), 16u);
        EXPECT_EQ(v, (vector<int, CountingAllocator>{5, 6, 7, 8}));
        v.clear();
        EXPECT_EQ(v.capacity(), 16u);
    }
    EXPECT_EQ(g_record.releases, g_record.allocations);
}

TEST(Vector, DestroyingAnEmptyVectorFreesNothing)
{
    qvstl_test::resetRecord();
    {
        vector<int, CountingAllocator> v;
        vector<int, CountingAllocator> w(v);
    }
    EXPECT_EQ(g_record.allocations, 0);
    EXPECT_EQ(g_record.releases, 0);
}

TEST(Vector, InsertingAnElementOfTheVectorInsertsItsOldValue)
{
    // Full vector: the insertion reallocates.
    vector<int> v{1, 2, 3, 4};
    ASSERT_EQ(v.size(), v.capacity());
    v.insert(v.begin(), v[2]);
    EXPECT_EQ(v, (vector<int>{3, 1, 2, 3, 4}));
    // Room to spare: the value moves up with the shift.
    vector<int> w{1, 2, 3};
    w.reserve(10);
    w.insert(w.begin(), w[1]);
    EXPECT_EQ(w, (vector<int>{2, 1, 2, 3}));
    w.insert(w.begin() + 1, 3, w[3]);
    EXPECT_EQ(w, (vector<int>{2, 3, 3, 3, 1, 2, 3}));
    // Non-trivial elements.
    vector<std::string> s{"a", "b", "c"};
    s.insert(s.begin(), s[2]);
    s.insert(s.begin() + 1, 2, s[0]);
    EXPECT_EQ(s, (vector<std::string>{"c", "c", "c", "a", "b", "c"}));
    s.push_back(s[0]);
    EXPECT_EQ(s.back(), "c");
}

TEST(Vector, InsertNCopiesGrowsToTheLargerOfGrowthAndNeed)
{
    vector<int> v{1, 2, 3};
    v.insert(v.begin() + 1, 10, 7);
    EXPECT_EQ(v.capacity(), 13u);
    v.insert(v.end(), 0, 5);
    EXPECT_EQ(v.size(), 13u);
    vector<int> w{1, 2};
    w.insert(w.begin(), 1, 0);
    EXPECT_EQ(w.capacity(), 4u);
    EXPECT_EQ(w, (vector<int>{0, 1, 2}));
}

TEST(Vector, MatchesStdVectorUnderRandomEdits)
{
    std::mt19937 random(5);
    vector<std::string> v;
    std::vector<std::string> oracle;
    for (int step = 0; step < 3000; ++step)
    {
        const size_t pos = oracle.empty() ? 0 : random() % (oracle.size() + 1);
        const std::string value = std::to_string(random() % 1000);
        switch (random() % 6)
        {
        case 0:
            v.push_back(value);
            oracle.push_back(value);
            break;
        case 1:
            v.insert(v.begin() + pos, value);
            oracle.insert(oracle.begin() + pos, value);
            break;
        case 2:
        {
            const size_t n = random() % 5;
            v.insert(v.begin() + pos, n, value);
            oracle.insert(oracle.begin() + pos, n, value);
            break;
        }
        case 3:
            if (pos < oracle.size())
            {
                v.erase(v.begin() + pos);
                oracle.erase(oracle.begin() + pos);
            }
            break;
        case 4:
        {
            const size_t n = random() % 40;
            v.resize(n, value);
            oracle.resize(n, value);
            break;
        }
        default:
        {
            std::vector<std::string> add{value, value + "x"};
            v.insert(v.begin() + pos, add.begin(), add.end());
            oracle.insert(oracle.begin() + pos, add.begin(), add.end());
        }
        }
        ASSERT_TRUE(std::equal(v.begin(), v.end(), oracle.begin(), oracle.end()));
    }
}

TEST(Vector, AlignmentChoosesPlainOrAlignedAllocation)
{
    struct alignas(8) Eight
    {
        double d;
    };
    struct alignas(16) Sixteen
    {
        float f[4];
    };
    qvstl_test::resetRecord();
    {
        vector<Eight, CountingAllocator> a;
        a.push_back(Eight{});
        EXPECT_EQ(g_record.allocations, 1);
        EXPECT_EQ(g_record.alignedAllocations, 0);
        vector<Sixteen, CountingAllocator> b;
        b.push_back(Sixteen{});
        EXPECT_EQ(g_record.alignedAllocations, 1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 16, 0u);
    }
    EXPECT_EQ(g_record.releases, 2);
}

TEST(FixedVector, StaysInlineThenOverflows)
{
    using Vec = fixed_vector<int, 4, true, CountingAllocator>;
    qvstl_test::resetRecord();
    {
        Vec v;
        EXPECT_EQ(v.capacity(), 4u);
        for (int i = 0; i < 4; ++i)
            v.push_back(i);
        EXPECT_TRUE(v.uses_inline_buffer());
        Vec copy(v);
        EXPECT_TRUE(copy.uses_inline_buffer());
        EXPECT_EQ(g_record.allocations, 0);
        v.push_back(4);
        EXPECT_FALSE(v.uses_inline_buffer());
        EXPECT_EQ(v.capacity(), 8u);
        EXPECT_EQ(g_record.allocations, 1);
        EXPECT_EQ(g_record.releases, 0); // the inline buffer is never freed
        EXPECT_EQ(std::vector<int>(v.begin(), v.end()), (std::vector<int>{0, 1, 2, 3, 4}));
    }
    EXPECT_EQ(g_record.releases, 1);
    qvstl_test::resetRecord();
    {
        fixed_vector<std::string, 8, true, CountingAllocator> s{"a", "b"};
        s.insert(s.begin(), "c");
        EXPECT_EQ(s[0], "c");
    }
    EXPECT_EQ(g_record.allocations, 0);
    EXPECT_EQ(g_record.releases, 0);
}

TEST(String, GrowthRule)
{
    for (size_t c = 0; c <= 8; ++c)
        EXPECT_EQ(getStringGrowth(c), 8u);
    EXPECT_EQ(getStringGrowth(9), 18u);
    EXPECT_EQ(getStringGrowth(100), 200u);

    qvstl::string s;
    EXPECT_TRUE(s.uses_shared_empty());
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_STREQ(s.c_str(), "");
    std::vector<size_t> capacities;
    for (int i = 0; i < 20; ++i)
    {
        s.push_back(char('a' + i));
        capacities.push_back(s.capacity());
    }
    // 8 characters first; at 8 the growth value is still 8, so the ninth gets exactly 9; from
    // then on doubling.
    EXPECT_EQ(capacities[0], 8u);
    EXPECT_EQ(capacities[7], 8u);
    EXPECT_EQ(capacities[8], 9u);
    EXPECT_EQ(capacities[9], 18u);
    EXPECT_EQ(capacities[18], 36u);
    EXPECT_STREQ(s.c_str(), "abcdefghijklmnopqrst");
    // An append that needs more than the growth value gets exactly what it needs.
    qvstl::string t;
    t.append("0123456789012345678901234567890123456789");
    EXPECT_EQ(t.capacity(), 40u);
}

TEST(String, OperationsAndSharedEmpty)
{
    qvstl_test::resetRecord();
    {
        basic_string<char, CountingAllocator> empty;
        basic_string<char, CountingAllocator> copy(empty);
        copy.clear();
        copy.append("", 0);
        EXPECT_TRUE(copy.uses_shared_empty());
    }
    EXPECT_EQ(g_record.allocations, 0);
    EXPECT_EQ(g_record.releases, 0);

    qvstl::string s("hello");
    s += " world";
    EXPECT_EQ(s, "hello world");
    s.append(s.c_str(), 5); // appending part of itself
    EXPECT_EQ(s, "hello worldhello");
    s.insert(5, ",", 1);
    EXPECT_EQ(s, "hello, worldhello");
    s.erase(12);
    EXPECT_EQ(s, "hello, world");
    EXPECT_EQ(s.find("world"), 7u);
    EXPECT_EQ(s.find('z'), qvstl::string::npos);
    EXPECT_EQ(s.substr(7), "world");
    EXPECT_EQ(s.substr(100), "");
    EXPECT_LT(qvstl::string("ab"), qvstl::string("abc"));
    EXPECT_LT(qvstl::string("a"), qvstl::string("\xE9"));
    s.assign(s.c_str() + 7, 5);
    EXPECT_EQ(s, "world");

    string16 w(u"abc");
    w.push_back(u'd');
    EXPECT_EQ(w.size(), 4u);
    EXPECT_EQ(w.c_str()[4], 0);
    string16 e;
    EXPECT_TRUE(e.uses_shared_empty());
    EXPECT_EQ(e.c_str()[0], 0);
}

TEST(List, OperationsMatchTheirMeaning)
{
    list<int> l{3, 1, 2};
    EXPECT_EQ(l.size(), 3u);
    l.push_front(0);
    l.push_back(9);
    l.sort();
    EXPECT_EQ(std::vector<int>(l.begin(), l.end()), (std::vector<int>{0, 1, 2, 3, 9}));
    l.reverse();
    EXPECT_EQ(std::vector<int>(l.begin(), l.end()), (std::vector<int>{9, 3, 2, 1, 0}));
    EXPECT_EQ(l.remove(3), 1u);
    l.pop_front();
    l.pop_back();
    EXPECT_EQ(std::vector<int>(l.begin(), l.end()), (std::vector<int>{2, 1}));
    list<int> other{7, 8};
    l.splice(l.begin(), other);
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(std::vector<int>(l.begin(), l.end()), (std::vector<int>{7, 8, 2, 1}));
    l.clear();
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(l.anchor()->m_next, l.anchor());
}

TEST(List, SwapRelinksTheAnchors)
{
    list<int> a;
    list<int> b{1, 2};
    a.swap(b);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 2}));
    EXPECT_EQ(a.anchor()->m_next->m_prev, a.anchor());
    EXPECT_EQ(a.anchor()->m_prev->m_next, a.anchor());
    EXPECT_EQ(b.anchor()->m_next, b.anchor());
    EXPECT_EQ(b.anchor()->m_prev, b.anchor());

    list<int> c, d;
    c.swap(d);
    EXPECT_EQ(c.anchor()->m_next, c.anchor());
    EXPECT_EQ(d.anchor()->m_prev, d.anchor());

    list<int> e{5}, f{6, 7, 8};
    e.swap(f);
    EXPECT_EQ(e.size(), 3u);
    EXPECT_EQ(f.front(), 5);
    EXPECT_EQ(e.back(), 8);
}

TEST(RingBuffer, IteratorWrapsAndOldestIsDropped)
{
    ring_buffer<int> r(3);
    auto it = r.begin();
    for (int i = 0; i < 4; ++i)
        ++it; // 4 slots: the fourth step returns to the first
    EXPECT_EQ(it, r.begin());
    for (int i = 1; i <= 5; ++i)
        r.push_back(i);
    EXPECT_TRUE(r.full());
    EXPECT_EQ(std::vector<int>(r.begin(), r.end()), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(r.front(), 3);
    EXPECT_EQ(r.back(), 5);
    r.pop_front();
    r.push_front(0);
    EXPECT_EQ(std::vector<int>(r.begin(), r.end()), (std::vector<int>{0, 4, 5}));
    ring_buffer<int> copy(r);
    EXPECT_EQ(std::vector<int>(copy.begin(), copy.end()), (std::vector<int>{0, 4, 5}));
}

// ---- Sort ----

TEST(Sort, EqualsStdSort)
{
    std::mt19937 random(11);
    for (size_t n : {0u, 1u, 2u, 27u, 28u, 29u, 30u, 100u, 1000u, 10000u})
    {
        for (int pattern = 0; pattern < 5; ++pattern)
        {
            std::vector<int> data(n);
            for (size_t i = 0; i < n; ++i)
            {
                switch (pattern)
                {
                case 0:
                    data[i] = int(random());
                    break;
                case 1:
                    data[i] = int(random() % 4);
                    break; // many equal keys
                case 2:
                    data[i] = int(i);
                    break;
                case 3:
                    data[i] = int(n - i);
                    break;
                default:
                    data[i] = int(i % 2 ? i : n - i);
                    break; // organ pipe
                }
            }
            std::vector<int> expected = data;
            std::sort(expected.begin(), expected.end());
            vector<int> ours(data.begin(), data.end());
            qvstl::sort(ours.begin(), ours.end());
            ASSERT_TRUE(std::equal(ours.begin(), ours.end(), expected.begin(), expected.end()))
                << n << " " << pattern;
            // Descending order through the comparison.
            std::sort(expected.begin(), expected.end(), std::greater<int>());
            qvstl::sort(ours.begin(), ours.end(), std::greater<int>());
            ASSERT_TRUE(std::equal(ours.begin(), ours.end(), expected.begin(), expected.end()));
        }
    }
    std::vector<std::string> words;
    for (int i = 0; i < 500; ++i)
        words.push_back(std::to_string(random() % 100));
    std::vector<std::string> expected = words;
    std::sort(expected.begin(), expected.end());
    qvstl::sort(words.begin(), words.end());
    EXPECT_EQ(words, expected);
}

TEST(Sort, HeapSortPathEqualsStdSort)
{
    std::mt19937 random(4);
    for (size_t n : {1u, 2u, 3u, 10u, 257u, 1000u})
    {
        std::vector<int> data(n);
        for (int& v : data)
            v = int(random() % 50);
        std::vector<int> expected = data;
        std::sort(expected.begin(), expected.end());
        auto less = std::less<int>();
        heap_sort(data.begin(), data.end(), less);
        EXPECT_EQ(data, expected);
    }
}

TEST(Sort, InsertionSortUpTo28PartitionFrom29)
{
    struct Recorder
    {
        std::vector<std::pair<int, int>>* calls;
        bool operator()(int a, int b) const
        {
            calls->push_back({a, b});
            return a < b;
        }
    };
    for (int n : {28, 29})
    {
        std::vector<int> data(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            data[size_t(i)] = (i * 17) % n;
        std::vector<std::pair<int, int>> calls;
        qvstl::sort(data.begin(), data.end(), Recorder{&calls});
        ASSERT_FALSE(calls.empty());
        if (n == 28) // insertion sort: the second element against the first
            EXPECT_EQ(calls[0], std::make_pair((1 * 17) % 28, 0));
        else // the median of three: first against middle
            EXPECT_EQ(calls[0], std::make_pair(0, (14 * 17) % 29));
        EXPECT_TRUE(std::is_sorted(data.begin(), data.end()));
    }
    // One element: nothing is compared.
    std::vector<std::pair<int, int>> calls;
    int one[] = {5};
    qvstl::sort(one, one + 1, Recorder{&calls});
    EXPECT_TRUE(calls.empty());
}

TEST(Sort, SortedVectorLookups)
{
    std::vector<int> v{1, 3, 3, 5, 9};
    for (int key = 0; key <= 10; ++key)
        EXPECT_EQ(sorted_lower_bound(v.begin(), v.end(), key, std::less<int>()),
                  std::lower_bound(v.begin(), v.end(), key));
    std::vector<int> u{1, 3, 5};
    auto hit = sorted_equal_range_unique(u.begin(), u.end(), 3, std::less<int>());
    EXPECT_EQ(hit.second - hit.first, 1);
    auto miss = sorted_equal_range_unique(u.begin(), u.end(), 4, std::less<int>());
    EXPECT_EQ(miss.first, miss.second);
    EXPECT_EQ(*miss.first, 5);
    std::vector<const char*> texts{"A", "a", "ab", "b"};
    EXPECT_EQ(sorted_lower_bound(texts.begin(), texts.end(), "aa", TextLess()) - texts.begin(), 2);
}

// ---- Owning pointers and small algorithms ----

struct Counted
{
    int refs = 0;
    void addRef() { ++refs; }
    void release() { --refs; }
};

struct MakerCounted
{
    int refs = 0;
    void AddRef() { ++refs; }
    void Release() { --refs; }
};

TEST(IntrusivePtr, AddsAndReleasesReferences)
{
    Counted c;
    {
        intrusive_ptr<Counted> a(&c);
        EXPECT_EQ(c.refs, 1);
        intrusive_ptr<Counted> b = a;
        EXPECT_EQ(c.refs, 2);
        intrusive_ptr<Counted> m(std::move(b));
        EXPECT_EQ(c.refs, 2);
        a.reset();
        EXPECT_EQ(c.refs, 1);
    }
    EXPECT_EQ(c.refs, 0);
    intrusive_ptr<Counted> none(nullptr);
    EXPECT_FALSE(none);
    MakerCounted mc;
    {
        intrusive_ptr<MakerCounted> p(&mc);
        EXPECT_EQ(mc.refs, 1);
    }
    EXPECT_EQ(mc.refs, 0);
}

struct Base
{
    virtual ~Base() = default;
};
struct Derived : Base
{
    int* destroyed;
    explicit Derived(int* d) : destroyed(d) {}
    ~Derived() override { ++*destroyed; }
};

TEST(ScopedPtr, DestroysThroughTheVirtualDestructor)
{
    int destroyed = 0;
    {
        scoped_ptr<Base> p(new Derived(&destroyed));
        p.reset(new Derived(&destroyed));
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(Algorithm, SmallHelpers)
{
    int values[] = {4, 5, 6};
    EXPECT_EQ(qvstl::find(values, values + 3, 5), values + 1);
    EXPECT_EQ(qvstl::find(values, values + 3, 7), values + 3);
    EXPECT_EQ(min64(-5, INT64_MAX), -5);
    EXPECT_EQ(max64(INT64_MIN, -1), -1);
    EXPECT_EQ(byteSwap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(toLowerAscii('Q'), 'q');
    EXPECT_EQ(toLowerAscii('['), '[');
    EXPECT_EQ(toLowerAscii('\xC9'), '\xC9');
    int a = 1, b = 2;
    swapValues(a, b);
    EXPECT_EQ(a, 2);
}

} // namespace
