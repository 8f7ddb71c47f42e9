// The ragdoll entity over the scripted back end: bodies and filter words from the template,
// wrappers by kind, the root-only transform, ray hits, pose alignment and the per-frame rules.
#include "Engine/Physics/Entities/RagdollEntity.h"

#include "PhysicsEntityFixture.h"

#include "Engine/Physics/Entities/PhysicsContactListener.h"
#include "Engine/Physics/World/RagdollTemplate.h"
#include "Platform/Physics/Bullet/BulletPhysics.h"
#include "Platform/Physics/Packfile/Packfile.h"
#include "Platform/Physics/Ragdoll/Ragdoll.h"

#include <cmath>

namespace
{

namespace Pack = Platform::Physics::Packfile;
namespace Rd = Platform::Physics::Ragdoll;

template <class T> void pointAt(Pack::PackPtr<T>& ptr, T* target)
{
    ptr.offset =
        static_cast<int32_t>(reinterpret_cast<char*>(target) - reinterpret_cast<char*>(&ptr));
}

// Four boxes: bone 1 hangs off the root, bones 2 and 3 off bone 1. Constraint 0 (bone 1) is a
// ragdoll joint, constraint 1 (bone 2) a limited hinge, constraint 2 (bone 3) a ball-and-socket.
struct TestRagdoll
{
    TestRagdoll()
    {
        const float heights[4] = {0.0f, 1.0f, 2.0f, 2.0f};
        for (int32_t i = 0; i < 4; ++i)
        {
            shapes[i] = Pack::PackShape{4, {0.2f, 0.5f, 0.2f, 0.0f}, 0};
            Pack::PackBody& b = bodies[i];
            b = Pack::PackBody{};
            pointAt(b.shape, &shapes[i]);
            b.mass = 3.0f;
            b.friction = 0.5f;
            b.restitution = 0.1f;
            b.position[0] = static_cast<float>(i == 3 ? 1 : 0);
            b.position[1] = heights[i];
            b.rotation[3] = 1.0f;
            bodyPointers[i] = &bodies[i];
        }
        const uint32_t kinds[3] = {7, 2, 0};
        const int32_t parents[3] = {0, 1, 1};
        for (int32_t c = 0; c < 3; ++c)
        {
            Pack::PackConstraintData& d = constraints[c];
            d = Pack::PackConstraintData{};
            d.dataType = kinds[c];
            pointAt(d.child, &bodies[c + 1]);
            pointAt(d.parent, &bodies[parents[c]]);
            d.pivotChild[1] = -0.5f;
            d.pivotParent[1] = 0.5f;
            d.axis[2] = 1.0f;
            constraintPointers[c] = &constraints[c];
        }
        auto* skeleton = new Rd::Skeleton;
        skeleton->boneCount = 4;
        skeleton->parents = {-1, 0, 1, 1};
        skeleton->boneNames = {"Root", "Spine", "Head", "Arm"};
        skeleton->referencePose.resize(4);
        ragdoll.m_skeleton = skeleton;
        ragdoll.m_instance = new Rd::RagdollInstance(bodyPointers, constraintPointers, skeleton);
        ragdoll.m_boneMaterials.resize(4, 0);
        for (uint32_t i = 0; i < 4; ++i)
            ragdoll.m_boneMaterials[i] = static_cast<int32_t>(10 + i);
        ragdoll.m_torsoBones.resize(4, 0);
        ragdoll.m_torsoBones[0] = 1;
        ragdoll.m_torsoBones[1] = 1;
    }

