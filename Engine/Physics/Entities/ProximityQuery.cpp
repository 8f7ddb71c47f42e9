// Proximity queries over box phantoms; see ProximityQuery.h.
#include "Engine/Physics/Entities/ProximityQuery.h"

#include "Engine/Physics/Entities/PhysicsEntity.h"
#include "Engine/Physics/World/PhysicsBodyInfo.h"

namespace km
{

using Platform::Physics::Body;
using Platform::Physics::Phantom;

PhysicsEntityBase* physicsEntityOf(const Body* body)
{
    PhysicsEntityBodyInfo* info = bodyInfoOf(body);
    return info && info->m_owner ? static_cast<PhysicsEntityBase*>(info->m_owner) : nullptr;
}

namespace
{

// Kit property 3 as a 32-bit integer; a body without it reads 0.
int32_t proximityProperty(const Body& body)
{
    uint64_t value = 0;
    if (!body.property(kProximityPropertyKey, value))
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

} // namespace

OrientedAabbPhantom::OrientedAabbPhantom(Platform::Physics::World& world, const Vec4& halfExtents,
                                         const Vec4& position, const Vec4& localOffset)
    : m_world(world), m_localOffset(localOffset), m_position(position), m_halfExtents(halfExtents)
{
    const float empty[3] = {0.0f, 0.0f, 0.0f};
    m_phantom = m_world.createAabbPhantom(empty, empty);
}

OrientedAabbPhantom::~OrientedAabbPhantom()
{
    if (!m_phantom)
        return;
    if (m_phantom->isAdded())
        m_world.removePhantom(m_phantom);
    m_world.destroyPhantom(m_phantom);
}

void OrientedAabbPhantom::update()
{
    const LinearTransform f =
        LinearTransform::fromDirection(Vec3{m_facing.x, m_facing.y, m_facing.z, 0.0f});
    const Vec4& o = m_localOffset;
    m_centre.x = m_position.x + o.x * f.right.x + o.y * f.up.x + o.z * f.forward.x;
    m_centre.y = m_position.y + o.x * f.right.y + o.y * f.up.y + o.z * f.forward.y;
    m_centre.z = m_position.z + o.x * f.right.z + o.y * f.up.z + o.z * f.forward.z;
    m_centre.w = 0.0f;
    m_min = Vec4{m_centre.x - m_halfExtents.x, m_centre.y - m_halfExtents.y,
                 m_centre.z - m_halfExtents.z, 0.0f};
    m_max = Vec4{m_centre.x + m_halfExtents.x, m_centre.y + m_halfExtents.y,
                 m_centre.z + m_halfExtents.z, 0.0f};
    if (m_phantom)
    {
        const float min[3] = {m_min.x, m_min.y, m_min.z};
        const float max[3] = {m_max.x, m_max.y, m_max.z};
        m_phantom->setAabb(min, max);
    }
}

void OrientedAabbPhantom::setPositionAndFacing(const Vec4& position, const Vec4& facing)
{
    m_position = position;
    m_facing = facing;
    update();
}

bool ProximityOverlapListener::overlapAdded(Phantom& phantom, Body& body)
{
    (void)phantom;
    return m_query.acceptOverlap(body);
}

PhantomProximityQuery::PhantomProximityQuery(HavokPhysicsManager& manager, const Vec4& halfExtents,
                                             const Vec4& localOffset, int32_t filterFlag)
    : m_manager(manager), m_filterFlag(filterFlag)
{
    Platform::Physics::World* world = manager.getKitWorld();
    if (world)
    {
        m_phantom = new OrientedAabbPhantom(*world, halfExtents, Vec4{}, localOffset);
        m_listener = new ProximityOverlapListener(*this);
        if (m_phantom->kitPhantom())
            m_phantom->kitPhantom()->addListener(m_listener);
    }
}

PhantomProximityQuery::~PhantomProximityQuery()
{
    if (m_eventList)
        m_eventList->cancelDeferredCalls(this);
    if (m_phantom)
    {
        if (m_phantom->kitPhantom() && m_listener)
            m_phantom->kitPhantom()->removeListener(m_listener);
        delete m_phantom;
    }
    delete m_listener;
}

bool PhantomProximityQuery::acceptOverlap(Body& body)
{
    PhysicsEntityBase* entity = physicsEntityOf(&body);
    if (!entity)
        return false;
    if (m_filterFlag != 0 && proximityProperty(body) == 0)
        return false;
    // The queue's own capacity rule applies: a full queue drops the entry, the overlap stays.
    if (m_eventList)
        if (DeferredPhysicsCall* record = m_eventList->allocDeferredCall())
        {
            record->argument = reinterpret_cast<uintptr_t>(entity);
            record->handler = this;
        }
    return true;
}

void PhantomProximityQuery::call(uintptr_t argument)
{
    onProximityEvent(reinterpret_cast<PhysicsEntityBase*>(argument));
}

bool PhantomProximityQuery::touchesEntityWithFlags(uint32_t mask) const
{
    const Phantom* phantom = m_phantom ? m_phantom->kitPhantom() : nullptr;
    if (!phantom)
        return false;
    for (int32_t i = 0; i < phantom->overlapCount(); ++i)
    {
        const PhysicsEntityBodyInfo* info = bodyInfoOf(phantom->overlap(i));
        if (info && (info->m_physicsFlags & mask) != 0)
            return true;
    }
    return false;
}

bool PhantomProximityQuery::touchesEntityWithPropertyValue(int32_t value) const
{
    const Phantom* phantom = m_phantom ? m_phantom->kitPhantom() : nullptr;
    if (!phantom)
        return false;
    for (int32_t i = 0; i < phantom->overlapCount(); ++i)
        if (phantom->overlap(i) && proximityProperty(*phantom->overlap(i)) == value)
            return true;
    return false;
}

int32_t PhantomProximityQuery::getOverlappingEntitiesWithPropertyValue(int32_t value,
                                                                       PhysicsEntityList& out) const
{
    const Phantom* phantom = m_phantom ? m_phantom->kitPhantom() : nullptr;
    if (!phantom)
        return 0;
    const int32_t count = phantom->overlapCount();
    for (int32_t i = 0; i < count; ++i)
    {
        const Body* body = phantom->overlap(i);
        uint64_t raw = 0;
        if (body && body->property(kProximityPropertyKey, raw) &&
            static_cast<int32_t>(static_cast<uint32_t>(raw)) == value)
            out.push_back(physicsEntityOf(body));
    }
    return count;
}

void PhantomProximityQuery::getOverlappingEntities(PhysicsEntityList& out) const
{
    const Phantom* phantom = m_phantom ? m_phantom->kitPhantom() : nullptr;
    if (!phantom)
        return;
    for (int32_t i = 0; i < phantom->overlapCount(); ++i)
        out.push_back(physicsEntityOf(phantom->overlap(i)));
}

bool PhantomProximityQuery::rayTestOverlapping(const Vec4& from, const Vec4& to,
                                               EntityRayHit& out) const
{
    PhysicsEntityList entities;
    getOverlappingEntities(entities);
    PhysicsRayQuery query;
    query.m_start = from;
    query.m_end = to;
    query.m_maxHits = 1;
    PhysicsRayHit best{};
    PhysicsEntityBase* kept = nullptr;
    float nearest = 2.0f;
    for (PhysicsEntityBase* entity : entities)
    {
        if (!entity)
            continue;
        PhysicsRayHit hit{};
        if (entity->castRay(&hit, query) == 0 || !(hit.m_fraction < nearest))
            continue;
        nearest = hit.m_fraction;
        best = hit;
        kept = entity;
    }
    out.hit = kept != nullptr;
    if (kept)
    {
        out.normal = best.m_normal;
        out.fraction = best.m_fraction;
        out.shapeKey = best.m_shapeKey;
        out.entity = kept;
    }
    else
        out.entity = nullptr;
    return out.hit;
}

float EntityRayHitCollector::addHit(const Platform::Physics::RayHit& hit)
{
    EntityRayHit record;
    record.normal = Vec4{hit.normal[0], hit.normal[1], hit.normal[2], 0.0f};
    record.entity = physicsEntityOf(hit.body);
    record.fraction = hit.fraction;
    record.hit = hit.fraction < 1.0f;
    record.shapeKey = -1;
    m_out.push_back(record);
    return 1.0f;
}

void ClosestPointIgnoringBodyCollector::addPoint(const Platform::Physics::ClosestPoint& point)
{
    if (m_ignored && point.body == m_ignored)
        return;
    m_points.push_back(point);
}

} // namespace km
