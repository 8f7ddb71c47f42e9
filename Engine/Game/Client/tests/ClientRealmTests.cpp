// The client realm's access points and small records.
#include "ClientTestSupport.h"
#include "Engine/Core/Reflection/Messages.h"
#include "Engine/Game/Client/ClientGameEntity.h"
#include "Engine/Game/Client/ClientRealm.h"
#include "Engine/Game/Time/GameTime.h"
#include "Engine/Network/Ghost/GhostServices.h"
#include "Engine/Render/Vegetation/VegetationServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km::game
{
namespace
{

// Class ids (and with them every kind-of test) exist once the type tree is initialised.
class TypesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { TypeInfo::initializeAll(); }
};
[[maybe_unused]] ::testing::Environment* const s_types =
    ::testing::AddGlobalTestEnvironment(new TypesEnvironment);

class RecordingGhostManager final : public GhostManager
{
public:
    void registerEntity(Entity*) override {}
    void unregisterEntity(Entity* entity) override
    {
        last = entity;
        ++calls;
    }
    Entity* last = nullptr;
    int calls = 0;
};

struct FakePhysicsEntity final : PhysicsEntityInterface
{
    void enablePhysics(bool, bool) override {}
    void addCollisionListener(CollisionListener*) override {}
    void setTransform(const LinearTransform&) override {}
    bool isInWorld() const override { return false; }
    void addToWorld() override {}
    uintptr_t queryValue() override { return 0; }
    uintptr_t getPartValue(int32_t) override { return 0; }
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override { return out; }
    SpatialEntity* spatialEntity() override { return nullptr; }
};

struct PlainPhysicsEntity final : ClientPhysicsEntity
{
    using ClientPhysicsEntity::ClientPhysicsEntity;
    PhysicsEntityInterface* getPhysicsEntity() override { return nullptr; }
};

TEST(ClientEntityWorld, ConstructionSetsTheGlobalSlotAndDestructionClearsIt)
{
    ASSERT_EQ(nullptr, g_clientEntityWorld);
    RecordingGhostManager ghosts;
    {
        test::ClientOwner owner;
        ClientEntityWorld world(owner.owner, nullptr, &ghosts, 0, 0);
        EXPECT_EQ(&world, g_clientEntityWorld);
        EXPECT_EQ(&world, getClientEntityWorld());
        EXPECT_EQ(world.physicsManager(), getClientPhysicsManager());
        EXPECT_EQ(&getSoldierPhysicsProxy, world.physicsProxyCallback());
        EXPECT_EQ(&ghosts, world.ghostManager());
    }
    EXPECT_EQ(nullptr, g_clientEntityWorld);
    EXPECT_EQ(nullptr, getClientSpatialQueryManager());
}

TEST(ClientEntityWorld, GhostUnregistrationNeedsAGhostManager)
{
    EntityCreationInfo info;
    PlainPhysicsEntity entity(info, nullptr);
    unregisterClientGhostEntity(&entity); // no world: nothing
    {
        test::ClientLevel level;
        unregisterClientGhostEntity(&entity); // no ghost manager: nothing
    }
    RecordingGhostManager ghosts;
    test::ClientLevel level(&ghosts);
    unregisterClientGhostEntity(&entity);
    EXPECT_EQ(1, ghosts.calls);
    EXPECT_EQ(&entity, ghosts.last);
}

TEST(SoldierPhysicsProxy, AnswersOnlyForASoldierOwner)
{
    EntityCreationInfo info;
    ClientSoldierEntity soldier(info, nullptr);
    PlainPhysicsEntity other(info, nullptr);
    FakePhysicsEntity physics;
    EXPECT_EQ(nullptr, getSoldierPhysicsProxy(nullptr));
    EXPECT_EQ(nullptr, getSoldierPhysicsProxy(&physics));
    physics.m_owner = &other;
    EXPECT_EQ(nullptr, getSoldierPhysicsProxy(&physics));
    physics.m_owner = &soldier;
    EXPECT_EQ(&soldier.m_physicsProxy, getSoldierPhysicsProxy(&physics));
}

TEST(ClientRecords, PhysicsWorldSetupDefaults)
{
    PhysicsWorldSetup setup;
    EXPECT_FLOAT_EQ(0.0f, setup.m_gravity.x);
    EXPECT_FLOAT_EQ(-9.82f, setup.m_gravity.y);
    EXPECT_FLOAT_EQ(0.0f, setup.m_gravity.z);
    for (uint32_t count : setup.m_counts)
        EXPECT_EQ(1u, count);
    EXPECT_EQ(0u, setup.m_word);
    EXPECT_TRUE(setup.m_enabled);
    EXPECT_FALSE(setup.m_flag);
    EXPECT_EQ(8192u, setup.m_capacity);
}

TEST(ClientRecords, ContactRecordDefaults)
{
    ContactRecord record;
    EXPECT_EQ(nullptr, record.m_bodyA);
    EXPECT_EQ(nullptr, record.m_bodyB);
    for (const Vec3* v : {&record.m_position, &record.m_normal, &record.m_third})
    {
        EXPECT_EQ(0.0f, v->x);
        EXPECT_EQ(0.0f, v->y);
        EXPECT_EQ(0.0f, v->z);
    }
    EXPECT_EQ(0.0f, record.m_strength);
    EXPECT_EQ(-1, record.m_materialIndex);
    EXPECT_EQ(0, record.m_flags);
    for (uintptr_t w : record.m_words)
        EXPECT_EQ(0u, w);
}

TEST(ClientRecords, TransformRecordStartsAtIdentityWithNoIndex)
{
    TransformRecord record;
    record.index = 7;
    record.words[0] = 3;
    initTransformRecord(record);
    EXPECT_EQ(1.0f, record.transform.right.x);
    EXPECT_EQ(1.0f, record.transform.up.y);
    EXPECT_EQ(1.0f, record.transform.forward.z);
    EXPECT_EQ(0u, record.words[0]);
    EXPECT_EQ(-1, record.index);
}

class CountingMessage : public Message
{
public:
    explicit CountingMessage(uint32_t category) : Message(category, 1) {}
};

TEST(ClientNetworkListener, RegistersItsThreeCategoriesAndUnregistersAllThree)
{
    MessageManager manager;
    {
        ClientNetworkListener listener(&manager);
        // Registered: a second registration of each category is refused.
        for (uint32_t category : ClientNetworkListener::kCategories)
            EXPECT_FALSE(manager.registerListener(category, &listener));
        for (uint32_t category : ClientNetworkListener::kCategories)
            EXPECT_TRUE(manager.unregisterListener(category, &listener));
        for (uint32_t category : ClientNetworkListener::kCategories)
            EXPECT_TRUE(manager.registerListener(category, &listener));
    }
    EXPECT_EQ(fieldNameHash("Network"), ClientNetworkListener::kNetworkCategory);
    EXPECT_EQ(fieldNameHash("Debug"), ClientNetworkListener::kDebugCategory);
    EXPECT_EQ(0x89062f07u, ClientNetworkListener::kThirdCategory);
}

class RecordingNetwork final : public ClientNetworkServices
{
public:
    class Object final : public ClientNetworkObject
    {
    public:
        Object(RecordingNetwork* owner, uint32_t index) : m_owner(owner), m_index(index) {}
        ~Object() override { m_owner->log.push_back("delete" + std::to_string(m_index)); }
        uint32_t registrationIndex() const override { return m_index; }
        void operationA() override { m_owner->log.push_back("A" + std::to_string(m_index)); }
        void operationB() override { m_owner->log.push_back("B" + std::to_string(m_index)); }

    private:
        RecordingNetwork* m_owner;
        uint32_t m_index;
    };
    ClientNetworkObject* createObject(uint32_t which) override
    {
        return new Object(this, which == 0 ? 3 : 5);
    }
    void stepAllA() override { log.push_back("allA"); }
    void stepAllB() override { log.push_back("allB"); }
    void teardownAll() override { log.push_back("teardown"); }
    std::vector<std::string> log;
};

TEST(ClientNetworkPair, RegistersByReportedIndexStepsInOrderAndTearsDown)
{
    RecordingNetwork network;
    {
        ClientNetworkPair pair(network);
        EXPECT_EQ(pair.object(0), pair.registered(3));
        EXPECT_EQ(pair.object(1), pair.registered(5));
        EXPECT_EQ(0x1u, pair.object(0)->m_flags & 0x1u);
        EXPECT_EQ(0x1u, pair.object(1)->m_flags & 0x1u);
        pair.stepA();
        pair.stepB();
    }
    EXPECT_EQ((std::vector<std::string>{"A3", "A5", "allA", "B3", "B5", "allB", "teardown",
                                        "delete3", "delete5"}),
              network.log);
}

TEST(ClientRealmContext, SecondaryManagerAndUnloadingByte)
{
    RealmContext context(0);
    EXPECT_EQ(nullptr, context.getSecondaryManager());
    RealmSecondaryManager manager;
    context.setSecondaryManager(&manager);
    EXPECT_EQ(&manager, context.getSecondaryManager());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&manager) + sizeof(uintptr_t),
              context.m_secondaryManager);
    manager.m_started = 1;
    clearStartedByte(context.getSecondaryManager());
    EXPECT_EQ(0, manager.m_started);

    context.setClientUnloading(1); // no client: nothing
    ClientObjectBase client;
    context.m_client = &client;
    context.setClientUnloading(1);
    EXPECT_EQ(1, client.m_levelUnloading);
}

TEST(ClientRealm, LevelInstanceManagerSelection)
{
    LevelInstanceManager primary, secondary;
    g_levelInstanceManagers[0] = &primary;
    g_levelInstanceManagers[1] = &secondary;
    EXPECT_EQ(&primary, selectLevelInstanceManager(false));
    EXPECT_EQ(&secondary, selectLevelInstanceManager(true));
    g_levelInstanceManagers[0] = g_levelInstanceManagers[1] = nullptr;
    int client = 0;
    setClientInstance(&client);
    EXPECT_EQ(&client, g_clientObject);
    setClientInstance(nullptr);
}

} // namespace
} // namespace km::game
