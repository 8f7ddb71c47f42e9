#include "External/Qv/Collision/trees/KDTreeBuilder.h"
#include "External/Qv/Collision/trees/KDTreeIterators.h"
#include "External/Qv/Collision/trees/KDTreeNodeIterator.h"
#include "TreeFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace zw::collision;
using namespace zw::collision::test;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

namespace
{

EntryBox Entry(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return EntryBox{{x0, y0, z0}, {x1, y1, z1}};
}

EntryBox Cube(float x, float y, float z, float size)
{
    return Entry(x, y, z, x + size, y + size, z + size);
}

std::vector<uint32_t> Order(const KDTreeBuilder& builder, uint32_t n)
{
    return std::vector<uint32_t>(builder.m_entryOrder, builder.m_entryOrder + n);
}

// A leaf in walk order with its region.
struct LeafInfo
{
    uint32_t first;
    uint32_t count;
    uint32_t referrer;
    BoundingBox region;
};

// Walks a tree with the node iterator, computing every child's region from its parent's.
std::vector<LeafInfo> Leaves(const KDTree& tree)
{
    std::vector<LeafInfo> leaves;
    KDTreeNodeIterator it(&tree, KDTreeNodeBox(0, tree.m_bbox), 0);
    KDTreeNodeBox box;
    while (it.Pop(&box))
    {
        if (!it.IsBranch())
        {
            LeafInfo leaf{0, 0, box.m_referrer, box.m_bbox};
            it.GetLeafEntries(&leaf.first, &leaf.count);
            leaves.push_back(leaf);
            continue;
        }
        const uint32_t n = it.GetBranchIndex();
        const BranchNode& b = tree.m_branchNodes[n];
        KDTreeNodeBox right(n, box.m_bbox);
        SetElement(&right.m_bbox.m_min, b.m_axis, b.m_extents[1]);
        KDTreeNodeBox left(n, box.m_bbox);
        SetElement(&left.m_bbox.m_max, b.m_axis, b.m_extents[0]);
        EXPECT_TRUE(it.PushChild(1, right));
        EXPECT_TRUE(it.PushChild(0, left));
    }
    return leaves;
}

bool Inside(const EntryBox& e, const BoundingBox& r)
{
    for (uint32_t a = 0; a < 3; ++a)
        if (e.m_min[a] < r.m_min.Lane(a) || e.m_max[a] > r.m_max.Lane(a))
            return false;
    return true;
}

std::vector<EntryBox> RandomBoxes(std::mt19937& rng, uint32_t n, float world, float maxSize)
{
    std::uniform_real_distribution<float> pos(-world, world);
    std::uniform_real_distribution<float> size(0.0f, maxSize);
    std::vector<EntryBox> boxes;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float x = pos(rng), y = pos(rng), z = pos(rng);
        boxes.push_back(Entry(x, y, z, x + size(rng), y + size(rng), z + size(rng)));
    }
    return boxes;
}

BuildEntry Area(uint32_t entry, float area)
{
    return BuildEntry{entry, area};
}

} // namespace

// ---- whole builds ----

