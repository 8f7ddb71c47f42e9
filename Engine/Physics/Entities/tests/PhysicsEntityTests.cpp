#include "PhysicsEntityFixture.h"

TEST_F(PhysicsEntityTest, BaseConstructionPutsKindAndMotionClassInTheFlagsWord)
{
    Body* main = body();
    PhysicsEntityCreateInfo create = info(main, 5);
    create.m_flags = 0x0200AB7Fu; // bits 0-7 are replaced, the rest kept
    {
        PhysicsEntity entity(EntityCreationInfo{}, create, PhysicsKind_Dynamic);
        EXPECT_EQ(entity.physicsFlags() & ~PhysicsFlag_ImpactPush & ~PhysicsFlag_MovableParts,
                  0x0200AB57u);
        EXPECT_EQ(entity.kind(), PhysicsKind_Dynamic);
        EXPECT_EQ(entity.motionClass(), 5u);
        EXPECT_TRUE(entity.hasFlag(0x2));
        EXPECT_TRUE(entity.hasFlag(0x1000));
        EXPECT_EQ(entity.m_spatialGridHandle, -1);
        EXPECT_EQ(entity.getManager(), m_manager.get());
        EXPECT_EQ(entity.getUserFloat(), 1.0f);
        EXPECT_EQ(entity.getUserWord(), 0);
        EXPECT_TRUE(entity.hasRigidBody());
        EXPECT_FALSE(entity.hasRayCastShape());
        // The body's user data finds the entity back.
        main->setUserData(reinterpret_cast<uintptr_t>(&entity.bodyInfo()));
        EXPECT_EQ(physicsEntityOf(bodyInfoOf(main)), &entity);
        EXPECT_EQ(physicsKindOf(main), PhysicsKind_Dynamic);
    }

    BareEntity bare(m_manager.get());
    EXPECT_EQ(bare.physicsFlags(), PhysicsKind_Phantom | (1u << 4));
    EXPECT_TRUE(bare.isPartEnabled(7));
    EXPECT_EQ(bare.getUserFloat(), 0.0f);
    bare.setUserFloat(3.0f);
    EXPECT_EQ(bare.getUserFloat(), 0.0f);
    EXPECT_EQ(bare.getMaterial(0), nullptr);
    EXPECT_EQ(bare.getMaterialId(0), 0u);
    EXPECT_FALSE(bare.hasRigidBody());
    EXPECT_EQ(bare.getBus(), nullptr);
    EXPECT_EQ(bare.getData(), nullptr);
    AxisAlignedBox box{};
    bare.getLocalBounds(&box);
    EXPECT_EQ(box.min.x, -1.0f);
    EXPECT_EQ(box.max.z, 1.0f);
    const QuatTransform transforms[2] = {};
    bare.setQueryTransformOverride(transforms, 2);
    EXPECT_EQ(bare.queryTransforms(), transforms);
    EXPECT_EQ(bare.queryTransformCount(), 2u);
}

TEST_F(PhysicsEntityTest, ConstructionHoldsBodiesAndReleasesThemThroughTheManager)
{
    Body* main = body();
    Body* proxy = m_manager->getEffectKitWorld()->createBody(
        BodyDescription{m_sphere, MotionType::Keyframed, 1.0f, {}});
    Body* character = body();
    PhysicsEntityCreateInfo create = info(main);
    create.m_effectProxyBody = proxy;
    create.m_characterBody = character;
    create.m_rayCastShape = m_sphere;
    auto entity = std::make_unique<PhysicsEntity>(EntityCreationInfo{}, create, PhysicsKind_Static);
    for (Body* b : {main, proxy, character})
        EXPECT_EQ(b->referenceCount(), 2);
    EXPECT_EQ(entity->effectProxyBody(), proxy);
    EXPECT_EQ(entity->getCharacterBody(), character);
    EXPECT_TRUE(entity->hasRayCastShape());
    m_manager->addEntity(m_manager->getKitWorld(), main, true);
    EXPECT_TRUE(entity->isInWorld());
    entity.reset();
    for (Body* b : {main, proxy, character})
        EXPECT_EQ(b->referenceCount(), 1);
    EXPECT_FALSE(main->isAdded());
}

