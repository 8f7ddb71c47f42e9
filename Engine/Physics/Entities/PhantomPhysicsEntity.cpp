// The phantom physics entity; see the header.
#include "Engine/Physics/Entities/PhantomPhysicsEntity.h"

#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/PhysicsBodyInfo.h"
#include "Engine/Physics/World/PhysicsResources.h"
#include "Engine/Physics/World/ShapeRayCast.h"
#include "Platform/Physics/PhysicsKit.h"

#include <cfloat>

namespace km
{

KM_CLASS(PhantomPhysicsEntity, PhysicsEntityBase, PhysicsWorld, )

namespace
{

// Every child of a container may be hit.
class AcceptAllChildren final : public RayShapeCollectionFilter
{
public:
    bool isCollisionEnabled(const Platform::Physics::Shape& container,
                            uint32_t childKey) const override
    {
        (void)container, (void)childKey;
        return true;
    }
};

// Appends a record for each point on a body of a physics entity that the phantom overlaps.
class OverlapCollector final : public Platform::Physics::PointCollector
{
public:
    OverlapCollector(const Platform::Physics::Phantom& phantom, Array<PhantomOverlap>& out)
        : m_phantom(phantom), m_out(out)
    {
    }
    void addPoint(const Platform::Physics::ClosestPoint& point) override
    {
        if (!point.body || !physicsEntityOf(bodyInfoOf(point.body)) || !overlaps(point.body))
            return;
        // The kit reports the normal from the body towards the phantom's shape.
        PhantomOverlap overlap;
        overlap.m_point = Vec4{point.position[0] + point.normal[0] * point.distance,
                               point.position[1] + point.normal[1] * point.distance,
                               point.position[2] + point.normal[2] * point.distance, 0.0f};
        overlap.m_normal = Vec4{point.normal[0], point.normal[1], point.normal[2], 0.0f};
        overlap.m_body = point.body;
        m_out.pushBack(overlap);
    }

private:
    bool overlaps(const Platform::Physics::Body* body) const
    {
        for (int32_t i = 0; i < m_phantom.overlapCount(); ++i)
        {
            if (m_phantom.overlap(i) == body)
                return true;
        }
        return false;
    }
    const Platform::Physics::Phantom& m_phantom;
    Array<PhantomOverlap>& m_out;
};

} // namespace

PhantomPhysicsEntity::PhantomPhysicsEntity(const EntityCreationInfo& info,
                                           const PhantomPhysicsEntityCreateInfo& create)
    : PhysicsEntityBase(info, create.m_manager, 0, PhysicsKind_Phantom, 1),
      m_transform(LinearTransform::identity()), m_phantom(create.m_phantom)
{
    const Platform::Physics::Shape* shape = m_phantom ? m_phantom->shape() : nullptr;
    if (shape)
    {
        float lo[3];
        float hi[3];
        shape->localBounds(lo, hi);
        m_localBox.min = Vec3{lo[0], lo[1], lo[2], 0.0f};
        m_localBox.max = Vec3{hi[0], hi[1], hi[2], 0.0f};
    }
}

PhantomPhysicsEntity::~PhantomPhysicsEntity()
{
    if (!m_phantom)
        return;
    Platform::Physics::World* world = m_manager ? m_manager->getKitWorld() : nullptr;
    if (m_manager)
        m_manager->removePhantom(m_phantom);
    if (world && !m_phantom->isAdded())
        world->destroyPhantom(m_phantom);
}

void PhantomPhysicsEntity::addToWorld()
{
    if (m_manager)
        m_manager->addPhantom(m_phantom, false);
}

void PhantomPhysicsEntity::removeFromWorld()
{
    if (m_manager)
        m_manager->removePhantom(m_phantom);
}

SpatialEntity* PhantomPhysicsEntity::getPartEntity(uint32_t index) const
{
    (void)index;
    return m_partOwner;
}

void PhantomPhysicsEntity::setPartOwner(uint32_t index, SpatialEntity* owner)
{
    (void)index;
    m_partOwner = owner;
}

AxisAlignedBox* PhantomPhysicsEntity::getLocalBounds(AxisAlignedBox* out)
{
    *out = m_localBox;
    return out;
}

LinearTransform* PhantomPhysicsEntity::getTransform(LinearTransform* out)
{
    *out = m_transform;
    return out;
}

void PhantomPhysicsEntity::setTransform(const LinearTransform& t)
{
    m_transform = t;
    if (!m_phantom)
        return;
    // The kit phantom takes a place only; rays use the normalised rotation below.
    const LinearTransform placed = normalizedAxes(t);
    const float position[3] = {placed.trans.x, placed.trans.y, placed.trans.z};
    m_phantom->setPosition(position);
}

uint32_t PhantomPhysicsEntity::castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query)
{
    if ((query.m_flags & kRayExcludesPhantoms) != 0 || !m_phantom || !m_phantom->shape())
        return 0;
    const Platform::Physics::Shape& shape = *m_phantom->shape();
    AcceptAllChildren filter;
    ClosestShapeHitCollector collector;
    castRayOnShape(shape, query, normalizedAxes(m_transform), &filter, collector);
    if (!collector.m_hit || !(collector.m_stored.fraction < 1.0f))
        return 0;
    PhysicsRayHit& hit = hits[0];
    const float* n = collector.m_stored.normal;
    hit.m_normal = Vec4{n[0], n[1], n[2], 0.0f};
    hit.m_fraction = collector.m_stored.fraction;
    hit.m_partIndex = 0;
    hit.m_shapeKey = 0;
    hit.m_material = 0;
    return 1;
}

void PhantomPhysicsEntity::completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                                          const Vec4* rayEnd)
{
    (void)query, (void)rayEnd;
    hit.m_material = 0;
}

uint32_t PhantomPhysicsEntity::getPartTransforms(QuatTransform* out) const
{
    out[0] = QuatTransform::fromLinearTransform(m_transform, false);
    return 1;
}

QuatTransform& PhantomPhysicsEntity::getPartTransform(uint32_t index, QuatTransform& out) const
{
    (void)index;
    out = QuatTransform::fromLinearTransform(m_transform, false);
    return out;
}

QuatTransform& PhantomPhysicsEntity::getQuatTransform(QuatTransform& out) const
{
    out = QuatTransform::fromLinearTransform(m_transform, true);
    return out;
}

void PhantomPhysicsEntity::collectOverlaps(Array<PhantomOverlap>& out) const
{
    Platform::Physics::World* world = m_manager ? m_manager->getKitWorld() : nullptr;
    Platform::Physics::Shape* shape = m_phantom ? m_phantom->shape() : nullptr;
    if (!world || !shape || !m_phantom->isAdded())
        return;
    OverlapCollector collector(*m_phantom, out);
    const float position[3] = {m_transform.trans.x, m_transform.trans.y, m_transform.trans.z};
    world->closestPoints(*shape, position, FLT_MAX, collector);
}

} // namespace km
