#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/ResourceCompartment.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Game/Messages/FrameworkMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace km
{
namespace
{

// Writes a message, then reads the bits into a fresh one.
struct Wire
{
    std::vector<uint8_t> bytes = std::vector<uint8_t>(16384, 0);
    uint32_t bits = 0;

    void write(const NetworkMessage& message)
    {
        BitStream out;
        out.attachForWriting(bytes.data(), uint32_t(bytes.size()));
        message.writeTo(out.writer());
        out.writeBuffer().flush();
        bits = out.writeBuffer().position();
    }
    bool read(NetworkMessage& message, uint32_t limit = ~0u)
    {
        BitStream in;
        in.attachForReading(bytes.data(), limit < bits ? limit : bits);
        return message.readFrom(in.reader());
    }
    uint32_t field(uint32_t at, uint32_t n) const
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i)
            v = (v << 1) | ((bytes[(at + i) / 8] >> (7 - (at + i) % 8)) & 1);
        return v;
    }
};

TEST(FrameworkMessages, CategoryAndTypeHashesAreTheNameHashes)
{
    const struct
    {
        const char* name;
        uint32_t expected;
    } names[] = {
        {"ServerAdministration", 0xf9c35b8eu},
        {"ServerAdministrationPacketMessageBase", 0x76937d58u},
        {"ServerAdministrationLoginMessage", 0xc817ea06u},
        {"ServerAdministrationQuitMessage", 0x8bc1abbcu},
        {"ServerAdministrationPasswordMessage", 0xc05112bau},
        {"ServerGameAdministration", 0xb69bc820u},
        {"ServerGameAdministrationEventMessageBase", 0xca5c77d2u},
        {"SubLevel", 0x67772b37u},
        {"SubLevelDestroyedMessage", 0x3c6d329fu},
        {"NetworkAdministration", 0x3d152095u},
        {"NetworkAdministrationPacketMessage", 0x36e694f6u},
        {"SubLevelStateChangeMessageBase", 0x77290fb8u},
        {"SubLevelClientLoadBundleMessage", 0x8c0730d7u},
        {"SubLevelClientOnStreamedInMessage", 0x33e0c65eu},
        {"SubLevelClientBundleLoadedMessage", 0x0885bad6u},
        {"SubLevelClientBundleUnloadedMessage", 0x70ca5b0du},
        {"BlueprintEntity", 0x748808d1u},
        {"BlueprintEntityStateChangeMessageBase", 0x71d0425eu},
        {"NetworkLogic", 0x6fb72295u},
        {"NetworkLogicFireEventMessageBase", 0x4d399b9fu},
        {"NetworkLogicFirePlayerEventMessageBase", 0x5e4a62acu},
        {"NetworkLogicFireDoublePlayerEventMessageBase", 0x39a37179u},
    };
    for (const auto& n : names)
        EXPECT_EQ(fieldNameHash(n.name), n.expected) << n.name;

    ServerAdministrationPasswordMessage password;
    EXPECT_EQ(password.categoryHash(), fieldNameHash("ServerAdministration"));
    EXPECT_EQ(password.typeHash(), fieldNameHash("ServerAdministrationPasswordMessage"));
    SubLevelDestroyedMessage destroyed;
    EXPECT_EQ(destroyed.categoryHash(), fieldNameHash("SubLevel"));
    NetworkLogicFireDoublePlayerEventMessage doubled;
    EXPECT_EQ(doubled.categoryHash(), fieldNameHash("NetworkLogic"));
    EXPECT_EQ(doubled.typeHash(), fieldNameHash("NetworkLogicFireDoublePlayerEventMessageBase"));
    EXPECT_EQ(doubled.PlayerId, -1);
    EXPECT_EQ(doubled.ExtraPlayerId, -1);
    SubLevelStateChangeMessage state;
    EXPECT_EQ(state.typeHash(), fieldNameHash("SubLevelStateChangeMessageBase"));
    EXPECT_EQ(state.getType(), &SubLevelStateChangeMessageBase::s_typeInfo);
}

TEST(FrameworkMessages, PropertiesPerClass)
{
    auto props = [](const NetworkMessage& m)
    {
        const NetworkMessageProperties p = m.properties();
        return std::vector<int>{p.values[0], p.values[1], p.values[2], p.values[3]};
    };
    const std::vector<int> stateLike{0, 1, 0, 1}, clientNotice{0, 1, 0, 0}, admin{0, 0, 0, 0};
    EXPECT_EQ(props(SubLevelStateChangeMessage()), stateLike);
    EXPECT_EQ(props(SubLevelClientLoadBundleMessage()), stateLike);
    EXPECT_EQ(props(SubLevelClientOnStreamedInMessage()), stateLike);
    EXPECT_EQ(props(BlueprintEntityStateChangeMessage()), stateLike);
    EXPECT_EQ(props(NetworkLogicFirePlayerEventMessage()), stateLike);
    EXPECT_EQ(props(SubLevelClientBundleLoadedMessage()), clientNotice);
    EXPECT_EQ(props(SubLevelClientBundleUnloadedMessage()), clientNotice);
    EXPECT_EQ(props(NetworkAdministrationPacketMessage()), admin);
}

