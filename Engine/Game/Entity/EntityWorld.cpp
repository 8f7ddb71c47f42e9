// The game framework's entity world: spatial registration, update stages, deferred lists and
// ray casts.
#include "Engine/Game/Entity/EntityWorld.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Entity/EntityUpdater.h"
#include "Engine/Entity/Spatial/AsyncEntityQueryManager.h"
#include "Engine/Entity/Spatial/EntityQuery.h"
#include "Engine/Entity/Spatial/HitCollectors.h"
#include "Engine/Entity/Spatial/PhysicsEntityTypes.h"
#include "Engine/Entity/Spatial/SpatialLocks.h"
#include "Engine/Entity/Spatial/SpatialQueryManager.h"
#include "Engine/Game/Entity/EntityUpdatePass.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace km
{
namespace game
{

EntityWorld::EntityWorld(EntityOwner* rootOwner, uintptr_t word0, uintptr_t word1)
    : km::EntityWorld(rootOwner, word0, word1)
{
}

EntityWorld::~EntityWorld()
{
    for (int32_t index = 0; index < int32_t(kUpdaterIndexCount); ++index)
        EntityUpdaterQueue::get(int32_t(realm()), index).notifyLevelDestroyed();
    if (m_spatial != nullptr)
    {
        m_spatial->~SpatialQueryManager();
        m_spatialAllocator->free(m_spatial);
    }
}

EntityWorld* EntityWorld::forRealm(uint32_t realm)
{
    return static_cast<EntityWorld*>(km::EntityWorld::forRealm(realm));
}

bool EntityWorld::initSpatialQueries(Allocator* allocator, float historySpan, uint32_t historyRate)
{
    if (m_spatial != nullptr)
        return false;
    void* memory = allocator->alloc(uint32_t(sizeof(SpatialQueryManager)), 128);
    if (memory == nullptr)
        return false;
    m_spatialAllocator = allocator;
    m_spatial = new (memory) SpatialQueryManager(allocator, this, historySpan, historyRate, true);
    return true;
}

void EntityWorld::addSpatialEntity(Entity* entity)
{
    auto* spatial = static_cast<SpatialEntity*>(entity);
    if (m_spatial != nullptr && spatial->m_spatialManager == nullptr)
        m_spatial->registerEntity(spatial);
}

void EntityWorld::removeSpatialEntity(Entity* entity)
{
    auto* spatial = static_cast<SpatialEntity*>(entity);
    if (m_spatial != nullptr && spatial->m_spatialManager == m_spatial)
    {
        m_spatial->unregisterEntity(spatial);
        spatial->m_spatialManager = nullptr;
    }
}

void EntityWorld::updateSpatialEntity(Entity* entity)
{
    auto* spatial = static_cast<SpatialEntity*>(entity);
    if (m_spatial != nullptr && spatial->m_spatialManager == m_spatial)
        m_spatial->entityMoved(spatial);
}

void EntityWorld::setPhysicsManager(PhysicsManager* physics)
{
    m_physics = physics != nullptr ? physics : &m_nullPhysics;
}

// ---- Update stages -----------------------------------------------------------------------------

void EntityWorld::runIndex(int32_t index, float timeStep, float thirdTime, int32_t ticks)
{
    UpdateInfo info;
    info.reserved = 0;
    info.deltaTime = timeStep;
    info.secondaryTime = thirdTime;
    info.flag = ticks;
    info.pass = index;
    EntityUpdaterQueue::get(int32_t(realm()), index).update(info);
}

void EntityWorld::runStage1(float timeStep, float secondTime, float thirdTime, uint32_t extra)
{
    (void)secondTime;
    (void)extra;
    runIndex(6, timeStep, thirdTime, 1);
    runIndex(0, timeStep, thirdTime, 1);
}

void EntityWorld::runStage2(float timeStep, float secondTime, float thirdTime, uint32_t extra,
                            bool physics)
{
    runIndex(5, timeStep, thirdTime, 1);
    m_physics->frameStep(m_physicsFrame);
    if (physics)
        m_physics->simulationStep(timeStep, secondTime, extra);
}

void EntityWorld::runStage3(float timeStep, float secondTime, float thirdTime, uint32_t extra)
{
    (void)secondTime;
    (void)extra;
    runIndex(1, timeStep, thirdTime, 1);
    if (realm() == 0)
        m_physics->clientStep(timeStep);
}

void EntityWorld::runStage4(float timeStep, float secondTime, float thirdTime, uint32_t extra)
{
    if (realm() == 0)
        m_physics->clientPreStep(timeStep, secondTime);
    runIndex(2, timeStep, thirdTime, int32_t(extra));
}

void EntityWorld::update(float timeStep, float secondTime, float thirdTime, uint32_t extra)
{
    runStage1(timeStep, secondTime, thirdTime, extra);
    runStage2(timeStep, secondTime, thirdTime, extra, true);
    runStage3(timeStep, secondTime, thirdTime, extra);
    flushDeferredDeletes();
}

// ---- Deferred lists ----------------------------------------------------------------------------

void EntityWorld::deferDelete(Entity* entity)
{
    m_deferredDeletes.push_back(entity);
}

void EntityWorld::cancelDeferredDelete(Entity* entity)
{
    for (size_t i = 0; i < m_deferredDeletes.size(); ++i)
        if (m_deferredDeletes[i] == entity)
        {
            m_deferredDeletes.erase(m_deferredDeletes.begin() + i);
            return;
        }
}

void EntityWorld::flushDeferredDeletes()
{
    if (m_deferredDeletes.empty())
        return;
    // Taken out first: a destructor may defer further deletes, which wait for the next flush.
    qvstl::fixed_vector<Entity*, 8, true, ContainerAllocator> batch;
    batch.assign(m_deferredDeletes.begin(), m_deferredDeletes.end());
    m_deferredDeletes.clear();
    if (m_spatial != nullptr)
    {
        SpatialManagerLockGuard guard(m_spatial->lock());
        for (Entity* entity : batch)
            Entity::destroy(entity);
    }
    else
    {
        for (Entity* entity : batch)
            Entity::destroy(entity);
    }
}

void EntityWorld::deferRemoval(SpatialEntity* entity)
{
    m_deferredRemovals.push_back(entity);
}

void EntityWorld::flushDeferredRemovals()
{
    if (m_spatial == nullptr)
    {
        m_deferredRemovals.clear();
        return;
    }
    SpatialManagerLockGuard guard(m_spatial->lock());
    for (SpatialEntity* entity : m_deferredRemovals)
        removeSpatialEntity(entity);
    m_deferredRemovals.clear();
    m_spatial->update(false);
}

// ---- Query bracket -----------------------------------------------------------------------------

void EntityWorld::beginQueryUpdate()
{
    if (m_spatial == nullptr)
        return;
    SpatialManagerLockGuard guard(m_spatial->lock());
    assert(!m_queryUpdating && "query update bracket opened twice");
    m_queryUpdating = true;
}

void EntityWorld::endQueryUpdate()
{
    if (m_spatial == nullptr)
        return;
    SpatialManagerLockGuard guard(m_spatial->lock());
    assert(m_queryUpdating && "query update bracket closed without being opened");
    m_spatial->update(false);
    m_queryUpdating = false;
}

// ---- Ray casts ---------------------------------------------------------------------------------

namespace
{

bool isExcluded(const RayCastQuery& query, const SpatialEntity* entity)
{
    for (uint32_t i = 0; i < query.excludedCount; ++i)
        if (query.excluded[i] == entity)
            return true;
    return false;
}

EntityRayRecord rayRecord(const Vec4& from, const Vec4& to, bool detailed,
                          const RayCastQuery& query)
{
    return EntityRayRecord{from, to, kEntityMaxHits,
                           detailed ? (query.filterFlags | 1u) : query.filterFlags, 0};
}

} // namespace

void fillRayCastHit(RayCastHit& out, const Vec4& from, const Vec4& to, const EntityHit& hit,
                    SpatialEntity* entity)
{
    const float t = hit.fraction;
    out.position = Vec3{from.x - from.x * t + to.x * t, from.y - from.y * t + to.y * t,
                        from.z - from.z * t + to.z * t, 0.0f};
    out.normal = Vec3{hit.data[0], hit.data[1], hit.data[2], 0.0f};
    out.entity = static_cast<PhysicsEntityBase*>(entity);
    out.material = hit.hitFlags;
    out.part = uint32_t(int32_t(hit.extra[0]));
    out.fraction = t;
}

template <class Visit>
void EntityWorld::walkRayGrids(const Vec4& from, const Vec4& to, Visit&& visit)
{
    if (m_spatial == nullptr)
        return;
    const ClassIdRange range = ClassIdRange::ofType(&PhysicsEntityBase::s_typeInfo, true);
    SpatialRay ray;
    ray.init(from, to);
    // The grids are written under this lock only.
    SpatialManagerLockGuard guard(m_spatial->lock());
    m_lastCellsWalked = 0;
    for (uint32_t g = 0; g < 4; ++g)
    {
        if ((kRayCastGridMask & (1u << g)) == 0)
            continue;
        const EntityGrid& grid = *m_spatial->grid(g);
        for (uint32_t b = 0; b < grid.blockCount(); ++b)
        {
            const GridBlock& block = grid.block(b);
            for (uint32_t c = 0; c < block.cellsUsed; ++c)
            {
                const GridCell* cell = block.cells[c];
                // Only the cells whose bounds the segment crosses.
                if (cell == nullptr || block.counts[c] == 0 || !cell->segmentMeetsBounds(from, to))
                    continue;
                ++m_lastCellsWalked;
                for (uint32_t s = 0; s < block.counts[c]; ++s)
                {
                    SpatialEntity* entity = cell->entries[s].entity;
                    if (entity == nullptr || !range.contains(cell->entries[s].classId))
                        continue;
                    const GridSphere& sphere = cell->spheres[s];
                    float distance = 0.0f;
                    if (!raySphere(ray.start, ray.direction, ray.length, &sphere.x, sphere.radius,
                                   &distance))
                        continue;
                    visit(entity, distance * ray.inverseLength);
                }
            }
        }
    }
}

bool EntityWorld::rayCast(const char* name, bool detailed, const Vec4& from, const Vec4& to,
                          RayCastHit* hit, const RayCastQuery& query)
{
    (void)name;
    const EntityRayRecord ray = rayRecord(from, to, detailed, query);
    EntityHit best{};
    best.fraction = kNoHitFraction;
    SpatialEntity* bestEntity = nullptr;
    walkRayGrids(from, to,
                 [&](SpatialEntity* entity, float entry)
                 {
                     if (isExcluded(query, entity) || !(entry < best.fraction))
                         return;
                     EntityHit hits[kEntityMaxHits]{};
                     const uint32_t n = std::min(entity->rayTest(ray, hits), kEntityMaxHits);
                     for (uint32_t i = 0; i < n; ++i)
                         if (hits[i].fraction < best.fraction)
                         {
                             best = hits[i];
                             bestEntity = entity;
                         }
                 });
    if (!(best.fraction < kNoHitFraction))
        return false;
    fillRayCastHit(*hit, from, to, best, bestEntity);
    return true;
}

bool EntityWorld::rayCastSimple(const char* name, const Vec4& from, const Vec4& to, RayCastHit* hit,
                                uint32_t filterFlags)
{
    RayCastQuery query;
    query.filterFlags = filterFlags;
    return rayCast(name, false, from, to, hit, query);
}

uint32_t EntityWorld::rayCastMultiple(const char* name, bool detailed, const Vec4& from,
                                      const Vec4& to, RayCastHit* out, uint32_t maximum,
                                      const RayCastQuery& query)
{
    (void)name;
    maximum = std::min(maximum, kRayCastMaxHits);
    if (maximum == 0)
        return 0;
    struct Kept
    {
        EntityHit hit;
        SpatialEntity* entity;
    };
    Kept kept[kRayCastMaxHits];
    uint32_t count = 0;
    float farthest = -1.0f;
    const EntityRayRecord ray = rayRecord(from, to, detailed, query);
    walkRayGrids(from, to,
                 [&](SpatialEntity* entity, float entry)
                 {
                     if (isExcluded(query, entity) || (count == maximum && !(farthest > entry)))
                         return;
                     EntityHit hits[kEntityMaxHits]{};
                     const uint32_t n = std::min(entity->rayTest(ray, hits), kEntityMaxHits);
                     for (uint32_t i = 0; i < n; ++i)
                     {
                         const float f = hits[i].fraction;
                         if (count < maximum)
                         {
                             kept[count++] = Kept{hits[i], entity};
                         }
                         else
                         {
                             uint32_t worst = 0;
                             for (uint32_t k = 1; k < count; ++k)
                                 if (kept[k].hit.fraction > kept[worst].hit.fraction)
                                     worst = k;
                             if (!(f < kept[worst].hit.fraction))
                                 continue;
                             kept[worst] = Kept{hits[i], entity};
                         }
                         // The farthest held fraction, taken anew over what is held now.
                         farthest = -1.0f;
                         for (uint32_t k = 0; k < count; ++k)
                             farthest = std::max(farthest, kept[k].hit.fraction);
                     }
                 });
    std::sort(kept, kept + count,
              [](const Kept& a, const Kept& b) { return a.hit.fraction < b.hit.fraction; });
    for (uint32_t i = 0; i < count; ++i)
        fillRayCastHit(out[i], from, to, kept[i].hit, kept[i].entity);
    return count;
}

// ---- Asynchronous queries ----------------------------------------------------------------------

EntityQueryResultSet* EntityWorld::queueAsyncRayCast(const char* name, const Vec4& from,
                                                     const Vec4& to, uint32_t classFirst,
                                                     uint32_t classLast, uint32_t maxHits,
                                                     SpatialEntity* const* excluded,
                                                     uint32_t excludedCount, uint32_t tag,
                                                     uint32_t flags, uint32_t blockMask)
{
    if (m_spatial == nullptr || m_spatial->asyncQueries() == nullptr)
        return nullptr;
    return m_spatial->asyncQueries()->submitRayQueryExcluding(
        name, from, to, classFirst, classLast, maxHits, excluded,
        std::min(excludedCount, kAsyncMaxExcluded), tag, flags, blockMask);
}

EntityQueryResultSet* EntityWorld::queueAsyncRayQuery(const char* name, const Vec4& from,
                                                      const Vec4& to, uint32_t classFirst,
                                                      uint32_t classLast, uint32_t maxHits,
                                                      uint32_t tag, uint32_t flags,
                                                      uint32_t blockMask)
{
    if (m_spatial == nullptr || m_spatial->asyncQueries() == nullptr)
        return nullptr;
    return m_spatial->asyncQueries()->submitRayQuery(name, from, to, classFirst, classLast, maxHits,
                                                     tag, flags, blockMask);
}

EntityQueryResultSet*
EntityWorld::queueAsyncPhysicsRayCastUnlocked(const char* name, const Vec4& from, const Vec4& to,
                                              uint32_t tag, uint32_t flags, uint32_t blockMask)
{
    const ClassIdRange range = ClassIdRange::ofType(&PhysicsEntityBase::s_typeInfo, true);
    return queueAsyncRayQuery(name, from, to, range.first, range.last, kAsyncPhysicsMaxHits, tag,
                              flags, blockMask);
}

EntityQueryResultSet* EntityWorld::queueAsyncPhysicsRayCast(const char* name, const Vec4& from,
                                                            const Vec4& to, uint32_t tag,
                                                            uint32_t flags, uint32_t blockMask)
{
    if (m_spatial == nullptr)
        return nullptr;
    SpatialManagerLockGuard guard(m_spatial->lock());
    return queueAsyncPhysicsRayCastUnlocked(name, from, to, tag, flags, blockMask);
}

void EntityWorld::cancelAsyncQuery(EntityQueryResultSet* query)
{
    if (m_spatial != nullptr && query != nullptr)
        m_spatial->releaseQueryResult(query);
}

} // namespace game
} // namespace km
