// The loose octree: layout and free list, the placement rules, slot splits and node release, the
// saturating slot counts, refused misuse, the query steps, and a model test against brute force.
#include "External/Qv/Collision/trees/LooseOctree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace
{

using namespace zw::collision;

struct FreeBytes
{
    void operator()(uint8_t* p) const { std::free(p); }
};

struct Octree
{
    std::unique_ptr<uint8_t, FreeBytes> bytes;
    LooseOctree* tree = nullptr;

    Octree(uint32_t capacity, const BoundingBox& box)
    {
        const OctreeMemoryRequirement r = LooseOctree::GetMemoryRequirement(capacity);
        bytes.reset(
            static_cast<uint8_t*>(std::aligned_alloc(r.alignment, (r.size + 31u) & ~size_t(31))));
        tree = LooseOctree::Construct(MemoryBlock(bytes.get()), capacity, box);
    }
};

BoundingBox Box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return BoundingBox(Vector3(x0, y0, z0), Vector3(x1, y1, z1));
}

BoundingBox Cube(float c, float h)
{
    return Box(c - h, c - h, c - h, c + h, c + h, c + h);
}

const BoundingBox Unit = Box(0, 0, 0, 1, 1, 1);

std::vector<uint16_t> List(const LooseOctree& t, uint16_t head)
{
    std::vector<uint16_t> out;
    for (uint16_t e = head; e != OctreeNone; e = t.GetEntry(e).GetNext())
        out.push_back(e);
    return out;
}

TEST(LooseOctree, LayoutAndFreeList)
{
    const uint32_t header = (sizeof(LooseOctree) + 31u) & ~31u;
    const OctreeMemoryRequirement r = LooseOctree::GetMemoryRequirement(8);
    EXPECT_EQ(r.alignment, 32u);
    EXPECT_EQ(r.size, header + 32u * 8 + 32u * 5 + 8u * 8);
    LooseOctreeParams params{};
    params.capacity = 8;
    params.box = Unit;
    EXPECT_EQ(LooseOctree::GetMemoryRequirement(params).size, r.size);

    Octree o(8, Unit);
    ASSERT_NE(o.tree, nullptr);
    const LooseOctree& t = *o.tree;
    EXPECT_EQ(t.m_numNodes, 5u);
    EXPECT_EQ(t.m_freeNode, 1u);
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(t.GetNode(i).m_parent, i + 1);
    EXPECT_EQ(t.GetNode(4).m_parent, OctreeNone);
    const OctreeNode& root = t.GetNode(0);
    EXPECT_EQ(root.m_ownEntries, OctreeNone);
    EXPECT_EQ(root.m_listSlotMask, 0xFF);
    for (uint32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(root.GetSlot(i), OctreeNone);
        EXPECT_EQ(root.GetSlotCount(i), 0);
    }
    EXPECT_EQ(reinterpret_cast<uint8_t*>(t.m_entryBoxes), o.bytes.get() + header);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(t.m_nodes), o.bytes.get() + header + 32 * 8);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(t.m_entries), o.bytes.get() + header + 32 * 8 + 32 * 5);

    // One node record: nothing is free.
    Octree one(1, Unit);
    EXPECT_EQ(one.tree->m_freeNode, OctreeNone);
}

TEST(LooseOctree, ConstructRefusals)
{
    EXPECT_EQ(LooseOctree::Construct(MemoryBlock(), 8, Unit), nullptr);
    alignas(32) static uint8_t bytes[4096];
    EXPECT_EQ(LooseOctree::Construct(MemoryBlock(bytes + 16), 8, Unit), nullptr);
    // Entry numbers are 16-bit with 0xFFFF for none.
    EXPECT_EQ(LooseOctree::Construct(MemoryBlock(bytes), 65536, Unit), nullptr);
    EXPECT_EQ(LooseOctree::GetMemoryRequirement(65536).size, 0u);
    EXPECT_NE(LooseOctree::GetMemoryRequirement(65535).size, 0u);
}

