// The loose octree: layout, insertion with slot splits, removal with node release, and the box
// and fat line queries. See LooseOctree.h for the invariants.
#include "External/Qv/Collision/trees/LooseOctree.h"

#include <cassert>
#include <cmath>
#include <new>

namespace zw::collision
{

using namespace zw::math::vpu;

namespace
{

constexpr uint32_t HeaderBytes = (sizeof(LooseOctree) + 31u) & ~31u;

// The library constant behind the core band, in all four lanes.
const __m128 s_coreFactor = _mm_set1_ps(-0.4f);

bool InsideOnAllAxes(const BoundingBox& inner, const BoundingBox& outer)
{
    const __m128 ok = _mm_and_ps(_mm_cmpge_ps(inner.m_min.v, outer.m_min.v),
                                 _mm_cmple_ps(inner.m_max.v, outer.m_max.v));
    return (_mm_movemask_ps(ok) & 7) == 7;
}

} // namespace

OctreeNode* OctreeNode::Initialize(uint16_t parent, uint32_t slot)
{
    m_parent = parent;
    m_slotInParent = uint16_t(slot & 0xFFu);
    m_ownEntries = OctreeNone;
    m_listSlotMask = 0xFF;
    for (uint32_t i = 0; i < 8; ++i)
    {
        m_slots[i] = OctreeNone;
        m_slotCounts[i] = 0;
    }
    return this;
}

void OctreeNode::ClearSlot(uint32_t i)
{
    m_slots[i] = OctreeNone;
    m_slotCounts[i] = 0;
    m_listSlotMask = uint16_t(m_listSlotMask | (1u << i));
}

void OctreeNode::SetSlotToChild(uint32_t i, uint16_t child)
{
    m_slots[i] = child;
    m_listSlotMask = uint16_t(m_listSlotMask & ~(1u << i));
}

bool OctreeNode::IsEmpty() const
{
    if (m_ownEntries != OctreeNone || (m_listSlotMask & 0xFFu) != 0xFFu)
        return false;
    for (uint16_t s : m_slots)
    {
        if (s != OctreeNone)
            return false;
    }
    return true;
}

uint32_t CompareAxes(const Vector3& a, const Vector3& b)
{
    return uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(a.v, b.v))) & 7u;
}

BoundingBox GetCoreBox(const BoundingBox& box)
{
    const __m128 size = Sub(box.m_max.v, box.m_min.v);
    const __m128 step = Mul(size, s_coreFactor);
    return BoundingBox(Vector3(Sub(box.m_min.v, step)), Vector3(Add(box.m_max.v, step)));
}

BoundingBox GetChildBox(const BoundingBox& core, const BoundingBox& node, uint32_t octant)
{
    alignas(16) const uint32_t bits[4] = {(octant & 1u) ? ~0u : 0u, (octant & 2u) ? ~0u : 0u,
                                          (octant & 4u) ? ~0u : 0u, 0u};
    const __m128 upper = _mm_load_ps(reinterpret_cast<const float*>(bits));
    return BoundingBox(Vector3(Select(upper, core.m_min.v, node.m_min.v)),
                       Vector3(Select(upper, node.m_max.v, core.m_max.v)));
}

uint32_t GetChildOctant(const BoundingBox& entry, const BoundingBox& node, BoundingBox* child)
{
    const BoundingBox core = GetCoreBox(node);
    const Vector3 lo(Sub(entry.m_min.v, core.m_min.v));
    const Vector3 hi(Sub(core.m_max.v, entry.m_max.v));
    const __m128 zero = _mm_setzero_ps();
    const __m128 straddles = _mm_and_ps(_mm_cmplt_ps(lo.v, zero), _mm_cmplt_ps(hi.v, zero));
    if ((_mm_movemask_ps(straddles) & 7) != 0)
        return 255;
    const uint32_t octant = CompareAxes(lo, hi);
    *child = GetChildBox(core, node, octant);
    return octant;
}

bool FitsBelow(const BoundingBox& box, const BoundingBox& entry)
{
    const BoundingBox core = GetCoreBox(box);
    const __m128 fits = _mm_or_ps(_mm_cmpgt_ps(core.m_max.v, entry.m_max.v),
                                  _mm_cmpgt_ps(entry.m_min.v, core.m_min.v));
    return (_mm_movemask_ps(fits) & 7) == 7;
}