TEST(KDTreeBuilder, FewEntriesMakeOneLeaf)
{
    CountingAllocator allocator;
    KDTreeBuilder builder(&allocator);
    const std::vector<EntryBox> boxes = {Cube(0, 0, 0, 1), Cube(5, 0, 0, 1), Cube(9, 9, 9, 1)};
    EXPECT_EQ(builder.BuildTree(3, boxes.data(), 3, 0.5f, 0.1f, 4, 0.1f), 1u);
    EXPECT_TRUE(builder.m_success);
    EXPECT_EQ(Order(builder, 3), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(builder.GetRootBox().m_max.X(), 10.0f);
    HandTree t({}, 3, builder.GetRootBox());
    EXPECT_TRUE(builder.WriteBranchNodes(&t.tree)); // nothing to write
    builder.Release();
    EXPECT_EQ(allocator.live, 0);
}

TEST(KDTreeBuilder, NoEntriesAllocateNothing)
{
    CountingAllocator allocator;
    KDTreeBuilder builder(&allocator);
    EXPECT_EQ(builder.BuildTree(0, nullptr, 1, 0.5f, 0.1f, 4, 0.1f), 0u);
    EXPECT_TRUE(builder.m_success);
    EXPECT_EQ(builder.m_root, nullptr);
    EXPECT_EQ(builder.m_entryOrder, nullptr);
    EXPECT_EQ(builder.m_numNodes, 0u);
    EXPECT_EQ(allocator.allocations, 0u) << "no zero-size blocks";
}

TEST(KDTreeBuilder, EmptySpaceCutLeavesAFlatEmptyLeafAtTheFace)
{
    // Four entries in one corner and one far away: the root splits them apart on x; the corner
    // child's box still reaches 101 on y and z, so its y face is moved down to the entries.
    const std::vector<EntryBox> boxes = {Cube(0, 0, 0, 0.5f), Cube(0.5f, 0, 0, 0.5f),
                                         Cube(0, 0.5f, 0, 0.5f), Cube(0.5f, 0.5f, 0.5f, 0.5f),
                                         Cube(100, 100, 100, 1)};
    CountingAllocator allocator;
    KDTreeBuilder builder(&allocator);
    const uint32_t nodes = builder.BuildTree(5, boxes.data(), 2, 1.0f, 0.0f, 0, 0.0f);
    ASSERT_TRUE(builder.m_success);
    std::unique_ptr<HandTree> t = WriteTree(builder, 5);
    ASSERT_NE(t, nullptr);
    const BranchNode* n = t->tree.m_branchNodes;
    ASSERT_GE(nodes, 5u);
    // Root: x at the centre of the union; the far entry alone on the right.
    EXPECT_EQ(n[0].m_axis, 0u);
    EXPECT_EQ(n[0].m_childRefs[1].m_content, 1u);
    EXPECT_EQ(n[0].m_extents[0], 1.0f);
    // Node 1: the cut above on y (the first strictly smaller candidate), right child empty and
    // flat at the node's upper y face.
    EXPECT_EQ(n[1].m_parent, 0u);
    EXPECT_EQ(n[1].m_axis, 1u);
    EXPECT_EQ(n[1].m_extents[0], 1.0f);
    EXPECT_EQ(n[1].m_extents[1], 101.0f);
    EXPECT_EQ(n[1].m_childRefs[1].m_content, 0u);
    EXPECT_EQ(n[1].m_childRefs[0].m_content, NodeRef::BranchContent);
    // Node 2 cuts z the same way.
    EXPECT_EQ(n[2].m_axis, 2u);
    EXPECT_EQ(n[2].m_extents[1], 101.0f);
    EXPECT_EQ(n[2].m_childRefs[1].m_content, 0u);
    EXPECT_EQ(t->tree.Validate(), 1);
}

TEST(KDTreeBuilder, EmptySpaceCutNeedsLessThanSixTenthsOfTheArea)
{
    const std::vector<EntryBox> boxes = {Cube(0, 0, 0, 1), Cube(1, 1, 1, 1)}; // union [0,2]^3
    std::vector<BuildEntry> entries = {Area(0, 6), Area(1, 6)};
    struct Case
    {
        float nodeMaxX;
        bool cut;
    };
    // Node [0, X] x [0, 2] x [0, 2]: area 8X + 8; cut to X = 2: 24.
    for (const Case c : {Case{10.0f, true}, Case{3.0f, false}, Case{2.0f, false}})
    {
        SplitResult result;
        const BoundingBox node = Box(0, 0, 0, c.nodeMaxX, 2, 2);
        const int split =
            ChooseSplit(entries.data(), &result, node, boxes.data(), 2, 1.0f, 0.0f, 0, 0.0f);
        EXPECT_EQ(split, 1);
        const bool cut = result.m_leftCount == 2 && result.m_rightCount == 0;
        EXPECT_EQ(cut, c.cut) << c.nodeMaxX;
        if (cut)
        {
            EXPECT_EQ(result.m_axis, 0u);
            EXPECT_EQ(result.m_splitValue.X(), 2.0f);
            EXPECT_EQ(result.m_leftBox.m_max.X(), 2.0f);
            // The empty side: the inverted node box.
            EXPECT_EQ(result.m_rightBox.m_min.X(), c.nodeMaxX);
            EXPECT_EQ(result.m_rightBox.m_max.X(), 0.0f);
        }
    }
    // A cut below: entries at the top of the node.
    const std::vector<EntryBox> high = {Cube(9, 0, 0, 1), Cube(8, 1, 1, 1)};
    SplitResult result;
    ASSERT_EQ(ChooseSplit(entries.data(), &result, Box(0, 0, 0, 10, 2, 2), high.data(), 2, 1.0f,
                          0.0f, 0, 0.0f),
              1);
    EXPECT_EQ(result.m_leftCount, 0u);
    EXPECT_EQ(result.m_rightCount, 2u);
    EXPECT_EQ(result.m_splitValue.X(), 8.0f);
    EXPECT_EQ(result.m_rightBox.m_min.X(), 8.0f);
    EXPECT_EQ(result.m_leftBox.m_max.X(), 0.0f);
}

TEST(KDTreeBuilder, TwoClustersSplitAtTheCentreOfTheirUnion)
{
    // The right cluster comes first in the input.
    const std::vector<EntryBox> boxes = {Cube(20, 0, 0, 1), Cube(21, 1, 0, 1), Cube(0, 0, 0, 1),
                                         Cube(1, 1, 0, 1), Cube(2, 0, 0, 1)};
    CountingAllocator allocator;
    KDTreeBuilder builder(&allocator);
    ASSERT_EQ(builder.BuildTree(5, boxes.data(), 3, 1.0f, 0.0f, 0, 0.0f), 3u);
    std::unique_ptr<HandTree> t = WriteTree(builder, 5);
    ASSERT_NE(t, nullptr);
    const BranchNode& root = t->tree.m_branchNodes[0];
    EXPECT_EQ(root.m_axis, 0u);
    EXPECT_EQ(root.m_extents[0], 3.0f);
    EXPECT_EQ(root.m_extents[1], 20.0f);
    EXPECT_EQ(root.m_childRefs[0].m_content, 3u);
    EXPECT_EQ(root.m_childRefs[0].m_index, 0u);
    EXPECT_EQ(root.m_childRefs[1].m_content, 2u);
    EXPECT_EQ(root.m_childRefs[1].m_index, 3u);
    std::vector<uint32_t> order = Order(builder, 5);
    std::vector<uint32_t> left(order.begin(), order.begin() + 3);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<uint32_t>{2, 3, 4}));
}