TEST(LooseOctree, NonCubicBoxGivesCentredCube)
{
    Octree o(4, Box(0, 0, 0, 4, 2, 1));
    const BoundingBox& c = o.tree->m_bbox;
    EXPECT_FLOAT_EQ(c.m_min.X(), 0);
    EXPECT_FLOAT_EQ(c.m_min.Y(), -1);
    EXPECT_FLOAT_EQ(c.m_min.Z(), -1.5f);
    EXPECT_FLOAT_EQ(c.m_max.X(), 4);
    EXPECT_FLOAT_EQ(c.m_max.Y(), 3);
    EXPECT_FLOAT_EQ(c.m_max.Z(), 2.5f);
}

TEST(LooseOctree, BoxHelpers)
{
    const BoundingBox core = GetCoreBox(Unit);
    EXPECT_FLOAT_EQ(core.m_min.X(), 0.4f);
    EXPECT_FLOAT_EQ(core.m_max.Z(), 0.6f);
    const BoundingBox child = GetChildBox(core, Unit, 5);
    EXPECT_FLOAT_EQ(child.m_min.X(), 0.4f);
    EXPECT_FLOAT_EQ(child.m_max.X(), 1.0f);
    EXPECT_FLOAT_EQ(child.m_min.Y(), 0.0f);
    EXPECT_FLOAT_EQ(child.m_max.Y(), 0.6f);
    EXPECT_FLOAT_EQ(child.m_min.Z(), 0.4f);
    EXPECT_EQ(CompareAxes(Vector3(1, 0, 2), Vector3(0, 0, 1)), 5u);

    BoundingBox out;
    // A centre exactly on the node's centre goes to the lower half on that axis.
    EXPECT_EQ(GetChildOctant(Cube(0.5f, 0.05f), Unit, &out), 0u);
    EXPECT_EQ(GetChildOctant(Box(0.46f, 0.1f, 0.45f, 0.56f, 0.2f, 0.55f), Unit, &out), 1u);
    EXPECT_EQ(GetChildOctant(Box(0.7f, 0.7f, 0.7f, 0.8f, 0.8f, 0.8f), Unit, &out), 7u);
    // Reaching below 0.4 and above 0.6 on y straddles the core band.
    EXPECT_EQ(GetChildOctant(Box(0.1f, 0.3f, 0.1f, 0.2f, 0.7f, 0.2f), Unit, &out), 255u);

    EXPECT_TRUE(FitsBelow(Box(0, 0, 0, 0.6f, 0.6f, 0.6f), Cube(0.1f, 0.05f)));
    EXPECT_FALSE(
        FitsBelow(Box(0, 0, 0, 0.6f, 0.6f, 0.6f), Box(0.2f, 0.0f, 0.0f, 0.4f, 0.1f, 0.1f)));

    // A query box wholly above the core band on x: only the octants with bit 0 set.
    EXPECT_EQ(GetOverlappedOctants(core, Box(0.7f, 0, 0, 0.9f, 1, 1)), 0xAAu);
    EXPECT_EQ(GetOverlappedOctants(core, Box(0, 0, 0, 0.3f, 0.3f, 1)), 0x11u);
    EXPECT_EQ(GetOverlappedOctants(core, Box(0, 0, 0.61f, 0.3f, 1, 1)), 0xF0u & 0x55u);
    EXPECT_EQ(GetOverlappedOctants(core, Unit), 0xFFu);
}

TEST(LooseOctree, PlacementOfEntries)
{
    Octree o(16, Unit);
    LooseOctree& t = *o.tree;
    // Outside the cube, and straddling the root's core band: the root's own list.
    EXPECT_TRUE(t.Insert(0, Box(1.1f, 0, 0, 1.2f, 0.1f, 0.1f)));
    EXPECT_TRUE(t.Insert(1, Box(0.3f, 0.1f, 0.1f, 0.7f, 0.2f, 0.2f)));
    EXPECT_EQ(List(t, t.GetNode(0).m_ownEntries), (std::vector<uint16_t>{1, 0}));
    EXPECT_EQ(t.GetEntry(1).GetSlot(), OctreeOwnList);
    EXPECT_EQ(t.GetEntry(1).GetFits(), 0);
    // A small box near the maximum corner: slot 7, fits below.
    EXPECT_TRUE(t.Insert(2, Cube(0.9f, 0.02f)));
    EXPECT_EQ(t.GetEntry(2).GetNode(), 0);
    EXPECT_EQ(t.GetEntry(2).GetSlot(), 7);
    EXPECT_EQ(t.GetEntry(2).GetFits(), 1);
    EXPECT_EQ(t.GetNode(0).GetSlotCount(7), 1);
    // In slot 7's box [0.4, 1] but across its core band [0.64, 0.76] on x: does not fit.
    EXPECT_TRUE(t.Insert(3, Box(0.6f, 0.9f, 0.9f, 0.8f, 0.95f, 0.95f)));
    EXPECT_EQ(t.GetEntry(3).GetSlot(), 7);
    EXPECT_EQ(t.GetEntry(3).GetFits(), 0);
    EXPECT_EQ(t.GetNode(0).GetSlotCount(7), 1);
    // Linking sets the tag to 0.
    t.GetEntry(3).SetTag(77);
    EXPECT_EQ(t.GetEntry(3).GetTag(), 77);
}

