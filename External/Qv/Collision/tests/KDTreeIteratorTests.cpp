#include "External/Qv/Collision/trees/KDTreeIterators.h"
#include "External/Qv/Collision/trees/KDTreeNodeIterator.h"
#include "TreeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace zw::collision;
using namespace zw::collision::test;
using zw::math::vpu::ReciprocalRefined2;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

namespace
{

std::vector<uint32_t> Drain(KDTreeLineIterator& it)
{
    std::vector<uint32_t> out;
    uint32_t e;
    while (it.NextEntry(&e))
        out.push_back(e);
    return out;
}

std::vector<uint32_t> Drain(KDTreeBoxIterator& it)
{
    std::vector<uint32_t> out;
    uint32_t e;
    while (it.NextEntry(&e))
        out.push_back(e);
    return out;
}

std::vector<uint32_t> Range(uint32_t first, uint32_t count)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(first + i);
    return out;
}

// Two leaves split on x at 5 over [0, 10]^3: entries 0..2 on the left, 3..4 on the right.
std::vector<BranchNode> TwoLeaves(float leftMax = 5.0f, float rightMin = 5.0f)
{
    return {Node(0, 0, Leaf(3, 0), Leaf(2, 3), leftMax, rightMin)};
}

} // namespace

// ---- FatLine ----

TEST(FatLine, RecordIsFifteenWords)
{
    EXPECT_EQ(sizeof(FatLine), 60u);
}

TEST(FatLine, LongAxesKeepTheSegment)
{
    FatLine line;
    line.Init(Vector3(1, 2, 3), Vector3(5, -6, 11), Vector4(0.5f, 0.5f, 0.5f, 0.5f),
              Box(-10, -10, -10, 10, 10, 10));
    const float base[3] = {1, 2, 3}, delta[3] = {4, -8, 8};
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_EQ(line.base[a], base[a]) << a;
        EXPECT_EQ(line.delta[a], delta[a]) << a;
        EXPECT_EQ(line.margin[a], 0.5f) << a;
        EXPECT_NEAR(line.inverseDelta[a], 1.0f / delta[a], 1e-7f) << a;
        EXPECT_EQ(line.positive[a], delta[a] > 0 ? 1u : 0u) << a;
    }
}

TEST(FatLine, InverseDeltaTakesTwoRefinementSteps)
{
    FatLine line;
    line.Init(Vector3(0, 0, 0), Vector3(3, -7, 0.1f), Vector4(0, 0, 0, 0),
              Box(-1, -1, -1, 1, 1, 1));
    alignas(16) float expected[4];
    _mm_store_ps(expected, ReciprocalRefined2(_mm_setr_ps(3, -7, 0.1f, 0)));
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(line.inverseDelta[a], expected[a]) << a;
}

// An axis whose half extent h is below g = 1e-6 * max(|box min|, |box max|, |start|) is lengthened
// by g - |h| at both ends, in the direction of h (positive for 0), and the padding grows by it.
TEST(FatLine, ShortAxesAreLengthenedInTheirDirection)
{
    struct Case
    {
        float start, end, boxMax;
        float base, delta, margin;
    };
    const float g = 1e-6f * 1000.0f; // box reaches 1000 on every axis
    const Case cases[] = {
        {0.0f, 0.0f, 1000.0f, -g, 2 * g, 0.25f + g}, // zero extent: positive
        {0.0f, 0.002f, 1000.0f, -(g - 0.001f), 2 * g, 0.25f + (g - 0.001f)}, // short, positive
        {0.0f, -0.002f, 1000.0f, g - 0.001f, -2 * g, 0.25f + (g - 0.001f)},  // short, negative
        {0.0f, 0.5f, 1000.0f, 0.0f, 0.5f, 0.25f},                            // long enough
    };
    for (const Case& c : cases)
    {
        FatLine line;
        line.Init(Vector3(c.start, 5, 5), Vector3(c.end, 9, 9), Vector4(0.25f, 0.25f, 0.25f, 0),
                  Box(-c.boxMax, 0, 0, c.boxMax, 10, 10));
        EXPECT_NEAR(line.base[0], c.base, 1e-8f) << c.end;
        EXPECT_NEAR(line.delta[0], c.delta, 1e-8f) << c.end;
        EXPECT_NEAR(line.margin[0], c.margin, 1e-8f) << c.end;
        EXPECT_NEAR(std::fabs(line.delta[0]), std::fmax(2 * g, std::fabs(c.end - c.start)), 1e-8f);
        EXPECT_EQ(line.positive[0], line.inverseDelta[0] > 0 ? 1u : 0u);
        // The other axes are long: untouched.
        EXPECT_EQ(line.base[1], 5.0f);
        EXPECT_EQ(line.delta[1], 4.0f);
    }
}

