#include "Engine/Physics/Character/CharacterPhysicsEntity.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace km;
using Platform::Physics::Body;
using Platform::Physics::BodyDescription;
using Platform::Physics::MotionType;
using Platform::Physics::ScriptedSystem;

namespace
{

template <class T> T* create()
{
    return static_cast<T*>(T::s_typeInfo.getCreateFunction()(nullptr, &g_defaultAllocator, false));
}

class CharacterEntityTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setPhysicsKitBackEnd(&m_system));
        acquireHavokSystem(1);
        m_data = create<CharacterPhysicsData>();
        m_data->addRef();
        for (int32_t type = 0; type < CharacterPoseTypeCount; ++type)
        {
            CharacterPoseData* pose = create<CharacterPoseData>();
            pose->m_poseType = static_cast<CharacterPoseType>(type);
            pose->m_height = 1.8f - 0.6f * float(type);
            m_data->m_poses.pushBack(pose);
        }
        CharacterSprintData* sprint = create<CharacterSprintData>();
        sprint->m_sprintMinimumPower = 0.5f;
        m_data->m_sprint.reset(sprint);
    }
    void TearDown() override
    {
        m_entity.reset();
        m_manager.reset();
        m_data->release();
        releaseHavokSystem();
        EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
    }
    void make(int32_t realm = kClientRealm)
    {
        PhysicsWorldCreateInfo info;
        info.realm = realm;
        info.flag2 = 1;
        m_manager = std::make_unique<HavokPhysicsManager>(info, nullptr, nullptr);
        m_manager->setDelayedWakeUp(false);
        m_entity = std::make_unique<CharacterPhysicsEntity>(EntityCreationInfo{}, m_manager.get(),
                                                            *m_data);
    }
    Body* addBox(float x, float y, float z, float half, MotionType motion = MotionType::Fixed)
    {
        const float extents[3] = {half, half, half};
        Platform::Physics::Shape* shape = m_system.createBox(extents);
        BodyDescription description;
        description.shape = shape;
        description.motion = motion;
        description.position[0] = x, description.position[1] = y, description.position[2] = z;
        Body* body = m_manager->getKitWorld()->createBody(description);
        shape->removeReference();
        m_manager->getKitWorld()->addBody(body);
        return body;
    }

    ScriptedSystem m_system;
    CharacterPhysicsData* m_data = nullptr;
    std::unique_ptr<HavokPhysicsManager> m_manager;
    std::unique_ptr<CharacterPhysicsEntity> m_entity;
};

} // namespace

