// The water physics entity over the scripted back end: rays that pass water, misses at fraction
// 1, material ids and records, the effect copy by realm and the water-height cast.
#include "Engine/Physics/Entities/WaterPhysicsEntity.h"

#include "PhysicsEntityFixture.h"

namespace
{

using Platform::Physics::RayHit;

class WaterPhysicsEntityTest : public PhysicsEntityTest
{
protected:
    void SetUp() override
    {
        PhysicsEntityTest::SetUp();
        // Two shape keys: key 0 uses slot 1; material ids 0x5, 0x2.
        data.word(28, 2);
        data.point(32, 80);
        data.word(40, 2);
        data.point(44, 96);
        data.floats(52, {1.0f});
        data.engine[80] = 1;
        data.engine[81] = 0;
        data.word(96, 0x5);
        data.word(100, 0x2);
    }
    void useGrid(TestMaterialGrid& materials, int32_t realm)
    {
        m_manager.reset();
        PhysicsWorldCreateInfo create;
        create.realm = realm;
        create.flag2 = 1;
        create.createEffectWorld = true;
        m_manager = std::make_unique<HavokPhysicsManager>(create, materials.grid.get(), nullptr);
    }
    std::unique_ptr<WaterPhysicsEntity> water(HavokPhysicsData* physics)
    {
        WaterCreateInfo create;
        create.m_manager = m_manager.get();
        create.m_physicsData = physics;
        create.m_rigidBody = body(MotionType::Fixed, 0.0f);
        auto entity = std::make_unique<WaterPhysicsEntity>(EntityCreationInfo{}, create);
        create.m_rigidBody->removeReference(); // the factory drops its own
        return entity;
    }
    void script(float fraction)
    {
        const RayHit hit{nullptr, fraction, {0, 1, 0}};
        m_system.setRayHits(&hit, 1);
    }
    TestPhysicsData data;
};

TEST_F(WaterPhysicsEntityTest, RaysWithFlagFourPassAndFractionOneIsAMiss)
{
    TestMaterialGrid materials(8);
    useGrid(materials, kClientRealm);
    auto w = water(data.data);
    EXPECT_EQ(w->kind(), PhysicsKind_Water);
    EXPECT_EQ(w->getMass(), 0.0f);
    EXPECT_TRUE(w->isStaticOrInactive());
    PhysicsRayQuery query;
    PhysicsRayHit hit;
    script(1.0f);
    EXPECT_EQ(w->castRay(&hit, query), 0u);
    script(0.3f);
    query.m_flags = 0x4;
    EXPECT_EQ(w->castRay(&hit, query), 0u);
    query.m_flags = 0x2;
    hit.m_shapeKey = 77;
    ASSERT_EQ(w->castRay(&hit, query), 1u);
    EXPECT_FLOAT_EQ(hit.m_fraction, 0.3f);
    EXPECT_EQ(hit.m_material, 0x5u); // the id itself
    EXPECT_EQ(hit.m_shapeKey, 77);   // left as the caller set it
    query.m_flags = 0;
    ASSERT_EQ(w->castRay(&hit, query), 1u);
    EXPECT_EQ(hit.m_material, reinterpret_cast<uintptr_t>(materials.pairs[5]));
}

TEST_F(WaterPhysicsEntityTest, EveryKeyAnswersKeyZerosMaterial)
{
    TestMaterialGrid materials(8);
    useGrid(materials, kClientRealm);
    auto w = water(data.data);
    for (uint32_t key : {0u, 1u, 9u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(w->getMaterial(key), materials.pairs[2]) << key;
        EXPECT_EQ(w->getMaterialId(key), 0x5u) << key;
    }
    // Without shape keys: the record of id 0.
    data.word(28, 0);
    auto bare = water(data.data);
    EXPECT_EQ(bare->getMaterial(3), materials.pairs[0]);
}

TEST_F(WaterPhysicsEntityTest, TheEffectCopyIsMadeOnClientsOnly)
{
    struct Case
    {
        int32_t realm;
        bool copy;
    };
    for (const Case& c : {Case{kServerRealm, false}, Case{kClientRealm, true}})
    {
        TestMaterialGrid materials(2);
        useGrid(materials, c.realm);
        auto w = water(data.data);
        w->addToWorld();
        m_manager->flushWorldChanges();
        EXPECT_TRUE(w->isInWorld());
        EXPECT_EQ(w->getRigidBody()->filterWord(), 11u);
        EXPECT_EQ(w->getRigidBody()->motionType(), MotionType::Fixed);
        Platform::Physics::World* effect = m_manager->getEffectKitWorld();
        EXPECT_EQ(effect != nullptr, c.copy);
        EXPECT_EQ(w->effectProxyBody() != nullptr, c.copy) << c.realm;
        if (c.copy)
        {
            EXPECT_EQ(w->effectProxyBody()->world(), effect);
            EXPECT_EQ(w->effectProxyBody()->filterWord(), 11u);
        }
        w->removeFromWorld();
        m_manager->flushWorldChanges();
        EXPECT_FALSE(w->isInWorld());
        EXPECT_EQ(w->effectProxyBody(), nullptr);
    }
}

TEST_F(WaterPhysicsEntityTest, WaterHeightCastsDownThroughTheBox)
{
    TestMaterialGrid materials(8);
    useGrid(materials, kClientRealm);
    auto w = water(data.data); // a unit sphere: box -1..1
    script(0.25f);
    EXPECT_FLOAT_EQ(w->waterHeightAt(Vec4{0.5f, 40.0f, -0.5f, 1.0f}), 0.5f);
    EXPECT_FLOAT_EQ(w->waterHeightAt(Vec4{1.0f, -9.0f, 1.0f, 1.0f}), 0.5f); // bounds inclusive
    EXPECT_EQ(w->waterHeightAt(Vec4{1.5f, 0.0f, 0.0f, 1.0f}), kNoWaterLevel);
    EXPECT_EQ(w->waterHeightAt(Vec4{0.0f, 0.0f, -1.01f, 1.0f}), kNoWaterLevel);
    // Through the manager as its ray-cast target.
    m_manager->setRayCastTarget(w.get(), nullptr);
    EXPECT_FLOAT_EQ(m_manager->getWaterHeight(Vec4{0.0f, 0.0f, 0.0f, 1.0f}), 0.5f);
    m_manager->setRayCastTarget(nullptr, nullptr);
    script(1.0f);
    EXPECT_EQ(w->waterHeightAt(Vec4{0.0f, 0.0f, 0.0f, 1.0f}), kNoWaterLevel);
}

} // namespace