TEST(FrameworkMessages, NegativeValuesSurviveSignExtension)
{
    NetworkLogicFireDoublePlayerEventMessage sent;
    sent.EventIndex = 7;
    sent.PlayerId = -1;
    sent.ExtraPlayerId = -300;
    Wire wire;
    wire.write(sent);
    EXPECT_EQ(wire.bits, 32u * 4); // three fields and the bus reference
    NetworkLogicFireDoublePlayerEventMessage got;
    got.PlayerId = 5;
    ASSERT_TRUE(wire.read(got));
    EXPECT_EQ(got.EventIndex, 7u);
    EXPECT_EQ(got.PlayerId, -1);
    EXPECT_EQ(got.ExtraPlayerId, -300);

    SubLevelClientLoadBundleMessage load;
    load.BundleName.assign("Levels/Track");
    load.CompartmentIndex = -2;
    load.WaitForLoad = true;
    wire.write(load);
    EXPECT_EQ(wire.field(10 + 12 * 8, 10), 0u); // empty parent name: zero length
    EXPECT_EQ(wire.bits, 10u + 12 * 8 + 10 + 32 + 1);
    SubLevelClientLoadBundleMessage loaded;
    ASSERT_TRUE(wire.read(loaded));
    EXPECT_STREQ(loaded.BundleName.c_str(), "Levels/Track");
    EXPECT_EQ(loaded.ParentBundleName.length(), 0u);
    EXPECT_EQ(loaded.CompartmentIndex, -2);
    EXPECT_TRUE(loaded.WaitForLoad);
    EXPECT_FALSE(wire.read(loaded, 30)); // cut short
}

TEST(FrameworkMessages, StringsAreCutTo1023Characters)
{
    for (uint32_t length : {0u, 1u, 1023u, 1024u, 5000u})
    {
        SubLevelClientBundleLoadedMessage sent;
        const std::string text(length, 'b');
        sent.BundleName.assign(text.c_str(), length);
        Wire wire;
        wire.write(sent);
        const uint32_t kept = length > 1023 ? 1023 : length;
        EXPECT_EQ(wire.bits, 10 + kept * 8);
        EXPECT_EQ(wire.field(0, 10), kept);
        SubLevelClientBundleLoadedMessage got;
        ASSERT_TRUE(wire.read(got));
        EXPECT_EQ(got.BundleName.length(), kept);
    }
}

TEST(FrameworkMessages, SubLevelStateChangeBaseWireForm)
{
    SubLevelStateChangeMessage sent;
    sent.BundleName.assign("ab");
    sent.ProxyEntityBusNetworkId = 0x01020304u;
    sent.StreamedIn = true;
    sent.EntitiesOnly = true;
    Wire wire;
    wire.write(sent);
    // name, id, three flags, bus reference, empty id list bit
    EXPECT_EQ(wire.bits, 10u + 16 + 32 + 3 + 32 + 1);
    EXPECT_EQ(wire.field(26, 32), 0x01020304u);
    EXPECT_EQ(wire.field(58, 3), 0b101u);
    SubLevelStateChangeMessage got;
    ASSERT_TRUE(wire.read(got));
    EXPECT_STREQ(got.BundleName.c_str(), "ab");
    EXPECT_TRUE(got.StreamedIn);
    EXPECT_FALSE(got.AllowDeferredCreation);
    EXPECT_TRUE(got.EntitiesOnly);
    EXPECT_EQ(got.bus(), nullptr);
}

TEST(FrameworkMessages, AdministrationPacketHeaderAndWords)
{
    NetworkAdministrationPacketMessage empty;
    empty.IsFromServer = true;
    empty.Sequence = 42;
    Wire wire;
    wire.write(empty);
    EXPECT_EQ(wire.bits, 2u + 32 + 32);
    EXPECT_EQ(wire.field(0, 2), 0b10u);
    EXPECT_EQ(wire.field(2, 32), 42u);
    EXPECT_EQ(wire.field(34, 32), 0u);

    NetworkAdministrationPacketMessage sent;
    sent.IsResponse = true;
    sent.Words.pushBack(CString("serverInfo"));
    sent.Words.pushBack(CString("OK"));
    wire.write(sent);
    NetworkAdministrationPacketMessage got;
    ASSERT_TRUE(wire.read(got));
    EXPECT_FALSE(got.IsFromServer);
    EXPECT_TRUE(got.IsResponse);
    ASSERT_EQ(got.Words.size(), 2u);
    EXPECT_STREQ(got.Words[1].c_str(), "OK");
}

