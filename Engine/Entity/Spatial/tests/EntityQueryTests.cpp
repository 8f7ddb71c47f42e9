#include "Engine/Entity/Spatial/EntityQuery.h"
#include "Engine/Entity/Spatial/HitCollectors.h"
#include "Engine/Entity/Spatial/SpatialQueryManager.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"
#include "SpatialTestEntity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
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

TEST(EntityQuery, RayFlagMapping)
{
    struct Case
    {
        uint32_t flags, tag, expected;
    } cases[] = {
        {0, 1, 2},      {0, 0, 3},       {0x1, 1, 6},     {0x2, 1, 0xa}, {0x4, 1, 0x12},
        {0x8, 1, 0x22}, {0x10, 1, 0x42}, {0x40, 1, 0x82}, {0x20, 1, 2},  {0x5f, 0, 0xff},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entityQueryRayFlags(c.flags, c.tag), c.expected) << c.flags << " " << c.tag;
}

TEST(EntityQuery, RaySphereCases)
{
    const Vec4 start = v4(0, 0, 0);
    const Vec4 dir = v4(1, 0, 0);
    float d = -1;
    const float ahead[3] = {10, 0, 0};
    ASSERT_TRUE(raySphere(start, dir, 20, ahead, 2, &d));
    EXPECT_FLOAT_EQ(d, 8.0f);
    const float behind[3] = {-10, 0, 0};
    EXPECT_FALSE(raySphere(start, dir, 20, behind, 2, &d));
    const float aside[3] = {10, 3, 0};
    EXPECT_FALSE(raySphere(start, dir, 20, aside, 2, &d));
    const float around[3] = {0.5f, 0, 0};
    ASSERT_TRUE(raySphere(start, dir, 20, around, 2, &d));
    EXPECT_EQ(d, 0.0f);
    // A zero-length ray keeps direction 0 and meets only spheres around its start.
    const Vec4 zero = v4(0, 0, 0);
    ASSERT_TRUE(raySphere(start, zero, 0, around, 2, &d));
    EXPECT_EQ(d, 0.0f);
    EXPECT_FALSE(raySphere(start, zero, 0, ahead, 2, &d));
}

EntityQuerySlot& slotWithFractions(std::initializer_list<float> fractions, uint32_t maxResults)
{
    EntityQuerySlot& slot = entityQuerySlot(5);
    slot.jobData = EntityQuery{};
    slot.jobData.maxResults = maxResults;
    slot.jobData.shapeKind = EntityQueryShape_Ray;
    uint32_t i = 0;
    for (float f : fractions)
    {
        slot.results[i] = EntityQueryResult{};
        slot.results[i].hit.fraction = f;
        ++i;
    }
    return slot;
}

TEST(EntityQuery, BestSlotIsTheLargestAboveTheHitFirstOnTies)
{
    EntityQuerySlot& slot = slotWithFractions({0.5f, 0.9f, 0.9f, 0.2f, 10000.0f}, 4);
    uint32_t index = 99;
    ASSERT_TRUE(bestSlotFor(0.3f, slot, &index));
    EXPECT_EQ(index, 1u); // the fifth slot lies beyond maxResults
    EXPECT_FALSE(bestSlotFor(0.95f, slot, &index));
}

