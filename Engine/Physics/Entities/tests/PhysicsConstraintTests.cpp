// The constraint wrappers over the scripted back end: counts, wrapping by kind, world membership
// through the bodies' entity events, pivots, re-anchoring, hinge angles and the cone data rules.
#include "Engine/Physics/Entities/PhysicsConstraint.h"

#include "PhysicsEntityFixture.h"

#include <array>
#include <cmath>

namespace
{

using Platform::Physics::World;

class PhysicsConstraintTest : public PhysicsEntityTest
{
protected:
    World& world() { return *m_manager->getKitWorld(); }
    int32_t worldConstraints() { return world().statistics().constraints; }
    Body* placed(float x, float y, float z)
    {
        Body* b = body();
        const float p[3] = {x, y, z};
        b->setPosition(p);
        return b;
    }
    void destroy(Body* b)
    {
        world().removeBody(b);
        world().destroyBody(b);
    }
    static KitConstraintData data(int32_t kind)
    {
        KitConstraintData d;
        d.kind = kind;
        return d;
    }
};

void expectNear3(const float a[3], float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a[0], x, tolerance);
    EXPECT_NEAR(a[1], y, tolerance);
    EXPECT_NEAR(a[2], z, tolerance);
}

TEST_F(PhysicsConstraintTest, CountsStartAtZeroAndReleaseAtOneDestroys)
{
    Body* a = placed(0, 0, 0);
    KitConstraintInstance* instance =
        KitConstraintInstance::create(a, nullptr, data(kConstraintHinge));
    ASSERT_NE(instance, nullptr);
    PhysicsConstraint* wrapper = new HavokHingeConstraint(instance);
    EXPECT_EQ(wrapper->referenceCount(), 0);
    EXPECT_EQ(instance->referenceCount(), 2);
    EXPECT_EQ(wrapper->addRef(), 1);
    EXPECT_EQ(wrapper->addRef(), 2);
    EXPECT_EQ(wrapper->release(), 1);
    EXPECT_EQ(wrapper->release(), 0); // destroyed: its kit reference is gone
    EXPECT_EQ(instance->referenceCount(), 1);
    instance->removeReference();
    world().destroyBody(a);
}

TEST_F(PhysicsConstraintTest, WrapsByInnerKind)
{
    struct Case
    {
        int32_t kind;
        uintptr_t userData;
        float breaking;
        const char* type; // null: no wrapper
    };
    const Case cases[] = {
        {kConstraintBallSocket, 0, 0.0f, "PhysicsConstraint"},
        {kConstraintHinge, 0, 0.0f, "HavokHingeConstraint"},
        {kConstraintLimitedHinge, 0, 0.0f, "HavokLimitedHingeConstraint"},
        {kConstraintCone, 0, 0.0f, "PhysicsConstraint"},
        {kConstraintCone, 7, 0.0f, nullptr},
        {kConstraintRagdoll, 0, 0.0f, nullptr},
        {kConstraintHinge, 0, 50.0f, "HavokHingeConstraint"},
        {kConstraintLimitedHinge, 0, 50.0f, "HavokLimitedHingeConstraint"},
        {kConstraintBallSocket, 0, 50.0f, "PhysicsConstraint"},
        {5, 0, 0.0f, nullptr},
    };
    Body* a = placed(0, 0, 0);
    for (const Case& c : cases)
    {
        KitConstraintData d = c.kind == kConstraintCone ? makeConeConstraintData() : data(c.kind);
        d.userData = c.userData;
        KitConstraintInstance* instance = KitConstraintInstance::create(a, nullptr, d, c.breaking);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->data().kind, c.breaking > 0.0f ? kConstraintBreakable : c.kind);
        PhysicsConstraint* wrapper = wrapConstraint(nullptr, instance);
        if (!c.type)
            EXPECT_EQ(wrapper, nullptr) << c.kind;
        else
        {
            ASSERT_NE(wrapper, nullptr) << c.kind;
            EXPECT_STREQ(wrapper->typeName(), c.type);
            wrapper->addRef();
            wrapper->release();
        }
        EXPECT_EQ(instance->removeReference(), 0);
    }
    world().destroyBody(a);
}

