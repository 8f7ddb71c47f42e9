// The per-realm registry of spatial entities that ray, sphere and render queries run against. It
// keeps four entity grids and, per history snapshot, two bounding-sphere trees (bounding radius up
// to 512 and above). Registration, moves and removals are buffered: grid changes as up to 1024
// pending items, tree changes (in deferred mode) as a list of operations, both applied by update
// under the lock "SpatialQueryManager" (recursive; taken before any lock of the asynchronous
// query manager). The snapshot ring lets hit checks ask for an entity's hit shapes as they were
// a moment ago.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Entity/Entity.h"
#include "Engine/Entity/Spatial/EntityGrid.h"
#include "Engine/Entity/Spatial/SphereTree.h"
#include "External/Qv/Jobs/JobScheduler.h"
#include "External/Qv/qvstl/HashMap.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class Allocator;
class AsyncEntityQueryManager;
class EntityWorld;
struct EntityQueryListPair;
struct EntityQueryResultSet;

// Bounding radius above which an entity goes into the large tree.
constexpr float kSpatialLargeRadius = 512.0f;
constexpr uint32_t kSpatialItemCapacity = 1024;

// One deferred tree operation; flags: bit 0 entity flag bit 12, bit 1 entity flag bit 13, bits
// 2-3 the operation (as SpatialItemOp).
struct SpatialOp
{
    SpatialEntity* entity;
    ClassInfo* type;
    uint16_t shapeCapacity;
    uint8_t flags;
    uint8_t zero;
    uint16_t one;

    uint32_t op() const { return (flags >> 2) & 3u; }
};

struct SpatialLeafRef
{
    SphereTree* tree;
    int32_t index;
};

using SpatialLeafMap = qvstl::hash_map<SpatialEntity*, SpatialLeafRef, qvstl::hash<SpatialEntity*>,
                                       std::equal_to<SpatialEntity*>, ContainerAllocator>;

// One tick of history: the two trees, the hit shapes of their moving leaves frozen when the
// snapshot stopped being current, and the map from entity to leaf.
struct SpatialSnapshot
{
    explicit SpatialSnapshot(Allocator* allocator);
    ~SpatialSnapshot();
    SpatialSnapshot(const SpatialSnapshot&) = delete;
    SpatialSnapshot& operator=(const SpatialSnapshot&) = delete;

    const SpatialLeafRef* find(const SpatialEntity* entity) const;

    Allocator* allocator;
    SphereTree smallTree;
    SphereTree largeTree;
    EntityHitShape* frozen = nullptr;
    uint32_t frozenCount = 0;
    uint32_t frozenCapacity = 0;
    SpatialLeafMap map;
};

class SpatialQueryManager
{
public:
    SpatialQueryManager(Allocator* allocator, EntityWorld* world, float historySpan,
                        uint32_t historyRate, bool asyncEnabled = false);
    ~SpatialQueryManager();
    SpatialQueryManager(const SpatialQueryManager&) = delete;
    SpatialQueryManager& operator=(const SpatialQueryManager&) = delete;

    int32_t addEntity(SpatialEntity* entity, uint32_t shapeCapacity);
    int32_t removeEntity(SpatialEntity* entity, uint32_t shapeCapacity);
    int32_t moveEntity(SpatialEntity* entity, uint32_t shapeCapacity);
    // The same with the entity's hit-shape count plus one; registerEntity also stores this
    // manager in the entity.
    int32_t registerEntity(SpatialEntity* entity);
    int32_t unregisterEntity(SpatialEntity* entity);
    int32_t entityMoved(SpatialEntity* entity);
    // Removes and inserts again; oldBits holds the previous flag bits 12 and 13.
    int32_t reinsertEntity(SpatialEntity* entity, uint32_t oldBits);

    void setDeferred(bool value);
    bool isDeferred() const { return m_deferred; }

    int32_t update(bool kickAsync);
    void frameUpdate();

    // Grid entities (grid i when bit i of the mask is set), then small-tree and large-tree leaves.
    void forEachEntity(SpatialVisitor& visitor);
    void forEachEntityInGrids(SpatialVisitor& visitor, uint32_t mask);

    // History.
    void advanceHistory();
    bool getSnapshotsForTime(float seconds, SpatialSnapshot** older, SpatialSnapshot** newer);
    float historyWeight(float seconds) const;
    uint32_t getRewoundHitShapes(SpatialEntity* entity, float seconds, EntityHitShape* out,
                                 uint32_t maxShapes);
    void markDetached(SpatialEntity* entity, bool detach);

