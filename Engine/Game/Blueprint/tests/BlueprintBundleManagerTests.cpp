// The blueprint bundle manager over the real bundle manager and level bundle loader, with a
// scripted resource service: one FIFO request at a time, the outcomes, shared entries, unloads
// waiting for outside owners, cancelling, lookups, reset and the node pools.
#include "Engine/Game/Level/tests/FakeBundleService.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/NetworkIdRegistry.h"
#include "Engine/Game/Blueprint/BlueprintBundleCatalogue.h"
#include "Engine/Game/Blueprint/BlueprintBundleManager.h"
#include "Engine/Game/Level/LevelBundleLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace km
{
namespace
{

using test::FakeBundleService;
using Events = std::vector<std::string>;

void record(void* context, const char* name, int32_t outcome)
{
    static_cast<Events*>(context)->push_back(std::string(name) + " " + std::to_string(outcome));
}

class CountingAllocator final : public Allocator
{
public:
    CountingAllocator() : Allocator(0) {}
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        ++allocations;
        return g_defaultAllocator.allocRaw(size, alignment);
    }
    void freeRaw(void* block, uint32_t size) override { g_defaultAllocator.freeRaw(block, size); }
    int allocations = 0;
};

// A manager that records what the realm hooks see.
class RecordingManager : public BlueprintBundleManager
{
public:
    using BlueprintBundleManager::BlueprintBundleManager;
    void onBundleCreated(LoadedBlueprintBundle& entry, Blueprint* blueprint) override
    {
        created.push_back(std::string(entry.name.c_str()) + " " +
                          std::to_string(entry.owner.get()->compartment()));
        lastBlueprint = blueprint;
        lastOwnerData = entry.owner.get()->dataObject();
    }
    void onBundleReleasing(LoadedBlueprintBundle& entry) override
    {
        releasing.push_back(entry.name.c_str());
    }
    void requestBundleRelease(const char* name, uint32_t kind, BundleListener* listener) override
    {
        releaseCalls.push_back(std::string(name) + " " + std::to_string(kind));
        BlueprintBundleManager::requestBundleRelease(name, kind, listener);
    }
    void onCompartmentReleased(int32_t compartment) override
    {
        released.push_back(compartment);
        BlueprintBundleManager::onCompartmentReleased(compartment);
    }
    Events created, releasing, releaseCalls;
    std::vector<int32_t> released;
    Blueprint* lastBlueprint = nullptr;
    DataContainer* lastOwnerData = nullptr;
};

struct FakeAssets : BlueprintBundleAssets
{
    BlueprintBundle* findBlueprintBundle(const char* partitionName, int32_t compartment) override
    {
        asked.push_back(std::string(partitionName) + " " + std::to_string(compartment));
        return bundle;
    }
    BlueprintBundle* bundle = nullptr;
    Events asked;
};

struct BlueprintBundleManagerTest : ::testing::Test
{
    void SetUp() override { TypeInfo::initializeAll(); }
    void TearDown() override
    {
        manager.reset();
        drain();
    }

    // One frame: the resource side finishes what it was asked, the bundle manager delivers,
    // then the blueprint manager advances its head or starts the next request.
    void frame()
    {
        service.finishAll();
        bundles.update();
        if (!manager.updateCurrentRequest(0.033f))
            manager.processNextRequest();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }
    void drain()
    {
        for (int round = 0;
             round < 100 && (bundles.hasPendingLoads() || bundles.hasPendingUnloads()); ++round)
        {
            service.finishAll();
            bundles.update();
        }
    }
    int32_t users(const char* name)
    {
        auto* entry = manager.findEntry(name, 2);
        return entry ? entry->value.users : 0;
    }

    FakeBundleService service;
    BundleManager bundles{&service, nullptr};
    LevelBundleLoader loader{&bundles, 5, nullptr};
    BlueprintBundleCatalogue catalogue{0};
    RecordingManager manager{0, &loader, &catalogue, nullptr, nullptr};
    Events events;
};

// The client realm's loads go through the level bundle loader's throttle, whose listener passes
// no start on (outcome 0); the server realm's loads reach the bundle manager directly.
TEST_F(BlueprintBundleManagerTest, TheServerRealmHearsTheStartOfALoad)
{
    RecordingManager server{1, &loader, &catalogue, nullptr, nullptr};
    server.requestLoad("A", nullptr, &events, record);
    server.processNextRequest();
    EXPECT_EQ(events, (Events{"A 0"}));
    for (int i = 0; i < 3; ++i)
    {
        service.finishAll();
        bundles.update();
        if (!server.updateCurrentRequest(0.f))
            server.processNextRequest();
    }
    EXPECT_EQ(events, (Events{"A 0", "A 1"}));
    EXPECT_TRUE(server.isLoaded("A", 1));
    EXPECT_EQ(server.created, (Events{"A 5"}));
    server.reset();
    drain(); // the releases report to the server manager's listener
}

TEST_F(BlueprintBundleManagerTest, RequestsRunOneAtATimeInQueueOrder)
{
    ASSERT_TRUE(manager.requestLoad("A", nullptr, &events, record));
    ASSERT_TRUE(manager.requestLoad("B", nullptr, &events, record));
    frame();
    EXPECT_EQ(service.loads, (std::vector<std::string>{"A"}));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(manager.isBusy());
    frame(); // A finishes and B starts in the same frame
    EXPECT_EQ(service.loads, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(events, (Events{"A 1"}));
    frames(3);
    EXPECT_EQ(events, (Events{"A 1", "B 1"}));
    EXPECT_FALSE(manager.isBusy());
    EXPECT_TRUE(manager.isLoaded("A", 2));
    EXPECT_TRUE(manager.isLoaded("B", 2));
    EXPECT_FALSE(manager.isLoaded("a", 2)); // names compare byte for byte
    EXPECT_FALSE(manager.isLoaded("A", 1));
    EXPECT_EQ(manager.created, (Events{"A 96", "B 97"}));
}

TEST_F(BlueprintBundleManagerTest, ASecondLoadSharesTheEntryAndOnlyTheLastUnloadReleases)
{
    manager.requestLoad("Car", nullptr, &events, record);
    frames(4);
    manager.requestLoad("Car", nullptr, &events, record);
    frame();
    EXPECT_EQ(events, (Events{"Car 1", "Car 1"}));
    EXPECT_EQ(users("Car"), 2);
    EXPECT_EQ(service.loads.size(), 1u);

    manager.requestUnload("Car", &events, record);
    frame();
    EXPECT_EQ(events.back(), "Car 2");
    EXPECT_EQ(users("Car"), 1);
    EXPECT_TRUE(service.unloads.empty());

    manager.requestUnload("Car", &events, record);
    frames(5);
    EXPECT_EQ(events, (Events{"Car 1", "Car 1", "Car 2", "Car 2"}));
    EXPECT_FALSE(manager.isLoaded("Car", 2));
    EXPECT_EQ(service.unloads, (std::vector<int32_t>{96}));
    EXPECT_EQ(manager.releasing, (Events{"Car"}));
    EXPECT_EQ(manager.released, (std::vector<int32_t>{96}));
    EXPECT_FALSE(manager.isBusy());
}

TEST_F(BlueprintBundleManagerTest, AnUnloadOfANameWithNoEntryCompletesAtOnce)
{
    manager.requestUnload("Nothing", &events, record);
    manager.requestLoad("After", nullptr, &events, record);
    frame();
    EXPECT_EQ(events, (Events{"Nothing 2"}));
    EXPECT_FALSE(manager.isBusy());
    EXPECT_TRUE(service.unloads.empty());
    frames(4);
    EXPECT_EQ(events, (Events{"Nothing 2", "After 1"}));
}

TEST_F(BlueprintBundleManagerTest, AnUnloadWaitsForOutsideHoldersOfTheOwner)
{
    manager.requestLoad("Car", nullptr, &events, record);
    frames(4);
    EntityOwner* owner = manager.findLoaded("Car", 2, false);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->compartment(), 96);
    owner->addRef(); // an entity of the bundle still holds it

    manager.requestUnload("Car", &events, record);
    frames(5);
    EXPECT_TRUE(manager.waitingForRelease());
    EXPECT_TRUE(service.unloads.empty());
    EXPECT_FALSE(manager.isLoaded("Car", 2));
    EXPECT_EQ(manager.findLoaded("Car", 2, false), nullptr);
    EXPECT_EQ(manager.findLoaded("Car", 2, true), owner);
    EXPECT_EQ(manager.findLoaded("Car", 1, true), nullptr);
    EXPECT_EQ(owner->count(), 2u); // the query kept no reference

    owner->release();
    frames(4);
    EXPECT_FALSE(manager.waitingForRelease());
    EXPECT_EQ(service.unloads, (std::vector<int32_t>{96}));
    EXPECT_EQ(events.back(), "Car 2");
    EXPECT_EQ(manager.findLoaded("Car", 2, true), nullptr);
}

TEST_F(BlueprintBundleManagerTest, CancelLoadRules)
{
    Events other;
    EXPECT_FALSE(manager.cancelLoad("A", 0, nullptr, nullptr, false));
    manager.requestLoad("A", nullptr, &events, record);
    manager.requestLoad("B", nullptr, &events, record);
    manager.requestLoad("B", nullptr, &other, record);
    frame(); // A is in progress

    // The head in progress is never removed; without detach its callback stays.
    EXPECT_FALSE(manager.cancelLoad("A", 0, &events, record, false));
    EXPECT_EQ(manager.requests().size(), 3u);
    // A queued request is removed by name, context and function.
    EXPECT_FALSE(manager.cancelLoad("B", 0, &events, nullptr, false));
    EXPECT_TRUE(manager.cancelLoad("B", 0, &other, record, false));
    EXPECT_EQ(manager.requests().size(), 2u);
    // With detach the head goes on silently.
    EXPECT_FALSE(manager.cancelLoad("A", 0, &events, record, true));
    frames(8);
    EXPECT_EQ(events, (Events{"B 1"}));
    EXPECT_TRUE(other.empty());
    EXPECT_TRUE(manager.isLoaded("A", 2));
    EXPECT_EQ(service.loads, (std::vector<std::string>{"A", "B"}));
}

TEST_F(BlueprintBundleManagerTest, ResetReleasesNewestFirstAndTheLoadInProgressWithoutCallbacks)
{
    manager.requestLoad("A", nullptr, &events, record);
    manager.requestLoad("B", nullptr, &events, record);
    frames(8);
    manager.requestLoad("C", nullptr, &events, record);
    manager.requestLoad("D", nullptr, &events, record);
    frame(); // C is in progress, D waits
    const Events before = events;
    manager.reset();
    drain();
    EXPECT_EQ(events, before);
    EXPECT_TRUE(manager.loaded().empty());
    EXPECT_TRUE(manager.requests().empty());
    EXPECT_FALSE(manager.isBusy());
    // C (in progress) by name first, then B and A: newest first, one release each.
    EXPECT_EQ(manager.releaseCalls, (Events{"C 2", "B 2", "A 2"}));
    std::sort(service.unloads.begin(), service.unloads.end());
    EXPECT_EQ(service.unloads, (std::vector<int32_t>{96, 97, 98}));
    // The count starts again from 0.
    manager.requestLoad("E", nullptr, &events, record);
    frames(4);
    qvstl::map<uint32_t, LoadedBlueprintBundleRecord> records;
    manager.getLoadedBundles(false, false, records);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->first, 0u);
}