TEST_F(PhysicsEntityTest, VelocityLimitsQualityAndTheMasslessMeshFlag)
{
    {
        Body* moving = body();
        PhysicsEntity entity(EntityCreationInfo{}, info(moving, 1), PhysicsKind_Dynamic);
        EXPECT_EQ(moving->quality(), 4);
        EXPECT_EQ(moving->tuning().maxLinearVelocity, 140.0f);
        EXPECT_FLOAT_EQ(moving->tuning().maxAngularVelocity, 16.0f * 3.1415927f);
        EXPECT_EQ(entity.bodyInfo().m_mass, 1.0f);
        // The local box is the shape's, also for parts without a resource.
        AxisAlignedBox box{};
        entity.getLocalBounds(&box);
        EXPECT_EQ(box.min.x, -1.0f);
        EXPECT_EQ(box.max.y, 1.0f);
        AxisAlignedBox part{};
        EXPECT_TRUE(entity.getPartLocalBox(part, 0));
        EXPECT_EQ(part.max.z, 1.0f);
    }
    {
        Body* fixed = body(MotionType::Fixed);
        const float before = fixed->tuning().maxAngularVelocity;
        PhysicsEntity entity(EntityCreationInfo{}, info(fixed, 2), PhysicsKind_Static);
        EXPECT_EQ(fixed->tuning().maxAngularVelocity, before);
        EXPECT_EQ(entity.bodyInfo().m_mass, 0.0f);
        EXPECT_EQ(entity.physicsFlags() & PhysicsFlag_MeshRayCast, 0u);
    }
    {
        Body* keyed = body(MotionType::Keyframed);
        PhysicsEntity entity(EntityCreationInfo{}, info(keyed, 5), PhysicsKind_Static);
        EXPECT_EQ(keyed->tuning().maxAngularVelocity, 4.0f);
    }
    const float vertices[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const int32_t triangles[1][3] = {{0, 1, 2}};
    Shape* mesh = m_system.createMesh({vertices, 3, triangles, 1});
    Shape* children[1] = {mesh};
    const float offsets[1][3] = {};
    Shape* list = m_system.createList(children, offsets, 1);
    for (Shape* shape : {mesh, list})
    {
        Body* fixed = body(MotionType::Fixed, 1.0f, shape);
        PhysicsEntity entity(EntityCreationInfo{}, info(fixed, 2), PhysicsKind_Static);
        EXPECT_NE(entity.physicsFlags() & PhysicsFlag_MeshRayCast, 0u);
    }
    list->removeReference();
    mesh->removeReference();
}

TEST_F(PhysicsEntityTest, MassAndInertiaSelection)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        bool hasData;
        float entityMass;
        float expectedMass;
        float expectedInertia[3];
        float expectedFriction;
        float expectedRestitution;
        float expectedAngularDamping;
    } cases[] = {
        {"no data", false, -1.0f, 2.0f, {2, 2, 2}, 0.5f, 0.4f, 0.05f},
        {"mass 0 keeps the kit's", true, 0.0f, 2.0f, {1, 3, 5}, 0.5f, 0.4f, 0.05f},
        {"entity mass", true, 50.0f, 50.0f, {25, 75, 125}, 0.5f, 0.4f, 0.05f},
        {"per-body data", true, 2000000.0f, 30.0f, {60, 90, 120}, 0.9f, 0.1f, 0.3f},
        {"infinite mass never reaches the kit", true, inf, 2.0f, {1, 3, 5}, 0.5f, 0.4f, 0.05f},
    };
    for (const auto& c : cases)
    {
        PhysicsEntityData* data = c.hasData ? create<PhysicsEntityData>() : nullptr;
        RigidBodyData* rigid = create<RigidBodyData>();
        if (data)
        {
            data->addRef();
            data->m_mass = c.entityMass;
            data->m_inertiaModifier = Vec3{0.5f, 1.5f, 2.5f, 0.0f};
            rigid->m_mass = 30.0f;
            rigid->m_inertiaModifier = Vec3{2.0f, 3.0f, 4.0f, 0.0f};
            rigid->m_friction = 0.9f;
            rigid->m_restitution = 0.1f;
            rigid->m_angularVelocityDamping = 0.3f;
            rigid->m_linearVelocityDamping = -1.0f;
            data->m_rigidBodies.assign(&rigid, 1);
        }
        else
        {
            rigid->addRef();
            rigid->release();
        }
        Body* main = body(MotionType::BoxInertia, 2.0f);
        PhysicsEntityCreateInfo create = info(main);
        create.m_entityData = data;
        {
            PhysicsEntity entity(EntityCreationInfo{}, create, PhysicsKind_Dynamic);
            EXPECT_EQ(entity.getMass(), c.expectedMass) << c.name;
            EXPECT_EQ(entity.bodyInfo().m_mass, c.expectedMass) << c.name;
            const Vec4 inertia = entity.getInertiaDiagonal();
            EXPECT_FLOAT_EQ(inertia.x, c.expectedInertia[0]) << c.name;
            EXPECT_FLOAT_EQ(inertia.y, c.expectedInertia[1]) << c.name;
            EXPECT_FLOAT_EQ(inertia.z, c.expectedInertia[2]) << c.name;
            EXPECT_EQ(entity.getFriction(), c.expectedFriction) << c.name;
            EXPECT_EQ(main->tuning().restitution, c.expectedRestitution) << c.name;
            EXPECT_EQ(entity.getAngularDamping(), c.expectedAngularDamping) << c.name;
            EXPECT_EQ(entity.getLinearDamping(), 0.0f) << c.name;
            EXPECT_EQ(entity.getEntityData(), data);
        }
        if (data)
            data->release();
    }
}

