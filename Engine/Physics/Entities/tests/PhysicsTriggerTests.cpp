// Trigger phantoms over the scripted back end: accepted and rejected overlaps, triggers seeing
// each other, listener replacement and detaching, the oriented box's shape and penetrations.
#include "Engine/Physics/Entities/PhysicsTrigger.h"

#include "PhysicsEntityFixture.h"

namespace
{

using Platform::Physics::World;

struct RecordingTarget final : PhysicsTriggerTarget
{
    bool acceptTrigger(const PhysicsEntityBodyInfo* trigger) override
    {
        triggers.push_back(trigger);
        return acceptTriggers;
    }
    bool acceptEntity(PhysicsEntityBase* entity) override
    {
        entities.push_back(entity);
        return acceptEntities;
    }
    void triggerLeft(const PhysicsEntityBodyInfo* trigger) override
    {
        triggersLeft.push_back(trigger);
    }
    void entityLeft(PhysicsEntityBase* entity) override { entitiesLeft.push_back(entity); }

    bool acceptTriggers = true;
    bool acceptEntities = true;
    std::vector<const PhysicsEntityBodyInfo*> triggers, triggersLeft;
    std::vector<PhysicsEntityBase*> entities, entitiesLeft;
};

AxisAlignedBox box(float lo, float hi)
{
    AxisAlignedBox b;
    b.min = Vec3{lo, lo, lo, 0.0f};
    b.max = Vec3{hi, hi, hi, 0.0f};
    return b;
}

class PhysicsTriggerTest : public PhysicsEntityTest
{
protected:
    World& world() { return *m_manager->getKitWorld(); }
};

TEST_F(PhysicsTriggerTest, CountsOnlyAcceptedEntities)
{
    BoxTrigger trigger(world(), box(-1, 1));
    EXPECT_EQ(trigger.record().kind(), PhysicsKind_Trigger);
    RecordingTarget target;
    trigger.attachListener(&target);
    world().addPhantom(trigger.phantom());
    PhysicsEntity a(EntityCreationInfo{}, info(body()), PhysicsKind_Dynamic);
    PhysicsEntity b(EntityCreationInfo{}, info(body()), PhysicsKind_Dynamic);
    a.addToWorld();
    b.addToWorld();
    m_manager->flushWorldChanges();
    target.acceptEntities = false;
    Body* first[1] = {a.getRigidBody()};
    m_system.raiseOverlaps(*trigger.phantom(), first, 1);
    EXPECT_EQ(trigger.getOverlapCount(), 0);
    EXPECT_FALSE(trigger.isOverlapping());
    ASSERT_EQ(target.entities.size(), 1u);
    EXPECT_EQ(target.entities[0], &a);
    target.acceptEntities = true;
    Body* both[2] = {a.getRigidBody(), b.getRigidBody()};
    m_system.raiseOverlaps(*trigger.phantom(), both, 2);
    EXPECT_EQ(trigger.getOverlapCount(), 1); // a stays rejected while it overlaps
    EXPECT_TRUE(trigger.isOverlapping());
    m_system.raiseOverlaps(*trigger.phantom(), nullptr, 0);
    EXPECT_EQ(trigger.getOverlapCount(), 0);
    EXPECT_FALSE(trigger.isOverlapping());
    ASSERT_EQ(target.entitiesLeft.size(), 1u);
    EXPECT_EQ(target.entitiesLeft[0], &b);
    world().removePhantom(trigger.phantom());
}

TEST_F(PhysicsTriggerTest, TwoTriggersSeeEachOtherThroughAcceptTrigger)
{
    BoxTrigger one(world(), box(-1, 1));
    BoxTrigger two(world(), box(0, 2));
    RecordingTarget targetOne, targetTwo;
    one.attachListener(&targetOne);
    two.attachListener(&targetTwo);
    EXPECT_TRUE(one.listener()->phantomAdded(&two.record()));
    EXPECT_TRUE(two.listener()->phantomAdded(&one.record()));
    ASSERT_EQ(targetOne.triggers.size(), 1u);
    EXPECT_EQ(targetOne.triggers[0], &two.record());
    EXPECT_EQ(targetTwo.triggers[0], &one.record());
    EXPECT_TRUE(targetOne.entities.empty());
    EXPECT_EQ(one.getOverlapCount(), 1);
    one.listener()->phantomRemoved(&two.record());
    ASSERT_EQ(targetOne.triggersLeft.size(), 1u);
    EXPECT_EQ(targetOne.triggersLeft[0], &two.record());
    EXPECT_FALSE(one.isOverlapping());
    // A phantom carrying an entity's record counts as that entity.
    PhysicsEntity e(EntityCreationInfo{}, info(body()), PhysicsKind_Dynamic);
    targetOne.acceptEntities = false;
    EXPECT_FALSE(one.listener()->phantomAdded(&e.bodyInfo()));
    ASSERT_EQ(targetOne.entities.size(), 1u);
    EXPECT_EQ(targetOne.entities[0], &e);
    EXPECT_EQ(one.getOverlapCount(), 0);
}

TEST_F(PhysicsTriggerTest, DetachingWithAForeignTargetDoesNothingAndReattachingReplaces)
{
    BoxTrigger trigger(world(), box(-1, 1));
    RecordingTarget mine, other;
    trigger.attachListener(&mine);
    TriggerOverlapListener* first = trigger.listener();
    trigger.detachListener(&other);
    EXPECT_EQ(trigger.listener(), first);
    // A second attach detaches the first listener: only the new target hears of overlaps.
    trigger.attachListener(&other);
    world().addPhantom(trigger.phantom());
    PhysicsEntity e(EntityCreationInfo{}, info(body()), PhysicsKind_Dynamic);
    e.addToWorld();
    m_manager->flushWorldChanges();
    Body* overlap[1] = {e.getRigidBody()};
    m_system.raiseOverlaps(*trigger.phantom(), overlap, 1);
    EXPECT_TRUE(mine.entities.empty());
    EXPECT_EQ(other.entities.size(), 1u);
    EXPECT_EQ(trigger.getOverlapCount(), 1);
    trigger.detachListener(&other);
    EXPECT_EQ(trigger.listener(), nullptr);
    EXPECT_EQ(trigger.getOverlapCount(), 0);
    world().removePhantom(trigger.phantom());
}

TEST_F(PhysicsTriggerTest, BoxTriggerSetsItsBox)
{
    BoxTrigger trigger(world(), box(-1, 1));
    AxisAlignedBox moved = box(2, 3);
    moved.min.w = 7.0f;
    trigger.setBox(moved);
    EXPECT_EQ(trigger.getBox()->min.x, 2.0f);
    EXPECT_EQ(trigger.getBox()->min.w, 0.0f);
}

TEST_F(PhysicsTriggerTest, OrientedBoxIsBuiltUnscaledAndCentred)
{
    AxisAlignedBox b;
    b.min = Vec3{0.0f, 0.0f, 0.0f, 0.0f};
    b.max = Vec3{2.0f, 4.0f, 1.0f, 0.0f};
    // A quarter turn about z with every row scaled by 3.
    LinearTransform t = LinearTransform::identity();
    t.right = Vec3{0.0f, 3.0f, 0.0f, 0.0f};
    t.up = Vec3{-3.0f, 0.0f, 0.0f, 0.0f};
    t.forward = Vec3{0.0f, 0.0f, 3.0f, 0.0f};
    t.trans = Vec3{10.0f, 20.0f, 30.0f, 1.0f};
    OrientedBoxTrigger turned(world(), b, &t);
    ASSERT_NE(turned.phantom(), nullptr);
    EXPECT_EQ(turned.position()[0], 10.0f);
    EXPECT_EQ(turned.position()[2], 30.0f);
    float lo[3], hi[3];
    turned.phantom()->shape()->localBounds(lo, hi);
    EXPECT_NEAR(lo[0], -2.0f, 1e-4f); // half extents (1, 2, 0.5) turned: x spans the 2
    EXPECT_NEAR(hi[1], 1.0f, 1e-4f);
    EXPECT_NEAR(hi[2], 0.5f, 1e-4f);
    OrientedBoxTrigger plain(world(), b, nullptr);
    EXPECT_EQ(plain.position()[0], 1.0f);
    EXPECT_EQ(plain.position()[1], 2.0f);
    EXPECT_EQ(plain.position()[2], 0.5f);
}

TEST_F(PhysicsTriggerTest, CountPenetrationsCountsPenetratingPairs)
{
    OrientedBoxTrigger trigger(world(), box(-1, 1), nullptr);
    world().addPhantom(trigger.phantom());
    EXPECT_EQ(trigger.countPenetrations(), 0);
    Body* a = body();
    Body* c = body();
    world().addBody(a);
    world().addBody(c);
    const Platform::Physics::ClosestPoint points[3] = {
        {a, {0, 0, 0}, {0, 1, 0}, -0.2f},
        {c, {0, 0, 0}, {0, 1, 0}, -0.1f},
        {c, {0, 0, 0}, {0, 1, 0}, 0.0f},
    };
    m_system.setClosestPoints(points, 3);
    EXPECT_EQ(trigger.countPenetrations(), 2);
    world().removePhantom(trigger.phantom());
    world().removeBody(a);
    world().removeBody(c);
    world().destroyBody(a);
    world().destroyBody(c);
}

} // namespace
