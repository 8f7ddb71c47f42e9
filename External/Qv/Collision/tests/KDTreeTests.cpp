#include "External/Qv/Collision/trees/KDTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace zw::collision;
using zw::math::vpu::Vector3;

namespace
{

uintptr_t Address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

BoundingBox UnitBox()
{
    return BoundingBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));
}

} // namespace

TEST(KDTreeRecord, PointerFreeRecordsKeepTheirBytes)
{
    EXPECT_EQ(sizeof(BranchNode), 32u);
    EXPECT_EQ(sizeof(NodeRef), 8u);
    EXPECT_EQ(sizeof(EntryBox), 24u);
    EXPECT_EQ(alignof(KDTree), 16u);
}

TEST(KDTreeRecord, MemoryRequirementIsRecordPlusNodes)
{
    for (uint32_t n : {0u, 1u, 3u, 100u})
    {
        MemoryRequirement r = KDTree::GetMemoryRequirement(n);
        EXPECT_EQ(r.size, sizeof(KDTree) + sizeof(BranchNode) * n) << n;
        EXPECT_EQ(r.alignment, 16u);
    }
}

TEST(KDTreeRecord, InitializeInMemoryPlacesNodesAfterRecord)
{
    alignas(16) unsigned char memory[sizeof(KDTree) + 4 * sizeof(BranchNode)];
    EXPECT_EQ(KDTree::InitializeInMemory(MemoryBlock(), 4, 9, UnitBox()), nullptr);
    EXPECT_EQ(KDTree::InitializeInMemory(MemoryBlock(memory + 8), 4, 9, UnitBox()), nullptr);

    KDTree* tree = KDTree::InitializeInMemory(MemoryBlock(memory), 4, 9, UnitBox());
    ASSERT_EQ(static_cast<void*>(tree), memory);
    EXPECT_EQ(tree->m_numBranchNodes, 4u);
    EXPECT_EQ(tree->m_numEntries, 9u);
    EXPECT_EQ(tree->m_bbox.m_max.X(), 1.0f);
    // The first 16-aligned address after the record.
    EXPECT_EQ(Address(tree->m_branchNodes),
              (Address(memory) + sizeof(KDTree) + 15) & ~uintptr_t(15));
    EXPECT_LE(Address(tree->m_branchNodes + 4),
              Address(memory) + KDTree::GetMemoryRequirement(4).size);

    tree = KDTree::InitializeInMemory(MemoryBlock(memory), 0, 3, UnitBox());
    EXPECT_EQ(tree->m_branchNodes, nullptr);
    EXPECT_EQ(tree->m_numEntries, 3u);
}

TEST(KDTreeRecord, SubTreeInitializePointsIntoTheWholeTree)
{
    alignas(16) BranchNode nodes[8] = {};
    KDTree tree;
    tree.Initialize(8, 20, UnitBox(), nodes);
    KDSubTree sub;
    sub.m_unusedWords[0] = 0xDEADBEEF;
    sub.Initialize(&tree, 5, 2, 6, 11, BoundingBox(Vector3(0, 0, 0), Vector3(1, 2, 3)));
    EXPECT_EQ(Address(sub.m_branchNodes) - Address(tree.m_branchNodes), 5 * sizeof(BranchNode));
    EXPECT_EQ(Address(sub.m_branchNodes) - Address(tree.m_branchNodes), 160u);
    EXPECT_EQ(sub.m_branchIndexOffset, 5u);
    EXPECT_EQ(sub.m_numBranchNodes, 2u);
    EXPECT_EQ(sub.m_numEntries, 6u);
    EXPECT_EQ(sub.m_rootLeafFirstEntry, 11u);
    EXPECT_EQ(sub.m_bbox.m_max.Z(), 3.0f);
    EXPECT_EQ(sub.m_unusedWords[0], 0xDEADBEEFu);
}

TEST(KDTreeRecord, WithSubTreesLayoutTable)
{
    const struct
    {
        uint32_t nodes, subTrees;
    } cases[] = {{0, 0}, {3, 0}, {0, 2}, {3, 2}, {1, 1}, {7, 5}};
    for (const auto& c : cases)
    {
        const KDTreeWithSubTrees::Counts counts{c.nodes, c.subTrees};
        const MemoryRequirement r = KDTreeWithSubTrees::GetMemoryRequirement(counts);
        EXPECT_EQ(r.alignment, 16u);
        // The sum of the sizeof-based parts, the sub-trees at the next 16-byte boundary.
        size_t expected = sizeof(KDTreeWithSubTrees) + sizeof(BranchNode) * c.nodes;
        if (c.subTrees != 0)
            expected = ((expected + 15) & ~size_t(15)) + sizeof(KDSubTree) * c.subTrees;
        EXPECT_EQ(r.size, expected) << c.nodes << " " << c.subTrees;

        std::vector<unsigned char> storage(r.size + 16, 0xCC);
        unsigned char* base =
            reinterpret_cast<unsigned char*>((Address(storage.data()) + 15) & ~uintptr_t(15));
        KDTreeWithSubTrees* tree =
            KDTreeWithSubTrees::InitializeInMemory(MemoryBlock(base), counts);
        ASSERT_EQ(static_cast<void*>(tree), base);
        EXPECT_EQ(tree->m_numBranchNodes, 0u);
        EXPECT_EQ(tree->m_numSubTrees, c.subTrees);
        const uintptr_t begin = Address(base), end = begin + r.size;
        uintptr_t nodesEnd = begin + sizeof(KDTreeWithSubTrees);
        if (c.nodes == 0)
        {
            EXPECT_EQ(tree->m_branchNodes, nullptr);
        }
        else
        {
            EXPECT_EQ(Address(tree->m_branchNodes) % 16, 0u);
            EXPECT_GE(Address(tree->m_branchNodes), begin + sizeof(KDTreeWithSubTrees));
            nodesEnd = Address(tree->m_branchNodes + c.nodes);
            EXPECT_LE(nodesEnd, end);
        }
        if (c.subTrees == 0)
        {
            EXPECT_EQ(tree->m_subTrees, nullptr);
        }
        else
        {
            EXPECT_EQ(Address(tree->m_subTrees) % 16, 0u);
            EXPECT_GE(Address(tree->m_subTrees), nodesEnd);
            EXPECT_LE(Address(tree->m_subTrees + c.subTrees), end);
            for (uint32_t i = 0; i < c.subTrees; ++i)
                EXPECT_EQ(tree->m_subTrees[i].m_numBranchNodes, 0u);
        }
    }
    EXPECT_EQ(KDTreeWithSubTrees::InitializeInMemory(MemoryBlock(), {3, 2}), nullptr);
}

TEST(KDTreeRecord, WithSubTreesInitializeZeroesCounts)
{
    alignas(16) BranchNode nodes[4];
    alignas(16) KDSubTree subs[3];
    for (auto& s : subs)
        s.m_numBranchNodes = 77;
    KDTreeWithSubTrees tree;
    tree.m_numBranchNodes = 99;
    EXPECT_EQ(tree.Initialize(nodes, subs, 3), &tree);
    EXPECT_EQ(tree.m_branchNodes, nodes);
    EXPECT_EQ(tree.m_subTrees, subs);
    EXPECT_EQ(tree.m_numSubTrees, 3u);
    EXPECT_EQ(tree.m_numBranchNodes, 0u);
    for (auto& s : subs)
        EXPECT_EQ(s.m_numBranchNodes, 0u);
}