TEST_F(CharacterEntityTest, ConstructionValues)
{
    m_data->m_mass = 80.0f;
    m_data->m_maxAscendAngle = 60.0f;
    make();
    CharacterPhysicsEntity& e = *m_entity;
    EXPECT_FLOAT_EQ(e.proxy().characterStrength(), 80.0f * 50.0f);
    EXPECT_NEAR(e.proxy().maxSlopeCosine(), 0.5f, 1e-5f);
    float up[3];
    e.proxy().up(up);
    EXPECT_NEAR(up[1], 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(e.getMass(), 80.0f);
    EXPECT_EQ(e.kind(), PhysicsKind_Character);
    EXPECT_EQ(e.flags(), 0);
    EXPECT_FALSE(e.controllerEnabled());
    EXPECT_EQ(e.getCharacterState(), CharacterStateType_OnGround);
    for (int32_t type = 0; type < CharacterPoseTypeCount; ++type)
        EXPECT_NE(e.poseShape(type), nullptr) << type;
    EXPECT_EQ(m_manager->characterCount(), 1u);
    // The client's separate effect world gets the shadowing body.
    if (m_manager->getEffectKitWorld() &&
        m_manager->getEffectKitWorld() != m_manager->getKitWorld())
    {
        ASSERT_NE(e.effectBody(), nullptr);
        EXPECT_EQ(e.effectBody()->motionType(), MotionType::Keyframed);
        EXPECT_EQ(e.effectBody()->filterWord(), CharacterPhysicsEntity::kProxyFilterInfo);
    }
    else
        EXPECT_EQ(e.effectBody(), nullptr);
}

TEST_F(CharacterEntityTest, ServerHasNoEffectBody)
{
    make(kServerRealm);
    EXPECT_EQ(m_entity->effectBody(), nullptr);
}

TEST_F(CharacterEntityTest, DestructionLeavesTheManagersList)
{
    make();
    EXPECT_EQ(m_manager->characterCount(), 1u);
    m_entity.reset();
    EXPECT_EQ(m_manager->characterCount(), 0u);
    m_manager->update(1.0f / 30.0f); // no post-step call reaches the destroyed character
}

TEST_F(CharacterEntityTest, ControllerOffMovesNothingAndRecoversNoPenalty)
{
    make();
    m_entity->addToWorld();
    m_entity->setPosition(Vec4{1.0f, 2.0f, 3.0f, 0.0f});
    m_entity->setVelocity(Vec4{4.0f, 0.0f, 0.0f, 0.0f});
    m_entity->setJumpPenalty(0.2f);
    for (int32_t i = 0; i < 10; ++i)
        m_entity->step(0.1f);
    const Vec4 p = m_entity->getPosition();
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    EXPECT_FLOAT_EQ(m_entity->getLinearVelocity().x, 4.0f);
    EXPECT_FLOAT_EQ(m_entity->jumpPenalty(), 0.2f);
}

TEST_F(CharacterEntityTest, JumpPenaltyRecoversWithTheControllerOn)
{
    m_data->m_jumpPenaltyTime = 2.0f;
    make();
    m_entity->setControllerEnabled(true);
    m_entity->setJumpPenalty(0.2f);
    m_entity->step(0.5f);
    EXPECT_NEAR(m_entity->jumpPenalty(), 0.45f, 1e-6f);
    for (int32_t i = 0; i < 10; ++i)
        m_entity->step(0.5f);
    EXPECT_FLOAT_EQ(m_entity->jumpPenalty(), 1.0f);
}

TEST_F(CharacterEntityTest, WaterDepthAndFreeColumn)
{
    m_data->m_waterDepthLimit = 1.2f;
    make();
    CharacterControlInput input;
    input.waterSurfaceHeight = kNoWaterSurface;
    m_entity->setControlInput(input);
    EXPECT_FALSE(m_entity->checkIfInWater(Vec4{}));
    input.waterSurfaceHeight = 1.0f; // 1 m above the feet: not deep enough
    m_entity->setControlInput(input);
    EXPECT_FALSE(m_entity->checkIfInWater(Vec4{}));
    input.waterSurfaceHeight = 1.3f;
    m_entity->setControlInput(input);
    EXPECT_TRUE(m_entity->checkIfInWater(Vec4{}));
    // Geometry inside the column down to the depth limit: not water.
    Platform::Physics::RayHit hit{};
    hit.body = addBox(0.0f, 0.6f, 0.0f, 0.2f);
    hit.fraction = 0.4f;
    m_system.setRayHits(&hit, 1);
    EXPECT_FALSE(m_entity->checkIfInWater(Vec4{}));
    // Only a column the ray finds free is water.
    m_system.setRayHits(nullptr, 0);
    EXPECT_TRUE(m_entity->checkIfInWater(Vec4{10.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(CharacterEntityTest, SprintNeedsTheMinimumAndNeverPassesOne)
{
    make();
    CharacterControlInput input;
    input.wantSprint = 1;
    input.moveForward = 1.0f;
    m_entity->setControlInput(input);
    m_entity->sprint().power = 0.4f;
    m_entity->updateSprint(0.1f);
    EXPECT_FALSE(m_entity->sprint().sprinting);
    m_entity->sprint().power = 0.6f;
    m_entity->updateSprint(0.1f);
    EXPECT_TRUE(m_entity->sprint().sprinting);
    EXPECT_TRUE(m_entity->sprint().locked);
    input.wantSprint = 0;
    m_entity->setControlInput(input);
    for (int32_t i = 0; i < 100; ++i)
        m_entity->updateSprint(1.0f);
    EXPECT_FLOAT_EQ(m_entity->sprint().power, 1.0f);
    EXPECT_FALSE(m_entity->sprint().locked);
}

TEST_F(CharacterEntityTest, CastRayOutOfWorldOrWithFlag20AnswersNothing)
{
    make();
    PhysicsRayHit hits[1];
    hits[0].m_fraction = 7.0f;
    PhysicsRayQuery query;
    query.m_start = Vec4{-5.0f, 1.0f, 0.0f, 0.0f};
    query.m_end = Vec4{5.0f, 1.0f, 0.0f, 0.0f};
    EXPECT_EQ(m_entity->castRay(hits, query), 0u);
    EXPECT_FLOAT_EQ(hits[0].m_fraction, 7.0f);
    m_entity->addToWorld();
    query.m_flags = 0x20;
    EXPECT_EQ(m_entity->castRay(hits, query), 0u);
    EXPECT_FLOAT_EQ(hits[0].m_fraction, 7.0f);
    query.m_flags = 0;
    EXPECT_EQ(m_entity->castRay(hits, query), 0u); // the shape is missed
    Platform::Physics::RayHit shapeHit{};
    shapeHit.fraction = 0.47f;
    shapeHit.normal[0] = -1.0f;
    m_system.setRayHits(&shapeHit, 1);
    ASSERT_EQ(m_entity->castRay(hits, query), 1u);
    EXPECT_FLOAT_EQ(hits[0].m_fraction, 0.47f);
    EXPECT_EQ(hits[0].m_shapeKey, -1);
    EXPECT_NEAR(hits[0].m_normal.x, -1.0f, 1e-3f);
}

TEST_F(CharacterEntityTest, ControllerOffBuildsTheKeyframedBody)
{
    make();
    m_entity->addToWorld();
    m_entity->setPosition(Vec4{1.0f, 2.0f, 3.0f, 0.0f});
    m_entity->setControllerEnabled(true);
    EXPECT_EQ(m_entity->physicalBody(), nullptr);
    m_entity->setControllerEnabled(false);
    Body* body = m_entity->physicalBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->motionType(), MotionType::Keyframed);
    EXPECT_EQ(body->filterWord(), CharacterPhysicsEntity::kPhysicalBodyFilterInfo);
    EXPECT_EQ(body->quality(), 1);
    EXPECT_FLOAT_EQ(m_entity->getMass(), 1000.0f);
    const float first = 1000.0f / 12.0f * (4.0f + 9999.0f * 9999.0f);
    EXPECT_FLOAT_EQ(body->tuning().inertiaDiagonal[0], first);
    EXPECT_FLOAT_EQ(body->tuning().inertiaDiagonal[1], 1000.0f / 12.0f * 2.0f * 9999.0f * 9999.0f);
    EXPECT_FLOAT_EQ(body->tuning().inertiaDiagonal[2], first);
    EXPECT_TRUE(body->isAdded());
    EXPECT_TRUE(m_entity->flags() & CharacterPhysicsEntity::kFlagPhysicalBodyAdded);
    float p[3];
    body->position(p);
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[2], 3.0f);
    m_entity->setControllerEnabled(false); // built once
    EXPECT_EQ(m_entity->physicalBody(), body);
    m_entity->removeFromWorld();
    EXPECT_FALSE(body->isAdded());
    EXPECT_FALSE(m_entity->flags() & CharacterPhysicsEntity::kFlagPhysicalBodyAdded);
}

TEST_F(CharacterEntityTest, SyncFollowsTheBodyAndStraightensByTurn)
{
    make();
    m_entity->addToWorld();
    m_entity->setControllerEnabled(false);
    Body* body = m_entity->physicalBody();
    ASSERT_NE(body, nullptr);
    const float place[3] = {5.0f, 0.0f, 0.0f};
    const float spin[3] = {0.0f, 3.0f, 0.0f};
    const float velocity[3] = {1.0f, 0.0f, 0.0f};
    body->setPosition(place);
    body->setLinearVelocity(velocity);
    body->setAngularVelocity(spin);
    m_entity->syncWithPhysicalBody(3, 4); // not its turn
    float p[3], w[3];
    m_entity->proxy().position(p);
    EXPECT_FLOAT_EQ(p[0], 5.0f);
    float v[3];
    m_entity->proxy().velocity(v);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    body->angularVelocity(w);
    EXPECT_FLOAT_EQ(w[1], 3.0f);
    m_entity->syncWithPhysicalBody(19, 4); // 19 mod 15 = 4: its turn
    body->angularVelocity(w);
    EXPECT_FLOAT_EQ(w[1], 0.0f);
}

TEST_F(CharacterEntityTest, ThrottleCurveOfTheCurrentPose)
{
    CharacterPoseData* stand = m_data->m_poses[0];
    stand->m_throttleModifierCurve.pushBack(Vec2{0.0f, 0.0f});
    stand->m_throttleModifierCurve.pushBack(Vec2{1.0f, 0.5f});
    make();
    EXPECT_FLOAT_EQ(m_entity->evaluateThrottleCurve(0.5f), 0.25f);
    EXPECT_FLOAT_EQ(m_entity->evaluateThrottleCurve(-0.5f), -0.25f);
    EXPECT_FLOAT_EQ(m_entity->evaluateThrottleCurve(2.0f), 1.0f); // the last segment extended
    EXPECT_FLOAT_EQ(m_entity->evaluateThrottleCurve(0.0f), 0.0f);
}

TEST_F(CharacterEntityTest, RequestForTheCurrentPoseSucceedsSilently)
{
    make();
    EXPECT_TRUE(m_entity->requestPose(CharacterPoseType_Stand, false, false));
    EXPECT_EQ(m_entity->getTargetPose(), CharacterPoseType_Stand);
    EXPECT_FLOAT_EQ(m_entity->poseTransitionTime(), 0.0f);
}

TEST_F(CharacterEntityTest, DuringAChangeOnlyTheTargetIsAnswered)
{
    make();
    ASSERT_TRUE(m_entity->requestPose(CharacterPoseType_Crouch, false, false));
    EXPECT_EQ(m_entity->getCurrentPose(), CharacterPoseType_Stand);
    EXPECT_EQ(m_entity->getTargetPose(), CharacterPoseType_Crouch);
    EXPECT_FLOAT_EQ(m_entity->poseTransitionTime(), 0.4f);
    EXPECT_FALSE(m_entity->requestPose(CharacterPoseType_Prone, false, false));
    EXPECT_TRUE(m_entity->requestPose(CharacterPoseType_Crouch, false, false));
    EXPECT_EQ(m_entity->getTargetPose(), CharacterPoseType_Crouch);
    EXPECT_FLOAT_EQ(m_entity->poseTransitionTime(), 0.4f);
    EXPECT_TRUE(m_entity->tickPose(0.5f, false));
    EXPECT_EQ(m_entity->getCurrentPose(), CharacterPoseType_Crouch);
    EXPECT_EQ(m_entity->proxy().shape(), m_entity->poseShape(CharacterPoseType_Crouch));
}

TEST_F(CharacterEntityTest, StandIsBlockedByGeometryAbove)
{
    make();
    m_entity->addToWorld();
    ASSERT_TRUE(m_entity->requestPose(CharacterPoseType_Crouch, true, false));
    EXPECT_EQ(m_entity->getCurrentPose(), CharacterPoseType_Crouch);

    Platform::Physics::ClosestPoint ceiling{};
    ceiling.body = addBox(0.0f, 1.6f, 0.0f, 0.2f);
    ceiling.position[1] = 1.5f; // above half the crouch height (0.6)
    ceiling.distance = -0.2f;
    m_system.setClosestPoints(&ceiling, 1);
    ASSERT_TRUE(m_entity->requestPose(CharacterPoseType_Stand, false, false));
    EXPECT_FALSE(m_entity->tickPose(1.0f, false)); // the change is cancelled
    EXPECT_EQ(m_entity->getCurrentPose(), CharacterPoseType_Crouch);
    EXPECT_EQ(m_entity->getTargetPose(), CharacterPoseType_Crouch);
    EXPECT_EQ(m_entity->proxy().shape(), m_entity->poseShape(CharacterPoseType_Crouch));

    // A shallow touch or one near the middle does not block.
    ceiling.distance = -0.01f;
    m_system.setClosestPoints(&ceiling, 1);
    EXPECT_TRUE(
        m_entity->fitsPoseAt(m_entity->getPosition(), CharacterPoseType_Stand, true, false));
    EXPECT_EQ(m_entity->proxy().shape(), m_entity->poseShape(CharacterPoseType_Crouch));
    m_system.setClosestPoints(nullptr, 0);
    ASSERT_TRUE(m_entity->requestPose(CharacterPoseType_Stand, false, false));
    EXPECT_TRUE(m_entity->tickPose(1.0f, false));
    EXPECT_EQ(m_entity->getCurrentPose(), CharacterPoseType_Stand);
    EXPECT_EQ(m_entity->proxy().shape(), m_entity->poseShape(CharacterPoseType_Stand));
}

TEST_F(CharacterEntityTest, EyeHalfwayThroughAChangeIsTheAverage)
{
    m_data->m_poses[1]->m_eyePosition = Vec3{0.0f, 1.0f, 0.2f, 0.0f};
    make();
    EXPECT_FLOAT_EQ(m_entity->eyePosition().y, 1.7f);
    ASSERT_TRUE(m_entity->requestPose(CharacterPoseType_Crouch, false, false));
    m_entity->tickPose(0.2f, false);
    EXPECT_NEAR(m_entity->eyePosition().y, 1.35f, 1e-5f);
    EXPECT_NEAR(m_entity->eyePosition().z, 0.1f, 1e-5f);
    m_entity->tickPose(0.2f, false);
    EXPECT_FLOAT_EQ(m_entity->eyePosition().y, 1.0f);
}

TEST_F(CharacterEntityTest, FilterRejectingThePoseMovesToTheFirstAllowed)
{
    struct NoStand : CharacterPhysicsEntity::PoseChangeFilter
    {
        bool allowPose(int32_t pose) override { return pose != CharacterPoseType_Stand; }
    } filter;
    make();
    m_entity->setPoseChangeFilter(&filter, true);
    EXPECT_EQ(m_entity->getCurrentPose(), CharacterPoseType_Crouch);
    EXPECT_FALSE(m_entity->requestPose(CharacterPoseType_Stand, true, false));
}

TEST_F(CharacterEntityTest, LowContactOnASteepWallPresentsTheWalkableSlope)
{
    m_data->m_maxAscendAngle = 60.0f;
    make();
    m_entity->addToWorld();
    const float side = std::sqrt(1.0f - 0.2f * 0.2f);
    Platform::Physics::ClosestPoint points[3] = {};
    points[0].body = addBox(1.0f, 0.0f, 0.0f, 0.2f); // low, steep
    points[0].position[1] = 0.1f;
    points[0].normal[0] = -side, points[0].normal[1] = 0.2f;
    points[0].distance = 0.05f;
    points[1].body = addBox(0.0f, -1.0f, 0.0f, 0.5f); // the floor
    points[1].normal[1] = 1.0f;
    points[1].distance = 0.02f;
    points[2].body = addBox(-1.0f, 1.0f, 0.0f, 0.2f); // steep but high
    points[2].position[1] = 1.0f;
    points[2].normal[0] = side, points[2].normal[1] = 0.2f;
    points[2].distance = 0.05f;
    m_system.setClosestPoints(points, 3);
    m_entity->proxy().refreshManifold();
    ASSERT_EQ(m_entity->proxy().manifoldCount(), 3);
    const float cosWalkable = std::cos(30.0f * 3.14159265f / 180.0f);
    for (int32_t i = 0; i < 3; ++i)
    {
        const auto& point = m_entity->proxy().manifoldPoint(i);
        if (point.body == points[0].body)
        {
            EXPECT_NEAR(point.normal[1], cosWalkable, 1e-5f);
            const float length =
                std::sqrt(point.normal[0] * point.normal[0] + point.normal[1] * point.normal[1]);
            EXPECT_NEAR(length, 1.0f, 1e-5f);
            EXPECT_LT(point.normal[0], 0.0f);
        }
        else if (point.body == points[1].body)
            EXPECT_FLOAT_EQ(point.normal[1], 1.0f);
        else
            EXPECT_FLOAT_EQ(point.normal[1], 0.2f);
    }
}

TEST_F(CharacterEntityTest, PushableObjectWeightRelaxesPlanes)
{
    const struct
    {
        int32_t weight;
        float mass;
        bool relaxed;
    } cases[] = {{100, 50.0f, true}, {100, 150.0f, false}, {0, 5000.0f, true}};
    for (const auto& c : cases)
    {
        m_data->m_pushableObjectWeight = c.weight;
        make();
        Body* body = addBox(1.0f, 0.0f, 0.0f, 0.2f, MotionType::BoxInertia);
        body->setMass(c.mass);
        Platform::Physics::CharacterContactPoint manifold[1];
        manifold[0].body = body;
        Platform::Physics::CharacterConstraintPlane planes[2];
        for (auto& plane : planes)
        {
            plane.normal[0] = -1.0f, plane.normal[1] = 0.0f;
            plane.distance = 0.5f;
            plane.velocity[0] = 2.0f;
        }
        m_entity->contactRules().processConstraints(m_entity->proxy(), manifold, 1, planes, 2);
        for (const auto& plane : planes)
        {
            EXPECT_FLOAT_EQ(plane.distance, c.relaxed ? 0.1f : 0.5f) << c.weight << " " << c.mass;
            EXPECT_FLOAT_EQ(plane.velocity[0], c.relaxed ? 0.0f : 2.0f);
        }
        m_entity.reset();
        m_manager.reset();
    }
}

TEST_F(CharacterEntityTest, OtherCharactersArePushedAlongMinusTheNormal)
{
    make();
    CharacterPhysicsEntity other(EntityCreationInfo{}, m_manager.get(), *m_data);
    Platform::Physics::CharacterContactPoint contact;
    contact.normal[0] = 1.0f, contact.normal[1] = 0.0f;
    m_entity->contactRules().characterInteraction(m_entity->proxy(), other.proxy(), contact);
    EXPECT_FLOAT_EQ(other.pushAccumulator().x, 0.0f); // its controller is off
    other.setControllerEnabled(true);
    m_entity->contactRules().characterInteraction(m_entity->proxy(), other.proxy(), contact);
    m_entity->contactRules().characterInteraction(m_entity->proxy(), other.proxy(), contact);
    EXPECT_FLOAT_EQ(other.pushAccumulator().x, -2.0f);
    EXPECT_FLOAT_EQ(m_entity->pushAccumulator().x, 0.0f);
}

TEST_F(CharacterEntityTest, CrouchedInDeepWaterStandsWhenItFits)
{
    make(); // crouch height 1.2, prone 0.6
    m_entity->addToWorld();
    m_entity->setControllerEnabled(true);
    ASSERT_TRUE(m_entity->requestPose(CharacterPoseType_Crouch, true, false));
    CharacterControlInput input;
    input.waterSurfaceHeight = 0.8f; // below crouch height - 0.3
    m_entity->setControlInput(input);
    m_entity->step(0.1f);
    EXPECT_EQ(m_entity->getTargetPose(), CharacterPoseType_Crouch);

    input.waterSurfaceHeight = 0.95f;
    m_entity->setControlInput(input);
    Platform::Physics::ClosestPoint ceiling{};
    ceiling.body = addBox(0.0f, 1.6f, 0.0f, 0.2f);
    ceiling.position[1] = 1.5f;
    ceiling.distance = -0.2f;
    m_system.setClosestPoints(&ceiling, 1);
    m_entity->step(0.1f);
    EXPECT_EQ(m_entity->getTargetPose(), CharacterPoseType_Crouch); // no room to stand

    m_system.setClosestPoints(nullptr, 0);
    m_entity->step(0.1f);
    EXPECT_EQ(m_entity->getTargetPose(), CharacterPoseType_Stand);
    for (int32_t i = 0; i < 10; ++i)
        m_entity->step(0.1f);
    EXPECT_EQ(m_entity->getCurrentPose(), CharacterPoseType_Stand);
}

TEST_F(CharacterEntityTest, PoseQueries)
{
    CharacterPoseData* stand = m_data->m_poses[0];
    stand->m_collisionBoxMinExpand = Vec3{0.1f, 0.2f, 0.3f, 0.0f};
    stand->m_collisionBoxMaxExpand = Vec3{0.5f, 0.5f, 0.5f, 0.0f};
    make();
    AxisAlignedBox plain{}, expanded{};
    m_entity->getPoseBox(plain, CharacterPoseType_Stand, false);
    m_entity->getLocalBounds(&expanded);
    EXPECT_FLOAT_EQ(expanded.min.x, plain.min.x - 0.1f);
    EXPECT_FLOAT_EQ(expanded.min.y, plain.min.y - 0.2f);
    EXPECT_FLOAT_EQ(expanded.max.z, plain.max.z + 0.5f);

    EXPECT_NEAR(m_entity->clampLookYaw(120.0f), 3.14159265f / 2.0f, 1e-6f);
    EXPECT_NEAR(m_entity->clampLookPitch(-60.0f), -3.14159265f / 4.0f, 1e-6f);
    EXPECT_NEAR(m_entity->clampLookPitch(10.0f), 10.0f * 3.14159265f / 180.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m_entity->getPoseEyePosition(7).y, 1.7f); // beyond the poses: the current
    float radius, zero, step, height;
    m_entity->getPoseDimensions(CharacterPoseType_Crouch, radius, zero, step, height);
    EXPECT_FLOAT_EQ(radius, 0.3f);
    EXPECT_FLOAT_EQ(zero, 0.0f);
    EXPECT_FLOAT_EQ(height, 1.2f);
}

TEST_F(CharacterEntityTest, SupportGroundMaterialAndKeepDistance)
{
    make();
    EXPECT_FLOAT_EQ(m_entity->getKeepDistance(), 0.0f);
    m_entity->setControllerEnabled(true);
    EXPECT_FLOAT_EQ(m_entity->getKeepDistance(), m_entity->proxy().keepDistance());

    m_entity->setSupportInfo(Vec4{0.0f, 0.0f, 1.0f, 0.0f}, 0.25f, 0);
    Vec4 normal{};
    float excess = 0.0f;
    EXPECT_FALSE(m_entity->getSupportInfo(normal, excess));
    EXPECT_FLOAT_EQ(normal.z, 1.0f);
    EXPECT_FLOAT_EQ(excess, 0.25f);
    EXPECT_FLOAT_EQ(m_entity->getSupportVelocity().x, 0.0f);
    m_entity->setSupportInfo(Vec4{0.0f, 1.0f, 0.0f, 0.0f}, 0.0f, 2);
    EXPECT_TRUE(m_entity->getSupportInfo(normal, excess));

    EXPECT_EQ(m_entity->getGroundMaterial(), -1);
    m_entity->setGroundMaterial(-1);
    EXPECT_FALSE(m_entity->groundMaterialChanged());
    m_entity->setGroundMaterial(4);
    EXPECT_TRUE(m_entity->groundMaterialChanged());

    m_entity->setPosition(Vec4{1.0f, 0.0f, 0.0f, 0.0f});
    m_entity->addPush(Vec4{3.0f, 0.0f, 0.0f, 0.0f});
    m_entity->resetToPosition(Vec4{2.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(m_entity->getPosition().x, 2.0f);
    EXPECT_FLOAT_EQ(m_entity->pushAccumulator().x, 0.0f);
    EXPECT_FLOAT_EQ(m_entity->getLinearVelocity().x, 0.0f);
}

namespace
{

struct ContactRecorder : CharacterContactTarget
{
    void onCharacterContact(const CharacterContactInfo& contact) override
    {
        contacts.push_back(contact);
    }
    std::vector<CharacterContactInfo> contacts;
};

} // namespace

TEST_F(CharacterEntityTest, SprintMarkedRecordsCarryTheMarkedId)
{
    MaterialContainerPair* pair = create<MaterialContainerPair>();
    pair->m_flagsAndIndex = 0x06000005u;
    m_data->m_materialPair.reset(pair);
    make();
    CharacterPhysicsEntity other(EntityCreationInfo{}, m_manager.get(), *m_data);
    m_entity->addToWorld();
    for (const bool sprinting : {true, false})
    {
        Platform::Physics::ClosestPoint point{};
        point.body = addBox(1.0f, 0.0f, 0.0f, 0.2f);
        point.body->setUserData(reinterpret_cast<uintptr_t>(&other.bodyInfo()));
        point.normal[0] = -1.0f, point.normal[1] = 0.0f;
        point.distance = 0.05f;
        m_system.setClosestPoints(&point, 1);
        m_entity->proxy().refreshManifold();
        ASSERT_EQ(m_entity->pendingContactCount(), 1u);
        m_entity->sprint().sprinting = sprinting;
        ContactRecorder recorder;
        m_entity->dispatchContacts(recorder);
        EXPECT_EQ(m_entity->pendingContactCount(), 0u);
        ASSERT_EQ(recorder.contacts.size(), 1u);
        const CharacterContactInfo& c = recorder.contacts[0];
        EXPECT_EQ(c.entity, m_entity.get());
        EXPECT_EQ(c.other, &other);
        EXPECT_EQ(c.material, pair);
        EXPECT_EQ(c.materialWord, sprinting ? 0xC0000005u : 0x06000005u);
        EXPECT_FLOAT_EQ(c.normal.x, -1.0f);
        m_system.setClosestPoints(nullptr, 0);
        m_entity->proxy().refreshManifold(); // the point goes
        m_manager->getKitWorld()->removeBody(point.body);
    }
}

TEST_F(CharacterEntityTest, HeavyEntitiesAreNotPushed)
{
    m_data->m_pushableObjectWeight = 500;
    make();
    CharacterPhysicsEntity heavy(EntityCreationInfo{}, m_manager.get(), *m_data);
    heavy.setControllerEnabled(false);                                            // mass 1000
    CharacterPhysicsEntity light(EntityCreationInfo{}, m_manager.get(), *m_data); // mass 100
    for (CharacterPhysicsEntity* partner : {&heavy, &light})
    {
        Body* body = addBox(1.0f, 0.0f, 0.0f, 0.2f, MotionType::BoxInertia);
        body->setUserData(reinterpret_cast<uintptr_t>(&partner->bodyInfo()));
        Platform::Physics::CharacterObjectInteraction event;
        event.body = body;
        event.impulse[0] = 10.0f;
        m_entity->contactRules().objectInteraction(m_entity->proxy(), event);
        EXPECT_FLOAT_EQ(event.impulse[0], partner == &heavy ? 0.0f : 10.0f);
    }
}

namespace
{

struct TestState : Platform::Physics::CharacterState
{
    explicit TestState(int32_t t) : typeValue(t) {}
    int32_t type() const override { return typeValue; }
    void update(Platform::Physics::CharacterContext&, const Platform::Physics::CharacterInput&,
                Platform::Physics::CharacterOutput&) override
    {
    }
    int32_t typeValue;
};

} // namespace

TEST_F(CharacterEntityTest, SetCharacterStateAndTeleport)
{
    make();
    TestState onGround(CharacterStateType_OnGround), swimming(CharacterStateType_Swimming);
    m_entity->stateManager().registerState(&onGround);
    m_entity->stateManager().registerState(&swimming);
    EXPECT_TRUE(m_entity->setCharacterState(CharacterStateType_OnGround));
    EXPECT_TRUE(m_entity->setCharacterState(CharacterStateType_Swimming));
    EXPECT_EQ(m_entity->getCharacterState(), CharacterStateType_Swimming);
    EXPECT_FALSE(m_entity->setCharacterState(CharacterStateType_Sliding)); // no such state
    EXPECT_EQ(m_entity->getCharacterState(), CharacterStateType_Swimming);
    // Leaving the world returns to the default state.
    m_entity->addToWorld();
    m_entity->removeFromWorld();
    EXPECT_EQ(m_entity->getCharacterState(), CharacterStateType_OnGround);

    LinearTransform t = LinearTransform::identity();
    t.trans = Vec3{4.0f, 5.0f, 6.0f, 0.0f};
    m_entity->setTransform(t);
    EXPECT_FLOAT_EQ(m_entity->getPosition().x, 4.0f);
    EXPECT_FLOAT_EQ(m_entity->getPosition().z, 6.0f);
}

TEST_F(CharacterEntityTest, ManagerUpdateStepsTheCharacterUnlessItIsLeftOut)
{
    m_data->m_jumpPenaltyTime = 2.0f;
    make();
    m_entity->setControllerEnabled(true);
    m_entity->setJumpPenalty(0.2f);
    EXPECT_FALSE(m_entity->skipsManagerStep());
    m_manager->update(0.5f);
    EXPECT_NEAR(m_entity->jumpPenalty(), 0.45f, 1e-6f);

    m_entity->setSkipManagerStep(true);
    m_manager->update(0.5f);
    EXPECT_NEAR(m_entity->jumpPenalty(), 0.45f, 1e-6f);
    // Still steppable alone through the manager.
    m_manager->updateCharacter(m_entity.get(), 0.5f);
    EXPECT_NEAR(m_entity->jumpPenalty(), 0.7f, 1e-6f);
}
