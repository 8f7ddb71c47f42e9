// The physics contract suite on the Bullet back end, and a box coming to rest on a floor.
#include "Platform/Physics/Bullet/BulletPhysics.h"
#include "Platform/Physics/tests/PhysicsContractSuite.h"

#include <algorithm>
#include <cmath>

namespace
{

using namespace Platform::Physics;

struct BulletTraits
{
    static System* create() { return createBulletSystem(); }
    static void destroy(System* system) { destroyBulletSystem(system); }
    static void scriptRayHits(System&, const RayHit*, int32_t) {} // Bullet computes them
    static void scriptOverlaps(System&, Phantom&, Body* const*, int32_t) {}
    static void scriptClosestPoints(System&, const ClosestPoint*, int32_t) {}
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

TEST_F(BulletWorldTest, RaysHitAHeightfieldWhereItsCallbackSays)
{
    // h(x, z) = x / 2 over 9 x 9 samples 2 m apart, the body at (10, 0, 10).
    HeightfieldDescription description;
    description.samplesX = 9;
    description.samplesZ = 9;
    description.scaleX = 2.0f;
    description.scaleZ = 2.0f;
    description.height = [](void*, int32_t x, int32_t) { return 0.5f * static_cast<float>(x); };
    Shape* shape = m_system->createHeightfield(description);
    ASSERT_NE(shape, nullptr);
    Body* ground = body(shape, MotionType::Fixed, 10, 0, 10);
    shape->removeReference();
    m_world->addBody(ground);
    const struct
    {
        float localX, localZ;
    } cases[] = {{0.0f, 0.0f}, {3.0f, 5.0f}, {8.5f, 1.0f}, {15.0f, 15.0f}};
    for (const auto& c : cases)
    {
        // Height at local x is x / 4 (x / 2 per 2 m sample spacing).
        const float expected = c.localX / 4.0f;
        const float from[3] = {10 + c.localX, 20, 10 + c.localZ};
        const float to[3] = {10 + c.localX, -20, 10 + c.localZ};
        ClosestHit closest;
        m_world->castRay(from, to, closest);
        ASSERT_EQ(closest.best.body, ground) << c.localX << "," << c.localZ;
        EXPECT_NEAR(20.0f - 40.0f * closest.best.fraction, expected, 1e-3f)
            << c.localX << "," << c.localZ;
    }
    const float outsideFrom[3] = {5, 20, 5};
    const float outsideTo[3] = {5, -20, 5};
    ClosestHit outside;
    m_world->castRay(outsideFrom, outsideTo, outside);
    EXPECT_EQ(outside.best.body, nullptr) << "beside the field";
}

struct FloorContacts final : ContactListener
{
    bool disable = false;
    int32_t calls = 0;
    float normalY = 0.0f;
    void contactAdded(ContactEvent& event) override
    {
        ++calls;
        float n[3];
        event.normal(n);
        // Seen from the box: the floor pushes up.
        normalY = event.bodyA().motionType() == MotionType::Fixed ? -n[1] : n[1];
        if (disable)
            event.disable();
    }
};

TEST_F(BulletWorldTest, ContactListenersSeeContactsAndMayDisableThem)
{
    const float floorHalf[3] = {10.0f, 0.5f, 10.0f};
    Shape* floorShape = m_system->createBox(floorHalf);
    Body* floor = body(floorShape, MotionType::Fixed, 0, -0.5f, 0);
    floorShape->removeReference();
    Body* kept = body(m_box, MotionType::BoxInertia, -3, 1, 0);
    Body* dropped = body(m_box, MotionType::BoxInertia, 3, 1, 0);
    FloorContacts keep, drop;
    drop.disable = true;
    kept->addContactListener(&keep);
    dropped->addContactListener(&drop);
    Body* all[3] = {floor, kept, dropped};
    m_world->addBodies(all, 3);
    steps(120, 1.0f / 60.0f);
    float where[3];
    kept->position(where);
    EXPECT_NEAR(where[1], 0.5f, 0.05f) << "an enabled contact holds the box up";
    EXPECT_GT(keep.calls, 0);
    EXPECT_NEAR(keep.normalY, 1.0f, 1e-3f);
    dropped->position(where);
    EXPECT_LT(where[1], -2.0f) << "a disabled contact lets the box fall through";
    EXPECT_GT(drop.calls, 0);
}

struct WordFilter final : CollisionFilter
{
    // Bodies whose filter words share no bit pass through each other.
    bool isCollisionEnabled(const Body& a, const Body& b) const override
    {
        return (a.filterWord() & b.filterWord()) != 0;
    }
};

TEST_F(BulletWorldTest, CollisionFilterAndPerBodyRefresh)
{
    WordFilter filter;
    m_world->setCollisionFilter(&filter);
    const float floorHalf[3] = {10.0f, 0.5f, 10.0f};
    Shape* floorShape = m_system->createBox(floorHalf);
    Body* floor = body(floorShape, MotionType::Fixed, 0, -0.5f, 0);
    floorShape->removeReference();
    floor->setFilterWord(1);
    Body* solid = body(m_box, MotionType::BoxInertia, -3, 0.49f, 0);
    solid->setFilterWord(1);
    Body* ghost = body(m_box, MotionType::BoxInertia, 3, 0.49f, 0);
    ghost->setFilterWord(2);
    Body* all[3] = {floor, solid, ghost};
    m_world->addBodies(all, 3);
    steps(30, 1.0f / 60.0f);
    float where[3];
    solid->position(where);
    EXPECT_NEAR(where[1], 0.5f, 0.05f);
    ghost->position(where);
    EXPECT_LT(where[1], -0.5f) << "filtered out: falls through the floor";

    // Changing the solid box's word takes effect at its refresh.
    solid->setFilterWord(2);
    m_world->refreshFilter(*solid);
    steps(30, 1.0f / 60.0f);
    solid->position(where);
    EXPECT_LT(where[1], -0.5f);
    m_world->setCollisionFilter(nullptr);
}

TEST_F(BulletWorldTest, BallJointHoldsAPendulumUntilItBreaks)
{
    const float pivot[3] = {0, 5, 0};
    Body* held = body(m_sphere, MotionType::BoxInertia, 1, 5, 0);
    Body* breaking = body(m_sphere, MotionType::BoxInertia, 11, 5, 0);
    Body* both[2] = {held, breaking};
    m_world->addBodies(both, 2);
    ConstraintDescription description;
    description.a = held;
    std::copy(pivot, pivot + 3, description.pivot);
    Constraint* rope = m_world->addConstraint(description);
    description.a = breaking;
    description.pivot[0] = 10;
    description.breakingImpulse = 0.01f; // far below what holding 1 kg needs
    Constraint* thread = m_world->addConstraint(description);
    steps(60, 1.0f / 60.0f);
    float where[3];
    held->position(where);
    const float dx = where[0] - pivot[0], dy = where[1] - pivot[1], dz = where[2] - pivot[2];
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0f, 0.02f) << "swings at length 1";
    EXPECT_LT(where[1], 4.9f) << "it swung down";
    EXPECT_FALSE(rope->isBroken());
    EXPECT_TRUE(thread->isBroken());
    breaking->position(where);
    EXPECT_LT(where[1], 0.5f) << "a broken joint lets its body fall freely";
}

struct Bouncer final : ContactListener
{
    int32_t calls = 0;
    void contactAdded(ContactEvent& event) override
    {
        ++calls;
        Body& box = event.bodyA().motionType() == MotionType::Fixed ? event.bodyB() : event.bodyA();
        const float up[3] = {0, 3, 0};
        box.setLinearVelocity(up);
    }
};

TEST_F(BulletWorldTest, VelocitiesChangedInAContactListenerReachTheSolver)
{
    const float floorHalf[3] = {10.0f, 0.5f, 10.0f};
    Shape* floorShape = m_system->createBox(floorHalf);
    Body* floor = body(floorShape, MotionType::Fixed, 0, -0.5f, 0);
    floorShape->removeReference();
    Body* box = body(m_box, MotionType::BoxInertia, 0, 0.6f, 0);
    Bouncer bouncer;
    box->addContactListener(&bouncer);
    Body* both[2] = {floor, box};
    m_world->addBodies(both, 2);
    float highest = 0.0f;
    for (int32_t i = 0; i < 40; ++i)
    {
        steps(1, 1.0f / 60.0f);
        float where[3];
        box->position(where);
        highest = std::max(highest, where[1]);
    }
    EXPECT_GT(bouncer.calls, 0);
    EXPECT_GT(highest, 0.8f) << "thrown up from the contact";
}

struct Slippery final : ContactListener
{
    float seen = -1.0f;
    void contactAdded(ContactEvent& event) override
    {
        seen = event.friction();
        event.setFriction(0.0f);
    }
};

TEST_F(BulletWorldTest, ContactListenersRecomputeFriction)
{
    const float floorHalf[3] = {50.0f, 0.5f, 50.0f};
    Shape* floorShape = m_system->createBox(floorHalf);
    Body* floor = body(floorShape, MotionType::Fixed, 0, -0.5f, 0);
    floorShape->removeReference();
    Body* rough = body(m_box, MotionType::BoxInertia, 0, 0.5f, -3);
    Body* slick = body(m_box, MotionType::BoxInertia, 0, 0.5f, 3);
    Slippery slippery;
    slick->addContactListener(&slippery);
    Body* all[3] = {floor, rough, slick};
    m_world->addBodies(all, 3);
    const float push[3] = {4, 0, 0};
    rough->setLinearVelocity(push);
    slick->setLinearVelocity(push);
    steps(30, 1.0f / 60.0f);
    float roughV[3], slickV[3];
    rough->linearVelocity(roughV);
    slick->linearVelocity(slickV);
    EXPECT_NEAR(slippery.seen, 0.25f, 1e-4f) << "Bullet's default 0.5 x 0.5";
    EXPECT_NEAR(slickV[0], 4.0f, 0.05f) << "no friction: keeps sliding";
    // 0.25 x 9.8 m/s^2 for half a second takes about 1.2 m/s off.
    EXPECT_NEAR(roughV[0], 4.0f - 0.25f * 9.8f * 0.5f, 0.15f) << "default friction slows it";
}

struct MassScaler final : ContactListener
{
    float own = 1.0f, other = 1.0f;
    Body* self = nullptr;
    void contactAdded(ContactEvent& event) override
    {
        if (&event.bodyA() == self)
            event.setInverseMassScale(own, other);
        else
            event.setInverseMassScale(other, own);
    }
};

TEST_F(BulletWorldTest, ContactListenersScaleTheBodiesInverseMasses)
{
    // A box at 5 m/s meets an equal box at rest, without gravity; restitution is 0.
    const struct
    {
        float own, other;
        float movingLow, movingHigh, hitLow, hitHigh;
        const char* what;
    } cases[] = {
        {1, 1, 2.0f, 3.0f, 2.0f, 3.0f, "unscaled: they share the momentum"},
        {0, 1, 4.9f, 5.1f, 4.9f, 5.6f, "the mover is not slowed, the other is pushed along"},
        {1, 0, -0.1f, 0.1f, -0.05f, 0.05f, "the other does not move: the mover stops"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Body* moving = body(m_box, MotionType::BoxInertia, -2, 0, 0);
        Body* hit = body(m_box, MotionType::BoxInertia, 0, 0, 0);
        moving->setGravityFactor(0.0f);
        hit->setGravityFactor(0.0f);
        moving->setDeactivationEnabled(false);
        hit->setDeactivationEnabled(false);
        MassScaler scaler;
        scaler.own = c.own;
        scaler.other = c.other;
        scaler.self = moving;
        moving->addContactListener(&scaler);
        Body* both[2] = {moving, hit};
        m_world->addBodies(both, 2);
        const float toward[3] = {5, 0, 0};
        moving->setLinearVelocity(toward);
        steps(30, 1.0f / 60.0f);
        float movingV[3], hitV[3];
        moving->linearVelocity(movingV);
        hit->linearVelocity(hitV);
        EXPECT_GE(movingV[0], c.movingLow);
        EXPECT_LE(movingV[0], c.movingHigh);
        EXPECT_GE(hitV[0], c.hitLow);
        EXPECT_LE(hitV[0], c.hitHigh);
        m_world->removeBodies(both, 2);
        moving->removeContactListener(&scaler);
        m_world->destroyBody(moving);
        m_world->destroyBody(hit);
    }
}

TEST_F(BulletWorldTest, AScaledContactStillHoldsABoxUp)
{
    const float floorHalf[3] = {10.0f, 0.5f, 10.0f};
    Shape* floorShape = m_system->createBox(floorHalf);
    Body* floor = body(floorShape, MotionType::Fixed, 0, -0.5f, 0);
    floorShape->removeReference();
    Body* box = body(m_box, MotionType::BoxInertia, 0, 1, 0);
    MassScaler scaler;
    scaler.own = 0.5f;
    scaler.other = 0.0f;
    scaler.self = box;
    box->addContactListener(&scaler);
    Body* both[2] = {floor, box};
    m_world->addBodies(both, 2);
    steps(180, 1.0f / 60.0f);
    float where[3], velocity[3];
    box->position(where);
    box->linearVelocity(velocity);
    EXPECT_NEAR(where[1], 0.5f, 0.05f);
    EXPECT_NEAR(velocity[1], 0.0f, 0.05f);
    m_world->removeBodies(both, 2);
    box->removeContactListener(&scaler);
}

TEST_F(BulletWorldTest, CapsulesAndCylindersLieAlongTheirSegments)
{
    // Along x from -1 to 1, radius 0.25: a downward ray at x = 1.1 meets the rounded end, one at
    // z = 1.1 misses; the cylinder's flat end stops at x = 1.
    const float a[3] = {1, 0, 0}, b[3] = {-1, 0, 0};
    struct Case
    {
        bool capsule;
        float x, z;
        bool hit;
    };
    const Case cases[] = {{true, 1.1f, 0.0f, true},  {true, 0.0f, 1.1f, false},
                          {true, 0.0f, 0.0f, true},  {false, 1.1f, 0.0f, false},
                          {false, 0.9f, 0.0f, true}, {false, 0.0f, 0.3f, false}};
    for (const Case& c : cases)
    {
        Shape* shape = c.capsule ? m_system->createCapsule(a, b, 0.25f)
                                 : m_system->createCylinder(a, b, 0.25f, 0.0f);
        ASSERT_NE(shape, nullptr);
        const float from[3] = {c.x, 5.0f, c.z}, to[3] = {c.x, -5.0f, c.z};
        RayHit hit{nullptr, 1.0f, {0, 0, 0}};
        EXPECT_EQ(m_system->castRayLocal(*shape, from, to, hit), c.hit)
            << c.capsule << " " << c.x << " " << c.z;
        shape->removeReference();
    }
}

TEST_F(BulletWorldTest, SimpleMeshesAreHitOnTheirTriangles)
{
    const float vertices[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}};
    const int32_t triangles[2][3] = {{0, 3, 1}, {1, 3, 2}};
    Shape* mesh = m_system->createSimpleMesh({vertices, 4, triangles, 2});
    ASSERT_NE(mesh, nullptr);
    const float from[3] = {1.5f, 5.0f, 1.5f}, to[3] = {1.5f, -5.0f, 1.5f};
    RayHit hit{nullptr, 1.0f, {0, 0, 0}};
    ASSERT_TRUE(m_system->castRayLocal(*mesh, from, to, hit));
    EXPECT_EQ(hit.shapeKey, 1u);
    EXPECT_NEAR(hit.fraction, 0.5f, 1e-3f);
    mesh->removeReference();
    Shape* empty = m_system->createSimpleMesh({vertices, 4, nullptr, 0});
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(m_system->castRayLocal(*empty, from, to, hit));
    empty->removeReference();
}

} // namespace physics_contract