TEST_F(PhysicsEntityTest, NegativeOrInvalidDataValuesKeepTheBodysOwn)
{
    PhysicsEntityData* data = create<PhysicsEntityData>();
    data->addRef();
    data->m_friction = -1.0f;
    data->m_restitution = std::numeric_limits<float>::infinity();
    data->m_angularVelocityDamping = 0.25f;
    data->m_linearVelocityDamping = std::numeric_limits<float>::quiet_NaN();
    Body* main = body();
    PhysicsEntityCreateInfo create = info(main);
    create.m_entityData = data;
    {
        PhysicsEntity entity(EntityCreationInfo{}, create, PhysicsKind_Dynamic);
        EXPECT_EQ(entity.getFriction(), 0.5f);
        EXPECT_EQ(main->tuning().restitution, 0.4f);
        EXPECT_EQ(entity.getAngularDamping(), 0.25f);
        EXPECT_EQ(entity.getLinearDamping(), 0.0f);
        // Setters refuse what is not a valid float.
        entity.setFriction(std::numeric_limits<float>::quiet_NaN());
        entity.setMass(std::numeric_limits<float>::infinity());
        entity.setLinearVelocity(Vec4{std::numeric_limits<float>::quiet_NaN(), 0, 0, 0});
        EXPECT_EQ(entity.getFriction(), 0.5f);
        EXPECT_EQ(entity.getMass(), 1.0f);
        EXPECT_EQ(entity.getLinearVelocity(false)->x, 0.0f);
        entity.setFriction(0.8f);
        EXPECT_EQ(entity.getFriction(), 0.8f);
    }
    data->release();
}

TEST_F(PhysicsEntityTest, MovablePartsFlagNeedsCollisionRigidBodyData)
{
    for (bool movable : {false, true})
    {
        PhysicsEntityData* data = create<PhysicsEntityData>();
        data->addRef();
        RigidBodyData* rigid = create<RigidBodyData>();
        data->m_rigidBodies.assign(&rigid, 1);
        data->m_movableParts = movable;
        Body* main = body();
        PhysicsEntityCreateInfo create = info(main);
        create.m_entityData = data;
        {
            PhysicsEntity entity(EntityCreationInfo{}, create, PhysicsKind_Dynamic);
            EXPECT_EQ((entity.physicsFlags() & PhysicsFlag_MovableParts) != 0, movable);
        }
        data->release();
    }
}

