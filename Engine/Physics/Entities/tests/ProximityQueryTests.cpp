// Proximity queries over box phantoms on the scripted back end: the accept rule and its event
// entries, the box placement, the overlap questions, the ray test and the collectors.
#include "Engine/Physics/Entities/ProximityQuery.h"
#include "PhysicsEntityFixture.h"

#include <functional>

using Platform::Physics::ClosestPoint;
using Platform::Physics::Phantom;
using Platform::Physics::RayHit;

namespace
{

// An entity whose own ray test answers a set fraction (or nothing when negative).
class RayEntity final : public BareEntity
{
public:
    RayEntity(HavokPhysicsManager* manager, float fraction, uint32_t flags = 0)
        : BareEntity(manager), fraction(fraction)
    {
        bodyInfo().m_physicsFlags |= flags;
    }
    uint32_t castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query) override
    {
        ++casts;
        lastQuery = query;
        if (fraction < 0.0f)
            return 0;
        hits[0] = PhysicsRayHit{};
        hits[0].m_fraction = fraction;
        hits[0].m_normal = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        hits[0].m_shapeKey = 9;
        return 1;
    }
    float fraction;
    int32_t casts = 0;
    PhysicsRayQuery lastQuery{};
};

class TestQuery final : public PhantomProximityQuery
{
public:
    using PhantomProximityQuery::PhantomProximityQuery;
    void onProximityEvent(PhysicsEntityBase* entity) override
    {
        events.push_back(entity);
        if (onEvent)
            onEvent();
    }
    int32_t getProximityType() const override { return 4; }
    std::vector<PhysicsEntityBase*> events;
    std::function<void()> onEvent;
};

class ProximityQueryTest : public PhysicsEntityTest
{
protected:
    void TearDown() override
    {
        m_queries.clear();
        for (Body* b : m_bodies)
        {
            if (b->isAdded())
                m_manager->getKitWorld()->removeBody(b);
            m_manager->getKitWorld()->destroyBody(b);
        }
        m_entities.clear();
        PhysicsEntityTest::TearDown();
    }
    // A body in the world naming entity's body-info record (none when entity is null), with
    // kit property 3 when given.
    Body* owned(RayEntity* entity, int64_t property = -1)
    {
        Body* b = body(MotionType::Fixed);
        if (entity)
            b->setUserData(reinterpret_cast<uintptr_t>(&entity->bodyInfo()));
        if (property >= 0)
            b->setProperty(kProximityPropertyKey, static_cast<uint64_t>(property));
        m_manager->getKitWorld()->addBody(b);
        m_bodies.push_back(b);
        return b;
    }
    RayEntity* entity(float fraction = -1.0f, uint32_t flags = 0)
    {
        m_entities.push_back(std::make_unique<RayEntity>(m_manager.get(), fraction, flags));
        return m_entities.back().get();
    }
    TestQuery& query(int32_t filterFlag, bool registered = true)
    {
        m_queries.push_back(std::make_unique<TestQuery>(*m_manager, Vec4{1.0f, 1.0f, 1.0f, 0.0f},
                                                        Vec4{}, filterFlag));
        TestQuery& q = *m_queries.back();
        if (registered)
            q.setEventList(m_manager.get());
        m_manager->getKitWorld()->addPhantom(q.phantom().kitPhantom());
        return q;
    }
    void overlap(TestQuery& q, std::vector<Body*> bodies)
    {
        m_system.raiseOverlaps(*q.phantom().kitPhantom(), bodies.data(),
                               static_cast<int32_t>(bodies.size()));
    }

    std::vector<Body*> m_bodies;
    std::vector<std::unique_ptr<RayEntity>> m_entities;
    std::vector<std::unique_ptr<TestQuery>> m_queries;
};

TEST_F(ProximityQueryTest, FilterFlagAdmitsOnlyEntitiesWithPropertyThree)
{
    RayEntity* plain = entity();
    RayEntity* marked = entity();
    Body* a = owned(plain, 0);
    Body* b = owned(marked, 5);
    Body* orphan = owned(nullptr, 5);
    TestQuery& filtered = query(1);
    overlap(filtered, {a, b, orphan});
    ASSERT_EQ(filtered.phantom().kitPhantom()->overlapCount(), 1);
    EXPECT_EQ(filtered.phantom().kitPhantom()->overlap(0), b);
    m_manager->flushDeferredCalls();
    EXPECT_EQ(filtered.events, std::vector<PhysicsEntityBase*>{marked});

    TestQuery& open = query(0);
    overlap(open, {a, b, orphan});
    EXPECT_EQ(open.phantom().kitPhantom()->overlapCount(), 2);
    m_manager->flushDeferredCalls();
    EXPECT_EQ(open.events, (std::vector<PhysicsEntityBase*>{plain, marked}));
}

