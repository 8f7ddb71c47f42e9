// The entity base class: flags, bus attachment and its realm test, the life-cycle rules, weak
// handles, the path identity (checked against OpenSSL's MD5) and the release order of bus and
// data.
#include "EntityTestSupport.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace km
{
namespace
{

// Records the calls an entity makes on its bus.
class RecordingBus final : public EntityBus
{
public:
    RecordingBus(EntityOwner* owner, std::vector<std::string>* calls)
        : EntityBus(owner, nullptr), m_calls(calls)
    {
    }
    bool hasEventConnectionsFrom(DataContainer*) const override { return false; }
    bool sendEvent(DataContainer*, EntityEvent&) override { return false; }
    void connectEventTarget(DataContainer*, EntityBusPeer*) override
    {
        m_calls->push_back("connectEvent");
    }
    void disconnectEventTarget(DataContainer*, EntityBusPeer*) override
    {
        m_calls->push_back("disconnectEvent");
    }
    void getPropertyContext(EntityPropertyContext&) const override {}
    EntityBusPeer* findPeer(DataContainer*) const override { return nullptr; }
    LinearTransform* getWorldTransform(LinearTransform* out) const override { return out; }
    uint8_t connectPropertyTarget(DataContainer*, EntityBusPeer*, int8_t realmByte) override
    {
        m_calls->push_back("connectProperty " + std::to_string(realmByte));
        return 7;
    }
    void disconnectPropertyTarget(DataContainer*, EntityBusPeer*, int8_t) override
    {
        m_calls->push_back("disconnectProperty");
    }
    bool forwardsPropertyChanges() const override { return false; }
    PropertyConnectionState* getPropertyState() override { return nullptr; }
    ~RecordingBus() override
    {
        if (slotAtDestruction)
            *slotAtDestruction = slotWord();
    }
    uint32_t* slotAtDestruction = nullptr;

private:
    std::vector<std::string>* m_calls;
};

class EntityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        owner = newOwner(Realm_Client);
        serverOwner = newOwner(Realm_Server);
    }
    void TearDown() override
    {
        owner->release();
        serverOwner->release();
    }

    // A recording bus held by the test (one count).
    RecordingBus* recordingBus(std::vector<std::string>* calls)
    {
        void* memory = g_defaultAllocator.alloc(sizeof(RecordingBus), 16);
        auto* bus = new (memory) RecordingBus(owner, calls);
        bus->addRef();
        return bus;
    }

    EntityOwner* owner = nullptr;
    EntityOwner* serverOwner = nullptr;
};

TEST_F(EntityTest, ConstructionSetsTheAlwaysSetAndIdentityFlags)
{
    EntityData* data = makeData<EntityData>();
    struct Case
    {
        uint32_t flags;
        uint32_t identity;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, 0, EntityFlag_WorldOwned | EntityFlag_Attached},
        {1, 1, EntityFlag_Server | EntityFlag_HasUid | EntityFlag_WorldOwned | EntityFlag_Attached},
        {0, 2, EntityFlag_WorldOwned | EntityFlag_Attached},
    };
    for (const Case& c : cases)
    {
        TestEntity* e = newEntity(nullptr, data, c.flags, c.identity);
        EXPECT_EQ(e->flags(), c.expected);
        EXPECT_EQ(e->getBus(), nullptr);
        Entity::destroy(e);
    }
    data->release();
}

TEST_F(EntityTest, NoBusWhenTheHasBusByteIsZero)
{
    std::vector<std::string> calls;
    RecordingBus* bus = recordingBus(&calls);
    EntityData* data = makeData<EntityData>();
    EntityCreationInfo info;
    info.bus = bus;
    info.hasBus = 0;
    void* memory = g_defaultAllocator.alloc(sizeof(TestEntity), 16);
    auto* e = new (memory) TestEntity(info, data);
    e->onCreate(info);
    EXPECT_EQ(e->getBus(), nullptr);
    EXPECT_TRUE(e->hasFlag(EntityFlag_Attached));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(bus->entityCount(), 1u);
    Entity::destroy(e);
    data->release();
    EntityBus::release(bus);
}