TEST_F(PhysicsEntityTest, PartStorage)
{
    const struct
    {
        uint32_t parts;
        bool block;
        bool bitsOutside;
    } cases[] = {{1, false, false}, {2, true, false}, {5, true, false},
                 {32, true, false}, {33, true, true}, {70, true, true}};
    for (const auto& c : cases)
    {
        Body* main = body();
        PhysicsEntity entity(EntityCreationInfo{}, info(main, 1, c.parts), PhysicsKind_Dynamic);
        const PhysicsEntityParts& parts = entity.parts();
        EXPECT_EQ(entity.getPartCount(), c.parts);
        EXPECT_EQ(parts.m_block != nullptr, c.block) << c.parts;
        EXPECT_EQ(parts.m_bits != reinterpret_cast<const uint8_t*>(&parts.m_inlineBits),
                  c.bitsOutside)
            << c.parts;
        const uint32_t perPart = 2 * sizeof(void*) + 1;
        const uint32_t word = sizeof(void*);
        const uint32_t bitBytes = c.parts > 32 ? (((c.parts + 7) / 8 + word - 1) / word) * word : 0;
        EXPECT_EQ(PhysicsEntityParts::storageSize(c.parts),
                  c.parts == 1 ? 0u : ((c.parts * perPart + 15) / 16) * 16 + bitBytes)
            << c.parts;
        if (c.block)
        {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(parts.m_block) % 16, 0u);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(parts.m_owners) % alignof(void*), 0u);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(parts.m_shapes) % alignof(void*), 0u);
        }
        for (uint32_t i = 0; i < c.parts; ++i)
        {
            EXPECT_TRUE(entity.isPartEnabled(i));
            EXPECT_EQ(entity.getPartEntity(i), &entity);
            EXPECT_EQ(entity.getPartTag(i), 0xFF);
            EXPECT_EQ(entity.getPartShape(i), nullptr);
        }
        // Outside the parts: disabled, and setters change nothing.
        EXPECT_FALSE(entity.isPartEnabled(c.parts));
        entity.setPartTag(c.parts, 1);
        entity.restorePart(c.parts + 8);
        EXPECT_FALSE(entity.isPartEnabled(c.parts + 8));
        const uint32_t last = c.parts - 1;
        entity.breakPart(last);
        EXPECT_FALSE(entity.isPartEnabled(last));
        entity.breakPart(last);
        EXPECT_FALSE(entity.isPartEnabled(last));
        entity.restorePart(last);
        EXPECT_TRUE(entity.isPartEnabled(last));
    }
}

TEST_F(PhysicsEntityTest, OnePartLivesInlineAndAnswersForEveryIndex)
{
    Body* main = body();
    PhysicsEntity entity(EntityCreationInfo{}, info(main), PhysicsKind_Dynamic);
    BareEntity owner(m_manager.get());
    entity.setPartEntity(0, &owner);
    EXPECT_EQ(entity.parts().m_owners, &entity.parts().m_inlineOwner);
    for (uint32_t i : {0u, 1u, 9u})
        EXPECT_EQ(entity.getPartEntity(i), &owner);
    entity.setPartEntity(0, nullptr);
    EXPECT_EQ(entity.getPartEntity(3), &entity);
}

TEST_F(PhysicsEntityTest, TheSinglePartFlagSendsEveryPartToPartZero)
{
    Body* main = body();
    PhysicsEntityCreateInfo create = info(main, 1, 4);
    create.m_flags = PhysicsFlag_SinglePart;
    PhysicsEntity entity(EntityCreationInfo{}, create, PhysicsKind_Dynamic);
    BareEntity owner(m_manager.get());
    entity.setPartEntity(3, &owner);
    EXPECT_EQ(entity.getPartEntity(0), &owner);
    EXPECT_EQ(entity.getPartEntity(2), &owner);
    entity.breakPart(2);
    EXPECT_FALSE(entity.isPartEnabled(0));
    EXPECT_FALSE(entity.isPartEnabled(3));
    EXPECT_FALSE(entity.isPartEnabled(40));
    entity.restorePart(1);
    EXPECT_TRUE(entity.isPartEnabled(3));
}

