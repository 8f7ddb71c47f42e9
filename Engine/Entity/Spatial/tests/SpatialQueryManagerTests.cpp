#include "Engine/Entity/Spatial/SpatialQueryManager.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "SpatialTestEntity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace km
{
namespace
{

using test::TestSpatialEntity;

constexpr uint32_t kTreeFlags = EntityFlag_SpatialA | EntityFlag_SpatialQuery;

std::unique_ptr<SpatialQueryManager> makeManager(float span = 0.0f, uint32_t rate = 0)
{
    return std::make_unique<SpatialQueryManager>(&g_defaultAllocator, nullptr, span, rate);
}

uint32_t gridCount(SpatialQueryManager& m, uint32_t grid)
{
    const GridBlock& b = m.grid(grid)->block(0);
    uint32_t n = 0;
    for (uint32_t c = 0; c < b.cellsUsed; ++c)
        n += b.counts[c];
    return n;
}

TEST(SpatialQueryManager, IgnoresEntitiesWithoutSpatialBits)
{
    auto m = makeManager();
    TestSpatialEntity e(EntityFlag_SpatialQuery);
    EXPECT_EQ(m->registerEntity(&e), 0);
    EXPECT_EQ(m->itemCount(), 0u);
}

TEST(SpatialQueryManager, ImmediateModeAppliesAtOnce)
{
    auto m = makeManager();
    TestSpatialEntity e(kTreeFlags);
    e.place(5, 0, 0, 1);
    EXPECT_EQ(m->registerEntity(&e), 1);
    EXPECT_EQ(e.m_spatialManager, m.get());
    EXPECT_EQ(m->itemCount(), 0u);
    EXPECT_EQ(gridCount(*m, 3), 1u);
    EXPECT_EQ(m->smallTree()->countLeaves(m->smallTree()->root()), 1u);
    EXPECT_EQ(m->snapshotMap()->size(), 1u);
    m->unregisterEntity(&e);
    EXPECT_EQ(gridCount(*m, 3), 0u);
    EXPECT_EQ(m->smallTree()->root(), -1);
    EXPECT_EQ(m->snapshotMap()->size(), 0u);
}

TEST(SpatialQueryManager, AddThenRemoveBeforeFlushLeavesNothing)
{
    auto m = makeManager();
    m->setDeferred(true);
    TestSpatialEntity e(kTreeFlags);
    m->registerEntity(&e);
    EXPECT_EQ(m->itemCount(), 1u);
    EXPECT_EQ(m->pendingOpCount(), 1u);
    m->unregisterEntity(&e);
    EXPECT_EQ(m->items()[0].entity, nullptr); // the insert is cancelled
    m->update(true);
    EXPECT_EQ(gridCount(*m, 3), 0u);
    EXPECT_EQ(e.m_spatialGridHandle, -1);
    EXPECT_EQ(m->smallTree()->root(), -1);
    EXPECT_EQ(m->snapshotMap()->size(), 0u);
}

TEST(SpatialQueryManager, TwoDeferredMovesGiveOneLeafUpdate)
{
    auto m = makeManager();
    TestSpatialEntity e(kTreeFlags);
    TestSpatialEntity other(kTreeFlags);
    other.place(10, 0, 0, 1);
    m->registerEntity(&e);
    m->registerEntity(&other);
    m->setDeferred(true);
    // A moved leaf with a shape place is rewritten once per update: count the writes.
    const SpatialLeafRef ref = m->snapshotMap()->find(&e)->second;
    static EntityHitShape place[4];
    e.shapes.resize(1);
    ref.tree->setShapes(ref.index, place, 1);
    e.place(1, 0, 0, 1);
    m->entityMoved(&e);
    e.place(2, 0, 0, 1);
    m->entityMoved(&e);
    EXPECT_EQ(m->pendingOpCount(), 2u);
    EXPECT_EQ(e.shapeWrites, 0);
    m->update(true);
    EXPECT_EQ(e.shapeWrites, 1);
    EXPECT_FLOAT_EQ(ref.tree->node(ref.index).centre[0], 2.0f);
    // The grid entry follows the last move too.
    GridCell* cell;
    uint32_t slot;
    ASSERT_TRUE(m->grid(3)->find(e.m_spatialGridHandle, &e, &cell, &slot));
    EXPECT_FLOAT_EQ(cell->spheres[slot].x, 2.0f);
}

TEST(SpatialQueryManager, TreesSplitAtRadius512Inclusive)
{
    auto m = makeManager();
    // Radius = half the box diagonal: a cube of half size h has radius h * sqrt(3).
    TestSpatialEntity small(kTreeFlags), large(kTreeFlags);
    small.bounds.min = Vec3{-512, 0, 0, 0};
    small.bounds.max = Vec3{512, 0, 0, 0};
    large.bounds.min = Vec3{-512.001f, 0, 0, 0};
    large.bounds.max = Vec3{512.001f, 0, 0, 0};
    m->registerEntity(&small);
    m->registerEntity(&large);
    EXPECT_EQ(m->snapshotMap()->find(&small)->second.tree, m->smallTree());
    EXPECT_EQ(m->snapshotMap()->find(&large)->second.tree, m->largeTree());
}

TEST(SpatialQueryManager, BufferFlushesBeforeOverflow)
{
    auto m = makeManager();
    m->setDeferred(true);
    std::vector<std::unique_ptr<TestSpatialEntity>> entities;
    for (int i = 0; i < 3000; ++i)
    {
        entities.push_back(std::make_unique<TestSpatialEntity>(EntityFlag_SpatialA));
        m->registerEntity(entities.back().get());
        ASSERT_LT(m->itemCount(), kSpatialItemCapacity);
    }
    m->update(true);
    EXPECT_EQ(gridCount(*m, 2), 3000u);
}

TEST(SpatialQueryManager, DeferredRemoveDetachesUntilUpdate)
{
    auto m = makeManager();
    TestSpatialEntity e(kTreeFlags);
    m->registerEntity(&e);
    m->setDeferred(true);
    const SpatialLeafRef ref = m->snapshotMap()->find(&e)->second;
    m->unregisterEntity(&e);
    EXPECT_TRUE(ref.tree->node(ref.index).isDetached());
    m->setDeferred(false);
    EXPECT_EQ(m->smallTree()->root(), -1);
    EXPECT_EQ(gridCount(*m, 3), 0u);
}

TEST(SpatialQueryManager, ForEachEntityVisitsGridsThenTreesAndSkipsFlagged)
{
    auto m = makeManager();
    TestSpatialEntity gridOnly(EntityFlag_SpatialB);
    TestSpatialEntity both(kTreeFlags);
    m->registerEntity(&gridOnly);
    m->registerEntity(&both);
    std::vector<SpatialEntity*> seen;
    SpatialVisitor visitor;
    visitor.userData = &seen;
    visitor.callback = [](SpatialEntity* e, void* user)
    {
        static_cast<std::vector<SpatialEntity*>*>(user)->push_back(e);
        return true;
    };
    m->forEachEntity(visitor);
    EXPECT_EQ(seen, (std::vector<SpatialEntity*>{&gridOnly, &both, &both}));
    seen.clear();
    visitor.skipFlagged = true;
    m->forEachEntity(visitor);
    EXPECT_EQ(seen, (std::vector<SpatialEntity*>{&gridOnly}));
    seen.clear();
    visitor.skipFlagged = false;
    m->forEachEntityInGrids(visitor, 1u);
    EXPECT_EQ(seen, (std::vector<SpatialEntity*>{&gridOnly}));
}

TEST(SpatialQueryManager, SharedPoolOutlivesManagersAndRewinds)
{
    auto a = makeManager();
    TestSpatialEntity e(kTreeFlags);
    a->registerEntity(&e);
    GridCellPool* pool = SpatialQueryManager::sharedPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_GT(pool->cursor.load(), pool->start);
    a.reset();
    EXPECT_EQ(pool->cursor.load(), pool->start);
}

// ---- History ---------------------------------------------------------------------------------

TEST(SpatialHistory, CountFromSpanAndRateInSinglePrecision)
{
    struct Case
    {
        float span;
        uint32_t rate;
        int32_t count;
        uint32_t snapshots;
    } cases[] = {
        {0.0f, 0, 1, 1},    {0.1f, 10, 2, 1}, {1.0f, 10, 11, 11},
        {0.25f, 10, 4, 4},  {0.3f, 10, 4, 4}, // 0.3f * 10 rounds to 3.0000001 in float
        {0.5f, 30, 16, 16},
    };
    for (const Case& c : cases)
    {
        auto m = makeManager(c.span, c.rate);
        EXPECT_EQ(m->historyCount(), int32_t(std::ceil(c.span * float(c.rate))) + 1);
        EXPECT_EQ(m->snapshotCount(), m->historyCount() >= 3 ? uint32_t(m->historyCount()) : 1u);
    }
}

struct HistoryFixture : ::testing::Test
{
    std::unique_ptr<SpatialQueryManager> m = makeManager(1.0f, 10);
    TestSpatialEntity car{kTreeFlags};

    void SetUp() override
    {
        car.physics = true;
        car.shapes.resize(2);
        setShapes(0.0f);
        m->registerEntity(&car);
        m->setDeferred(true);
    }

    void setShapes(float x)
    {
        car.shapes[0] = EntityHitShape{Vec3{x, 0, 0, 0}, Quat{0, 0, 0, 1}};
        car.shapes[1] = EntityHitShape{Vec3{x, 1, 0, 0}, Quat{0, 0, 0, 1}};
    }

    // One tick: the car is at x, moves, and the manager updates.
    void tick(float x)
    {
        setShapes(x);
        car.place(x, 0, 0, 1);
        m->entityMoved(&car);
        m->frameUpdate();
    }
};

TEST_F(HistoryFixture, RewindInterpolatesBetweenBracketingSnapshots)
{
    for (int i = 1; i <= 6; ++i)
        tick(float(i * 10));
    EntityHitShape out[8];
    // 0.25 s back at 10 per second: the snapshots 3 and 2 ticks back, weight 0.5.
    EXPECT_NEAR(m->historyWeight(0.25f), 0.5f, 1e-4f);
    SpatialSnapshot* older;
    SpatialSnapshot* newer;
    ASSERT_TRUE(m->getSnapshotsForTime(0.25f, &older, &newer));
    const uint32_t cur = m->historyCurrent();
    const uint32_t n = m->snapshotCount();
    EXPECT_EQ(older, &m->snapshot((cur + n - 3) % n));
    EXPECT_EQ(newer, &m->snapshot((cur + n - 2) % n));
    ASSERT_EQ(m->getRewoundHitShapes(&car, 0.25f, out, 8), 2u);
    const float ax = older->find(&car)->tree->node(older->find(&car)->index).shapes()[0].position.x;
    const float bx = newer->find(&car)->tree->node(newer->find(&car)->index).shapes()[0].position.x;
    EXPECT_NEAR(out[0].position.x, 0.5f * ax + 0.5f * bx, 1e-3f);
    EXPECT_NE(ax, bx);
    EXPECT_NEAR(out[1].position.y, 1.0f, 1e-5f);
    EXPECT_NEAR(out[0].rotation.w, 1.0f, 1e-5f);
}

TEST_F(HistoryFixture, ZeroSecondsOrNoHistoryGivesCurrentShapes)
{
    tick(10);
    EntityHitShape out[8];
    ASSERT_EQ(m->getRewoundHitShapes(&car, 0.0f, out, 8), 2u);
    EXPECT_EQ(out[0].position.x, 10.0f);

    auto flat = makeManager(0.1f, 10);
    TestSpatialEntity e(kTreeFlags);
    e.physics = true;
    e.shapes.resize(1);
    e.shapes[0].position = Vec3{7, 0, 0, 0};
    flat->registerEntity(&e);
    flat->frameUpdate();
    ASSERT_EQ(flat->getRewoundHitShapes(&e, 0.05f, out, 8), 1u);
    EXPECT_EQ(out[0].position.x, 7.0f);
}

TEST_F(HistoryFixture, LongerRequestIsClampedToTheSpan)
{
    for (int i = 1; i <= 12; ++i)
        tick(float(i));
    EntityHitShape a[4], b[4];
    ASSERT_EQ(m->getRewoundHitShapes(&car, 1.0f, a, 4), 2u);
    ASSERT_EQ(m->getRewoundHitShapes(&car, 5.0f, b, 4), 2u);
    EXPECT_EQ(a[0].position.x, b[0].position.x);
}

TEST_F(HistoryFixture, EntityUnknownToOlderSnapshotYieldsNothing)
{
    for (int i = 1; i <= 5; ++i)
        tick(float(i));
    TestSpatialEntity late(kTreeFlags);
    late.physics = true;
    late.shapes.resize(1);
    m->registerEntity(&late);
    m->frameUpdate();
    EntityHitShape out[4];
    EXPECT_EQ(m->getRewoundHitShapes(&late, 0.35f, out, 4), 0u);
}

TEST_F(HistoryFixture, OutputIsCappedAtMaxShapes)
{
    for (int i = 1; i <= 4; ++i)
        tick(float(i));
    // The entity now has fewer shapes than its frozen leaves hold: a caller with room for its
    // current count must not get more.
    car.shapes.clear();
    EntityHitShape out[3];
    out[1].position.x = -99.0f;
    EXPECT_EQ(m->getRewoundHitShapes(&car, 0.25f, out, 1), 1u);
    EXPECT_EQ(out[1].position.x, -99.0f);
    // Entities with as many shapes as the room, or not physics entities, get none.
    car.shapes.resize(2);
    EXPECT_EQ(m->getRewoundHitShapes(&car, 0.25f, out, 2), 0u);
    car.physics = false;
    EXPECT_EQ(m->getRewoundHitShapes(&car, 0.25f, out, 3), 0u);
}

TEST_F(HistoryFixture, MarkDetachedReachesEveryOlderSnapshot)
{
    for (int i = 1; i <= 4; ++i)
        tick(float(i));
    m->markDetached(&car, true);
    uint32_t detached = 0;
    for (uint32_t i = 0; i < m->snapshotCount(); ++i)
        if (const SpatialLeafRef* ref = m->snapshot(i).find(&car))
            detached += ref->tree->node(ref->index).isDetached() ? 1u : 0u;
    EXPECT_EQ(detached, 5u); // the current snapshot and the four ticks before it
    m->markDetached(&car, false);
    const SpatialLeafRef* ref = m->snapshot(m->historyCurrent()).find(&car);
    EXPECT_FALSE(ref->tree->node(ref->index).isDetached());
}

} // namespace
} // namespace km
