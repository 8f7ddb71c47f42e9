#include "Engine/Physics/World/RigidBodyFactory.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

using namespace km;
namespace pf = Platform::Physics::Packfile;

namespace
{

pf::PackShape box(float x, float y, float z)
{
    return {4, {x, y, z, 0}, 0};
}

RigidBodyData* newBody(RigidBodyType type)
{
    auto* r = static_cast<RigidBodyData*>(
        RigidBodyData::s_typeInfo.getCreateFunction()(nullptr, &g_defaultAllocator, false));
    r->m_rigidBodyType = type;
    return r;
}

} // namespace

TEST(RigidBodyFactory, MotionAndQualityFromRigidBodyData)
{
    struct Case
    {
        RigidBodyMotionType motion;
        float mass;
        uint8_t kitMotion, quality;
    };
    const Case cases[] = {
        {RigidBodyMotionType_Invalid, 2.0f, kKitMotionDynamic, kKitQualityMoving},
        {RigidBodyMotionType_Invalid, 0.0f, kKitMotionFixed, kKitQualityFixed},
        {RigidBodyMotionType_Fixed, 5.0f, kKitMotionFixed, kKitQualityFixed},
        {RigidBodyMotionType_Keyframed, 5.0f, kKitMotionKeyframed, kKitQualityKeyframed},
        {RigidBodyMotionType_Dynamic, 0.0f, kKitMotionDynamic, kKitQualityMoving},
    };
    const pf::PackShape shape = box(1, 1, 1);
    for (const Case& c : cases)
    {
        RigidBodyData* r = newBody(RBTypeDetail);
        r->m_motionType = c.motion;
        r->m_mass = c.mass;
        const RigidBodyDescription d = describeBodyFromRigidBodyData(*r, &shape, 2.0f);
        EXPECT_EQ(d.motionType, c.kitMotion) << int(c.motion) << " " << c.mass;
        EXPECT_EQ(d.quality, c.quality) << int(c.motion) << " " << c.mass;
        EXPECT_FLOAT_EQ(d.mass, c.mass * 2.0f);
        EXPECT_FLOAT_EQ(d.friction, 0.5f);
        EXPECT_FLOAT_EQ(d.restitution, 0.4f);
        EXPECT_EQ(d.shapeKeysPerContact, 255);
        EXPECT_EQ(d.rigidBodyType, uint32_t(RBTypeDetail));
        r->addRef();
        r->release();
    }
}