uint32_t GetOverlappedOctants(const BoundingBox& core, const BoundingBox& query)
{
    static const uint32_t upperHalf[3] = {0xAA, 0xCC, 0xF0};
    uint32_t mask = 0xFF;
    const uint32_t above = CompareAxes(query.m_min, core.m_max);
    const uint32_t below = CompareAxes(core.m_min, query.m_max);
    for (uint32_t k = 0; k < 3; ++k)
    {
        if ((above >> k & 1u) != 0)
            mask &= upperHalf[k];
        else if ((below >> k & 1u) != 0)
            mask &= ~upperHalf[k] & 0xFFu;
    }
    return mask;
}

OctreeMemoryRequirement LooseOctree::GetMemoryRequirement(uint32_t capacity)
{
    if (capacity > MaxCapacity)
        return {0, 32};
    const uint32_t nodes = capacity / 2u + 1u;
    return {HeaderBytes + uint32_t(sizeof(BoundingBox)) * capacity +
                uint32_t(sizeof(OctreeNode)) * nodes + uint32_t(sizeof(OctreeEntry)) * capacity,
            32};
}

OctreeMemoryRequirement LooseOctree::GetMemoryRequirement(const LooseOctreeParams& params)
{
    return GetMemoryRequirement(params.capacity);
}

LooseOctree* LooseOctree::Construct(const MemoryBlock& memory, uint32_t capacity,
                                    const BoundingBox& box)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(memory.m_address);
    if (address == 0 || (address & 31u) != 0 || capacity > MaxCapacity)
        return nullptr;
    return (::new (memory.m_address) LooseOctree)->Initialize(capacity, box);
}

LooseOctree* LooseOctree::Construct(const MemoryBlock& memory, const LooseOctreeParams& params)
{
    return Construct(memory, params.capacity, params.box);
}

LooseOctree* LooseOctree::Initialize(uint32_t capacity, const BoundingBox& box)
{
    assert(capacity <= MaxCapacity && "octree capacity past the 16-bit entry numbers");
    m_capacity = capacity;
    m_numNodes = capacity / 2u + 1u;
    uint8_t* base = reinterpret_cast<uint8_t*>(this);
    m_entryBoxes = reinterpret_cast<BoundingBox*>(base + HeaderBytes);
    m_nodes = reinterpret_cast<OctreeNode*>(m_entryBoxes + capacity);
    m_entries = reinterpret_cast<OctreeEntry*>(m_nodes + m_numNodes);

    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 centre = Mul(Add(box.m_min.v, box.m_max.v), half);
    const __m128 extent = Mul(Sub(box.m_max.v, box.m_min.v), half);
    const __m128 h = Max(Max(SplatX(extent), SplatY(extent)), SplatZ(extent));
    m_bbox = BoundingBox(Vector3(Sub(centre, h)), Vector3(Add(centre, h)));

    m_nodes[0].Initialize(0, 0);
    // The free list: nodes 1 .. m_numNodes - 1 chained through their first word. A tree of one
    // node record has none free (its root's parent word keeps 0).
    for (uint32_t i = 1; i < m_numNodes; ++i)
        m_nodes[i].m_parent = i + 1u < m_numNodes ? uint16_t(i + 1u) : OctreeNone;
    m_freeNode = m_numNodes > 1 ? 1u : OctreeNone;
    for (uint32_t e = 0; e < capacity; ++e)
        m_entries[e].Initialize(OctreeNone, OctreeOwnList, 0);
    return this;
}

uint16_t* LooseOctree::ListHead(uint32_t node, uint32_t slot)
{
    OctreeNode& n = m_nodes[node];
    return slot == OctreeOwnList ? &n.m_ownEntries : &n.m_slots[slot];
}

void LooseOctree::LinkToSlot(uint32_t entry, uint32_t node, uint32_t slot, uint32_t fits)
{
    OctreeNode& n = m_nodes[node];
    OctreeEntry& e = m_entries[entry];
    e.Initialize(uint16_t(node), uint8_t(slot), uint8_t(fits));
    e.m_next = n.m_slots[slot];
    n.m_slots[slot] = uint16_t(entry);
    if (fits != 0)
        n.IncrementSlotCount(slot);
}

void LooseOctree::LinkToNode(uint32_t entry, uint32_t node)
{
    OctreeNode& n = m_nodes[node];
    OctreeEntry& e = m_entries[entry];
    e.Initialize(uint16_t(node), OctreeOwnList, 0);
    e.m_next = n.m_ownEntries;
    n.m_ownEntries = uint16_t(entry);
}