TEST(KDTreeBuilder, FortyIdenticalBoxesReachTheDepthCap)
{
    const std::vector<EntryBox> boxes(40, Cube(0, 0, 0, 1));
    CountingAllocator allocator;
    KDTreeBuilder builder(&allocator);
    ASSERT_EQ(builder.BuildTree(40, boxes.data(), 1, 0.5f, 0.0f, 0, 0.0f), 65u);
    std::unique_ptr<HandTree> t = WriteTree(builder, 40);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->tree.m_numBranchNodes, 32u);
    for (uint32_t i = 0; i < 32; ++i)
    {
        const BranchNode& n = t->tree.m_branchNodes[i];
        EXPECT_EQ(n.m_parent, i == 0 ? 0u : i - 1) << i;
        EXPECT_EQ(n.m_childRefs[0].m_content, 1u) << i;
        EXPECT_EQ(n.m_childRefs[0].m_index, i) << i;
    }
    const BranchNode& deepest = t->tree.m_branchNodes[31];
    EXPECT_EQ(deepest.m_parent, 30u);
    EXPECT_EQ(deepest.m_childRefs[1].m_content, 8u);
    EXPECT_EQ(deepest.m_childRefs[1].m_index, 32u);
    EXPECT_EQ(t->tree.Validate(), 1);
}

TEST(KDTreeBuilder, IdenticalBoxesSplitByAreaWithTheMinimumSideOnTheLeft)
{
    const std::vector<EntryBox> boxes(20, Cube(3, 3, 3, 2));
    CountingAllocator allocator;
    KDTreeBuilder builder(&allocator);
    // m = 20 * 0.25 = 5 on the left of the root.
    builder.BuildTree(20, boxes.data(), 4, 1.0f, 0.25f, 0, 0.0f);
    ASSERT_TRUE(builder.m_success);
    std::unique_ptr<HandTree> t = WriteTree(builder, 20);
    ASSERT_NE(t, nullptr);
    const BranchNode& root = t->tree.m_branchNodes[0];
    EXPECT_EQ(root.m_axis, 0u);
    EXPECT_EQ(root.m_childRefs[0].m_content, NodeRef::BranchContent); // 5 > 4 entries
    std::vector<LeafInfo> leaves = Leaves(t->tree);
    uint32_t sum = 0;
    for (const LeafInfo& leaf : leaves)
    {
        EXPECT_LE(leaf.count, 4u);
        sum += leaf.count;
    }
    EXPECT_EQ(sum, 20u);
}