// The peer's word count is bounded by the bits left and by a cap before anything is made.
TEST(FrameworkMessages, AdministrationWordCountFromThePeerIsBounded)
{
    for (uint32_t claimed : {3u, 1000u, 0xffffffffu})
    {
        std::vector<uint8_t> bytes(64, 0);
        BitStream out;
        out.attachForWriting(bytes.data(), uint32_t(bytes.size()));
        out.writer().writeBits(0, 2);
        out.writer().writeBits(1, 32);
        out.writer().writeBits(claimed, 32);
        out.writer().writeString("a", 1); // one word only
        out.writeBuffer().flush();
        BitStream in;
        in.attachForReading(bytes.data(), out.writeBuffer().position());
        NetworkAdministrationPacketMessage got;
        EXPECT_FALSE(got.readFrom(in.reader())) << claimed;
        EXPECT_EQ(got.Words.size(), 0u);
    }
    NetworkAdministrationPacketMessage many;
    for (uint32_t i = 0; i < NetworkAdministrationPacketMessage::kMaxWords + 1; ++i)
        many.Words.pushBack(CString("w"));
    Wire wire;
    wire.write(many);
    NetworkAdministrationPacketMessage got;
    EXPECT_FALSE(wire.read(got));
}

class BusFixture : public ::testing::Test, public MessageReferenceResolver
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        owner = EntityOwner::create("messages", nullptr, &g_defaultAllocator, &g_defaultAllocator,
                                    Realm_Client);
        busData = static_cast<EntityBusData*>(
            EntityBusData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
        busData->addRef();
        setMessageReferenceResolver(this);
    }
    void TearDown() override
    {
        setMessageReferenceResolver(nullptr);
        busData->release();
        owner->release();
    }
    EntityBus* newBus()
    {
        return EntityBus::create(owner, nullptr, nullptr, busData, busData->getType());
    }
    uint32_t idOfBus(const EntityBus* bus) override { return bus == known ? 5 : 0; }
    EntityBus* busForId(uint32_t id) override { return id == 5 ? known : nullptr; }
    uint32_t idOfData(const DataContainer*) override { return 0; }
    DataContainer* dataForId(uint32_t) override { return nullptr; }
    uint32_t largestBusId() override { return 100; }

    EntityOwner* owner = nullptr;
    EntityBusData* busData = nullptr;
    EntityBus* known = nullptr;
};

TEST_F(BusFixture, SetBusAndCloneCountAndTheLastReleaseDestroysTheBus)
{
    const uint32_t before = owner->liveBusCount();
    EntityBus* bus = newBus();
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(owner->liveBusCount(), before + 1);
    auto* message = new NetworkLogicFireEventMessage();
    message->EventIndex = 3;
    message->setBus(bus);
    message->setBus(bus); // the one held: nothing
    EXPECT_EQ(bus->entityCount(), 1u);
    std::unique_ptr<NetworkMessage> copy(message->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(bus->entityCount(), 2u);
    EXPECT_EQ(static_cast<NetworkLogicFireEventMessage*>(copy.get())->EventIndex, 3u);
    delete message;
    EXPECT_EQ(bus->entityCount(), 1u);
    copy.reset();
    EXPECT_EQ(owner->liveBusCount(), before);
}

TEST_F(BusFixture, StateChangeWritesBusAndIdListAndResolvesOnRead)
{
    known = newBus();
    SubLevelStateChangeMessage sent;
    sent.setBus(known);
    sent.m_busIds.pushBack(7);
    sent.m_busIds.pushBack(100);
    Wire wire;
    wire.write(sent);
    const uint32_t listAt = 10 + 32 + 3;
    EXPECT_EQ(wire.field(listAt, 32), 5u);
    EXPECT_EQ(wire.field(listAt + 32, 1), 1u);
    EXPECT_EQ(wire.field(listAt + 33, 13), 2u);
    EXPECT_EQ(wire.field(listAt + 46, 7), 7u);
    EXPECT_EQ(wire.field(listAt + 53, 7), 100u);
    auto* got = new SubLevelStateChangeMessage();
    ASSERT_TRUE(wire.read(*got));
    EXPECT_EQ(got->bus(), known);
    ASSERT_EQ(got->m_busIds.size(), 2u);
    EXPECT_EQ(got->m_busIds[1], 100u);
    EXPECT_EQ(known->entityCount(), 2u);

    // An id beyond the registry is refused.
    SubLevelStateChangeMessage wide;
    wide.m_busIds.pushBack(101);
    wire.write(wide);
    EXPECT_EQ(wire.field(10 + 32 + 3 + 32, 1), 0u); // written empty
    delete got;
    sent.setBus(nullptr);
}

TEST_F(BusFixture, AnUnknownBusReadsAsNothing)
{
    NetworkLogicFirePlayerEventMessage sent;
    EntityBus* other = newBus();
    sent.setBus(other);
    Wire wire;
    wire.write(sent);
    NetworkLogicFirePlayerEventMessage got;
    ASSERT_TRUE(wire.read(got));
    EXPECT_EQ(got.bus(), nullptr);
}

TEST(FrameworkMessages, FactoriesMakeTheConcreteClasses)
{
    registerFrameworkMessageFactories();
    std::unique_ptr<NetworkMessage> m(
        createNetworkMessage(fieldNameHash("SubLevelStateChangeMessageBase")));
    ASSERT_NE(m, nullptr);
    EXPECT_NE(dynamic_cast<SubLevelStateChangeMessage*>(m.get()), nullptr);
    EXPECT_EQ(createNetworkMessage(12345u), nullptr);
}

TEST(FrameworkMessages, PasswordIsReplacedAndKept)
{
    ServerAdministrationPasswordMessage message;
    message.setPassword("secret", 6);
    message.setPassword("other", 5);
    EXPECT_STREQ(message.password().c_str(), "other");
}

} // namespace
} // namespace km