TEST_F(BlueprintBundleManagerTest, LoadNowMakesAPreloadedEntryAndAnEmptyBundleNone)
{
    service.onSleep = [this] { service.finishAll(); };
    service.files["/bundles/Win32/Empty"] = 10;
    EXPECT_EQ(manager.loadNow("Empty", 3, 2, 0), kNoBundleCompartment);
    EXPECT_TRUE(manager.loaded().empty());
    EXPECT_TRUE(service.loads.empty());

    EXPECT_EQ(manager.loadNow("Pre", 3, 2, 0), 96);
    ASSERT_EQ(manager.loaded().size(), 1u);
    const LoadedBlueprintBundle& entry = manager.loaded().front()->value;
    EXPECT_TRUE(entry.preloaded);
    EXPECT_EQ(entry.users, 1);
    EXPECT_EQ(entry.parentCompartment, 3);
    EXPECT_EQ(entry.bus.get(), nullptr);
    EXPECT_TRUE(manager.isLoaded("Pre", 2));
}

TEST_F(BlueprintBundleManagerTest, LoadedBundlesListTheHeadRequestAsAsked)
{
    manager.requestLoad("A", nullptr, &events, record);
    frames(4);
    manager.requestLoad("B", nullptr, &events, record);
    frame(); // B in progress

    qvstl::map<uint32_t, LoadedBlueprintBundleRecord> records;
    manager.getLoadedBundles(false, false, records);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].name.c_str(), "A");
    EXPECT_EQ(records[0].kind, 2u);
    EXPECT_EQ(records[0].compartment, 96);
    EXPECT_FALSE(records[0].preloaded);

    manager.getLoadedBundles(true, false, records);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_STREQ(records[1].name.c_str(), "B");
    EXPECT_EQ(records[1].compartment, 97);

    frames(4);
    manager.requestUnload("A", &events, record);
    EntityOwner* owner = manager.findLoaded("A", 2, false);
    owner->addRef();
    frame(); // A's unload waits for the holder
    manager.getLoadedBundles(false, true, records);
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(records.count(0), 0u);
    manager.getLoadedBundles(false, false, records);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_STREQ(records[2].name.c_str(), "A");
    owner->release();
}