TEST(EntityQuery, SortAndTrimCutsAtFirstNonBlockingHit)
{
    int marker[3];
    EntityQuerySlot& slot = slotWithFractions({0.7f, 0.2f, 0.5f}, 3);
    for (int i = 0; i < 3; ++i)
    {
        slot.results[i].entity = reinterpret_cast<SpatialEntity*>(&marker[i]);
        slot.results[i].valid = 1;
    }
    slot.results[0].hit.hitFlags = 0x1; // 0.7
    slot.results[1].hit.hitFlags = 0x1; // 0.2
    slot.results[2].hit.hitFlags = 0x2; // 0.5: not stopped by mask 1
    slot.resultCount = 3;
    slot.jobData.blockMask = 0x1;
    sortAndTrim(slot);
    EXPECT_FLOAT_EQ(slot.results[0].hit.fraction, 0.2f);
    EXPECT_FLOAT_EQ(slot.results[1].hit.fraction, 0.5f);
    EXPECT_EQ(slot.results[1].valid, 1u);
    EXPECT_EQ(slot.results[2].valid, 0u);
    EXPECT_EQ(slot.results[2].entity, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(slot.results[i].done, 1u);

    // Block mask 0 keeps only the nearest.
    EntityQuerySlot& zero = slotWithFractions({0.7f, 0.2f, 0.5f}, 3);
    zero.resultCount = 3;
    for (int i = 0; i < 3; ++i)
        zero.results[i].valid = 1;
    sortAndTrim(zero);
    EXPECT_EQ(zero.results[0].valid, 1u);
    EXPECT_EQ(zero.results[1].valid, 0u);
    EXPECT_EQ(zero.results[2].valid, 0u);
}

TEST(EntityQuery, EqualFractionsKeepTheirOrder)
{
    int a, b;
    EntityQuerySlot& slot = slotWithFractions({0.5f, 0.5f}, 2);
    slot.results[0].entity = reinterpret_cast<SpatialEntity*>(&a);
    slot.results[1].entity = reinterpret_cast<SpatialEntity*>(&b);
    slot.results[0].hit.hitFlags = slot.results[1].hit.hitFlags = 1;
    slot.jobData.blockMask = 1;
    slot.resultCount = 2;
    sortAndTrim(slot);
    EXPECT_EQ(slot.results[0].entity, reinterpret_cast<SpatialEntity*>(&a));
    EXPECT_EQ(slot.results[1].entity, reinterpret_cast<SpatialEntity*>(&b));
}

// A manager with a row of entities with spherical geometry along x.
struct QueryFixture : ::testing::Test
{
    std::unique_ptr<SpatialQueryManager> m =
        std::make_unique<SpatialQueryManager>(&g_defaultAllocator, nullptr, 0.0f, 0);
    std::vector<std::unique_ptr<TestSpatialEntity>> row;
    EntityQueryStartupData startup;

    void SetUp() override
    {
        for (int i = 0; i < 6; ++i)
        {
            row.push_back(
                std::make_unique<TestSpatialEntity>(EntityFlag_SpatialA | EntityFlag_SpatialQuery));
            row.back()->place(float(10 + i * 10), 0, 0, 1);
            row.back()->geometryRadius = 1.0f;
            m->registerEntity(row.back().get());
        }
        startup.treeCount = 2;
        startup.trees[0] = m->smallTree();
        startup.trees[1] = m->largeTree();
        for (uint32_t g = 0; g < 4; ++g)
            startup.grids[g] = m->grid(g);
    }

    EntityQuery ray(uint32_t maxResults, uint32_t blockMask = 1)
    {
        EntityQuery q{};
        q.from = v4(0, 0, 0);
        q.to = v4(100, 0, 0);
        q.shapeKind = EntityQueryShape_Ray;
        q.tag = 1;
        q.maxResults = maxResults;
        q.blockMask = blockMask;
        q.classFirst = 0;
        q.classLast = 0xffff;
        q.output = out;
        return q;
    }

    EntityQueryResult out[5];
};

TEST_F(QueryFixture, TreeAndGridKernelsFindTheClosestHitsInOrder)
{
    for (uint16_t useGrids : {0, 1})
        for (uint16_t kernel : {0, 1})
        {
            EntityQuery q = ray(3);
            q.useGrids = useGrids;
            q.gridKernel = kernel;
            ASSERT_TRUE(runEntityQueryNow(startup, q, 0));
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ(out[i].entity, row[i].get()) << useGrids << kernel << i;
                EXPECT_NEAR(out[i].hit.fraction, (9.0f + 10.0f * i) / 100.0f, 1e-5f);
                EXPECT_EQ(out[i].done, 1u);
            }
        }
}

TEST_F(QueryFixture, ExcludedEntitiesNeverAppear)
{
    EntityQuery q = ray(2);
    q.excludedCount = 1;
    q.excluded[0] = row[0].get();
    ASSERT_TRUE(runEntityQueryNow(startup, q, 1));
    EXPECT_EQ(out[0].entity, row[1].get());
    EXPECT_EQ(out[1].entity, row[2].get());
}

TEST_F(QueryFixture, TooManyExclusionsOrResultsAreRefused)
{
    EntityQuery q = ray(2);
    q.excludedCount = 9;
    EXPECT_FALSE(runEntityQueryNow(startup, q, 1));
    EXPECT_EQ(out[0].entity, nullptr);
    EXPECT_EQ(out[0].done, 1u);
    q = ray(6);
    EXPECT_FALSE(runEntityQueryNow(startup, q, 1));
}