TEST(FatLine, ZeroDeltaOnlyWhenEverythingIsZero)
{
    FatLine line;
    line.Init(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector4(0, 0, 0, 0), Box(0, -1, -1, 0, 1, 1));
    EXPECT_EQ(line.delta[0], 0.0f);
    EXPECT_EQ(line.positive[0], 0u); // inverseDelta is not above 0
    EXPECT_GT(std::fabs(line.delta[2]), 0.0f);
}

TEST(FatLine, InitFattenedPadsByFatnessAndRelativeEpsilon)
{
    FatLine line;
    FatLine* self = line.InitFattened(Vector3(-200, 3, 0), Vector3(100, -400, 0),
                                      zw::math::vpu::VecFloat(0.5f), Box(0, 0, 0, 1, 1, 1));
    EXPECT_EQ(self, &line);
    EXPECT_FLOAT_EQ(line.margin[0], 0.5f + 200e-6f);
    EXPECT_FLOAT_EQ(line.margin[1], 0.5f + 400e-6f);
    // z: start, end and box all 0 on z... but the box reaches 1, so z is lengthened to 2e-6.
    EXPECT_FLOAT_EQ(line.delta[2], 2e-6f);
    EXPECT_FLOAT_EQ(line.margin[2], 0.5f + 1e-6f);
}

// ---- node iterator ----

TEST(KDTreeNodeIterator, TreeWithoutBranchesIsOneLeaf)
{
    HandTree t({}, 5, Box(0, 0, 0, 1, 1, 1));
    KDTreeNodeIterator it(&t.tree, KDTreeNodeBox(0, t.tree.m_bbox), 7);
    EXPECT_FALSE(it.IsBranch());
    KDTreeNodeBox box;
    ASSERT_TRUE(it.Pop(&box));
    EXPECT_FALSE(it.IsBranch());
    uint32_t first = 0, count = 0;
    it.GetLeafEntries(&first, &count);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(count, 5u);
    EXPECT_FALSE(it.Pop(&box));
    it.GetLeafEntries(&first, &count); // unchanged by the failed Pop
    EXPECT_EQ(count, 5u);
}

TEST(KDTreeNodeIterator, FirstPopIsBranchZeroWhateverTheOffset)
{
    for (uint32_t offset : {0u, 4u, 1000u})
    {
        std::vector<BranchNode> nodes = TwoLeaves();
        nodes[0].m_childRefs[0] = Leaf(3, 0);
        HandTree t(nodes, 5, Box(0, 0, 0, 10, 10, 10));
        KDTreeNodeIterator it(&t.tree, KDTreeNodeBox(0, t.tree.m_bbox), offset);
        EXPECT_FALSE(it.IsBranch()) << "before the first Pop";
        KDTreeNodeBox box;
        ASSERT_TRUE(it.Pop(&box));
        EXPECT_TRUE(it.IsBranch());
        EXPECT_EQ(it.GetBranchIndex(), 0u);
    }
}

