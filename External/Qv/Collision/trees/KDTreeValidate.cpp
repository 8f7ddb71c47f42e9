// Consistency checks of KD-trees from loaded data. One walk serves whole trees and sub-trees: a
// whole tree prints a line for each fault it reaches and goes on, a sub-tree answers silently.
// Two faults end a check at once with 0: a root that names a parent, and a branch node reached
// out of the expected order or beyond the node array. A walk deeper than the node iterator's
// stack is refused too, before it could be accepted unchecked.
#include "External/Qv/Collision/trees/KDTree.h"
#include "External/Qv/Collision/trees/KDTreeNodeIterator.h"

#include <cstdio>

namespace zw::collision
{

namespace
{

// The lowest first entry of the next non-empty leaf and the entry sum are kept in 64 bits, so
// that leaf ranges cannot wrap around into an accepted tree.
int Walk(const KDTree& tree, uint32_t branchIndexOffset, bool subTree)
{
    if (tree.m_numBranchNodes != 0 && tree.m_branchNodes == nullptr)
        return 0;
    int result = 1;
    uint32_t nextBranch = 0;
    uint64_t nextEntry = 0;
    uint64_t entrySum = 0;
    KDTreeNodeIterator it(&tree, KDTreeNodeBox(0, tree.m_bbox), branchIndexOffset);
    KDTreeNodeBox nodeBox;
    while (it.Pop(&nodeBox))
    {
        const uint32_t referrer = nodeBox.m_referrer;
        uint32_t index = 0;
        uint32_t content = 0;
        it.GetLeafEntries(&index, &content);
        if (!it.IsBranch())
        {
            if (content == 0)
                continue;
            if (index < nextEntry)
            {
                if (!subTree)
                    printf("Invalid leaf entry index (referenced from node %d).", int(referrer));
                result = 0;
            }
            nextEntry = uint64_t(index) + content;
            entrySum += content;
            continue;
        }

        const uint32_t i = it.GetBranchIndex();
        if (i != nextBranch || i >= tree.m_numBranchNodes)
        {
            if (!subTree)
                printf("Branch node index %d is invalid (referenced from node %d).", int(i),
                       int(referrer));
            return 0;
        }
        ++nextBranch;
        const BranchNode& node = tree.m_branchNodes[i];
        if (node.m_parent - branchIndexOffset != referrer)
        {
            // A sub-tree's root names a parent outside the sub-tree.
            if (!subTree)
            {
                printf("Branch node %d has invalid parent index.", int(i));
                result = 0;
            }
            else if (i != 0)
            {
                result = 0;
            }
        }

        const uint32_t axis = node.m_axis;
        const float leftMax = node.m_extents[0];
        const float rightMin = node.m_extents[1];
        KDTreeNodeBox right(i, nodeBox.m_bbox);
        KDTreeNodeBox left(i, nodeBox.m_bbox);
        if (axis > 2)
        {
            if (!subTree)
                printf("Branch node %d has invalid split axis %d.", int(i), int(axis));
            result = 0;
            // The children keep the node's region.
        }
        else
        {
            const double lo = nodeBox.m_bbox.m_min.Lane(axis);
            const double hi = nodeBox.m_bbox.m_max.Lane(axis);
            if (!subTree)
            {
                const float smaller = leftMax > rightMin ? rightMin : leftMax;
                const float larger = leftMax > rightMin ? leftMax : rightMin;
                if (lo > double(smaller))
                {
                    printf("Branch node %d does not completely enclose its left child extent.\n",
                           int(i));
                    printf("left child extent = %f \n Branch node extent = %f \n", lo,
                           double(smaller));
                    result = 0;
                }
                if (double(larger) > hi)
                {
                    printf("Branch node %d does not completely enclose its right child extent.\n",
                           int(i));
                    printf("right child extent = %f \n Branch node extent = %f \n", hi,
                           double(larger));
                    result = 0;
                }
            }
            else
            {
                // Only children with entries are checked.
                if (node.m_childRefs[0].m_content != 0 &&
                    (double(leftMax) < lo || double(leftMax) > hi))
                    result = 0;
                if (node.m_childRefs[1].m_content != 0 &&
                    (double(rightMin) < lo || double(rightMin) > hi))
                    result = 0;
            }
            SetElement(&right.m_bbox.m_min, axis, rightMin);
            SetElement(&left.m_bbox.m_max, axis, leftMax);
        }

        if (it.GetStackCount() + 2 > KDTreeNodeIterator::StackCapacity)
            return 0;
        it.PushChild(1, right);
        it.PushChild(0, left);
    }

    if (entrySum != tree.m_numEntries)
    {
        if (!subTree)
            printf("Sum of leaf entry counts does not match actual number of entries");
        result = 0;
    }
    return result;
}

} // namespace

int KDTree::Validate() const
{
    if (m_numBranchNodes != 0 && m_branchNodes != nullptr && m_branchNodes[0].m_parent != 0)
    {
        printf("KDTree root Branchnode (node %d) is not its parent (node %d)- Could be KDSubTree",
               0, int(m_branchNodes[0].m_parent));
        return 0;
    }
    return Walk(*this, 0, false);
}

int KDSubTree::Validate() const
{
    return Walk(*this, m_branchIndexOffset, true);
}

int KDTreeWithSubTrees::Validate() const
{
    int result = KDTree::Validate();
    if (m_numSubTrees != 0 && m_subTrees == nullptr)
        return 0;
    for (uint32_t i = 0; i < m_numSubTrees && result == 1; ++i)
        result = m_subTrees[i].Validate();
    return result;
}

} // namespace zw::collision
