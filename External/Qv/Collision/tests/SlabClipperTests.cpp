// The slab clipper: its case tables against an independent derivation of the clipping rule, the
// named rows and exception groups, and the worked clips with their slot orders.
#include "External/Qv/Collision/kernels/SlabClipper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace zw::collision;
using Slot = std::pair<int, int>; // (source, kind)
using Slots = std::vector<Slot>;

struct Pat
{
    int cls[5];
    bool par[5];
};

Pat Decode(uint32_t index)
{
    Pat p{};
    for (int k = 0; k < 5; ++k)
        p.par[k] = (index >> k) & 1u;
    p.cls[0] = (index >> 5) & 1u;
    uint32_t r = index >> 6;
    for (int j = 1; j < 5; ++j, r /= 3)
        p.cls[j] = static_cast<int>(r % 3);
    return p;
}

// Can a convex polygon (after the clipper's choice of its first entry) give these classes?
bool Convex(const Pat& p)
{
    if (p.cls[0] != 0)
        for (int j = 1; j < 5; ++j)
            if (p.cls[j] == 0)
                return false;
    for (int c = 1; c <= 2; ++c)
    {
        int runs = 0, n = 0;
        for (int j = 0; j < 5; ++j)
        {
            n += p.cls[j] == c;
            runs += p.cls[j] == c && p.cls[(j + 4) % 5] != c;
        }
        if (n < 5 && runs > 1)
            return false;
    }
    return true;
}

bool GroupAllBeyond(const Pat& p)
{
    for (int j = 0; j < 5; ++j)
        if (p.cls[j] != 1)
            return false;
    return p.par[0] || p.par[4];
}

bool GroupPinnedThroughLast(const Pat& p)
{
    if (p.cls[0] != 1 || p.cls[4] != 2 || !p.par[4] || (p.par[0] && p.cls[1] == 2))
        return false;
    // up..up then down..down, nothing inside
    for (int j = 1; j < 4; ++j)
        if (p.cls[j] == 0 || (p.cls[j] == 2 && p.cls[j + 1] != 2))
            return false;
    return true;
}

// The rule written out plainly, emitted slots before padding.
Slots Rule(const Pat& p)
{
    Slots out;
    if (GroupAllBeyond(p))
    {
        std::set<int> chain{0};
        for (int j = 0; j < 4 && p.par[j]; ++j)
            chain.insert(j + 1);
        for (int j = 4; j >= 1 && p.par[j]; --j)
            chain.insert(j);
        for (int j : chain)
            out.push_back({j, 0});
        return out;
    }
    bool pinned[5];
    for (int j = 0; j < 5; ++j)
    {
        const int n = (j + 1) % 5, q = (j + 4) % 5;
        pinned[j] = p.cls[j] != 0 &&
                    ((p.par[j] && p.cls[n] != p.cls[j]) || (p.par[q] && p.cls[q] != p.cls[j]));
    }
    for (int k = 0; k < 5; ++k)
    {
        if (p.cls[k] == 0 || pinned[k])
            out.push_back({k, 0});
        if (p.par[k])
            continue;
        const int a = k, b = (k + 1) % 5;
        std::vector<int> crossings;
        for (int side = 1; side <= 2; ++side)
        {
            const int beyond = (p.cls[a] == side) + (p.cls[b] == side);
            const bool blocked = (p.cls[a] == side && pinned[a]) || (p.cls[b] == side && pinned[b]);
            if (beyond == 1 && !blocked)
                crossings.push_back(side);
        }
        if (crossings.size() == 2 && p.cls[a] == 2)
            std::swap(crossings[0], crossings[1]);
        for (int side : crossings)
            out.push_back({k, side});
    }
    if (GroupPinnedThroughLast(p))
    {
        out.erase(out.begin());
        out.push_back({0, 0});
    }
    return out;
}

Slots Padded(Slots s)
{
    if (s.empty())
        s.push_back({0, 0});
    while (s.size() < 7)
        s.push_back(s[0]);
    return s;
}

