// The server bus index allocator and the client bus table.
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace km
{
namespace
{

class BusTablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        server = newOwner(Realm_Server);
        client = newOwner(Realm_Client);
        busData = makeData<EntityBusData>();
        alloc().reset();
        table().clear();
    }
    void TearDown() override
    {
        for (EntityBus* bus : held)
            EntityBus::release(bus);
        busData->release();
        server->release();
        client->release();
        alloc().reset();
        table().clear();
    }
    static ServerBusIndexAllocator& alloc() { return ServerBusIndexAllocator::instance(); }
    static ClientBusTable& table() { return ClientBusTable::instance(); }
    EntityBus* bus(EntityOwner* owner, EntityBus* parent = nullptr)
    {
        EntityBus* b = EntityBus::createFor(owner, parent, nullptr, busData);
        b->addRef();
        held.push_back(b);
        return b;
    }
    void drop(EntityBus* b)
    {
        std::erase(held, b);
        EntityBus::release(b);
    }

    EntityOwner* server = nullptr;
    EntityOwner* client = nullptr;
    EntityBusData* busData = nullptr;
    std::vector<EntityBus*> held;
};

TEST_F(BusTablesTest, ServerIndexesFromOneAndResetClearsAll)
{
    alloc().setMaximumIndex();
    EntityBus* root = bus(server);
    EXPECT_EQ(alloc().assignIndex(root), 1u);
    EXPECT_EQ(alloc().rootBus(), root);
    EXPECT_EQ(alloc().assignIndex(bus(server, root)), 2u);
    EXPECT_EQ(alloc().assignIndex(bus(server, root)), 3u);
    alloc().tick();
    drop(held.back());
    EXPECT_EQ(alloc().freedCount(), 1u);
    alloc().reset();
    EXPECT_EQ(alloc().freedCount(), 0u);
    EXPECT_EQ(alloc().highestIndex(), 0u);
    EXPECT_EQ(alloc().currentTick(), 0u);
    EXPECT_EQ(alloc().rootBus(), nullptr);
    // Maximum 0 after a reset: nothing is handed out until the server sets it.
    EXPECT_EQ(alloc().assignIndex(bus(server)), 0u);
}

TEST_F(BusTablesTest, AFreedIndexIsReusedOnceItIsOldEnough)
{
    alloc().setMaximumIndex();
    EntityBus* first = bus(server);
    EXPECT_EQ(alloc().assignIndex(first), 1u);
    drop(first); // freed at tick 0
    for (uint32_t i = 0; i < ServerBusIndexAllocator::kReuseDelay - 1; ++i)
        alloc().tick();
    EXPECT_EQ(alloc().assignIndex(bus(server)), 2u); // 149 ticks old: kept back
    alloc().tick();
    EXPECT_EQ(alloc().assignIndex(bus(server)), 1u); // 150 ticks old: reused
    EXPECT_EQ(alloc().freedCount(), 0u);
}

TEST_F(BusTablesTest, AnExhaustedIndexSpaceTakesAYoungFreedIndexOrNone)
{
    alloc().setMaximumIndex(2);
    EXPECT_EQ(alloc().assignIndex(bus(server)), 1u);
    EntityBus* second = bus(server);
    EXPECT_EQ(alloc().assignIndex(second), 2u);
    // Every index is live: the bus stays unindexed instead of sharing index 1.
    EntityBus* third = bus(server);
    EXPECT_EQ(alloc().assignIndex(third), 0u);
    EXPECT_EQ(third->index(), 0u);
    drop(second);
    EXPECT_EQ(alloc().assignIndex(bus(server)), 2u); // young, but the space is exhausted
}

TEST_F(BusTablesTest, ServerSingleBusesGetAnIndex)
{
    alloc().setMaximumIndex();
    EntityData* data = makeData<EntityData>();
    SingleEntityBus* single = alloc().createSingleBus(server, nullptr, data);
    single->addRef();
    held.push_back(single);
    EXPECT_TRUE(single->isSingle());
    EXPECT_EQ(single->index(), 1u);
    EXPECT_EQ(single->data(), data);
    data->release();
}

