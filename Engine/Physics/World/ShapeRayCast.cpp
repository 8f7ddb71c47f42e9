// Shape ray casts and the engine's ray-hit collectors; see the header for the invariants.
#include "Engine/Physics/World/ShapeRayCast.h"

#include "Engine/Physics/Kit/HavokMemory.h"

#include <cmath>

namespace km
{

using Platform::Physics::kNoShapeKey;
using Platform::Physics::RayHit;
using Platform::Physics::Shape;
using Platform::Physics::ShapeType;

namespace
{

constexpr uint32_t kUserWordMask = 0x7FFFFFFFu;

Vec3 normalized(const Vec3& v)
{
    const double length =
        std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
                  static_cast<double>(v.z) * v.z);
    if (length == 0.0)
        return Vec3{0.0f, 0.0f, 0.0f, 0.0f};
    return Vec3{static_cast<float>(v.x / length), static_cast<float>(v.y / length),
                static_cast<float>(v.z / length), 0.0f};
}

float dot(const Vec3& a, const float d[3])
{
    return a.x * d[0] + a.y * d[1] + a.z * d[2];
}

// Hands the kit's hits to an engine collector: walks the key chain from the root to the leaf,
// asking the filter about every keyed child on the way.
class KitRayAdapter final : public Platform::Physics::RayCollector
{
public:
    KitRayAdapter(const Shape& root, const LinearTransform& frame,
                  const RayShapeCollectionFilter* filter, ShapeRayHitCollector& collector)
        : m_root(root), m_frame(frame), m_filter(filter), m_collector(collector)
    {
    }

    float addHit(const RayHit& hit) override
    {
        if (hit.fraction > m_collector.m_earlyOutHitFraction)
            return m_collector.m_earlyOutHitFraction;
        ShapeRayHitInfo info;
        if (!resolveLeaf(hit, info))
            return m_collector.m_earlyOutHitFraction;
        // The kit answers normals in the shape's frame.
        for (int32_t i = 0; i < 3; ++i)
            info.normal[i] = hit.normal[0] * (&m_frame.right.x)[i] +
                             hit.normal[1] * (&m_frame.up.x)[i] +
                             hit.normal[2] * (&m_frame.forward.x)[i];
        info.fraction = hit.fraction;
        m_collector.addRayHit(info);
        return m_collector.m_earlyOutHitFraction;
    }

private:
    bool resolveLeaf(const RayHit& hit, ShapeRayHitInfo& info) const
    {
        const Shape* current = &m_root;
        int32_t level = 0;
        // A chain deeper than the shape tree ends the walk; a cycle cannot happen in kit shapes,
        // but the depth bound keeps the walk finite whatever a back end reports.
        for (int32_t steps = 0; steps < 4 * Platform::Physics::kMaxShapeKeyDepth; ++steps)
        {
            const ShapeType type = current->type();
            if (type == ShapeType::Transform)
            {
                const Shape* child = current->child(0);
                if (!child)
                    break;
                current = child;
                continue;
            }
            if (type == ShapeType::List)
            {
                const uint32_t key = hit.chain.depth > 0 ? hit.chain.key(level) : hit.shapeKey;
                ++level;
                if (key == kNoShapeKey || static_cast<int64_t>(key) >= current->childCount())
                    break;
                if (m_filter && !m_filter->isCollisionEnabled(*current, key))
                    return false;
                info.shapeKey = key;
                current = current->child(static_cast<int32_t>(key));
                if (!current)
                    return false;
                continue;
            }
            if (type == ShapeType::Mesh)
            {
                const uint32_t key = hit.chain.depth > 0 ? hit.chain.key(level) : hit.shapeKey;
                if (key != kNoShapeKey)
                {
                    if (m_filter && !m_filter->isCollisionEnabled(*current, key))
                        return false;
                    info.shapeKey = key;
                    info.meshKey = key;
                }
            }
            break;
        }
        info.leaf = current;
        info.leafUserWord = static_cast<uint32_t>(current->userData());
        return true;
    }

    const Shape& m_root;
    const LinearTransform& m_frame;
    const RayShapeCollectionFilter* m_filter;
    ShapeRayHitCollector& m_collector;
};

void storeSlot(ShapeRayHitSlot& slot, const ShapeRayHitInfo& hit)
{
    for (int32_t i = 0; i < 4; ++i)
        slot.normal[i] = hit.normal[i];
    slot.fraction = hit.fraction;
    slot.extraInfo = hit.extraInfo;
    slot.further[0] = hit.further[0];
    slot.further[1] = hit.further[1];
}

void copySlot(const ShapeRayHitSlot& slot, PhysicsRayHit& out, const Shape& shape)
{
    out.m_normal = Vec4{slot.normal[0], slot.normal[1], slot.normal[2], slot.normal[3]};
    out.m_fraction = slot.fraction;
    out.m_shapeKey = static_cast<int32_t>(slot.userWord);
    out.m_material =
        static_cast<uintptr_t>(static_cast<intptr_t>(getShapeKeyMaterial(shape, slot.shapeKey)));
}

// The slot a nearest collector writes: the next free one, else the farthest kept.
template <class Collector> uint32_t targetSlot(Collector& c)
{
    if (c.m_count < c.m_capacity)
        return c.m_count++;
    return c.m_farthest;
}

// Once the slots are full the early-out becomes the largest stored fraction (the first slot
// wins ties), so later hits must not lie farther than what is kept.
template <class Collector> void refreshFarthest(Collector& c)
{
    if (c.m_count != c.m_capacity)
        return;
    c.m_earlyOutHitFraction = -1.0f;
    for (uint32_t i = 0; i < c.m_count; ++i)
    {
        if (c.m_slots[i].fraction > c.m_earlyOutHitFraction)
        {
            c.m_farthest = i;
            c.m_earlyOutHitFraction = c.m_slots[i].fraction;
        }
    }
}

uint32_t clampCapacity(uint32_t capacity)
{
    return capacity < kShapeRayHitSlots ? capacity : kShapeRayHitSlots;
}

} // namespace

