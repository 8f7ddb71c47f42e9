#include "External/Qv/Collision/trees/KDTree.h"

#include <new>

namespace zw::collision
{

namespace
{

constexpr size_t RoundUp16(size_t n)
{
    return (n + 15u) & ~size_t(15u);
}

// Offsets of the node array and the sub-tree array, and the total size.
struct SubTreeLayout
{
    size_t nodes;
    size_t subTrees;
    size_t size;
};

SubTreeLayout LayOut(const KDTreeWithSubTrees::Counts& counts)
{
    SubTreeLayout layout;
    layout.nodes = RoundUp16(sizeof(KDTreeWithSubTrees));
    layout.size = layout.nodes + sizeof(BranchNode) * size_t(counts.numBranchNodes);
    layout.subTrees = RoundUp16(layout.size);
    if (counts.numSubTrees != 0)
        layout.size = layout.subTrees + sizeof(KDSubTree) * size_t(counts.numSubTrees);
    return layout;
}

} // namespace

void KDTree::Initialize(uint32_t numBranchNodes, uint32_t numEntries, const BoundingBox& bbox,
                        BranchNode* branchNodes)
{
    m_numBranchNodes = numBranchNodes;
    m_numEntries = numEntries;
    m_bbox = bbox;
    m_branchNodes = branchNodes;
}

MemoryRequirement KDTree::GetMemoryRequirement(uint32_t numBranchNodes)
{
    return {RoundUp16(sizeof(KDTree)) + sizeof(BranchNode) * size_t(numBranchNodes),
            alignof(KDTree)};
}

KDTree* KDTree::InitializeInMemory(const MemoryBlock& memory, uint32_t numBranchNodes,
                                   uint32_t numEntries, const BoundingBox& bbox)
{
    void* address = UsableAddress(memory);
    if (address == nullptr)
        return nullptr;
    auto* tree = ::new (address) KDTree;
    BranchNode* nodes = nullptr;
    if (numBranchNodes != 0)
        nodes =
            reinterpret_cast<BranchNode*>(static_cast<char*>(address) + RoundUp16(sizeof(KDTree)));
    tree->Initialize(numBranchNodes, numEntries, bbox, nodes);
    return tree;
}

void KDSubTree::Initialize(const KDTree* tree, uint32_t branchIndex, uint32_t numBranchNodes,
                           uint32_t numEntries, uint32_t rootLeafFirstEntry,
                           const BoundingBox& bbox)
{
    KDTree::Initialize(numBranchNodes, numEntries, bbox, tree->m_branchNodes + branchIndex);
    m_branchIndexOffset = branchIndex;
    m_rootLeafFirstEntry = rootLeafFirstEntry;
}

MemoryRequirement KDTreeWithSubTrees::GetMemoryRequirement(const Counts& counts)
{
    return {LayOut(counts).size, alignof(KDTreeWithSubTrees)};
}

KDTreeWithSubTrees* KDTreeWithSubTrees::Initialize(BranchNode* branchNodes, KDSubTree* subTrees,
                                                   uint32_t numSubTrees)
{
    m_branchNodes = branchNodes;
    m_numBranchNodes = 0;
    m_numSubTrees = numSubTrees;
    m_subTrees = subTrees;
    for (uint32_t i = 0; i < numSubTrees; ++i)
        subTrees[i].m_numBranchNodes = 0;
    return this;
}

KDTreeWithSubTrees* KDTreeWithSubTrees::InitializeInMemory(const MemoryBlock& memory,
                                                           const Counts& counts)
{
    void* address = UsableAddress(memory);
    if (address == nullptr)
        return nullptr;
    const SubTreeLayout layout = LayOut(counts);
    char* base = static_cast<char*>(address);
    auto* tree = ::new (address) KDTreeWithSubTrees;
    BranchNode* nodes =
        counts.numBranchNodes != 0 ? reinterpret_cast<BranchNode*>(base + layout.nodes) : nullptr;
    KDSubTree* subTrees = nullptr;
    if (counts.numSubTrees != 0)
    {
        // One object per element: array placement new may keep a prefix of its own.
        subTrees = reinterpret_cast<KDSubTree*>(base + layout.subTrees);
        for (uint32_t i = 0; i < counts.numSubTrees; ++i)
            ::new (&subTrees[i]) KDSubTree;
    }
    return tree->Initialize(nodes, subTrees, counts.numSubTrees);
}

} // namespace zw::collision