TEST(LooseOctree, FourthFittingEntrySplitsTheSlot)
{
    Octree o(16, Unit);
    LooseOctree& t = *o.tree;
    const BoundingBox boxes[4] = {Cube(0.1f, 0.01f), Cube(0.05f, 0.01f), Cube(0.45f, 0.01f),
                                  Cube(0.15f, 0.01f)};
    // A non-fitting entry in the same slot moves to the new node's own list.
    ASSERT_TRUE(t.Insert(9, Box(0.2f, 0.01f, 0.01f, 0.4f, 0.02f, 0.02f)));
    EXPECT_EQ(t.GetEntry(9).GetFits(), 0);
    for (uint32_t e = 0; e < 3; ++e)
        ASSERT_TRUE(t.Insert(e, boxes[e]));
    EXPECT_TRUE(t.GetNode(0).IsListSlot(0));
    EXPECT_EQ(t.GetNode(0).GetSlotCount(0), 3);
    ASSERT_TRUE(t.Insert(3, boxes[3]));
    ASSERT_FALSE(t.GetNode(0).IsListSlot(0));
    EXPECT_EQ(t.GetNode(0).GetSlot(0), 1);
    EXPECT_EQ(t.GetNode(0).GetSlotCount(0), 4); // the count stays as it was
    EXPECT_EQ(t.m_freeNode, 2u);
    const OctreeNode& q = t.GetNode(1);
    EXPECT_EQ(q.m_parent, 0);
    EXPECT_EQ(q.m_slotInParent, 0);
    EXPECT_EQ(List(t, q.m_ownEntries), std::vector<uint16_t>{9});
    EXPECT_EQ(t.GetEntry(9).GetNode(), 1);
    for (uint32_t e = 0; e < 4; ++e)
        EXPECT_EQ(t.GetEntry(e).GetNode(), 1) << e;
    // In q's box [0, 0.6]: 0.45 is above q's centre on every axis (octant 7), the others below.
    EXPECT_EQ(t.GetEntry(2).GetSlot(), 7);
    EXPECT_EQ(t.GetEntry(0).GetSlot(), 0);
    EXPECT_EQ(q.GetSlotCount(0), 3);

    // With no free node the slot stays a list.
    Octree none(16, Unit);
    none.tree->m_freeNode = OctreeNone;
    for (uint32_t e = 0; e < 4; ++e)
        ASSERT_TRUE(none.tree->Insert(e, boxes[e]));
    EXPECT_TRUE(none.tree->GetNode(0).IsListSlot(0));
    EXPECT_EQ(none.tree->GetNode(0).GetSlotCount(0), 4);
}

TEST(LooseOctree, SaturatedCountIsRecountedOnRemove)
{
    Octree o(400, Box(0, 0, 0, 1, 1, 1));
    LooseOctree& t = *o.tree;
    t.m_freeNode = OctreeNone; // keep everything in one slot
    for (uint32_t e = 0; e < 300; ++e)
        t.LinkToSlot(e, 0, 3, e < 280 ? 1u : 0u);
    EXPECT_EQ(t.GetNode(0).GetSlotCount(3), 255);
    // Each removal of a fitting entry recounts from the list while the count stands at 255.
    uint32_t fitting = 280;
    for (uint32_t e = 0; e < 280; ++e)
    {
        ASSERT_TRUE(t.Remove(e));
        --fitting;
        ASSERT_EQ(t.GetNode(0).GetSlotCount(3), std::min<uint32_t>(fitting, 255)) << e;
    }
    // Non-fitting entries leave the count alone.
    EXPECT_TRUE(t.Remove(290));
    EXPECT_EQ(t.GetNode(0).GetSlotCount(3), 0);
    EXPECT_EQ(List(t, t.GetNode(0).GetSlot(3)).size(), 19u);

    OctreeNode n;
    n.Initialize(0, 0x102);
    EXPECT_EQ(n.m_slotInParent, 2);
    for (int i = 0; i < 300; ++i)
        n.IncrementSlotCount(1);
    EXPECT_EQ(n.GetSlotCount(1), 255);
}

