#include "Engine/Physics/Entities/StaticPhysicsEntity.h"
#include "PhysicsEntityFixture.h"

#include <vector>

using Platform::Physics::RayHit;

namespace
{

LinearTransform at(float x, float y = 0.0f, float z = 0.0f)
{
    LinearTransform t = LinearTransform::identity();
    t.trans = Vec3{x, y, z, 1.0f};
    return t;
}

float velocityX(const Body* b)
{
    float v[3];
    b->linearVelocity(v);
    return v[0];
}

float positionX(const Body* b)
{
    float p[3];
    b->position(p);
    return p[0];
}

class PhysicsEntityWorldTest : public PhysicsEntityTest
{
protected:
    void useServer()
    {
        m_manager.reset();
        PhysicsWorldCreateInfo server;
        server.realm = kServerRealm;
        m_manager = std::make_unique<HavokPhysicsManager>(server, nullptr, nullptr);
        m_manager->setDelayedWakeUp(false);
    }
    std::unique_ptr<PhysicsEntity> entity(int32_t motionClass, uint32_t flags = 0,
                                          float mass = 1.0f,
                                          MotionType motion = MotionType::BoxInertia)
    {
        // The kit reports a massless body as one that is not dynamic.
        if (mass == 0.0f)
            motion = MotionType::Fixed;
        PhysicsEntityCreateInfo create = info(body(motion, mass), motionClass);
        create.m_flags = flags;
        auto made =
            std::make_unique<PhysicsEntity>(EntityCreationInfo{}, create, PhysicsKind_Dynamic);
        made->bodyInfo().m_mass = mass;
        return made;
    }
};

} // namespace

TEST_F(PhysicsEntityWorldTest, TheMotionClassAndRealmTableThenLayerAndQualityOverrides)
{
    struct Case
    {
        int32_t realm;
        int32_t motionClass;
        uint32_t flags;
        float mass;
        bool added;
        MotionType motion;
        uint32_t layer;
        uint8_t quality;
        bool impactPushKept;
    };
    const Case cases[] = {
        {kClientRealm, 1, 0, 1.0f, true, MotionType::BoxInertia, 2, 4, false},
        {kClientRealm, 1, PhysicsFlag_LocallySimulated, 1.0f, true, MotionType::BoxInertia, 15, 4,
         false},
        {kClientRealm, 1, PhysicsFlag_LocallySimulated, 0.0f, true, MotionType::BoxInertia, 2, 4,
         false},
        {kServerRealm, 1, 0, 0.0f, true, MotionType::Fixed, 1, 0, true},
        {kServerRealm, 1, 0, 1.0f, true, MotionType::BoxInertia, 2, 4, false},
        {kClientRealm, 2, PhysicsFlag_Quality5, 1.0f, true, MotionType::Fixed, 1, 0, true},
        {kClientRealm, 3, 0, 1.0f, true, MotionType::BoxInertia, 2, 4, false},
        {kClientRealm, 4, 0, 1.0f, true, MotionType::Keyframed, 12, 1, false},
        {kClientRealm, 4, PhysicsFlag_Layer14, 1.0f, true, MotionType::Keyframed, 14, 1, false},
        {kServerRealm, 4, PhysicsFlag_Layer14, 1.0f, true, MotionType::BoxInertia, 14, 4, false},
        {kServerRealm, 5, 0, 1.0f, true, MotionType::Keyframed, 5, 1, false},
        // Bit 22 wins over bit 28 for the layer; bit 19 wins over 16, 18, 21 and 28 for quality.
        {kClientRealm, 5, PhysicsFlag_Layer7 | PhysicsFlag_Layer10, 1.0f, true,
         MotionType::Keyframed, 10, 3, false},
        {kClientRealm, 1,
         PhysicsFlag_Quality3 | PhysicsFlag_Quality6 | PhysicsFlag_Quality3b | PhysicsFlag_Layer7 |
             PhysicsFlag_Quality5,
         1.0f, true, MotionType::BoxInertia, 7, 5, false},
        {kClientRealm, 1, PhysicsFlag_Quality3 | PhysicsFlag_Quality6, 1.0f, true,
         MotionType::BoxInertia, 2, 6, false},
        {kClientRealm, 0, PhysicsFlag_Layer10, 1.0f, false, MotionType::BoxInertia, 10, 4, false},
        {kClientRealm, 6, 0, 1.0f, false, MotionType::BoxInertia, 1, 4, false},
    };
    for (const Case& c : cases)
    {
        if (c.realm == kServerRealm)
            useServer();
        auto e = entity(c.motionClass, c.flags | PhysicsFlag_ImpactPush, c.mass);
        Body* b = e->getRigidBody();
        e->addToWorld();
        const std::string at = std::to_string(c.realm) + "/" + std::to_string(c.motionClass) + "/" +
                               std::to_string(c.flags);
        EXPECT_EQ(b->isAdded(), c.added) << at;
        EXPECT_EQ(b->motionType(), c.motion) << at;
        EXPECT_EQ(b->filterWord(), c.layer) << at;
        EXPECT_EQ(b->quality(), c.quality) << at;
        EXPECT_EQ((e->physicsFlags() & PhysicsFlag_ImpactPush) != 0, c.impactPushKept) << at;
        if (c.added)
        {
            EXPECT_EQ(bodyInfoOf(b), &e->bodyInfo()) << at;
        }
        if (c.motionClass == 1)
        {
            EXPECT_EQ(b->eventFilter() & 0xB, 0xB) << at;
        }
        e.reset();
        if (c.realm == kServerRealm)
        {
            m_manager.reset();
            PhysicsWorldCreateInfo client;
            client.realm = kClientRealm;
            client.flag2 = 1;
            m_manager = std::make_unique<HavokPhysicsManager>(client, nullptr, nullptr);
            m_manager->setDelayedWakeUp(false);
        }
    }
}

