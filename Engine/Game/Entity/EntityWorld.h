// The game framework's entity world of a realm: the entity framework's world plus the realm's
// spatial query manager (owned once initSpatialQueries made it; until then the spatial calls do
// nothing), its physics manager (the stand-in NullPhysicsManager unless one is set), the update
// stages that run the realm's updater queues around the physics steps, two deferred lists
// flushed at fixed points of the frame, and the ray casts game code uses to find the physics
// entity a segment hits.
//
// An entity is registered with the spatial manager at most once, whether through its init or its
// activation. The grids change only under the manager's lock; the ray casts read them under the
// same lock, so a job worker's cast never sees a grid half changed. Grid changes of the frame
// are applied inside the beginQueryUpdate/endQueryUpdate bracket.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/NullPhysicsManager.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class Allocator;
class PhysicsEntityBase;
class SpatialQueryManager;
struct EntityQueryResultSet;

namespace game
{

// The answer of a ray cast: where the segment hit, the surface normal, the physics entity, the
// material word (the hit's material flags) and the part word, and the fraction along the segment.
struct RayCastHit
{
    Vec3 position;
    Vec3 normal;
    PhysicsEntityBase* entity;
    uint32_t material;
    uint32_t part;
    float fraction;
};

// The hit record of an entity's ray-test answer on the segment from, to.
void fillRayCastHit(RayCastHit& out, const Vec4& from, const Vec4& to, const EntityHit& hit,
                    SpatialEntity* entity);

// What the ray casts pass on to the entities' ray tests.
struct RayCastQuery
{
    uint32_t filterFlags = 0;
    SpatialEntity* const* excluded = nullptr;
    uint32_t excludedCount = 0;
};

// The grids the ray casts walk: those of mask bits 2, 4 and 8.
constexpr uint32_t kRayCastGridMask = 0x2 | 0x4 | 0x8;
// The fraction that means no hit yet.
constexpr float kNoHitFraction = 2.0f;
constexpr uint32_t kAsyncMaxExcluded = 8;
constexpr uint32_t kAsyncPhysicsMaxHits = 5;
constexpr uint32_t kRayCastMaxHits = 32;

class EntityWorld : public km::EntityWorld
{
public:
    EntityWorld(EntityOwner* rootOwner, uintptr_t word0, uintptr_t word1);
    // Resets the realm's updater queues and frees the spatial manager.
    ~EntityWorld() override;

    // The realm's game world, or null.
    static EntityWorld* forRealm(uint32_t realm);

    // Creates the realm's spatial query manager (asynchronous queries on); false when it exists
    // already or cannot be made.
    bool initSpatialQueries(Allocator* allocator, float historySpan, uint32_t historyRate);
    SpatialQueryManager* spatialQueryManager() const { return m_spatial; }

    void addSpatialEntity(Entity* entity) override;
    void removeSpatialEntity(Entity* entity) override;
    void updateSpatialEntity(Entity* entity) override;
    void addToQueryManager(Entity* entity) { addSpatialEntity(entity); }
    void removeFromQueryManager(Entity* entity) { removeSpatialEntity(entity); }
    void updateInQueryManager(Entity* entity) { updateSpatialEntity(entity); }

    // Null goes back to the stand-in.
    void setPhysicsManager(PhysicsManager* physics);
    PhysicsManager* physicsManager() const { return m_physics; }
    void setPhysicsFrame(const PhysicsFrameRecord& frame) { m_physicsFrame = frame; }

    // Update stages: (time step, second time value, third time value, extra word).
    void runStage1(float timeStep, float secondTime, float thirdTime, uint32_t extra);
    void runStage2(float timeStep, float secondTime, float thirdTime, uint32_t extra, bool physics);
    void runStage3(float timeStep, float secondTime, float thirdTime, uint32_t extra);
    void runStage4(float timeStep, float secondTime, float thirdTime, uint32_t extra);
    // Stages 1, 2 (physics on) and 3, then the deferred deletes.
    void update(float timeStep, float secondTime, float thirdTime, uint32_t extra);