TEST(RigidBodyFactory, MassPropertiesAndAngularVelocityRule)
{
    // A cube: unit-mass inertia (1+1)/3 on each axis; no axis ten times another.
    pf::PackShape cube = box(1, 1, 1);
    RigidBodyDescription d;
    d.shape = &cube;
    d.mass = 7.0f;
    computeBodyMassProperties(d);
    EXPECT_FLOAT_EQ(d.inertia[0][0], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(d.inertia[0][1], 0.0f);
    EXPECT_FLOAT_EQ(d.maxAngularVelocity, 200.0f);
    EXPECT_FLOAT_EQ(d.mass, 7.0f); // unchanged

    // A long thin box: x inertia (0.01 + 0.01) / 3 against (100 + 0.01) / 3.
    pf::PackShape rod = box(10, 0.1f, 0.1f);
    RigidBodyDescription r;
    r.shape = &rod;
    r.mass = 1.0f;
    computeBodyMassProperties(r);
    EXPECT_FLOAT_EQ(r.maxAngularVelocity, 10.0f);

    // No mass: identity, and the identity's equal diagonal keeps the default.
    RigidBodyDescription none;
    none.shape = &rod;
    computeBodyMassProperties(none);
    EXPECT_FLOAT_EQ(none.inertia[1][1], 1.0f);
    EXPECT_FLOAT_EQ(none.maxAngularVelocity, 200.0f);

    pf::PackShape sphere{1, {2, 0, 0, 0}, 0};
    RigidBodyDescription s;
    s.shape = &sphere;
    s.mass = 3.0f;
    computeBodyMassProperties(s);
    EXPECT_FLOAT_EQ(s.inertia[2][2], 0.4f * 4.0f);
}

TEST(RigidBodyFactory, BodyForShapeUsesBoxInertiaFromHalfExtents)
{
    struct Case
    {
        int32_t kind;
        uint8_t motion, quality;
    };
    const Case cases[] = {{1, kKitMotionBoxInertia, kKitQualityMoving},
                          {3, kKitMotionBoxInertia, kKitQualityMoving},
                          {2, kKitMotionFixed, kKitQualityFixed},
                          {0, kKitMotionDynamic, kKitQualityUnset}};
    const pf::PackShape shape = box(1, 2, 3);
    for (const Case& c : cases)
    {
        AxisAlignedBox bounds{};
        const RigidBodyDescription d = describeBodyForShape(6.0f, &shape, c.kind, &bounds);
        EXPECT_EQ(d.motionType, c.motion);
        EXPECT_EQ(d.quality, c.quality);
        EXPECT_FLOAT_EQ(d.friction, 0.5f);
        EXPECT_FLOAT_EQ(d.restitution, 0.0f);
        EXPECT_FLOAT_EQ(d.mass, 6.0f);
        // m / 3 * (hy^2 + hz^2) and so on.
        EXPECT_FLOAT_EQ(d.inertia[0][0], 2.0f * (4 + 9));
        EXPECT_FLOAT_EQ(d.inertia[1][1], 2.0f * (1 + 9));
        EXPECT_FLOAT_EQ(d.inertia[2][2], 2.0f * (1 + 4));
        EXPECT_FLOAT_EQ(bounds.min.z, -3.0f);
        EXPECT_FLOAT_EQ(bounds.max.y, 2.0f);
        EXPECT_FLOAT_EQ(d.centreOfMass[0], 0.0f);
        EXPECT_EQ(d.rigidBodyType, 0u);
    }
    const pf::PackShape heightfield{kKitShapeHeightfield, {0, 0, 0, 0}, 0};
    EXPECT_EQ(describeBodyForShape(0.0f, &heightfield, 2, nullptr).shapeKeysPerContact, 0);
}

TEST(RigidBodyFactory, MapShapesToKinds)
{
    pf::PackShape shapes[3] = {box(1, 1, 1), box(2, 2, 2), box(3, 3, 3)};
    // A container whose shape array points at the three shapes (self-relative words).
    struct
    {
        pf::PackContainer container;
        pf::PackPtr<pf::PackShape> words[3];
    } block{};
    block.container.shapes.count = 3;
    block.container.shapes.data.offset =
        int32_t(reinterpret_cast<char*>(block.words) -
                reinterpret_cast<char*>(&block.container.shapes.data));
    for (int i = 0; i < 3; ++i)
        block.words[i].offset =
            int32_t(reinterpret_cast<char*>(&shapes[i]) - reinterpret_cast<char*>(&block.words[i]));

    RefArray<RigidBodyData> bodies;
    bodies.pushBack(newBody(RBTypeCollision));
    bodies.pushBack(newBody(RBTypeRaycast));
    bodies.pushBack(newBody(RBTypeCollision)); // overwrites the first
    bodies.pushBack(newBody(RBTypeDetail));    // beyond the container's shapes: skipped
    const pf::PackShape* table[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    RigidBodyData* data[5] = {};
    const pf::PackShape marker = box(9, 9, 9);
    table[4] = &marker;
    EXPECT_EQ(mapShapesToRigidBodyKinds(block.container, bodies, table, data), 4u);
    EXPECT_EQ(table[RBTypeCollision], &shapes[2]);
    EXPECT_EQ(data[RBTypeCollision], bodies[2]);
    EXPECT_EQ(table[RBTypeRaycast], &shapes[1]);
    EXPECT_EQ(table[RBTypeDetail], nullptr);
    EXPECT_EQ(table[4], &marker); // untouched
    const pf::PackShape* only[5] = {};
    mapShapesToRigidBodyKinds(block.container, bodies, only);
    EXPECT_EQ(only[RBTypeRaycast], &shapes[1]);
}

TEST(RigidBodyFactory, KitBodyKeepsItsKindInProperty8193)
{
    Platform::Physics::ScriptedSystem system;
    Platform::Physics::World* world = system.createWorld({});
    ASSERT_NE(world, nullptr);
    const pf::PackShape shape = box(1, 1, 1);
    RigidBodyDescription d = describeBodyForShape(4.0f, &shape, 2, nullptr);
    d.rigidBodyType = 3;
    Platform::Physics::Body* body = createKitBody(system, *world, d);
    ASSERT_NE(body, nullptr);
    uint64_t value = 0;
    ASSERT_TRUE(body->property(kRigidBodyTypeProperty, value));
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(body->quality(), kKitQualityFixed);
    EXPECT_EQ(body->motionType(), Platform::Physics::MotionType::Fixed);
    world->destroyBody(body);
    world->removeReference();
}