Slots TableRow(uint32_t c)
{
    const SlabCaseTables& t = GetSlabCaseTables();
    Slots s;
    for (uint32_t j = 0; j < 7; ++j)
        s.push_back({static_cast<int>(SlabNibble(t.m_source[c], j)),
                     static_cast<int>(SlabNibble(t.m_kind[c], j))});
    return s;
}

TEST(SlabCaseTables, EveryConvexPatternFollowsTheRule)
{
    const SlabCaseTables& t = GetSlabCaseTables();
    static_assert(sizeof t.m_caseIndex == 5184 && sizeof t.m_source == 148 * 4 &&
                  sizeof t.m_kind == 148 * 4);
    int groupAll = 0, groupPinned = 0, convex = 0;
    for (uint32_t index = 0; index < SlabCaseIndexCount; ++index)
    {
        const Pat p = Decode(index);
        ASSERT_LT(t.m_caseIndex[index], SlabCaseCount);
        if (!Convex(p))
            continue;
        ++convex;
        groupAll += GroupAllBeyond(p);
        groupPinned += GroupPinnedThroughLast(p);
        const Slots emitted = Rule(p);
        EXPECT_LE(emitted.size(), 7u) << index;
        EXPECT_EQ(TableRow(t.m_caseIndex[index]), Padded(emitted)) << index;
    }
    EXPECT_EQ(groupAll, 24);
    EXPECT_EQ(groupPinned, 56);
    EXPECT_EQ(convex, 1984);
}

TEST(SlabCaseTables, CasesAreDistinctAndEveryOneIsUsed)
{
    const SlabCaseTables& t = GetSlabCaseTables();
    std::set<Slots> rows;
    for (uint32_t c = 0; c < SlabCaseCount; ++c)
    {
        rows.insert(TableRow(c));
        // The eighth nibble is 0 and every source and kind is in range.
        EXPECT_EQ(t.m_source[c] & 0xFu, 0u);
        EXPECT_EQ(t.m_kind[c] & 0xFu, 0u);
        for (const Slot& s : TableRow(c))
        {
            EXPECT_LT(s.first, 5);
            EXPECT_LE(s.second, 2);
        }
    }
    EXPECT_EQ(rows.size(), 148u);
    std::set<uint32_t> used(t.m_caseIndex, t.m_caseIndex + SlabCaseIndexCount);
    EXPECT_EQ(used.size(), 148u);
    // The convex patterns that pass unchanged.
    EXPECT_EQ(std::count(t.m_caseIndex, t.m_caseIndex + SlabCaseIndexCount, 0), 602);
}

TEST(SlabCaseTables, NamedRowsAndNumbering)
{
    const std::map<uint32_t, std::pair<Slots, Slots>> named = {
        {0, {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {0, 0}, {0, 0}}, {}}},
        {1, {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, {}}},
        {13, {{{0, 1}, {0, 2}, {1, 2}, {1, 1}, {0, 1}, {0, 1}, {0, 1}}, {}}},
        {16, {{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 0}, {0, 0}}, {}}},
        {30, {{{0, 1}, {0, 2}, {2, 2}, {2, 1}, {0, 1}, {0, 1}, {0, 1}}, {}}},
    };
    for (const auto& [c, rows] : named)
        EXPECT_EQ(TableRow(c), rows.first) << c;

    // Every pattern with all five entries inside passes unchanged.
    const SlabCaseTables& t = GetSlabCaseTables();
    for (uint32_t par = 0; par < 32; ++par)
        EXPECT_EQ(t.m_caseIndex[par], 0u);
    // Unnamed cases are numbered by first appearance in index order.
    std::vector<uint32_t> order;
    std::set<uint32_t> seen{0, 1, 13, 16, 30};
    for (uint32_t index = 0; index < SlabCaseIndexCount; ++index)
        if (seen.insert(t.m_caseIndex[index]).second)
            order.push_back(t.m_caseIndex[index]);
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(order[i - 1], order[i]);
}