void LooseOctree::DecrementSlotCount(uint32_t node, uint32_t slot)
{
    OctreeNode& n = m_nodes[node];
    if (n.m_slotCounts[slot] != 255)
    {
        --n.m_slotCounts[slot];
        return;
    }
    // A saturated count no longer knows its size: count the list again.
    uint32_t count = 0;
    for (uint16_t e = n.m_slots[slot]; e != OctreeNone && count < 255; e = m_entries[e].m_next)
        count += m_entries[e].m_fits != 0 ? 1u : 0u;
    n.m_slotCounts[slot] = uint8_t(count);
}

bool LooseOctree::Insert(uint32_t entry, const BoundingBox& box)
{
    assert(entry < m_capacity && "octree entry number past the capacity");
    if (entry >= m_capacity)
        return false;
    assert(!m_entries[entry].IsLinked() && "octree entry inserted twice");
    if (m_entries[entry].IsLinked())
        return false;
    m_entryBoxes[entry] = box;
    if (!InsideOnAllAxes(box, m_bbox))
    {
        LinkToNode(entry, 0);
        return true;
    }
    uint32_t node = 0;
    BoundingBox current = m_bbox;
    for (;;)
    {
        BoundingBox child;
        const uint32_t octant = GetChildOctant(box, current, &child);
        if (octant == 255)
        {
            LinkToNode(entry, node);
            return true;
        }
        current = child;
        OctreeNode& n = m_nodes[node];
        if (!n.IsListSlot(octant))
        {
            node = n.m_slots[octant];
            continue;
        }
        LinkToSlot(entry, node, octant, FitsBelow(child, box) ? 1u : 0u);
        if (n.m_slotCounts[octant] > 3 && m_freeNode != OctreeNone)
            SplitSlot(node, octant, child);
        return true;
    }
}

void LooseOctree::SplitSlot(uint32_t node, uint32_t slot, const BoundingBox& slotBox)
{
    const uint32_t q = m_freeNode;
    if (q == OctreeNone)
        return;
    m_freeNode = m_nodes[q].m_parent;
    m_nodes[q].Initialize(uint16_t(node), slot);
    OctreeNode& p = m_nodes[node];
    uint16_t e = p.m_slots[slot];
    p.SetSlotToChild(slot, uint16_t(q));
    while (e != OctreeNone)
    {
        const uint16_t next = m_entries[e].m_next;
        if (m_entries[e].m_fits != 0)
        {
            BoundingBox grandchild;
            const uint32_t o2 = GetChildOctant(m_entryBoxes[e], slotBox, &grandchild);
            // An entry that fitted below the slot box does not straddle its core band.
            assert(o2 != 255);
            LinkToSlot(e, q, o2, FitsBelow(grandchild, m_entryBoxes[e]) ? 1u : 0u);
        }
        else
        {
            LinkToNode(e, q);
        }
        e = next;
    }
}

bool LooseOctree::Remove(uint32_t entry)
{
    assert(entry < m_capacity && "octree entry number past the capacity");
    if (entry >= m_capacity)
        return false;
    OctreeEntry& e = m_entries[entry];
    assert(e.IsLinked() && "octree entry removed while not linked");
    if (!e.IsLinked())
        return false;
    const uint32_t node = e.m_node;
    const uint32_t slot = e.m_slot;
    uint16_t* link = ListHead(node, slot);
    while (*link != entry)
        link = &m_entries[*link].m_next;
    *link = e.m_next;
    // Counted after the unlink, so a saturated count is recounted without the leaving entry.
    if (slot != OctreeOwnList && e.m_fits != 0)
        DecrementSlotCount(node, slot);
    // The record keeps its other fields; only its node says it is no longer linked.
    e.m_node = OctreeNone;

    OctreeNode& n = m_nodes[node];
    if (node != 0 && n.IsEmpty())
    {
        m_nodes[n.m_parent].ClearSlot(n.m_slotInParent);
        n.m_parent = uint16_t(m_freeNode);
        m_freeNode = node;
    }
    return true;
}

bool LooseOctree::Move(uint32_t entry, const BoundingBox& box)
{
    return Remove(entry) && Insert(entry, box);
}

void OctreeBoxQuery::Initialize(const LooseOctree* octree, const BoundingBox& box)
{
    m_octree = octree;
    m_box = box;
    m_stack[0].box = octree->m_bbox;
    m_stack[0].node = 0;
    m_stackCount = 1;
    m_lastList = -1;
    m_currentEntry = OctreeNone;
    m_overflowed = false;
}

