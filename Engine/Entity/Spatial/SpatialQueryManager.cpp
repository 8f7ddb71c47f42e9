// Spatial query manager: buffered registration, the grid flush, the tree side of each operation
// and the history ring.
#include "Engine/Entity/Spatial/SpatialQueryManager.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/Spatial/AsyncEntityQueryManager.h"
#include "Engine/Entity/Spatial/SpatialLocks.h"
#include "External/Qv/qvstl/Set.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace km
{

namespace
{

// The shared cell pool of every manager of the process: as many cells as the engine's 4 MB pool
// of 3,840-byte cells holds.
constexpr uint32_t kPoolCells = 0x400000u / 3840u;

std::mutex s_poolLock;
GridCellPool* s_pool = nullptr;
uint8_t* s_poolBlock = nullptr;
uint32_t s_poolManagers = 0;

uint8_t flagBits(const SpatialEntity* entity)
{
    return uint8_t((entity->hasFlag(EntityFlag_SpatialA) ? 1u : 0u) |
                   (entity->hasFlag(EntityFlag_SpatialB) ? 2u : 0u));
}

bool isSpatial(const SpatialEntity* entity)
{
    return entity->hasFlag(EntityFlag_SpatialA | EntityFlag_SpatialB);
}

void centreAndRadius(const LinearTransform& t, const AxisAlignedBox& b, Vec3* centre, float* radius)
{
    const float mx = (b.min.x + b.max.x) * 0.5f;
    const float my = (b.min.y + b.max.y) * 0.5f;
    const float mz = (b.min.z + b.max.z) * 0.5f;
    centre->x = t.trans.x + mx * t.right.x + my * t.up.x + mz * t.forward.x;
    centre->y = t.trans.y + mx * t.right.y + my * t.up.y + mz * t.forward.y;
    centre->z = t.trans.z + mx * t.right.z + my * t.up.z + mz * t.forward.z;
    centre->w = 0.0f;
    const float dx = b.max.x - b.min.x, dy = b.max.y - b.min.y, dz = b.max.z - b.min.z;
    *radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
}

using EntitySet = SpatialEntitySet;

} // namespace

// ---- Snapshots ------------------------------------------------------------------------------

SpatialSnapshot::SpatialSnapshot(Allocator* alloc)
    : allocator(alloc), smallTree(alloc), largeTree(alloc), map(ContainerAllocator(alloc))
{
    map.set_max_load_factor(1.0f);
}

SpatialSnapshot::~SpatialSnapshot()
{
    if (frozen != nullptr)
        allocator->free(frozen);
}

const SpatialLeafRef* SpatialSnapshot::find(const SpatialEntity* entity) const
{
    auto it = map.find(const_cast<SpatialEntity*>(entity));
    return it == map.end() ? nullptr : &it->second;
}

// ---- Construction ---------------------------------------------------------------------------

GridCellPool* SpatialQueryManager::sharedPool()
{
    std::lock_guard<std::mutex> guard(s_poolLock);
    return s_pool;
}

SpatialQueryManager::SpatialQueryManager(Allocator* allocator, EntityWorld* world,
                                         float historySpan, uint32_t historyRate, bool asyncEnabled)
    : m_allocator(allocator), m_world(world), m_pendingOps(ContainerAllocator(allocator)),
      m_items(m_itemBuffers[0]), m_spareItems(m_itemBuffers[1])
{
    std::memset(static_cast<void*>(m_itemBuffers), 0, sizeof(m_itemBuffers));
    m_historySpan = historySpan;
    m_historyRate = historyRate;
    m_historyCount = int32_t(std::ceil(historySpan * float(historyRate))) + 1;
    m_historyPeriod = historyRate != 0 ? 1.0f / float(historyRate) : 0.0f;
    m_historyCurrent = 0;
    m_pendingOps.reserve(4096);

    m_snapshotCount = m_historyCount >= 3 ? uint32_t(m_historyCount) : 1u;
    m_snapshots = static_cast<SpatialSnapshot*>(
        allocator->alloc(uint32_t(m_snapshotCount * sizeof(SpatialSnapshot)), 16));
    if (m_snapshots == nullptr)
        return; // not valid: every operation answers 0
    for (uint32_t i = 0; i < m_snapshotCount; ++i)
        new (&m_snapshots[i]) SpatialSnapshot(allocator);
    pointAtSnapshot(0);

    for (EntityGrid& grid : m_grids)
        grid.reset();

    {
        std::lock_guard<std::mutex> guard(s_poolLock);
        if (s_pool == nullptr)
        {
            const uint32_t size = kPoolCells * EntityGrid::cellBytes() + 4 * 256;
            s_poolBlock = static_cast<uint8_t*>(g_defaultAllocator.alloc(size + 16, 128));
            s_pool = new GridCellPool;
            s_pool->start = s_poolBlock;
            s_pool->size = size;
            s_pool->cursor.store(s_poolBlock);
        }
        ++s_poolManagers;
    }
    m_gridFeed.pool = s_pool;
    for (uint32_t i = 0; i < 4; ++i)
        m_gridFeed.grids[i] = &m_grids[i];
    m_valid = s_poolBlock != nullptr;
    if (m_valid && asyncEnabled)
    {
        void* memory = allocator->alloc(uint32_t(sizeof(AsyncEntityQueryManager)), 128);
        if (memory != nullptr)
            m_asyncQueries = new (memory)
                AsyncEntityQueryManager(this, world != nullptr ? world->realm() : 0, allocator);
    }
}

SpatialQueryManager::~SpatialQueryManager()
{
    if (m_asyncQueries != nullptr)
    {
        m_asyncQueries->~AsyncEntityQueryManager();
        m_allocator->free(m_asyncQueries);
    }
    if (m_snapshots != nullptr)
    {
        for (uint32_t i = 0; i < m_snapshotCount; ++i)
            m_snapshots[i].~SpatialSnapshot();
        m_allocator->free(m_snapshots);
        std::lock_guard<std::mutex> guard(s_poolLock);
        // The block is kept for the next managers; with none left its cells are all free again.
        if (--s_poolManagers == 0)
            s_pool->cursor.store(s_pool->start);
    }
}

void SpatialQueryManager::pointAtSnapshot(uint32_t index)
{
    m_smallTree = &m_snapshots[index].smallTree;
    m_largeTree = &m_snapshots[index].largeTree;
    m_snapshotMap = &m_snapshots[index].map;
}

// ---- Registration ---------------------------------------------------------------------------

SpatialItem& SpatialQueryManager::takeItem(SpatialEntity* entity, uint32_t shapeCapacity,
                                           SpatialItemOp op, bool fill)
{
    SpatialItem& item = m_items[m_itemCount++];
    item.entity = entity;
    item.flags = uint8_t((item.flags & 0xf0u) | flagBits(entity) | (uint32_t(op) << 2));
    item.bit14 = entity->hasFlag(EntityFlag_SpatialQuery) ? 1 : 0;
    item.gridHandle = entity->m_spatialGridHandle;
    if (fill)
    {
        entity->getWorldTransform(&item.transform);
        entity->getLocalBounds(&item.bounds);
        item.shapeCapacity = shapeCapacity;
        item.type = entity->getType();
        item.classId = item.type != nullptr ? item.type->getClassId() : 0;
        item.cullSize = entity->getCullSize();
    }
    return item;
}

void SpatialQueryManager::pushOp(SpatialEntity* entity, uint32_t shapeCapacity, SpatialItemOp op,
                                 uint8_t bits)
{
    m_pendingOps.push_back(SpatialOp{entity, entity->getType(), uint16_t(shapeCapacity),
                                     uint8_t(bits | (uint32_t(op) << 2)), 0, 1});
}

int32_t SpatialQueryManager::addEntity(SpatialEntity* entity, uint32_t shapeCapacity)
{
    if (!m_valid || !isSpatial(entity))
        return 0;
    SpatialManagerLockGuard guard(m_lock);
    if (m_itemCount == kSpatialItemCapacity - 1)
        update(true);
    if (m_itemCount >= kSpatialItemCapacity)
        flushItems();
    takeItem(entity, shapeCapacity, SpatialItemOp_Insert, true);
    const bool tree = entity->hasFlag(EntityFlag_SpatialQuery);
    const uint8_t bit12 = flagBits(entity) & 1u;
    if (m_deferred)
    {
        if (tree)
            pushOp(entity, shapeCapacity, SpatialItemOp_Insert, bit12);
    }
    else
    {
        flushItems();
        if (tree)
            treeInsert(entity, shapeCapacity, bit12);
    }
    return 1;
}

int32_t SpatialQueryManager::removeEntity(SpatialEntity* entity, uint32_t shapeCapacity)
{
    if (!m_valid || !isSpatial(entity))
        return 0;
    SpatialManagerLockGuard guard(m_lock);
    if (m_itemCount == kSpatialItemCapacity - 1)
        update(true);
    if (m_itemCount >= kSpatialItemCapacity)
        flushItems();
    if (entity->m_spatialGridHandle == -1)
    {
        // It never reached a grid: cancel its pending insert.
        for (uint32_t i = 0; i < m_itemCount; ++i)
            if (m_items[i].entity == entity && m_items[i].op() == SpatialItemOp_Insert)
            {
                m_items[i].entity = nullptr;
                break;
            }
    }
    else
    {
        takeItem(entity, shapeCapacity, SpatialItemOp_Remove, false);
    }
    const bool tree = entity->hasFlag(EntityFlag_SpatialQuery);
    const uint8_t bit12 = flagBits(entity) & 1u;
    if (!m_deferred)
    {
        flushItems();
        if (tree)
            treeRemove(entity, shapeCapacity, bit12);
    }
    else if (tree)
    {
        pushOp(entity, shapeCapacity, SpatialItemOp_Remove, bit12);
        markDetached(entity, true);
    }
    return 1;
}

int32_t SpatialQueryManager::moveEntity(SpatialEntity* entity, uint32_t shapeCapacity)
{
    if (!m_valid || entity->m_spatialGridHandle == -1 || !isSpatial(entity))
        return 0;
    SpatialManagerLockGuard guard(m_lock);
    if (m_itemCount == kSpatialItemCapacity - 1)
        update(true);
    if (m_itemCount >= kSpatialItemCapacity)
        flushItems();
    takeItem(entity, shapeCapacity, SpatialItemOp_Move, true);
    const bool tree = entity->hasFlag(EntityFlag_SpatialQuery);
    if (m_deferred)
    {
        if (tree)
            pushOp(entity, shapeCapacity, SpatialItemOp_Move, flagBits(entity));
    }
    else
    {
        flushItems();
        if (tree)
            treeMove(entity, flagBits(entity));
    }
    return 1;
}

int32_t SpatialQueryManager::registerEntity(SpatialEntity* entity)
{
    entity->m_spatialManager = this;
    return addEntity(entity, entity->getHitShapeCount() + 1);
}

int32_t SpatialQueryManager::unregisterEntity(SpatialEntity* entity)
{
    return removeEntity(entity, entity->getHitShapeCount() + 1);
}

int32_t SpatialQueryManager::entityMoved(SpatialEntity* entity)
{
    return moveEntity(entity, entity->getHitShapeCount() + 1);
}

int32_t SpatialQueryManager::reinsertEntity(SpatialEntity* entity, uint32_t oldBits)
{
    if (!m_valid || !isSpatial(entity))
        return 0;
    SpatialManagerLockGuard guard(m_lock);
    uint8_t motion;
    const uint32_t capacity =
        entity->getPhysicsMotion(&motion) ? entity->getHitShapeCount() + 1 : 0u;
    const uint8_t bits = flagBits(entity);
    if (m_deferred)
    {
        pushOp(entity, capacity, SpatialItemOp_Remove, uint8_t(oldBits & 3u));
        pushOp(entity, capacity, SpatialItemOp_Insert, bits);
    }
    else
    {
        treeRemove(entity, capacity, uint8_t(oldBits & 3u));
        treeInsert(entity, capacity, bits);
    }
    return 1;
}

void SpatialQueryManager::setDeferred(bool value)
{
    SpatialManagerLockGuard guard(m_lock);
    m_deferred = value;
    if (!value)
        update(true);
}

// ---- Tree side ------------------------------------------------------------------------------

void SpatialQueryManager::treeInsert(SpatialEntity* entity, uint32_t shapeCapacity, uint8_t opFlags)
{
    if (!(opFlags & 1u))
        return;
    LinearTransform t;
    AxisAlignedBox b;
    entity->getWorldTransform(&t);
    entity->getLocalBounds(&b);
    Vec3 centre;
    float radius;
    centreAndRadius(t, b, &centre, &radius);
    SphereTree* tree = radius > kSpatialLargeRadius ? m_largeTree : m_smallTree;
    const int32_t index = tree->insertEntity(centre, radius, entity, shapeCapacity, &t, &b);
    if (index != -1)
        (*m_snapshotMap)[entity] = SpatialLeafRef{tree, index};
}

void SpatialQueryManager::treeRemove(SpatialEntity* entity, uint32_t shapeCapacity, uint8_t opFlags)
{
    if (!(opFlags & 1u))
        return;
    auto it = m_snapshotMap->find(entity);
    if (it == m_snapshotMap->end())
        return;
    it->second.tree->removeLeaf(it->second.index, shapeCapacity, true);
    m_snapshotMap->erase(it);
}

void SpatialQueryManager::treeMove(SpatialEntity* entity, uint8_t opFlags)
{
    if (!(opFlags & 1u))
        return;
    auto it = m_snapshotMap->find(entity);
    if (it == m_snapshotMap->end())
        return;
    LinearTransform t;
    AxisAlignedBox b;
    entity->getWorldTransform(&t);
    entity->getLocalBounds(&b);
    Vec3 centre;
    float radius;
    centreAndRadius(t, b, &centre, &radius);
    SphereTree* tree = it->second.tree;
    const int32_t index = it->second.index;
    tree->updateLeaf(index, centre, radius, &t, &b);
    SphereTreeNode& leaf = tree->node(index);
    // The leaf's place in the previous snapshot's buffer holds shapeCount shapes: an entity that
    // has more now keeps its old ones rather than writing past its place.
    if (leaf.shapes() != nullptr && !leaf.isDetached() &&
        entity->getHitShapeCount() <= leaf.shapeCount)
    {
        const uint32_t count = entity->writeHitShapes(leaf.shapes());
        tree->setShapes(index, leaf.shapes(), count);
    }
}

// ---- Update ---------------------------------------------------------------------------------

void SpatialQueryManager::flushItems()
{
    if (m_renderQueryHandle.IsValid() && !m_renderQueryHandle.IsDone())
        waitForJob(m_renderQueryHandle, 63);
    m_gridFeed.items = m_items;
    m_gridFeed.itemCount = uint16_t(m_itemCount);
    EntityGrid::applyItems(m_gridFeed);
    SpatialItem* spare = m_spareItems;
    m_spareItems = m_items;
    m_items = spare;
    m_itemCount = 0;
}

int32_t SpatialQueryManager::update(bool kickAsync)
{
    (void)kickAsync;
    if (!m_valid)
        return 0;
    SpatialManagerLockGuard guard(m_lock);
    bool wasRunning = false;
    if (m_asyncQueries != nullptr)
    {
        if (kickAsync)
            m_asyncQueries->wait();
        wasRunning = m_asyncRunning;
        m_asyncRunning = false;
    }
    EntitySet removed{ContainerAllocator(m_allocator)};
    EntitySet handled{ContainerAllocator(m_allocator)};
    for (const SpatialOp& op : m_pendingOps)
    {
        switch (op.op())
        {
        case SpatialItemOp_Insert:
            treeInsert(op.entity, op.shapeCapacity, op.flags);
            handled.insert(op.entity);
            break;
        case SpatialItemOp_Move:
            // Several moves in one batch cost one tree update; a move after an insert in the
            // same batch is skipped, the insert having read the latest state.
            if (handled.insert(op.entity).second)
                treeMove(op.entity, op.flags);
            break;
        case SpatialItemOp_Remove:
            treeRemove(op.entity, op.shapeCapacity, op.flags);
            removed.insert(op.entity);
            handled.erase(op.entity);
            break;
        default:
            break;
        }
    }
    if (m_asyncQueries != nullptr)
    {
        for (uint32_t i = 0; i < m_itemCount; ++i)
            if (m_items[i].op() == SpatialItemOp_Remove && m_items[i].entity != nullptr)
                removed.insert(m_items[i].entity);
        m_asyncQueries->purgeRemovedFromLists(removed);
    }
    flushItems();
    m_pendingOps.clear();
    if (m_asyncQueries != nullptr && kickAsync)
    {
        m_asyncQueries->fixUpResults(removed);
        if (wasRunning)
        {
            m_asyncRunning = true;
            m_asyncQueries->kick(false);
        }
    }
    return 1;
}

void SpatialQueryManager::frameUpdate()
{
    if (!m_valid)
        return;
    update(true);
    advanceHistory();
}

// ---- Asynchronous front --------------------------------------------------------------------

EntityQueryResultSet* SpatialQueryManager::submitRayQuery(const Vec4& from, const Vec4& to,
                                                          uint32_t classFirst, uint32_t classLast,
                                                          uint32_t maxResults, uint32_t tag,
                                                          uint32_t flags, uint32_t blockMask)
{
    if (!m_valid || m_asyncQueries == nullptr)
        return nullptr;
    return m_asyncQueries->submitRayQuery(nullptr, from, to, classFirst, classLast, maxResults, tag,
                                          flags, blockMask);
}

EntityQueryResultSet*
SpatialQueryManager::submitRayQueryExcluding(const Vec4& from, const Vec4& to, uint32_t classFirst,
                                             uint32_t classLast, uint32_t maxResults,
                                             SpatialEntity* const* excluded, uint32_t excludedCount,
                                             uint32_t tag, uint32_t flags, uint32_t blockMask)
{
    if (!m_valid || m_asyncQueries == nullptr)
        return nullptr;
    return m_asyncQueries->submitRayQueryExcluding(nullptr, from, to, classFirst, classLast,
                                                   maxResults, excluded, excludedCount, tag, flags,
                                                   blockMask);
}

EntityQueryResultSet* SpatialQueryManager::submitListQuery(const Vec4& from, const Vec4& to,
                                                           const EntityQueryListPair* list,
                                                           uint32_t listCount, uint32_t tag,
                                                           uint32_t flags, uint32_t blockMask)
{
    if (!m_valid || m_asyncQueries == nullptr)
        return nullptr;
    AsyncQueryLockGuard guard(m_asyncQueries->lock());
    return m_asyncQueries->submitListQueryUnlocked(nullptr, from, to, list, listCount, tag, flags,
                                                   blockMask);
}

void SpatialQueryManager::beginAsyncQueries()
{
    if (!m_valid || m_asyncQueries == nullptr)
        return;
    SpatialManagerLockGuard guard(m_lock);
    m_asyncRunning = true;
    m_asyncQueries->kick(false);
}

void SpatialQueryManager::endAsyncQueries()
{
    if (!m_valid || m_asyncQueries == nullptr)
        return;
    SpatialManagerLockGuard guard(m_lock);
    m_asyncQueries->wait();
    m_asyncRunning = false;
}

void SpatialQueryManager::syncAsyncQueries()
{
    if (!m_valid || m_asyncQueries == nullptr)
        return;
    SpatialManagerLockGuard guard(m_lock);
    m_asyncQueries->finishQueries();
    m_asyncRunning = false;
    EntitySet removed{ContainerAllocator(m_allocator)};
    for (const SpatialOp& op : m_pendingOps)
        if (op.op() == SpatialItemOp_Remove)
            removed.insert(op.entity);
    m_asyncQueries->purgeRemovedFromLists(removed);
    m_asyncQueries->fixUpResults(removed);
}

void SpatialQueryManager::releaseQueryResult(EntityQueryResultSet* set)
{
    if (m_asyncQueries != nullptr && set != nullptr)
        m_asyncQueries->release(set);
}

void SpatialQueryManager::setImmediateQueries(bool value)
{
    m_immediateQueries = value;
    if (m_asyncQueries != nullptr)
        m_asyncQueries->setImmediate(value);
}

// ---- Visiting -------------------------------------------------------------------------------

void SpatialQueryManager::forEachEntityInGrids(SpatialVisitor& visitor, uint32_t mask)
{
    for (uint32_t g = 0; g < 4 && !visitor.stop; ++g)
    {
        if (!(mask & (1u << g)))
            continue;
        const GridBlock& block = m_grids[g].block(0);
        for (uint32_t c = 0; c < block.cellsUsed && !visitor.stop; ++c)
            for (uint32_t s = 0; s < block.counts[c] && !visitor.stop; ++s)
                visitor.visit(block.cells[c]->entries[s].entity);
    }
}

void SpatialQueryManager::forEachEntity(SpatialVisitor& visitor)
{
    if (!m_valid)
        return;
    forEachEntityInGrids(visitor, 0xfu);
    if (!visitor.stop)
        m_smallTree->visit(visitor);
    if (!visitor.stop)
        m_largeTree->visit(visitor);
}

// ---- History --------------------------------------------------------------------------------

void SpatialQueryManager::advanceHistory()
{
    if (!m_valid || m_historyCount < 3)
        return;
    SpatialManagerLockGuard guard(m_lock);
    const uint32_t oldIndex = m_historyCurrent;
    const uint32_t newIndex = (m_historyCurrent + 1) % uint32_t(m_historyCount);
    SpatialSnapshot& old = m_snapshots[oldIndex];
    SpatialSnapshot& fresh = m_snapshots[newIndex];
    pointAtSnapshot(newIndex);
    m_historyCurrent = newIndex;

    // Freeze the moving leaves' shapes of the snapshot that stops being current.
    const uint32_t needed = old.smallTree.shapeTotal() + old.largeTree.shapeTotal();
    if (old.frozenCapacity < needed)
    {
        auto* buffer = static_cast<EntityHitShape*>(
            m_allocator->alloc(uint32_t((needed + 100) * sizeof(EntityHitShape)), 16));
        if (buffer != nullptr)
        {
            if (old.frozen != nullptr)
                m_allocator->free(old.frozen);
            old.frozen = buffer;
            old.frozenCapacity = needed + 100;
        }
    }
    uint32_t used = 0;
    for (SphereTree* tree : {&old.smallTree, &old.largeTree})
    {
        for (uint32_t i = 0; i < tree->capacity(); ++i)
        {
            SphereTreeNode& n = tree->node(int32_t(i));
            if (!n.isLeaf() || !(n.flags & SphereTreeNode_Moving))
                continue;
            EntityHitShape* place = old.frozen + used;
            uint32_t count = 0;
            if (n.shapes() != nullptr)
            {
                if (used + n.shapeCount <= old.frozenCapacity)
                {
                    count = n.shapeCount;
                    std::memmove(static_cast<void*>(place), n.shapes(),
                                 count * sizeof(EntityHitShape));
                }
            }
            else if (!n.isDetached() && n.entity() != nullptr &&
                     used + n.entity()->getHitShapeCount() <= old.frozenCapacity)
            {
                count = n.entity()->writeHitShapes(place);
            }
            tree->setShapes(int32_t(i), old.frozen != nullptr ? place : nullptr, count);
            used += count;
        }
    }
    old.frozenCount = used;

    // The new current snapshot starts as a copy of the old one.
    fresh.smallTree = old.smallTree;
    fresh.largeTree = old.largeTree;
    fresh.map.clear();
    fresh.map.reserve((fresh.smallTree.nodeCount() + 1) / 2 +
                      (fresh.largeTree.nodeCount() + 1) / 2 + 100);
    for (SphereTree* tree : {&fresh.smallTree, &fresh.largeTree})
        for (uint32_t i = 0; i < tree->capacity(); ++i)
        {
            const SphereTreeNode& n = tree->node(int32_t(i));
            if (n.isLeaf() && !n.isDetached() && n.entity() != nullptr)
                fresh.map[n.entity()] = SpatialLeafRef{tree, int32_t(i)};
        }
}

bool SpatialQueryManager::getSnapshotsForTime(float seconds, SpatialSnapshot** older,
                                              SpatialSnapshot** newer)
{
    if (seconds > m_historySpan || m_snapshotCount < 3)
        return false;
    const int32_t back = int32_t(std::ceil(float(m_historyRate) * std::max(seconds, 0.0f)));
    int32_t i = int32_t(m_historyCurrent) - back;
    while (i < 0)
        i += m_historyCount;
    *older = &m_snapshots[i];
    *newer = &m_snapshots[(i + 1) % m_historyCount];
    return true;
}

float SpatialQueryManager::historyWeight(float seconds) const
{
    const float s = std::max(seconds, 0.0f);
    if (m_historyPeriod <= 0.0f)
        return 1.0f;
    return 1.0f - std::fmod(s - std::floor(s), m_historyPeriod) / m_historyPeriod;
}

uint32_t SpatialQueryManager::getRewoundHitShapes(SpatialEntity* entity, float seconds,
                                                  EntityHitShape* out, uint32_t maxShapes)
{
    if (!m_valid || entity == nullptr)
        return 0;
    uint8_t motion;
    if (!entity->getPhysicsMotion(&motion) || entity->getHitShapeCount() >= maxShapes)
        return 0;
    SpatialManagerLockGuard guard(m_lock);
    if (!(seconds > 0.0f) || m_historyCount <= 2)
        return entity->writeHitShapes(out);
    seconds = std::min(seconds, m_historySpan);
    SpatialSnapshot* older;
    SpatialSnapshot* newer;
    if (!getSnapshotsForTime(seconds, &older, &newer))
        return 0;
    const SpatialLeafRef* a = older->find(entity);
    if (a == nullptr)
        return 0;
    const SphereTreeNode& leafA = a->tree->node(a->index);
    const EntityHitShape* shapesA = leafA.shapes();
    // Never more than the caller has room for.
    uint32_t n = shapesA != nullptr ? std::min<uint32_t>(leafA.shapeCount, maxShapes) : 0u;

    const EntityHitShape* shapesB = nullptr;
    if (const SpatialLeafRef* b = newer->find(entity))
        shapesB = b->tree->node(b->index).shapes();
    if (shapesB == nullptr)
    {
        const uint32_t current = entity->writeHitShapes(out);
        if (n == 0)
            return current;
        n = std::min(n, current);
        shapesB = out;
    }
    const float w = historyWeight(seconds);
    for (uint32_t i = 0; i < n; ++i)
    {
        const EntityHitShape& sa = shapesA[i];
        const EntityHitShape sb = shapesB[i];
        EntityHitShape r;
        r.position = Vec3{sa.position.x * (1 - w) + sb.position.x * w,
                          sa.position.y * (1 - w) + sb.position.y * w,
                          sa.position.z * (1 - w) + sb.position.z * w, 0.0f};
        const float dot = sa.rotation.x * sb.rotation.x + sa.rotation.y * sb.rotation.y +
                          sa.rotation.z * sb.rotation.z + sa.rotation.w * sb.rotation.w;
        const float sign = dot < 0.0f ? -1.0f : 1.0f;
        r.rotation = Quat{sa.rotation.x * (1 - w) + sign * sb.rotation.x * w,
                          sa.rotation.y * (1 - w) + sign * sb.rotation.y * w,
                          sa.rotation.z * (1 - w) + sign * sb.rotation.z * w,
                          sa.rotation.w * (1 - w) + sign * sb.rotation.w * w};
        out[i] = r;
    }
    return n;
}

void SpatialQueryManager::markDetached(SpatialEntity* entity, bool detach)
{
    if (!m_valid)
        return;
    SpatialManagerLockGuard guard(m_lock);
    SpatialSnapshot& current = m_snapshots[m_historyCurrent];
    if (const SpatialLeafRef* ref = current.find(entity))
        ref->tree->setDetached(ref->index, detach);
    if (!detach || m_snapshotCount < 2)
        return;
    uint32_t i = m_historyCurrent;
    for (uint32_t k = 1; k < m_snapshotCount; ++k)
    {
        i = i == 0 ? m_snapshotCount - 1 : i - 1;
        if (const SpatialLeafRef* ref = m_snapshots[i].find(entity))
            ref->tree->setDetached(ref->index, true);
    }
}

} // namespace km
