// KD-trees for the tree tests, fuzz targets and benchmarks: a tree record over a vector of branch
// nodes, made by hand or by the builder, and an allocator that counts and can refuse.
#pragma once

#include "External/Qv/Allocator/ICoreAllocator.h"
#include "External/Qv/Collision/trees/KDTree.h"
#include "External/Qv/Collision/trees/KDTreeBuilder.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace zw::collision::test
{

inline NodeRef Branch(uint32_t index)
{
    return NodeRef{NodeRef::BranchContent, index};
}

inline NodeRef Leaf(uint32_t count, uint32_t first)
{
    return NodeRef{count, first};
}

inline BranchNode Node(uint32_t parent, uint32_t axis, NodeRef left, NodeRef right, float leftMax,
                       float rightMin)
{
    return BranchNode{parent, axis, {left, right}, {leftMax, rightMin}};
}

inline BoundingBox Box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return BoundingBox(zw::math::vpu::Vector3(x0, y0, z0), zw::math::vpu::Vector3(x1, y1, z1));
}

struct HandTree
{
    std::vector<BranchNode> nodes;
    KDTree tree;

    HandTree(std::vector<BranchNode> branchNodes, uint32_t numEntries, const BoundingBox& bbox)
        : nodes(std::move(branchNodes))
    {
        tree.Initialize(uint32_t(nodes.size()), numEntries, bbox,
                        nodes.empty() ? nullptr : nodes.data());
    }
    HandTree(const HandTree&) = delete;
    HandTree& operator=(const HandTree&) = delete;
};

// A chain of depth branch nodes along x over [0, 100]: each node's left child is the next node and
// its right child a leaf of one entry (depth + 1 entries in walk order), so a walk that keeps both
// children needs depth + 1 slots.
inline std::vector<BranchNode> LeftChain(uint32_t depth)
{
    std::vector<BranchNode> nodes;
    for (uint32_t i = 0; i < depth; ++i)
    {
        const NodeRef left = i + 1 < depth ? Branch(i + 1) : Leaf(1, 0);
        nodes.push_back(Node(i == 0 ? 0 : i - 1, 0, left, Leaf(1, depth - i), 100.0f, 0.0f));
    }
    return nodes;
}

// Counts live blocks and bytes, records the order of frees, and refuses allocation number
// failAt (1-based; 0 never).
class CountingAllocator final : public Qv::Allocator::ICoreAllocator
{
public:
    void* Alloc(size_t size, const char*, uint32_t, uint32_t alignment, uint32_t) override
    {
        ++allocations;
        alignments.push_back(alignment);
        if (failAt != 0 && allocations == failAt)
            return nullptr;
        if (size == 0)
            ++zeroSized;
        void* p = std::aligned_alloc(16, (size + 15) & ~size_t(15));
        if (p != nullptr)
            ++live;
        return p;
    }
    void* Alloc(size_t size, const char* name, uint32_t flags) override
    {
        return Alloc(size, name, flags, 16, 0);
    }
    void Free(void* block, size_t size) override
    {
        freeSizes.push_back(size);
        freed.push_back(block);
        if (block != nullptr)
            --live;
        std::free(block);
    }

    uint32_t failAt = 0;
    uint32_t allocations = 0;
    uint32_t zeroSized = 0;
    int64_t live = 0;
    std::vector<uint32_t> alignments;
    std::vector<size_t> freeSizes;
    std::vector<void*> freed;
};

// The caller's order after a successful BuildTree: a tree for (m_numNodes - 1) / 2 branch nodes
// with the root's box, its branch nodes written by the builder.
inline std::unique_ptr<HandTree> WriteTree(const KDTreeBuilder& builder, uint32_t numEntries)
{
    const uint32_t numBranchNodes = builder.m_numNodes == 0 ? 0 : (builder.m_numNodes - 1) / 2;
    auto tree = std::make_unique<HandTree>(std::vector<BranchNode>(numBranchNodes), numEntries,
                                           builder.GetRootBox());
    if (!builder.WriteBranchNodes(&tree->tree))
        return nullptr;
    return tree;
}

} // namespace zw::collision::test