TEST_F(PhysicsConstraintTest, ListReleasesInReverseAndLeavesUnknownKindsNull)
{
    Body* a = placed(0, 0, 0);
    Body* b = placed(1, 0, 0);
    KitConstraintInstance* instances[3] = {
        KitConstraintInstance::create(a, b, data(kConstraintBallSocket)),
        KitConstraintInstance::create(a, b, data(kConstraintRagdoll)),
        KitConstraintInstance::create(a, b, data(kConstraintLimitedHinge))};
    {
        PhysicsConstraintList list;
        ASSERT_TRUE(list.wrap(m_manager.get(), instances, 3));
        ASSERT_EQ(list.count(), 3);
        ASSERT_NE(list.at(0), nullptr);
        EXPECT_EQ(list.at(1), nullptr);
        ASSERT_NE(list.at(2), nullptr);
        EXPECT_EQ(list.at(0)->referenceCount(), 1);
        EXPECT_EQ(list.at(3), nullptr);
        world().addBody(a);
        world().addBody(b);
        EXPECT_EQ(worldConstraints(), 2);
    }
    // The wrappers took their constraints out of the world and unregistered.
    EXPECT_EQ(worldConstraints(), 0);
    world().removeBody(a);
    world().addBody(a);
    EXPECT_EQ(worldConstraints(), 0);
    for (KitConstraintInstance* instance : instances)
        EXPECT_EQ(instance->removeReference(), 0);
    destroy(a);
    destroy(b);
}

TEST_F(PhysicsConstraintTest, RegisteredWrapperFollowsItsBodiesAndWakesA)
{
    Body* a = placed(0, 0, 0);
    Body* b = placed(2, 0, 0);
    KitConstraintInstance* instance = KitConstraintInstance::create(a, b, data(kConstraintHinge));
    PhysicsConstraint* wrapper = wrapConstraint(m_manager.get(), instance);
    wrapper->addRef();
    world().addBody(a);
    EXPECT_EQ(worldConstraints(), 0); // B is not in yet
    world().addBody(b);
    EXPECT_EQ(worldConstraints(), 1);
    EXPECT_NE(instance->owner(), nullptr);
    a->deactivate();
    ASSERT_FALSE(a->isActive());
    world().removeBody(b);
    EXPECT_EQ(worldConstraints(), 0);
    EXPECT_EQ(instance->owner(), nullptr);
    EXPECT_TRUE(a->isActive());
    world().addBody(b);
    EXPECT_EQ(worldConstraints(), 1);
    wrapper->release(); // destroying removes it from the world
    EXPECT_EQ(worldConstraints(), 0);
    instance->removeReference();
    destroy(a);
    destroy(b);
}

TEST_F(PhysicsConstraintTest, UnregisteredWrapperAddsOnlyOnRequest)
{
    Body* a = placed(0, 0, 0);
    Body* b = placed(2, 0, 0);
    KitConstraintInstance* instance = KitConstraintInstance::create(a, b, data(kConstraintHinge));
    HavokHingeConstraint* wrapper = new HavokHingeConstraint(instance);
    wrapper->addRef();
    world().addBody(a);
    world().addBody(b);
    EXPECT_EQ(worldConstraints(), 0);
    wrapper->addToWorld();
    EXPECT_EQ(worldConstraints(), 1);
    wrapper->removeFromWorld();
    EXPECT_EQ(worldConstraints(), 0);
    wrapper->removeFromWorld(); // in no world: nothing
    EXPECT_EQ(worldConstraints(), 0);
    wrapper->release();
    instance->removeReference();
    destroy(a);
    destroy(b);
}

TEST_F(PhysicsConstraintTest, BallSocketToWorldKeepsThePivotAfterReanchoring)
{
    Body* a = placed(1, 2, 3);
    KitConstraintData d = data(kConstraintBallSocket);
    d.frameA.t[0] = 0.5f;
    d.frameB.t[0] = 1.5f;
    d.frameB.t[1] = 2.0f;
    d.frameB.t[2] = 3.0f;
    KitConstraintInstance* instance = KitConstraintInstance::create(a, nullptr, d);
    PhysicsConstraint* wrapper = wrapConstraint(m_manager.get(), instance);
    wrapper->addRef();
    world().addBody(a);
    EXPECT_TRUE(wrapper->isAttachedToWorld());
    EXPECT_EQ(worldConstraints(), 1);
    const float moved[3] = {4.0f, -1.0f, 0.0f};
    a->setPosition(moved);
    float pa[3], pb[3];
    wrapper->getWorldPivotA(pa);
    expectNear3(pa, 4.5f, -1.0f, 0.0f);
    wrapper->getWorldPivotB(pb);
    expectNear3(pb, 1.5f, 2.0f, 3.0f);
    wrapper->reanchorBToA();
    wrapper->getWorldPivotB(pb);
    expectNear3(pb, 4.5f, -1.0f, 0.0f);
    float v[3] = {1, 1, 1};
    static_cast<PhysicsPointConstraint*>(wrapper)->getVector(v);
    expectNear3(v, 0, 0, 0);
    wrapper->release();
    instance->removeReference();
    destroy(a);
}