TEST(LooseOctree, EmptiedNodeGoesToTheFreeList)
{
    Octree o(16, Unit);
    LooseOctree& t = *o.tree;
    // Four entries deep in slot 0 split it into node 1; four more in node 1's slot 0 split that
    // into node 2.
    const BoundingBox deep[4] = {Cube(0.02f, 0.001f), Cube(0.03f, 0.001f), Cube(0.04f, 0.001f),
                                 Cube(0.05f, 0.001f)};
    for (uint32_t e = 0; e < 4; ++e)
        ASSERT_TRUE(t.Insert(e, deep[e]));
    const BoundingBox deeper[4] = {Cube(0.01f, 0.001f), Cube(0.015f, 0.001f), Cube(0.025f, 0.001f),
                                   Cube(0.035f, 0.001f)};
    for (uint32_t e = 4; e < 8; ++e)
        ASSERT_TRUE(t.Insert(e, deeper[e - 4]));
    // Find the deepest node and empty it.
    uint32_t deepest = 0;
    for (uint32_t e = 0; e < 8; ++e)
        deepest = std::max<uint32_t>(deepest, t.GetEntry(e).GetNode());
    ASSERT_GE(deepest, 2u);
    const uint32_t parent = t.GetNode(deepest).m_parent;
    const uint32_t slot = t.GetNode(deepest).m_slotInParent;
    const uint32_t freeBefore = t.m_freeNode;
    for (uint32_t e = 0; e < 8; ++e)
    {
        if (t.GetEntry(e).GetNode() == deepest)
        {
            ASSERT_TRUE(t.Remove(e));
        }
    }
    EXPECT_EQ(t.m_freeNode, deepest);
    EXPECT_EQ(t.GetNode(deepest).m_parent, freeBefore); // the first word links the free list
    EXPECT_TRUE(t.GetNode(parent).IsListSlot(slot));
    EXPECT_EQ(t.GetNode(parent).GetSlot(slot), OctreeNone);
    EXPECT_EQ(t.GetNode(parent).GetSlotCount(slot), 0);
    // Empty the parent too: only the node whose entry left is released, not the parent's own
    // parent chain beyond it.
    for (uint32_t e = 0; e < 8; ++e)
    {
        if (t.GetEntry(e).IsLinked())
        {
            ASSERT_TRUE(t.Remove(e));
        }
    }
    // The root is never released.
    EXPECT_TRUE(t.GetNode(0).IsEmpty() || !t.GetNode(0).IsListSlot(0));
}