TEST_F(ProximityQueryTest, UnregisteredQueryAdmitsWithoutEntries)
{
    RayEntity* e = entity();
    TestQuery& q = query(0, false);
    overlap(q, {owned(e)});
    EXPECT_EQ(q.phantom().kitPhantom()->overlapCount(), 1);
    m_manager->flushDeferredCalls();
    EXPECT_TRUE(q.events.empty());
}

TEST_F(ProximityQueryTest, HalfExtentsAndOffsetWaitForTheUpdate)
{
    TestQuery& q = query(0);
    q.setPositionAndFacing(Vec4{10.0f, 0.0f, 0.0f, 0.0f}, Vec4{1.0f, 0.0f, 0.0f, 0.0f});
    Vec4 min, max;
    q.phantom().getAabb(min, max);
    EXPECT_FLOAT_EQ(min.x, 9.0f);
    EXPECT_FLOAT_EQ(max.x, 11.0f);
    q.setHalfExtents(Vec4{3.0f, 3.0f, 3.0f, 0.0f});
    q.setLocalOffset(Vec4{0.0f, 5.0f, 0.0f, 0.0f});
    q.phantom().getAabb(min, max);
    EXPECT_FLOAT_EQ(min.x, 9.0f);
    EXPECT_FLOAT_EQ(max.x, 11.0f);
    q.update();
    q.phantom().getAabb(min, max);
    EXPECT_FLOAT_EQ(max.x - min.x, 6.0f);
}

TEST_F(ProximityQueryTest, CentreFollowsFacingThroughFromDirection)
{
    struct Case
    {
        Vec4 facing, offset;
    };
    const Case cases[] = {
        {{1, 0, 0, 0}, {0, 0, 1, 0}},
        {{0, 0, 1, 0}, {1, 2, 3, 0}},
        {{0.6f, 0, 0.8f, 0}, {-1, 0.5f, 2, 0}},
    };
    TestQuery& q = query(0);
    const Vec4 position{1.0f, 2.0f, 3.0f, 0.0f};
    for (const Case& c : cases)
    {
        q.setLocalOffset(c.offset);
        q.setPositionAndFacing(position, c.facing);
        const LinearTransform f =
            LinearTransform::fromDirection(Vec3{c.facing.x, c.facing.y, c.facing.z, 0.0f});
        const Vec4* centre = q.getCentre();
        EXPECT_NEAR(centre->x,
                    position.x + c.offset.x * f.right.x + c.offset.y * f.up.x +
                        c.offset.z * f.forward.x,
                    1e-5f);
        EXPECT_NEAR(centre->y,
                    position.y + c.offset.x * f.right.y + c.offset.y * f.up.y +
                        c.offset.z * f.forward.y,
                    1e-5f);
        EXPECT_NEAR(centre->z,
                    position.z + c.offset.x * f.right.z + c.offset.y * f.up.z +
                        c.offset.z * f.forward.z,
                    1e-5f);
        EXPECT_EQ(centre->w, 0.0f);
    }
    // The worked case: facing +x, offset +z: position + row 2 of fromDirection(+x).
    q.setLocalOffset(Vec4{0.0f, 0.0f, 1.0f, 0.0f});
    q.setPositionAndFacing(position, Vec4{1.0f, 0.0f, 0.0f, 0.0f});
    const LinearTransform f = LinearTransform::fromDirection(Vec3{1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(q.getCentre()->x, position.x + f.forward.x);
    EXPECT_FLOAT_EQ(q.getCentre()->z, position.z + f.forward.z);
}

TEST_F(ProximityQueryTest, RayTestWithNothingOverlappingClearsTheEntity)
{
    TestQuery& q = query(0);
    EntityRayHit out;
    out.entity = entity();
    out.hit = true;
    EXPECT_FALSE(q.rayTestOverlapping(Vec4{}, Vec4{0, 0, 10, 0}, out));
    EXPECT_FALSE(out.hit);
    EXPECT_EQ(out.entity, nullptr);
}

TEST_F(ProximityQueryTest, RayTestKeepsTheNearestAndTheEarlierOnATie)
{
    RayEntity* far = entity(0.6f);
    RayEntity* nearA = entity(0.3f);
    RayEntity* nearB = entity(0.3f);
    RayEntity* miss = entity(-1.0f);
    TestQuery& q = query(0);
    overlap(q, {owned(far), owned(miss), owned(nearA), owned(nearB)});
    EntityRayHit out;
    const Vec4 from{1, 2, 3, 1}, to{4, 5, 6, 1};
    EXPECT_TRUE(q.rayTestOverlapping(from, to, out));
    EXPECT_EQ(out.entity, nearA);
    EXPECT_FLOAT_EQ(out.fraction, 0.3f);
    EXPECT_EQ(out.shapeKey, 9);
    EXPECT_FLOAT_EQ(out.normal.y, 1.0f);
    EXPECT_EQ(far->casts, 1);
    EXPECT_EQ(miss->casts, 1);
    EXPECT_FLOAT_EQ(far->lastQuery.m_start.x, 1.0f);
    EXPECT_FLOAT_EQ(far->lastQuery.m_end.z, 6.0f);
}

TEST_F(ProximityQueryTest, OverlapQuestionsReadFlagsAndPropertyThree)
{
    RayEntity* flagged = entity(-1.0f, 0x00800000u);
    RayEntity* other = entity();
    TestQuery& q = query(0);
    Body* a = owned(flagged, 7);
    Body* b = owned(other); // no property 3: reads 0
    overlap(q, {a, b});
    EXPECT_TRUE(q.touchesEntityWithFlags(0x00800000u));
    EXPECT_FALSE(q.touchesEntityWithFlags(0x00020000u));
    EXPECT_TRUE(q.touchesEntityWithPropertyValue(7));
    EXPECT_TRUE(q.touchesEntityWithPropertyValue(0));
    EXPECT_FALSE(q.touchesEntityWithPropertyValue(3));
    PhysicsEntityList found;
    EXPECT_EQ(q.getOverlappingEntitiesWithPropertyValue(7, found), 2);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], flagged);
    PhysicsEntityList all;
    q.getOverlappingEntities(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], other);
}

