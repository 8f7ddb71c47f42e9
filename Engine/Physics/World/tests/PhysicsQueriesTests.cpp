#include "Engine/Physics/World/PhysicsQueries.h"

#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/RigidBodyFactory.h"
#include "Engine/Physics/World/SpherePhantomObject.h"
#include "Platform/Physics/Bullet/BulletPhysics.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <memory>

using namespace km;
using Platform::Physics::Body;
using Platform::Physics::BodyDescription;
using Platform::Physics::MotionType;
using Platform::Physics::RayHit;
using Platform::Physics::ScriptedSystem;
using Platform::Physics::Shape;

namespace
{

// An entity as the queries see it: its body-info record, a scripted ray answer, a water probe
// and a completion that writes a marker material.
class FakeOwner final : public PhysicsBodyOwner
{
public:
    explicit FakeOwner(uint32_t kind = PhysicsKind_Dynamic)
    {
        m_info.m_owner = this;
        m_info.m_physicsFlags = kind;
    }
    PhysicsEntityBodyInfo& bodyInfo() override { return m_info; }
    uint32_t castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query) override
    {
        ++m_casts;
        m_lastQuery = query;
        if (m_fraction < 0.0f)
            return 0;
        hits[0].m_fraction = m_fraction;
        return 1;
    }
    void completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery&, const Vec4* rayEnd) override
    {
        hit.m_material = 0xC0DE;
        m_rayEnd = *rayEnd;
    }
    bool getWaterProbe(AxisAlignedBox& box, float& upper, float& lower) const override
    {
        if (!m_water)
            return false;
        box.min = Vec3{-10, 0, -10, 0};
        box.max = Vec3{10, 2, 10, 0};
        upper = 2.0f;
        lower = 0.0f;
        return true;
    }
    void attach(Body* body) { body->setUserData(reinterpret_cast<uintptr_t>(&m_info)); }

    PhysicsEntityBodyInfo m_info;
    float m_fraction = -1.0f;
    bool m_water = false;
    int m_casts = 0;
    PhysicsRayQuery m_lastQuery;
    Vec4 m_rayEnd{};
};

class PhysicsQueriesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setPhysicsKitBackEnd(&m_system));
        acquireHavokSystem(1);
        PhysicsWorldCreateInfo info;
        info.realm = kClientRealm;
        m_manager = std::make_unique<HavokPhysicsManager>(info, nullptr, nullptr);
        m_sphere = m_system.createSphere(1.0f);
    }
    void TearDown() override
    {
        m_manager.reset();
        m_sphere->removeReference();
        releaseHavokSystem();
        EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
    }
    Body* body(MotionType motion)
    {
        BodyDescription d;
        d.shape = m_sphere;
        d.motion = motion;
        Body* b = m_manager->getKitWorld()->createBody(d);
        m_manager->getKitWorld()->addBody(b);
        return b;
    }

    ScriptedSystem m_system;
    std::unique_ptr<HavokPhysicsManager> m_manager;
    Shape* m_sphere = nullptr;
};

} // namespace

TEST(RayCastHitRecord, DefaultsAndTypeNames)
{
    RayCastHit hit;
    EXPECT_EQ(hit.entity, nullptr);
    EXPECT_EQ(hit.material, 0u);
    EXPECT_EQ(hit.partIdA, -1);
    EXPECT_EQ(hit.partIdB, -1);
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_EQ(alignof(RayCastHit), 16u);

    struct Case
    {
        int32_t type;
        const char* name;
    };
    const Case cases[] = {{RBTypeCollision, "collision"},
                          {RBTypeDetail, "detail"},
                          {RBTypeCharacter, "characterCollision"},
                          {RBTypeRaycast, "raycast"},
                          {RBTypeGroup, "<unknown>"},
                          {-1, "<unknown>"}};
    for (const Case& c : cases)
        EXPECT_STREQ(getRigidBodyTypeName(c.type), c.name) << c.type;
    EXPECT_EQ(findMaterialProperty(nullptr, nullptr), nullptr);
}