    // Deferred lists.
    void deferDelete(Entity* entity);
    void cancelDeferredDelete(Entity* entity);
    void flushDeferredDeletes();
    uint32_t deferredDeleteCount() const { return uint32_t(m_deferredDeletes.size()); }
    void deferRemoval(SpatialEntity* entity);
    void flushDeferredRemovals();
    uint32_t deferredRemovalCount() const { return uint32_t(m_deferredRemovals.size()); }

    // The closest hit of a physics entity (PhysicsEntityBase or a subclass) on the segment. On a
    // miss the hit is left as it was. name is for diagnostics only.
    bool rayCast(const char* name, bool detailed, const Vec4& from, const Vec4& to, RayCastHit* hit,
                 const RayCastQuery& query);
    bool rayCastSimple(const char* name, const Vec4& from, const Vec4& to, RayCastHit* hit,
                       uint32_t filterFlags);
    // The nearest hits, at most maximum (and at most 32), nearest first; answers how many.
    uint32_t rayCastMultiple(const char* name, bool detailed, const Vec4& from, const Vec4& to,
                             RayCastHit* hits, uint32_t maximum, const RayCastQuery& query);

    // Asynchronous ray queries through the spatial manager; null without a free query slot (or
    // without asynchronous queries). Only the first 8 exclusions are kept.
    EntityQueryResultSet* queueAsyncRayCast(const char* name, const Vec4& from, const Vec4& to,
                                            uint32_t classFirst, uint32_t classLast,
                                            uint32_t maxHits, SpatialEntity* const* excluded,
                                            uint32_t excludedCount, uint32_t tag, uint32_t flags,
                                            uint32_t blockMask);
    EntityQueryResultSet* queueAsyncRayQuery(const char* name, const Vec4& from, const Vec4& to,
                                             uint32_t classFirst, uint32_t classLast,
                                             uint32_t maxHits, uint32_t tag, uint32_t flags,
                                             uint32_t blockMask);
    // PhysicsEntityBase and its subclasses, at most 5 hits, under the manager's lock; the
    // unlocked form is for callers that hold it.
    EntityQueryResultSet* queueAsyncPhysicsRayCast(const char* name, const Vec4& from,
                                                   const Vec4& to, uint32_t tag, uint32_t flags,
                                                   uint32_t blockMask);
    EntityQueryResultSet* queueAsyncPhysicsRayCastUnlocked(const char* name, const Vec4& from,
                                                           const Vec4& to, uint32_t tag,
                                                           uint32_t flags, uint32_t blockMask);
    void cancelAsyncQuery(EntityQueryResultSet* query);

    // The bracket of a frame's grid changes: end applies them under the manager's lock.
    void beginQueryUpdate();
    void endQueryUpdate();
    bool isUpdatingQueries() const { return m_queryUpdating; }
    // The grid cells the last synchronous ray cast looked into.
    uint32_t lastRayCastCellsWalked() const { return m_lastCellsWalked; }

    // Straight to the realm's physics manager.
    void addPhysicsObject(PhysicsObject* object) { m_physics->addObject(object); }
    void removePhysicsObject(PhysicsObject* object) { m_physics->removeObject(object); }
    void notifyPhysicsFrame(float time, void* pointer, float a, float b, float c, float d)
    {
        m_physics->notifyFrame(time, pointer, a, b, c, d);
    }
    bool hasPhysicsWork() const { return m_physics->hasPendingWork(); }

private:
    template <class Visit> void walkRayGrids(const Vec4& from, const Vec4& to, Visit&& visit);
    void runIndex(int32_t index, float timeStep, float thirdTime, int32_t ticks);

    Allocator* m_spatialAllocator = nullptr;
    SpatialQueryManager* m_spatial = nullptr;
    NullPhysicsManager m_nullPhysics;
    PhysicsManager* m_physics = &m_nullPhysics;
    PhysicsFrameRecord m_physicsFrame;
    qvstl::fixed_vector<Entity*, 8, true, ContainerAllocator> m_deferredDeletes;
    qvstl::fixed_vector<SpatialEntity*, 128, true, ContainerAllocator> m_deferredRemovals;
    bool m_queryUpdating = false;
    uint32_t m_lastCellsWalked = 0;
};

} // namespace game
} // namespace km
