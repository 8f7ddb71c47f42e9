// A dynamic binary tree of bounding spheres over entities. Nodes live in one array, 64 more at a
// time, and name each other by relative index (the other node's index minus this one's), so a
// whole tree is copied into the next history snapshot with one block copy. Inner nodes carry the
// largest radius and velocity length below them as halves, so walks can reject subtrees early. A
// leaf that leaves its parent's sphere is re-inserted one unit fatter. Changed only under the
// owning manager's lock while no query job runs.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

class Allocator;
class SpatialEntity;
struct EntityHitShape;

enum SphereTreeNodeFlags : uint8_t
{
    SphereTreeNode_Leaf = 0x1,
    SphereTreeNode_Moving = 0x2,
    SphereTreeNode_Free = 0x4, // the whole flags value of a free node
    SphereTreeNode_Detached = 0x8,
};

struct SphereTreeNode
{
    AxisAlignedBox bounds;     // leaf: the entity's local bounds
    LinearTransform transform; // leaf: the entity's world transform
    float centre[3];
    float radius;
    float cullSize;
    int32_t parent; // relative index, 0 = none; a free node keeps the next free index here
    intptr_t left;  // inner: relative index; leaf: the entity
    intptr_t right; // inner: relative index; leaf: its hit shapes (0 = none)
    uint16_t classId;
    uint16_t typeWord;
    uint16_t radiusHalf;
    uint16_t velocityHalf;
    uint16_t shapeCount;
    uint8_t flags;
    uint8_t height;

    bool isLeaf() const
    {
        return (flags & SphereTreeNode_Leaf) != 0 && flags != SphereTreeNode_Free;
    }
    bool isDetached() const { return (flags & SphereTreeNode_Detached) != 0; }
    SpatialEntity* entity() const { return reinterpret_cast<SpatialEntity*>(left); }
    EntityHitShape* shapes() const { return reinterpret_cast<EntityHitShape*>(right); }
};

struct Sphere
{
    Vec3 centre;
    float radius;
};

// The smallest sphere around both (exactly so: the square root is exact and the radius is grown
// to cover rounding, so the result always encloses a and b).
Sphere mergeSpheres(const Sphere& a, const Sphere& b);

// IEEE binary16, round to nearest even.
uint16_t sphereTreeHalf(float value);
float sphereTreeHalfToFloat(uint16_t half);

// A visitor of registered entities: callback false stops the walk (and sets stop); with
// skipFlagged, entities with flag bit 12 set are passed over.
struct SpatialVisitor
{
    bool (*callback)(SpatialEntity* entity, void* userData) = nullptr;
    void* userData = nullptr;
    bool stop = false;
    bool skipFlagged = false;

    void visit(SpatialEntity* entity);
};

enum SphereTreeWalk
{
    SphereTreeWalk_Descend, // go on below this node
    SphereTreeWalk_Skip,    // pass over this node's subtree
    SphereTreeWalk_Stop,
};

class SphereTree
{
public:
    explicit SphereTree(Allocator* allocator);
    ~SphereTree();
    SphereTree(const SphereTree&) = delete;
    // One block copy of the source's nodes; the target keeps a larger array of its own.
    SphereTree& operator=(const SphereTree& other);

    // -1 when the array cannot grow.
    int32_t allocNode();
    void freeNode(int32_t index);

    // The new leaf's index, or -1. Transform and bounds come from the entity unless both given.
    int32_t insertEntity(const Vec3& centre, float radius, SpatialEntity* entity,
                         uint32_t shapeCapacity, const LinearTransform* transform = nullptr,
                         const AxisAlignedBox* bounds = nullptr);
    void updateLeaf(int32_t index, const Vec3& centre, float radius,
                    const LinearTransform* transform = nullptr,
                    const AxisAlignedBox* bounds = nullptr);
    void removeLeaf(int32_t index, uint32_t shapeCapacity, bool refit);

    int32_t chooseSibling(int32_t leaf) const;
    void insertLeaf(int32_t leaf, int32_t sibling);
    void detachLeaf(int32_t leaf, bool refit);
    // Pairs the given nodes bottom-up, smallest merged sphere first; the root's index.
    int32_t buildFromLeaves(int32_t* indexes, uint32_t count);

    void visit(SpatialVisitor& visitor) const;
    uint32_t countLeaves(int32_t node) const;
    uint32_t countNodes(int32_t node) const;
    // Leaf indexes in array order; 0 when capacity is below the tree's node count.
    uint32_t collectLeaves(int32_t* out, uint32_t capacity) const;
    void setDetached(int32_t index, bool on);
    void setShapes(int32_t index, EntityHitShape* shapes, uint32_t count);
    EntityHitShape* getShapes(int32_t index) const;

    // Depth-first, left subtree first, over the subtree of start, without a stack (through the
    // parent links); fn (index) answers a SphereTreeWalk.
    template <class Fn> void walk(int32_t start, Fn&& fn) const
    {
        if (start == -1)
            return;
        int32_t n = start;
        for (;;)
        {
            const int action = fn(n);
            if (action == SphereTreeWalk_Stop)
                return;
            if (action == SphereTreeWalk_Descend && !(m_nodes[n].flags & SphereTreeNode_Leaf))
            {
                n = left(n);
                continue;
            }
            for (;;)
            {
                if (n == start)
                    return;
                const int32_t p = parent(n);
                if (p == -1)
                    return;
                if (left(p) == n)
                {
                    n = right(p);
                    break;
                }
                n = p;
            }
        }
    }

    SphereTreeNode& node(int32_t index) { return m_nodes[index]; }
    const SphereTreeNode& node(int32_t index) const { return m_nodes[index]; }
    int32_t left(int32_t index) const { return index + int32_t(m_nodes[index].left); }
    int32_t right(int32_t index) const { return index + int32_t(m_nodes[index].right); }
    // -1 when the node has no parent.
    int32_t parent(int32_t index) const
    {
        return m_nodes[index].parent == 0 ? -1 : index + m_nodes[index].parent;
    }

    int32_t root() const { return m_root; }
    uint32_t nodeCount() const { return m_nodeCount; }
    uint32_t capacity() const { return m_capacity; }
    uint32_t taken() const { return m_taken; }
    int32_t freeHead() const { return m_freeHead; }
    uint32_t shapeTotal() const { return m_shapeTotal; }
    const SphereTreeNode* nodes() const { return m_nodes; }

private:
    void setParent(int32_t child, int32_t parentIndex);
    void setChildren(int32_t parentIndex, int32_t leftIndex, int32_t rightIndex);
    void replaceChild(int32_t parentIndex, int32_t oldChild, int32_t newChild);
    void refitNode(int32_t index);
    void refitUp(int32_t index);
    Sphere sphereOf(int32_t index) const;
    void fillFromEntity(SphereTreeNode& n, SpatialEntity* entity, const LinearTransform* transform,
                        const AxisAlignedBox* bounds);

    Allocator* m_allocator;
    SphereTreeNode* m_nodes = nullptr;
    int32_t m_root = -1;
    uint32_t m_nodeCount = 0;
    uint32_t m_capacity = 0;
    uint32_t m_taken = 0;
    int32_t m_freeHead = -1;
    uint32_t m_shapeTotal = 0;
};

} // namespace km
