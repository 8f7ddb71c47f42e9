// Link bindings into sub-levels: the level's source finds a sub-world reference's content in its
// owner's compartment, and a binding descends into it.
#include "LevelFakes.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Game/Level/Level.h"
#include "Engine/Game/Level/LevelData.h"
#include "Engine/Game/Level/SubWorldBlueprints.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

namespace km
{
namespace
{

// The sub-level entity a level places for a sub-world reference, as far as bindings see it.
class PlacedEntity : public TypedEntity<Entity>
{
public:
    PlacedEntity(const EntityCreationInfo& info, GameObjectData* data) : TypedEntity(info, data) {}
};

const int32_t kCar = int32_t(fieldNameHash("Car"));
const char* const kSubLevel = "Levels/Track/Pits";

class SubWorldBlueprintsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        resources = std::make_unique<ResourceManager>(nullptr, "test");
        owner = EntityOwner::create("Level", nullptr, &g_defaultAllocator, &g_defaultAllocator,
                                    Realm_Client);
        owner->setCompartment(int32_t(kLevelCompartment));
        reference = make<SubWorldReferenceObjectData>();
        reference->m_bundleName.assign(kSubLevel);
        reference->m_isEventConnectionTarget = Realm_ClientAndServer;
    }
    void TearDown() override
    {
        setSubWorldBlueprintSource(nullptr);
        for (Entity* e : entities)
            Entity::destroy(e);
        bus.assign(nullptr);
        if (partition)
            resources->getCompartmentDatabase(int32_t(kLevelCompartment))
                ->deletePartition(partition);
        for (DataContainer* d : objects)
            d->release();
        owner->release();
        resources.reset();
    }
    template <class T> T* make()
    {
        T* object = static_cast<T*>(T::s_typeInfo.createInstance(true, false, nullptr, nullptr));
        object->addRef();
        objects.push_back(object);
        return object;
    }
    // Loads a partition of the sub-level's name whose primary instance is primary.
    void load(const char* name, DataContainer* primary)
    {
        Database* database = resources->getCompartmentDatabase(int32_t(kLevelCompartment));
        ASSERT_NE(database, nullptr);
        partition = database->createPartition(name, nullptr, false, false);
        ASSERT_NE(partition, nullptr);
        partition->addInstance(primary);
        partition->setPrimaryInstance(primary);
    }

    std::unique_ptr<ResourceManager> resources;
    EntityOwner* owner = nullptr;
    SubWorldReferenceObjectData* reference = nullptr;
    DatabasePartition* partition = nullptr;
    EntityBusRef bus;
    std::vector<DataContainer*> objects;
    std::vector<Entity*> entities;
};

TEST_F(SubWorldBlueprintsTest, FindsTheLoadedSubWorldInTheOwnersCompartment)
{
    auto* subWorld = make<SubWorldData>();
    load(kSubLevel, subWorld);
    ResourceSubWorldBlueprints source(resources.get());
    EXPECT_EQ(source.findSubWorldBlueprint(reference, owner), subWorld);
    // The process's manager when none is given.
    ResourceSubWorldBlueprints processSource;
    EXPECT_EQ(processSource.findSubWorldBlueprint(reference, owner), subWorld);
}

TEST_F(SubWorldBlueprintsTest, AnswersNothingForOtherReferencesCompartmentsOrContent)
{
    ResourceSubWorldBlueprints source(resources.get());
    EXPECT_EQ(source.findSubWorldBlueprint(reference, owner), nullptr); // not loaded
    load(kSubLevel, make<Blueprint>());
    EXPECT_EQ(source.findSubWorldBlueprint(reference, owner), nullptr); // not a sub-world

    auto* plain = make<ReferenceObjectData>();
    EXPECT_EQ(source.findSubWorldBlueprint(plain, owner), nullptr);
    EXPECT_EQ(source.findSubWorldBlueprint(nullptr, owner), nullptr);
    EXPECT_EQ(source.findSubWorldBlueprint(reference, nullptr), nullptr);
    auto* unnamed = make<SubWorldReferenceObjectData>();
    EXPECT_EQ(source.findSubWorldBlueprint(unnamed, owner), nullptr);

    EntityOwner* elsewhere = EntityOwner::create("Other", nullptr, &g_defaultAllocator,
                                                 &g_defaultAllocator, Realm_Client);
    EXPECT_EQ(source.findSubWorldBlueprint(reference, elsewhere), nullptr); // no compartment
    elsewhere->release();
}

TEST_F(SubWorldBlueprintsTest, ABindingDescendsIntoTheLoadedSubLevel)
{
    // The sub-level's interface takes the "Car" link in and hands it to its car.
    auto* subWorld = make<SubWorldData>();
    auto* descriptor = make<InterfaceDescriptorData>();
    DynamicLink in;
    in.m_id = kCar;
    descriptor->m_inputLinks.pushBack(in);
    subWorld->m_descriptor.reset(descriptor);
    auto* car = make<EntityData>();
    LinkConnection inner;
    inner.m_source.reset(descriptor);
    inner.m_target.reset(car);
    inner.m_sourceFieldId = kCar;
    subWorld->m_linkConnections.pushBack(inner);
    load(kSubLevel, subWorld);

    // The level links its source's "Car" to the sub-world reference's "Car".
    auto* levelBus = make<EntityBusData>();
    auto* source = make<EntityData>();
    LinkConnection outer;
    outer.m_source.reset(source);
    outer.m_target.reset(reference);
    outer.m_sourceFieldId = kCar;
    outer.m_targetFieldId = kCar;
    levelBus->m_linkConnections.pushBack(outer);
    bus.assign(EntityBus::create(owner, nullptr, nullptr, levelBus, levelBus->getType()));
    EntityCreationInfo info;
    info.bus = bus.get();
    info.hasBus = 1;
    void* memory = g_defaultAllocator.alloc(sizeof(PlacedEntity), 16);
    auto* placed = new (memory) PlacedEntity(info, reference);
    placed->onCreate(info);
    entities.push_back(placed);

    EntityPropertyContext context;
    bus.get()->getPropertyContext(context);
    {
        // Before a level installs the source the sub-level is not entered.
        ResourceBinding binding(&g_defaultAllocator, source, kCar, nullptr, context, bus.get());
        EXPECT_EQ(binding.resolved(), nullptr);
    }
    test::TestLevel level(Realm_Client);
    ResourceBinding binding(&g_defaultAllocator, source, kCar, nullptr, context, bus.get());
    EXPECT_EQ(binding.resolved(), car);
    EXPECT_EQ(binding.temporaryStateCount(), 1u);
}

} // namespace
} // namespace km
