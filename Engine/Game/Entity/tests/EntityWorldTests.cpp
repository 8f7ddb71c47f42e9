// The entity world's ray casts over the spatial grids against analytic spheres and boxes, its
// deferred lists and its asynchronous query forms.
#include "TestEntities.h"

#include "Engine/Entity/Spatial/AsyncEntityQueryManager.h"
#include "Engine/Entity/Spatial/PhysicsEntityTypes.h"
#include "Engine/Entity/Spatial/SpatialQueryManager.h"
#include "Engine/Game/Entity/AsyncRayCastRequest.h"
#include "Engine/Game/Entity/EntityWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace km::game::test
{
namespace
{

Vec4 v4(float x, float y, float z)
{
    return Vec4{x, y, z, 0.0f};
}

// First entry of the segment into the sphere (0 when from lies inside), or -1.
float segmentSphere(const Vec4& from, const Vec4& to, const Vec3& c, float r)
{
    const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    const float fx = from.x - c.x, fy = from.y - c.y, fz = from.z - c.z;
    const float a = dx * dx + dy * dy + dz * dz;
    const float b = 2.0f * (fx * dx + fy * dy + fz * dz);
    const float k = fx * fx + fy * fy + fz * fz - r * r;
    if (k <= 0.0f)
        return 0.0f;
    const float disc = b * b - 4.0f * a * k;
    if (a == 0.0f || disc < 0.0f)
        return -1.0f;
    const float t = (-b - std::sqrt(disc)) / (2.0f * a);
    return t >= 0.0f && t <= 1.0f ? t : -1.0f;
}

// Slab test of the segment against the box; -1 on a miss.
float segmentBox(const Vec4& from, const Vec4& to, const Vec3& lo, const Vec3& hi)
{
    float t0 = 0.0f, t1 = 1.0f;
    const float o[3] = {from.x, from.y, from.z};
    const float d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
    const float mn[3] = {lo.x, lo.y, lo.z}, mx[3] = {hi.x, hi.y, hi.z};
    for (int i = 0; i < 3; ++i)
    {
        if (d[i] == 0.0f)
        {
            if (o[i] < mn[i] || o[i] > mx[i])
                return -1.0f;
            continue;
        }
        float a = (mn[i] - o[i]) / d[i], b = (mx[i] - o[i]) / d[i];
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1)
            return -1.0f;
    }
    return t0;
}

// A physics entity whose ray test hits a sphere or a box, each answering its own material word.
class Shape : public PhysicsEntityBase
{
public:
    Shape(uint32_t flags, Vec3 centre, Vec3 half, bool sphere, uint32_t material)
        : PhysicsEntityBase(infoWith(flags)), m_centre(centre), m_half(half), m_sphere(sphere),
          m_material(material)
    {
    }
    static EntityCreationInfo infoWith(uint32_t flags)
    {
        EntityCreationInfo info;
        info.flags = flags;
        return info;
    }
    EntityBus* getBus() const override { return nullptr; }
    GameObjectData* getData() const override { return nullptr; }
    LinearTransform* getWorldTransform(LinearTransform* out) override
    {
        *out = translation(m_centre.x, m_centre.y, m_centre.z);
        return out;
    }
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override
    {
        out->min = Vec3{-m_half.x, -m_half.y, -m_half.z, 0};
        out->max = Vec3{m_half.x, m_half.y, m_half.z, 0};
        return out;
    }
    uint32_t rayTest(const EntityRayRecord& ray, EntityHit* hits) override
    {
        lastRayFlags = ray.rayFlags;
        const Vec3 lo{m_centre.x - m_half.x, m_centre.y - m_half.y, m_centre.z - m_half.z, 0};
        const Vec3 hi{m_centre.x + m_half.x, m_centre.y + m_half.y, m_centre.z + m_half.z, 0};
        const float t = m_sphere ? segmentSphere(ray.from, ray.to, m_centre, m_half.x)
                                 : segmentBox(ray.from, ray.to, lo, hi);
        if (t < 0.0f)
            return 0;
        std::memset(hits, 0, sizeof(EntityHit));
        hits[0].fraction = t;
        hits[0].data[1] = 1.0f;
        hits[0].hitFlags = m_material;
        return 1;
    }

    uint32_t lastRayFlags = 0;

private:
    Vec3 m_centre, m_half;
    bool m_sphere;
    uint32_t m_material;
};

// A spatial entity of no physics class: it would report a hit, but must never be asked.
class NotPhysics : public SpatialEntity
{
public:
    NotPhysics() : SpatialEntity(Shape::infoWith(EntityFlag_SpatialA)) {}
    EntityBus* getBus() const override { return nullptr; }
    GameObjectData* getData() const override { return nullptr; }
    LinearTransform* getWorldTransform(LinearTransform* out) override
    {
        *out = translation(5, 0, 0);
        return out;
    }
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override
    {
        out->min = Vec3{-1, -1, -1, 0};
        out->max = Vec3{1, 1, 1, 0};
        return out;
    }
    uint32_t rayTest(const EntityRayRecord&, EntityHit* hits) override
    {
        ++asked;
        hits[0] = EntityHit{};
        hits[0].fraction = 0.01f;
        return 1;
    }
    uint32_t asked = 0;
};

struct World : ::testing::Test
{
    EntityOwner* owner = nullptr;
    std::unique_ptr<EntityWorld> world;
    std::vector<std::unique_ptr<SpatialEntity>> shapes;

    void SetUp() override
    {
        TypeInfo::initializeAll();
        owner = EntityOwner::create("level", nullptr, &g_defaultAllocator, &g_defaultAllocator, 1);
        world = std::make_unique<EntityWorld>(owner, 0, 0);
        ASSERT_TRUE(world->initSpatialQueries(&g_defaultAllocator, 0.0f, 0));
    }
    void TearDown() override
    {
        for (auto& s : shapes)
            world->removeSpatialEntity(s.get());
        world.reset();
        owner->release();
    }
    Shape* ball(float x, float y, float z, float r, uint32_t material = 0,
                uint32_t flags = EntityFlag_SpatialA)
    {
        shapes.push_back(
            std::make_unique<Shape>(flags, Vec3{x, y, z, 0}, Vec3{r, r, r, 0}, true, material));
        world->addSpatialEntity(shapes.back().get());
        return static_cast<Shape*>(shapes.back().get());
    }
    Shape* crate(Vec3 centre, Vec3 half, uint32_t material = 0)
    {
        shapes.push_back(
            std::make_unique<Shape>(EntityFlag_SpatialA, centre, half, false, material));
        world->addSpatialEntity(shapes.back().get());
        return static_cast<Shape*>(shapes.back().get());
    }
};

TEST_F(World, AMissLeavesTheHitAsItWas)
{
    ball(10, 0, 0, 1);
    RayCastHit hit;
    std::memset(&hit, 0x5a, sizeof(hit));
    RayCastHit before;
    std::memcpy(&before, &hit, sizeof(hit));
    EXPECT_FALSE(world->rayCast("miss", true, v4(0, 5, 0), v4(20, 5, 0), &hit, RayCastQuery{}));
    EXPECT_EQ(std::memcmp(&hit, &before, sizeof(hit)), 0);
}

TEST_F(World, TheClosestHitWinsWithItsPositionFromTheFraction)
{
    Shape* near = ball(10, 0, 0, 1, 7);
    ball(20, 0, 0, 1, 8);
    crate(Vec3{30, 0, 0, 0}, Vec3{1, 2, 2, 0}, 9);
    RayCastHit hit{};
    ASSERT_TRUE(world->rayCast("near", true, v4(40, 0, 0), v4(0, 0, 0), &hit, RayCastQuery{}));
    EXPECT_EQ(hit.material, 9u);
    EXPECT_FLOAT_EQ(hit.fraction, 9.0f / 40.0f);
    EXPECT_FLOAT_EQ(hit.position.x, 31.0f);
    ASSERT_TRUE(world->rayCast("far", false, v4(0, 0, 0), v4(40, 0, 0), &hit, RayCastQuery{}));
    EXPECT_EQ(hit.entity, near);
    EXPECT_EQ(hit.material, 7u);
    EXPECT_FLOAT_EQ(hit.fraction, 9.0f / 40.0f);
    EXPECT_FLOAT_EQ(hit.position.x, 9.0f);
    EXPECT_FLOAT_EQ(hit.normal.y, 1.0f);
    EXPECT_EQ(near->lastRayFlags & 1u, 0u); // the plain query
    world->rayCast("detailed", true, v4(0, 0, 0), v4(40, 0, 0), &hit, RayCastQuery{});
    EXPECT_EQ(near->lastRayFlags & 1u, 1u);
}

TEST_F(World, HitsAtTheEndsReportFractionZeroAndOne)
{
    ball(0, 0, 0, 1);
    crate(Vec3{12, 0, 0, 0}, Vec3{2, 1, 1, 0});
    RayCastHit hit{};
    ASSERT_TRUE(world->rayCastSimple("inside", v4(0, 0.5f, 0), v4(0, 0.5f, 5), &hit, 0));
    EXPECT_FLOAT_EQ(hit.fraction, 0.0f);
    EXPECT_FLOAT_EQ(hit.position.y, 0.5f);
    EXPECT_FLOAT_EQ(hit.position.z, 0.0f);
    ASSERT_TRUE(world->rayCastSimple("end", v4(5, 0, 0), v4(10, 0, 0), &hit, 0));
    EXPECT_FLOAT_EQ(hit.fraction, 1.0f);
    EXPECT_FLOAT_EQ(hit.position.x, 10.0f);
}

TEST_F(World, SegmentsAgainstBoxesAndSpheresMatchTheAnalyticOracle)
{
    const Vec3 boxCentre{3, -2, 7, 0}, boxHalf{1.5f, 0.5f, 2.0f, 0};
    crate(boxCentre, boxHalf);
    const Vec3 sphereCentre{-6, 4, 1, 0};
    ball(sphereCentre.x, sphereCentre.y, sphereCentre.z, 2.5f);
    const Vec3 lo{1.5f, -2.5f, 5, 0}, hi{4.5f, -1.5f, 9, 0};
    struct Segment
    {
        Vec4 from, to;
    };
    const Segment segments[] = {{v4(-10, -2, 7), v4(10, -2, 7)},    {v4(3, 10, 7), v4(3, -10, 7)},
                                {v4(0, 0, 0), v4(6, -4, 14)},       {v4(-6, 4, -10), v4(-6, 4, 10)},
                                {v4(-20, 0, 0), v4(10, 8, 2)},      {v4(-6, 10, 1), v4(10, -10, 8)},
                                {v4(100, 100, 100), v4(90, 90, 90)}};
    for (const Segment& s : segments)
    {
        float expected = -1.0f;
        const float b = segmentBox(s.from, s.to, lo, hi);
        const float c = segmentSphere(s.from, s.to, sphereCentre, 2.5f);
        if (b >= 0.0f)
            expected = b;
        if (c >= 0.0f && (expected < 0.0f || c < expected))
            expected = c;
        RayCastHit hit{};
        const bool got = world->rayCast("oracle", true, s.from, s.to, &hit, RayCastQuery{});
        EXPECT_EQ(got, expected >= 0.0f);
        if (got)
        {
            EXPECT_NEAR(hit.fraction, expected, 1e-5f);
        }
    }
}

TEST_F(World, OnlyCrossedCellsAreWalkedWithTheSameClosestHits)
{
    // Two clusters of 64 balls fill one grid cell each; a third of 10 a third cell.
    std::vector<Shape*> all;
    for (int cluster = 0; cluster < 3; ++cluster)
        for (int i = 0; i < (cluster == 2 ? 10 : 64); ++i)
            all.push_back(ball(float(cluster * 1000 + (i % 8) * 4), float((i / 8) * 4), 0, 1,
                               uint32_t(cluster * 100 + i)));
    uint32_t state = 12345;
    auto next = [&state]
    {
        state = state * 1103515245u + 12345u;
        return float((state >> 8) % 4000) - 500.0f;
    };
    for (int n = 0; n < 200; ++n)
    {
        const Vec4 from = v4(next(), next() * 0.02f, next() * 0.002f);
        const Vec4 to = v4(next(), next() * 0.02f, next() * 0.002f);
        float best = 2.0f;
        Shape* expected = nullptr;
        for (Shape* s : all)
        {
            EntityHit h[kEntityMaxHits];
            if (s->rayTest(EntityRayRecord{from, to, 1, 0, 0}, h) != 0 && h[0].fraction < best)
            {
                best = h[0].fraction;
                expected = s;
            }
        }
        RayCastHit hit{};
        const bool got = world->rayCast("walk", true, from, to, &hit, RayCastQuery{});
        ASSERT_EQ(got, expected != nullptr) << n;
        if (got)
        {
            EXPECT_FLOAT_EQ(hit.fraction, best) << n;
        }
    }
    // A segment through the first cluster only looks into its cell.
    RayCastHit hit{};
    ASSERT_TRUE(
        world->rayCast("one cell", true, v4(-10, 0, 0), v4(40, 0, 0), &hit, RayCastQuery{}));
    EXPECT_EQ(hit.material, 0u);
    EXPECT_EQ(world->lastRayCastCellsWalked(), 1u);
    // A segment far from every cluster looks into none.
    EXPECT_FALSE(
        world->rayCast("no cell", true, v4(0, 500, 0), v4(3000, 500, 0), &hit, RayCastQuery{}));
    EXPECT_EQ(world->lastRayCastCellsWalked(), 0u);
}

TEST_F(World, OnlyPhysicsEntitiesInTheSearchedGridsAreReported)
{
    auto other = std::make_unique<NotPhysics>();
    world->addSpatialEntity(other.get());
    // Grid of mask bit 1 (flag 0x2000): not searched.
    ball(15, 0, 0, 1, 1, EntityFlag_SpatialB);
    RayCastHit hit{};
    EXPECT_FALSE(world->rayCast("none", true, v4(0, 0, 0), v4(20, 0, 0), &hit, RayCastQuery{}));
    EXPECT_EQ(other->asked, 0u);
    Shape* found = ball(18, 0, 0, 1, 2);
    ASSERT_TRUE(world->rayCast("one", true, v4(0, 0, 0), v4(20, 0, 0), &hit, RayCastQuery{}));
    EXPECT_EQ(hit.entity, found);
    world->removeSpatialEntity(other.get());
}

TEST_F(World, ExcludedEntitiesAreSkipped)
{
    Shape* a = ball(5, 0, 0, 1, 1);
    Shape* b = ball(10, 0, 0, 1, 2);
    SpatialEntity* excluded[1] = {a};
    RayCastQuery query;
    query.excluded = excluded;
    query.excludedCount = 1;
    RayCastHit hit{};
    ASSERT_TRUE(world->rayCast("skip", true, v4(0, 0, 0), v4(20, 0, 0), &hit, query));
    EXPECT_EQ(hit.entity, b);
}

TEST_F(World, MultipleHitsKeepTheNearestUpToTheMaximum)
{
    for (float x : {40.0f, 10.0f, 30.0f, 20.0f})
        ball(x, 0, 0, 1, uint32_t(x));
    RayCastHit hits[8];
    EXPECT_EQ(
        world->rayCastMultiple("two", true, v4(0, 0, 0), v4(50, 0, 0), hits, 2, RayCastQuery{}),
        2u);
    EXPECT_EQ(hits[0].material, 10u);
    EXPECT_EQ(hits[1].material, 20u);
    EXPECT_FLOAT_EQ(hits[1].position.x, 19.0f);
    EXPECT_EQ(
        world->rayCastMultiple("all", true, v4(0, 0, 0), v4(50, 0, 0), hits, 8, RayCastQuery{}),
        4u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(hits[i].material, 10u * (i + 1));
    }
    EXPECT_EQ(
        world->rayCastMultiple("none", true, v4(0, 5, 0), v4(50, 5, 0), hits, 8, RayCastQuery{}),
        0u);
}

struct Deletable : PassEntity
{
    Deletable(std::vector<int>* log, int id)
        : PassEntity(EntityCreationInfo{}, nullptr, 0u, nullptr), m_log(log), m_id(id)
    {
    }
    ~Deletable() override { m_log->push_back(m_id); }
    std::vector<int>* m_log;
    int m_id;
};

TEST_F(World, DeferredDeletesRunInOrderAndCancelOneOccurrence)
{
    std::vector<int> log;
    Deletable* a = make<Deletable>(&log, 1);
    Deletable* b = make<Deletable>(&log, 2);
    Deletable* c = make<Deletable>(&log, 3);
    world->deferDelete(a);
    world->deferDelete(b);
    world->deferDelete(c);
    world->cancelDeferredDelete(b);
    world->cancelDeferredDelete(b); // not deferred any more: nothing
    world->deferDelete(b);
    EXPECT_EQ(world->deferredDeleteCount(), 3u);
    world->flushDeferredDeletes();
    EXPECT_EQ(log, (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(world->deferredDeleteCount(), 0u);
}

TEST_F(World, DeferredRemovalsLeaveTheGridsAtTheFlush)
{
    Shape* s = ball(10, 0, 0, 1);
    world->deferRemoval(s);
    RayCastHit hit{};
    EXPECT_TRUE(world->rayCastSimple("before", v4(0, 0, 0), v4(20, 0, 0), &hit, 0));
    world->flushDeferredRemovals();
    EXPECT_EQ(world->deferredRemovalCount(), 0u);
    EXPECT_FALSE(world->rayCastSimple("after", v4(0, 0, 0), v4(20, 0, 0), &hit, 0));
}

TEST_F(World, TheQueryUpdateBracketAppliesGridChangesAtItsEnd)
{
    world->beginQueryUpdate();
    EXPECT_TRUE(world->isUpdatingQueries());
    ball(10, 0, 0, 1);
    world->endQueryUpdate();
    EXPECT_FALSE(world->isUpdatingQueries());
    RayCastHit hit{};
    EXPECT_TRUE(world->rayCastSimple("after", v4(0, 0, 0), v4(20, 0, 0), &hit, 0));
}

TEST_F(World, AsyncQueriesKeepTheFirstEightExclusions)
{
    world->spatialQueryManager()->setImmediateQueries(true);
    const uint32_t flags = EntityFlag_SpatialA | EntityFlag_SpatialQuery;
    Shape* first = ball(10, 0, 0, 1, 1, flags);
    Shape* second = ball(20, 0, 0, 1, 2, flags);
    SpatialEntity* excluded[9];
    for (uint32_t i = 0; i < 8; ++i)
        excluded[i] = second;
    excluded[8] = first; // the ninth: dropped
    const ClassIdRange range = ClassIdRange::ofType(&PhysicsEntityBase::s_typeInfo, true);
    EntityQueryResultSet* set = world->queueAsyncRayCast(
        "nine", v4(0, 0, 0), v4(30, 0, 0), range.first, range.last, 1, excluded, 9, 1, 0, 1);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->results[0].entity, first);
    world->cancelAsyncQuery(set);
    EntityQueryResultSet* physics =
        world->queueAsyncPhysicsRayCast("physics", v4(0, 0, 0), v4(30, 0, 0), 1, 0, 1);
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(physics->results[0].entity, first);
    world->cancelAsyncQuery(physics);
}

TEST_F(World, AsyncRayCastRequestHoldsOneQueryAndFetchesItOnceFixedUp)
{
    world->spatialQueryManager()->setImmediateQueries(true);
    const uint32_t flags = EntityFlag_SpatialA | EntityFlag_SpatialQuery;
    Shape* target = ball(10, 0, 0, 1, 7, flags);
    ASSERT_EQ(EntityWorld::forRealm(1), world.get());
    const ClassIdRange range = ClassIdRange::ofType(&PhysicsEntityBase::s_typeInfo, true);
    AsyncRayCastRequest request("probe", 1);
    ASSERT_TRUE(request.castRay(v4(0, 0, 0), v4(20, 0, 0), range.first, range.last, 1, 1, 0, 1));
    EXPECT_EQ(request.pendingCount(), 1u);
    EXPECT_FALSE(request.castRay(v4(0, 0, 0), v4(20, 0, 0), range.first, range.last, 1, 1, 0, 1));
    RayCastHit hit{};
    EXPECT_FALSE(request.fetchResult(&hit)); // not through the synchronisation point yet
    AsyncEntityQueryManager* async = world->spatialQueryManager()->asyncQueries();
    async->fixUpResults(SpatialEntitySet{});
    uint32_t count = 9;
    Vec4 from{}, to{};
    ASSERT_TRUE(request.fetchResult(&hit, &count, &from, &to));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(hit.entity, target);
    EXPECT_FLOAT_EQ(hit.position.x, 9.0f);
    EXPECT_EQ(hit.material, 7u);
    EXPECT_FLOAT_EQ(to.x, 20.0f);
    EXPECT_EQ(request.pendingCount(), 0u);
    EXPECT_FALSE(request.fetchResult(&hit));

    // A miss is a fetched result without hits.
    ASSERT_TRUE(request.castRay(v4(0, 5, 0), v4(20, 5, 0), range.first, range.last, 1, 1, 0, 1));
    async->fixUpResults(SpatialEntitySet{});
    ASSERT_TRUE(request.fetchResult(&hit, &count));
    EXPECT_EQ(count, 0u);

    // Cancelling frees the one node.
    ASSERT_TRUE(request.castRay(v4(0, 0, 0), v4(20, 0, 0), range.first, range.last, 1, 1, 0, 1));
    request.cancelAll();
    EXPECT_EQ(request.pendingCount(), 0u);
    EXPECT_TRUE(request.castRay(v4(0, 0, 0), v4(20, 0, 0), range.first, range.last, 1, 1, 0, 1));

    AsyncRayCastRequest nowhere("nowhere", 0); // the client realm has no world here
    EXPECT_FALSE(nowhere.castRay(v4(0, 0, 0), v4(20, 0, 0), range.first, range.last, 1, 1, 0, 1));
}

TEST_F(World, AsyncQueriesAnswerNullWithoutAFreeSlot)
{
    ball(10, 0, 0, 1);
    uint32_t accepted = 0;
    while (accepted < 600 && world->queueAsyncRayQuery("fill", v4(0, 0, 0), v4(1, 0, 0), 0, 0xffff,
                                                       1, 1, 0, 1) != nullptr)
        ++accepted;
    EXPECT_EQ(accepted, 511u);
    EXPECT_EQ(world->queueAsyncPhysicsRayCast("full", v4(0, 0, 0), v4(1, 0, 0), 1, 0, 1), nullptr);
    world->spatialQueryManager()->asyncQueries()->finishQueries();
}

TEST_F(World, CastsFromAnotherThreadRunBesideGridChanges)
{
    for (int i = 0; i < 20; ++i)
        ball(float(i * 5), 0, 0, 1);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> casts{0};
    std::thread worker(
        [&]
        {
            RayCastHit hit{};
            while (!stop.load())
            {
                world->rayCast("worker", true, v4(-5, 0, 0), v4(200, 0, 0), &hit, RayCastQuery{});
                casts.fetch_add(1);
            }
        });
    std::vector<std::unique_ptr<Shape>> moving;
    for (int round = 0; round < 200; ++round)
    {
        moving.push_back(std::make_unique<Shape>(
            EntityFlag_SpatialA, Vec3{float(round % 40), 0, 0, 0}, Vec3{1, 1, 1, 0}, true, 5));
        world->addSpatialEntity(moving.back().get());
        if (moving.size() > 10)
        {
            world->removeSpatialEntity(moving.front().get());
            moving.erase(moving.begin());
        }
    }
    while (casts.load() < 10)
        std::this_thread::yield();
    stop.store(true);
    worker.join();
    for (auto& m : moving)
        world->removeSpatialEntity(m.get());
    RayCastHit hit{};
    EXPECT_TRUE(world->rayCast("after", true, v4(-5, 0, 0), v4(200, 0, 0), &hit, RayCastQuery{}));
    EXPECT_FLOAT_EQ(hit.position.x, -1.0f);
}

TEST(WorldWithoutSpatialTest, EverythingAnswersNothing)
{
    TypeInfo::initializeAll();
    EntityOwner* owner =
        EntityOwner::create("level", nullptr, &g_defaultAllocator, &g_defaultAllocator, 1);
    {
        EntityWorld world(owner, 0, 0);
        EXPECT_EQ(EntityWorld::forRealm(1), &world);
        RayCastHit hit{};
        EXPECT_FALSE(world.rayCastSimple("none", v4(0, 0, 0), v4(1, 0, 0), &hit, 0));
        EXPECT_EQ(world.queueAsyncPhysicsRayCast("none", v4(0, 0, 0), v4(1, 0, 0), 1, 0, 1),
                  nullptr);
        EXPECT_FALSE(world.hasPhysicsWork());
        EXPECT_NE(world.physicsManager(), nullptr);
    }
    owner->release();
}

} // namespace
} // namespace km::game::test
