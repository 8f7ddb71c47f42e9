// Bounding-sphere tree: node array management, insertion by descending towards the closer or
// shallower child, removal with refit, and the fit test that re-inserts leaves leaving their
// parent.
#include "Engine/Entity/Spatial/SphereTree.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Entity/Entity.h"
#include "Platform/Graphics/Format.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace km
{

namespace
{

constexpr uint32_t kGrowNodes = 64;

float dist2(const float* a, const float* b)
{
    float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return dx * dx + dy * dy + dz * dz;
}

int32_t heightClass(uint32_t h)
{
    return h == 0 ? -1 : 31 - __builtin_clz(h);
}

} // namespace

uint16_t sphereTreeHalf(float value)
{
    return Platform::floatToHalf(value);
}

float sphereTreeHalfToFloat(uint16_t half)
{
    return Platform::halfToFloat(half);
}

Sphere mergeSpheres(const Sphere& a, const Sphere& b)
{
    const float ax = a.centre.x, ay = a.centre.y, az = a.centre.z;
    const float dx = b.centre.x - ax, dy = b.centre.y - ay, dz = b.centre.z - az;
    const float d2 = dx * dx + dy * dy + dz * dz;
    Sphere out;
    if (d2 <= 0.000001f)
    {
        out.centre = a.centre;
        out.radius = std::max(a.radius, b.radius);
    }
    else if (d2 < (b.radius - a.radius) * (b.radius - a.radius))
    {
        out = a.radius < b.radius ? b : a;
    }
    else
    {
        const float d = std::sqrt(d2);
        out.radius = (d + a.radius + b.radius) * 0.5f;
        const float t = (d - a.radius + b.radius) / (2.0f * d);
        out.centre = Vec3{ax + dx * t, ay + dy * t, az + dz * t, 0.0f};
    }
    // Grow to cover the rounding of the centre and the distances: measured exactly, the result
    // encloses both spheres.
    auto need = [&](const Sphere& s)
    {
        const double ex = double(out.centre.x) - s.centre.x;
        const double ey = double(out.centre.y) - s.centre.y;
        const double ez = double(out.centre.z) - s.centre.z;
        return std::sqrt(ex * ex + ey * ey + ez * ez) + s.radius;
    };
    const double needed = std::max(need(a), need(b));
    if (needed > double(out.radius))
    {
        float r = float(needed);
        if (double(r) < needed)
            r = std::nextafter(r, FLT_MAX);
        out.radius = r;
    }
    return out;
}

void SpatialVisitor::visit(SpatialEntity* entity)
{
    if (stop)
        return;
    if (skipFlagged && entity->hasFlag(EntityFlag_SpatialA))
        return;
    if (!callback(entity, userData))
        stop = true;
}

SphereTree::SphereTree(Allocator* allocator) : m_allocator(allocator) {}

SphereTree::~SphereTree()
{
    if (m_nodes != nullptr)
        m_allocator->free(m_nodes);
}

SphereTree& SphereTree::operator=(const SphereTree& other)
{
    if (this == &other)
        return *this;
    if (m_capacity < other.m_capacity)
    {
        SphereTreeNode* nodes = static_cast<SphereTreeNode*>(
            m_allocator->alloc(uint32_t(other.m_capacity * sizeof(SphereTreeNode)), 16));
        if (nodes == nullptr)
            return *this; // left as it was: a copy needs the whole array
        if (m_nodes != nullptr)
            m_allocator->free(m_nodes);
        m_nodes = nodes;
        m_capacity = other.m_capacity;
    }
    if (other.m_capacity != 0)
        std::memcpy(static_cast<void*>(m_nodes), other.m_nodes,
                    other.m_capacity * sizeof(SphereTreeNode));
    m_freeHead = other.m_freeHead;
    if (m_capacity > other.m_capacity)
    {
        for (uint32_t i = other.m_capacity; i < m_capacity; ++i)
        {
            std::memset(static_cast<void*>(&m_nodes[i]), 0, sizeof(SphereTreeNode));
            m_nodes[i].flags = SphereTreeNode_Free;
            m_nodes[i].parent = i + 1 < m_capacity ? int32_t(i + 1) : other.m_freeHead;
        }
        m_freeHead = int32_t(other.m_capacity);
    }
    m_root = other.m_root;
    m_nodeCount = other.m_nodeCount;
    m_taken = other.m_taken;
    m_shapeTotal = other.m_shapeTotal;
    return *this;
}

int32_t SphereTree::allocNode()
{
    if (m_freeHead == -1)
    {
        const uint64_t newCapacity = uint64_t(m_capacity) + kGrowNodes;
        const uint64_t bytes = newCapacity * sizeof(SphereTreeNode);
        if (bytes > 0x7fffffffu)
            return -1;
        SphereTreeNode* nodes =
            static_cast<SphereTreeNode*>(m_allocator->alloc(uint32_t(bytes), 16));
        if (nodes == nullptr)
            return -1;
        if (m_nodes != nullptr)
        {
            std::memcpy(static_cast<void*>(nodes), m_nodes, m_capacity * sizeof(SphereTreeNode));
            m_allocator->free(m_nodes);
        }
        m_nodes = nodes;
        for (uint32_t i = m_capacity; i < newCapacity; ++i)
        {
            std::memset(static_cast<void*>(&m_nodes[i]), 0, sizeof(SphereTreeNode));
            m_nodes[i].flags = SphereTreeNode_Free;
            m_nodes[i].parent = i + 1 < newCapacity ? int32_t(i + 1) : -1;
        }
        m_freeHead = int32_t(m_capacity);
        m_capacity = uint32_t(newCapacity);
    }
    const int32_t index = m_freeHead;
    SphereTreeNode& n = m_nodes[index];
    m_freeHead = n.parent;
    n.centre[0] = n.centre[1] = n.centre[2] = 0.0f;
    n.radius = 0.0f;
    n.parent = 0;
    n.left = 0;
    n.right = 0;
    n.classId = 0;
    n.typeWord = 0;
    n.radiusHalf = 0;
    n.velocityHalf = 0;
    n.shapeCount = 0;
    n.flags = 0;
    n.height = 0;
    ++m_taken;
    return index;
}

void SphereTree::freeNode(int32_t index)
{
    SphereTreeNode& n = m_nodes[index];
    n.flags = SphereTreeNode_Free;
    n.parent = m_freeHead;
    m_freeHead = index;
    --m_taken;
}

void SphereTree::fillFromEntity(SphereTreeNode& n, SpatialEntity* entity,
                                const LinearTransform* transform, const AxisAlignedBox* bounds)
{
    if (transform != nullptr && bounds != nullptr)
    {
        n.transform = *transform;
        n.bounds = *bounds;
    }
    else if (entity != nullptr)
    {
        entity->getWorldTransform(&n.transform);
        entity->getLocalBounds(&n.bounds);
    }
    if (entity != nullptr)
        n.cullSize = entity->getCullSize();
}

int32_t SphereTree::insertEntity(const Vec3& centre, float radius, SpatialEntity* entity,
                                 uint32_t shapeCapacity, const LinearTransform* transform,
                                 const AxisAlignedBox* bounds)
{
    uint8_t flags = SphereTreeNode_Leaf;
    uint8_t motion = 0;
    if (entity != nullptr && entity->getPhysicsMotion(&motion) && (motion & 0xf0) != 0x20)
        flags |= SphereTreeNode_Moving;

    const int32_t index = allocNode();
    if (index == -1)
        return -1;
    {
        SphereTreeNode& n = m_nodes[index];
        n.centre[0] = centre.x;
        n.centre[1] = centre.y;
        n.centre[2] = centre.z;
        n.radius = radius;
        n.radiusHalf = sphereTreeHalf(radius);
        n.flags = flags;
        n.left = reinterpret_cast<intptr_t>(entity);
        fillFromEntity(n, entity, transform, bounds);
        if (entity != nullptr)
        {
            if (ClassInfo* type = entity->getType())
            {
                n.classId = type->getClassId();
                n.typeWord = type->getFlags();
            }
            if (flags & SphereTreeNode_Moving)
            {
                Vec3 v = entity->getLinearVelocity();
                n.velocityHalf = sphereTreeHalf(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
            }
        }
    }
    ++m_nodeCount;
    m_shapeTotal += shapeCapacity;
    insertLeaf(index, chooseSibling(index));
    return index;
}

Sphere SphereTree::sphereOf(int32_t index) const
{
    const SphereTreeNode& n = m_nodes[index];
    return Sphere{Vec3{n.centre[0], n.centre[1], n.centre[2], 0.0f}, n.radius};
}

void SphereTree::setParent(int32_t child, int32_t parentIndex)
{
    m_nodes[child].parent = parentIndex == -1 ? 0 : parentIndex - child;
}

void SphereTree::setChildren(int32_t parentIndex, int32_t leftIndex, int32_t rightIndex)
{
    m_nodes[parentIndex].left = leftIndex - parentIndex;
    m_nodes[parentIndex].right = rightIndex - parentIndex;
    setParent(leftIndex, parentIndex);
    setParent(rightIndex, parentIndex);
}

void SphereTree::replaceChild(int32_t parentIndex, int32_t oldChild, int32_t newChild)
{
    SphereTreeNode& p = m_nodes[parentIndex];
    if (left(parentIndex) == oldChild)
        p.left = newChild - parentIndex;
    else
        p.right = newChild - parentIndex;
}

void SphereTree::refitNode(int32_t index)
{
    const int32_t l = left(index), r = right(index);
    const SphereTreeNode& a = m_nodes[l];
    const SphereTreeNode& b = m_nodes[r];
    Sphere s = mergeSpheres(sphereOf(l), sphereOf(r));
    SphereTreeNode& n = m_nodes[index];
    n.centre[0] = s.centre.x;
    n.centre[1] = s.centre.y;
    n.centre[2] = s.centre.z;
    n.radius = s.radius;
    n.radiusHalf = std::max(a.radiusHalf, b.radiusHalf);
    n.velocityHalf = std::max(a.velocityHalf, b.velocityHalf);
    n.height = uint8_t(1 + std::max(a.height, b.height));
}

void SphereTree::refitUp(int32_t index)
{
    while (index != -1)
    {
        refitNode(index);
        index = parent(index);
    }
}

int32_t SphereTree::chooseSibling(int32_t leaf) const
{
    if (m_root == -1)
        return -1;
    const SphereTreeNode& l = m_nodes[leaf];
    int32_t n = m_root;
    while (!(m_nodes[n].flags & SphereTreeNode_Leaf))
    {
        const int32_t ia = left(n), ib = right(n);
        const SphereTreeNode& a = m_nodes[ia];
        const SphereTreeNode& b = m_nodes[ib];
        const float dA = dist2(a.centre, l.centre);
        const float dB = dist2(b.centre, l.centre);
        const uint32_t hA = a.height, hB = b.height;
        if (dA < (a.radius + l.radius) * (a.radius + l.radius) &&
            dB < (b.radius + l.radius) * (b.radius + l.radius))
            n = hA < hB ? ia : ib;
        else if (heightClass(hA) == heightClass(hB))
            n = dA < dB ? ia : ib;
        else if (hA < hB && dA < a.radius * a.radius)
            n = ia;
        else if (hB < hA && dB < b.radius * b.radius)
            n = ib;
        else
            n = dA < dB ? ia : ib;
    }
    return n;
}

void SphereTree::insertLeaf(int32_t leaf, int32_t sibling)
{
    m_nodes[leaf].parent = 0;
    m_nodes[leaf].height = 0;
    if (m_root == -1 || sibling == -1)
    {
        m_root = leaf;
        return;
    }
    const int32_t p = allocNode();
    if (p == -1)
    {
        // No room for the inner node: the leaf stays out of the tree, detached.
        m_nodes[leaf].flags |= SphereTreeNode_Detached;
        return;
    }
    ++m_nodeCount;
    const int32_t grand = parent(sibling);
    if (grand == -1)
    {
        m_root = p;
        m_nodes[p].parent = 0;
    }
    else
    {
        replaceChild(grand, sibling, p);
        setParent(p, grand);
    }
    setChildren(p, sibling, leaf);
    refitUp(p);
}

void SphereTree::detachLeaf(int32_t leaf, bool refit)
{
    const int32_t p = parent(leaf);
    if (p == -1)
        return;
    const int32_t sibling = left(p) == leaf ? right(p) : left(p);
    const int32_t grand = parent(p);
    if (grand == -1)
    {
        m_root = sibling;
        m_nodes[sibling].parent = 0;
    }
    else
    {
        replaceChild(grand, p, sibling);
        setParent(sibling, grand);
    }
    freeNode(p);
    --m_nodeCount;
    m_nodes[leaf].parent = 0;
    if (refit && grand != -1)
        refitUp(grand);
}

void SphereTree::removeLeaf(int32_t index, uint32_t shapeCapacity, bool refit)
{
    m_shapeTotal -= shapeCapacity;
    if (parent(index) != -1)
        detachLeaf(index, refit);
    else if (m_root == index)
        m_root = -1;
    --m_nodeCount;
    freeNode(index);
}

void SphereTree::updateLeaf(int32_t index, const Vec3& centre, float radius,
                            const LinearTransform* transform, const AxisAlignedBox* bounds)
{
    SphereTreeNode* n = &m_nodes[index];
    if (n->isDetached())
        return;
    n->centre[0] = centre.x;
    n->centre[1] = centre.y;
    n->centre[2] = centre.z;
    n->radius = radius;
    n->radiusHalf = sphereTreeHalf(radius);
    fillFromEntity(*n, n->entity(), transform, bounds);

    const int32_t p = parent(index);
    bool velocityWasParents = false;
    if (n->flags & SphereTreeNode_Moving)
    {
        velocityWasParents = p != -1 && n->velocityHalf == m_nodes[p].velocityHalf;
        if (SpatialEntity* entity = n->entity())
        {
            Vec3 v = entity->getLinearVelocity();
            n->velocityHalf = sphereTreeHalf(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
        }
    }
    if (p == -1)
        return;
    const SphereTreeNode& pn = m_nodes[p];
    const float gap = radius - pn.radius;
    const float v = sphereTreeHalfToFloat(n->velocityHalf);
    const float vP = sphereTreeHalfToFloat(pn.velocityHalf);
    const float misfit = std::max(0.0f, dist2(n->centre, pn.centre) - gap * gap) +
                         std::max(0.0f, gap) + std::max(0.0f, v - vP);
    if (misfit > 0.0f || velocityWasParents)
    {
        detachLeaf(index, true);
        n = &m_nodes[index];
        n->radius = radius + 1.0f;
        n->radiusHalf = sphereTreeHalf(n->radius);
        insertLeaf(index, chooseSibling(index));
    }
}

int32_t SphereTree::buildFromLeaves(int32_t* indexes, uint32_t count)
{
    if (count == 0)
        return -1;
    while (count > 1)
    {
        uint32_t bestJ = 0, bestK = 1;
        float best = FLT_MAX;
        Sphere bestSphere{};
        for (uint32_t j = 0; j < count; ++j)
            for (uint32_t k = j + 1; k < count; ++k)
            {
                Sphere s = mergeSpheres(sphereOf(indexes[j]), sphereOf(indexes[k]));
                if (s.radius < best)
                {
                    best = s.radius;
                    bestJ = j;
                    bestK = k;
                    bestSphere = s;
                }
            }
        const int32_t p = allocNode();
        if (p == -1)
            return -1;
        ++m_nodeCount;
        setChildren(p, indexes[bestJ], indexes[bestK]);
        refitNode(p);
        m_nodes[p].centre[0] = bestSphere.centre.x;
        m_nodes[p].centre[1] = bestSphere.centre.y;
        m_nodes[p].centre[2] = bestSphere.centre.z;
        m_nodes[p].radius = bestSphere.radius;
        indexes[bestK] = indexes[count - 1];
        --count;
        indexes[bestJ] = indexes[count - 1];
        --count;
        indexes[count++] = p;
    }
    m_root = indexes[0];
    m_nodes[m_root].parent = 0;
    return m_root;
}

void SphereTree::visit(SpatialVisitor& visitor) const
{
    walk(m_root,
         [&](int32_t i)
         {
             const SphereTreeNode& n = m_nodes[i];
             if ((n.flags & SphereTreeNode_Leaf) && !n.isDetached() && n.entity() != nullptr)
                 visitor.visit(n.entity());
             return visitor.stop ? SphereTreeWalk_Stop : SphereTreeWalk_Descend;
         });
}

uint32_t SphereTree::countLeaves(int32_t node) const
{
    uint32_t count = 0;
    walk(node,
         [&](int32_t i)
         {
             if (m_nodes[i].flags & SphereTreeNode_Leaf)
                 ++count;
             return SphereTreeWalk_Descend;
         });
    return count;
}

uint32_t SphereTree::countNodes(int32_t node) const
{
    uint32_t count = 0;
    walk(node,
         [&](int32_t)
         {
             ++count;
             return SphereTreeWalk_Descend;
         });
    return count;
}

uint32_t SphereTree::collectLeaves(int32_t* out, uint32_t capacity) const
{
    if (capacity < m_nodeCount)
        return 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_capacity && count < capacity; ++i)
        if (m_nodes[i].isLeaf())
            out[count++] = int32_t(i);
    return count;
}

void SphereTree::setDetached(int32_t index, bool on)
{
    if (on)
        m_nodes[index].flags |= SphereTreeNode_Detached;
    else
        m_nodes[index].flags &= uint8_t(~SphereTreeNode_Detached);
}

void SphereTree::setShapes(int32_t index, EntityHitShape* shapes, uint32_t count)
{
    m_nodes[index].right = reinterpret_cast<intptr_t>(shapes);
    m_nodes[index].shapeCount = uint16_t(count);
}

EntityHitShape* SphereTree::getShapes(int32_t index) const
{
    return m_nodes[index].shapes();
}

} // namespace km