TEST_F(BusTablesTest, ClientRegistrationFollowsTheIndexList)
{
    table().prepare();
    EntityBus* root = bus(client);
    const int32_t list[] = {5, -1, 0, 3};
    int32_t position = 3;
    table().registerBus(root, list, 4, &position); // takes 3
    EXPECT_EQ(position, 2);
    EXPECT_EQ(root->index(), 3u);
    EXPECT_EQ(table().busAt(3), root);
    EXPECT_EQ(table().rootBus(), root);

    EntityBus* fromZero = bus(client, root);
    table().registerBus(fromZero, list, 4, &position); // 0: appended
    EXPECT_EQ(fromZero->index(), 4u);
    EntityBus* left = bus(client, root);
    table().registerBus(left, list, 4, &position); // -1: left out
    EXPECT_EQ(left->index(), 0u);
    EXPECT_EQ(table().size(), 4u);
    EntityBus* five = bus(client, root);
    table().registerBus(five, list, 4, &position);
    EXPECT_EQ(five->index(), 5u);
    EXPECT_EQ(position, -1);
    EntityBus* outside = bus(client, root);
    table().registerBus(outside, list, 4, &position); // past the list: as 0
    EXPECT_EQ(outside->index(), 6u);

    table().markCreationDone();
    EntityBus* late = bus(client, root);
    table().registerBus(late, nullptr, 0, nullptr);
    EXPECT_EQ(late->index(), 0u);
    EXPECT_EQ(table().size(), 6u);

    const int32_t tooLarge[] = {0x1000000};
    position = 0;
    EntityBus* refused = bus(client, root);
    table().registerBus(refused, tooLarge, 1, &position);
    EXPECT_EQ(refused->index(), 0u);
}

TEST_F(BusTablesTest, DestroyingAnUnindexedClientBusTouchesNoEntry)
{
    EntityBus* a = bus(client);
    table().registerBus(a, nullptr, 0, nullptr);
    table().markCreationDone();
    EntityBus* b = bus(client);
    table().registerBus(b, nullptr, 0, nullptr);
    drop(b);
    EXPECT_EQ(table().busAt(1), a);
}

TEST_F(BusTablesTest, FindOrCreateSingleBusReusesAMatchingEntry)
{
    EntityData* data = makeData<EntityData>();
    EntityBus* root = bus(client);
    EntityBus* first = table().findOrCreateSingleBus(client, root, data, 4);
    first->addRef();
    held.push_back(first);
    EXPECT_EQ(first->index(), 4u);
    EXPECT_EQ(table().busAt(4), first);
    EXPECT_EQ(table().findOrCreateSingleBus(client, root, data, 4), first);

    // Another parent: a new bus takes the entry and the old one gives its index up.
    EntityBus* other = table().findOrCreateSingleBus(client, nullptr, data, 4);
    other->addRef();
    held.push_back(other);
    EXPECT_NE(other, first);
    EXPECT_EQ(first->index(), 0u);
    EXPECT_EQ(table().busAt(4), other);
    drop(first);
    EXPECT_EQ(table().busAt(4), other);

    EntityBus* loose = table().findOrCreateSingleBus(client, root, data, -1);
    loose->addRef();
    held.push_back(loose);
    EXPECT_EQ(loose->index(), 0u);
    data->release();
}

TEST_F(BusTablesTest, OwnersAreFoundByTheirDataObject)
{
    EntityData* level = makeData<EntityData>();
    EntityOwner* sub = newOwner(Realm_Client, client);
    sub->setDataObject(level);
    EXPECT_EQ(table().findOwner(level), sub);
    sub->release();
    EXPECT_EQ(table().findOwner(level), nullptr);
    level->release();
}

TEST_F(BusTablesTest, ReplacingOwnerDataMovesTheClientRegistrationOnly)
{
    EntityData* first = makeData<EntityData>();
    EntityData* second = makeData<EntityData>();
    EntityOwner* sub = newOwner(Realm_Client, client);
    sub->setDataObject(first);
    sub->setDataObject(second);
    EXPECT_EQ(sub->dataObject(), second);
    EXPECT_EQ(table().findOwner(first), nullptr);
    EXPECT_EQ(table().findOwner(second), sub);
    sub->setDataObject(nullptr);
    EXPECT_EQ(table().findOwner(second), nullptr);

    // A server owner keeps its data without entering the client table.
    EntityOwner* serverSub = newOwner(Realm_Server, server);
    serverSub->setDataObject(first);
    EXPECT_EQ(serverSub->dataObject(), first);
    EXPECT_EQ(table().findOwner(first), nullptr);
    serverSub->release();
    sub->release();
    first->release();
    second->release();
}

} // namespace
} // namespace km
