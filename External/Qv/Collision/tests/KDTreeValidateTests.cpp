// The checks' printed texts are compared byte for byte with standard output captured around
// each call.
#include "External/Qv/Collision/trees/KDTree.h"
#include "TreeFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace zw::collision;
using namespace zw::collision::test;

namespace
{

struct Outcome
{
    int result;
    std::string text;
};

template <typename Tree> Outcome Check(const Tree& tree)
{
    fflush(stdout);
    testing::internal::CaptureStdout();
    const int result = tree.Validate();
    fflush(stdout);
    return Outcome{result, testing::internal::GetCapturedStdout()};
}

// Root 0 splits x at 5 over [0, 10]^3; branch 1 (left) splits y, branch 2 (right) splits z; four
// leaves of 2 entries each at 0, 2, 4, 6.
std::vector<BranchNode> Valid()
{
    return {Node(0, 0, Branch(1), Branch(2), 5, 5), Node(0, 1, Leaf(2, 0), Leaf(2, 2), 5, 5),
            Node(0, 2, Leaf(2, 4), Leaf(2, 6), 5, 5)};
}

const BoundingBox World = Box(0, 0, 0, 10, 10, 10);

} // namespace

TEST(KDTreeValidate, TreesWithoutBranchNodesAreOneLeaf)
{
    for (uint32_t entries : {0u, 1u, 9u})
    {
        HandTree t({}, entries, World);
        const Outcome o = Check(t.tree);
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(o.text, "");
    }
}

TEST(KDTreeValidate, AWellFormedTreePassesSilently)
{
    HandTree t(Valid(), 8, World);
    const Outcome o = Check(t.tree);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.text, "");
}

TEST(KDTreeValidate, RootNamingAParentGivesOnlyTheRootMessage)
{
    std::vector<BranchNode> nodes = Valid();
    nodes[0].m_parent = 5;
    nodes[1].m_axis = 9; // never reached
    HandTree t(nodes, 8, World);
    const Outcome o = Check(t.tree);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.text,
              "KDTree root Branchnode (node 0) is not its parent (node 5)- Could be KDSubTree");
}

TEST(KDTreeValidate, SwappedSiblingNumbersStopAtTheFirstReached)
{
    std::vector<BranchNode> nodes = Valid();
    std::swap(nodes[0].m_childRefs[0], nodes[0].m_childRefs[1]);
    nodes[2].m_axis = 7; // a fault that the walk never reaches
    HandTree t(nodes, 8, World);
    const Outcome o = Check(t.tree);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.text, "Branch node index 2 is invalid (referenced from node 0).");
}

// A reference to the next number past the node array is refused before the node is read; the
// vector holds exactly the one node, so the sanitizer builds would see a read beyond it.
TEST(KDTreeValidate, ABranchNumberBeyondTheNodeArrayIsRefusedAlone)
{
    HandTree t({Node(0, 0, Branch(1), Leaf(2, 0), 5, 5)}, 2, World);
    const Outcome o = Check(t.tree);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.text, "Branch node index 1 is invalid (referenced from node 0).");
}

TEST(KDTreeValidate, ParentAndAxisFaultsAreReportedAndTheWalkGoesOn)
{
    std::vector<BranchNode> nodes = Valid();
    nodes[1].m_parent = 2;
    nodes[2].m_axis = 3;
    nodes[2].m_childRefs[1] = Leaf(2, 1); // before entry 4
    HandTree t(nodes, 8, World);
    const Outcome o = Check(t.tree);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.text, "Branch node 1 has invalid parent index."
                      "Branch node 2 has invalid split axis 3."
                      "Invalid leaf entry index (referenced from node 2).");
}

TEST(KDTreeValidate, AxisIsReadAsAllThirtyTwoBits)
{
    std::vector<BranchNode> nodes = Valid();
    nodes[0].m_axis = 0x80000000u;
    HandTree t(nodes, 8, World);
    const Outcome o = Check(t.tree);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.text, "Branch node 0 has invalid split axis -2147483648.");
}

TEST(KDTreeValidate, ExtentChecksAlongTheAxis)
{
    struct Case
    {
        float leftMax, rightMin;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {5, 5, 1, ""},
        {0, 10, 1, ""}, // equal to the region's bounds
        {10, 0, 1, ""}, // overlapping children
        {-1, 5, 0,
         "Branch node 0 does not completely enclose its left child extent.\n"
         "left child extent = 0.000000 \n Branch node extent = -1.000000 \n"},
        {5, 10.5f, 0,
         "Branch node 0 does not completely enclose its right child extent.\n"
         "right child extent = 10.000000 \n Branch node extent = 10.500000 \n"},
        {12, -2.25f, 0,
         "Branch node 0 does not completely enclose its left child extent.\n"
         "left child extent = 0.000000 \n Branch node extent = -2.250000 \n"
         "Branch node 0 does not completely enclose its right child extent.\n"
         "right child extent = 10.000000 \n Branch node extent = 12.000000 \n"},
    };
    for (const Case& c : cases)
    {
        HandTree t({Node(0, 0, Leaf(1, 0), Leaf(1, 1), c.leftMax, c.rightMin)}, 2, World);
        const Outcome o = Check(t.tree);
        EXPECT_EQ(o.result, c.result) << c.leftMax << " " << c.rightMin;
        EXPECT_EQ(o.text, c.text);
    }
}

