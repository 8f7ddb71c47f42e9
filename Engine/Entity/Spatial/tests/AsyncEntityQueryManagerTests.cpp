#include "Engine/Entity/Spatial/AsyncEntityQueryManager.h"
#include "Engine/Entity/Spatial/PhysicsEntityTypes.h"
#include "Engine/Entity/Spatial/SpatialLocks.h"
#include "Engine/Entity/Spatial/SpatialQueryManager.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "SpatialTestEntity.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace km
{
namespace
{

using test::TestSpatialEntity;

Vec4 v4(float x, float y, float z)
{
    return Vec4{x, y, z, 0};
}

struct AsyncFixture : ::testing::Test
{
    std::unique_ptr<SpatialQueryManager> m =
        std::make_unique<SpatialQueryManager>(&g_defaultAllocator, nullptr, 0.0f, 0, true);
    std::vector<std::unique_ptr<TestSpatialEntity>> row;

    void SetUp() override
    {
        // Grid 3 (bits 12 and 14) is searched by the grid kernels.
        for (int i = 0; i < 3; ++i)
        {
            row.push_back(std::make_unique<TestSpatialEntity>());
            row.back()->place(float(10 + 10 * i), 0, 0, 1);
            row.back()->geometryRadius = 1.0f;
            m->registerEntity(row.back().get());
        }
    }

    AsyncEntityQueryManager& async() { return *m->asyncQueries(); }
};

TEST(AsyncEntityQueryManagerStatic, JobCountFromWorkers)
{
    EXPECT_EQ(AsyncEntityQueryManager::jobCountFor(0), 1u);
    EXPECT_EQ(AsyncEntityQueryManager::jobCountFor(1), 2u);
    EXPECT_EQ(AsyncEntityQueryManager::jobCountFor(6), 3u);
}

TEST(AsyncEntityQueryManagerStatic, SlotBasesByRealm)
{
    SpatialQueryManager host(&g_defaultAllocator, nullptr, 0.0f, 0);
    AsyncEntityQueryManager client(&host, 0, &g_defaultAllocator);
    AsyncEntityQueryManager server(&host, 1, &g_defaultAllocator);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(client.startup(i).slot, i);
        EXPECT_EQ(server.startup(i).slot, 3 + i);
        EXPECT_EQ(server.startup(i).grids[2], host.grid(2));
    }
    // The physics entity base's range holds every physics class.
    const ClassIdRange base = server.startup(0).classRanges[6];
    EXPECT_TRUE(base.contains(PhysicsEntity::s_typeInfo.getClassId()));
    EXPECT_EQ(server.startup(0).classRanges[7].first, ~0u);
}

TEST_F(AsyncFixture, QueueHolds511AndRefusesTheNext)
{
    for (int i = 0; i < 511; ++i)
        ASSERT_NE(m->submitRayQuery(v4(0, 0, 0), v4(1, 0, 0), 0, 0xffff, 1, 1, 0, 1), nullptr) << i;
    EXPECT_EQ(m->submitRayQuery(v4(0, 0, 0), v4(1, 0, 0), 0, 0xffff, 1, 1, 0, 1), nullptr);
    EXPECT_EQ(async().counter(), 511u << 10);
    // Asking for more than a record holds, or excluding more than eight, is refused too.
    async().finishQueries();
}

TEST_F(AsyncFixture, ImmediateModeAnswersAtOnceAndFixUpCountsReferences)
{
    m->setImmediateQueries(true);
    EntityQueryResultSet* set =
        m->submitRayQuery(v4(0, 0, 0), v4(100, 0, 0), 0, 0xffff, 2, 7, 0, 1);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->results[0].done, 1u);
    EXPECT_EQ(set->results[0].entity, row[0].get());
    EXPECT_EQ(set->results[1].entity, row[1].get());
    EXPECT_EQ(set->entries[0].tag, 7u);

    SpatialEntitySet removed{ContainerAllocator(&g_defaultAllocator)};
    removed.insert(row[1].get());
    async().fixUpResults(removed);
    EXPECT_TRUE(set->fixedUp());
    EXPECT_EQ(set->entries[0].entity.get(), row[0].get());
    EXPECT_EQ(set->results[1].entity, nullptr);
    EXPECT_EQ(set->entries[1].entity.get(), nullptr);
}

