// Bus paths and bus index lists: the server's records bit for bit, and the client's rebuilding
// of the bus chain in its table.
#include "Engine/Entity/BusNetworkIdentity.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km
{
namespace
{

struct Out : GhostOutStream
{
    Out() : memory(512, 0) { m_bits.attach(memory.data(), 512); }
    std::string text()
    {
        m_bits.flush();
        std::string s;
        for (uint32_t i = 0; i < m_bits.position(); ++i)
            s += (memory[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
        return s;
    }
    std::vector<uint8_t> memory;
};

struct In : GhostInStream
{
    explicit In(Out& out) : memory((out.bits().flush(), out.memory))
    {
        m_bits.attachWords(memory.data(), out.bits().position());
    }
    std::vector<uint8_t> memory;
};

std::string bitsOf(uint32_t value, uint32_t n)
{
    std::string s;
    for (uint32_t i = n; i-- > 0;)
        s += (value >> i) & 1 ? '1' : '0';
    return s;
}

class BusNetworkIdentityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        ClientBusTable::instance().clear();
        registry.acquire();
        owner = newOwner(Realm_Client);
        rootData = make<EntityBusData>();
        blueprint = make<ObjectBlueprint>();
        placing = make<ReferenceObjectData>();
        placing->m_blueprint.reset(blueprint);
        single = make<ReferenceObjectData>();
        auto* sub = make<RegistryContainer>();
        sub->m_blueprintRegistry.pushBack(blueprint);
        sub->m_referenceObjectRegistry.pushBack(placing);
        sub->m_referenceObjectRegistry.pushBack(single);
        ASSERT_TRUE(registry.registerSubWorld(sub, 3));
        root.assign(EntityBus::createFor(owner, nullptr, nullptr, rootData));
        ClientBusTable::instance().registerBus(root.get(), nullptr, 0, nullptr);
    }
    void TearDown() override
    {
        root.assign(nullptr);
        ClientBusTable::instance().clear();
        for (DataContainer* d : objects)
            d->release();
        owner->release();
        registry.release();
    }
    template <class T> T* make()
    {
        T* d = makeData<T>();
        objects.push_back(d);
        return d;
    }
    NetworkIdCodec codec() { return NetworkIdCodec::from(registry); }

    NetworkIdRegistry registry;
    EntityOwner* owner = nullptr;
    EntityBusData* rootData = nullptr;
    ObjectBlueprint* blueprint = nullptr;
    ReferenceObjectData* placing = nullptr;
    ReferenceObjectData* single = nullptr;
    EntityBusRef root;
    std::vector<DataContainer*> objects;
};

TEST_F(BusNetworkIdentityTest, ARootBusIsAnEmptyPath)
{
    Out out;
    GhostStreamWriter writer(&out);
    ASSERT_TRUE(BusPath::write(writer, codec(), root.get()));
    EXPECT_EQ(out.text(), "0000");
    In in(out);
    GhostStreamReader reader(&in);
    EntityBusRef held;
    EXPECT_EQ(BusPath::read(reader, codec(), ClientBusTable::instance(), held), root.get());
}

TEST_F(BusNetworkIdentityTest, AnInterfaceBusIsRebuiltThenReused)
{
    EntityBusRef server;
    server.assign(EntityBus::createFor(owner, root.get(), placing, blueprint));
    server.get()->setIndex(7);
    Out out;
    GhostStreamWriter writer(&out);
    ASSERT_TRUE(BusPath::write(writer, codec(), server.get()));
    // Count 1; index 7; interface bit; K1 = 1 in the reference object space (group 0, counter 3:
    // 2 bits), K2 = 0 in the blueprint space (counter 2: 2 bits).
    EXPECT_EQ(out.text(), "0001" + bitsOf(7, 24) + "1" + "1" + "01" + "1" + "00");

    // The server's bus sits in no client table: the client makes its own at index 7.
    ClientBusTable& table = ClientBusTable::instance();
    In in(out);
    GhostStreamReader reader(&in);
    EntityBusRef held;
    EntityBus* made = BusPath::read(reader, codec(), table, held);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, server.get());
    EXPECT_EQ(made->parent(), root.get());
    EXPECT_EQ(made->getInterfaceData(), placing);
    EXPECT_EQ(made->index(), 7u);
    EXPECT_EQ(table.busAt(7), made);

    In again(out);
    GhostStreamReader second(&again);
    EntityBusRef held2;
    EXPECT_EQ(BusPath::read(second, codec(), table, held2), made);
    held2.assign(nullptr);
    held.assign(nullptr);
}

TEST_F(BusNetworkIdentityTest, AReplacedBusLosesItsIndex)
{
    ClientBusTable& table = ClientBusTable::instance();
    EntityBusRef stale;
    stale.assign(EntityBus::createFor(owner, root.get(), single, blueprint));
    table.replaceEntry(4, stale.get());
    ASSERT_EQ(stale.get()->index(), 4u);

    Out out;
    GhostStreamWriter writer(&out);
    writer.writeRanged(1, 15);
    writer.writeRanged(4, 0xffffff);
    writer.writeBool(true);
    NetworkIdCodec c = codec();
    c.write(NetworkIdSpace_ReferenceObject,
            registry.findId(NetworkIdSpace_ReferenceObject, placing), writer);
    c.write(NetworkIdSpace_Blueprint, 0, writer);
    In in(out);
    GhostStreamReader reader(&in);
    EntityBusRef held;
    EntityBus* made = BusPath::read(reader, c, table, held);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, stale.get());
    EXPECT_EQ(stale.get()->index(), 0u);
    EXPECT_EQ(table.busAt(4), made);
    held.assign(nullptr);
}