TEST(KDTreeValidate, NaNExtentsNeverFailACheck)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    HandTree t({Node(0, 1, Leaf(1, 0), Leaf(1, 1), nan, nan)}, 2, World);
    EXPECT_EQ(Check(t.tree).result, 1);
}

TEST(KDTreeValidate, ChildRegionsNarrowDownTheWalk)
{
    // The left child's region ends at x = 5: its own split at 6 is outside.
    std::vector<BranchNode> nodes = {Node(0, 0, Branch(1), Leaf(2, 2), 5, 5),
                                     Node(0, 0, Leaf(1, 0), Leaf(1, 1), 6, 6)};
    HandTree t(nodes, 4, World);
    const Outcome o = Check(t.tree);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.text, "Branch node 1 does not completely enclose its right child extent.\n"
                      "right child extent = 5.000000 \n Branch node extent = 6.000000 \n");
}

TEST(KDTreeValidate, LeafOrderAndSum)
{
    struct Case
    {
        NodeRef a, b, c, d;
        uint32_t entries;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {Leaf(2, 0), Leaf(2, 2), Leaf(2, 4), Leaf(2, 6), 8, 1, ""},
        {Leaf(2, 0), Leaf(0, 0), Leaf(2, 5), Leaf(2, 9), 6, 1, ""}, // gaps and an empty leaf
        {Leaf(2, 0), Leaf(2, 1), Leaf(2, 4), Leaf(2, 6), 8, 0,
         "Invalid leaf entry index (referenced from node 1)."},
        {Leaf(2, 0), Leaf(2, 2), Leaf(2, 6), Leaf(2, 4), 8, 0,
         "Invalid leaf entry index (referenced from node 2)."},
        {Leaf(2, 0), Leaf(2, 2), Leaf(2, 4), Leaf(2, 6), 9, 0,
         "Sum of leaf entry counts does not match actual number of entries"},
        {Leaf(2, 0), Leaf(2, 2), Leaf(2, 4), Leaf(3, 6), 8, 0,
         "Sum of leaf entry counts does not match actual number of entries"},
        // Counts that wrap around 32 bits do not add up to a small tree.
        {Leaf(0xFFFFFFF0u, 0), Leaf(0x10, 0xFFFFFFF0u), Leaf(0, 0), Leaf(0, 0), 0, 0,
         "Sum of leaf entry counts does not match actual number of entries"},
    };
    for (const Case& c : cases)
    {
        std::vector<BranchNode> nodes = Valid();
        nodes[1].m_childRefs[0] = c.a;
        nodes[1].m_childRefs[1] = c.b;
        nodes[2].m_childRefs[0] = c.c;
        nodes[2].m_childRefs[1] = c.d;
        HandTree t(nodes, c.entries, World);
        const Outcome o = Check(t.tree);
        EXPECT_EQ(o.result, c.result) << c.text;
        EXPECT_EQ(o.text, c.text);
    }
}

// 32 branch nodes on one path need all 33 slots of the walk; one more is refused, silently,
// instead of pushing past the stack.
TEST(KDTreeValidate, PathsLongerThanTheStackAllowsAreRefused)
{
    HandTree fits(LeftChain(32), 33, Box(0, 0, 0, 100, 100, 100));
    EXPECT_EQ(Check(fits.tree).result, 1);
    HandTree deep(LeftChain(33), 34, Box(0, 0, 0, 100, 100, 100));
    const Outcome o = Check(deep.tree);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.text, "");
}

TEST(KDTreeValidate, NodeCountWithoutNodesIsRefused)
{
    KDTree tree;
    tree.Initialize(3, 4, World, nullptr);
    EXPECT_EQ(Check(tree).result, 0);
}

// ---- sub-trees ----

namespace
{

// Whole-tree nodes 0..4: node 0 outside the sub-tree; the sub-tree holds nodes 1..3 (offset 1):
// local root 1 (parent 0, outside), its children 2 and 3.
std::vector<BranchNode> WithSubTree()
{
    return {Node(0, 0, Branch(1), Leaf(1, 6), 8, 8), Node(0, 0, Branch(2), Branch(3), 5, 5),
            Node(1, 1, Leaf(1, 0), Leaf(1, 1), 5, 5), Node(1, 1, Leaf(2, 2), Leaf(2, 4), 5, 5)};
}

KDSubTree SubTreeOf(const KDTree& whole, uint32_t offset, uint32_t numBranchNodes,
                    uint32_t numEntries)
{
    KDSubTree sub;
    sub.Initialize(&whole, offset, numBranchNodes, numEntries, 0, Box(0, 0, 0, 8, 10, 10));
    return sub;
}

} // namespace