TEST(SlabCaseTables, ExceptionGroupsWorkedRows)
{
    const SlabCaseTables& t = GetSlabCaseTables();
    auto index = [](int c1, int c2, int c3, int c4, bool p0Out, uint32_t parallel)
    {
        return 64u * static_cast<uint32_t>(c1 + 3 * c2 + 9 * c3 + 27 * c4) + (p0Out ? 32u : 0u) +
               parallel;
    };
    // All beyond one bound with D0, D2, D3 parallel: entries 0 and 1.
    EXPECT_EQ(TableRow(t.m_caseIndex[index(1, 1, 1, 1, true, 1 | 4 | 8)]),
              (Slots{{0, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
    // Every edge parallel: all five entries.
    EXPECT_EQ(TableRow(t.m_caseIndex[index(1, 1, 1, 1, true, 31)]),
              (Slots{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {0, 0}, {0, 0}}));
    // Up, up, up, down, down with only D4 parallel.
    EXPECT_EQ(TableRow(t.m_caseIndex[index(1, 1, 2, 2, true, 16)]),
              (Slots{{2, 1}, {2, 2}, {4, 0}, {0, 0}, {2, 1}, {2, 1}, {2, 1}}));
    // Up, up, up, up, down with D3 and D4 parallel.
    EXPECT_EQ(TableRow(t.m_caseIndex[index(1, 1, 1, 2, true, 8 | 16)]),
              (Slots{{3, 0}, {4, 0}, {0, 0}, {3, 0}, {3, 0}, {3, 0}, {3, 0}}));
    // Patterns the rule does not bind take the first entry seven times.
    EXPECT_EQ(t.m_caseIndex[index(0, 1, 0, 1, false, 0)], 1u);
}

// --- the clipper ---

struct Clip
{
    Vector4 out[7];
    uint32_t cases[2];
};

Clip ClipOf(Vector4 a, Vector4 b, Vector4 c, float k = 0.99f)
{
    Clip r;
    const Vector4 sx(-1, 1, 0, 0), sy(-1, 1, 0, 0);
    const VecFloat kk(k);
    ClipPolygonToSlabs(r.out, &a, &b, &c, &sx, &sy, &kk, r.cases);
    return r;
}

void ExpectSlots(const Clip& r, const std::vector<std::pair<float, float>>& xy, float tol = 2e-3f)
{
    ASSERT_EQ(xy.size(), 7u);
    for (size_t j = 0; j < 7; ++j)
    {
        EXPECT_NEAR(r.out[j].X(), xy[j].first, tol) << "slot " << j;
        EXPECT_NEAR(r.out[j].Y(), xy[j].second, tol) << "slot " << j;
    }
}

TEST(ClipPolygonToSlabs, InsideTrianglePassesStartingNearestTheMiddle)
{
    const Clip r = ClipOf({-0.5f, -0.5f, 0, 0}, {0.5f, -0.5f, 1, 0}, {0, 0.5f, 0, 1});
    EXPECT_EQ(r.cases[0], 0u);
    EXPECT_EQ(r.cases[1], 0u);
    ExpectSlots(
        r, {{0, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}, {0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {0, 0.5f}});
    EXPECT_EQ(r.out[0].Z(), 0.0f);
    EXPECT_EQ(r.out[0].W(), 1.0f);
}

TEST(ClipPolygonToSlabs, CoveringTriangleGivesTheCornersWithTheirCarriedValues)
{
    // u, v carry barycentric weights: (0,0), (1,0), (0,1).
    const Vector4 a(-3, -3, 0, 0), b(3, -3, 1, 0), c(0, 4, 0, 1);
    const Clip r = ClipOf(a, b, c);
    std::set<std::pair<int, int>> corners;
    for (const Vector4& s : r.out)
    {
        corners.insert(
            {static_cast<int>(std::lround(s.X())), static_cast<int>(std::lround(s.Y()))});
        // The carried weights name the same point on the triangle.
        const float x = (1 - s.Z() - s.W()) * a.X() + s.Z() * b.X() + s.W() * c.X();
        const float y = (1 - s.Z() - s.W()) * a.Y() + s.Z() * b.Y() + s.W() * c.Y();
        EXPECT_NEAR(x, s.X(), 2e-3f);
        EXPECT_NEAR(y, s.Y(), 2e-3f);
    }
    EXPECT_EQ(corners, (std::set<std::pair<int, int>>{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}));
}

TEST(ClipPolygonToSlabs, TwoStageExampleWithItsCases)
{
    const Clip r = ClipOf({-2, -5, 0, 0}, {5, 0.5f, 1, 0}, {-2, 5, 0, 1});
    EXPECT_EQ(r.cases[0], 13u);
    EXPECT_EQ(r.cases[1], 30u);
    ExpectSlots(r, {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, -1}, {1, -1}});
}

TEST(ClipPolygonToSlabs, EdgeParallelToABoundIsNotCut)
{
    const Clip r = ClipOf({0.95f, -3, 0, 0}, {1.05f, 3, 1, 0}, {0, 0, 0, 1});
    ExpectSlots(r,
                {{0, 0}, {0.3167f, -1}, {0.9833f, -1}, {1.0167f, 1}, {0.35f, 1}, {0, 0}, {0, 0}});
}

TEST(ClipPolygonToSlabs, TriangleWhollyBeyondOneBound)
{
    // No edge at q0 parallel to the bound: q0 seven times.
    const Clip a = ClipOf({3, 0.2f, 0, 0}, {4, -0.5f, 1, 0}, {3.5f, 0.6f, 0, 1});
    ExpectSlots(a, {{3, 0.2f}, {3, 0.2f}, {3, 0.2f}, {3, 0.2f}, {3, 0.2f}, {3, 0.2f}, {3, 0.2f}});
    // The edge from q0 is parallel: both of its ends stay.
    const Clip b = ClipOf({3, 0.2f, 0, 0}, {3.05f, -0.5f, 1, 0}, {4, 0.6f, 0, 1});
    std::set<std::pair<float, float>> points;
    for (const Vector4& s : b.out)
        points.insert({s.X(), s.Y()});
    EXPECT_EQ(points, (std::set<std::pair<float, float>>{{3, 0.2f}, {3.05f, -0.5f}}));
}

TEST(ClipPolygonToSlabs, EdgesAndPointsWrittenAsTriangles)
{
    // A point inside: itself seven times.
    const Clip p = ClipOf({0.25f, -0.5f, 0, 0}, {0.25f, -0.5f, 0, 0}, {0.25f, -0.5f, 0, 0});
    for (const Vector4& s : p.out)
    {
        EXPECT_EQ(s.X(), 0.25f);
        EXPECT_EQ(s.Y(), -0.5f);
    }
    // An edge across the x slab, written with its first end repeated: cut at x = -1 and x = 1.
    const Clip e = ClipOf({-3, 0.5f, 0, 0}, {3, 0.5f, 1, 0}, {-3, 0.5f, 0, 0});
    std::set<float> xs;
    for (const Vector4& s : e.out)
    {
        xs.insert(std::round(s.X() * 1000.0f) / 1000.0f);
        EXPECT_NEAR(s.Y(), 0.5f, 1e-6f);
        EXPECT_NEAR(s.Z(), (s.X() + 3.0f) / 6.0f, 1e-3f);
    }
    EXPECT_EQ(xs, (std::set<float>{-1.0f, 1.0f}));
}

TEST(ClipPolygonToSlabs, NonFiniteEntriesStayInsideTheTables)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Clip r = ClipOf({nan, 0, 0, 0}, {1, nan, 0, 0}, {0, 0, nan, 0});
    EXPECT_LT(r.cases[0], SlabCaseCount);
    EXPECT_LT(r.cases[1], SlabCaseCount);
}

} // namespace