TEST_F(EntityTest, AttachConnectsEventsOnlyForTheBusRealmOrBoth)
{
    struct Case
    {
        int8_t eventTarget;
        bool connects;
    };
    const Case cases[] = {{0, true}, {1, false}, {2, true}, {3, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.eventTarget));
        std::vector<std::string> calls;
        RecordingBus* bus = recordingBus(&calls);
        EntityData* data = makeData<EntityData>();
        data->m_isEventConnectionTarget = c.eventTarget;
        data->m_isPropertyConnectionTarget = 1;
        TestEntity* e = newEntity(bus, data);
        std::vector<std::string> expected;
        if (c.connects)
            expected.push_back("connectEvent");
        expected.push_back("connectProperty 1"); // always, with the data's byte
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(e->attachToBus(nullptr, data), 0); // null bus: flag only
        calls.clear();

        EntityDeinitInfo info;
        e->detachFromBus(bus, data);
        expected = {"disconnectProperty"};
        if (c.connects)
            expected.push_back("disconnectEvent");
        EXPECT_EQ(calls, expected);
        EXPECT_FALSE(e->hasFlag(EntityFlag_Attached));
        calls.clear();
        e->detachFromBus(bus, data); // not attached: nothing
        EXPECT_TRUE(calls.empty());
        Entity::destroy(e);
        data->release();
        EntityBus::release(bus);
    }
}

TEST_F(EntityTest, AttachAnswersThePropertyResult)
{
    std::vector<std::string> calls;
    RecordingBus* bus = recordingBus(&calls);
    EntityData* data = makeData<EntityData>();
    TestEntity* e = newEntity(bus, data);
    EXPECT_EQ(e->attachToBus(bus, data), 7);
    Entity::destroy(e);
    data->release();
    EntityBus::release(bus);
}

TEST_F(EntityTest, InitialiseAndDeinitialiseFollowTheFlagRules)
{
    EntityData* data = makeData<EntityData>();
    TestEntity* e = newEntity(nullptr, data);
    EntityInitInfo init;
    EntityDeinitInfo deinit;

    const uint32_t f = e->initialiseOnce(init);
    EXPECT_TRUE(f & EntityFlag_Initialised);
    EXPECT_TRUE(f & EntityFlag_WasInitialised);
    e->initialiseOnce(init);
    EXPECT_EQ(e->inits, 1);

    EXPECT_TRUE(e->deinitialise(deinit));
    EXPECT_FALSE(e->hasFlag(EntityFlag_Initialised));
    EXPECT_TRUE(e->hasFlag(EntityFlag_Deinitialised));
    EXPECT_TRUE(e->deinitialise(deinit)); // already deinitialised: at once
    EXPECT_EQ(e->deinits, 1);

    e->initialiseOnce(init); // again after a deinitialisation
    EXPECT_EQ(e->inits, 2);

    e->setFlags(EntityFlag_DeferredDeinit);
    EXPECT_FALSE(e->deinitialise(deinit));
    EXPECT_EQ(e->deferredDeinits, 1);
    EXPECT_EQ(e->deinits, 1);
    EXPECT_TRUE(e->hasFlag(EntityFlag_Initialised));
    Entity::destroy(e);
    data->release();
}

TEST_F(EntityTest, WeakHandlesSeeTheEntityGoAndTheLastOneFreesTheBlock)
{
    std::atomic<uintptr_t> empty{0};
    WeakHandleOwner::invalidate(empty);
    EXPECT_EQ(empty.load(), 0u);

    EntityData* data = makeData<EntityData>();
    TestEntity* e = newEntity(nullptr, data);
    EntityWeakHandle a(e);
    EntityWeakHandle b(a);
    EntityWeakHandle c(e);
    EXPECT_EQ(a.block(), c.block());
    EXPECT_EQ(a.get(), e);
    EXPECT_EQ(a.block()->count.load(), 4); // the entity and three handles
    EXPECT_EQ(e->weakHandleHolder().load() & 1, 0u);
    Entity::destroy(e);
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.get(), nullptr);
    EXPECT_EQ(a.block()->count.load(), 3);
    a.reset(nullptr);
    b.reset(nullptr);
    c.reset(nullptr); // frees the block (the sanitizers see a leak otherwise)
    data->release();
}

std::vector<uint8_t> md5(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out(16);
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, EVP_md5(), nullptr);
    return out;
}

uint32_t idOf(const std::vector<uint8_t>& digest)
{
    return uint32_t(digest[0]) | uint32_t(digest[1]) << 8 | uint32_t(digest[2]) << 16 |
           uint32_t(digest[3]) << 24;
}