namespace km
{
namespace
{

TEST(BlueprintBundleMessages, HashesPropertiesAndWireForms)
{
    const struct
    {
        const char* name;
        uint32_t expected;
    } names[] = {{"BlueprintBundle", 0x623ad17eu},
                 {"BlueprintBundleStateChangeMessageBase", 0xade97a71u},
                 {"BlueprintBundleClientLoadBundleMessageBase", 0x9d76c26bu},
                 {"BlueprintBundleClientOnStreamedInMessage", 0x39a3f777u},
                 {"BlueprintBundleClientBundleLoadedMessage", 0x945fda7fu},
                 {"BlueprintBundleClientBundleUnloadedMessage", 0xcb277aa4u},
                 {"BlueprintBundleClientEntitiesCreatedMessage", 0xb70b42d1u},
                 {"DLC", 0x0b87bbaeu},
                 {"DLCStateChangeMessageBase", 0x963b58a1u}};
    for (const auto& n : names)
        EXPECT_EQ(fieldNameHash(n.name), n.expected) << n.name;

    BlueprintBundleClientEntitiesCreatedMessage created;
    EXPECT_EQ(created.categoryHash(), fieldNameHash("BlueprintBundle"));
    const NetworkMessageProperties p = created.properties();
    EXPECT_EQ(p.values[1], 1);
    EXPECT_EQ(p.values[3], 0);
    DLCStateChangeMessage dlc;
    EXPECT_EQ(dlc.categoryHash(), fieldNameHash("DLC"));
    Wire wire;
    wire.write(dlc);
    EXPECT_EQ(wire.bits, 33u); // bus reference and the empty-list bit

    BlueprintBundleStateChangeMessage state;
    state.BundleName.assign("x");
    state.StreamedIn = true;
    wire.write(state);
    EXPECT_EQ(wire.bits, 10u + 8 + 32 + 1 + 1);
    BlueprintBundleStateChangeMessage back;
    ASSERT_TRUE(wire.read(back));
    EXPECT_TRUE(back.StreamedIn);
}

static_assert(kMessageCompartmentCount == ResourceCompartment::kCompartmentCount);
static_assert(kMessageCompartmentCount == ResourceCompartment::kNoParent);

// The compartment crosses the wire as sent; a client load takes only a real one.
TEST(BlueprintBundleMessages, CompartmentIsValidatedBeforeALoadUsesIt)
{
    const struct
    {
        int32_t index;
        bool usable;
    } cases[] = {{0, true},   {215, true}, {216, true},       {217, false},
                 {-1, false}, {-2, false}, {INT32_MIN, false}};
    for (const auto& c : cases)
    {
        BlueprintBundleClientLoadBundleMessage sent;
        sent.BundleName.assign("Car");
        sent.CompartmentIndex = c.index;
        Wire wire;
        wire.write(sent);
        BlueprintBundleClientLoadBundleMessage got;
        ASSERT_TRUE(wire.read(got));
        EXPECT_EQ(got.CompartmentIndex, c.index);
        int32_t compartment = 77;
        EXPECT_EQ(got.compartmentForLoad(compartment), c.usable) << c.index;
        EXPECT_EQ(compartment, c.usable ? c.index : 77);
    }
}

} // namespace
} // namespace km
