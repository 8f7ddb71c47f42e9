#include "Engine/Entity/Logic/tests/LogicTestRig.h"
#include "Engine/Game/Blueprint/BlueprintBundleCatalogue.h"
#include "Engine/Game/Blueprint/BlueprintBundleEntities.h"
#include "Engine/Game/Blueprint/BlueprintBundleManager.h"
#include "Engine/Game/Level/LevelBundleLoader.h"
#include "Engine/Game/Level/tests/FakeBundleService.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km
{
namespace
{

using namespace BlueprintBundleEvents;

// Keeps the id and the player of every event it receives.
class EventRecorder : public TypedEntity<Entity>
{
public:
    EventRecorder(const EntityCreationInfo& info, GameObjectData* data) : TypedEntity(info, data) {}
    void onEvent(EntityEvent& event) override
    {
        ids.push_back(event.m_id);
        const bool carries = event.getType()->isKindOf(&PlayerEntityEvent::s_typeInfo);
        players.push_back(carries ? static_cast<PlayerEntityEvent&>(event).m_player : 0);
    }
    std::vector<int32_t> ids;
    std::vector<uint32_t> players;
};

// Always picks the same bundle.
struct FixedSelector : SpawnEntitySelector
{
    void select(const BlueprintBundleCatalogue*) override { ++selections; }
    String getBundleName() const override { return String(name.c_str(), name.size()); }
    String getBlueprintName() const override { return String("BP", 2); }
    std::string name = "Car_BlueprintBundle";
    int selections = 0;
};

std::vector<std::string> names(const qvstl::set<String>& set)
{
    std::vector<std::string> out;
    for (const String& s : set)
        out.emplace_back(s.c_str());
    return out;
}

std::vector<std::string> queued(const BlueprintBundleManager& manager)
{
    std::vector<std::string> out;
    for (auto* node = manager.requests().front(); node; node = node->next)
        out.push_back(std::to_string(node->value.kind) + " " + node->value.name.c_str() +
                      (node->value.callback.function ? " cb" : ""));
    return out;
}

struct BlueprintEntitiesTest : ::testing::Test
{
    void SetUp() override
    {
        TypeInfo::initializeAll();
        setRealmBlueprintBundleManager(0, &client);
        setRealmBlueprintBundleManager(1, &server);
    }
    void TearDown() override
    {
        setRealmBlueprintBundleManager(0, nullptr);
        setRealmBlueprintBundleManager(1, nullptr);
    }
    // Connects the outputs of source to a recorder and starts the rig.
    EventRecorder* start(DataContainer* source)
    {
        for (int32_t id : {OnSelected, OnLoaded, OnUnloaded})
            rig.connectEvent(source, id);
        rig.start();
        return rig.make<EventRecorder>(rig.recorderData);
    }

    test::FakeBundleService service;
    BundleManager bundles{&service, nullptr};
    LevelBundleLoader loader{&bundles, 5, nullptr};
    BlueprintBundleCatalogue catalogue{0};
    BlueprintBundleManager client{0, &loader, &catalogue, nullptr, nullptr};
    BlueprintBundleManager server{1, &loader, &catalogue, nullptr, nullptr};
    LogicRig rig;
};

TEST(BlueprintBundleEventNames, IdsAreTheNameHashes)
{
    EXPECT_EQ(uint32_t(Select), 0xc6f6466du);
    EXPECT_EQ(uint32_t(OnSelected), 0x05027c4du);
    EXPECT_EQ(uint32_t(Load), 0x7c83e943u);
    EXPECT_EQ(uint32_t(Unload), 0xb0ec8c38u);
    EXPECT_EQ(uint32_t(OnLoaded), 0x7589a363u);
    EXPECT_EQ(uint32_t(OnUnloaded), 0x167f75d8u);
    EXPECT_EQ(SelectorEntity, 0xbcc5aa4bu);
}

TEST_F(BlueprintEntitiesTest, LoadTwiceFiresOnLoadedOnceAfterBoth)
{
    FixedSelector selector;
    auto* selectorData = rig.keep(makeLogicData<BlueprintBundleSelectorEntityData>());
    selectorData->m_blueprintSelector = &selector;
    selectorData->m_isEventConnectionTarget = Realm_ClientAndServer; // "Select" reaches it
    auto* loaderData = rig.keep(makeLogicData<BlueprintBundleLoaderEntityData>());
    loaderData->m_selectorEntity = selectorData;
    EventConnection toSelector; // the level's "Select" connection makes it a target on the bus
    toSelector.m_source.reset(loaderData);
    toSelector.m_target.reset(selectorData);
    toSelector.m_sourceEvent.m_id = Select;
    toSelector.m_targetEvent.m_id = Select;
    toSelector.m_targetType = EventConnectionTargetType_ClientAndServer;
    rig.busData->m_eventConnections.pushBack(toSelector);
    auto* recorder = start(loaderData);
    auto* selectorEntity = rig.make<ClientBlueprintBundleSelectorEntity>(selectorData);
    auto* loader = rig.make<ClientBlueprintBundleLoaderEntity>(loaderData);

    EntityEvent select(Select);
    selectorEntity->onEvent(select);
    EXPECT_EQ(selector.selections, 1);
    EXPECT_STREQ(selectorEntity->getBundleName().c_str(), "Car_BlueprintBundle");

    EntityEvent load(Load);
    loader->onEvent(load);
    selector.name = "Van_BlueprintBundle";
    selectorEntity->onEvent(select);
    loader->onEvent(load);
    EXPECT_EQ(names(loader->requested()),
              (std::vector<std::string>{"Car_BlueprintBundle", "Van_BlueprintBundle"}));
    EXPECT_EQ(queued(client),
              (std::vector<std::string>{"1 Car_BlueprintBundle cb", "1 Van_BlueprintBundle cb"}));

    BlueprintBundleRequesterEntity::onRequestDone(loader, "Car_BlueprintBundle", 0);
    EXPECT_EQ(loader->pending().size(), 2u); // outcome 0 changes nothing
    BlueprintBundleRequesterEntity::onRequestDone(loader, "Car_BlueprintBundle", 1);
    EXPECT_TRUE(recorder->ids.empty());
    BlueprintBundleRequesterEntity::onRequestDone(loader, "Van_BlueprintBundle", 1);
    EXPECT_EQ(recorder->ids, (std::vector<int32_t>{OnLoaded}));
    EXPECT_EQ(recorder->players, (std::vector<uint32_t>{0}));
}

TEST_F(BlueprintEntitiesTest, UnloadWithNothingRequestedDoesNothing)
{
    auto* loaderData = rig.keep(makeLogicData<BlueprintBundleLoaderEntityData>());
    auto* recorder = start(loaderData);
    auto* loader = rig.make<ClientBlueprintBundleLoaderEntity>(loaderData);
    EntityEvent unload(Unload);
    loader->onEvent(unload);
    EXPECT_TRUE(queued(client).empty());
    EntityEvent load(Load); // no selector found: nothing to request
    loader->onEvent(load);
    EXPECT_TRUE(queued(client).empty());
    EXPECT_TRUE(loader->requested().empty());
    EXPECT_TRUE(recorder->ids.empty());
}

TEST_F(BlueprintEntitiesTest, StateLogicLoadsInOrderAndUnloadsInReverse)
{
    auto* data = rig.keep(makeLogicData<BlueprintBundleStateLogicEntityData>());
    auto* recorder = start(data);
    auto* empty = rig.make<ServerBlueprintBundleStateLogicEntity>(data);
    EntityEvent load(Load), unload(Unload);
    empty->onEvent(load);
    empty->onEvent(unload);
    EXPECT_TRUE(queued(server).empty());
    EXPECT_TRUE(recorder->ids.empty());

    data->m_bundleNames.pushBack(CString("A"));
    data->m_bundleNames.pushBack(CString("B"));
    auto* logic = rig.make<ServerBlueprintBundleStateLogicEntity>(data);
    PlayerEntityEvent playerLoad(Load, 42);
    logic->onEvent(playerLoad);
    logic->onEvent(unload);
    EXPECT_EQ(queued(server), (std::vector<std::string>{"1 A cb", "1 B cb", "2 B cb", "2 A cb"}));
    // The last event carried no player: the server form fires a plain event then.
    logic->onEvent(playerLoad);
    BlueprintBundleRequesterEntity::onRequestDone(logic, "A", 2);
    BlueprintBundleRequesterEntity::onRequestDone(logic, "B", 2);
    EXPECT_EQ(recorder->ids, (std::vector<int32_t>{OnUnloaded}));
    EXPECT_EQ(recorder->players, (std::vector<uint32_t>{42}));
}

TEST_F(BlueprintEntitiesTest, ClientFormFiresPlainEventsEvenForAPlayerEvent)
{
    auto* data = rig.keep(makeLogicData<BlueprintBundleStateLogicEntityData>());
    data->m_bundleNames.pushBack(CString("A"));
    auto* recorder = start(data);
    auto* logic = rig.make<ClientBlueprintBundleStateLogicEntity>(data);
    PlayerEntityEvent load(Load, 9);
    logic->onEvent(load);
    EXPECT_EQ(logic->player(), 0u);
    BlueprintBundleRequesterEntity::onRequestDone(logic, "A", 1);
    EXPECT_EQ(recorder->players, (std::vector<uint32_t>{0}));
}

// Destroying an entity with queued requests takes its callbacks off them (loads not yet started
// are cancelled), so the manager never calls into the freed entity.
TEST_F(BlueprintEntitiesTest, DestructionDetachesPendingRequests)
{
    auto* data = rig.keep(makeLogicData<BlueprintBundleStateLogicEntityData>());
    data->m_bundleNames.pushBack(CString("A"));
    data->m_bundleNames.pushBack(CString("B"));
    start(data);
    auto* logic = rig.make<ClientBlueprintBundleStateLogicEntity>(data);
    client.requestUnload("Other", nullptr, nullptr);
    EntityEvent load(Load), unload(Unload);
    logic->onEvent(load);
    logic->onEvent(unload);
    ASSERT_EQ(queued(client).size(), 5u);
    rig.destroy(logic);
    EXPECT_EQ(queued(client), (std::vector<std::string>{"2 Other", "2 B", "2 A"}));
}

} // namespace
} // namespace km