TEST_F(PhysicsQueriesTest, HitsFillFromKitHitsOnlyWhenAnEntityIsBehindThem)
{
    Body* b = body(MotionType::Fixed);
    setRigidBodyType(b, -2);
    uint64_t value = 0;
    ASSERT_TRUE(b->property(kRigidBodyTypeProperty, value));
    EXPECT_EQ(value, ~uint64_t(0) - 1); // sign-extended

    RayCastHit hit;
    hit.fraction = 0.75f;
    hit.partIdA = 9;
    RayHit kit{b, 0.25f, {0, 1, 0}};
    kit.chain.push(3);
    kit.chain.push(4);
    const Vec4 from{0, 4, 0, 0};
    const Vec4 to{0, 0, 0, 0};
    hit.setFromHavokHit(&kit, from, to); // no user data: nothing but the entity written
    EXPECT_EQ(hit.entity, nullptr);
    EXPECT_EQ(hit.fraction, 0.75f);
    EXPECT_EQ(hit.partIdA, 9);
    hit.setFromHavokHit(nullptr, from, to);
    EXPECT_EQ(hit.fraction, 0.75f);

    FakeOwner owner;
    owner.attach(b);
    hit.setFromHavokHit(&kit, from, to);
    EXPECT_EQ(hit.entity, &owner);
    EXPECT_EQ(hit.fraction, 0.25f);
    EXPECT_EQ(hit.position.y, 3.0f);
    EXPECT_EQ(hit.normal.y, 1.0f);
    EXPECT_EQ(hit.partIdA, 3);
    EXPECT_EQ(hit.partIdB, 4);
    EXPECT_EQ(hit.material, 0xC0DEu);
    EXPECT_EQ(owner.m_rayEnd.y, 0.0f);
}

TEST_F(PhysicsQueriesTest, RayCastsAndWaterHeightsGoThroughTheTarget)
{
    Vec4 point{};
    EXPECT_FALSE(m_manager->rayCast(Vec4{0, 10, 0, 0}, Vec4{0, 0, 0, 0}, point));
    EXPECT_EQ(m_manager->getWaterHeight(Vec4{0, 5, 0, 0}), kNoWaterHeight);

    FakeOwner target;
    m_manager->setRayCastTarget(&target, nullptr);
    EXPECT_FALSE(m_manager->rayCast(Vec4{0, 10, 0, 0}, Vec4{0, 0, 0, 0}, point));
    target.m_fraction = 0.25f;
    EXPECT_TRUE(m_manager->rayCast(Vec4{0, 10, 0, 0}, Vec4{0, 0, 0, 0}, point));
    EXPECT_EQ(point.y, 7.5f);
    EXPECT_EQ(target.m_lastQuery.m_maxHits, 1u);

    // A target without water answers none; with water the box decides before any ray.
    EXPECT_EQ(m_manager->getWaterHeight(Vec4{0, 5, 0, 0}), kNoWaterHeight);
    target.m_water = true;
    target.m_casts = 0;
    EXPECT_EQ(m_manager->getWaterHeight(Vec4{10.001f, 1, 0, 0}), kNoWaterHeight);
    EXPECT_EQ(m_manager->getWaterHeight(Vec4{0, 1, -10.5f, 0}), kNoWaterHeight);
    EXPECT_EQ(target.m_casts, 0);
    // Above the box in y but inside in x and z: cast from the upper to the lower height.
    EXPECT_EQ(m_manager->getWaterHeight(Vec4{10, 50, 3, 0}), 1.5f);
    EXPECT_EQ(target.m_casts, 1);
    EXPECT_EQ(target.m_lastQuery.m_start.y, 2.0f);
    EXPECT_EQ(target.m_lastQuery.m_end.y, 0.0f);
    EXPECT_EQ(target.m_lastQuery.m_start.z, 3.0f);
    // The probe asks for the detailed geometry, one hit, and lets no material through.
    EXPECT_EQ(target.m_lastQuery.m_flags, PhysicsRayFlag_Detailed);
    EXPECT_EQ(target.m_lastQuery.m_materialMask, 0u);
    EXPECT_EQ(target.m_lastQuery.m_maxHits, 1u);
    target.m_fraction = -1.0f;
    EXPECT_EQ(m_manager->getWaterHeight(Vec4{0, 1, 0, 0}), kNoWaterHeight);
    m_manager->setRayCastTarget(nullptr, nullptr);
}