bool OctreeBoxQuery::ProcessNextNode()
{
    assert(m_stackCount != 0);
    if (m_stackCount == 0)
        return true;
    const Pending top = m_stack[--m_stackCount];
    const OctreeNode& n = m_octree->m_nodes[top.node];
    m_lastList = -1;
    if (n.m_ownEntries != OctreeNone)
        m_lists[++m_lastList] = n.m_ownEntries;
    const BoundingBox core = GetCoreBox(top.box);
    const uint32_t mask = GetOverlappedOctants(core, m_box);
    bool complete = true;
    for (uint32_t i = 0; i < 8; ++i)
    {
        if ((mask >> i & 1u) == 0)
            continue;
        if (n.IsListSlot(i))
        {
            if (n.m_slots[i] != OctreeNone)
                m_lists[++m_lastList] = n.m_slots[i];
            continue;
        }
        if (m_stackCount == StackCapacity)
        {
            assert(!"octree box query stack full");
            m_overflowed = true;
            complete = false;
            continue;
        }
        m_stack[m_stackCount].box = GetChildBox(core, top.box, i);
        m_stack[m_stackCount].node = n.m_slots[i];
        ++m_stackCount;
    }
    return complete;
}

void OctreeLineQuery::Initialize(const LooseOctree* octree, const Vector3& start,
                                 const Vector3& end, float fatness)
{
    m_octree = octree;
    m_line.InitFattened(start, end, VecFloat(fatness), octree->m_bbox);
    float margin[3];
    m_directionMask = 0;
    for (uint32_t k = 0; k < 3; ++k)
    {
        margin[k] = std::fabs(float(double(m_line.inverseDelta[k]) * double(m_line.margin[k])));
        if (m_line.delta[k] < 0.0f)
            m_directionMask |= 1u << k;
    }
    m_margin = Vector4(margin[0], margin[1], margin[2], margin[0]);
    const __m128 base = _mm_setr_ps(m_line.base[0], m_line.base[1], m_line.base[2], 0.0f);
    const __m128 inverse =
        _mm_setr_ps(m_line.inverseDelta[0], m_line.inverseDelta[1], m_line.inverseDelta[2], 0.0f);
    const __m128 lo = Mul(Sub(octree->m_bbox.m_min.v, base), inverse);
    const __m128 hi = Mul(Sub(octree->m_bbox.m_max.v, base), inverse);
    m_stack[0].parameters = BoundingBox(Vector3(Min(lo, hi)), Vector3(Max(lo, hi)));
    m_stack[0].tmin = 0.0f;
    m_stack[0].tmax = 1.0f;
    m_stack[0].node = 0;
    m_stackCount = 1;
    m_lastList = -1;
    m_currentEntry = OctreeNone;
    m_overflowed = false;
}

bool OctreeLineQuery::ProcessNextNode()
{
    assert(m_stackCount != 0);
    if (m_stackCount == 0)
        return true;
    const Pending top = m_stack[--m_stackCount];
    const OctreeNode& n = m_octree->m_nodes[top.node];
    m_lastList = -1;
    if (n.m_ownEntries != OctreeNone)
        m_lists[++m_lastList] = ReportedList{top.tmin, top.tmax, n.m_ownEntries};
    const BoundingBox core = GetCoreBox(top.parameters);
    float farStart[3];
    float nearEnd[3];
    for (uint32_t k = 0; k < 3; ++k)
    {
        farStart[k] = core.m_min.Lane(k) - m_margin.Lane(k);
        nearEnd[k] = core.m_max.Lane(k) + m_margin.Lane(k);
    }
    bool complete = true;
    for (uint32_t i = 0; i < 8; ++i)
    {
        float enter = top.tmin;
        float exit = top.tmax;
        for (uint32_t k = 0; k < 3; ++k)
        {
            if ((i >> k & 1u) != 0)
                enter = farStart[k] > enter ? farStart[k] : enter;
            else
                exit = nearEnd[k] < exit ? nearEnd[k] : exit;
        }
        if (!(enter <= exit))
            continue;
        const uint32_t o = i ^ m_directionMask;
        if (n.IsListSlot(o))
        {
            if (n.m_slots[o] != OctreeNone)
                m_lists[++m_lastList] = ReportedList{enter, exit, n.m_slots[o]};
            continue;
        }
        if (m_stackCount == StackCapacity)
        {
            assert(!"octree line query stack full");
            m_overflowed = true;
            complete = false;
            continue;
        }
        Pending& p = m_stack[m_stackCount++];
        p.parameters = GetChildBox(core, top.parameters, i);
        p.tmin = enter;
        p.tmax = exit;
        p.node = n.m_slots[o];
    }
    return complete;
}

} // namespace zw::collision
