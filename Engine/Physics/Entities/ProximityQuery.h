// Proximity queries: a box phantom that follows a position, a facing and a local offset
// (OrientedAabbPhantom), and the query around it (PhantomProximityQuery) whose overlap listener
// admits physics entities and reports each admitted one through the physics manager's deferred
// calls, answered on the stepping thread after the step. Also the hit record of entity ray tests
// (EntityRayHit) and two collectors used by such queries.
//
// Invariants: a query owns its phantom and listener for its whole life; the phantom's box
// changes only in update (setters store); a destroyed query leaves no deferred call behind (its
// destructor cancels them under the manager's lock). Entities are not reference counted in this
// engine: EntityRayHit names its entity by pointer, valid while the entity lives.
//
// Entry points: OrientedAabbPhantom, PhantomProximityQuery, ProximityOverlapListener,
// EntityRayHit, EntityRayHitCollector, ClosestPointIgnoringBodyCollector.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "External/Qv/qvstl/Vector.h"
#include "Platform/Physics/PhysicsKit.h"

#include <cstdint>

namespace km
{

class PhysicsEntityBase;

// The kit property that marks what proximity queries look for.
constexpr uint32_t kProximityPropertyKey = 3;

// The physics entity behind a kit body (through its body-info record), or null.
PhysicsEntityBase* physicsEntityOf(const Platform::Physics::Body* body);

class OrientedAabbPhantom
{
public:
    // An AABB phantom of world (not added; its owner adds it) with an empty box.
    OrientedAabbPhantom(Platform::Physics::World& world, const Vec4& halfExtents,
                        const Vec4& position, const Vec4& localOffset);
    ~OrientedAabbPhantom();
    OrientedAabbPhantom(const OrientedAabbPhantom&) = delete;
    OrientedAabbPhantom& operator=(const OrientedAabbPhantom&) = delete;

    // Store only: the box changes at the next update.
    void setHalfExtents(const Vec4& halfExtents) { m_halfExtents = halfExtents; }
    void setLocalOffset(const Vec4& localOffset) { m_localOffset = localOffset; }
    // Centre = position + the offset turned into the facing's frame; box = centre -+ extents.
    void update();
    void setPositionAndFacing(const Vec4& position, const Vec4& facing);

    const Vec4& getCentre() const { return m_centre; }
    const Vec4& getHalfExtents() const { return m_halfExtents; }
    // The box the kit phantom was last given.
    void getAabb(Vec4& min, Vec4& max) const
    {
        min = m_min;
        max = m_max;
    }
    Platform::Physics::Phantom* kitPhantom() const { return m_phantom; }
    Platform::Physics::World& world() const { return m_world; }

private:
    Platform::Physics::World& m_world;
    Platform::Physics::Phantom* m_phantom = nullptr;
    Vec4 m_localOffset;
    Vec4 m_position;
    Vec4 m_halfExtents;
    Vec4 m_facing{1.0f, 0.0f, 0.0f, 0.0f};
    Vec4 m_centre{};
    Vec4 m_min{};
    Vec4 m_max{};
};

class PhantomProximityQuery;

// The query's overlap listener: the accept rule.
class ProximityOverlapListener final : public Platform::Physics::PhantomListener
{
public:
    explicit ProximityOverlapListener(PhantomProximityQuery& query) : m_query(query) {}
    bool overlapAdded(Platform::Physics::Phantom& phantom, Platform::Physics::Body& body) override;
    void overlapRemoved(Platform::Physics::Phantom& phantom, Platform::Physics::Body& body) override
    {
        (void)phantom, (void)body;
    }

private:
    PhantomProximityQuery& m_query;
};

// The result of an entity ray test.
struct EntityRayHit
{
    Vec4 normal{};
    PhysicsEntityBase* entity = nullptr;
    float fraction = 0.0f;
    bool hit = false;
    int32_t shapeKey = -1;
};

using PhysicsEntityList = qvstl::vector<PhysicsEntityBase*>;

// The game derives its queries from this one; entries of admitted entities reach
// onProximityEvent after the step.
class PhantomProximityQuery : public DeferredCallHandler
{
public:
    // The phantom is created in the manager's main world at the origin; filterFlag != 0 admits
    // only entities whose kit property 3 is set.
    PhantomProximityQuery(HavokPhysicsManager& manager, const Vec4& halfExtents,
                          const Vec4& localOffset, int32_t filterFlag);
    ~PhantomProximityQuery() override;
    PhantomProximityQuery(const PhantomProximityQuery&) = delete;
    PhantomProximityQuery& operator=(const PhantomProximityQuery&) = delete;

    // What the game's query does with an admitted entity, and which kind of proximity it is.
    virtual void onProximityEvent(PhysicsEntityBase* entity) = 0;
    virtual int32_t getProximityType() const = 0;

    // Entries go to this manager's deferred calls from now on.
    void setEventList(HavokPhysicsManager* manager) { m_eventList = manager; }
    HavokPhysicsManager* getEventList() const { return m_eventList; }
    int32_t getFilterFlag() const { return m_filterFlag; }

    const Vec4* getCentre() const { return &m_phantom->getCentre(); }
    void setHalfExtents(const Vec4& halfExtents) { m_phantom->setHalfExtents(halfExtents); }
    void setLocalOffset(const Vec4& localOffset) { m_phantom->setLocalOffset(localOffset); }
    void update() { m_phantom->update(); }
    void setPositionAndFacing(const Vec4& position, const Vec4& facing)
    {
        m_phantom->setPositionAndFacing(position, facing);
    }
    OrientedAabbPhantom& phantom() const { return *m_phantom; }

    bool touchesEntityWithFlags(uint32_t mask) const;
    bool touchesEntityWithPropertyValue(int32_t value) const;
    // Appends the entities whose property 3 holds value; answers how many overlaps it examined.
    int32_t getOverlappingEntitiesWithPropertyValue(int32_t value, PhysicsEntityList& out) const;
    void getOverlappingEntities(PhysicsEntityList& out) const;
    // The nearest hit of from -> to among the overlapping entities' own ray tests.
    bool rayTestOverlapping(const Vec4& from, const Vec4& to, EntityRayHit& out) const;

    // The accept rule (the listener's collidable-added).
    bool acceptOverlap(Platform::Physics::Body& body);
    void call(uintptr_t argument) override;

private:
    HavokPhysicsManager& m_manager;
    OrientedAabbPhantom* m_phantom = nullptr;
    ProximityOverlapListener* m_listener = nullptr;
    int32_t m_filterFlag;
    HavokPhysicsManager* m_eventList = nullptr;
};

// Collects every ray hit as an EntityRayHit (its early-out stays 1).
class EntityRayHitCollector final : public Platform::Physics::RayCollector
{
public:
    explicit EntityRayHitCollector(qvstl::vector<EntityRayHit>& out) : m_out(out) {}
    float addHit(const Platform::Physics::RayHit& hit) override;

private:
    qvstl::vector<EntityRayHit>& m_out;
};

// Collects every closest point except those on one body.
class ClosestPointIgnoringBodyCollector final : public Platform::Physics::PointCollector
{
public:
    explicit ClosestPointIgnoringBodyCollector(const Platform::Physics::Body* ignored)
        : m_ignored(ignored)
    {
    }
    void addPoint(const Platform::Physics::ClosestPoint& point) override;
    const qvstl::vector<Platform::Physics::ClosestPoint>& points() const { return m_points; }

private:
    const Platform::Physics::Body* m_ignored;
    qvstl::vector<Platform::Physics::ClosestPoint> m_points;
};

} // namespace km