TEST(KDTreeBuilder, LargeEntriesTogetherStayALeaf)
{
    // Every entry's area is above largeEntryAreaRatio * node area and there are fewer than
    // largeEntryLeafCount of them: no split, however many per leaf are allowed.
    const std::vector<EntryBox> boxes(6, Cube(0, 0, 0, 4));
    CountingAllocator allocator;
    KDTreeBuilder builder(&allocator);
    EXPECT_EQ(builder.BuildTree(6, boxes.data(), 1, 0.5f, 0.0f, 7, 0.5f), 1u);
    EXPECT_EQ(builder.BuildTree(6, boxes.data(), 1, 0.5f, 0.0f, 6, 0.5f), 3u) << "count not below";
}

TEST(KDTreeBuilder, RandomBuildsValidateAndCoverTheEntryOrder)
{
    std::mt19937 rng(71);
    for (uint32_t round = 0; round < 60; ++round)
    {
        const uint32_t n = 1 + rng() % 400;
        const float maxSize = round % 3 == 0 ? 40.0f : 2.0f;
        std::vector<EntryBox> boxes = RandomBoxes(rng, n, 50.0f, maxSize);
        if (round % 5 == 0)
            for (uint32_t i = 0; i < n; i += 3)
                boxes[i] = boxes[0]; // duplicates
        CountingAllocator allocator;
        KDTreeBuilder builder(&allocator);
        const uint32_t perLeaf = 1 + round % 6;
        const uint32_t nodes = builder.BuildTree(
            n, boxes.data(), perLeaf, 0.3f + (round % 4) * 0.3f, 0.1f * (round % 3), 4, 0.2f);
        ASSERT_TRUE(builder.m_success);
        ASSERT_EQ(nodes % 2, 1u);
        std::unique_ptr<HandTree> t = WriteTree(builder, n);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->tree.Validate(), 1) << round;

        std::vector<uint32_t> order = Order(builder, n);
        std::vector<uint32_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(sorted[i], i) << "a permutation";

        uint32_t next = 0;
        for (const LeafInfo& leaf : Leaves(t->tree))
        {
            ASSERT_EQ(leaf.first, next) << "no gaps, no overlaps";
            for (uint32_t p = leaf.first; p < leaf.first + leaf.count; ++p)
                ASSERT_TRUE(Inside(boxes[order[p]], leaf.region)) << round << " " << p;
            next += leaf.count;
        }
        EXPECT_EQ(next, n);
        builder.Release();
        EXPECT_EQ(allocator.live, 0);
        for (uint32_t alignment : allocator.alignments)
            EXPECT_GE(alignment, 4u);
        for (size_t size : allocator.freeSizes)
            EXPECT_EQ(size, 0u);
    }
}

// Every entry whose box overlaps the query box comes out of the box walk; every entry whose box,
// grown by the fatness, holds a point of the segment comes out of the line walk.
TEST(KDTreeBuilder, IteratorsOverBuiltTreesFindEveryTouchedEntry)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-60.0f, 60.0f);
    for (uint32_t round = 0; round < 20; ++round)
    {
        const uint32_t n = 50 + rng() % 300;
        std::vector<EntryBox> boxes = RandomBoxes(rng, n, 50.0f, 6.0f);
        CountingAllocator allocator;
        KDTreeBuilder builder(&allocator);
        builder.BuildTree(n, boxes.data(), 2, 0.5f, 0.1f, 4, 0.2f);
        std::unique_ptr<HandTree> t = WriteTree(builder, n);
        ASSERT_NE(t, nullptr);
        std::vector<uint32_t> order = Order(builder, n);

        for (uint32_t q = 0; q < 20; ++q)
        {
            const float x = pos(rng), y = pos(rng), z = pos(rng);
            const EntryBox query = Entry(x, y, z, x + 15, y + 10, z + 5);
            KDTreeBoxIterator boxes_it;
            boxes_it.Initialize(&t->tree, Box(x, y, z, x + 15, y + 10, z + 5));
            std::vector<bool> seen(n, false);
            uint32_t p;
            while (boxes_it.NextEntry(&p))
            {
                ASSERT_LT(p, n);
                seen[order[p]] = true;
            }
            for (uint32_t e = 0; e < n; ++e)
            {
                bool overlaps = true;
                for (uint32_t a = 0; a < 3; ++a)
                    overlaps = overlaps && boxes[e].m_min[a] <= query.m_max[a] &&
                               query.m_min[a] <= boxes[e].m_max[a];
                if (overlaps)
                {
                    ASSERT_TRUE(seen[e]) << round << " " << q << " " << e;
                }
            }

            const Vector3 start(pos(rng), pos(rng), pos(rng));
            const Vector3 end(pos(rng), pos(rng), pos(rng));
            const float fatness = float(q % 3);
            KDTreeLineIterator line;
            line.Initialize(&t->tree, start, end, fatness);
            std::fill(seen.begin(), seen.end(), false);
            while (line.NextEntry(&p))
            {
                ASSERT_LT(p, n);
                seen[order[p]] = true;
            }
            for (uint32_t e = 0; e < n; ++e)
            {
                for (int s = 0; s <= 200; ++s)
                {
                    const float u = float(s) / 200.0f;
                    bool inside = true;
                    for (uint32_t a = 0; a < 3; ++a)
                    {
                        const float c = start.Lane(a) + u * (end.Lane(a) - start.Lane(a));
                        inside = inside && c >= boxes[e].m_min[a] - fatness + 1e-3f &&
                                 c <= boxes[e].m_max[a] + fatness - 1e-3f;
                    }
                    if (inside)
                    {
                        ASSERT_TRUE(seen[e]) << round << " " << q << " " << e;
                        break;
                    }
                }
            }
        }
    }
}

