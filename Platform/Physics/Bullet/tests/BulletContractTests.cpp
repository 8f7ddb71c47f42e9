// The physics contract suite on the Bullet back end, and a box coming to rest on a floor.
#include "Platform/Physics/Bullet/BulletPhysics.h"
#include "Platform/Physics/tests/PhysicsContractSuite.h"

namespace
{

using namespace Platform::Physics;

struct BulletTraits
{
    static System* create() { return createBulletSystem(); }
    static void destroy(System* system) { destroyBulletSystem(system); }
    static void scriptRayHits(System&, const RayHit*, int32_t) {} // Bullet computes them
};

using BulletBackEnd = testing::Types<BulletTraits>;
} // namespace

namespace physics_contract
{
INSTANTIATE_TYPED_TEST_SUITE_P(Bullet, PhysicsContract, BulletBackEnd);

using BulletWorldTest = PhysicsContract<BulletTraits>;

TEST_F(BulletWorldTest, BoxComesToRestOnAFloor)
{
    const float floorHalf[3] = {10.0f, 0.5f, 10.0f};
    Shape* floorShape = m_system->createBox(floorHalf);
    Body* floor = body(floorShape, MotionType::Fixed, 0, -0.5f, 0);
    floorShape->removeReference();
    Body* box = body(m_box, MotionType::BoxInertia, 0, 3, 0, 2.0f);
    Body* both[2] = {floor, box};
    m_world->addBodies(both, 2);
    steps(240, 1.0f / 60.0f);
    float where[3], velocity[3];
    box->position(where);
    box->linearVelocity(velocity);
    EXPECT_NEAR(where[1], 0.5f, 0.05f) << "resting on the floor's top";
    EXPECT_NEAR(where[0], 0.0f, 0.01f);
    EXPECT_NEAR(velocity[1], 0.0f, 0.05f);
}

} // namespace physics_contract