TEST_F(PhysicsEntityWorldTest, EffectBodiesProxiesAndCharacterBodies)
{
    {
        auto e = entity(3);
        e->addToWorld();
        EXPECT_EQ(e->getRigidBody()->world(), m_manager->getEffectKitWorld());
    }
    // A proxy follows into the effect world keyframed (fixed for class 2); a character body
    // joins the main world with filter word 18 even when the main body stays out.
    Body* proxy = m_manager->getEffectKitWorld()->createBody(
        BodyDescription{m_sphere, MotionType::BoxInertia, 1.0f, {}});
    Body* character = body();
    BodyDescription placed{m_sphere, MotionType::BoxInertia, 1.0f, {3.0f, 0.0f, 0.0f}};
    PhysicsEntityCreateInfo create = info(m_manager->getKitWorld()->createBody(placed), 2);
    create.m_effectProxyBody = proxy;
    create.m_characterBody = character;
    {
        PhysicsEntity e(EntityCreationInfo{}, create, PhysicsKind_Static);
        e.addToWorld();
        EXPECT_EQ(proxy->world(), m_manager->getEffectKitWorld());
        EXPECT_EQ(proxy->motionType(), MotionType::Fixed);
        EXPECT_EQ(proxy->filterWord(), 1u);
        EXPECT_EQ(positionX(proxy), 3.0f);
        EXPECT_EQ(character->world(), m_manager->getKitWorld());
        EXPECT_EQ(character->filterWord(), 18u);
        EXPECT_EQ(positionX(character), 3.0f);
    }
    Body* lonelyCharacter = body();
    PhysicsEntityCreateInfo none = info(body(), 0);
    none.m_characterBody = lonelyCharacter;
    PhysicsEntity e(EntityCreationInfo{}, none, PhysicsKind_Dynamic);
    e.addToWorld();
    EXPECT_FALSE(e.getRigidBody()->isAdded());
    EXPECT_TRUE(lonelyCharacter->isAdded());
}

