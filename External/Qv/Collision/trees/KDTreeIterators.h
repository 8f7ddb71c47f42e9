// Resumable walks over a KD-tree that hand out, one at a time, the leaf entries a query may touch:
// KDTreeLineIterator for a fattened segment (near leaves first, along the segment) and
// KDTreeBoxIterator for an axis-aligned box. A caller may stop after any entry, keep the iterator
// and go on later; an entry index is only a position in the array the tree was built over.
//
// Each keeps a 33-entry stack, enough for the builder's trees. A push beyond it is refused: the
// walk ends, the overflow flag is set and debug builds assert.
#pragma once

#include "External/Qv/Collision/trees/FatLine.h"
#include "External/Qv/Collision/trees/KDTree.h"

#include <cstdint>

namespace zw::collision
{

class KDTreeLineIterator
{
public:
    static constexpr uint32_t StackCapacity = 33;

    // A subtree still to visit and the part of the segment's parameter range that lies in it.
    struct StackEntry
    {
        NodeRef node;
        float tMin;
        float tMax;
    };

    void Initialize(const KDTree* tree, const Vector3& start, const Vector3& end, float fatness);
    // The next entry index into *entry; false when the walk is finished.
    bool NextEntry(uint32_t* entry);
    // Drops the pending parts of the walk that lie beyond parameter t; the current leaf's
    // remaining entries stay.
    void ClipToParameter(float t);

    const FatLine& GetLine() const { return m_line; }
    uint32_t GetStackCount() const { return m_stackCount; }
    const StackEntry& GetStackEntry(uint32_t i) const { return m_stack[i]; }
    bool HasOverflowed() const { return m_overflowed; }

private:
    bool Push(const NodeRef& node, float tMin, float tMax);

    const KDTree* m_tree;
    FatLine m_line;
    StackEntry m_stack[StackCapacity];
    uint32_t m_stackCount;
    uint32_t m_branchIndexOffset;
    uint32_t m_leafCount;
    uint32_t m_nextEntry;
    bool m_overflowed;
};

class KDTreeBoxIterator
{
public:
    static constexpr uint32_t StackCapacity = 33;

    // The box is not tested against the tree's box.
    void Initialize(const KDTree* tree, const BoundingBox& box);
    // The next entry index into *entry; false when the walk is finished. Two overlapping sibling
    // leaves come out as one run from the left leaf's first entry.
    bool NextEntry(uint32_t* entry);

    uint32_t GetStackCount() const { return m_stackCount; }
    bool HasOverflowed() const { return m_overflowed; }

private:
    bool Push(uint32_t branchIndex);

    BoundingBox m_box;
    float m_boxMin[3];
    float m_boxMax[3];
    const KDTree* m_tree;
    uint32_t m_stack[StackCapacity];
    uint32_t m_stackCount;
    uint32_t m_branchIndexOffset;
    uint32_t m_leafCount;
    uint32_t m_nextEntry;
    bool m_overflowed;
};

} // namespace zw::collision