TEST(KDTreeNodeIterator, PopReturnsReferrerAndBoxAsPushed)
{
    HandTree t(TwoLeaves(), 5, Box(0, 0, 0, 10, 10, 10));
    KDTreeNodeIterator it(&t.tree, KDTreeNodeBox(0, t.tree.m_bbox), 0);
    KDTreeNodeBox box;
    ASSERT_TRUE(it.Pop(&box));
    EXPECT_EQ(box.m_bbox.m_max.X(), 10.0f);
    ASSERT_TRUE(it.PushChild(1, KDTreeNodeBox(11, Box(5, 0, 0, 10, 10, 10))));
    ASSERT_TRUE(it.PushChild(0, KDTreeNodeBox(22, Box(0, 1, 2, 5, 6, 7))));
    ASSERT_TRUE(it.Pop(&box));
    EXPECT_EQ(box.m_referrer, 22u);
    EXPECT_EQ(box.m_bbox.m_min.Y(), 1.0f);
    EXPECT_EQ(box.m_bbox.m_max.Z(), 7.0f);
    uint32_t first, count;
    it.GetLeafEntries(&first, &count);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 3u);
    ASSERT_TRUE(it.Pop(&box));
    EXPECT_EQ(box.m_referrer, 11u);
    it.GetLeafEntries(&first, &count);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(it.Pop(&box));

    it.Reset(KDTreeNodeBox(3, t.tree.m_bbox));
    EXPECT_FALSE(it.IsBranch());
    ASSERT_TRUE(it.Pop(&box));
    EXPECT_EQ(box.m_referrer, 3u);
    EXPECT_TRUE(it.IsBranch());
}

TEST(KDTreeNodeIterator, ZeroNodeBoxIsAllZero)
{
    KDTreeNodeBox box;
    EXPECT_EQ(box.m_referrer, 0u);
    EXPECT_EQ(box.m_bbox.m_min.X(), 0.0f);
    EXPECT_EQ(box.m_bbox.m_max.W(), 0.0f);
}

// A walk that keeps both children of a 40-deep chain needs more than 33 slots: the push that does
// not fit is refused and ends the walk.
TEST(KDTreeNodeIterator, RefusesPushesBeyondItsStack)
{
    HandTree t(LeftChain(40), 41, Box(0, 0, 0, 100, 100, 100));
    auto walk = [&t]()
    {
        KDTreeNodeIterator it(&t.tree, KDTreeNodeBox(0, t.tree.m_bbox), 0);
        KDTreeNodeBox box;
        bool refused = false;
        while (!refused && it.Pop(&box))
            if (it.IsBranch())
                refused = !it.PushChild(1, box) || !it.PushChild(0, box);
        EXPECT_TRUE(refused);
        EXPECT_TRUE(it.HasOverflowed());
        EXPECT_EQ(it.GetStackCount(), 0u);
        EXPECT_FALSE(it.Pop(&box));
    };
    EXPECT_DEBUG_DEATH(walk(), "deeper than its stack");
}

// ---- line iterator ----

TEST(KDTreeLineIterator, TreeWithoutBranchesDeliversAllWhenTheSegmentMeetsTheBox)
{
    HandTree t({}, 4, Box(0, 0, 0, 10, 10, 10));
    KDTreeLineIterator it;
    it.Initialize(&t.tree, Vector3(-5, 5, 5), Vector3(15, 5, 5), 0.0f);
    EXPECT_EQ(Drain(it), Range(0, 4));

    it.Initialize(&t.tree, Vector3(-5, 20, 5), Vector3(15, 20, 5), 0.0f);
    EXPECT_TRUE(Drain(it).empty()) << "misses";
    // Fatness reaches the box.
    it.Initialize(&t.tree, Vector3(-5, 20, 5), Vector3(15, 20, 5), 10.5f);
    EXPECT_EQ(Drain(it), Range(0, 4));
}