    Pack::PackShape shapes[4];
    Pack::PackBody bodies[4];
    Pack::PackConstraintData constraints[3];
    Pack::PackBody* bodyPointers[4];
    Pack::PackConstraintData* constraintPointers[3];
    RagdollTemplate ragdoll;
};

class RagdollEntityTest : public PhysicsEntityTest
{
protected:
    std::unique_ptr<RagdollEntity> make()
    {
        return std::make_unique<RagdollEntity>(EntityCreationInfo{}, m_manager.get(),
                                               &shape.ragdoll, false, 0u);
    }
    static float positionY(const Body* body)
    {
        float p[3];
        body->position(p);
        return p[1];
    }
    TestRagdoll shape;
};

TEST_F(RagdollEntityTest, BodiesWeighTwoThirdsAndCarryTheRagdollFilterWords)
{
    auto r = make();
    ASSERT_EQ(r->getBoneCount(), 4);
    EXPECT_EQ(r->kind(), PhysicsKind_Ragdoll);
    EXPECT_EQ(r->motionClass(), PhysicsMotion_Simulated);
    EXPECT_FLOAT_EQ(r->getMass(), 8.0f);
    EXPECT_FLOAT_EQ(r->getInverseMass(), 0.125f);
    for (int32_t i = 0; i < 4; ++i)
    {
        ASSERT_NE(r->getBody(i), nullptr);
        EXPECT_FLOAT_EQ(r->getBody(i)->mass(), 2.0f);
        const uint32_t word = r->getBody(i)->filterWord();
        EXPECT_EQ(word, ragdollFilterWord(r->systemGroup(), i));
        EXPECT_EQ(word & 0x1Fu, 9u);
        EXPECT_EQ((word >> 5) & 0x7FFu, static_cast<uint32_t>(i + 1));
        EXPECT_EQ(word >> 16, static_cast<uint32_t>(r->systemGroup()));
    }
    EXPECT_EQ(r->getBody(4), nullptr);
    // The ragdoll joint and the limited hinge get wrappers; the ball-and-socket none.
    EXPECT_EQ(r->ragdollConstraintCount(), 1);
    EXPECT_EQ(r->hingeConstraintCount(), 1);
    ASSERT_NE(r->getConstraintWrapper(0), nullptr);
    EXPECT_STREQ(r->getConstraintWrapper(0)->typeName(), "HavokRagdollConstraint");
    ASSERT_NE(r->getConstraintWrapper(1), nullptr);
    EXPECT_STREQ(r->getConstraintWrapper(1)->typeName(), "HavokHingeConstraint");
    EXPECT_EQ(r->getConstraintWrapper(2), nullptr);
    // A box root: the centre of its bounds.
    EXPECT_NEAR(r->rootCentre().x, 0.0f, 1e-6f);
    EXPECT_NEAR(r->rootCentre().y, 0.0f, 1e-6f);
}

TEST_F(RagdollEntityTest, SetTransformMovesOnlyTheRoot)
{
    auto r = make();
    LinearTransform t = LinearTransform::identity();
    t.right = Vec3{3.0f, 0.0f, 0.0f, 0.0f}; // scale is removed
    t.trans = Vec3{5.0f, 6.0f, 7.0f, 1.0f};
    r->setTransform(t);
    float p[3];
    r->getBody(0)->position(p);
    EXPECT_EQ(p[0], 5.0f);
    EXPECT_EQ(p[1], 6.0f);
    EXPECT_EQ(positionY(r->getBody(1)), 1.0f);
    EXPECT_EQ(positionY(r->getBody(2)), 2.0f);
    const LinearTransform& at = r->computeTransform();
    EXPECT_FLOAT_EQ(at.right.x, 1.0f);
    EXPECT_FLOAT_EQ(at.trans.x, 5.0f);
    r->setRootPosition(Vec4{1.0f, 2.0f, 3.0f, 9.0f});
    EXPECT_EQ(positionY(r->getBody(0)), 2.0f);
    EXPECT_EQ(positionY(r->getBody(1)), 1.0f);
}

TEST_F(RagdollEntityTest, CastRayAnswersOneHitWithTheBoneAndItsMaterial)
{
    auto r = make();
    PhysicsRayQuery query;
    PhysicsRayHit hit;
    EXPECT_EQ(r->castRay(&hit, query), 0u); // nothing scripted: no hit
    Platform::Physics::RayHit scripted{nullptr, 0.4f, {0, 1, 0}};
    m_system.setRayHits(&scripted, 1);
    ASSERT_EQ(r->castRay(&hit, query), 1u);
    EXPECT_FLOAT_EQ(hit.m_fraction, 0.4f);
    EXPECT_EQ(hit.m_shapeKey, 0);
    EXPECT_EQ(hit.m_material, 10u);
    query.m_flags = 0x2;
    ASSERT_EQ(r->castRay(&hit, query), 1u);
    EXPECT_EQ(hit.m_material, 0u);
    query.m_flags = 0x10;
    EXPECT_EQ(r->castRay(&hit, query), 0u);
    // Bone indices from shape keys are checked: outside the bones, the first bone's material.
    hit.m_shapeKey = 3;
    r->completeRayHit(hit, query, nullptr);
    EXPECT_EQ(hit.m_material, 13u);
    hit.m_shapeKey = 40;
    r->completeRayHit(hit, query, nullptr);
    EXPECT_EQ(hit.m_material, 10u);
    EXPECT_STREQ(shape.ragdoll.getBoneName(40), "");
}

TEST_F(RagdollEntityTest, PoseAlignsJointChildrenAndLeavesOtherKindsAlone)
{
    auto r = make();
    QuatTransform local[4] = {};
    const float offsets[4][3] = {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 1, 0}};
    for (int32_t i = 0; i < 4; ++i)
    {
        for (int32_t c = 0; c < 3; ++c)
            local[i].transAndScale[c] = offsets[i][c];
        local[i].transAndScale[3] = 1.0f;
        local[i].rotation[3] = 1.0f;
    }
    LinearTransform world = LinearTransform::identity();
    world.trans = Vec3{10.0f, 0.0f, 0.0f, 1.0f};
    r->setPose(local, world);
    float p[3];
    // Bone 1 (ragdoll joint to the root): at the root's pivot, 0.5 above the root.
    r->getBody(1)->position(p);
    EXPECT_NEAR(p[0], 10.0f, 1e-5f);
    EXPECT_NEAR(p[1], 0.5f, 1e-5f);
    // Bone 2 (limited hinge to bone 1): at bone 1's pivot.
    r->getBody(2)->position(p);
    EXPECT_NEAR(p[1], 1.0f, 1e-5f);
    // Bone 3 (ball-and-socket): where the pose put it.
    r->getBody(3)->position(p);
    EXPECT_NEAR(p[0], 11.0f, 1e-5f);
    EXPECT_NEAR(p[1], 2.0f, 1e-5f);
    LinearTransform out;
    QuatTransform read[4];
    r->getPose(read, &out, Quat{0, 0, 0, 1});
    EXPECT_FLOAT_EQ(out.trans.x, 10.0f);
    EXPECT_FLOAT_EQ(out.trans.w, 1.0f);
    EXPECT_NEAR(read[3].transAndScale[0], 1.0f, 1e-5f);
}