TEST(KDTreeBuilder, EveryAllocationFailureIsReportedAndLeavesNothingBehind)
{
    std::mt19937 rng(3);
    const std::vector<EntryBox> boxes = RandomBoxes(rng, 64, 20.0f, 3.0f);
    CountingAllocator probe;
    KDTreeBuilder reference(&probe);
    ASSERT_GT(reference.BuildTree(64, boxes.data(), 2, 0.5f, 0.1f, 4, 0.2f), 1u);
    reference.Release();
    const uint32_t total = probe.allocations;
    ASSERT_GE(total, 4u);
    for (uint32_t failAt = 1; failAt <= total; ++failAt)
    {
        CountingAllocator allocator;
        allocator.failAt = failAt;
        KDTreeBuilder builder(&allocator);
        EXPECT_EQ(builder.BuildTree(64, boxes.data(), 2, 0.5f, 0.1f, 4, 0.2f), 0u) << failAt;
        EXPECT_FALSE(builder.m_success) << failAt;
        EXPECT_EQ(builder.m_numNodes, 0u) << failAt;
        builder.Release();
        EXPECT_EQ(allocator.live, 0) << failAt;
        builder.Release(); // harmless
        EXPECT_EQ(allocator.live, 0) << failAt;
    }
}

TEST(KDTreeBuilder, WriteBranchNodesRefusesATreeThatIsTooSmall)
{
    const std::vector<EntryBox> boxes(40, Cube(0, 0, 0, 1));
    CountingAllocator allocator;
    KDTreeBuilder builder(&allocator);
    ASSERT_EQ(builder.BuildTree(40, boxes.data(), 1, 0.5f, 0.0f, 0, 0.0f), 65u);
    HandTree small(std::vector<BranchNode>(10), 40, builder.GetRootBox());
    EXPECT_FALSE(builder.WriteBranchNodes(&small.tree));
    HandTree large(std::vector<BranchNode>(40), 40, builder.GetRootBox());
    EXPECT_FALSE(builder.WriteBranchNodes(&large.tree)) << "nodes left unwritten";
}

TEST(KDTreeBuilder, BuildingAgainReleasesTheFirstBuild)
{
    const std::vector<EntryBox> boxes(10, Cube(0, 0, 0, 1));
    CountingAllocator allocator;
    {
        KDTreeBuilder builder(&allocator);
        builder.BuildTree(10, boxes.data(), 1, 0.5f, 0.0f, 0, 0.0f);
        builder.BuildTree(10, boxes.data(), 1, 0.5f, 0.0f, 0, 0.0f);
    }
    EXPECT_EQ(allocator.live, 0);
}

// ---- the split steps ----

TEST(KDTreeBuilderSteps, SurfaceAreas)
{
    EXPECT_EQ(GetSurfaceArea(Entry(0, 0, 0, 1, 2, 3)), 22.0f);
    const Vector4 a = GetSurfaceArea(Box(0, 0, 0, 1, 2, 3));
    EXPECT_EQ(a.X(), 22.0f);
    EXPECT_EQ(a.W(), 22.0f);
    EXPECT_EQ(GetSurfaceArea(Entry(1, 1, 1, 1, 5, 5)), 32.0f) << "flat";
}