TEST_F(PhysicsEntityTest, MaterialSlotsAndIdsFromTheEngineBlock)
{
    TestPhysicsData resource;
    resource.word(0, 2);         // parts
    resource.point(20, 64);      // part boxes
    resource.word(28, 3);        // shape keys
    resource.point(32, 128);     // slots
    resource.word(40, 2);        // material ids
    resource.point(44, 136);     // ids
    resource.floats(52, {2.0f}); // scale
    resource.floats(64, {-1, -2, -3, 0, 1, 2, 3, 0, -4, -5, -6, 0, 4, 5, 6, 0});
    resource.engine[128] = 1;
    resource.engine[129] = 0;
    resource.engine[130] = 7; // a slot past the ids
    resource.word(136, 100);
    resource.word(140, 200);
    resource.data->m_flags = 1;

    Body* main = body();
    PhysicsEntityCreateInfo create = info(main, 1, 2);
    create.m_physicsData = resource.data;
    create.m_hasPhysicsData = 1;
    {
        PhysicsEntity entity(EntityCreationInfo{}, create, PhysicsKind_Static);
        EXPECT_EQ(resource.data->m_refCount.load(), 2);
        EXPECT_EQ(entity.getMaterialId(0), 200u);
        EXPECT_EQ(entity.getMaterialId(1), 100u);
        EXPECT_EQ(entity.getMaterialId(2), 0u);
        EXPECT_EQ(entity.getMaterialId(3), 0u);
        // No material grid: no records.
        EXPECT_EQ(entity.getMaterial(0), nullptr);
        EXPECT_EQ(entity.getMaterialById(-1), nullptr);
        const PhysicsEntityBodyInfo& info = entity.bodyInfo();
        EXPECT_EQ(info.m_materialSlots, resource.engine + 128);
        EXPECT_EQ(info.m_materialIds, reinterpret_cast<const uint32_t*>(resource.engine + 136));
        EXPECT_EQ(info.m_partCount, 2u);
        EXPECT_EQ(info.m_lastMaterialIndex, 3u);
        EXPECT_EQ(info.m_partEnabledBits, entity.parts().m_bits);
        // The resource asks for the impact-push listener and both loaders set flag2.
        EXPECT_NE(entity.physicsFlags() & PhysicsFlag_ImpactPush, 0u);
        AxisAlignedBox box{};
        EXPECT_TRUE(entity.getPartLocalBox(box, 1));
        EXPECT_EQ(box.min.x, -4.0f);
        EXPECT_EQ(box.max.z, 6.0f);
        EXPECT_TRUE(entity.getScaledPartLocalBox(box, 0));
        EXPECT_EQ(box.min.y, -4.0f);
        EXPECT_EQ(box.max.z, 6.0f);
    }
    EXPECT_EQ(resource.data->m_refCount.load(), 1);

    // Arrays that do not fit the block read as absent.
    resource.word(40, 1000);
    Body* other = body();
    create.m_rigidBody = other;
    PhysicsEntity entity(EntityCreationInfo{}, create, PhysicsKind_Static);
    EXPECT_EQ(entity.getMaterialId(0), 0u);
    EXPECT_EQ(entity.bodyInfo().m_materialIds, nullptr);
}

