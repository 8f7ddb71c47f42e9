// Client entity factories: table order and counts, guard bits, classification, installation,
// the families' creates and destroys, and one object per factory kind through the placeholders.
#include "ClientTestSupport.h"
#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/Logic/ValueLogicEntities.h"
#include "Engine/Entity/SequenceEntity.h"
#include "Engine/Game/Client/ClientEntityFactory.h"
#include "Engine/Game/Client/ClientPlaceholders.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Render/Effects/EffectServices.h"
#include "Generated/ClientData/ClientDataTypes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace km::game
{
namespace
{

using test::registered;
using test::Registered;

std::vector<std::string> listDataNames()
{
    std::vector<std::string> names;
    for (EntityFactory* f = EntityFactory::listHead(0); f; f = EntityFactory::next(f))
        if (ClientEntityFactory* c = f->asClientFactory())
            names.push_back(c->dataType()->getName());
    return names;
}

ClientEntityFactory* factoryFor(ClassInfo& type)
{
    return static_cast<ClientEntityFactory*>(type.realmFactory(0));
}

// An allocator over the engine's default heap that records what it hands out and takes back.
class CountingAllocator final : public Allocator
{
public:
    CountingAllocator() : Allocator(AllocatorFlags_HandlesSizeAndAlignment) {}
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        void* p = g_defaultAllocator.alloc(size, alignment);
        sizes[p] = size;
        return p;
    }
    void freeRaw(void* block, uint32_t) override
    {
        freed.insert(block);
        g_defaultAllocator.free(block);
    }
    std::map<void*, uint32_t> sizes;
    std::set<void*> freed;
};

TEST(ClientEntityFactories, RegistrationBuildsTheTableOnceInOrder)
{
    Registered& r = registered();
    EXPECT_EQ(172u, clientEntityFactoryCount());
    EXPECT_EQ(7u, clientReferenceObjectFactoryCount());
    EXPECT_EQ(172u, r.entityBuilt);
    EXPECT_EQ(7u, r.referenceBuilt);
    EXPECT_EQ(0u, registerClientEntityFactories()); // guard bits: nothing twice
    EXPECT_EQ(0u, registerClientReferenceObjectFactories());

    // Head first: the most recently built factory first.
    const std::vector<std::string> names = listDataNames();
    ASSERT_EQ(182u, names.size());
    const std::vector<std::string> references = {"VisualEnvironmentReferenceObjectData",
                                                 "EffectReferenceObjectData",
                                                 "SubWorldReferenceObjectData",
                                                 "WorldPartReferenceObjectData",
                                                 "SpatialReferenceObjectData",
                                                 "LogicReferenceObjectData",
                                                 "ReferenceObjectData"};
    EXPECT_EQ(references, std::vector<std::string>(names.begin(), names.begin() + 7));
    // The entity table ends at the constraints and starts at the ghost-capable game entities;
    // the assert and visual environment factories follow the twelve game entity rows.
    EXPECT_EQ("PhysicsConeConstraintData", names[7]);
    EXPECT_EQ("PhysicsHingeConstraintData", names[8]);
    EXPECT_EQ("GrenadeEntityData", names[7 + 171]);
    EXPECT_EQ("AssertEntityData", names[7 + 171 - 12]);
    EXPECT_EQ("VisualEnvironmentEntityData", names[7 + 171 - 13]);
    EXPECT_EQ("DebrisClusterEffectEntityData", names[7 + 171 - 14]);
    // The static-initialisation factories were built first, so they come last on the list.
    EXPECT_EQ("EmptyBundleListData", names[179]);
    EXPECT_EQ("ClientEventAdapterEntityData", names[180]);
    EXPECT_EQ("EventSyncEntityData", names[181]);
    EXPECT_EQ(names.size(), std::set<std::string>(names.begin(), names.end()).size());
}

TEST(ClientEntityFactories, ClassificationFollowsTheDataClass)
{
    registered();
    struct Case
    {
        ClassInfo* type;
        int32_t kind;
    };
    const Case cases[] = {
        {&GrenadeEntityData::s_typeInfo, ClientCreation_Spatial},
        {&PointLightEntityData::s_typeInfo, ClientCreation_Spatial},
        {&EmitterEntityData::s_typeInfo, ClientCreation_Spatial},
        {&CameraComponentData::s_typeInfo, ClientCreation_Component},
        {&VehicleComponentData::s_typeInfo, ClientCreation_Component},
        {&ReferenceObjectData::s_typeInfo, ClientCreation_ReferenceObject},
        {&SubWorldReferenceObjectData::s_typeInfo, ClientCreation_ReferenceObject},
        {&AndEntityData::s_typeInfo, ClientCreation_Plain},
        {&EnvmapEntityData::s_typeInfo, ClientCreation_Plain},
        {&RoadData::s_typeInfo, ClientCreation_Plain},
        {&SyncedBoolEntityData::s_typeInfo, ClientCreation_Plain},
    };
    for (const Case& c : cases)
    {
        ClientEntityFactory* f = factoryFor(*c.type);
        ASSERT_NE(nullptr, f) << c.type->getName();
        EXPECT_TRUE(f->creationKindKnown());
        EXPECT_EQ(c.kind, f->creationKind()) << c.type->getName();
    }
    uint32_t counts[4] = {};
    for (EntityFactory* f = EntityFactory::listHead(0); f; f = EntityFactory::next(f))
        if (ClientEntityFactory* c = f->asClientFactory())
            ++counts[c->creationKind()];
    EXPECT_EQ(7u, counts[ClientCreation_ReferenceObject]);
    EXPECT_EQ(58u, counts[ClientCreation_Component]);
}

TEST(ClientEntityFactories, EveryDataClassHasItsOwnFactoryAndTheLastInstalledWins)
{
    registered();
    // A base class without a factory of its own: its objects are not created on the client.
    EXPECT_EQ(nullptr, GameEntityData::s_typeInfo.realmFactory(0));
    EXPECT_EQ(nullptr, SpatialEntityData::s_typeInfo.realmFactory(0));
    // VectorShapeData and RoadData each carry their own.
    EXPECT_NE(factoryFor(VectorShapeData::s_typeInfo), factoryFor(RoadData::s_typeInfo));

    ClientEntityFactory* before = factoryFor(AndEntityData::s_typeInfo);
    {
        ClientTypedEntityFactory<AndEntity, AndEntityData, true> second(true);
        EXPECT_EQ(&second, EntityFactory::listHead(0));
        EXPECT_EQ(before, second.installAsDataClassFactory());
        auto* data = static_cast<AndEntityData*>(
            AndEntityData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
        data->addRef();
        EXPECT_EQ(&second, data->getClientFactory());
        EXPECT_EQ(nullptr, data->getServerFactory());
        data->release();
        EXPECT_EQ(&second, before->installAsDataClassFactory());
    }
    // Its destructor unlinked it.
    EXPECT_NE(nullptr, EntityFactory::listHead(0));
    EXPECT_EQ("VisualEnvironmentReferenceObjectData",
              std::string(EntityFactory::listHead(0)->asClientFactory()->dataType()->getName()));
}

TEST(ClientEntityFactories, TheSequenceFactoryClearsTheRealmsTrackRegistryOnUnregistration)
{
    registered();
    struct NoTracks final : CustomSequenceTrackFactory
    {
        CustomSequenceTrack* create(const CustomSequenceTrackData*, SequenceEntityData*,
                                    EntityBus*) override
        {
            return nullptr;
        }
    } tracks;
    ASSERT_TRUE(
        CustomSequenceTrackRegistry::registerFactory(&tracks, &AndEntityData::s_typeInfo, 0));
    factoryFor(SequenceData::s_typeInfo)->unregisterFromWorld(); // the shared class's second
    EXPECT_EQ(&tracks, CustomSequenceTrackRegistry::find(&AndEntityData::s_typeInfo, 0));
    factoryFor(SequenceEntityData::s_typeInfo)->unregisterFromWorld();
    EXPECT_EQ(nullptr, CustomSequenceTrackRegistry::find(&AndEntityData::s_typeInfo, 0));
}

struct Creation : ::testing::Test
{
    void SetUp() override
    {
        registered();
        owner = EntityOwner::create("level", nullptr, &counting, &counting, 0);
        world = std::make_unique<ClientEntityWorld>(owner, nullptr, nullptr, 0, 0);
        bus = test::makeBus(owner, &sent);
        EntityFactory::registerAll(0);
    }
    void TearDown() override
    {
        EntityFactory::unregisterAll(0);
        world.reset();
        for (DataContainer* d : objects)
            d->release();
        EntityBus::release(bus);
        owner->release();
    }
    template <class D> D* makeData()
    {
        auto* d = static_cast<D*>(D::s_typeInfo.createInstance(true, false, nullptr, nullptr));
        d->addRef();
        objects.push_back(d);
        return d;
    }
    ClientEntityCreationContext context(GameObjectData* data)
    {
        ClientEntityCreationContext c(data, bus, LinearTransform::identity());
        c.m_levelNode = owner;
        c.m_output = &output;
        return c;
    }
    // Destroys the entity through the world's factory of its class, as the world does.
    void destroyThroughFactory(ClientEntityFactory* factory, Entity* entity)
    {
        world->removeEntity(entity, bus, false);
        factory->destroyEntity(entity);
    }

    CountingAllocator counting;
    EntityOwner* owner = nullptr;
    std::unique_ptr<ClientEntityWorld> world;
    std::vector<int32_t> sent;
    test::RecordingBus* bus = nullptr;
    std::vector<DataContainer*> objects;
    ClientEntityList output{ContainerAllocator(&g_defaultAllocator)};
};

TEST_F(Creation, GameEntityCreateRoundsItsSizeAndDestroysThroughTheOwnersAllocator)
{
    auto* data = makeData<TeamFilterEntityData>();
    ClientEntityFactory* f = factoryFor(TeamFilterEntityData::s_typeInfo);
    ClientEntityCreationContext c = context(data);
    counting.sizes.clear();
    EntityBusPeer* made = f->createEntity(c);
    ASSERT_NE(nullptr, made);
    auto* entity = static_cast<ClientTeamFilterEntity*>(made);
    EXPECT_EQ(&ClientTeamFilterEntity::s_typeInfo, entity->getType());
    ASSERT_EQ(1u, counting.sizes.count(made));
    const uint32_t size = counting.sizes[made];
    EXPECT_EQ(0u, size % 16);
    EXPECT_GE(size, uint32_t(sizeof(ClientTeamFilterEntity)));
    EXPECT_LT(size, uint32_t(sizeof(ClientTeamFilterEntity)) + 16);
    ASSERT_EQ(1u, output.size());
    EXPECT_EQ(entity, output[0]);
    EXPECT_TRUE(entity->hasFlag(EntityFlag_InWorld));
    destroyThroughFactory(f, entity);
    EXPECT_EQ(1u, counting.freed.count(static_cast<void*>(entity)));
}

TEST_F(Creation, GhostCapableFactoriesNeedAGhostOrForcingAndStoreTheInterface)
{
    auto* data = makeData<GrenadeEntityData>();
    ClientEntityFactory* f = factoryFor(GrenadeEntityData::s_typeInfo);
    ClientEntityCreationContext c = context(data);
    c.m_ghostInterface = &c;
    EXPECT_EQ(nullptr, f->createEntity(c));
    EXPECT_EQ(&c, c.m_ghostInterface); // the guard stops before anything is stored

    c.m_forced = 1;
    auto* plain = static_cast<ClientGrenadeEntity*>(f->createEntity(c));
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(&ClientGrenadeEntity::s_typeInfo, plain->getType());
    EXPECT_EQ(plain->replicationInterface(), c.m_ghostInterface);

    ClientEntityCreationContext g = context(data);
    g.m_fromGhost = 1;
    auto* ghost = static_cast<ClientGrenadeEntity*>(f->createEntity(g));
    ASSERT_NE(nullptr, ghost);
    EXPECT_EQ(&ClientGrenadeEntityGhost::s_typeInfo, ghost->getType());
    EXPECT_GT(sizeof(ClientGrenadeEntityGhost), sizeof(ClientGrenadeEntity));
    destroyThroughFactory(f, plain);
    destroyThroughFactory(f, ghost);
}

TEST_F(Creation, NetworkedAndVisualEnvironmentGuards)
{
    auto* missile = makeData<MissileEntityData>(); // not synced: created only outside ghosts
    ClientEntityFactory* f = factoryFor(MissileEntityData::s_typeInfo);
    ClientEntityCreationContext ghost = context(missile);
    ghost.m_fromGhost = 1;
    EXPECT_EQ(nullptr, f->createEntity(ghost));
    ClientEntityCreationContext local = context(missile);
    Entity* m = static_cast<Entity*>(f->createEntity(local));
    ASSERT_NE(nullptr, m);
    EXPECT_NE(nullptr, local.m_ghostInterface);
    destroyThroughFactory(f, m);

    auto* visual = makeData<VisualEnvironmentEntityData>();
    ClientEntityFactory* v = factoryFor(VisualEnvironmentEntityData::s_typeInfo);
    g_visualEnvironmentEnabled = false;
    ClientEntityCreationContext off = context(visual);
    EXPECT_EQ(nullptr, v->createEntity(off));
    EXPECT_EQ(0, off.m_settingsEnabled);
    g_visualEnvironmentEnabled = true;
    ClientEntityCreationContext on = context(visual);
    Entity* e = static_cast<Entity*>(v->createEntity(on));
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(1, on.m_settingsEnabled);
    destroyThroughFactory(v, e);
}

TEST_F(Creation, SharedClientClassesAndOneObjectPerKind)
{
    // Plain entities (a real logic class and a placeholder), a spatial placeholder, the shared
    // shape and sequence classes, a reference object and a constraint.
    struct Case
    {
        GameObjectData* data;
        ClassInfo* client;
    };
    const Case cases[] = {
        {makeData<AndEntityData>(), &AndEntity::s_typeInfo},
        {makeData<ConsoleCommandEntityData>(), &ConsoleCommandEntity::s_typeInfo},
        {makeData<PointLightEntityData>(), &PointLightEntity::s_typeInfo},
        {makeData<VectorShapeData>(), &VectorShapeEntity::s_typeInfo},
        {makeData<RoadData>(), &VectorShapeEntity::s_typeInfo},
        {makeData<TerrainQuadDecalData>(), &VectorShapeEntity::s_typeInfo},
        {makeData<SequenceEntityData>(), &SequenceEntity::s_typeInfo},
        {makeData<SequenceData>(), &SequenceEntity::s_typeInfo},
        {makeData<ReferenceObjectData>(), &ClientBlueprintEntity::s_typeInfo},
        {makeData<SubWorldReferenceObjectData>(), &ClientSubLevelEntity::s_typeInfo},
        {makeData<PhysicsHingeConstraintData>(), &ClientPhysicsHingeConstraint::s_typeInfo},
    };
    for (const Case& c : cases)
    {
        ClientEntityFactory* f = factoryFor(*c.data->getType());
        ASSERT_NE(nullptr, f) << c.data->getType()->getName();
        ClientEntityCreationContext ctx = context(c.data);
        auto* e = static_cast<Entity*>(f->createEntity(ctx));
        ASSERT_NE(nullptr, e) << c.data->getType()->getName();
        EXPECT_EQ(c.client, e->getType()) << c.data->getType()->getName();
        destroyThroughFactory(f, e);
    }
}

TEST_F(Creation, ComponentsGoIntoTheOwnersBlockAndAreNotDestroyedByTheFactory)
{
    auto* vehicle = makeData<VehicleComponentData>();
    auto* chassis = makeData<ChassisComponentData>();
    void* memory = g_defaultAllocator.alloc(ComponentBlock::blockSize(4), 16);
    ComponentBlock* block = ComponentBlock::init(memory, 4, nullptr);
    ClientEntityCreationContext c = context(vehicle);
    c.m_block = block;
    c.m_info.bus = nullptr; // the block has no owner entity to give the bus back through
    ClientEntityFactory* fv = factoryFor(VehicleComponentData::s_typeInfo);
    ClientEntityFactory* fc = factoryFor(ChassisComponentData::s_typeInfo);
    auto* a = static_cast<Component*>(fv->createEntity(c));
    c.data = chassis;
    auto* b = static_cast<Component*>(fc->createEntity(c));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(&ClientChassisComponent::s_typeInfo, a->getType());
    EXPECT_EQ(&ClientChassisComponent::s_typeInfo, b->getType());
    EXPECT_EQ(0u, a->index());
    EXPECT_EQ(1u, b->index());
    EXPECT_EQ(2, c.m_nextComponentIndex);
    EXPECT_EQ(ClientChassisComponent::s_typeInfo.getClassId(), block->record(0).classId);
    fv->destroyEntity(nullptr);  // nothing
    EXPECT_TRUE(output.empty()); // components are not registered entities
    Component::destroy(a);
    Component::destroy(b);
    g_defaultAllocator.free(block);
}

TEST_F(Creation, TheEmitterNeedsAManagerAndIsBuiltAtAnOrthonormalTransform)
{
    auto* data = makeData<EmitterEntityData>();
    ClientEntityFactory* f = factoryFor(EmitterEntityData::s_typeInfo);
    LinearTransform skewed = LinearTransform::identity();
    skewed.right = Vec3{2, 0, 0, 0};
    skewed.up = Vec3{0, 3, 0, 0};
    skewed.forward = Vec3{0, 1, 5, 0};
    skewed.trans = Vec3{7, 8, 9, 1};
    ClientEntityCreationContext c = context(data);
    c.m_transform = skewed;
    EXPECT_EQ(nullptr, f->createEntity(c));
    EmitterManager manager;
    g_emitterManager = &manager;
    auto* e = static_cast<ClientEmitterEntity*>(f->createEntity(c));
    g_emitterManager = nullptr;
    ASSERT_NE(nullptr, e);
    const LinearTransform& t = e->m_placedAt;
    EXPECT_FLOAT_EQ(1.0f, t.right.x);
    EXPECT_FLOAT_EQ(1.0f, t.up.y);
    EXPECT_FLOAT_EQ(1.0f, t.forward.z);
    EXPECT_FLOAT_EQ(0.0f, t.forward.y);
    EXPECT_FLOAT_EQ(7.0f, t.trans.x);
    EXPECT_FLOAT_EQ(1.0f, c.m_transform.forward.y); // the context's transform is back
    EXPECT_FLOAT_EQ(2.0f, c.m_transform.right.x);
    destroyThroughFactory(f, e);
}

TEST_F(Creation, WorldRegistrationFilesTheRunTimeClassWithItsFactory)
{
    // registerAll ran in SetUp: the world destroys AndEntity objects through their factory.
    auto* data = makeData<AndEntityData>();
    ClientEntityFactory* f = factoryFor(AndEntityData::s_typeInfo);
    ClientEntityCreationContext c = context(data);
    auto* e = static_cast<Entity*>(f->createEntity(c));
    ASSERT_NE(nullptr, e);
    world->removeEntity(e, bus, true);
    world->processPendingDestructions();
    EXPECT_EQ(0u, world->pendingCount());
}

} // namespace
} // namespace km::game