TEST_F(PhysicsConstraintTest, HingeAngleRoundTrips)
{
    Body* a = placed(0, 0, 0);
    Body* b = placed(3, 1, 0);
    const float turn[4] = {0.0f, std::sin(0.3f), 0.0f, std::cos(0.3f)};
    b->setRotation(turn);
    KitConstraintData d = data(kConstraintHinge);
    d.frameA.t[0] = -1.0f;
    d.frameB.t[0] = 1.0f;
    KitConstraintInstance* instance = KitConstraintInstance::create(a, b, d);
    HavokHingeConstraint hinge(instance);
    for (float angle : {0.0f, 0.5f, -1.2f, 2.9f, -3.0f})
    {
        hinge.setHingeAngle(angle);
        EXPECT_NEAR(hinge.getHingeAngle(), angle, 1e-5f) << angle;
        float pa[3], pb[3];
        hinge.getWorldPivotB(pb);
        a->position(pa);
        expectNear3(pa, pb[0], pb[1], pb[2]); // A's origin sits at B's pivot
    }
    instance->removeReference();
    world().destroyBody(a);
    world().destroyBody(b);
}

TEST_F(PhysicsConstraintTest, ReanchoringAHingeComposesAWithItsFrame)
{
    Body* a = placed(2, 0, 0);
    const float quarter[4] = {0.0f, 0.0f, std::sin(0.785398163f), std::cos(0.785398163f)};
    a->setRotation(quarter); // 90 degrees about z
    KitConstraintData d = data(kConstraintLimitedHinge);
    d.frameA.t[0] = 1.0f;
    KitConstraintInstance* instance = KitConstraintInstance::create(a, nullptr, d);
    HavokLimitedHingeConstraint hinge(instance);
    hinge.reanchorBToA();
    float pb[3];
    hinge.getWorldPivotB(pb);
    expectNear3(pb, 2.0f, 1.0f, 0.0f);
    EXPECT_NEAR(hinge.getHingeAngle(), 0.0f, 1e-5f);
    expectNear3(instance->data().frameB.col[0], 0.0f, 1.0f, 0.0f);
    instance->removeReference();
    world().destroyBody(a);
}

TEST_F(PhysicsConstraintTest, RagdollPlacesEachSideAtTheOtherPivot)
{
    Body* a = placed(0, 0, 0);
    Body* b = placed(0, 5, 0);
    KitConstraintData d = data(kConstraintRagdoll);
    d.frameA.t[1] = 1.0f;
    d.frameB.t[1] = -0.5f;
    KitConstraintInstance* instance = KitConstraintInstance::create(a, b, d);
    HavokRagdollConstraint* ragdoll = new HavokRagdollConstraint(nullptr, instance);
    ragdoll->addRef();
    const float q[4] = {std::sin(0.2f), 0.0f, 0.0f, std::cos(0.2f)};
    ragdoll->placeA(q);
    float p[3], r[4];
    a->position(p);
    expectNear3(p, 0.0f, 4.5f, 0.0f);
    ragdoll->getOrientationA(r);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(r[i], q[i], 1e-6f);
    const float identity[4] = {0, 0, 0, 1};
    ragdoll->placeB(identity);
    b->position(p);
    float pivotA[3];
    ragdoll->getWorldPivotA(pivotA);
    expectNear3(p, pivotA[0], pivotA[1], pivotA[2]);
    EXPECT_FALSE(ragdoll->isAttachedToWorld());
    ragdoll->release();
    instance->removeReference();
    world().destroyBody(a);
    world().destroyBody(b);
}

