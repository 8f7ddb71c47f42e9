#include "External/Qv/Collision/trees/KDTreeIterators.h"

#include <cassert>

namespace zw::collision
{

namespace
{

// (value - base) * inverse with the product formed in double and rounded to float.
float Parameter(float value, float base, float inverse)
{
    return float(double(value - base) * double(inverse));
}

float Lane(const Vector3& v, uint32_t axis)
{
    return v.Lane(axis);
}

} // namespace

void KDTreeLineIterator::Initialize(const KDTree* tree, const Vector3& start, const Vector3& end,
                                    float fatness)
{
    m_tree = tree;
    m_line.InitFattened(start, end, VecFloat(fatness), tree->m_bbox);
    m_stack[0].tMin = 0.0f;
    m_stack[0].tMax = 1.0f;
    m_branchIndexOffset = 0;
    m_leafCount = 0;
    m_nextEntry = 0;
    m_stackCount = 0;
    m_overflowed = false;

    float tEnter = 0.0f;
    float tExit = 0.0f;
    for (uint32_t a = 0; a < 3; ++a)
    {
        const float t0 = Parameter(Lane(tree->m_bbox.m_min, a) - m_line.margin[a], m_line.base[a],
                                   m_line.inverseDelta[a]);
        const float t1 = Parameter(Lane(tree->m_bbox.m_max, a) + m_line.margin[a], m_line.base[a],
                                   m_line.inverseDelta[a]);
        const float lo = t0 < t1 ? t0 : t1;
        const float hi = t0 < t1 ? t1 : t0;
        tEnter = a == 0 || lo > tEnter ? lo : tEnter;
        tExit = a == 0 || hi < tExit ? hi : tExit;
    }
    const float tMin = double(tEnter) > 0.0 ? tEnter : 0.0f;
    const float tMax = double(tExit) < 1.0 ? tExit : 1.0f;
    m_stack[0].tMin = tMin;
    m_stack[0].tMax = tMax;
    if (double(tMax) > double(tMin))
    {
        if (tree->m_numBranchNodes != 0)
        {
            m_stack[0].node = {NodeRef::BranchContent, 0};
            m_stackCount = 1;
        }
        else
        {
            m_leafCount = tree->m_numEntries;
        }
    }
}

bool KDTreeLineIterator::Push(const NodeRef& node, float tMin, float tMax)
{
    if (m_stackCount >= StackCapacity)
    {
        assert(!"KD-tree line walk deeper than its stack");
        m_overflowed = true;
        m_stackCount = 0;
        m_leafCount = 0;
        return false;
    }
    m_stack[m_stackCount++] = {node, tMin, tMax};
    return true;
}

bool KDTreeLineIterator::NextEntry(uint32_t* entry)
{
    while (m_leafCount == 0)
    {
        if (m_stackCount == 0)
            return false;
        const StackEntry top = m_stack[--m_stackCount];
        if (top.node.m_content != NodeRef::BranchContent)
        {
            m_leafCount = top.node.m_content;
            m_nextEntry = top.node.m_index;
            continue;
        }
        const BranchNode& branch = m_tree->m_branchNodes[top.node.m_index - m_branchIndexOffset];
        const uint32_t a = branch.m_axis;
        const float tLeft = Parameter(branch.m_extents[0] + m_line.margin[a], m_line.base[a],
                                      m_line.inverseDelta[a]);
        const float tRight = Parameter(branch.m_extents[1] - m_line.margin[a], m_line.base[a],
                                       m_line.inverseDelta[a]);
        // Along the segment's direction on the split axis the near child comes first.
        const uint32_t nearSlot = m_line.positive[a] == 1 ? 0u : 1u;
        const float tNear = nearSlot == 0 ? tLeft : tRight;
        const float tFar = nearSlot == 0 ? tRight : tLeft;
        if (double(top.tMax) > double(tFar))
        {
            const float from = double(top.tMin) > double(tFar) ? top.tMin : tFar;
            if (!Push(branch.m_childRefs[nearSlot ^ 1u], from, top.tMax))
                return false;
        }
        if (double(tNear) > double(top.tMin))
        {
            const float to = double(top.tMax) < double(tNear) ? top.tMax : tNear;
            if (!Push(branch.m_childRefs[nearSlot], top.tMin, to))
                return false;
        }
    }
    --m_leafCount;
    *entry = m_nextEntry++;
    return true;
}

void KDTreeLineIterator::ClipToParameter(float t)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_stackCount; ++i)
    {
        if (double(m_stack[i].tMin) > double(t))
            continue;
        m_stack[kept] = m_stack[i];
        if (double(t) < double(m_stack[kept].tMax))
            m_stack[kept].tMax = t;
        ++kept;
    }
    m_stackCount = kept;
}

void KDTreeBoxIterator::Initialize(const KDTree* tree, const BoundingBox& box)
{
    m_box = box;
    for (uint32_t a = 0; a < 3; ++a)
    {
        m_boxMin[a] = box.m_min.Lane(a);
        m_boxMax[a] = box.m_max.Lane(a);
    }
    m_tree = tree;
    m_branchIndexOffset = 0;
    m_leafCount = 0;
    m_nextEntry = 0;
    m_stackCount = 0;
    m_overflowed = false;
    if (tree->m_numBranchNodes != 0)
    {
        m_stack[0] = 0;
        m_stackCount = 1;
    }
    else
    {
        m_leafCount = tree->m_numEntries;
    }
}

bool KDTreeBoxIterator::Push(uint32_t branchIndex)
{
    if (m_stackCount >= StackCapacity)
    {
        assert(!"KD-tree box walk deeper than its stack");
        m_overflowed = true;
        m_stackCount = 0;
        m_leafCount = 0;
        return false;
    }
    m_stack[m_stackCount++] = branchIndex;
    return true;
}

bool KDTreeBoxIterator::NextEntry(uint32_t* entry)
{
    while (m_leafCount == 0)
    {
        if (m_stackCount == 0)
            return false;
        const BranchNode& branch =
            m_tree->m_branchNodes[m_stack[--m_stackCount] - m_branchIndexOffset];
        const uint32_t a = branch.m_axis;
        uint32_t count = 0;
        uint32_t first = m_nextEntry;
        const NodeRef& right = branch.m_childRefs[1];
        if (m_boxMax[a] >= branch.m_extents[1])
        {
            if (right.m_content == NodeRef::BranchContent)
            {
                if (!Push(right.m_index))
                    return false;
            }
            else
            {
                count = right.m_content;
                first = right.m_index;
            }
        }
        const NodeRef& left = branch.m_childRefs[0];
        if (branch.m_extents[0] >= m_boxMin[a])
        {
            if (left.m_content == NodeRef::BranchContent)
            {
                if (!Push(left.m_index))
                    return false;
            }
            else
            {
                // The builder stores a left leaf's entries right before its right sibling's.
                first = left.m_index;
                count += left.m_content;
            }
        }
        m_leafCount = count;
        m_nextEntry = first;
    }
    --m_leafCount;
    *entry = m_nextEntry++;
    return true;
}

} // namespace zw::collision