TEST(KDTreeBuilderSteps, EqualRatiosChooseTheLowerAxis)
{
    SplitClassification c;
    c.m_splitPoint = Vector4(1, 2, 3, 0);
    c.m_leftCounts = Vector4(1, 2, 3, 0);
    c.m_rightCounts = Vector4(4, 3, 2, 0);
    for (uint32_t k = 0; k < 3; ++k)
    {
        c.m_leftBoxes[k] = Box(0, 0, 0, float(k), 1, 1);
        c.m_rightBoxes[k] = Box(float(k), 0, 0, 5, 1, 1);
    }
    struct Case
    {
        Vector4 ratios;
        uint32_t axis;
    };
    const Case cases[] = {{Vector4(0.5f, 0.5f, 0.5f, 0), 0},
                          {Vector4(0.6f, 0.5f, 0.5f, 0), 1},
                          {Vector4(0.6f, 0.7f, 0.5f, 0), 2},
                          {Vector4(0.4f, 0.5f, 0.4f, 0), 0}};
    for (const Case& tc : cases)
    {
        SplitResult r;
        EXPECT_EQ(SelectBestAxis(&r, c, tc.ratios), tc.ratios.Lane(tc.axis));
        EXPECT_EQ(r.m_axis, tc.axis);
        EXPECT_EQ(r.m_leftCount, tc.axis + 1);
        EXPECT_EQ(r.m_rightCount, 4 - tc.axis);
        EXPECT_EQ(r.m_splitValue.W(), float(tc.axis + 1));
        EXPECT_EQ(r.m_leftBox.m_max.X(), float(tc.axis));
    }
}

TEST(KDTreeBuilderSteps, ClassifyByCentreKeepsACentreOnTheSplitLeft)
{
    const std::vector<EntryBox> boxes = {Entry(0, 0, 0, 2, 2, 2), Entry(1, 3, 0, 3, 5, 2)};
    const std::vector<BuildEntry> entries = {Area(0, 24), Area(1, 24)};
    SplitClassification c;
    // Entry 0's centre is (1, 1, 1), entry 1's (2, 4, 1).
    ClassifyByCentre(&c, entries.data(), 2, boxes.data(), Box(0, 0, 0, 3, 5, 2),
                     Vector4(1, 1, 1, 0));
    EXPECT_EQ(c.m_leftCounts.X(), 1.0f);
    EXPECT_EQ(c.m_rightCounts.X(), 1.0f);
    EXPECT_EQ(c.m_leftCounts.Z(), 2.0f) << "both centres on the split";
    EXPECT_EQ(c.m_rightCounts.Z(), 0.0f);
    EXPECT_EQ(c.m_rightBoxes[1].m_min.Y(), 3.0f);
    EXPECT_EQ(c.m_leftBoxes[1].m_max.Y(), 2.0f);
    // The empty right side of z keeps the inverted node box.
    EXPECT_EQ(c.m_rightBoxes[2].m_min.Z(), 2.0f);
    EXPECT_EQ(c.m_rightBoxes[2].m_max.Z(), 0.0f);
    const Vector4 ratios = ComputeSplitCosts(c, GetSurfaceArea(Box(0, 0, 0, 3, 5, 2)).X());
    EXPECT_FLOAT_EQ(ratios.Z(), 2.0f * GetSurfaceArea(Box(0, 0, 0, 3, 5, 2)).X() / (2.0f * 62.0f));
}

TEST(KDTreeBuilderSteps, ClassifyBySizePutsLargeEntriesRight)
{
    const std::vector<EntryBox> boxes = {Entry(0, 0, 0, 1, 1, 1), Entry(0, 0, 0, 5, 1, 10)};
    const std::vector<BuildEntry> entries = {Area(0, 6), Area(1, 130)};
    SplitClassification c;
    // Threshold = extent * 0.5 = (5, 5, 5): entry 1 is large on x (5 <= 5) and z.
    ClassifyBySize(&c, entries.data(), 2, boxes.data(), Box(0, 0, 0, 10, 10, 10),
                   Vector4(5, 5, 5, 0), 0.5f);
    EXPECT_EQ(c.m_rightCounts.X(), 1.0f);
    EXPECT_EQ(c.m_rightCounts.Y(), 0.0f);
    EXPECT_EQ(c.m_rightCounts.Z(), 1.0f);
    std::vector<BuildEntry> work = {Area(1, 130), Area(0, 6)};
    SplitResult r;
    r.m_axis = 0;
    PartitionBySize(2, work.data(), r, boxes.data(), Box(0, 0, 0, 10, 10, 10), 0.5f);
    EXPECT_EQ(work[0].m_entry, 0u);
    EXPECT_EQ(work[1].m_entry, 1u);
}