TEST_F(BlueprintBundleManagerTest, ALoadTakesTheParentCompartmentFromTheRequestersBus)
{
    EntityOwner* level =
        EntityOwner::create("level", nullptr, &g_defaultAllocator, &g_defaultAllocator, 0);
    service.onSleep = [this] { service.finishAll(); };
    level->setCompartment(manager.loadNow("Level", 216, 2, 0));
    EntityBus* bus = EntityBus::createFor(level, nullptr, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    bus->addRef();
    manager.requestLoad("Car", bus, &events, record);
    EXPECT_EQ(bus->entityCount(), 2u);
    frames(4);
    const LoadedBlueprintBundle& entry = manager.loaded().back()->value;
    EXPECT_EQ(entry.parentCompartment, 96);
    EXPECT_STREQ(entry.parentName.c_str(), "Level");
    EXPECT_EQ(entry.bus.get(), bus);
    EXPECT_EQ(bus->entityCount(), 2u); // the request's hold went, the entry's stays
    manager.reset();
    EXPECT_EQ(bus->entityCount(), 1u);
    EntityBus::release(bus);
    level->release();
}

TEST_F(BlueprintBundleManagerTest, TheBundlesBlueprintOwnsTheLevelOwner)
{
    BlueprintBundleMetadata metadata;
    metadata.BundleName.assign("Cars/Hatch");
    BlueprintBundleMetadataContainer container;
    container.Items.pushBack({&metadata, true, false});
    const BlueprintBundleMetadataContainer* containers[1] = {&container};
    catalogue.setMetadataContainers(containers, 1);
    catalogue.rebuild();

    auto* blueprint = static_cast<Blueprint*>(
        Blueprint::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    blueprint->addRef();
    auto* bundle = static_cast<BlueprintBundle*>(
        BlueprintBundle::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    bundle->addRef();
    bundle->m_blueprint.reset(blueprint);
    auto* registry = static_cast<RegistryContainer*>(
        RegistryContainer::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    bundle->m_registryContainer.reset(registry);
    auto* placed = static_cast<GameEntityData*>(
        GameEntityData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    registry->m_entityRegistry.pushBack(placed);
    FakeAssets assets;
    assets.bundle = bundle;

    {
        RecordingManager server{1, &loader, &catalogue, &assets, nullptr};
        server.requestLoad("Cars/Hatch_BlueprintBundle", nullptr, &events, record);
        for (int i = 0; i < 4; ++i)
        {
            service.finishAll();
            bundles.update();
            if (!server.updateCurrentRequest(0.f))
                server.processNextRequest();
        }
        EXPECT_EQ(assets.asked, (Events{"Cars/Hatch 5"}));
        EXPECT_EQ(server.created, (Events{"Cars/Hatch_BlueprintBundle 5"}));
        EXPECT_EQ(server.lastBlueprint, blueprint);
        EXPECT_EQ(server.lastOwnerData, blueprint);
        EXPECT_TRUE(server.isLoaded("Cars/Hatch_BlueprintBundle", 1));
        EXPECT_FALSE(server.isLoaded("Cars/Hatch_BlueprintBundle", 2));
        // The bundle's registry container is numbered in the compartment's slot.
        const uint32_t id = NetworkIdRegistry::instance().findId(NetworkIdSpace_Entity, placed);
        EXPECT_NE(id, 0u);
        EXPECT_EQ(NetworkIdRegistry::instance().compartmentOfId(id), 5u);
        server.reset();
        drain();
        // The unload dropped what the entity framework kept for the compartment.
        EXPECT_EQ(server.released, (std::vector<int32_t>{5}));
        EXPECT_EQ(NetworkIdRegistry::instance().findId(NetworkIdSpace_Entity, placed), 0u);
    }
    bundle->release();
    blueprint->release();
}

TEST_F(BlueprintBundleManagerTest, RequestAndEntryNodesComeFromThePoolsFirst)
{
    CountingAllocator counting;
    {
        BlueprintBundleManager pooled{0, &loader, &catalogue, nullptr, &counting};
        for (uint32_t i = 0; i < BlueprintBundleManager::kRequestPoolSize; ++i)
            ASSERT_TRUE(pooled.requestUnload("X", nullptr, nullptr));
        EXPECT_EQ(counting.allocations, 0);
        ASSERT_TRUE(pooled.requestUnload("X", nullptr, nullptr));
        EXPECT_EQ(counting.allocations, 1);
        pooled.reset();

        service.onSleep = [this] { service.finishAll(); };
        std::vector<int> perEntry;
        for (uint32_t i = 0; i <= BlueprintBundleManager::kEntryPoolSize; ++i)
        {
            const int before = counting.allocations;
            pooled.loadNow(("P" + std::to_string(i)).c_str(), 3, 2, 0);
            perEntry.push_back(counting.allocations - before);
        }
        // Every entry makes its level owner; only the 33rd needs a node of its own.
        for (uint32_t i = 1; i < BlueprintBundleManager::kEntryPoolSize; ++i)
            EXPECT_EQ(perEntry[i], perEntry[0]);
        EXPECT_EQ(perEntry.back(), perEntry[0] + 1);
        pooled.reset();
        drain();
    }
}

TEST_F(BlueprintBundleManagerTest, OverlongNamesAreRefused)
{
    const std::string longName(kMaxBundleNameLength + 1, 'n');
    EXPECT_FALSE(manager.requestLoad(longName.c_str(), nullptr, &events, record));
    EXPECT_FALSE(manager.requestUnload(longName.c_str(), &events, record));
    EXPECT_FALSE(manager.requestLoad(nullptr, nullptr, &events, record));
    EXPECT_TRUE(manager.requests().empty());
}

} // namespace
} // namespace km

namespace km
{
namespace
{

TEST(ResourceManagerBlueprintBundleAssets, FindsThePartitionsPrimaryBlueprintBundle)
{
    TypeInfo::initializeAll();
    auto resources = std::make_unique<ResourceManager>(nullptr, "test");
    Allocator* allocator = nullptr;
    const int32_t slot =
        resources->createCompartment("Cars/Hatch_BlueprintBundle", 3, &allocator, 2, -1);
    ASSERT_EQ(slot, 96);
    Database* database = resources->getCompartmentDatabase(slot);
    ASSERT_NE(database, nullptr);

    auto* bundle = static_cast<BlueprintBundle*>(
        BlueprintBundle::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    DatabasePartition* partition = database->createPartition("Cars/Hatch", nullptr, false, false);
    ASSERT_NE(partition, nullptr);
    partition->addInstance(bundle);
    partition->setPrimaryInstance(bundle);
    auto* blueprint = static_cast<Blueprint*>(
        Blueprint::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    DatabasePartition* other = database->createPartition("Cars/Other", nullptr, false, false);
    other->addInstance(blueprint);
    other->setPrimaryInstance(blueprint);

    ResourceManagerBlueprintBundleAssets assets(resources.get());
    EXPECT_EQ(assets.findBlueprintBundle("Cars/Hatch", slot), bundle);
    EXPECT_EQ(assets.findBlueprintBundle("Cars/Other", slot), nullptr); // not a bundle
    EXPECT_EQ(assets.findBlueprintBundle("Cars/Missing", slot), nullptr);
    EXPECT_EQ(assets.findBlueprintBundle("Cars/Hatch", 97), nullptr);
    EXPECT_EQ(assets.findBlueprintBundle("Cars/Hatch", kNoBundleCompartment), nullptr);
    EXPECT_EQ(assets.findBlueprintBundle(nullptr, slot), nullptr);
    ResourceManagerBlueprintBundleAssets none(nullptr);
    EXPECT_EQ(none.findBlueprintBundle("Cars/Hatch", slot), nullptr);
    resources.reset();
}

} // namespace
} // namespace km
