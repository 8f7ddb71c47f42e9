// Red-black trees: the shared steps on hand-built cases, random insertions and erasures checked
// against std::multiset and the red-black invariants, hinted insertion, lookups, fixed pools and
// the fixed-capacity trees.
#include "External/Qv/qvstl/Map.h"
#include "External/Qv/qvstl/Set.h"

#include "TestAllocator.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

using namespace qvstl;
using qvstl_test::CountingAllocator;
using qvstl_test::g_record;

namespace
{

template <class Tree> RbTreeNodeBase* anchorOf(Tree& t)
{
    return const_cast<RbTreeNodeBase*>(t.anchor());
}

TEST(RbTree, EmptyTreeAnchorPointsAtItself)
{
    set<int> s;
    RbTreeNodeBase* a = anchorOf(s);
    EXPECT_EQ(s.begin(), s.end());
    EXPECT_EQ(a->m_left, a);
    EXPECT_EQ(a->m_right, a);
    EXPECT_EQ(a->m_parent, 0u);
    EXPECT_TRUE(s.validate());
}

TEST(RbTree, FirstNodeIsRootLeftmostRightmostAndBlack)
{
    set<int> s;
    s.insert(5);
    RbTreeNodeBase* a = anchorOf(s);
    RbTreeNodeBase* root = a->parent();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(a->m_left, root);
    EXPECT_EQ(a->m_right, root);
    EXPECT_TRUE(root->isBlack());
    EXPECT_TRUE(a->isRed());
    EXPECT_EQ(root->parent(), a);
    // One node: the predecessor of the anchor is that node, and the node is not taken for the
    // anchor.
    EXPECT_EQ(rbTreePredecessor(a), root);
    EXPECT_EQ(rbTreeSuccessor(root), a);
}

TEST(RbTree, SuccessorOfLargestIsAnchorAndBack)
{
    for (int n : {2, 3, 10, 100})
    {
        set<int> s;
        for (int i = 0; i < n; ++i)
            s.insert(i);
        RbTreeNodeBase* a = anchorOf(s);
        RbTreeNodeBase* last = a->m_right;
        EXPECT_EQ(rbTreeSuccessor(last), a);
        EXPECT_EQ(rbTreePredecessor(a), last);
        int expected = 0;
        for (int v : s)
            EXPECT_EQ(v, expected++);
        for (auto it = s.end(); it != s.begin();)
            EXPECT_EQ(*--it, --expected);
    }
    // The largest node is the root: insert 2 then 1 (the root keeps no right child).
    set<int> s{2, 1};
    RbTreeNodeBase* a = anchorOf(s);
    ASSERT_EQ(a->parent(), a->m_right);
    EXPECT_EQ(rbTreeSuccessor(a->m_right), a);
}

TEST(RbTree, EraseMovesLeftmostAndRightmost)
{
    set<int> s{1, 2, 3, 4, 5};
    RbTreeNodeBase* a = anchorOf(s);
    s.erase(1);
    EXPECT_EQ(*s.begin(), 2);
    EXPECT_EQ(a->m_left, s.find(2).m_node);
    s.erase(5);
    EXPECT_EQ(a->m_right, s.find(4).m_node);
    s.erase(2);
    s.erase(3);
    s.erase(4);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(a->m_left, a);
    EXPECT_EQ(a->m_right, a);
    EXPECT_EQ(a->m_parent, 0u);
    EXPECT_TRUE(s.validate());
}

TEST(RbTree, EraseWithTwoChildrenPutsSuccessorInPlaceWithErasedColour)
{
    // 2 (black) with children 1 and 4 (black), 3 red left of 4: erasing 2 splices red 3 out.
    set<int> s;
    for (int v : {2, 1, 4, 3})
        s.insert(v);
    RbTreeNodeBase* a = anchorOf(s);
    RbTreeNodeBase* two = s.find(2).m_node;
    RbTreeNodeBase* three = s.find(3).m_node;
    ASSERT_EQ(a->parent(), two);
    ASSERT_TRUE(three->isRed());
    s.erase(2);
    EXPECT_EQ(a->parent(), three);
    EXPECT_TRUE(three->isBlack());
    EXPECT_EQ(three->parent(), a);
    EXPECT_TRUE(s.validate());
}

TEST(RbTree, RandomInsertEraseMatchesMultisetOracle)
{
    std::mt19937 random(12345);
    multiset<int> tree;
    std::multiset<int> oracle;
    for (int step = 0; step < 20000; ++step)
    {
        const int key = int(random() % 300);
        if (random() % 3 != 0)
        {
            tree.insert(key);
            oracle.insert(key);
        }
        else
        {
            auto it = tree.find(key);
            auto ot = oracle.find(key);
            ASSERT_EQ(it == tree.end(), ot == oracle.end());
            if (ot != oracle.end())
            {
                tree.erase(it);
                oracle.erase(ot);
            }
        }
        if (step % 97 == 0)
        {
            ASSERT_TRUE(tree.validate()) << "step " << step;
            ASSERT_TRUE(std::equal(tree.begin(), tree.end(), oracle.begin(), oracle.end()));
        }
    }
    ASSERT_TRUE(tree.validate());
    ASSERT_EQ(tree.size(), oracle.size());
    ASSERT_TRUE(std::equal(tree.begin(), tree.end(), oracle.begin(), oracle.end()));
    for (int key = 0; key < 300; ++key)
        ASSERT_EQ(tree.count(key), oracle.count(key));
    // Erase everything, in random order, checking as we go.
    while (!oracle.empty())
    {
        auto ot = oracle.begin();
        std::advance(ot, random() % oracle.size());
        const int key = *ot;
        tree.erase(tree.find(key));
        oracle.erase(ot);
        ASSERT_TRUE(tree.validate());
    }
    EXPECT_TRUE(tree.empty());
}

TEST(RbTree, UniqueMapMatchesStdMap)
{
    std::mt19937 random(7);
    map<int, int> tree;
    std::map<int, int> oracle;
    for (int step = 0; step < 10000; ++step)
    {
        const int key = int(random() % 500);
        switch (random() % 4)
        {
        case 0:
        case 1:
        {
            auto r = tree.insert({key, step});
            auto o = oracle.insert({key, step});
            ASSERT_EQ(r.second, o.second);
            ASSERT_EQ(r.first->second, o.first->second);
            break;
        }
        case 2:
            ASSERT_EQ(tree.erase(key), oracle.erase(key));
            break;
        default:
            tree[key] += 1;
            oracle[key] += 1;
        }
    }
    ASSERT_TRUE(tree.validate());
    ASSERT_TRUE(std::equal(tree.begin(), tree.end(), oracle.begin(), oracle.end()));
}

TEST(RbTree, EqualKeysLandAfterTheirEquals)
{
    multimap<int, int> m;
    for (int i = 0; i < 10; ++i)
        m.insert({i % 3, i});
    auto range = m.equal_range(1);
    int expected[] = {1, 4, 7};
    int i = 0;
    for (auto it = range.first; it != range.second; ++it)
        EXPECT_EQ(it->second, expected[i++]);
    EXPECT_EQ(i, 3);
}

struct CountingLess
{
    int* count;
    bool operator()(int a, int b) const
    {
        ++*count;
        return a < b;
    }
};

TEST(RbTree, HintedInsertionLinksWithoutSearching)
{
    int comparisons = 0;
    set<int, CountingLess> s(CountingLess{&comparisons});
    for (int i = 0; i < 2000; i += 2)
        s.insert(s.end(), i); // appending at the end: one comparison with the last key
    EXPECT_LE(comparisons, 2 * 1000);
    ASSERT_TRUE(s.validate());

    // A hint just before the key's place: hint < key < next, no walk from the root.
    for (int key : {1, 501, 999, 1997})
    {
        auto hint = s.find(key - 1);
        comparisons = 0;
        auto it = s.insert(hint, key);
        EXPECT_EQ(*it, key);
        EXPECT_LE(comparisons, 4) << key;
        ASSERT_TRUE(s.validate());
    }
    // A wrong hint falls back to the ordinary insertion; a present key answers its node.
    auto it = s.insert(s.begin(), 777);
    EXPECT_EQ(*it, 777);
    auto again = s.insert(s.find(1000), 777);
    EXPECT_EQ(again, it);
    EXPECT_EQ(s.size(), 1000u + 5u);
    auto atEnd = s.insert(s.end(), 5);
    EXPECT_EQ(*atEnd, 5);
    EXPECT_EQ(s.size(), 1006u);
    ASSERT_TRUE(s.validate());
}

TEST(RbTree, HintedInsertionMatchesOracleWithRandomHints)
{
    std::mt19937 random(99);
    map<int, int> m;
    std::map<int, int> oracle;
    for (int step = 0; step < 5000; ++step)
    {
        const int key = int(random() % 2000);
        auto hint = m.begin();
        if (!m.empty())
            std::advance(hint, random() % (m.size() + 1));
        auto it = m.insert(hint, {key, step});
        oracle.insert({key, step});
        ASSERT_EQ(it->first, key);
        ASSERT_EQ(it->second, oracle[key]);
    }
    ASSERT_TRUE(m.validate());
    ASSERT_TRUE(std::equal(m.begin(), m.end(), oracle.begin(), oracle.end()));
}

TEST(RbTree, LowerBoundAndFind)
{
    set<int> empty;
    EXPECT_EQ(empty.lower_bound(3), empty.end());
    EXPECT_EQ(empty.find(3), empty.end());

    set<int> s{10, 20, 30};
    EXPECT_EQ(s.lower_bound(31), s.end());
    EXPECT_EQ(*s.lower_bound(15), 20);
    EXPECT_EQ(s.find(15), s.end());
    EXPECT_EQ(*s.lower_bound(20), 20);
    EXPECT_EQ(*s.upper_bound(20), 30);
    EXPECT_EQ(*s.find(30), 30);
    EXPECT_TRUE(s.contains(10));
}

TEST(RbTree, TextKeysOrderByUnsignedBytes)
{
    map<const char*, int, TextLess> m;
    m["b"] = 1;
    m["ab"] = 2;
    m["a"] = 3;
    m["\xE9"] = 4;
    m["A"] = 5;
    const char* expected[] = {"A", "a", "ab", "b", "\xE9"};
    int i = 0;
    for (auto& kv : m)
        EXPECT_STREQ(kv.first, expected[i++]);
}

TEST(RbTree, CopyMoveSwapAndClear)
{
    map<int, std::string> a{{1, "one"}, {2, "two"}, {3, "three"}};
    map<int, std::string> b(a);
    EXPECT_EQ(a, b);
    map<int, std::string> c(std::move(b));
    EXPECT_TRUE(b.empty());
    EXPECT_TRUE(b.validate());
    EXPECT_TRUE(c.validate());
    map<int, std::string> d;
    d.swap(c);
    EXPECT_TRUE(c.empty() && c.validate());
    EXPECT_EQ(d.size(), 3u);
    EXPECT_TRUE(d.validate());
    d.clear();
    EXPECT_TRUE(d.empty() && d.validate());
    d[4] = "four";
    EXPECT_EQ(d.begin()->second, "four");
}

TEST(RbTree, DestroyFreesEveryNode)
{
    qvstl_test::resetRecord();
    {
        set<int, std::less<int>, CountingAllocator> s;
        for (int i = 0; i < 100; ++i)
            s.insert(i * 7 % 100);
    }
    EXPECT_EQ(g_record.allocations, 100);
    EXPECT_EQ(g_record.releases, 100);
}

// ---- Fixed pools ----

TEST(FixedPool, InitRules)
{
    FixedPool pool;
    EXPECT_EQ(pool.init(nullptr, 100, 16, 8), nullptr);
    EXPECT_EQ(pool.m_next, nullptr);

    alignas(16) char buffer[256];
    // Node sizes below one link grow to a link, rounded up to the alignment.
    for (size_t size : {1u, 2u, 3u})
    {
        pool.init(buffer, sizeof(buffer), size, 1);
        EXPECT_EQ(pool.m_nodeSize, kFixedPoolMinNodeSize);
        pool.init(buffer, sizeof(buffer), size, 16);
        EXPECT_EQ(pool.m_nodeSize, 16u);
    }
    // An unaligned start loses the leading bytes and the trailing partial node.
    char* end = pool.init(buffer + 3, 100, 24, 8);
    EXPECT_EQ(pool.m_next, buffer + 8);
    EXPECT_EQ(end, buffer + 8 + 24 * 3); // 95 usable bytes hold 3 whole nodes
    EXPECT_EQ(pool.m_head, nullptr);
    // Alignment 0 counts as 1.
    pool.init(buffer + 1, 50, 10, 0);
    EXPECT_EQ(pool.m_next, buffer + 1);
    EXPECT_EQ(pool.m_capacity, buffer + 51);
}

TEST(FixedPool, BufferSizesHoldTheirNodesAtAnyStart)
{
    EXPECT_EQ(fixedPoolBufferSize(24, 256), 6167u);
    EXPECT_EQ(fixedPoolBufferSize(12, 512), 6155u);
    EXPECT_EQ(fixedPoolBufferSize(56, 64), 3639u);
    alignas(8) static char buffer[4096];
    for (size_t offset = 0; offset < 8; ++offset)
    {
        FixedPool pool;
        char* end = pool.init(buffer + offset, fixedPoolBufferSize(56, 64), 56, 8);
        EXPECT_GE(size_t(end - pool.m_next) / 56, 64u);
    }
    FixedPool exact;
    char* end = exact.init(buffer, 3584, 56, 8);
    EXPECT_EQ(size_t(end - exact.m_next), 3584u);
}

TEST(FixedPool, ReleasedNodeIsNextHandedOut)
{
    alignas(8) char buffer[8 * 16];
    FixedPool pool;
    pool.init(buffer, sizeof(buffer), 16, 8);
    void* a = pool.allocate();
    void* b = pool.allocate();
    EXPECT_EQ(a, buffer);
    EXPECT_EQ(b, buffer + 16);
    pool.deallocate(a);
    pool.deallocate(b);
    EXPECT_EQ(pool.allocate(), b); // last in, first out
    EXPECT_EQ(pool.allocate(), a);
    for (int i = 2; i < 8; ++i)
        EXPECT_NE(pool.allocate(), nullptr);
    EXPECT_EQ(pool.allocate(), nullptr);
}

TEST(FixedTree, NodesComeFromThePoolThenOverflow)
{
    using Map = fixed_map<int, int, 16, true, std::less<int>, CountingAllocator>;
    qvstl_test::resetRecord();
    {
        Map m;
        for (int i = 0; i < 16; ++i)
            m[i] = i;
        EXPECT_EQ(g_record.allocations, 0);
        EXPECT_TRUE(m.full());
        m[16] = 16;
        m[17] = 17;
        EXPECT_EQ(g_record.allocations, 2);
        // An overflow node goes back to the overflow allocator, not onto the free list.
        m.erase(17);
        EXPECT_EQ(g_record.releases, 1);
        // A pool node goes onto the free list and is handed out next.
        auto node = m.find(3).m_node;
        m.erase(3);
        m[100] = 1;
        EXPECT_EQ(m.find(100).m_node, node);
        EXPECT_EQ(g_record.allocations, 2);
        EXPECT_TRUE(m.validate());

        Map copy(m);
        EXPECT_EQ(copy, m);
        Map moved(std::move(copy));
        EXPECT_EQ(moved, m);
    }
    EXPECT_EQ(g_record.releases, g_record.allocations);
}

TEST(FixedTree, WithoutOverflowNeverAllocates)
{
    fixed_set<int, 32, false> s;
    for (int i = 0; i < 32; ++i)
        s.insert(i);
    EXPECT_TRUE(s.full());
    EXPECT_EQ(s.size(), 32u);
    s.erase(5);
    EXPECT_FALSE(s.full());
    s.insert(500);
    EXPECT_TRUE(s.validate());
    const char* start = s.get_allocator().bufferStart();
    for (int v : s)
    {
        const char* p = reinterpret_cast<const char*>(s.find(v).m_node);
        EXPECT_TRUE(p >= start && p < s.get_allocator().pool().m_capacity);
    }
}

TEST(FixedTree, FixedMultisetMatchesOracle)
{
    std::mt19937 random(3);
    fixed_multiset<int, 64> tree;
    std::multiset<int> oracle;
    for (int step = 0; step < 4000; ++step)
    {
        const int key = int(random() % 50);
        if (random() % 2 && oracle.size() < 100)
        {
            tree.insert(key);
            oracle.insert(key);
        }
        else if (auto ot = oracle.find(key); ot != oracle.end())
        {
            tree.erase(tree.find(key));
            oracle.erase(ot);
        }
    }
    ASSERT_TRUE(tree.validate());
    ASSERT_TRUE(std::equal(tree.begin(), tree.end(), oracle.begin(), oracle.end()));
}

} // namespace