// Entries go right when their centre on the axis is above the split: with i from the front and
// j from the back, a right entry is swapped with entry j and j steps back.
TEST(KDTreeBuilderSteps, PartitionByCentreSwapScheme)
{
    // Centres on x: entry k's box is [k, k] so its centre is k.
    std::vector<EntryBox> boxes;
    for (int k = 0; k < 10; ++k)
        boxes.push_back(Entry(float(k), 0, 0, float(k), 1, 1));
    struct Case
    {
        std::vector<uint32_t> in;
        float split;
        std::vector<uint32_t> out;
    };
    const Case cases[] = {
        {{5, 1, 7, 2}, 4.0f, {2, 1, 7, 5}}, // 5 right: swap with 2; 2, 1 left; 7 right
        {{1, 2, 3}, 9.0f, {1, 2, 3}},       // all left
        {{6, 7, 8}, 0.0f, {7, 8, 6}},       // all right: each swapped with the last
        {{4, 9, 4}, 4.0f, {4, 4, 9}},       // a centre equal to the split stays left
        {{9, 0}, 5.0f, {0, 9}},
        {{}, 1.0f, {}}, // n = 0 does nothing
    };
    for (const Case& c : cases)
    {
        std::vector<BuildEntry> entries;
        for (uint32_t e : c.in)
            entries.push_back(Area(e, 0));
        SplitResult r;
        r.m_axis = 0;
        r.m_splitValue = Vector4(c.split, c.split, c.split, c.split);
        PartitionByCentre(uint32_t(entries.size()), entries.data(), r, boxes.data());
        std::vector<uint32_t> got;
        for (const BuildEntry& e : entries)
            got.push_back(e.m_entry);
        EXPECT_EQ(got, c.out) << c.split;
    }
}

TEST(KDTreeBuilderSteps, CompareEntryAreaDescendingIsATotalOrder)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float a, b;
        int expected;
    };
    const Case cases[] = {{2, 1, -1},   {1, 2, 1},     {3, 3, 0},     {nan, 1, 1},
                          {1, nan, -1}, {nan, nan, 0}, {-1, nan, -1}, {0.0f, -0.0f, 0}};
    for (const Case& c : cases)
    {
        const BuildEntry a = Area(0, c.a), b = Area(1, c.b);
        EXPECT_EQ(CompareEntryAreaDescending(&a, &b), c.expected) << c.a << " " << c.b;
    }
    // A sort with NaN areas puts them last, largest area first.
    std::vector<BuildEntry> entries;
    std::mt19937 rng(5);
    for (uint32_t i = 0; i < 500; ++i)
        entries.push_back(Area(i, i % 7 == 0 ? nan : float(rng() % 50)));
    std::qsort(entries.data(), entries.size(), sizeof(BuildEntry), CompareEntryAreaDescending);
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_LE(CompareEntryAreaDescending(&entries[i - 1], &entries[i]), 0) << i;
    EXPECT_TRUE(std::isnan(entries.back().m_area));
}

TEST(KDTreeBuilderSteps, CountEntriesAboveAreaStopsAtTheFirstNotAbove)
{
    struct Case
    {
        std::vector<float> areas;
        float threshold;
        uint32_t left;
    };
    const Case cases[] = {{{9, 8, 5, 7}, 5.0f, 2},
                          {{9, 8, 7}, 1.0f, 3},
                          {{1, 9}, 5.0f, 0},
                          {{}, 0.0f, 0},
                          {{5, 5}, 5.0f, 0}};
    for (const Case& c : cases)
    {
        std::vector<BuildEntry> entries;
        for (float a : c.areas)
            entries.push_back(Area(0, a));
        SplitResult r;
        CountEntriesAboveArea(uint32_t(entries.size()), Vector4(c.threshold, 99, 99, 99), &r,
                              entries.data());
        EXPECT_EQ(r.m_leftCount, c.left);
        EXPECT_EQ(r.m_rightCount, uint32_t(c.areas.size()) - c.left);
    }
}

TEST(KDTreeBuilderSteps, SplitByAreaGivesTheSmallerSideItsMinimum)
{
    std::vector<EntryBox> boxes(10, Cube(0, 0, 0, 1));
    boxes[0] = Entry(0, 0, 0, 4, 1, 1); // the largest, sorted first
    struct Case
    {
        float threshold, minSide;
        uint32_t left;
    };
    // One entry above the threshold: left 1 unless the minimum side is larger; all equal: the
    // left side gets the minimum.
    const Case cases[] = {
        {6.0f, 0.0f, 1}, {6.0f, 0.35f, 3}, {100.0f, 0.0f, 1}, {100.0f, 0.25f, 2}, {0.0f, 0.3f, 7}};
    for (const Case& c : cases)
    {
        std::vector<BuildEntry> entries;
        for (uint32_t i = 0; i < 10; ++i)
            entries.push_back(Area(i, GetSurfaceArea(boxes[i])));
        SplitResult r;
        SplitByArea(10, entries.data(), &r, boxes.data(), Box(0, 0, 0, 4, 1, 1), c.threshold,
                    c.minSide);
        EXPECT_EQ(r.m_leftCount, c.left) << c.threshold << " " << c.minSide;
        EXPECT_EQ(r.m_rightCount, 10 - c.left);
        EXPECT_EQ(r.m_axis, 0u);
    }
}