TEST(LooseOctree, ParentIsNotExamined)
{
    Octree o(16, Unit);
    LooseOctree& t = *o.tree;
    // Node 1 under root slot 0 holding only a child node 2; emptying node 2 frees node 2 only,
    // leaving node 1 empty but in place.
    const BoundingBox deep[4] = {Cube(0.02f, 0.001f), Cube(0.03f, 0.001f), Cube(0.04f, 0.001f),
                                 Cube(0.05f, 0.001f)};
    for (uint32_t e = 0; e < 4; ++e)
        ASSERT_TRUE(t.Insert(e, deep[e]));
    for (uint32_t e = 4; e < 8; ++e)
        ASSERT_TRUE(t.Insert(e, Cube(0.01f + 0.005f * float(e - 4), 0.001f)));
    ASSERT_FALSE(t.GetNode(0).IsListSlot(0));
    const uint32_t n1 = t.GetNode(0).GetSlot(0);
    bool n1HasChild = false;
    for (uint32_t i = 0; i < 8; ++i)
        n1HasChild = n1HasChild || !t.GetNode(n1).IsListSlot(i);
    ASSERT_TRUE(n1HasChild);
    // Remove every entry held by node 1 itself first, then those below it.
    for (uint32_t e = 0; e < 8; ++e)
    {
        if (t.GetEntry(e).GetNode() == n1)
        {
            ASSERT_TRUE(t.Remove(e));
        }
    }
    for (uint32_t e = 0; e < 8; ++e)
    {
        if (t.GetEntry(e).IsLinked())
        {
            ASSERT_TRUE(t.Remove(e));
        }
    }
    // Node 1 stays linked under the root; every node still in the tree holds no entry, and the
    // emptied nodes whose last entry left are on the free list.
    EXPECT_FALSE(t.GetNode(0).IsListSlot(0));
    EXPECT_EQ(t.GetNode(0).GetSlot(0), n1);
    std::vector<uint32_t> pending{0};
    while (!pending.empty())
    {
        const OctreeNode& n = t.GetNode(pending.back());
        pending.pop_back();
        EXPECT_EQ(n.m_ownEntries, OctreeNone);
        for (uint32_t i = 0; i < 8; ++i)
        {
            if (n.IsListSlot(i))
            {
                EXPECT_EQ(n.GetSlot(i), OctreeNone);
            }
            else
            {
                pending.push_back(n.GetSlot(i));
            }
        }
    }
    EXPECT_NE(t.m_freeNode, OctreeNone);
}

TEST(LooseOctree, MisuseIsRefusedWithoutChange)
{
    Octree o(4, Unit);
    LooseOctree& t = *o.tree;
    ASSERT_TRUE(t.Insert(0, Cube(0.2f, 0.01f)));
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(t.Insert(4, Cube(0.2f, 0.01f))), "capacity");
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(t.Insert(0, Cube(0.7f, 0.01f))), "twice");
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(t.Remove(1)), "not linked");
    EXPECT_EQ(t.GetEntry(0).GetSlot(), 0);
    EXPECT_FLOAT_EQ(t.GetEntryBox(0).m_min.X(), 0.19f);
    ASSERT_TRUE(t.Remove(0));
    EXPECT_FALSE(t.GetEntry(0).IsLinked());
    EXPECT_TRUE(t.Insert(0, Cube(0.7f, 0.01f)));
    EXPECT_TRUE(t.Move(0, Cube(0.2f, 0.01f)));
    EXPECT_EQ(t.GetEntry(0).GetSlot(), 0);
}

std::vector<uint16_t> ReportedHeads(const OctreeLineQuery& q)
{
    std::vector<uint16_t> heads;
    for (int32_t i = 0; i <= q.m_lastList; ++i)
        heads.push_back(q.m_lists[i].head);
    return heads;
}

TEST(LooseOctree, LineQueryOrderFollowsTheDirection)
{
    Octree o(16, Unit);
    LooseOctree& t = *o.tree;
    ASSERT_TRUE(t.Insert(0, Box(0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f))); // octant 0
    ASSERT_TRUE(t.Insert(1, Box(0.8f, 0.1f, 0.1f, 0.9f, 0.2f, 0.2f))); // octant 1
    OctreeLineQuery q;
    q.Initialize(&t, Vector3(1.5f, 0.15f, 0.15f), Vector3(-0.5f, 0.15f, 0.15f), 0.0f);
    EXPECT_EQ(q.m_directionMask, 1u);
    ASSERT_TRUE(q.ProcessNextNode());
    EXPECT_EQ(ReportedHeads(q), (std::vector<uint16_t>{1, 0}));
    EXPECT_LE(q.m_lists[0].tmax, q.m_lists[1].tmax);
    EXPECT_TRUE(q.IsDone());

    q.Initialize(&t, Vector3(-0.5f, 0.15f, 0.15f), Vector3(1.5f, 0.15f, 0.15f), 0.0f);
    EXPECT_EQ(q.m_directionMask, 0u);
    ASSERT_TRUE(q.ProcessNextNode());
    EXPECT_EQ(ReportedHeads(q), (std::vector<uint16_t>{0, 1}));
}