TEST_F(AsyncFixture, ExcludingAndOversizedSubmissions)
{
    m->setImmediateQueries(true);
    SpatialEntity* excluded[1] = {row[0].get()};
    EntityQueryResultSet* set =
        m->submitRayQueryExcluding(v4(0, 0, 0), v4(100, 0, 0), 0, 0xffff, 1, excluded, 1, 1, 0, 1);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->results[0].entity, row[1].get());
    SpatialEntity* nine[9] = {};
    EXPECT_EQ(m->submitRayQueryExcluding(v4(0, 0, 0), v4(1, 0, 0), 0, 1, 1, nine, 9, 1, 0, 1),
              nullptr);
    EXPECT_EQ(m->submitRayQuery(v4(0, 0, 0), v4(1, 0, 0), 0, 1, 6, 1, 0, 1), nullptr);
}

TEST_F(AsyncFixture, ReleasedRecordsAreRecycledFixedUpOrNot)
{
    EntityQueryResultSet* a = m->submitRayQuery(v4(0, 0, 0), v4(1, 0, 0), 0, 0xffff, 1, 1, 0, 1);
    EntityQueryResultSet* b = m->submitRayQuery(v4(0, 0, 0), v4(1, 0, 0), 0, 0xffff, 1, 1, 0, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(async().pendingCount(), 2u);
    m->releaseQueryResult(a); // never fixed up
    async().collectReleased();
    EXPECT_EQ(async().pendingCount(), 1u);
    async().finishQueries();
    EntityQueryResultSet* c = m->submitRayQuery(v4(0, 0, 0), v4(1, 0, 0), 0, 0xffff, 1, 1, 0, 1);
    EXPECT_EQ(c, a);
    async().finishQueries();
}

TEST_F(AsyncFixture, ListQueriesLoseRemovedEntities)
{
    EntityQueryListPair list[2] = {{row[0].get(), 0}, {row[2].get(), 0}};
    ASSERT_NE(m->submitListQuery(v4(0, 0, 0), v4(100, 0, 0), list, 2, 1, 0, 1), nullptr);
    SpatialEntitySet removed{ContainerAllocator(&g_defaultAllocator)};
    removed.insert(row[0].get());
    async().purgeRemovedFromLists(removed);
    EXPECT_EQ(list[0].entity, nullptr);
    EXPECT_EQ(list[1].entity, row[2].get());
    async().finishQueries();
}

TEST_F(AsyncFixture, JobsAnswerQueuedQueriesBetweenUpdates)
{
    startJobScheduler(0);
    {
        SpatialQueryManager jobs(&g_defaultAllocator, nullptr, 0.0f, 0, true);
        for (auto& e : row)
            jobs.registerEntity(e.get());
        std::vector<EntityQueryResultSet*> sets;
        for (int i = 0; i < 3; ++i)
            sets.push_back(
                jobs.submitRayQuery(v4(float(i * 10), 0, 0), v4(100, 0, 0), 0, 0xffff, 1, 1, 0, 1));
        jobs.beginAsyncQueries();
        jobs.syncAsyncQueries();
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_NE(sets[i], nullptr);
            EXPECT_EQ(sets[i]->results[0].done, 1u);
            EXPECT_EQ(sets[i]->results[0].entity, row[i].get());
            EXPECT_EQ(sets[i]->entries[0].entity.get(), row[i].get());
        }
        EXPECT_EQ(jobs.asyncQueries()->counter(), 0u);
        for (auto& e : row)
            jobs.unregisterEntity(e.get());
    }
    stopJobScheduler();
}

#ifndef NDEBUG
TEST(SpatialLockOrder, ManagerLockAfterAsyncLockStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SpatialQueryManager m(&g_defaultAllocator, nullptr, 0.0f, 0, true);
            AsyncQueryLockGuard outer(m.asyncQueries()->lock());
            SpatialManagerLockGuard inner(m.lock());
        },
        "");
}
#endif

} // namespace
} // namespace km