TEST_F(RagdollEntityTest, GetPoseBeforeAnyPoseReadsTheIdentity)
{
    auto r = make();
    LinearTransform out;
    std::memset(&out, 0xFF, sizeof(out));
    QuatTransform read[4];
    r->getPose(read, &out, Quat{0, 0, 0, 1});
    EXPECT_EQ(out.right.x, 1.0f);
    EXPECT_EQ(out.up.y, 1.0f);
    EXPECT_EQ(out.forward.z, 1.0f);
    EXPECT_EQ(out.trans.x, 0.0f);
    EXPECT_EQ(out.trans.w, 1.0f);
    EXPECT_NEAR(read[1].transAndScale[1], 1.0f, 1e-6f); // bone 1 one above the root
    EXPECT_NEAR(read[1].rotation[3], 1.0f, 1e-6f);
}

TEST_F(RagdollEntityTest, TinyForcesDoNothingAndMaskZeroPushesTheTorso)
{
    auto r = make();
    r->addToWorld();
    for (int32_t i = 0; i < 4; ++i)
        r->getBody(i)->deactivate();
    r->applyForceToBones(0.1f, Vec4{0.05f, 0.0f, 0.0f, 0.0f}, -1);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_FALSE(r->getBody(i)->isActive()) << i;
    r->applyForceToBones(0.1f, Vec4{0.0f, 0.2f, 0.0f, 0.0f}, 0);
    EXPECT_TRUE(r->getBody(0)->isActive());
    EXPECT_TRUE(r->getBody(1)->isActive());
    EXPECT_FALSE(r->getBody(2)->isActive());
    EXPECT_FALSE(r->getBody(3)->isActive());
    EXPECT_TRUE(r->applyBodyForce(0.1f, Vec4{1, 0, 0, 0}, 9)); // no body: still true
    r->removeFromWorld();
}

TEST_F(RagdollEntityTest, BodyVelocitiesSetLinearAndScaledEulerSpin)
{
    auto r = make();
    const Vec4 identitySpin[2] = {Vec4{1, 2, 3, 9}, Vec4{0, 0, 0, 2}};
    EXPECT_TRUE(r->setBodyVelocities(identitySpin, 1));
    const Vec4 v = r->getBodyLinearVelocity(1);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.z, 3.0f);
    float w[3];
    r->getBody(1)->angularVelocity(w);
    EXPECT_NEAR(w[0], 0.0f, 1e-6f); // no rotation: zero angles whatever the length
    const Vec4 expected = Quat{0.0f, 0.0f, 0.6f, 0.8f}.toEulerAngles();
    const Vec4 turned[2] = {Vec4{0, 0, 0, 0}, Vec4{0.0f, 0.0f, 0.6f, 0.8f}};
    r->setBodyVelocities(turned, 2);
    r->getBody(2)->angularVelocity(w);
    EXPECT_NEAR(w[0], expected.x, 1e-5f);
    EXPECT_NEAR(w[1], expected.y, 1e-5f);
    EXPECT_NEAR(w[2], expected.z, 1e-5f);
    const Vec4 tiny[2] = {Vec4{0, 0, 0, 0}, Vec4{1e-7f, 0, 0, 0}};
    r->setBodyVelocities(tiny, 2);
    r->getBody(2)->angularVelocity(w);
    EXPECT_EQ(w[2], 0.0f);
    EXPECT_TRUE(r->setBodyVelocities(turned, 12)); // no body: still true
}