TEST_F(PhysicsEntityTest, RestingBodiesAnswerTheSharedZeroVelocity)
{
    Body* main = body();
    PhysicsEntity entity(EntityCreationInfo{}, info(main), PhysicsKind_Dynamic);
    entity.setLinearVelocity(Vec4{1.0f, 2.0f, 3.0f, 0.0f});
    entity.setAngularVelocity(Vec4{0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_NE(entity.getLinearVelocity(true), PhysicsEntity::sharedZeroVector());
    EXPECT_EQ(entity.getLinearVelocity(true)->y, 2.0f);
    main->deactivate();
    EXPECT_EQ(entity.getLinearVelocity(true), PhysicsEntity::sharedZeroVector());
    EXPECT_EQ(entity.getAngularVelocity(true), PhysicsEntity::sharedZeroVector());
    EXPECT_EQ(entity.getLinearVelocity(false)->z, 3.0f);
    EXPECT_EQ(entity.getAngularVelocity(false)->y, 1.0f);

    Body* fixed = body(MotionType::Fixed);
    PhysicsEntity massless(EntityCreationInfo{}, info(fixed, 2), PhysicsKind_Static);
    EXPECT_EQ(massless.getLinearVelocity(true), PhysicsEntity::sharedZeroVector());
    EXPECT_TRUE(massless.isStaticOrInactive());
    EXPECT_EQ(massless.getInverseMass(), 0.0f);
}

TEST_F(PhysicsEntityTest, ClampedVelocityMotionKindsAndProperties)
{
    Body* main = body();
    PhysicsEntity entity(EntityCreationInfo{}, info(main), PhysicsKind_Dynamic);
    entity.setLinearVelocityClamped(Vec4{300.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(entity.getLinearVelocity(false)->x, 140.0f * 300.0f / 300.0001f);
    entity.setLinearVelocityClamped(Vec4{3.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(entity.getLinearVelocity(false)->x, 3.0f);

    const struct
    {
        int32_t kind;
        int32_t answer;
        uint8_t quality;
    } kinds[] = {{0, 0, 0}, {1, 1, 9}, {2, 2, 5}, {7, 1, 1}};
    for (const auto& k : kinds)
    {
        entity.setMotionKind(k.kind);
        EXPECT_EQ(entity.getMotionKind(), k.answer) << k.kind;
        EXPECT_EQ(main->quality(), k.quality) << k.kind;
    }
    EXPECT_FALSE(entity.hasBodyProperty(8193));
    EXPECT_EQ(entity.getBodyProperty(8193), 0);
    entity.setBodyProperty(8193, -3);
    EXPECT_TRUE(entity.hasBodyProperty(8193));
    EXPECT_EQ(entity.getBodyProperty(8193), -3);
    entity.setNoGravity(true);
    EXPECT_EQ(main->gravityFactor(), 0.0f);
    entity.setNoGravity(false);
    EXPECT_EQ(main->gravityFactor(), 1.0f);
}

TEST_F(PhysicsEntityTest, PartTransformsComeFromTheirOwners)
{
    BodyDescription at;
    at.shape = m_sphere;
    at.position[0] = 2.0f;
    Body* main = m_manager->getKitWorld()->createBody(at);
    at.position[0] = 5.0f;
    Body* ownerBody = m_manager->getKitWorld()->createBody(at);
    PhysicsEntity owner(EntityCreationInfo{}, info(ownerBody), PhysicsKind_Dynamic);
    {
        PhysicsEntity single(EntityCreationInfo{}, info(main), PhysicsKind_Dynamic);
        QuatTransform out[3] = {};
        EXPECT_EQ(single.getPartTransforms(out), 2u);
        EXPECT_EQ(out[0].transAndScale[0], 2.0f);
        EXPECT_EQ(out[1].transAndScale[0], 2.0f);
        EXPECT_EQ(out[0].rotation[3], 1.0f);
        single.setPartEntity(0, &owner);
        single.getPartTransforms(out);
        EXPECT_EQ(out[1].transAndScale[0], 5.0f);
        LinearTransform transform;
        single.getTransform(&transform);
        EXPECT_EQ(transform.trans.x, 2.0f);
        EXPECT_EQ(transform.right.x, 1.0f);
    }
    PhysicsEntity multi(EntityCreationInfo{}, info(main, 1, 3), PhysicsKind_Dynamic);
    multi.setPartEntity(1, &owner);
    QuatTransform out[4] = {};
    EXPECT_EQ(multi.getPartTransforms(out), 4u);
    EXPECT_EQ(out[1].transAndScale[0], 2.0f);
    EXPECT_EQ(out[2].transAndScale[0], 5.0f);
    EXPECT_EQ(out[3].transAndScale[0], 2.0f);
    QuatTransform untouched{};
    untouched.transAndScale[0] = 42.0f;
    multi.getPartTransform(3, untouched);
    EXPECT_EQ(untouched.transAndScale[0], 42.0f);
}

TEST_F(PhysicsEntityTest, MembershipGoesThroughTheManager)
{
    Body* main = body();
    PhysicsEntity entity(EntityCreationInfo{}, info(main), PhysicsKind_Dynamic);
    m_manager->setBatchWorldChanges(true);
    m_manager->addEntity(m_manager->getKitWorld(), main, true);
    EXPECT_TRUE(entity.isInWorld());
    EXPECT_FALSE(main->isAdded());
    m_manager->flushWorldChanges();
    EXPECT_TRUE(main->isAdded());
    entity.removeFromWorld();
    EXPECT_TRUE(entity.isInWorld());
    m_manager->flushWorldChanges();
    EXPECT_FALSE(entity.isInWorld());
}

#ifdef KM_FUZZ_CORPUS_DIR
#include <fstream>
#include <iterator>
#include <vector>

TEST(EngineBlockSeeds, TheSeedBlocksReadAsTheyAreMeant)
{
    const auto load = [](const char* name)
    {
        std::ifstream in(std::string(KM_FUZZ_CORPUS_DIR) + "/EngineBlockFuzz/" + name,
                         std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    for (const char* name : {"materials", "ids-past-block", "short", "misaligned-ids"})
    {
        std::vector<uint8_t> block = load(name);
        ASSERT_FALSE(block.empty()) << name;
        alignas(16) unsigned char storage[sizeof(HavokPhysicsData)];
        HavokPhysicsData* resource = new (storage) HavokPhysicsData(&g_defaultAllocator);
        resource->m_engineBlock = block.data();
        resource->m_engineBlockSize = static_cast<uint32_t>(block.size());
        const PhysicsEngineBlock view = PhysicsEngineBlock::read(resource);
        const std::string which = name;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(view.materialIds) % 4, 0u) << name;
        if (which == "misaligned-ids")
        {
            EXPECT_EQ(view.materialIds, nullptr);
            EXPECT_EQ(view.materialIdOf(0), 0u);
        }
        else
        {
            EXPECT_EQ(view.materialIdOf(0), which == "materials" ? 200u : 0u) << name;
            EXPECT_EQ(view.partBoxes != nullptr, which != "short") << name;
        }
        resource->m_engineBlock = nullptr;
        resource->~HavokPhysicsData();
    }
}
#endif

TEST(PhysicsRayRecords, TheMaterialWordHoldsIndexIdOrRecord)
{
    PhysicsRayQuery query;
    EXPECT_EQ(query.m_maxHits, 1u);
    EXPECT_EQ(query.m_flags, 0u);
    PhysicsRayHit hit;
    hit.m_material = static_cast<uintptr_t>(-1);
    EXPECT_EQ(static_cast<intptr_t>(hit.m_material), -1);
    static const int s_record = 0;
    hit.m_material = reinterpret_cast<uintptr_t>(&s_record);
    EXPECT_EQ(reinterpret_cast<const int*>(hit.m_material), &s_record);
    EXPECT_EQ(PhysicsRayFlag_ExcludePhantoms, 0x80u);
}

TEST_F(PhysicsEntityTest, TheCollisionFilterReadsTheEntitysPartBits)
{
    Shape* children[3] = {m_system.createSphere(1.0f), m_system.createSphere(1.0f),
                          m_system.createSphere(1.0f)};
    for (uint32_t i = 0; i < 3; ++i)
        children[i]->setUserData(i);
    const float offsets[3][3] = {};
    Shape* list = m_system.createList(children, offsets, 3);
    Body* main = body(MotionType::BoxInertia, 1.0f, list);
    // No physics data resource: the part bits are still the entity's.
    PhysicsEntity entity(EntityCreationInfo{}, info(main, 1, 3), PhysicsKind_Dynamic);
    main->setUserData(reinterpret_cast<uintptr_t>(&entity.bodyInfo()));
    for (uint32_t key = 0; key < 3; ++key)
        EXPECT_TRUE(isPartKeyEnabled(bodyInfoOf(main), list, key));
    entity.breakPart(1);
    EXPECT_FALSE(isPartKeyEnabled(bodyInfoOf(main), list, 1));
    EXPECT_FALSE(isCollidableShapeEnabled(main, children[1], 0));
    EXPECT_TRUE(isCollidableShapeEnabled(main, children[2], 0));
    EXPECT_EQ(entity.getPartChildShape(2), children[2]);
    list->removeReference();
    for (Shape* child : children)
        child->removeReference();
}

TEST_F(PhysicsEntityTest, DeactivationAndBullets)
{
    Body* main = body(MotionType::Keyframed);
    PhysicsEntity entity(EntityCreationInfo{}, info(main, 5), PhysicsKind_Dynamic);
    entity.setDeactivated(true);
    EXPECT_FALSE(main->isActive());
    entity.setDeactivated(false);
    EXPECT_TRUE(main->isActive());
    entity.disableDeactivation();
    entity.setDeactivated(true);
    EXPECT_TRUE(main->isActive());
    entity.enableDeactivation();

    main->setFilterWord(0x00030005u);
    entity.addAsBullet(false);
    EXPECT_EQ(main->filterWord(), 0x0003000Eu);
    EXPECT_EQ(main->motionType(), MotionType::BoxInertia);
    EXPECT_EQ(main->quality(), 6);
    EXPECT_EQ(main->world(), m_manager->getKitWorld());
    EXPECT_TRUE(entity.isInWorld());
}