TEST(KDTreeLineIterator, TouchingTheGrownBoxDeliversNothing)
{
    HandTree t({}, 4, Box(0, 0, 0, 10, 10, 10));
    KDTreeLineIterator it;
    // Starts on the grown box's face and leaves it: tMax equals tMin (0).
    it.Initialize(&t.tree, Vector3(-1, 5, 5), Vector3(-3, 5, 5), 1.0f);
    const float margin = it.GetLine().margin[0];
    it.Initialize(&t.tree, Vector3(-margin, 5, 5), Vector3(-3, 5, 5), 1.0f);
    ASSERT_EQ(it.GetLine().margin[0], margin);
    EXPECT_TRUE(Drain(it).empty());
    // Starting just inside, it delivers.
    it.Initialize(&t.tree, Vector3(-margin + 0.01f, 5, 5), Vector3(-3, 5, 5), 1.0f);
    EXPECT_EQ(Drain(it), Range(0, 4));
    // A segment ending before the box.
    it.Initialize(&t.tree, Vector3(-10, 5, 5), Vector3(-1, 5, 5), 0.0f);
    EXPECT_TRUE(Drain(it).empty());
    // The start point on the box: entered at once.
    it.Initialize(&t.tree, Vector3(10, 5, 5), Vector3(20, 5, 5), 0.0f);
    EXPECT_EQ(Drain(it), Range(0, 4));
}