TEST_F(RagdollEntityTest, RestTestWaitsPastHalfASecondAndCountsQuarterSpeedsAsRest)
{
    auto r = make();
    r->addContactListener(nullptr);
    r->addToWorld();
    EXPECT_TRUE(r->isInWorld());
    const float slow[3] = {0.5f, 0.0f, 0.0f}; // squared speed exactly 0.25
    for (int32_t i = 0; i < 4; ++i)
        r->getBody(i)->setLinearVelocity(slow);
    r->update(0.5f);
    EXPECT_FLOAT_EQ(r->restTimer(), 0.5f);
    r->update(0.1f); // the timer is not above 0.5 yet: no rest test
    EXPECT_TRUE(r->isInWorld());
    r->update(0.1f); // above 0.5 and every speed at most 0.25: a rest stop
    EXPECT_FALSE(r->isInWorld());
    EXPECT_TRUE(r->isAddedToWorld());
    // Next frame nothing is active: settled, and the listener is armed.
    r->update(0.1f);
    EXPECT_TRUE(r->isSettled());
    EXPECT_EQ(r->listener()->m_armed.load(), 1);
    r->listener()->m_woken = 1;
    r->update(0.1f);
    EXPECT_FALSE(r->isAddedToWorld());
    r->removeContactListener();
}

TEST_F(RagdollEntityTest, OverflowStartsAboveTwoThousandCollisions)
{
    auto r = make();
    r->addContactListener(nullptr);
    r->addToWorld();
    r->listener()->m_collisionsAdded = 2000;
    r->update(0.01f);
    EXPECT_TRUE(r->isAddedToWorld());
    EXPECT_TRUE(r->isInWorld());
    r->listener()->m_collisionsAdded = 2001;
    r->update(0.01f);
    EXPECT_EQ(r->listener()->m_collisionsAdded.load(), 0);
    EXPECT_FALSE(r->isAddedToWorld());
    EXPECT_FALSE(r->isInWorld());
    r->removeContactListener();
}

// On Bullet only robust outcomes are pinned: a ragdoll dropped on a floor comes to rest on it.
TEST(RagdollOnBullet, DroppedOnAFloorComesToRest)
{
    TestRagdoll shape;
    Platform::Physics::System* kit = Platform::Physics::createBulletSystem();
    ASSERT_TRUE(setPhysicsKitBackEnd(kit));
    acquireHavokSystem(1);
    {
        PhysicsWorldCreateInfo info;
        info.realm = kClientRealm;
        info.createEffectWorld = 0;
        HavokPhysicsManager manager(info, nullptr, nullptr);
        const float half[3] = {50.0f, 0.5f, 50.0f};
        Shape* floorShape = kit->createBox(half);
        BodyDescription d;
        d.shape = floorShape;
        d.motion = MotionType::Fixed;
        d.mass = 0.0f;
        d.position[1] = -0.5f;
        Body* floor = manager.getKitWorld()->createBody(d);
        floorShape->removeReference();
        manager.getKitWorld()->addBody(floor);
        {
            RagdollEntity ragdoll(EntityCreationInfo{}, &manager, &shape.ragdoll, false, 0u);
            for (int32_t i = 0; i < ragdoll.getBoneCount(); ++i)
            {
                LinearTransform at = LinearTransform::identity();
                float p[3];
                ragdoll.getBody(i)->position(p);
                at.trans = Vec3{p[0], p[1] + 1.5f, p[2], 1.0f};
                ragdoll.setBodyTransform(i, at);
            }
            ragdoll.addToWorld();
            for (int32_t s = 0; s < 240; ++s)
                manager.getWorld()->step(1.0f / 60.0f);
            for (int32_t i = 0; i < ragdoll.getBoneCount(); ++i)
            {
                const Vec4 v = ragdoll.getBodyLinearVelocity(i);
                EXPECT_LE(v.x * v.x + v.y * v.y + v.z * v.z, 0.25f) << i;
                float p[3];
                ragdoll.getBody(i)->position(p);
                EXPECT_GT(p[1], -0.2f) << i; // on the floor, not through it
                EXPECT_LT(p[1], 1.5f) << i;
            }
        }
        manager.getKitWorld()->removeBody(floor);
        manager.getKitWorld()->destroyBody(floor);
    }
    releaseHavokSystem();
    EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
    Platform::Physics::destroyBulletSystem(kit);
}

} // namespace
