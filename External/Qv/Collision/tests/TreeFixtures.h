// Small hand-made KD-trees for the tree tests: a tree record over a vector of branch nodes.
#pragma once

#include "External/Qv/Collision/trees/KDTree.h"

#include <cstdint>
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

} // namespace zw::collision::test
