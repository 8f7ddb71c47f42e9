#include "External/Qv/Collision/trees/KDTreeNodeIterator.h"

#include <cassert>

namespace zw::collision
{

KDTreeNodeIterator::KDTreeNodeIterator(const KDTree* tree, const KDTreeNodeBox& nodeBox,
                                       uint32_t branchIndexOffset)
    : m_tree(tree), m_stackCount(0), m_branchIndexOffset(branchIndexOffset)
{
    Reset(nodeBox);
}

void KDTreeNodeIterator::Reset(const KDTreeNodeBox& nodeBox)
{
    if (m_tree->m_numBranchNodes != 0)
        m_stack[0].m_nodeRef = {NodeRef::BranchContent, m_branchIndexOffset};
    else
        m_stack[0].m_nodeRef = {m_tree->m_numEntries, m_branchIndexOffset};
    m_stack[0].m_nodeBox = nodeBox;
    m_stackCount = 1;
    m_current = {0, NodeRef::BranchContent};
    m_overflowed = false;
}

bool KDTreeNodeIterator::Pop(KDTreeNodeBox* nodeBox)
{
    if (m_stackCount == 0)
        return false;
    --m_stackCount;
    *nodeBox = m_stack[m_stackCount].m_nodeBox;
    m_current = m_stack[m_stackCount].m_nodeRef;
    return true;
}

bool KDTreeNodeIterator::PushChild(uint32_t slot, const KDTreeNodeBox& nodeBox)
{
    if (m_stackCount >= StackCapacity)
    {
        assert(!"KD-tree walk deeper than its stack");
        m_overflowed = true;
        m_stackCount = 0;
        return false;
    }
    const BranchNode& branch = m_tree->m_branchNodes[GetBranchIndex()];
    m_stack[m_stackCount].m_nodeRef = branch.m_childRefs[slot & 1u];
    m_stack[m_stackCount].m_nodeBox = nodeBox;
    ++m_stackCount;
    return true;
}

} // namespace zw::collision
