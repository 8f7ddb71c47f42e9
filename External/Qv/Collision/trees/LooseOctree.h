// A loose octree of entry boxes: a dynamic index for at most 65,535 entries, each an axis-aligned
// box under a number the caller chooses, with insertion, removal and resumable box and fat line
// queries. Everything lives in one 32-aligned block of caller memory sized by
// GetMemoryRequirement: the header, the entry boxes, the node records and the entry records.
//
// Children are loose: a child box is 0.6 of its parent's extent on every axis, anchored at the
// parent's corner, so the two halves on an axis overlap in the core band [min + 0.4 size,
// max - 0.4 size]. An entry descends into the octant holding its centre (a centre on the node's
// centre goes to the lower half) unless it straddles the core band on some axis, in which case
// it stays in the node's own list. Entries wait in a list held by a slot of the node and move one
// level down only when the slot is split into a child node: once more than three of its entries
// could go further and a node is free. Entries outside the root cube stay in the root's own list.
//
// Node and entry numbers are 16-bit, 0xFFFF standing for none and for an empty list. Free nodes
// are chained through their first word. Misuse is refused without change (and asserts in debug
// builds): a capacity above 65,535, an entry number out of range, inserting a linked entry,
// removing an unlinked one, and query pushes beyond the fixed stacks.
#pragma once

#include "External/Qv/Collision/trees/FatLine.h"
#include "External/Qv/Collision/volumes/BoundingBox.h"
#include "External/Qv/Collision/volumes/MemoryBlock.h"

#include <cstddef>
#include <cstdint>

namespace zw::collision
{

inline constexpr uint16_t OctreeNone = 0xFFFF;
// The m_slot of an entry kept in its node's own list.
inline constexpr uint8_t OctreeOwnList = 255;

struct OctreeNode
{
    // The parent's number (0 for the root); while the node is free, the next free node.
    uint16_t m_parent;
    uint16_t m_slotInParent;
    uint16_t m_ownEntries;
    // Bit i set: slot i holds an entry list; clear: a child node.
    uint16_t m_listSlotMask;
    uint16_t m_slots[8];
    // Per list slot, its entries that could go one level further, staying at 255.
    uint8_t m_slotCounts[8];

    // Own list and every slot empty, all eight slots lists. Returns this.
    OctreeNode* Initialize(uint16_t parent, uint32_t slot);

    bool IsListSlot(uint32_t i) const { return (m_listSlotMask >> i & 1u) != 0; }
    uint16_t GetSlot(uint32_t i) const { return m_slots[i]; }
    void SetSlot(uint32_t i, uint16_t value) { m_slots[i] = value; }
    uint8_t GetSlotCount(uint32_t i) const { return m_slotCounts[i]; }
    void IncrementSlotCount(uint32_t i)
    {
        if (m_slotCounts[i] != 255)
            ++m_slotCounts[i];
    }
    // An empty list: 0xFFFF, count 0, mask bit set.
    void ClearSlot(uint32_t i);
    // Slot i holds child node; its count stays as it was.
    void SetSlotToChild(uint32_t i, uint16_t child);
    bool IsEmpty() const;
};

struct OctreeEntry
{
    // Set to 0 whenever the entry is linked; the caller's to use otherwise.
    uint16_t m_tag;
    uint16_t m_next;
    // 0xFFFF while the entry is not linked.
    uint16_t m_node;
    uint8_t m_slot;
    // 1 when the entry straddles its slot box's core band on no axis; 0 in an own list.
    uint8_t m_fits;

    void Initialize(uint16_t node, uint8_t slot, uint8_t fits)
    {
        m_tag = 0;
        m_next = OctreeNone;
        m_node = node;
        m_slot = slot;
        m_fits = fits;
    }
    uint16_t GetNode() const { return m_node; }
    uint8_t GetSlot() const { return m_slot; }
    uint8_t GetFits() const { return m_fits; }
    uint16_t GetNext() const { return m_next; }
    void SetNext(uint16_t next) { m_next = next; }
    uint16_t GetTag() const { return m_tag; }
    void SetTag(uint16_t tag) { m_tag = tag; }
    bool IsLinked() const { return m_node != OctreeNone; }
};

static_assert(sizeof(OctreeNode) == 32 && offsetof(OctreeNode, m_slots) == 8 &&
              offsetof(OctreeNode, m_slotCounts) == 24);
static_assert(sizeof(OctreeEntry) == 8 && offsetof(OctreeEntry, m_node) == 4 &&
              offsetof(OctreeEntry, m_slot) == 6 && offsetof(OctreeEntry, m_fits) == 7);

struct OctreeMemoryRequirement
{
    uint32_t size;
    uint32_t alignment;
};

// The parameter record of the second forms of GetMemoryRequirement and Construct.
struct alignas(16) LooseOctreeParams
{
    uint32_t capacity;
    BoundingBox box;
};

// Bit k set when a[k] > b[k], k = 0, 1, 2.
uint32_t CompareAxes(const Vector3& a, const Vector3& b);
// The core band [min + 0.4 size, max - 0.4 size].
BoundingBox GetCoreBox(const BoundingBox& box);
// The child box of octant in a node box whose core band is core.
BoundingBox GetChildBox(const BoundingBox& core, const BoundingBox& node, uint32_t octant);
// The octant of node whose half holds the entry's centre, with its child box; 255 (child box not
// written) when the entry straddles the node's core band on some axis.
uint32_t GetChildOctant(const BoundingBox& entry, const BoundingBox& node, BoundingBox* child);
// True when the entry straddles box's core band on no axis.
bool FitsBelow(const BoundingBox& box, const BoundingBox& entry);
// The octants of a node with core band core that the query box may overlap.
uint32_t GetOverlappedOctants(const BoundingBox& core, const BoundingBox& query);

struct alignas(32) LooseOctree
{
    static constexpr uint32_t MaxCapacity = 65535;

