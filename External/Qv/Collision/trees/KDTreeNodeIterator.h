// A depth-first walk over the branch nodes and leaves of a KD-tree with an explicit stack, without
// recursion or allocation. The iterator only keeps the stack: the caller pops a node, looks at it
// and pushes the children it wants, each with a region of its own choosing.
//
// The stack holds 33 pending nodes, enough for any tree whose paths hold at most 32 branch nodes
// (the builder's trees) when each step pops one node and pushes at most its two children. A push
// beyond that is refused: it ends the walk, sets the overflow flag and asserts in debug builds.
#pragma once

#include "External/Qv/Collision/trees/KDTree.h"

#include <cstdint>

namespace zw::collision
{

struct alignas(16) KDTreeNodeBox
{
    // Carried unchanged; the library's users store the local number of the referring branch node.
    uint32_t m_referrer = 0;
    BoundingBox m_bbox{Vector3(0, 0, 0, 0), Vector3(0, 0, 0, 0)};

    KDTreeNodeBox() = default;
    KDTreeNodeBox(uint32_t referrer, const BoundingBox& bbox) : m_referrer(referrer), m_bbox(bbox)
    {
    }
};

struct alignas(16) KDTreeStackEntry
{
    NodeRef m_nodeRef;
    KDTreeNodeBox m_nodeBox;
};

class KDTreeNodeIterator
{
public:
    static constexpr uint32_t StackCapacity = 33;

    // Walks tree (only its leading fields are read, so a KDSubTree walks the same way) from its
    // root with the root's box; branchIndexOffset is the number of the tree's first branch node.
    KDTreeNodeIterator(const KDTree* tree, const KDTreeNodeBox& nodeBox,
                       uint32_t branchIndexOffset);

    // Makes the root the only pending node and m_current {0, 0xFFFFFFFF}.
    void Reset(const KDTreeNodeBox& nodeBox);
    // False with nothing changed when no node is pending; otherwise the top node becomes current
    // and its box is copied out.
    bool Pop(KDTreeNodeBox* nodeBox);
    // Pushes child slot (0 left, 1 right) of the current branch node with nodeBox. False when the
    // stack is full: the walk then ends and HasOverflowed answers true.
    bool PushChild(uint32_t slot, const KDTreeNodeBox& nodeBox);
    bool IsBranch() const { return m_current.m_content == NodeRef::BranchContent; }
    uint32_t GetBranchIndex() const { return m_current.m_index - m_branchIndexOffset; }
    void GetLeafEntries(uint32_t* firstEntry, uint32_t* entryCount) const
    {
        *firstEntry = m_current.m_index;
        *entryCount = m_current.m_content;
    }
    uint32_t GetStackCount() const { return m_stackCount; }
    bool HasOverflowed() const { return m_overflowed; }
    KDTreeNodeIterator* GetIterator() { return this; }

private:
    const KDTree* m_tree;
    KDTreeStackEntry m_stack[StackCapacity];
    uint32_t m_stackCount;
    uint32_t m_branchIndexOffset;
    NodeRef m_current;
    bool m_overflowed;
};

} // namespace zw::collision