TEST_F(QueryFixture, SphereWalkStopsAtMaxResults)
{
    EntityQuery q{};
    q.from = v4(35, 0, 0);
    q.to = v4(100, 0, 0); // radius 100: every entity
    q.shapeKind = 0;
    q.maxResults = 2;
    q.classFirst = 0;
    q.classLast = 0xffff;
    q.output = out;
    out[2].entity = nullptr;
    out[2].done = 7;
    ASSERT_TRUE(runEntityQueryNow(startup, q, 2));
    EXPECT_NE(out[0].entity, nullptr);
    EXPECT_NE(out[1].entity, nullptr);
    EXPECT_EQ(out[2].done, 7u); // untouched
    EXPECT_EQ(entityQuerySlot(2).resultCount, 2u);
}

TEST_F(QueryFixture, JobEntryRunsQueuedQueriesAndGivesBackTheIndex)
{
    EntityQueryResult outs[3][5];
    EntityQuery queries[3];
    for (int i = 0; i < 3; ++i)
    {
        queries[i] = ray(1);
        queries[i].from = v4(float(i * 10) + 5, 0, 0);
        queries[i].output = outs[i];
    }
    // List form: only the listed entity is tested.
    EntityQueryListPair list[2] = {{nullptr, 0}, {row[4].get(), 0}};
    queries[2].list = list;
    queries[2].listCount = 2;
    std::atomic<uint32_t> counter{3u << 10};
    std::atomic<int32_t> stop{0};
    startup.counter = &counter;
    startup.stopFlag = &stop;
    startup.queries = queries;
    runEntityQueryJob(&startup, nullptr, 3);
    EXPECT_EQ(counter.load(), (3u << 10) | 3u);
    EXPECT_EQ(outs[0][0].entity, row[0].get());
    EXPECT_EQ(outs[1][0].entity, row[1].get());
    EXPECT_EQ(outs[2][0].entity, row[4].get());
}

// Ray tests run with the physics kit's thread memory held, when the kit runs.
struct KitProbe : TestSpatialEntity
{
    uint32_t rayTest(const EntityRayRecord& ray, EntityHit* hits) override
    {
        slotDuringTest = havokThreadSlot();
        return TestSpatialEntity::rayTest(ray, hits);
    }
    int32_t slotDuringTest = -1;
};

TEST(EntityQueryJob, HoldsThePhysicsThreadMemoryWhileTheKitRuns)
{
    Platform::Physics::ScriptedSystem system;
    ASSERT_TRUE(setPhysicsKitBackEnd(&system));
    acquireHavokSystem(1);
    KitProbe probe;
    EntityQuery query{};
    query.to = v4(1, 0, 0);
    query.shapeKind = EntityQueryShape_Ray;
    query.maxResults = 1;
    EntityQueryListPair list[1] = {{&probe, 0}};
    query.list = list;
    query.listCount = 1;
    EntityQueryResult out[5];
    query.output = out;
    std::atomic<uint32_t> counter{1u << 10};
    std::atomic<int32_t> stop{0};
    EntityQueryStartupData startup;
    startup.counter = &counter;
    startup.stopFlag = &stop;
    startup.queries = &query;
    std::thread worker([&] { runEntityQueryJob(&startup, nullptr, 4); });
    worker.join();
    EXPECT_GT(probe.slotDuringTest, 0);
    releaseHavokSystem();
    EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
}

// ---- Collectors -------------------------------------------------------------------------------

TEST(HitCollectors, ClosestHitShortensTheRay)
{
    TestSpatialEntity near(EntityFlag_SpatialA), far(EntityFlag_SpatialA);
    near.place(30, 0, 0, 1);
    far.place(60, 0, 0, 1);
    near.geometryRadius = far.geometryRadius = 1.0f;
    SpatialRay ray;
    ray.init(v4(0, 0, 0), v4(100, 0, 0));
    ClosestHitCollector c;
    c.setup(v4(0, 0, 0), v4(100, 0, 0), 2);
    EXPECT_EQ(c.fraction(), 2.0f);
    c.accept(&far, ray);
    EXPECT_NEAR(ray.limit, 59.0f, 1e-3f);
    c.accept(&near, ray);
    EXPECT_EQ(c.entity(), &near);
    EXPECT_NEAR(ray.limit, 29.0f, 1e-3f);
    EXPECT_NEAR(ray.limit4.w, 29.0f, 1e-3f);
    // Bit 14 entities are passed over.
    TestSpatialEntity flagged(EntityFlag_SpatialA | EntityFlag_SpatialQuery);
    flagged.place(5, 0, 0, 1);
    flagged.geometryRadius = 1.0f;
    c.accept(&flagged, ray);
    EXPECT_EQ(c.entity(), &near);
}