TEST_F(ProximityQueryTest, DestroyedQueryLeavesNoEntries)
{
    RayEntity* e = entity();
    Body* b = owned(e);
    TestQuery& keep = query(0);
    TestQuery& gone = query(0);
    overlap(gone, {b});
    overlap(keep, {b});
    m_manager->getKitWorld()->removePhantom(gone.phantom().kitPhantom());
    m_queries.erase(m_queries.begin() + 1);
    m_manager->flushDeferredCalls();
    EXPECT_EQ(keep.events, std::vector<PhysicsEntityBase*>{e});
}

TEST_F(ProximityQueryTest, CancelDuringAFlushDropsTheCancelledEntries)
{
    RayEntity* e = entity();
    Body* b = owned(e);
    TestQuery& first = query(0);
    TestQuery& second = query(0);
    overlap(first, {b});
    overlap(second, {b});
    // The first handler's work cancels the second's entries (as destroying it would).
    first.onEvent = [&] { m_manager->cancelDeferredCalls(&second); };
    m_manager->update(1.0f / 30.0f);
    EXPECT_EQ(first.events.size(), 1u);
    EXPECT_TRUE(second.events.empty());
}

TEST_F(ProximityQueryTest, EntityRayHitCollectorKeepsEveryHit)
{
    RayEntity* e = entity();
    Body* b = owned(e);
    Body* loose = owned(nullptr);
    qvstl::vector<EntityRayHit> hits;
    EntityRayHitCollector collector(hits);
    const RayHit first{b, 0.25f, {0.0f, 1.0f, 0.0f}};
    const RayHit second{loose, 1.0f, {1.0f, 0.0f, 0.0f}};
    EXPECT_FLOAT_EQ(collector.addHit(first), 1.0f);
    EXPECT_FLOAT_EQ(collector.addHit(second), 1.0f);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].entity, e);
    EXPECT_TRUE(hits[0].hit);
    EXPECT_EQ(hits[0].shapeKey, -1);
    EXPECT_EQ(hits[1].entity, nullptr);
    EXPECT_FALSE(hits[1].hit);
}

TEST_F(ProximityQueryTest, ClosestPointCollectorDropsTheIgnoredBody)
{
    Body* a = owned(nullptr);
    Body* b = owned(nullptr);
    ClosestPointIgnoringBodyCollector collector(a);
    collector.addPoint(ClosestPoint{a, {}, {0, 1, 0}, 0.0f});
    collector.addPoint(ClosestPoint{b, {}, {0, 1, 0}, 0.1f});
    ASSERT_EQ(collector.points().size(), 1u);
    EXPECT_EQ(collector.points()[0].body, b);
}

} // namespace