TEST_F(PhysicsEntityWorldTest, LocallySimulatedSwitchesLayersAndDeactivation)
{
    auto e = entity(1);
    e->addToWorld();
    Body* b = e->getRigidBody();
    EXPECT_EQ(b->filterWord(), 2u);
    e->setLocallySimulated(false);
    EXPECT_EQ(b->motionType(), MotionType::Keyframed);
    EXPECT_EQ(b->filterWord(), 5u);
    EXPECT_EQ(m_manager->getWorld()->locallySimulatedEntity(), nullptr);
    e->setLocallySimulated(true);
    EXPECT_EQ(b->motionType(), MotionType::BoxInertia);
    EXPECT_EQ(b->filterWord(), 15u);
    EXPECT_NE(e->physicsFlags() & PhysicsFlag_LocallySimulated, 0u);
    EXPECT_EQ(m_manager->getWorld()->locallySimulatedEntity(), e.get());
    b->deactivate();
    EXPECT_TRUE(b->isActive()); // deactivation is off: it never sleeps
    e->setLocallySimulated(false);
    EXPECT_EQ(e->physicsFlags() & PhysicsFlag_LocallySimulated, 0u);
    b->deactivate();
    EXPECT_FALSE(b->isActive());
}

TEST_F(PhysicsEntityWorldTest, SetTransformKeyframesNearAndPlacesFar)
{
    struct Case
    {
        MotionType motion;
        float x;
        float velocity;
        float position;
    };
    const Case cases[] = {
        {MotionType::Keyframed, 4.9f, 4.9f * 30.0f, 0.0f},
        {MotionType::Keyframed, 5.1f, 0.0f, 5.1f},
        {MotionType::BoxInertia, 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        auto e = entity(5, 0, 1.0f, c.motion);
        Body* b = e->getRigidBody();
        LinearTransform t = at(c.x);
        t.right = Vec3{2, 0, 0, 0}; // scale is removed
        e->setTransform(t);
        EXPECT_NEAR(velocityX(b), c.velocity, 1e-3f) << c.x;
        EXPECT_EQ(positionX(b), c.position) << c.x;
    }
    auto e = entity(5, 0, 1.0f, MotionType::Keyframed);
    EXPECT_TRUE(e->setTransformAndCheckMoved(at(6.0f), 0.5f));
    EXPECT_FALSE(e->setTransformAndCheckMoved(at(6.2f), 0.5f)); // driven, not yet there
}

TEST_F(PhysicsEntityWorldTest, MoveToDrivesOverAFifthOfASecondOrPlaces)
{
    struct Case
    {
        MotionType motion;
        float x;
        bool teleport;
        bool placed;
    };
    const Case cases[] = {
        {MotionType::BoxInertia, 9.0f, false, false},
        {MotionType::BoxInertia, 11.0f, false, true},
        {MotionType::Fixed, 1.0f, false, true},
        {MotionType::BoxInertia, 1.0f, true, true},
    };
    const Quat identity{0, 0, 0, 1};
    for (const Case& c : cases)
    {
        auto e = entity(1, 0, 1.0f, c.motion);
        Body* b = e->getRigidBody();
        e->moveTo(identity, Vec4{c.x, 0, 0, 7.0f}, c.teleport);
        EXPECT_EQ(positionX(b), c.placed ? c.x : 0.0f) << c.x;
        EXPECT_NEAR(velocityX(b), c.placed ? 0.0f : c.x * 5.0f, 1e-3f) << c.x;
    }
}

TEST_F(PhysicsEntityWorldTest, SetTransformSmoothHasThreeBands)
{
    auto e = entity(1);
    Body* b = e->getRigidBody();
    const float drift[3] = {1, 2, 3};
    b->setLinearVelocity(drift);
    e->setTransformSmooth(at(20.0f), 0.5f, false);
    EXPECT_NEAR(velocityX(b), 40.0f, 1e-3f); // inverse time step 2
    EXPECT_EQ(positionX(b), 0.0f);

    e->setTransformSmooth(at(40.0f), 0.5f, false);
    EXPECT_EQ(positionX(b), 40.0f);
    EXPECT_EQ(velocityX(b), 0.0f);

    b->setLinearVelocity(drift);
    e->setTransformSmooth(at(40.0002f), 0.5f, false);
    EXPECT_EQ(positionX(b), 40.0f);
    EXPECT_EQ(velocityX(b), 0.0f);

    b->setLinearVelocity(drift);
    e->setTransformSmooth(at(41.0f), 0.5f, true);
    EXPECT_EQ(positionX(b), 41.0f);
    EXPECT_EQ(velocityX(b), 0.0f);
    EXPECT_TRUE(e->setTransformSmoothAndCheckMoved(at(100.0f), 0.5f, false, 1.0f));
    EXPECT_FALSE(e->setTransformSmoothAndCheckMoved(at(101.0f), 0.5f, false, 0.1f));
}

TEST_F(PhysicsEntityWorldTest, BreakingAndRestoringAPartWakesAroundIt)
{
    BodyDescription placed{m_sphere, MotionType::BoxInertia, 1.0f, {10.0f, 0.0f, 0.0f}};
    Body* main = m_manager->getKitWorld()->createBody(placed);
    PhysicsEntity e(EntityCreationInfo{}, info(main, 1, 2), PhysicsKind_Dynamic);
    e.addToWorld();
    Body* sleeper = body();
    sleeper->setPosition(placed.position);
    m_manager->addEntity(m_manager->getKitWorld(), sleeper, true);
    sleeper->deactivate();
    e.breakPart(1);
    EXPECT_FALSE(e.isPartEnabled(1));
    EXPECT_TRUE(sleeper->isActive());
    sleeper->deactivate();
    e.breakPart(1); // already broken: nothing
    EXPECT_FALSE(sleeper->isActive());
    e.restorePart(0); // intact: nothing
    EXPECT_FALSE(sleeper->isActive());
    e.restorePart(1);
    EXPECT_TRUE(e.isPartEnabled(1));
    EXPECT_TRUE(sleeper->isActive());
    sleeper->deactivate();
    e.wakeNearbyBodies();
    EXPECT_TRUE(sleeper->isActive());
    // Far from the sleeper nothing wakes it.
    sleeper->deactivate();
    const float away[3] = {500.0f, 0.0f, 0.0f};
    main->setPosition(away);
    e.wakeNearbyBodies();
    EXPECT_FALSE(sleeper->isActive());
}

namespace
{

RayHit localHit(float fraction, uint32_t key = Platform::Physics::kNoShapeKey)
{
    RayHit hit{nullptr, fraction, {0, 1, 0}};
    hit.shapeKey = key;
    if (key != Platform::Physics::kNoShapeKey)
        hit.chain.push(key);
    return hit;
}

} // namespace

TEST_F(PhysicsEntityWorldTest, CastRayPicksItsCasterAndResolvesMaterials)
{
    TestPhysicsData resource;
    resource.word(28, 3);     // shape keys
    resource.point(32, 128);  // slots
    resource.word(40, 3);     // material ids
    resource.point(44, 136);  // ids
    resource.engine[128] = 2; // part 0's slot
    resource.engine[129] = 1;
    resource.engine[130] = 0;
    resource.word(136, 0x1); // ids 1, 2, 4
    resource.word(140, 0x2);
    resource.word(144, 0x4);

    Body* main = body(MotionType::BoxInertia, 0.0f);
    PhysicsEntityCreateInfo create = info(main, 1);
    create.m_physicsData = resource.data;
    create.m_hasPhysicsData = 1;
    create.m_flags = PhysicsFlag_MeshRayCast;
    create.m_rayCastShape = m_sphere;
    PhysicsEntity e(EntityCreationInfo{}, create, PhysicsKind_Static);
    e.bodyInfo().m_mass = 0.0f;

    const RayHit scripted[3] = {localHit(0.6f), localHit(0.2f), localHit(0.4f)};
    m_system.setRayHits(scripted, 3);
    PhysicsRayHit hits[5];
    PhysicsRayQuery query;
    query.m_end = Vec4{0, -10, 0, 0};
    query.m_maxHits = 5;
    query.m_materialMask = 0x4 | 0x2;

    // Massless with the mesh flag: the multi-hit caster, nearest first, materials from part 0.
    EXPECT_EQ(e.castRay(hits, query), 3u);
    EXPECT_EQ(hits[0].m_fraction, 0.2f);
    EXPECT_EQ(hits[1].m_fraction, 0.4f);
    EXPECT_EQ(hits[2].m_fraction, 0.6f);
    EXPECT_EQ(hits[0].m_material, 0x4u);

    // A hit outside the mask ends the list and is kept.
    query.m_materialMask = 0x2;
    EXPECT_EQ(e.castRay(hits, query), 1u);
    query.m_maxHits = 1;
    query.m_materialMask = 0x4;
    EXPECT_EQ(e.castRay(hits, query), 1u);
    EXPECT_EQ(hits[0].m_fraction, 0.2f);

    // The multi-hit cast never writes past the caller's capacity, even above the slots.
    PhysicsRayHit many[9];
    query.m_maxHits = 9;
    const RayHit six[6] = {localHit(0.6f), localHit(0.5f), localHit(0.4f),
                           localHit(0.3f), localHit(0.2f), localHit(0.1f)};
    m_system.setRayHits(six, 6);
    EXPECT_EQ(e.castRay(many, query), 5u);

    // Without the mesh flag the closest caster writes one hit.
    e.bodyInfo().m_physicsFlags &= ~PhysicsFlag_MeshRayCast;
    m_system.setRayHits(scripted, 3);
    query.m_maxHits = 5;
    EXPECT_EQ(e.castRay(hits, query), 1u);
    EXPECT_EQ(hits[0].m_fraction, 0.2f);

    // The detailed flag uses the ray-cast shape's multi-hit caster.
    query.m_flags = PhysicsRayFlag_Detailed;
    EXPECT_EQ(e.castRay(hits, query), 3u);

    // With its only part broken the entity answers nothing.
    e.breakPart(0);
    EXPECT_EQ(e.castRay(hits, query), 0u);
}

TEST_F(PhysicsEntityWorldTest, ThePartFilterLetsRaysThroughBrokenParts)
{
    const float half[3] = {1, 1, 1};
    Shape* a = m_system.createBox(half);
    Shape* b = m_system.createBox(half);
    a->setUserData(0);
    b->setUserData(1);
    Shape* const children[2] = {a, b};
    const float offsets[2][3] = {{0, 0, 0}, {0, 0, 4}};
    Shape* list = m_system.createList(children, offsets, 2);
    a->removeReference();
    b->removeReference();

    Body* main = body(MotionType::BoxInertia, 1.0f, list);
    list->removeReference();
    PhysicsEntity e(EntityCreationInfo{}, info(main, 1, 2), PhysicsKind_Dynamic);
    const RayHit scripted[2] = {localHit(0.2f, 0), localHit(0.5f, 1)};
    m_system.setRayHits(scripted, 2);
    PhysicsRayHit hits[2];
    PhysicsRayQuery query;
    query.m_flags = PhysicsRayFlag_NoCompletion;
    ASSERT_EQ(e.castRay(hits, query), 1u);
    EXPECT_EQ(hits[0].m_fraction, 0.2f);
    e.breakPart(0);
    ASSERT_EQ(e.castRay(hits, query), 1u);
    EXPECT_EQ(hits[0].m_fraction, 0.5f);
    EXPECT_EQ(hits[0].m_shapeKey, 1); // the leaf's user word

    PhysicsEntityRayFilter filter(0, &e.parts());
    EXPECT_FALSE(filter.isCollisionEnabled(*list, 0));
    EXPECT_TRUE(filter.isCollisionEnabled(*list, 1));
    EXPECT_FALSE(filter.isCollisionEnabled(*list, 7)); // no such child
    PhysicsEntityRayFilter single(PhysicsFlag_SinglePart, &e.parts());
    EXPECT_FALSE(single.isCollisionEnabled(*list, 1)); // every part reads as part 0
}

TEST_F(PhysicsEntityWorldTest, PerPartCastsRecordThePartAndUseThePartTransforms)
{
    const float half[3] = {1, 1, 1};
    Shape* a = m_system.createBox(half);
    Shape* b = m_system.createBox(half);
    Shape* const children[2] = {a, b};
    const float offsets[2][3] = {{0, 0, 0}, {0, 0, 4}};
    Shape* list = m_system.createList(children, offsets, 2);
    a->removeReference();
    b->removeReference();
    PhysicsEntityCreateInfo create = info(body(), 1, 2);
    create.m_rayCastShape = list;
    PhysicsEntity e(EntityCreationInfo{}, create, PhysicsKind_Dynamic);
    e.bodyInfo().m_physicsFlags |= PhysicsFlag_MovableParts;
    const RayHit scripted[1] = {localHit(0.3f)};
    m_system.setRayHits(scripted, 1);
    PhysicsRayHit hits[5];
    PhysicsRayQuery query;
    query.m_flags = PhysicsRayFlag_Detailed | PhysicsRayFlag_NoCompletion;
    query.m_maxHits = 5;
    query.m_materialMask = ~0u;
    ASSERT_EQ(e.castRay(hits, query), 1u); // material 0 ends the list
    EXPECT_EQ(hits[0].m_partIndex, 0);
    EXPECT_EQ(hits[0].m_shapeKey, 0);
    e.breakPart(0);
    ASSERT_EQ(e.castRay(hits, query), 1u);
    EXPECT_EQ(hits[0].m_partIndex, 1);
    list->removeReference();
}

TEST_F(PhysicsEntityWorldTest, StaticEntitiesCompleteHitsWithTheGridsRecords)
{
    TestMaterialGrid materials(2);
    const std::vector<MaterialContainerPair*>& pairs = materials.pairs;
    m_manager.reset();
    PhysicsWorldCreateInfo client;
    client.realm = kClientRealm;
    m_manager = std::make_unique<HavokPhysicsManager>(client, materials.grid.get(), nullptr);
    {
        StaticPhysicsEntity e(EntityCreationInfo{}, info(body(), 2));
        EXPECT_EQ(e.kind(), PhysicsKind_Static);
        EXPECT_STREQ(e.getType()->getName(), "StaticPhysicsEntity");
        PhysicsRayHit hit;
        PhysicsRayQuery query;
        hit.m_material = 1;
        e.completeRayHit(hit, query, &query.m_end);
        EXPECT_EQ(hit.m_material, reinterpret_cast<uintptr_t>(pairs[1]));
        hit.m_material = 7; // outside the table: the default record
        e.completeRayHit(hit, query, &query.m_end);
        EXPECT_EQ(hit.m_material, reinterpret_cast<uintptr_t>(pairs[2]));

        // A ray that hits answers a record, unless completion is skipped.
        e.addToWorld();
        EXPECT_EQ(e.getRigidBody()->motionType(), MotionType::Fixed);
        EXPECT_EQ(e.getRigidBody()->filterWord(), 1u);
        const RayHit scripted[1] = {localHit(0.5f)};
        m_system.setRayHits(scripted, 1);
        PhysicsRayHit hits[1];
        EXPECT_EQ(e.castRay(hits, query), 1u);
        EXPECT_EQ(hits[0].m_material, reinterpret_cast<uintptr_t>(pairs[0]));
        query.m_flags = PhysicsRayFlag_NoCompletion;
        EXPECT_EQ(e.castRay(hits, query), 1u);
        EXPECT_EQ(hits[0].m_material, 0u);
    }
    m_manager.reset();
}