TEST(LooseOctree, BoxQueryReportsOverlappedSlotsOnly)
{
    // One entry per octant and one across the core band.
    Octree p(16, Unit);
    for (uint32_t i = 0; i < 8; ++i)
    {
        const float x = (i & 1) ? 0.8f : 0.2f, y = (i & 2) ? 0.8f : 0.2f, z = (i & 4) ? 0.8f : 0.2f;
        ASSERT_TRUE(p.tree->Insert(i, Box(x, y, z, x + 0.05f, y + 0.05f, z + 0.05f)));
    }
    ASSERT_TRUE(p.tree->Insert(8, Box(0.3f, 0.3f, 0.3f, 0.7f, 0.7f, 0.7f)));
    OctreeBoxQuery q;
    q.Initialize(p.tree, Box(0.7f, 0.0f, 0.0f, 0.95f, 1.0f, 1.0f));
    ASSERT_TRUE(q.ProcessNextNode());
    std::vector<uint16_t> heads(q.m_lists, q.m_lists + q.m_lastList + 1);
    EXPECT_EQ(heads, (std::vector<uint16_t>{8, 1, 3, 5, 7}));
    EXPECT_TRUE(q.IsDone());
}

// A chain of nodes each holding eight child nodes, deep enough that pending nodes pass the
// query stacks.
void BuildDeepChain(LooseOctree* t, uint32_t depth)
{
    uint32_t node = 0;
    uint32_t next = 1;
    for (uint32_t level = 0; level < depth; ++level)
    {
        uint32_t chain = 0;
        for (uint32_t i = 0; i < 8; ++i)
        {
            const uint32_t child = next++;
            t->m_nodes[child].Initialize(uint16_t(node), i);
            t->m_nodes[node].SetSlotToChild(i, uint16_t(child));
            chain = child;
        }
        node = chain;
    }
    t->m_freeNode = OctreeNone;
}

TEST(LooseOctree, QueryStacksRefusePushesPastTheirEnd)
{
    Octree o(600, Unit);
    BuildDeepChain(o.tree, 36);
    EXPECT_DEBUG_DEATH(
        {
            OctreeBoxQuery q;
            q.Initialize(o.tree, Unit);
            bool complete = true;
            while (!q.IsDone())
                complete = q.ProcessNextNode() && complete;
            EXPECT_FALSE(complete);
            EXPECT_TRUE(q.HasOverflowed());
        },
        "stack full");
    EXPECT_DEBUG_DEATH(
        {
            OctreeLineQuery q;
            q.Initialize(o.tree, Vector3(0, 0, 0), Vector3(1, 1, 1), 0.5f);
            bool complete = true;
            while (!q.IsDone())
                complete = q.ProcessNextNode() && complete;
            EXPECT_FALSE(complete);
            EXPECT_TRUE(q.HasOverflowed());
        },
        "stack full");
    // A shallower chain stays within the stacks.
    Octree shallow(600, Unit);
    BuildDeepChain(shallow.tree, 20);
    OctreeBoxQuery q;
    q.Initialize(shallow.tree, Unit);
    uint32_t steps = 0;
    while (!q.IsDone())
    {
        ASSERT_TRUE(q.ProcessNextNode());
        ++steps;
    }
    EXPECT_EQ(steps, 1u + 8u * 20u);
    EXPECT_FALSE(q.HasOverflowed());
}

// The model: random inserts, moves and removes over 1000 entries, with box and fat line queries
// checked against brute force.
bool Overlaps(const BoundingBox& a, const BoundingBox& b)
{
    for (uint32_t k = 0; k < 3; ++k)
    {
        if (a.m_min.Lane(k) > b.m_max.Lane(k) || b.m_min.Lane(k) > a.m_max.Lane(k))
            return false;
    }
    return true;
}

// The parameter interval in which the segment comes within fatness of the box (slab test in
// double), or false.
bool FatCrossing(const BoundingBox& box, const double s[3], const double d[3], double fatness,
                 double* t0, double* t1)
{
    double enter = 0.0, exit = 1.0;
    for (uint32_t k = 0; k < 3; ++k)
    {
        const double lo = double(box.m_min.Lane(k)) - fatness;
        const double hi = double(box.m_max.Lane(k)) + fatness;
        if (d[k] == 0.0)
        {
            if (s[k] < lo || s[k] > hi)
                return false;
            continue;
        }
        double a = (lo - s[k]) / d[k], b = (hi - s[k]) / d[k];
        if (a > b)
            std::swap(a, b);
        enter = std::max(enter, a);
        exit = std::min(exit, b);
    }
    *t0 = enter;
    *t1 = exit;
    return enter <= exit;
}