TEST_F(BusNetworkIdentityTest, AZeroKeyMakesASingleBus)
{
    ClientBusTable& table = ClientBusTable::instance();
    table.registerOwner(blueprint, owner);
    NetworkIdCodec c = codec();
    Out out;
    GhostStreamWriter writer(&out);
    writer.writeRanged(1, 15);
    writer.writeRanged(9, 0xffffff);
    writer.writeBool(false);
    c.write(NetworkIdSpace_Blueprint, 0, writer);
    c.write(NetworkIdSpace_Blueprint, registry.findId(NetworkIdSpace_Blueprint, blueprint), writer);
    c.write(NetworkIdSpace_ReferenceObject, registry.findId(NetworkIdSpace_ReferenceObject, single),
            writer);
    In in(out);
    GhostStreamReader reader(&in);
    EntityBusRef held;
    EntityBus* made = BusPath::read(reader, c, table, held);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isSingle());
    EXPECT_EQ(static_cast<SingleEntityBus*>(made)->data(), single);
    EXPECT_EQ(made->index(), 9u);
    held.assign(nullptr);
    table.unregisterOwner(blueprint);
}

TEST_F(BusNetworkIdentityTest, UnknownIdsAndHostileIndexesFail)
{
    ClientBusTable& table = ClientBusTable::instance();
    NetworkIdCodec c = codec();
    struct Case
    {
        uint32_t index;
        uint32_t referenceId;
    };
    const Case cases[] = {{5, 2 /* not registered in the blueprint: no object */},
                          {0xfffff0, registry.findId(NetworkIdSpace_ReferenceObject, placing)}};
    for (const Case& k : cases)
    {
        Out out;
        GhostStreamWriter writer(&out);
        writer.writeRanged(1, 15);
        writer.writeRanged(k.index, 0xffffff);
        writer.writeBool(true);
        c.write(NetworkIdSpace_ReferenceObject, k.referenceId, writer);
        c.write(NetworkIdSpace_Blueprint, 3, writer);
        In in(out);
        GhostStreamReader reader(&in);
        EntityBusRef held;
        EXPECT_EQ(BusPath::read(reader, c, table, held), nullptr) << k.index;
        EXPECT_EQ(held.get(), nullptr);
    }
    EXPECT_LT(table.size(), 100u);
}

TEST_F(BusNetworkIdentityTest, BusIndexLists)
{
    ClientBusTable& table = ClientBusTable::instance();
    {
        Out out;
        GhostStreamWriter writer(&out);
        ASSERT_TRUE(BusIndexList::write(writer, nullptr, 0));
        EXPECT_EQ(out.text(), "0");
    }
    Out out;
    GhostStreamWriter writer(&out);
    const uint32_t values[] = {3, 0xffffff, 12};
    ASSERT_TRUE(BusIndexList::writeValues(writer, values, 3));
    EXPECT_EQ(out.text().size(), 1u + 13 + 3 * 24);
    In in(out);
    GhostStreamReader reader(&in);
    std::vector<int32_t> read(BusIndexList::kMaxCount);
    ASSERT_EQ(BusIndexList::read(reader, table, read.data()), 3u);
    // Last read first; an index far past the table reads as none.
    EXPECT_EQ(read[0], 12);
    EXPECT_EQ(read[1], 0);
    EXPECT_EQ(read[2], 3);
}

TEST_F(BusNetworkIdentityTest, ABusWhoseDataNeedsANetworkIdTakesTheDatasId)
{
    NetworkIdRegistry& shared = NetworkIdRegistry::instance();
    shared.acquire();
    auto* prefab = make<PrefabBlueprint>();
    prefab->m_needNetworkId = true;
    prefab->m_forceCreateAsFull = true;
    auto* sub = make<RegistryContainer>();
    sub->m_blueprintRegistry.pushBack(prefab);
    ASSERT_TRUE(shared.registerSubWorld(sub, 9));
    EntityBusRef bus;
    bus.assign(EntityBus::createFor(owner, root.get(), nullptr, prefab));
    EXPECT_EQ(bus.get()->networkId(), 0x05000001u);
    prefab->m_needNetworkId = false;
    EntityBusRef plain;
    plain.assign(EntityBus::createFor(owner, root.get(), nullptr, prefab));
    EXPECT_EQ(plain.get()->networkId(), 0u);
    plain.assign(nullptr);
    bus.assign(nullptr);
    shared.releaseCompartment(9);
    shared.release();
}

TEST_F(BusNetworkIdentityTest, EntityIdentityRoundTrip)
{
    Out out;
    GhostStreamWriter writer(&out);
    EntityBus* buses[] = {root.get()};
    ASSERT_TRUE(EntityNetworkIdentity::write(writer, codec(), NetworkIdSpace_ReferenceObject,
                                             single, root.get(), buses, 1));
    In in(out);
    GhostStreamReader reader(&in);
    DataContainer* data = nullptr;
    EntityBusRef bus;
    std::vector<int32_t> indexes(BusIndexList::kMaxCount);
    uint32_t count = 0;
    ASSERT_TRUE(EntityNetworkIdentity::read(reader, codec(), NetworkIdSpace_ReferenceObject,
                                            ClientBusTable::instance(), data, bus, indexes.data(),
                                            count));
    EXPECT_EQ(data, single);
    EXPECT_EQ(bus.get(), root.get());
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(indexes[0], int32_t(root.get()->index()));
}

} // namespace
} // namespace km