TEST_F(PhysicsQueriesTest, ShapeCastsTakeTheNearestAcceptableHit)
{
    Body* moving = body(MotionType::BoxInertia);
    Body* fixed = body(MotionType::Fixed);
    FakeOwner dynamicOwner(PhysicsKind_Dynamic);
    FakeOwner staticOwner(PhysicsKind_Static);
    dynamicOwner.attach(moving);
    staticOwner.attach(fixed);
    // Reported out of order: the sweep sorts them.
    const RayHit hits[2] = {RayHit{fixed, 0.5f, {0, 1, 0}}, RayHit{moving, 0.25f, {0, 1, 0}}};
    m_system.setRayHits(hits, 2);

    std::unique_ptr<PhysicsPhantomObject> caster(m_manager->createSpherePhantomObject(0.5f));
    ASSERT_NE(caster, nullptr);
    const Vec4 start{0, 8, 0, 0};
    const Vec4 target{0, 0, 0, 0};
    Vec4 point{};
    PhysicsBodyOwner* hitEntity = nullptr;
    EXPECT_TRUE(m_manager->shapeCastFrom(nullptr, caster.get(), start, target, point, false,
                                         nullptr, &hitEntity));
    EXPECT_EQ(point.y, 6.0f);
    EXPECT_EQ(hitEntity, &dynamicOwner);
    LinearTransform at;
    caster->getTransform(&at);
    EXPECT_EQ(at.trans.y, 8.0f); // moved to the start out of the world

    EXPECT_TRUE(m_manager->shapeCastFrom(nullptr, caster.get(), start, target, point, true, nullptr,
                                         &hitEntity));
    EXPECT_EQ(point.y, 4.0f);
    EXPECT_EQ(hitEntity, &staticOwner);

    // The only acceptable hit is on an ignored entity: no hit, outputs untouched.
    PhysicsBodyOwner* const ignore[2] = {nullptr, &staticOwner};
    point.y = -1.0f;
    EXPECT_FALSE(m_manager->shapeCast(nullptr, caster.get(), target, point, true, ignore));
    EXPECT_EQ(point.y, -1.0f);
    EXPECT_TRUE(m_manager->shapeCast(nullptr, caster.get(), target, point, false, ignore));
    EXPECT_EQ(point.y, 6.0f);

    // Hits on what is not a body (phantoms) pass the fixed-only rule; dynamic bodies do not.
    EXPECT_TRUE(isShapeCastHitAcceptable(nullptr, true, ignore));
    EXPECT_FALSE(isShapeCastHitAcceptable(moving, true, nullptr));
    EXPECT_TRUE(isShapeCastHitAcceptable(moving, false, nullptr));
}