// ---- Collectors ----------------------------------------------------------------------------

void ClosestRayHitCollector::addRayHit(const ShapeRayHitInfo& hit)
{
    if (!(hit.fraction < m_earlyOutHitFraction))
        return;
    m_earlyOutHitFraction = hit.fraction;
    for (int32_t i = 0; i < 4; ++i)
        m_output->normal[i] = hit.normal[i];
    m_output->hitFraction = hit.fraction;
    m_output->extraInfo = hit.extraInfo;
    const int32_t index = m_output->shapeKeyIndex;
    if (index >= 0 && index < Platform::Physics::kMaxShapeKeyDepth)
        m_output->shapeKeys[index] = kNoShapeKey;
    m_hit = true;
}

void ClosestShapeHitCollector::addRayHit(const ShapeRayHitInfo& hit)
{
    if (hit.fraction > m_earlyOutHitFraction)
        return;
    storeSlot(m_stored, hit);
    m_stored.userWord = hit.leafUserWord & kUserWordMask;
    m_stored.shapeKey = hit.shapeKey;
    m_hit = true;
    m_earlyOutHitFraction = hit.fraction;
}

void ClosestShapeHitCollector::getHit(PhysicsRayHit& out, const Shape& shape) const
{
    copySlot(m_stored, out, shape);
}

NearestShapeHitsCollector::NearestShapeHitsCollector(uint32_t capacity)
    : m_capacity(clampCapacity(capacity))
{
}

void NearestShapeHitsCollector::addRayHit(const ShapeRayHitInfo& hit)
{
    if (hit.fraction > m_earlyOutHitFraction || m_capacity == 0)
        return;
    ShapeRayHitSlot& slot = m_slots[targetSlot(*this)];
    storeSlot(slot, hit);
    refreshFarthest(*this);
    slot.userWord = hit.leafUserWord & kUserWordMask;
    slot.shapeKey = hit.shapeKey;
}

void NearestShapeHitsCollector::getHit(uint32_t index, PhysicsRayHit& out, const Shape& shape) const
{
    if (index < m_count)
        copySlot(m_slots[index], out, shape);
}

uint32_t NearestShapeHitsCollector::getHits(PhysicsRayHit* out, const Shape& shape) const
{
    for (uint32_t i = 0; i < m_count; ++i)
        copySlot(m_slots[i], out[i], shape);
    return m_count;
}

NearestMeshHitsCollector::NearestMeshHitsCollector(uint32_t capacity)
    : m_capacity(clampCapacity(capacity))
{
}

void NearestMeshHitsCollector::addRayHit(const ShapeRayHitInfo& hit)
{
    if (hit.fraction > m_earlyOutHitFraction || m_capacity == 0)
        return;
    Slot& slot = m_slots[targetSlot(*this)];
    slot.fraction = hit.fraction;
    for (int32_t i = 0; i < 4; ++i)
        slot.normal[i] = hit.normal[i];
    refreshFarthest(*this);
    if (hit.shapeKey != kNoShapeKey)
        slot.meshKey = hit.meshKey != kNoShapeKey ? hit.meshKey : hit.shapeKey;
    slot.userWord = hit.leafUserWord;
}

// ---- Casts ---------------------------------------------------------------------------------

LinearTransform normalizedAxes(const LinearTransform& transform)
{
    LinearTransform out = transform;
    out.right = normalized(transform.right);
    out.up = normalized(transform.up);
    out.forward = normalized(transform.forward);
    out.trans.w = 1.0f;
    return out;
}

void castRayOnShape(const Shape& shape, const PhysicsRayQuery& ray,
                    const LinearTransform& transform, const RayShapeCollectionFilter* filter,
                    ShapeRayHitCollector& collector)
{
    Platform::Physics::System* kit = physicsKitBackEnd();
    if (!kit)
        return;
    const LinearTransform frame = normalizedAxes(transform);
    float from[3];
    float to[3];
    const float ds[3] = {ray.m_start.x - frame.trans.x, ray.m_start.y - frame.trans.y,
                         ray.m_start.z - frame.trans.z};
    const float de[3] = {ray.m_end.x - frame.trans.x, ray.m_end.y - frame.trans.y,
                         ray.m_end.z - frame.trans.z};
    from[0] = dot(frame.right, ds);
    from[1] = dot(frame.up, ds);
    from[2] = dot(frame.forward, ds);
    to[0] = dot(frame.right, de);
    to[1] = dot(frame.up, de);
    to[2] = dot(frame.forward, de);
    KitRayAdapter adapter(shape, frame, filter, collector);
    kit->castRayLocal(shape, from, to, adapter);
}

int32_t getShapeKeyMaterial(const Shape& shape, uint32_t shapeKey)
{
    if (shape.type() != ShapeType::Mesh)
        return -1;
    return shape.materialOf(shapeKey);
}

} // namespace km