TEST_F(EntityTest, EntityUidDigestsTheIndexPath)
{
    EntityBusData* rootData = makeData<EntityBusData>();
    rootData->m_forceCreateAsFull = true;
    ReferenceObjectData* ref1 = makeData<ReferenceObjectData>();
    ref1->m_indexInBlueprint = 0x0102;
    ReferenceObjectData* ref2 = makeData<ReferenceObjectData>();
    ref2->m_indexInBlueprint = 7;
    EntityData* data = makeData<EntityData>();
    data->m_indexInBlueprint = 0x0304;

    EntityBusRef root, middle, leaf;
    root.assign(EntityBus::create(owner, nullptr, nullptr, rootData, rootData->getType()));
    middle.assign(EntityBus::create(owner, root.get(), ref1, rootData, rootData->getType()));
    leaf.assign(EntityBus::create(owner, middle.get(), ref2, rootData, rootData->getType()));

    EntityUid uid;
    TestEntity* onRoot = newEntity(root.get(), data, 0, 1);
    EXPECT_EQ(onRoot->getBusContext(&uid)->m_id, idOf(md5({0x03, 0x04})));
    TestEntity* onLeaf = newEntity(leaf.get(), data, 0, 1);
    EXPECT_EQ(onLeaf->getBusContext(&uid)->m_id, idOf(md5({0x03, 0x04, 0x00, 0x07, 0x01, 0x02})));
    TestEntity* noUid = newEntity(leaf.get(), data, 0, 0);
    EXPECT_EQ(noUid->getBusContext(&uid)->m_id, 0u);
    TestEntity* noBus = newEntity(nullptr, data, 0, 1);
    EXPECT_EQ(noBus->getBusContext(&uid)->m_id, 0u);

    for (Entity* e : {(Entity*)onRoot, (Entity*)onLeaf, (Entity*)noUid, (Entity*)noBus})
        Entity::destroy(e);
    leaf.assign(nullptr);
    middle.assign(nullptr);
    root.assign(nullptr);
    for (DataContainer* d : {(DataContainer*)rootData, (DataContainer*)ref1, (DataContainer*)ref2,
                             (DataContainer*)data})
        d->release();
}

TEST_F(EntityTest, DestroyMarksTheBusDeadAndKeepsItsIndexBits)
{
    std::vector<std::string> calls;
    RecordingBus* bus = recordingBus(&calls);
    bus->setIndex(0); // unindexed: no table is touched
    uint32_t slot = 0;
    bus->slotAtDestruction = &slot;
    EXPECT_EQ(bus->realm(), uint32_t(Realm_Client));
    EntityBus::release(bus);
    EXPECT_EQ(slot >> 30, EntityBus::kDeadRealm);
    EXPECT_EQ(slot & EntityBus::kIndexMask, 0u);
    EXPECT_EQ(owner->liveBusCount(), 0u);
}

// Data that notes, when it dies, how many buses its owner still had.
class TrackedData : public EntityData
{
    KM_REFLECTED_CLASS(TrackedData)
public:
    ~TrackedData() override
    {
        if (watched)
            *busesAtDeath = watched->liveBusCount();
    }
    EntityOwner* watched = nullptr;
    uint32_t* busesAtDeath = nullptr;
};

TEST_F(EntityTest, TheLastEntityDestroysTheBusBeforeReleasingTheData)
{
    EntityBusData* busData = makeData<EntityBusData>();
    auto* data = static_cast<TrackedData*>(
        TrackedData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    uint32_t busesAtDeath = 99;
    data->watched = owner;
    data->busesAtDeath = &busesAtDeath;
    EntityBus* bus = EntityBus::create(owner, nullptr, nullptr, busData, busData->getType());
    TestEntity* e = newEntity(bus, data); // the entity holds the only counts
    EXPECT_EQ(owner->liveBusCount(), 1u);
    EXPECT_EQ(data->getRefCount(), 1);
    Entity::destroy(e);
    EXPECT_EQ(busesAtDeath, 0u);
    busData->release();
}

TEST_F(EntityTest, SpatialEntitiesRegisterWithTheirRealmsWorld)
{
    TestWorld world(owner, 0, 0);
    EntityData* data = makeData<EntityData>();
    struct Spatial : TypedEntity<SpatialEntity>
    {
        using TypedEntity::TypedEntity;
        ClassInfo* getType() const override { return &SpatialEntity::s_typeInfo; }
    };
    auto* plain = newEntity<Spatial>(nullptr, data);
    auto* marked = newEntity<Spatial>(nullptr, data);
    marked->setFlags(EntityFlag_SpatialA);
    EXPECT_EQ(plain->m_spatialGridHandle, -1);
    EntityInitInfo init;
    EntityDeinitInfo deinit;
    plain->initialiseOnce(init);
    marked->initialiseOnce(init);
    EXPECT_EQ(world.spatialAdds, 1);
    plain->deinitialise(deinit);
    marked->deinitialise(deinit);
    EXPECT_EQ(world.spatialRemoves, 1);
    Entity::destroy(plain);
    Entity::destroy(marked);
    data->release();
}

} // namespace

KM_CLASS(TrackedData, EntityData, EntityTest, )

} // namespace km