TEST_F(PhysicsQueriesTest, SpherePhantomMembershipAndRadius)
{
    Platform::Physics::World* world = m_manager->getKitWorld();
    auto* sphere = static_cast<SpherePhantomObject*>(m_manager->createSpherePhantomObject(2.0f));
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->getShape()->userData(), ~uintptr_t(0));
    EXPECT_EQ(sphere->bits() & 0xF, 8u);
    EXPECT_EQ(sphere->getCollidable(), sphere->getPhantom());
    EXPECT_FALSE(sphere->isInWorld());
    sphere->removeFromWorld(); // not in the world: nothing
    EXPECT_EQ(world->statistics().phantoms, 0);
    sphere->addToWorld();
    sphere->addToWorld();
    EXPECT_TRUE(sphere->isInWorld());
    EXPECT_EQ(world->statistics().phantoms, 1);
    sphere->setCollisionFilterInfo(0x10005);
    EXPECT_EQ(sphere->collisionFilterInfo(), 0x10005u);

    // A new radius reaches the phantom only at the next move.
    Platform::Physics::Phantom* before = sphere->getPhantom();
    sphere->setRadius(3.0f);
    EXPECT_EQ(sphere->getRadius(), 3.0f);
    EXPECT_EQ(sphere->getPhantom(), before);
    float min[3];
    float max[3];
    sphere->getPhantom()->shape()->localBounds(min, max);
    EXPECT_NEAR(max[0], 2.0f, 0.1f);
    LinearTransform at = LinearTransform::identity();
    at.trans = Vec3{1, 2, 3, 1};
    sphere->setPosition(at);
    sphere->getPhantom()->shape()->localBounds(min, max);
    EXPECT_NEAR(max[0], 3.0f, 0.1f);
    EXPECT_TRUE(sphere->isInWorld());
    EXPECT_EQ(world->statistics().phantoms, 1);
    LinearTransform out;
    sphere->getTransform(&out);
    EXPECT_EQ(out.trans.z, 3.0f);

    // Destroying it in the world takes the phantom out first.
    delete sphere;
    EXPECT_EQ(world->statistics().phantoms, 0);
    PhysicsPhantomObject* outside = m_manager->createSpherePhantomObject(1.0f);
    outside->removeFromWorld();
    delete outside;
}

TEST(PhysicsQueriesBullet, EffectBodiesInABoxAreTheStaticAndDynamicEntities)
{
    Platform::Physics::System* bullet = Platform::Physics::createBulletSystem();
    ASSERT_TRUE(setPhysicsKitBackEnd(bullet));
    acquireHavokSystem(1);
    {
        PhysicsWorldCreateInfo info;
        info.realm = kClientRealm;
        HavokPhysicsManager manager(info, nullptr, nullptr);
        Platform::Physics::World* effect = manager.getEffectKitWorld();
        ASSERT_NE(effect, nullptr);
        Shape* sphere = bullet->createSphere(0.5f);
        FakeOwner owners[4] = {FakeOwner(PhysicsKind_Static), FakeOwner(PhysicsKind_Dynamic),
                               FakeOwner(PhysicsKind_Phantom), FakeOwner(PhysicsKind_Static)};
        const float xs[4] = {0.0f, 1.0f, 2.0f, 50.0f};
        for (int i = 0; i < 4; ++i)
        {
            BodyDescription d;
            d.shape = sphere;
            d.motion = MotionType::Fixed;
            d.position[0] = xs[i];
            Body* b = effect->createBody(d);
            owners[i].attach(b);
            effect->addBody(b);
        }
        sphere->removeReference();
        qvstl::vector<PhysicsBodyOwner*> found;
        found.push_back(nullptr); // emptied first
        AxisAlignedBox box;
        box.min = Vec3{-1, -1, -1, 0};
        box.max = Vec3{3, 1, 1, 0};
        EXPECT_FALSE(manager.findEffectBodiesInBox(box, found));
        ASSERT_EQ(found.size(), 2u);
        EXPECT_TRUE((found[0] == &owners[0] && found[1] == &owners[1]) ||
                    (found[0] == &owners[1] && found[1] == &owners[0]));
        EXPECT_EQ(effect->statistics().phantoms, 0);
        box.min = Vec3{100, 100, 100, 0};
        box.max = Vec3{101, 101, 101, 0};
        EXPECT_TRUE(manager.findEffectBodiesInBox(box, found));
        EXPECT_TRUE(found.empty());
    }
    releaseHavokSystem();
    EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
    Platform::Physics::destroyBulletSystem(bullet);
}