    BoundingBox m_bbox;
    uint32_t m_capacity;
    uint32_t m_numNodes;
    uint32_t m_freeNode;
    OctreeNode* m_nodes;
    OctreeEntry* m_entries;
    BoundingBox* m_entryBoxes;

    // Default construction sets no field.
    LooseOctree() {}

    // {0, 32} for a capacity above MaxCapacity.
    static OctreeMemoryRequirement GetMemoryRequirement(uint32_t capacity);
    static OctreeMemoryRequirement GetMemoryRequirement(const LooseOctreeParams& params);
    // Null for a missing or misaligned address or a capacity above MaxCapacity.
    static LooseOctree* Construct(const MemoryBlock& memory, uint32_t capacity,
                                  const BoundingBox& box);
    static LooseOctree* Construct(const MemoryBlock& memory, const LooseOctreeParams& params);
    // Lays the tree out in the memory at this (GetMemoryRequirement bytes): the cube around box,
    // the root, the free list. Every entry starts unlinked.
    LooseOctree* Initialize(uint32_t capacity, const BoundingBox& box);

    // Stores the box and links the entry. False, changing nothing, for an entry number at or
    // above the capacity or an entry already linked (remove it first to move it).
    bool Insert(uint32_t entry, const BoundingBox& box);
    // Unlinks the entry and frees its node when that empties (the parent is not examined).
    // False, changing nothing, for an entry out of range or not linked.
    bool Remove(uint32_t entry);
    // Remove then Insert with the new box.
    bool Move(uint32_t entry, const BoundingBox& box);
    void SplitSlot(uint32_t node, uint32_t slot, const BoundingBox& slotBox);

    // Record operations.
    void LinkToSlot(uint32_t entry, uint32_t node, uint32_t slot, uint32_t fits);
    void LinkToNode(uint32_t entry, uint32_t node);
    // Takes 1 from a slot's count; at 255 recounts the fitting entries of its list instead (up
    // to 255). Remove calls it after the entry has left the list.
    void DecrementSlotCount(uint32_t node, uint32_t slot);

    const BoundingBox& GetEntryBox(uint32_t entry) const { return m_entryBoxes[entry]; }
    const OctreeEntry& GetEntry(uint32_t entry) const { return m_entries[entry]; }
    OctreeEntry& GetEntry(uint32_t entry) { return m_entries[entry]; }
    const OctreeNode& GetNode(uint32_t node) const { return m_nodes[node]; }

private:
    uint16_t* ListHead(uint32_t node, uint32_t slot);
};

// A box query: pops pending nodes and reports, per step, up to nine lists whose entries may
// overlap the box (the node's own list, then its overlapped list slots). The caller tests the
// entries of lists 0 .. m_lastList itself and steps again while IsDone is false.
struct alignas(16) OctreeBoxQuery
{
    static constexpr uint32_t StackCapacity = 211;

    struct alignas(16) Pending
    {
        BoundingBox box;
        uint16_t node;
    };

    const LooseOctree* m_octree;
    BoundingBox m_box;
    Pending m_stack[StackCapacity];
    uint32_t m_stackCount;
    uint16_t m_lists[9];
    int32_t m_lastList;
    uint32_t m_currentEntry;
    // Set when a push found the stack full: the walk is then incomplete.
    bool m_overflowed;

    // Default construction sets no field.
    OctreeBoxQuery() {}
    void Initialize(const LooseOctree* octree, const BoundingBox& box);
    // Called with a non-empty stack. False when a child could not be pushed (the stack was full).
    bool ProcessNextNode();
    bool IsDone() const { return m_stackCount == 0; }
    bool HasOverflowed() const { return m_overflowed; }
};

// A fat line query: the same steps along a fattened segment, each reported list with the part
// [tmin, tmax] of the line's parameter range in which its entries may be met. Parameters are
// those of m_line (base + t delta). Lists come nearest first within a node; the farthest crossed
// child is popped first.
struct alignas(16) OctreeLineQuery
{
    static constexpr uint32_t StackCapacity = 211;

    struct alignas(16) Pending
    {
        // Per axis the parameters at which the line crosses the node's two faces, sorted.
        BoundingBox parameters;
        float tmin;
        float tmax;
        uint16_t node;
    };
    struct ReportedList
    {
        float tmin;
        float tmax;
        uint16_t head;
    };

    const LooseOctree* m_octree;
    FatLine m_line;
    // The margin per axis in parameter units; lane 3 repeats lane 0.
    Vector4 m_margin;
    // Bit k set when the line runs towards smaller coordinates on axis k.
    uint32_t m_directionMask;
    Pending m_stack[StackCapacity];
    uint32_t m_stackCount;
    ReportedList m_lists[9];
    int32_t m_lastList;
    uint32_t m_currentEntry;
    bool m_overflowed;

    OctreeLineQuery() {}
    void Initialize(const LooseOctree* octree, const Vector3& start, const Vector3& end,
                    float fatness);
    bool ProcessNextNode();
    bool IsDone() const { return m_stackCount == 0; }
    bool HasOverflowed() const { return m_overflowed; }
};

} // namespace zw::collision