TEST(LooseOctree, ModelAgainstBruteForce)
{
    const uint32_t capacity = 1000;
    Octree o(capacity, Box(-50, -50, -50, 50, 50, 50));
    LooseOctree& t = *o.tree;
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> pos(-60.0f, 60.0f);
    std::uniform_real_distribution<float> size(0.01f, 8.0f);
    std::uniform_int_distribution<uint32_t> pick(0, capacity - 1);
    std::vector<bool> linked(capacity, false);
    std::vector<BoundingBox> boxes(capacity);
    auto randomBox = [&]
    {
        const float x = pos(rng), y = pos(rng), z = pos(rng);
        const float s = size(rng) * (rng() % 8 == 0 ? 4.0f : 1.0f);
        return Box(x, y, z, x + s, y + s * 0.5f, z + s * 0.75f);
    };

    for (uint32_t round = 0; round < 40; ++round)
    {
        for (uint32_t op = 0; op < 500; ++op)
        {
            const uint32_t e = pick(rng);
            if (!linked[e])
            {
                boxes[e] = randomBox();
                ASSERT_TRUE(t.Insert(e, boxes[e]));
                linked[e] = true;
            }
            else if (rng() % 3 == 0)
            {
                ASSERT_TRUE(t.Remove(e));
                linked[e] = false;
            }
            else
            {
                boxes[e] = randomBox();
                ASSERT_TRUE(t.Move(e, boxes[e]));
            }
        }

        // Box query.
        const BoundingBox query = randomBox();
        OctreeBoxQuery bq;
        bq.Initialize(&t, query);
        std::set<uint32_t> seen;
        while (!bq.IsDone())
        {
            ASSERT_TRUE(bq.ProcessNextNode());
            for (int32_t i = 0; i <= bq.m_lastList; ++i)
                for (uint16_t e = bq.m_lists[i]; e != OctreeNone; e = t.GetEntry(e).GetNext())
                    ASSERT_TRUE(seen.insert(e).second) << "entry reported twice " << e;
        }
        for (uint32_t e = 0; e < capacity; ++e)
        {
            if (linked[e] && Overlaps(boxes[e], query))
            {
                EXPECT_EQ(seen.count(e), 1u) << "round " << round << " entry " << e;
            }
            if (!linked[e])
            {
                EXPECT_EQ(seen.count(e), 0u) << e;
            }
        }

        // Fat line query.
        const Vector3 start(pos(rng), pos(rng), pos(rng));
        const Vector3 end(pos(rng), pos(rng), pos(rng));
        const float fatness = size(rng) * 0.25f;
        OctreeLineQuery lq;
        lq.Initialize(&t, start, end, fatness);
        std::vector<std::pair<float, float>> interval(capacity, {2.0f, -2.0f});
        std::vector<bool> reported(capacity, false);
        while (!lq.IsDone())
        {
            ASSERT_TRUE(lq.ProcessNextNode());
            for (int32_t i = 0; i <= lq.m_lastList; ++i)
            {
                const OctreeLineQuery::ReportedList& l = lq.m_lists[i];
                for (uint16_t e = l.head; e != OctreeNone; e = t.GetEntry(e).GetNext())
                {
                    ASSERT_FALSE(reported[e]) << "entry reported twice " << e;
                    reported[e] = true;
                    interval[e] = {l.tmin, l.tmax};
                }
            }
        }
        const double s[3] = {lq.m_line.base[0], lq.m_line.base[1], lq.m_line.base[2]};
        const double d[3] = {lq.m_line.delta[0], lq.m_line.delta[1], lq.m_line.delta[2]};
        for (uint32_t e = 0; e < capacity; ++e)
        {
            double t0 = 0, t1 = 0;
            if (!linked[e] || !FatCrossing(boxes[e], s, d, fatness, &t0, &t1))
                continue;
            ASSERT_TRUE(reported[e]) << "round " << round << " entry " << e;
            EXPECT_LE(double(interval[e].first), t0 + 1e-5) << e;
            EXPECT_GE(double(interval[e].second), t1 - 1e-5) << e;
        }
    }
}

} // namespace
