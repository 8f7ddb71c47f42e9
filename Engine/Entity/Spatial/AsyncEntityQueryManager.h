// Ray queries queued during a frame and answered by up to three "entityGridQuery" jobs while the
// game goes on. A submission hands back a result record at once; the jobs fill its slots; at the
// next synchronisation point the manager turns the raw entity pointers of finished results into
// counted references (or nulls them when the entity was removed meanwhile); the caller releases
// the record and it is recycled. One atomic word carries both the queue length (bits 10 and up)
// and the next index a job takes (bits 0-8). The lock "AsyncEntityQueryManager" is taken after
// the owning manager's lock when both are held.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Jobs/JobEntry.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Entity/Spatial/EntityQuery.h"
#include "External/Qv/qvstl/HashMap.h"
#include "External/Qv/qvstl/Vector.h"

#include <atomic>
#include <cstdint>

namespace km
{

class SpatialQueryManager;

constexpr uint32_t kAsyncQueryJobsMax = 3;
constexpr uint32_t kAsyncInlineRecords = 128;

struct EntityQueryResultSet
{
    struct Entry
    {
        EntityQueryResult* slot;
        uint32_t tag;
        uint32_t count;
        uint32_t flags; // bit 0 fixed up, bit 1 released
        EntityWeakHandle entity;
    };

    Entry entries[kEntityMaxHits];
    EntityQueryResult results[kEntityMaxHits];
    EntityQueryResultSet* nextFree = nullptr;
    bool inlineRecord = false;

    bool released() const { return (entries[0].flags & 2u) != 0; }
    bool fixedUp() const { return (entries[0].flags & 1u) != 0; }
};

using SpatialEntitySet = qvstl::hash_set<SpatialEntity*, qvstl::hash<SpatialEntity*>,
                                         std::equal_to<SpatialEntity*>, ContainerAllocator>;

class AsyncEntityQueryManager
{
public:
    // realm 1 takes the working slots 3-5, any other 0-2.
    AsyncEntityQueryManager(SpatialQueryManager* manager, uint32_t realm, Allocator* allocator);
    ~AsyncEntityQueryManager();
    AsyncEntityQueryManager(const AsyncEntityQueryManager&) = delete;
    AsyncEntityQueryManager& operator=(const AsyncEntityQueryManager&) = delete;

    // Null when 511 queries are queued already (or maxResults is not 1 to 5, or more than eight
    // entities are excluded).
    EntityQueryResultSet* submitRayQuery(const char* name, const Vec4& from, const Vec4& to,
                                         uint32_t classFirst, uint32_t classLast,
                                         uint32_t maxResults, uint32_t tag, uint32_t flags,
                                         uint32_t blockMask);
    EntityQueryResultSet* submitRayQueryExcluding(const char* name, const Vec4& from,
                                                  const Vec4& to, uint32_t classFirst,
                                                  uint32_t classLast, uint32_t maxResults,
                                                  SpatialEntity* const* excluded,
                                                  uint32_t excludedCount, uint32_t tag,
                                                  uint32_t flags, uint32_t blockMask);
    // The caller holds the lock.
    EntityQueryResultSet* submitListQueryUnlocked(const char* name, const Vec4& from,
                                                  const Vec4& to, const EntityQueryListPair* list,
                                                  uint32_t listCount, uint32_t tag, uint32_t flags,
                                                  uint32_t blockMask);
    EntityQueryResultSet* submitListQuery(const char* name, const Vec4& from, const Vec4& to,
                                          const EntityQueryListPair* list, uint32_t listCount,
                                          uint32_t tag, uint32_t flags, uint32_t blockMask);

    void kick(bool urgent);
    void wait();
    void finishQueries();
    void fixUpResults(const SpatialEntitySet& removed);
    void purgeRemovedFromLists(const SpatialEntitySet& removed);
    void release(EntityQueryResultSet* set);
    void collectReleased();
    EntityQueryResultSet* acquireResultSet(uint32_t count);
    void refreshStartupRecords();

    void setImmediate(bool value) { m_immediate = value; }
    bool immediate() const { return m_immediate; }
    CriticalSection& lock() { return m_lock; }
    uint32_t jobCount() const { return m_jobCount; }
    const EntityQueryStartupData& startup(uint32_t i) const { return m_startup[i]; }
    uint32_t counter() const { return m_counter.load(); }
    uint32_t pendingCount() const { return uint32_t(m_pending.size()); }

    // min(workers + 1, 3).
    static uint32_t jobCountFor(int32_t workers);

private:
    EntityQuery* beginQuery(const Vec4& from, const Vec4& to, uint32_t tag, uint32_t flags,
                            uint32_t blockMask);
    EntityQueryResultSet* endQuery(EntityQuery& query);

    SpatialQueryManager* m_manager;
    Allocator* m_allocator;
    qvstl::vector<EntityQueryResultSet*, ContainerAllocator> m_pending;
    EntityQueryStartupData m_startup[kAsyncQueryJobsMax];
    EntityQuery m_queries[kEntityQueryArrayLength];
    uint32_t m_jobCount = 0;
    Qv::Jobs::JobDeclaration m_queryDeclaration;
    JobEntry m_jobs[kAsyncQueryJobsMax];
    Qv::Jobs::JobInstanceHandle m_groupHandle;
    EntityQueryResultSet* m_freeList = nullptr;
    uint32_t m_freeCount = 0;
    EntityQueryResultSet m_inlineRecords[kAsyncInlineRecords];
    CriticalSection m_lock{"AsyncEntityQueryManager"};
    bool m_immediate = false;
    alignas(64) std::atomic<int32_t> m_stopFlag{1};
    alignas(128) std::atomic<uint32_t> m_counter{0};
};

} // namespace km