TEST(KDTreeBuilderSteps, ChooseAxisForAreaSplitTakesTheSmallestSum)
{
    SplitResult r;
    r.m_leftBox = Box(0, 0, 0, 10, 2, 10);
    r.m_rightBox = Box(0, 8, 0, 10, 10, 10);
    r.m_axis = 0;
    ChooseAxisForAreaSplit(&r, Box(0, 0, 0, 10, 10, 10));
    EXPECT_EQ(r.m_axis, 1u);
    r.m_leftBox = Box(0, 0, 0, 10, 10, 10);
    r.m_rightBox = Box(0, 0, 0, 10, 10, 10);
    r.m_axis = 2;
    ChooseAxisForAreaSplit(&r, Box(0, 0, 0, 10, 10, 10));
    EXPECT_EQ(r.m_axis, 0u) << "equal sums: the first";
}

// The free order: the right child's subtree, the left child's subtree, then the node's block.
TEST(KDTreeBuilderSteps, ReleaseBuildSubtreeFreesRightThenLeftThenTheBlock)
{
    CountingAllocator allocator;
    KDTreeBuilder builder(&allocator);
    auto make = [&](BuildNode* parent)
    {
        auto* block =
            static_cast<BuildNode*>(allocator.Alloc(2 * sizeof(BuildNode), nullptr, 0, 8, 0));
        const EntryBox box = Cube(0, 0, 0, 1);
        block[0].Initialize(parent, box, 0, 1);
        block[1].Initialize(parent, box, 1, 1);
        parent->m_left = &block[0];
        parent->m_right = &block[1];
        return block;
    };
    BuildNode top;
    top.Initialize(nullptr, Cube(0, 0, 0, 1), 0, 4);
    BuildNode* children = make(&top);
    BuildNode* leftBlock = make(&children[0]);
    BuildNode* rightBlock = make(&children[1]);
    BuildNode* rightLeftBlock = make(&rightBlock[0]);
    ASSERT_EQ(allocator.live, 4);
    builder.ReleaseBuildSubtree(&top);
    EXPECT_EQ(allocator.freed,
              (std::vector<void*>{rightLeftBlock, rightBlock, leftBlock, children}));
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(top.m_left, nullptr);
    builder.ReleaseBuildSubtree(&top); // nothing left
    EXPECT_EQ(allocator.freed.size(), 4u);
}

// A build tree deeper than any the builder makes: every level keeps a right branch pending, so
// writing it needs more than 33 stack items. The push that does not fit stops the writing.
TEST(KDTreeBuilder, WriteBranchNodesRefusesPushesBeyondItsStack)
{
    const uint32_t depth = 40;
    std::vector<BuildNode> chain(depth), sides(depth), leaves(4 * depth + 2);
    const EntryBox box = Cube(0, 0, 0, 1);
    uint32_t nextLeaf = 0;
    auto leaf = [&]()
    {
        BuildNode* l = &leaves[nextLeaf++];
        l->Initialize(nullptr, box, 0, 0);
        return l;
    };
    for (uint32_t i = 0; i < depth; ++i)
    {
        sides[i].Initialize(&chain[i], box, 0, 0);
        sides[i].m_left = leaf();
        sides[i].m_right = leaf();
        chain[i].Initialize(i == 0 ? nullptr : &chain[i - 1], box, 0, 0);
        chain[i].m_left = i + 1 < depth ? &chain[i + 1] : leaf();
        chain[i].m_right = &sides[i];
    }
    CountingAllocator allocator;
    KDTreeBuilder builder(&allocator);
    builder.m_root = &chain[0];
    HandTree t(std::vector<BranchNode>(2 * depth), 0, Box(0, 0, 0, 1, 1, 1));
    auto write = [&]() { EXPECT_FALSE(builder.WriteBranchNodes(&t.tree)); };
    EXPECT_DEBUG_DEATH(write(), "deeper than the write stack");
    builder.m_root = nullptr; // not the builder's to free
}