    // Asynchronous queries (null results when they were not enabled at construction).
    EntityQueryResultSet* submitRayQuery(const Vec4& from, const Vec4& to, uint32_t classFirst,
                                         uint32_t classLast, uint32_t maxResults, uint32_t tag,
                                         uint32_t flags, uint32_t blockMask);
    EntityQueryResultSet* submitRayQueryExcluding(const Vec4& from, const Vec4& to,
                                                  uint32_t classFirst, uint32_t classLast,
                                                  uint32_t maxResults,
                                                  SpatialEntity* const* excluded,
                                                  uint32_t excludedCount, uint32_t tag,
                                                  uint32_t flags, uint32_t blockMask);
    EntityQueryResultSet* submitListQuery(const Vec4& from, const Vec4& to,
                                          const EntityQueryListPair* list, uint32_t listCount,
                                          uint32_t tag, uint32_t flags, uint32_t blockMask);
    void beginAsyncQueries();
    void endAsyncQueries();
    void syncAsyncQueries();
    void releaseQueryResult(EntityQueryResultSet* set);
    // When set, asynchronous queries run at once on the submitting thread.
    void setImmediateQueries(bool value);
    AsyncEntityQueryManager* asyncQueries() const { return m_asyncQueries; }

    // A render query over the grids; a grid flush waits for it first.
    void setRenderQueryHandle(const Qv::Jobs::JobInstanceHandle& handle)
    {
        m_renderQueryHandle = handle;
    }

    bool valid() const { return m_valid; }
    CriticalSection& lock() { return m_lock; }
    EntityWorld* world() const { return m_world; }
    SphereTree* smallTree() const { return m_smallTree; }
    SphereTree* largeTree() const { return m_largeTree; }
    SpatialLeafMap* snapshotMap() const { return m_snapshotMap; }
    EntityGrid* grid(uint32_t i) { return &m_grids[i]; }
    uint32_t itemCount() const { return m_itemCount; }
    const SpatialItem* items() const { return m_items; }
    uint32_t pendingOpCount() const { return uint32_t(m_pendingOps.size()); }
    int32_t historyCount() const { return m_historyCount; }
    float historyPeriod() const { return m_historyPeriod; }
    uint32_t historyCurrent() const { return m_historyCurrent; }
    uint32_t snapshotCount() const { return m_snapshotCount; }
    SpatialSnapshot& snapshot(uint32_t i) { return m_snapshots[i]; }

    // The process's shared cell pool (null while no manager exists).
    static GridCellPool* sharedPool();

private:
    SpatialItem& takeItem(SpatialEntity* entity, uint32_t shapeCapacity, SpatialItemOp op,
                          bool fill);
    void flushItems();
    void treeInsert(SpatialEntity* entity, uint32_t shapeCapacity, uint8_t opFlags);
    void treeRemove(SpatialEntity* entity, uint32_t shapeCapacity, uint8_t opFlags);
    void treeMove(SpatialEntity* entity, uint8_t opFlags);
    void pushOp(SpatialEntity* entity, uint32_t shapeCapacity, SpatialItemOp op, uint8_t bits);
    void pointAtSnapshot(uint32_t index);

    Allocator* m_allocator;
    AsyncEntityQueryManager* m_asyncQueries = nullptr;
    EntityWorld* m_world;
    SphereTree* m_smallTree = nullptr;
    SphereTree* m_largeTree = nullptr;
    qvstl::vector<SpatialOp, ContainerAllocator> m_pendingOps;
    CriticalSection m_lock{"SpatialQueryManager"};
    bool m_deferred = false;
    bool m_asyncRunning = false;
    bool m_immediateQueries = false;
    SpatialLeafMap* m_snapshotMap = nullptr;
    int32_t m_historyCount = 1;
    float m_historySpan = 0.0f;
    uint32_t m_historyRate = 0;
    float m_historyPeriod = 0.0f;
    uint32_t m_historyCurrent = 0;
    uint32_t m_snapshotCount = 0;
    SpatialSnapshot* m_snapshots = nullptr;
    GridFeed m_gridFeed;
    SpatialItem* m_items;
    SpatialItem* m_spareItems;
    uint32_t m_itemCount = 0;
    EntityGrid m_grids[4];
    Qv::Jobs::JobInstanceHandle m_renderQueryHandle;
    bool m_valid = false;
    SpatialItem m_itemBuffers[2][kSpatialItemCapacity];
};

} // namespace km
