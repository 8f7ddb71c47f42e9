// The asynchronous query queue, its result records and the query jobs' launch and wait.
#include "Engine/Entity/Spatial/AsyncEntityQueryManager.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Entity/Spatial/PhysicsEntityTypes.h"
#include "Engine/Entity/Spatial/SpatialLocks.h"
#include "Engine/Entity/Spatial/SpatialQueryManager.h"

#include <cstring>
#include <new>

namespace km
{

thread_local uint32_t SpatialLockDepth::manager = 0;
thread_local uint32_t SpatialLockDepth::async = 0;

namespace
{

constexpr uint32_t kQueueFullCounter = 523263; // 511 queries queued

void runQueryJob(uintptr_t startup, uintptr_t unused, uintptr_t slot, uintptr_t)
{
    runEntityQueryJob(reinterpret_cast<const EntityQueryStartupData*>(startup),
                      reinterpret_cast<void*>(unused), uint32_t(slot));
}

void clearRecord(EntityQueryResultSet& set)
{
    for (EntityQueryResultSet::Entry& e : set.entries)
    {
        e.slot = nullptr;
        e.tag = 0;
        e.count = 0;
        e.flags = 0;
        e.entity.reset(nullptr);
    }
    for (EntityQueryResult& r : set.results)
    {
        std::memset(static_cast<void*>(&r), 0, sizeof(r));
        r.hit.hitFlags = ~0u;
    }
}

} // namespace

uint32_t AsyncEntityQueryManager::jobCountFor(int32_t workers)
{
    const int32_t n = (workers < 0 ? 0 : workers) + 1;
    return uint32_t(n < int32_t(kAsyncQueryJobsMax) ? n : int32_t(kAsyncQueryJobsMax));
}

AsyncEntityQueryManager::AsyncEntityQueryManager(SpatialQueryManager* manager, uint32_t realm,
                                                 Allocator* allocator)
    : m_manager(manager), m_allocator(allocator), m_pending(ContainerAllocator(allocator))
{
    std::memset(static_cast<void*>(m_queries), 0, sizeof(m_queries));
    for (EntityQuery& q : m_queries)
    {
        q.classFirst = ~0u;
        q.classLast = ~0u;
    }
    for (uint32_t i = kAsyncInlineRecords; i-- > 0;)
    {
        m_inlineRecords[i].inlineRecord = true;
        m_inlineRecords[i].nextFree = m_freeList;
        m_freeList = &m_inlineRecords[i];
        ++m_freeCount;
    }

    const ClassInfo* ranges[9] = {
        &PhysicsEntity::s_typeInfo,          &WaterPhysicsEntity::s_typeInfo,
        &TerrainPhysicsEntity::s_typeInfo,   &GroupPhysicsEntity::s_typeInfo,
        &CharacterPhysicsEntity::s_typeInfo, &RagdollEntity::s_typeInfo,
        &PhysicsEntityBase::s_typeInfo,      nullptr,
        &PhantomPhysicsEntity::s_typeInfo};
    m_jobCount = jobCountFor(g_jobScheduler != nullptr ? g_jobScheduler->GetWorkerCount() : 0);
    const uint32_t slotBase = realm == 1 ? 3u : 0u;
    for (uint32_t i = 0; i < kAsyncQueryJobsMax; ++i)
    {
        EntityQueryStartupData& s = m_startup[i];
        s.counter = &m_counter;
        s.stopFlag = &m_stopFlag;
        s.queries = m_queries;
        s.queryCount = kEntityQueryArrayLength;
        s.slot = slotBase + i;
        for (uint32_t r = 0; r < 9; ++r)
        {
            s.classRanges[r].first = ~0u;
            s.classRanges[r].last = ~0u;
            if (ranges[r] != nullptr)
                s.classRanges[r] = ClassIdRange::ofType(ranges[r], true);
        }
        for (uint32_t g = 0; g < 4; ++g)
            s.grids[g] = manager->grid(g);
    }
    m_queryDeclaration = Qv::Jobs::JobDeclaration("entityGridQuery", &runQueryJob, 128, 63);
}

AsyncEntityQueryManager::~AsyncEntityQueryManager()
{
    wait();
    collectReleased();
    for (EntityQueryResultSet* set : m_pending)
    {
        clearRecord(*set);
        if (!set->inlineRecord)
        {
            set->~EntityQueryResultSet();
            m_allocator->free(set);
        }
    }
    while (m_freeList != nullptr)
    {
        EntityQueryResultSet* set = m_freeList;
        m_freeList = set->nextFree;
        if (!set->inlineRecord)
        {
            set->~EntityQueryResultSet();
            m_allocator->free(set);
        }
    }
}

EntityQueryResultSet* AsyncEntityQueryManager::acquireResultSet(uint32_t count)
{
    EntityQueryResultSet* set = m_freeList;
    if (set != nullptr)
    {
        m_freeList = set->nextFree;
        --m_freeCount;
    }
    else
    {
        void* memory = m_allocator->alloc(uint32_t(sizeof(EntityQueryResultSet)), 16);
        if (memory == nullptr)
            return nullptr;
        set = new (memory) EntityQueryResultSet;
    }
    set->nextFree = nullptr;
    clearRecord(*set);
    for (uint32_t i = 0; i < count && i < kEntityMaxHits; ++i)
    {
        set->entries[i].slot = &set->results[i];
        set->entries[i].count = count;
    }
    m_pending.push_back(set);
    return set;
}

EntityQuery* AsyncEntityQueryManager::beginQuery(const Vec4& from, const Vec4& to, uint32_t tag,
                                                 uint32_t flags, uint32_t blockMask)
{
    if (m_counter.load() > kQueueFullCounter)
        return nullptr;
    EntityQuery& q = m_queries[m_counter.load() >> 10];
    std::memset(static_cast<void*>(&q), 0, sizeof(q));
    q.from = from;
    q.to = to;
    q.shapeKind = EntityQueryShape_Ray;
    q.tag = tag;
    q.flags = flags;
    q.blockMask = blockMask;
    q.useGrids = 1;
    q.gridKernel = 0;
    return &q;
}

EntityQueryResultSet* AsyncEntityQueryManager::endQuery(EntityQuery& query)
{
    EntityQueryResultSet* set = acquireResultSet(query.maxResults);
    if (set == nullptr)
        return nullptr;
    for (EntityQueryResultSet::Entry& e : set->entries)
        e.tag = query.tag;
    query.output = set->results;
    m_counter.fetch_add(1024);
    if (m_immediate)
    {
        refreshStartupRecords();
        runEntityQueryNow(m_startup[0], query, m_startup[0].slot);
        // The query is answered; it leaves the queue at once.
        m_counter.fetch_sub(1024);
    }
    return set;
}

EntityQueryResultSet* AsyncEntityQueryManager::submitRayQuery(const char* name, const Vec4& from,
                                                              const Vec4& to, uint32_t classFirst,
                                                              uint32_t classLast,
                                                              uint32_t maxResults, uint32_t tag,
                                                              uint32_t flags, uint32_t blockMask)
{
    return submitRayQueryExcluding(name, from, to, classFirst, classLast, maxResults, nullptr, 0,
                                   tag, flags, blockMask);
}

EntityQueryResultSet* AsyncEntityQueryManager::submitRayQueryExcluding(
    const char* name, const Vec4& from, const Vec4& to, uint32_t classFirst, uint32_t classLast,
    uint32_t maxResults, SpatialEntity* const* excluded, uint32_t excludedCount, uint32_t tag,
    uint32_t flags, uint32_t blockMask)
{
    (void)name;
    if (maxResults == 0 || maxResults > kEntityMaxHits || excludedCount > kEntityQueryMaxExcluded)
        return nullptr;
    AsyncQueryLockGuard guard(m_lock);
    EntityQuery* q = beginQuery(from, to, tag, flags, blockMask);
    if (q == nullptr)
        return nullptr;
    q->maxResults = maxResults;
    q->classFirst = classFirst;
    q->classLast = classLast;
    q->excludedCount = excludedCount;
    for (uint32_t i = 0; i < excludedCount; ++i)
        q->excluded[i] = excluded[i];
    return endQuery(*q);
}

EntityQueryResultSet* AsyncEntityQueryManager::submitListQueryUnlocked(
    const char* name, const Vec4& from, const Vec4& to, const EntityQueryListPair* list,
    uint32_t listCount, uint32_t tag, uint32_t flags, uint32_t blockMask)
{
    (void)name;
    EntityQuery* q = beginQuery(from, to, tag, flags, blockMask);
    if (q == nullptr)
        return nullptr;
    const ClassIdRange range = ClassIdRange::ofType(&PhysicsEntityBase::s_typeInfo, true);
    q->maxResults = kEntityMaxHits;
    q->classFirst = range.first;
    q->classLast = range.last;
    q->list = list;
    q->listCount = listCount & 0xffffu;
    return endQuery(*q);
}

EntityQueryResultSet* AsyncEntityQueryManager::submitListQuery(const char* name, const Vec4& from,
                                                               const Vec4& to,
                                                               const EntityQueryListPair* list,
                                                               uint32_t listCount, uint32_t tag,
                                                               uint32_t flags, uint32_t blockMask)
{
    AsyncQueryLockGuard guard(m_lock);
    return submitListQueryUnlocked(name, from, to, list, listCount, tag, flags, blockMask);
}

void AsyncEntityQueryManager::refreshStartupRecords()
{
    for (uint32_t i = 0; i < kAsyncQueryJobsMax; ++i)
    {
        EntityQueryStartupData& s = m_startup[i];
        s.treeCount = 0;
        s.trees[0] = s.trees[1] = nullptr;
        for (SphereTree* tree : {m_manager->smallTree(), m_manager->largeTree()})
            if (tree != nullptr && tree->root() != -1)
                s.trees[s.treeCount++] = tree;
    }
}

void AsyncEntityQueryManager::kick(bool urgent)
{
    if (m_immediate || g_jobScheduler == nullptr)
        return;
    AsyncQueryLockGuard guard(m_lock);
    if (m_counter.load() < 1024)
        return;
    refreshStartupRecords();
    m_stopFlag.exchange(0);
    m_queryDeclaration.m_priority = urgent ? 0 : 255;
    Qv::Jobs::JobInstanceHandle handles[kAsyncQueryJobsMax];
    for (uint32_t i = 0; i < m_jobCount; ++i)
    {
        m_jobs[i].setDeclaration(m_queryDeclaration);
        m_jobs[i].setUserData(&m_startup[i], 0, m_startup[i].slot, 0);
        addJobEntry(*g_jobScheduler, handles[i], m_jobs[i]);
    }
    m_groupHandle = scheduleGroupJob(nullptr, int32_t(m_jobCount), handles, 63, "entityQueryGrp");
}

void AsyncEntityQueryManager::wait()
{
    if (m_immediate)
        return;
    m_stopFlag.exchange(1);
    if (m_groupHandle.IsValid() && !m_groupHandle.IsDone())
        waitForJob(m_groupHandle, 63);
    m_groupHandle = Qv::Jobs::JobInstanceHandle();
}

void AsyncEntityQueryManager::finishQueries()
{
    if (m_immediate)
    {
        m_counter.exchange(0);
        return;
    }
    AsyncQueryLockGuard guard(m_lock);
    if (m_counter.load() > 1023)
    {
        auto behind = [&]
        {
            const uint32_t c = m_counter.load();
            return (c & 0x1ffu) < (c >> 10);
        };
        if (!m_groupHandle.IsValid())
            kick(false);
        if (m_groupHandle.IsValid() && !m_groupHandle.IsDone())
            waitForJob(m_groupHandle, 63);
        if (behind() && g_jobScheduler != nullptr)
        {
            kick(true);
            if (m_groupHandle.IsValid())
                waitForJob(m_groupHandle, 63);
        }
        m_groupHandle = Qv::Jobs::JobInstanceHandle();
    }
    // Queries no job took move to the front of the queue.
    const uint32_t c = m_counter.load();
    const uint32_t next = c & 0x1ffu, count = c >> 10;
    uint32_t left = 0;
    for (uint32_t i = next; i < count && i < kEntityQueryArrayLength; ++i)
        m_queries[left++] = m_queries[i];
    m_counter.store(left << 10);
}

void AsyncEntityQueryManager::purgeRemovedFromLists(const SpatialEntitySet& removed)
{
    AsyncQueryLockGuard guard(m_lock);
    const uint32_t c = m_counter.load();
    for (uint32_t i = c & 0x1ffu; i < (c >> 10) && i < kEntityQueryArrayLength; ++i)
    {
        EntityQuery& q = m_queries[i];
        if (q.list == nullptr)
            continue;
        auto* list = const_cast<EntityQueryListPair*>(q.list);
        for (uint32_t k = 0; k < q.listCount; ++k)
            if (list[k].entity != nullptr && removed.find(list[k].entity) != removed.end())
                list[k].entity = nullptr;
    }
}

void AsyncEntityQueryManager::fixUpResults(const SpatialEntitySet& removed)
{
    AsyncQueryLockGuard guard(m_lock);
    for (EntityQueryResultSet* set : m_pending)
    {
        if (set->fixedUp())
            continue;
        if (set->results[0].done == 0)
            break;
        const uint32_t count = set->entries[0].count;
        for (uint32_t i = 0; i < count && i < kEntityMaxHits; ++i)
        {
            EntityQueryResult& r = set->results[i];
            if (r.entity != nullptr && removed.find(r.entity) != removed.end())
                r.entity = nullptr;
            else if (r.entity != nullptr)
                set->entries[i].entity.reset(r.entity);
        }
        set->entries[0].flags |= 1u;
    }
}

void AsyncEntityQueryManager::release(EntityQueryResultSet* set)
{
    AsyncQueryLockGuard guard(m_lock);
    set->entries[0].flags |= 2u;
}

void AsyncEntityQueryManager::collectReleased()
{
    AsyncQueryLockGuard guard(m_lock);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_pending.size(); ++i)
    {
        EntityQueryResultSet* set = m_pending[i];
        if (set->released())
        {
            clearRecord(*set);
            set->nextFree = m_freeList;
            m_freeList = set;
            ++m_freeCount;
        }
        else
            m_pending[kept++] = set;
    }
    m_pending.resize(kept);
}

} // namespace km
