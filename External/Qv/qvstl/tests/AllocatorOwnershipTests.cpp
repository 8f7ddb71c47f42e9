// Allocator ownership: with allocators that compare unequal, every block a container frees goes
// back to the allocator instance that handed it out, through swap, move construction and move
// assignment, for every container that holds an allocator.
#include "External/Qv/qvstl/HashMap.h"
#include "External/Qv/qvstl/List.h"
#include "External/Qv/qvstl/Map.h"
#include "External/Qv/qvstl/String.h"
#include "External/Qv/qvstl/Vector.h"

#include "TestAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace qvstl;
using qvstl_test::ArenaAllocator;
using qvstl_test::g_ledger;

namespace
{

using Arena = ArenaAllocator;

template <class C> void add(C& c, int value)
{
    if constexpr (requires { c.push_back('x'); } && std::is_same_v<typename C::value_type, char>)
        c.append(40, char('a' + value % 26)); // long enough to leave any inline form
    else if constexpr (requires { c.push_back(value); })
        c.push_back(value);
    else
        c[value] = value * 3;
}

template <class C> void fill(C& c, int from, int to)
{
    for (int v = from; v < to; ++v)
        add(c, v);
}

template <class C> std::vector<int> contents(const C& c)
{
    std::vector<int> out;
    for (const auto& e : c)
    {
        if constexpr (requires { e.first; })
            out.push_back(e.first);
        else
            out.push_back(int(e));
    }
    std::sort(out.begin(), out.end());
    return out;
}

template <class C> void expectArena(C& c, int arena)
{
    if constexpr (requires { c.get_allocator(); })
    {
        EXPECT_EQ(c.get_allocator().arena(), arena);
    }
}

template <class C> void checkOwnership()
{
    g_ledger = qvstl_test::OwnershipLedger();
    {
        C a{Arena(1)};
        C b{Arena(2)};
        fill(a, 0, 40);
        fill(b, 100, 110);
        const std::vector<int> aItems = contents(a), bItems = contents(b);
        ASSERT_GT(g_ledger.liveIn(1), 0);
        ASSERT_GT(g_ledger.liveIn(2), 0);
        ASSERT_FALSE(Arena(1) == Arena(2));

        // Swap: the allocators travel with the storage.
        a.swap(b);
        expectArena(a, 2);
        expectArena(b, 1);
        EXPECT_EQ(contents(a), bItems);
        EXPECT_EQ(contents(b), aItems);
        const int liveIn1 = g_ledger.liveIn(1);
        fill(a, 200, 260); // grows a, which now allocates from arena 2 only
        EXPECT_EQ(g_ledger.liveIn(1), liveIn1);

        // Move construction takes the allocator with the storage.
        C c(std::move(a));
        expectArena(c, 2);
        EXPECT_TRUE(a.empty());
        fill(c, 300, 320);
        EXPECT_EQ(g_ledger.liveIn(1), liveIn1);

        // Move assignment exchanges storage and allocators.
        b = std::move(c);
        expectArena(b, 2);
        expectArena(c, 1);
        b.clear();
        c.clear();
        fill(c, 400, 420);
        EXPECT_EQ(g_ledger.strays, 0);
    }
    EXPECT_EQ(g_ledger.strays, 0) << "blocks freed through another allocator";
    EXPECT_EQ(g_ledger.unknown, 0) << "blocks freed that no allocator gave";
    EXPECT_TRUE(g_ledger.live.empty()) << g_ledger.live.size() << " blocks leaked";
}

} // namespace

TEST(AllocatorOwnership, Vector)
{
    checkOwnership<vector<int, Arena>>();
}

TEST(AllocatorOwnership, List)
{
    checkOwnership<list<int, Arena>>();
}

TEST(AllocatorOwnership, String)
{
    checkOwnership<basic_string<char, Arena>>();
}

TEST(AllocatorOwnership, Map)
{
    checkOwnership<map<int, int, std::less<int>, Arena>>();
}

TEST(AllocatorOwnership, HashMap)
{
    checkOwnership<hash_map<int, int, hash<int>, std::equal_to<int>, Arena>>();
}

TEST(AllocatorOwnership, ArenasCompareByIdentity)
{
    EXPECT_TRUE(Arena(3) == Arena(3));
    EXPECT_FALSE(Arena(3) == Arena(4));
    g_ledger = qvstl_test::OwnershipLedger();
    Arena one(1), two(2);
    void* block = one.allocate(16);
    two.deallocate(block, 16);
    EXPECT_EQ(g_ledger.strays, 1); // the ledger itself notices a stray release
}