TEST(KDSubTreeValidate, ARootMayNameAForeignParentButNoOtherNode)
{
    HandTree whole(WithSubTree(), 7, World);
    KDSubTree sub = SubTreeOf(whole.tree, 1, 3, 6);
    Outcome o = Check(sub);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.text, "") << "sub-trees print nothing";

    whole.nodes[3].m_parent = 0;
    o = Check(sub);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.text, "");
}

TEST(KDSubTreeValidate, OnlyNonEmptyChildrenHaveTheirExtentChecked)
{
    HandTree whole(WithSubTree(), 7, World);
    KDSubTree sub = SubTreeOf(whole.tree, 1, 3, 5);
    whole.nodes[3].m_childRefs[0] = Leaf(0, 2);
    whole.nodes[3].m_childRefs[1] = Leaf(3, 2);
    whole.nodes[3].m_extents[0] = -50; // empty left child: not checked
    EXPECT_EQ(Check(sub).result, 1);
    whole.nodes[3].m_extents[1] = 50; // right child holds entries
    EXPECT_EQ(Check(sub).result, 0);
    whole.nodes[3].m_extents[1] = 5;
    whole.nodes[3].m_childRefs[0] = Leaf(1, 1); // now checked, and out of order as well
    EXPECT_EQ(Check(sub).result, 0);
}

TEST(KDSubTreeValidate, OrderSumAxisAndIndexRules)
{
    HandTree whole(WithSubTree(), 7, World);
    KDSubTree sub = SubTreeOf(whole.tree, 1, 3, 6);
    EXPECT_EQ(Check(sub).result, 1);
    sub.m_numEntries = 7;
    EXPECT_EQ(Check(sub).result, 0) << "sum";
    sub.m_numEntries = 6;
    whole.nodes[2].m_axis = 3;
    EXPECT_EQ(Check(sub).result, 0) << "axis";
    whole.nodes[2].m_axis = 1;
    sub.m_numBranchNodes = 2; // node 3 lies beyond the sub-tree's nodes
    EXPECT_EQ(Check(sub).result, 0) << "index";
    sub.m_numBranchNodes = 3;
    std::swap(whole.nodes[1].m_childRefs[0], whole.nodes[1].m_childRefs[1]);
    EXPECT_EQ(Check(sub).result, 0) << "order";
}

TEST(KDSubTreeValidate, ASubTreeWithoutBranchNodesIsOneLeaf)
{
    HandTree whole(WithSubTree(), 7, World);
    KDSubTree sub = SubTreeOf(whole.tree, 9, 0, 4);
    EXPECT_EQ(Check(sub).result, 1);
}

TEST(KDTreeWithSubTreesValidate, StopsAtTheFirstFailingSubTree)
{
    HandTree whole(WithSubTree(), 7, World);
    KDTreeWithSubTrees tree;
    static_cast<KDTree&>(tree) = whole.tree;
    KDSubTree subs[3] = {SubTreeOf(whole.tree, 1, 3, 6), SubTreeOf(whole.tree, 1, 3, 6),
                         SubTreeOf(whole.tree, 1, 3, 6)};
    tree.m_subTrees = subs;
    tree.m_numSubTrees = 3;
    EXPECT_EQ(Check(tree).result, 1);

    subs[1].m_numEntries = 99;
    // The third would be unreadable: examining it would fault.
    subs[2].m_branchNodes = reinterpret_cast<BranchNode*>(uintptr_t(16));
    EXPECT_EQ(Check(tree).result, 0);

    tree.m_numSubTrees = 0;
    tree.m_subTrees = nullptr;
    EXPECT_EQ(Check(tree).result, 1);
    tree.m_numSubTrees = 2;
    EXPECT_EQ(Check(tree).result, 0) << "a count without an array";
}

TEST(KDTreeWithSubTreesValidate, AFailingTreeExaminesNoSubTree)
{
    HandTree whole(WithSubTree(), 7, World);
    KDTreeWithSubTrees tree;
    static_cast<KDTree&>(tree) = whole.tree;
    tree.m_numEntries = 1;
    KDSubTree bad = SubTreeOf(whole.tree, 1, 3, 6);
    bad.m_branchNodes = reinterpret_cast<BranchNode*>(uintptr_t(16));
    tree.m_subTrees = &bad;
    tree.m_numSubTrees = 1;
    const Outcome o = Check(tree);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.text, "Sum of leaf entry counts does not match actual number of entries");
}