TEST(HitCollectors, NoEntityMetGivesFractionTwoAndNoHits)
{
    ClosestHitCollector c;
    c.setup(v4(0, 0, 0), v4(1, 0, 0), 2);
    EXPECT_EQ(c.fraction(), 2.0f);
    EXPECT_EQ(c.entity(), nullptr);
    NClosestHitCollector n;
    ASSERT_TRUE(n.setup(v4(0, 0, 0), v4(1, 0, 0), 2, nullptr, 0, 3, 1));
    EXPECT_EQ(n.finish(), 0u);
}

TEST(HitCollectors, ExcludingCollectorSkipsListAndRefusesMoreThanEight)
{
    TestSpatialEntity a, b;
    a.place(10, 0, 0, 1);
    b.place(20, 0, 0, 1);
    a.geometryRadius = b.geometryRadius = 1.0f;
    SpatialEntity* list[1] = {&a};
    ClosestHitExcludingCollector c;
    ASSERT_TRUE(c.setup(v4(0, 0, 0), v4(100, 0, 0), 2, list, 1));
    SpatialRay ray;
    ray.init(v4(0, 0, 0), v4(100, 0, 0));
    c.accept(&a, ray);
    c.accept(&b, ray);
    EXPECT_EQ(c.entity(), &b);
    EXPECT_EQ(a.rayTests.load(), 0);
    SpatialEntity* nine[9] = {};
    EXPECT_FALSE(c.setup(v4(0, 0, 0), v4(100, 0, 0), 2, nine, 9));
    NClosestHitCollector n;
    EXPECT_FALSE(n.setup(v4(0, 0, 0), v4(1, 0, 0), 2, nine, 9, 3, 1));
}

TEST(HitCollectors, NClosestKeepsTheWorstFractionOfWhatItHolds)
{
    TestSpatialEntity e;
    e.scriptedHits = {0.9f, 0.5f, 0.7f};
    NClosestHitCollector n;
    ASSERT_TRUE(n.setup(v4(0, 0, 0), v4(1, 0, 0), 2, nullptr, 0, 3, 1));
    SpatialRay ray;
    ray.init(v4(0, 0, 0), v4(1, 0, 0));
    n.accept(&e, ray);
    EXPECT_EQ(n.kept(), 3u);
    EXPECT_FLOAT_EQ(n.worstFraction(), 0.9f);
    TestSpatialEntity f;
    f.scriptedHits = {0.6f};
    n.accept(&f, ray);
    // 0.6 replaces 0.9; the worst kept is now 0.7.
    EXPECT_FLOAT_EQ(n.worstFraction(), 0.7f);
    TestSpatialEntity g;
    g.scriptedHits = {0.65f};
    n.accept(&g, ray);
    EXPECT_FLOAT_EQ(n.worstFraction(), 0.65f);
    ASSERT_EQ(n.finish(), 3u);
    EXPECT_FLOAT_EQ(n.hit(0).fraction, 0.5f);
    EXPECT_FLOAT_EQ(n.hit(1).fraction, 0.6f);
    EXPECT_FLOAT_EQ(n.hit(2).fraction, 0.65f);
    EXPECT_EQ(n.entity(2), &g);
}

TEST(HitCollectors, NClosestFinishStopsAfterFirstNonBlockingHitWithoutFollowingFlags)
{
    TestSpatialEntity e;
    e.scriptedHits = {0.3f, 0.1f, 0.2f};
    e.material = 0x12345678; // plain material flags; never an address
    NClosestHitCollector n;
    ASSERT_TRUE(n.setup(v4(0, 0, 0), v4(1, 0, 0), 2, nullptr, 0, 5, 0x80000000u));
    SpatialRay ray;
    ray.init(v4(0, 0, 0), v4(1, 0, 0));
    n.accept(&e, ray);
    EXPECT_EQ(n.finish(), 1u);
    EXPECT_FLOAT_EQ(n.hit(0).fraction, 0.1f);
}

} // namespace
} // namespace km
