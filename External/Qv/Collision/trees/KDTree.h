// KD-tree records: a binary tree of axis-aligned splits kept as one flat array of branch nodes in
// depth-first pre-order (root 0, left subtree first). Leaves are not nodes: a branch node's child
// reference names either another branch node or a contiguous range of entry positions.
//
// Built in caller memory, a tree's branch nodes start at the first 16-aligned address after the
// record; a tree cut into sub-trees keeps its sub-tree records after the nodes, 16-aligned. Sizes
// come from the records' own sizes. The pointer-free records keep their exact bytes.
#pragma once

#include "External/Qv/Collision/trees/EntryBox.h"
#include "External/Qv/Collision/volumes/BoundingBox.h"
#include "External/Qv/Collision/volumes/MemoryBlock.h"

#include <cstddef>
#include <cstdint>

namespace zw::collision
{

// A child: a branch node (m_content 0xFFFFFFFF, m_index its number) or a leaf of m_content entries
// starting at position m_index.
struct NodeRef
{
    static constexpr uint32_t BranchContent = 0xFFFFFFFFu;
    uint32_t m_content;
    uint32_t m_index;
};

struct BranchNode
{
    uint32_t m_parent;
    uint32_t m_axis;
    NodeRef m_childRefs[2];
    // The left child's upper bound and the right child's lower bound along m_axis.
    float m_extents[2];
};

static_assert(sizeof(NodeRef) == 8);
static_assert(sizeof(BranchNode) == 32 && offsetof(BranchNode, m_childRefs) == 8 &&
              offsetof(BranchNode, m_extents) == 24);

struct MemoryRequirement
{
    size_t size;
    size_t alignment;
};

struct alignas(16) KDTree
{
    BranchNode* m_branchNodes;
    uint32_t m_numBranchNodes;
    uint32_t m_numEntries;
    uint32_t m_unused;
    BoundingBox m_bbox;

    void Initialize(uint32_t numBranchNodes, uint32_t numEntries, const BoundingBox& bbox,
                    BranchNode* branchNodes);
    static MemoryRequirement GetMemoryRequirement(uint32_t numBranchNodes);
    // Builds the tree at the block's address (null, building nothing, for a missing or
    // misaligned address); its nodes follow it, or m_branchNodes is null for none.
    static KDTree* InitializeInMemory(const MemoryBlock& memory, uint32_t numBranchNodes,
                                      uint32_t numEntries, const BoundingBox& bbox);
    // 1 when the tree is well formed, else 0; prints a line to standard output for each fault it
    // reaches. Meant for loaded data: it never reads past m_numBranchNodes nodes.
    int Validate() const;
};

struct alignas(16) KDSubTree : KDTree
{
    // Whole-tree number of the sub-tree's first branch node; references inside carry whole-tree
    // numbers, so a node's local number is its number minus this.
    uint32_t m_branchIndexOffset;
    uint32_t m_rootLeafFirstEntry;
    uint32_t m_unusedWords[2];

    void Initialize(const KDTree* tree, uint32_t branchIndex, uint32_t numBranchNodes,
                    uint32_t numEntries, uint32_t rootLeafFirstEntry, const BoundingBox& bbox);
    // The same walk as KDTree::Validate over the sub-tree's own numbering, silently: 1 or 0.
    int Validate() const;
};

struct alignas(16) KDTreeWithSubTrees : KDTree
{
    uint32_t m_numSubTrees;
    KDSubTree* m_subTrees;
    uint32_t m_unusedWords[2];

    struct Counts
    {
        uint32_t numBranchNodes;
        uint32_t numSubTrees;
    };

    static MemoryRequirement GetMemoryRequirement(const Counts& counts);
    // Stores the arrays and the sub-tree count; zeroes the node counts of the tree and of every
    // sub-tree (the owner fills them afterwards).
    KDTreeWithSubTrees* Initialize(BranchNode* branchNodes, KDSubTree* subTrees,
                                   uint32_t numSubTrees);
    // Builds the record at the block's address with its nodes and sub-trees laid out after it as
    // GetMemoryRequirement counts them; null for a missing or misaligned address.
    static KDTreeWithSubTrees* InitializeInMemory(const MemoryBlock& memory, const Counts& counts);
    // KDTree::Validate, then the sub-trees in order until the first that fails; 0 at once for a
    // sub-tree count without a sub-tree array.
    int Validate() const;
};

} // namespace zw::collision