TEST(KDTreeLineIterator, NearChildFirstAlongTheSegment)
{
    HandTree t(TwoLeaves(), 5, Box(0, 0, 0, 10, 10, 10));
    KDTreeLineIterator it;
    it.Initialize(&t.tree, Vector3(-1, 5, 5), Vector3(11, 5, 5), 0.0f);
    EXPECT_EQ(Drain(it), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    it.Initialize(&t.tree, Vector3(11, 5, 5), Vector3(-1, 5, 5), 0.0f);
    EXPECT_EQ(Drain(it), (std::vector<uint32_t>{3, 4, 0, 1, 2})) << "towards smaller x";
    // Only within the left half.
    it.Initialize(&t.tree, Vector3(1, 5, 5), Vector3(3, 5, 5), 0.0f);
    EXPECT_EQ(Drain(it), Range(0, 3));
    // Within the right half, but fat enough to reach the left one.
    it.Initialize(&t.tree, Vector3(9, 5, 5), Vector3(6, 5, 5), 1.5f);
    EXPECT_EQ(Drain(it), (std::vector<uint32_t>{3, 4, 0, 1, 2}));
}

TEST(KDTreeLineIterator, EmptyLeavesAreSkipped)
{
    HandTree t({Node(0, 1, Leaf(0, 0), Leaf(2, 0), 5, 5)}, 2, Box(0, 0, 0, 10, 10, 10));
    KDTreeLineIterator it;
    it.Initialize(&t.tree, Vector3(5, -1, 5), Vector3(5, 11, 5), 0.0f);
    EXPECT_EQ(Drain(it), Range(0, 2));
}

// Root and its left descendants split x with covering left children, so the stack holds the far
// children starting at 0.2, 0.6 and 0.4 (bottom to top) when the first leaf is delivered.
TEST(KDTreeLineIterator, ClipToParameterKeepsEntriesStartingBeforeIt)
{
    HandTree t({Node(0, 0, Branch(1), Leaf(1, 4), 10, 2), Node(0, 0, Branch(2), Leaf(1, 3), 10, 6),
                Node(1, 0, Leaf(2, 0), Leaf(1, 2), 10, 4)},
               5, Box(0, 0, 0, 10, 10, 10));
    KDTreeLineIterator it;
    it.Initialize(&t.tree, Vector3(0, 5, 5), Vector3(10, 5, 5), 0.0f);
    uint32_t e;
    ASSERT_TRUE(it.NextEntry(&e));
    EXPECT_EQ(e, 0u);
    ASSERT_EQ(it.GetStackCount(), 3u);
    EXPECT_NEAR(it.GetStackEntry(0).tMin, 0.2f, 1e-5f);
    EXPECT_NEAR(it.GetStackEntry(1).tMin, 0.6f, 1e-5f);
    EXPECT_NEAR(it.GetStackEntry(2).tMin, 0.4f, 1e-5f);

    it.ClipToParameter(0.5f);
    ASSERT_EQ(it.GetStackCount(), 2u);
    EXPECT_NEAR(it.GetStackEntry(0).tMin, 0.2f, 1e-5f);
    EXPECT_NEAR(it.GetStackEntry(1).tMin, 0.4f, 1e-5f);
    EXPECT_EQ(it.GetStackEntry(0).tMax, 0.5f);
    EXPECT_EQ(it.GetStackEntry(1).tMax, 0.5f);
    // The current leaf's other entry stays, then the kept subtrees (top first).
    EXPECT_EQ(Drain(it), (std::vector<uint32_t>{1, 2, 4}));

    it.Initialize(&t.tree, Vector3(0, 5, 5), Vector3(10, 5, 5), 0.0f);
    ASSERT_TRUE(it.NextEntry(&e));
    it.ClipToParameter(0.1f);
    EXPECT_EQ(it.GetStackCount(), 0u);
    EXPECT_EQ(Drain(it), Range(1, 1));
}

TEST(KDTreeLineIterator, ResumingACopyContinuesWhereItStopped)
{
    HandTree t({Node(0, 0, Branch(1), Branch(2), 6, 4), Node(0, 1, Leaf(2, 0), Leaf(0, 2), 5, 5),
                Node(0, 2, Leaf(3, 2), Leaf(1, 5), 7, 3)},
               6, Box(0, 0, 0, 10, 10, 10));
    KDTreeLineIterator it;
    it.Initialize(&t.tree, Vector3(-1, -1, -1), Vector3(11, 11, 11), 0.25f);
    const std::vector<uint32_t> all = Drain(it);
    EXPECT_EQ(all, Range(0, 6));
    for (size_t k = 0; k <= all.size(); ++k)
    {
        it.Initialize(&t.tree, Vector3(-1, -1, -1), Vector3(11, 11, 11), 0.25f);
        std::vector<uint32_t> got;
        uint32_t e;
        for (size_t i = 0; i < k && it.NextEntry(&e); ++i)
            got.push_back(e);
        // Kept as raw bytes in a query's workspace and continued from there.
        alignas(16) unsigned char workspace[sizeof(KDTreeLineIterator)];
        std::memcpy(workspace, &it, sizeof it);
        auto* resumed = reinterpret_cast<KDTreeLineIterator*>(workspace);
        while (resumed->NextEntry(&e))
            got.push_back(e);
        EXPECT_EQ(got, all) << k;
    }
}

TEST(KDTreeLineIterator, RefusesPushesBeyondItsStack)
{
    HandTree t(LeftChain(40), 41, Box(0, 0, 0, 100, 100, 100));
    auto walk = [&t]()
    {
        KDTreeLineIterator it;
        it.Initialize(&t.tree, Vector3(-1, 50, 50), Vector3(101, 50, 50), 0.0f);
        std::vector<uint32_t> got = Drain(it);
        EXPECT_TRUE(it.HasOverflowed());
        EXPECT_TRUE(got.empty());
    };
    EXPECT_DEBUG_DEATH(walk(), "deeper than its stack");
}

// ---- box iterator ----

TEST(KDTreeBoxIterator, OverlappingSiblingLeavesComeAsOneRun)
{
    HandTree t({Node(0, 0, Leaf(3, 10), Leaf(2, 13), 5, 5)}, 15, Box(0, 0, 0, 10, 10, 10));
    KDTreeBoxIterator it;
    it.Initialize(&t.tree, Box(4, 4, 4, 6, 6, 6));
    EXPECT_EQ(Drain(it), Range(10, 5));
    it.Initialize(&t.tree, Box(0, 0, 0, 1, 1, 1));
    EXPECT_EQ(Drain(it), Range(10, 3));
    it.Initialize(&t.tree, Box(8, 0, 0, 9, 1, 1));
    EXPECT_EQ(Drain(it), Range(13, 2));
}

TEST(KDTreeBoxIterator, TouchingASplitPlaneVisitsThatChild)
{
    HandTree t(TwoLeaves(4, 6), 5, Box(0, 0, 0, 10, 10, 10));
    KDTreeBoxIterator it;
    it.Initialize(&t.tree, Box(1, 1, 1, 6, 2, 2)); // box max = right child's min
    EXPECT_EQ(Drain(it), Range(0, 5));
    it.Initialize(&t.tree, Box(4, 1, 1, 5, 2, 2)); // left child's max = box min
    EXPECT_EQ(Drain(it), Range(0, 3));
    it.Initialize(&t.tree, Box(4.5f, 1, 1, 5.5f, 2, 2)); // between the children
    EXPECT_TRUE(Drain(it).empty());
}

TEST(KDTreeBoxIterator, TreeWithoutBranchesDeliversEverything)
{
    HandTree t({}, 3, Box(0, 0, 0, 1, 1, 1));
    KDTreeBoxIterator it;
    it.Initialize(&t.tree, Box(50, 50, 50, 60, 60, 60)); // not tested against the tree's box
    EXPECT_EQ(Drain(it), Range(0, 3));
}

TEST(KDTreeBoxIterator, NestedBranchesAndEmptyLeaves)
{
    HandTree t({Node(0, 0, Branch(1), Branch(2), 5, 5), Node(0, 1, Leaf(2, 0), Leaf(0, 2), 5, 5),
                Node(0, 1, Leaf(0, 2), Leaf(4, 2), 5, 5)},
               6, Box(0, 0, 0, 10, 10, 10));
    KDTreeBoxIterator it;
    it.Initialize(&t.tree, Box(0, 0, 0, 10, 10, 10));
    EXPECT_EQ(Drain(it), Range(0, 6));
    it.Initialize(&t.tree, Box(6, 6, 0, 7, 7, 1));
    EXPECT_EQ(Drain(it), Range(2, 4));
    it.Initialize(&t.tree, Box(1, 6, 0, 2, 7, 1));
    EXPECT_TRUE(Drain(it).empty());
}

TEST(KDTreeBoxIterator, ResumingACopyContinuesWhereItStopped)
{
    HandTree t({Node(0, 0, Branch(1), Branch(2), 6, 4), Node(0, 1, Leaf(2, 0), Leaf(0, 2), 5, 5),
                Node(0, 2, Leaf(3, 2), Leaf(1, 5), 7, 3)},
               6, Box(0, 0, 0, 10, 10, 10));
    KDTreeBoxIterator it;
    it.Initialize(&t.tree, Box(1, 1, 1, 9, 9, 9));
    const std::vector<uint32_t> all = Drain(it);
    EXPECT_EQ(all, Range(0, 6));
    for (size_t k = 0; k <= all.size(); ++k)
    {
        it.Initialize(&t.tree, Box(1, 1, 1, 9, 9, 9));
        std::vector<uint32_t> got;
        uint32_t e;
        for (size_t i = 0; i < k && it.NextEntry(&e); ++i)
            got.push_back(e);
        alignas(16) unsigned char workspace[sizeof(KDTreeBoxIterator)];
        std::memcpy(workspace, &it, sizeof it);
        auto* resumed = reinterpret_cast<KDTreeBoxIterator*>(workspace);
        while (resumed->NextEntry(&e))
            got.push_back(e);
        EXPECT_EQ(got, all) << k;
    }
}

TEST(KDTreeBoxIterator, RefusesPushesBeyondItsStack)
{
    // Every level keeps a right branch pending: 40 levels need 40 slots.
    std::vector<BranchNode> nodes;
    const uint32_t depth = 40;
    for (uint32_t i = 0; i < depth; ++i)
    {
        const uint32_t self = 2 * i;
        const NodeRef left = i + 1 < depth ? Branch(self + 2) : Leaf(1, 0);
        nodes.push_back(Node(i == 0 ? 0 : self - 2, 0, left, Branch(self + 1), 100, 0));
        nodes.push_back(Node(self, 1, Leaf(1, 0), Leaf(1, 0), 100, 0));
    }
    HandTree t(nodes, 1, Box(0, 0, 0, 100, 100, 100));
    auto walk = [&t]()
    {
        KDTreeBoxIterator it;
        it.Initialize(&t.tree, Box(0, 0, 0, 100, 100, 100));
        Drain(it);
        EXPECT_TRUE(it.HasOverflowed());
    };
    EXPECT_DEBUG_DEATH(walk(), "deeper than its stack");
}