TEST_F(PhysicsConstraintTest, ConeDataDefaultsAndValidity)
{
    KitConstraintData cone = makeConeConstraintData();
    EXPECT_EQ(cone.kind, kConstraintCone);
    EXPECT_EQ(cone.minAngle, -100.0f);
    EXPECT_EQ(cone.maxAngle, 1.0f);
    EXPECT_FLOAT_EQ(cone.atomFactor, 0.8f);
    EXPECT_TRUE(isConeConstraintDataValid(cone));

    struct Case
    {
        float minAngle;
        float maxAngle;
        float skew; // added to frame A's first column
        bool valid;
    };
    const Case cases[] = {
        {-100.0f, 0.0f, 0.0f, true},     {-100.0f, 3.14f, 0.0f, true},
        {-100.0f, 3.1416f, 0.0f, false}, {-100.0f, -0.01f, 0.0f, false},
        {-99.0f, 1.0f, 0.0f, false},     {-100.0f, 1.0f, 0.0004f, true},
        {-100.0f, 1.0f, 0.01f, false},
    };
    for (const Case& c : cases)
    {
        KitConstraintData d = makeConeConstraintData();
        d.minAngle = c.minAngle;
        d.maxAngle = c.maxAngle;
        d.frameA.col[0][0] += c.skew;
        EXPECT_EQ(isConeConstraintDataValid(d), c.valid) << c.minAngle << " " << c.maxAngle;
    }
}

TEST_F(PhysicsConstraintTest, ConeWorldSetUpPutsBothFramesAtThePivot)
{
    KitTransform bodyA;
    bodyA.t[0] = 1.0f;
    KitTransform bodyB;
    transformFromQuaternion(std::array<float, 4>{0.0f, std::sin(0.4f), 0.0f, std::cos(0.4f)}.data(),
                            bodyB);
    bodyB.t[2] = -2.0f;
    const float pivot[3] = {0.5f, 1.0f, 2.0f};
    const float axis[3] = {0.0f, 0.0f, 3.0f};
    KitConstraintData d = makeConeConstraintData();
    setConeConstraintInWorldSpace(d, bodyA, bodyB, pivot, axis);
    EXPECT_TRUE(isConeConstraintDataValid(d));
    float wa[3], wb[3], axisA[3], axisB[3];
    bodyA.apply(d.frameA.t, wa);
    bodyB.apply(d.frameB.t, wb);
    expectNear3(wa, 0.5f, 1.0f, 2.0f);
    expectNear3(wb, 0.5f, 1.0f, 2.0f);
    bodyA.rotate(d.frameA.col[0], axisA);
    bodyB.rotate(d.frameB.col[0], axisB);
    expectNear3(axisA, 0, 0, 1);
    expectNear3(axisB, 0, 0, 1);
    // d = z: (d.y - d.z, d.z - d.x, d.x - d.y) = (-1, 1, 0) is longer than (0, 1, 0).
    float p[3];
    bodyA.rotate(d.frameA.col[1], p);
    expectNear3(p, -0.70710678f, 0.70710678f, 0.0f);
}

TEST_F(PhysicsConstraintTest, HingeAttachesBToAnotherEntityBody)
{
    Body* a = placed(0, 0, 0);
    Body* b = placed(5, 0, 0);
    Body* c = placed(0, 3, 0);
    KitConstraintData d = data(kConstraintHinge);
    d.frameA.t[1] = 1.0f;
    KitConstraintInstance* instance = KitConstraintInstance::create(a, b, d);
    PhysicsConstraint* wrapper = wrapConstraint(m_manager.get(), instance);
    wrapper->addRef();
    world().addBody(a);
    world().addBody(b);
    world().addBody(c);
    EXPECT_EQ(worldConstraints(), 1);
    PhysicsEntity entity(EntityCreationInfo{}, info(c), PhysicsKind_Dynamic);
    wrapper->attachBToEntity(&entity);
    EXPECT_EQ(instance->bodyB(), c);
    EXPECT_EQ(worldConstraints(), 1);
    // Re-anchored: B's frame is A's world frame.
    expectNear3(instance->data().frameB.t, 0.0f, 1.0f, 0.0f);
    // The listener moved with B: the old B no longer drives the constraint.
    world().removeBody(b);
    EXPECT_EQ(worldConstraints(), 1);
    world().removeBody(c);
    EXPECT_EQ(worldConstraints(), 0);
    wrapper->release();
    instance->removeReference();
    destroy(a);
    destroy(b);
}

} // namespace
