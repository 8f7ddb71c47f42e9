#include "FakeBundleService.h"
#include "LevelFakes.h"

#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Game/Level/GameRealm.h"
#include "Engine/Physics/NullPhysicsManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km
{
namespace
{

// Forwards to the real bundle manager and records releases in order.
class RecordingLoader final : public IBundleManager
{
public:
    explicit RecordingLoader(BundleManager& inner) : m(inner) {}
    uint32_t load(const char* name, uint32_t kind, bool hold, int32_t priority,
                  BundleListener* listener, int32_t parent, int32_t hint) override
    {
        loads.emplace_back(name);
        return m.load(name, kind, hold, priority, listener, parent, hint);
    }
    uint32_t loadAndWait(const char* name, uint32_t kind, bool hold, int32_t priority,
                         int32_t parent, int32_t hint) override
    {
        loads.emplace_back(name);
        return m.loadAndWait(name, kind, hold, priority, parent, hint);
    }
    void reprioritize(uint32_t id, int32_t priority) override { m.reprioritize(id, priority); }
    void release(uint32_t id, BundleListener* listener) override
    {
        releases.push_back(id);
        m.release(id, listener);
    }
    bool hasPendingLoads() override { return m.hasPendingLoads(); }
    bool isLoading(uint32_t id) override { return m.isLoading(id); }
    bool isLoaded(uint32_t id) override { return m.isLoaded(id); }
    bool isKnown(uint32_t id) override { return m.isKnown(id); }
    bool getInfo(uint32_t id, int32_t* c, Allocator** a, bool* e) override
    {
        return m.getInfo(id, c, a, e);
    }
    const char* nameOfCompartment(int32_t c) override { return m.nameOfCompartment(c); }
    int32_t refCount(uint32_t id) override { return m.refCount(id); }
    bool hasPendingUnloads() override { return m.hasPendingUnloads(); }
    void addEmptyBundles(uint32_t n, const char* const* names) override
    {
        m.addEmptyBundles(n, names);
    }
    void removeEmptyBundles(uint32_t n, const char* const* names) override
    {
        m.removeEmptyBundles(n, names);
    }
    bool isKnownEmpty(uint32_t id) override { return m.isKnownEmpty(id); }
    bool isEmptyBundle(const char* name) override { return m.isEmptyBundle(name); }
    void setStatusText(const char*, ...) override {}

    BundleManager& m;
    std::vector<std::string> loads;
    std::vector<uint32_t> releases;
};

class RecordingListener final : public SubLevelListener
{
public:
    explicit RecordingListener(EntityBus* b) : bus(b) {}
    EntityBus* getOwnerBus() override { return bus; }
    void onStreamedIn(void*) override { ++in; }
    void onStreamedOut() override { ++out; }
    void onStreamStateQuery() override { ++queries; }
    EntityBus* bus;
    int in = 0, out = 0, queries = 0;
};

class FakeBlueprints final : public BlueprintBundleRequests
{
public:
    void loadNow(const char* name, uint32_t, uint32_t, int32_t) override
    {
        loadedNow.emplace_back(name);
    }
    void requestLoad(const char* name, EntityBus*, BlueprintPreloadCallback callback,
                     void* context) override
    {
        requested.emplace_back(name);
        this->callback = callback;
        this->context = context;
        callback(context, name, 0);
    }
    void requestUnload(const char* name) override { unloaded.emplace_back(name); }
    void finish(const char* name) { callback(context, name, 1); }
    std::vector<std::string> loadedNow, requested, unloaded;
    BlueprintPreloadCallback callback = nullptr;
    void* context = nullptr;
};

class RecordingPhysics final : public PhysicsManager
{
public:
    void frameStep(const PhysicsFrameRecord&) override {}
    void simulationStep(float, float, uint32_t) override {}
    void clientStep(float) override {}
    void clientPreStep(float, float) override {}
    void setDeferredBroadPhaseUpdates(bool defer) override
    {
        calls.push_back(defer ? "defer" : "apply");
        deferring = defer;
    }
    bool isDeferringBroadPhaseUpdates() const override { return deferring; }
    void addObject(PhysicsObject*) override {}
    void removeObject(PhysicsObject*) override {}
    void notifyFrame(float, void*, float, float, float, float) override {}
    bool hasPendingWork() const override { return false; }
    std::vector<std::string> calls;
    bool deferring = false;
};

class TestWorld final : public EntityWorld
{
public:
    explicit TestWorld(EntityOwner* root) : EntityWorld(root, 0, 0) {}
    void addSpatialEntity(Entity*) override {}
    void removeSpatialEntity(Entity*) override {}
    void updateSpatialEntity(Entity*) override {}
};

class TestRealm final : public GameRealm
{
public:
    TestRealm(IBundleManager* loader) : GameRealm(0, loader) {}
    bool createSubLevelContent(SubLevelRecord&, const SubLevelCreationParams&) override
    {
        ++created;
        return finishAtOnce;
    }
    bool isCreationDone() override { return creationDone; }
    void* finishCreation(void*) override { return &contentToken; }
    void destroySubLevelContent(const char* name, EntityOwner*, void*) override
    {
        destroyed.emplace_back(name);
    }
    BlueprintBundleRequests* getBlueprintBundleManager() override { return blueprints; }
    EntityWorld* getEntityWorld() override { return world; }
    PhysicsManager* getPhysicsManager() override { return physics; }
    bool isPhysicsTrackingEnabled() override { return tracking; }
    void setPhysicsTrackingEnabled(bool enabled) override
    {
        tracking = enabled;
        if (physics)
            physics->calls.push_back(enabled ? "track" : "untrack");
    }
    void runPendingObjectStep(EntityOwner* level) override
    {
        if (physics)
            physics->calls.push_back("step");
        if (stopOnStep)
            finished = true;
        (void)level;
    }
    bool levelHasPendingObjects(EntityOwner*) override { return pending; }
    bool levelFinished(EntityOwner*) override { return finished; }
    bool pending = false;
    bool finished = false;

    int created = 0;
    bool finishAtOnce = true;
    bool creationDone = true;
    int contentToken = 0;
    std::vector<std::string> destroyed;
    FakeBlueprints* blueprints = nullptr;
    EntityWorld* world = nullptr;
    RecordingPhysics* physics = nullptr;
    bool tracking = true;
    bool stopOnStep = true;
};

class GameRealmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        service.onSleep = [this] { service.finishAll(); };
        root = EntityOwner::create("Level", nullptr, &g_defaultAllocator, &g_defaultAllocator, 0);
        root->setCompartment(3);
        busData = test::makeLevelData<EntityBusData>();
        bus = EntityBus::createFor(root, nullptr, nullptr, busData);
        bus->addRef(); // a new bus starts without a count
    }
    void TearDown() override
    {
        realm.clearAll();
        EntityBus::release(bus);
        root->release();
        busData->release();
    }
    // One frame of the realm owner: bundle manager, then the current or next request.
    void frame()
    {
        manager.update();
        if (!realm.updateCurrentRequest(0.0f))
            realm.startNextRequest();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            service.finishAll();
            frame();
        }
    }
    int loadsOf(const std::string& name) const
    {
        int n = 0;
        for (const std::string& l : loader.loads)
            n += l == name;
        return n;
    }

    test::FakeBundleService service;
    BundleManager manager{&service, &g_defaultAllocator};
    RecordingLoader loader{manager};
    TestRealm realm{&loader};
    EntityOwner* root = nullptr;
    EntityBusData* busData = nullptr;
    EntityBus* bus = nullptr;
};

TEST_F(GameRealmTest, StreamInGoesThroughStatesThenStreamOutUnloads)
{
    RecordingListener listener(bus);
    realm.registerSubLevelListener(&listener, "Sub/A");
    realm.requestSubLevelStreamIn("Sub/A", true, bus, false, nullptr, false);
    EXPECT_EQ(realm.state(), RealmState_Idle);
    frame();
    EXPECT_EQ(realm.state(), RealmState_BundleRequested);
    EXPECT_TRUE(realm.hasActiveRequest());
    frames(3);
    EXPECT_FALSE(realm.hasActiveRequest());
    EXPECT_EQ(realm.state(), RealmState_Idle);
    SubLevelRecord* record = realm.findSubLevel("sub/a");
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->present);
    EXPECT_EQ(record->inCount, 1);
    EXPECT_EQ(listener.in, 1);
    ASSERT_NE(record->level, nullptr);
    EXPECT_EQ(record->level->parent(), root);

    realm.requestSubLevelStreamOut("Sub/A", true, nullptr, false);
    frames(4);
    EXPECT_EQ(realm.findSubLevel("Sub/A"), nullptr);
    EXPECT_EQ(realm.destroyed, std::vector<std::string>{"Sub/A"});
    EXPECT_EQ(listener.out, 1);
    EXPECT_FALSE(loader.releases.empty());
    EXPECT_TRUE(realm.isIdle());
}

TEST_F(GameRealmTest, RepeatedStreamInsCountAndOneStreamOutKeepsItPresent)
{
    realm.requestSubLevelStreamIn("Sub/A", true, bus, false, nullptr, false);
    frames(4);
    realm.requestSubLevelStreamIn("Sub/A", true, bus, false, nullptr, false);
    frame(); // present: counted and idle again in the same frame
    EXPECT_TRUE(realm.isIdle());
    EXPECT_EQ(realm.findSubLevel("Sub/A")->inCount, 2);
    realm.requestSubLevelStreamOut("Sub/A", true, nullptr, false);
    frames(3);
    SubLevelRecord* record = realm.findSubLevel("Sub/A");
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->present);
    EXPECT_EQ(record->inCount, 1);
    EXPECT_TRUE(realm.destroyed.empty());
}

TEST_F(GameRealmTest, RestartRecreatesContentWithoutReloadingTheBundle)
{
    realm.requestSubLevelStreamIn("Sub/A", true, bus, false, nullptr, false);
    frames(4);
    ASSERT_TRUE(realm.findSubLevel("Sub/A")->present);
    const size_t releases = loader.releases.size();
    const int loads = loadsOf("Sub/A");
    realm.requestSubLevelRestart("Sub/A", true, bus, false, nullptr, nullptr);
    ASSERT_EQ(realm.queuedCount(), 2u);
    EXPECT_TRUE(realm.queuedAt(0)->keepBundle);
    EXPECT_TRUE(realm.queuedAt(1)->keepBundle);
    frames(8);
    EXPECT_TRUE(realm.isIdle());
    EXPECT_EQ(realm.created, 2);
    EXPECT_EQ(realm.destroyed.size(), 1u);
    EXPECT_EQ(loadsOf("Sub/A"), loads);
    EXPECT_EQ(loader.releases.size(), releases);
    EXPECT_TRUE(realm.findSubLevel("Sub/A")->present);
}

TEST_F(GameRealmTest, EmptyBundleRequestsAreNeverQueued)
{
    const char* empty[] = {"Sub/Empty"};
    manager.addEmptyBundles(1, empty);
    realm.requestSubLevelStreamIn("Sub/Empty", true, bus, false, nullptr, false);
    realm.requestSubLevelStreamOut("Sub/Empty", false, nullptr, false);
    EXPECT_EQ(realm.queuedCount(), 0u);
    EXPECT_TRUE(realm.isSubLevelPresent("Sub/Empty"));
    EXPECT_EQ(realm.loadSubLevelBundle("Sub/Empty", 3, 1), kNoCompartment);
}

TEST_F(GameRealmTest, BlueprintPreloadsHoldTheStreamInAndRestartDoesNotPreloadAgain)
{
    FakeBlueprints blueprints;
    realm.blueprints = &blueprints;
    LevelData* level = test::makeLevelData<LevelData>();
    SubLevelPreloadInfo info;
    info.SubLevelBundlePath.assign("Sub/A");
    info.PreloadedBlueprintBundles.pushBack(CString("BP/One"));
    info.PreloadedBlueprintBundles.pushBack(CString("BP/Two"));
    level->m_preloadInfo.SubLevelPreloadInfoMap.pushBack(info);
    realm.setLevelPreloads(level, false);

    realm.requestSubLevelStreamIn("sub/a", true, bus, false, nullptr, false);
    frame();
    EXPECT_EQ(realm.state(), RealmState_WaitingForBlueprints);
    EXPECT_EQ(blueprints.requested, (std::vector<std::string>{"BP/One", "BP/Two"}));
    blueprints.finish("BP/One");
    frames(2);
    EXPECT_EQ(realm.state(), RealmState_WaitingForBlueprints);
    EXPECT_EQ(loadsOf("sub/a"), 0);
    blueprints.finish("BP/Two");
    frame();
    EXPECT_EQ(realm.state(), RealmState_BundleRequested);
    frames(4);
    EXPECT_TRUE(realm.findSubLevel("Sub/A")->present);
    EXPECT_TRUE(blueprints.unloaded.empty());

    realm.requestSubLevelRestart("Sub/A", true, bus, false, nullptr, nullptr);
    frames(8);
    EXPECT_EQ(blueprints.requested.size(), 2u);
    EXPECT_TRUE(blueprints.unloaded.empty());
    EXPECT_EQ(realm.created, 2);
    level->release();
}

TEST_F(GameRealmTest, ReleaseLevelBundleGoesToElevenAndBackOnUnloadReport)
{
    service.onSleep = [this] { service.finishAll(); };
    const uint32_t compartment = realm.loadSubLevelBundle("Sub/Level", 3, 1);
    ASSERT_NE(compartment, kNoCompartment);
    ASSERT_NE(realm.findSubLevel("Sub/Level"), nullptr);
    EXPECT_TRUE(realm.findSubLevel("Sub/Level")->keepBundle);
    realm.releaseLevelBundle("Sub/Level");
    EXPECT_EQ(realm.state(), RealmState_LevelBundleRelease);
    EXPECT_EQ(realm.findSubLevel("Sub/Level"), nullptr);
    service.finishAll();
    manager.update();
    manager.update();
    EXPECT_EQ(realm.state(), RealmState_Idle);
}

TEST_F(GameRealmTest, StateQueriesAreAnsweredTheFrameAfterTheRecordExistsAndNoneIsLost)
{
    std::vector<RecordingListener*> listeners;
    for (int i = 0; i < 10; ++i)
    {
        const std::string name = "Sub/Q" + std::to_string(i);
        listeners.push_back(new RecordingListener(bus));
        realm.registerSubLevelListener(listeners.back(), name.c_str());
        realm.queueStateQuery(name.c_str());
        realm.queueStateQuery(name.c_str());
    }
    EXPECT_EQ(realm.pendingStateQueryCount(), 10u);
    frame();
    EXPECT_EQ(listeners[3]->queries, 0);

    realm.requestSubLevelStreamIn("Sub/Q3", true, bus, false, nullptr, false);
    realm.finishAtOnce = false;
    realm.creationDone = false;
    // Load requested, then loaded; the record appears when creation starts.
    while (realm.findSubLevel("Sub/Q3") == nullptr)
    {
        service.finishAll();
        frame();
        ASSERT_EQ(listeners[3]->queries, 0);
    }
    frame();
    EXPECT_EQ(listeners[3]->queries, 1);
    EXPECT_EQ(realm.pendingStateQueryCount(), 9u);

    for (int i = 0; i < 10; ++i)
    {
        if (i != 3)
            realm.registerSubLevel(("Sub/Q" + std::to_string(i)).c_str(), nullptr, nullptr, true,
                                   false);
    }
    realm.creationDone = true;
    frame();
    for (RecordingListener* l : listeners)
    {
        EXPECT_EQ(l->queries, 1);
        delete l;
    }
    EXPECT_EQ(realm.pendingStateQueryCount(), 0u);
}

TEST_F(GameRealmTest, StreamOutWithoutRecordIsDroppedAndRealmIdles)
{
    realm.requestSubLevelStreamOut("Sub/Unknown", true, nullptr, false);
    ASSERT_EQ(realm.queuedCount(), 1u);
    frame();
    EXPECT_TRUE(realm.isIdle());
    EXPECT_EQ(realm.state(), RealmState_Idle);
    realm.requestSubLevelStreamIn("Sub/A", true, bus, false, nullptr, false);
    frames(4);
    EXPECT_TRUE(realm.findSubLevel("Sub/A")->present);
}

TEST_F(GameRealmTest, SpatialStreamOutCancelsOnlyAMatchingSpatialStreamInBehindTheHead)
{
    RecordingListener listener(bus);
    realm.registerSubLevelListener(&listener, "Sub/B");
    realm.requestSubLevelStreamIn("Sub/A", true, bus, false, nullptr, false);
    frame(); // Sub/A is the head
    // Spatial stream-in behind the head, then its spatial stream-out: both go.
    realm.requestSubLevelStreamIn("Sub/B", 0, nullptr, false, nullptr);
    ASSERT_EQ(realm.queuedCount(), 2u);
    realm.requestSubLevelStreamOut("Sub/B", 0, nullptr);
    EXPECT_EQ(realm.queuedCount(), 1u);
    // A spatial stream-out with nothing to cancel is queued.
    realm.requestSubLevelStreamOut("Sub/C", 0, nullptr);
    EXPECT_EQ(realm.queuedCount(), 2u);
    // An entity's stream-in is not cancelled by a spatial stream-out; an entity's stream-out
    // never cancels.
    realm.requestSubLevelStreamIn("Sub/D", true, bus, false, nullptr, false);
    realm.requestSubLevelStreamOut("Sub/D", false, nullptr, false);
    EXPECT_EQ(realm.queuedCount(), 4u);
    realm.requestSubLevelStreamIn("Sub/E", false, bus, false, nullptr, false);
    realm.requestSubLevelStreamOut("Sub/E", true, nullptr, false);
    EXPECT_EQ(realm.queuedCount(), 6u);
    // The head (already started) is never cancelled.
    realm.requestSubLevelStreamOut("Sub/A", false, nullptr, false);
    EXPECT_EQ(realm.queuedCount(), 7u);
    EXPECT_TRUE(realm.isQueued("Sub/A", SubLevelRequest_StreamIn, true));
}

TEST_F(GameRealmTest, IsLevelReleasedRestoresDeferralAndTracking)
{
    RecordingPhysics physics;
    realm.physics = &physics;
    EntityOwner* level =
        EntityOwner::create("Sub", root, &g_defaultAllocator, &g_defaultAllocator, 0);
    EXPECT_TRUE(realm.isLevelReleased(level)); // nothing pending
    EXPECT_TRUE(physics.calls.empty());
    realm.pending = true;
    realm.tracking = true;
    realm.stopOnStep = false;
    EXPECT_FALSE(realm.isLevelReleased(level));
    EXPECT_EQ(physics.calls,
              (std::vector<std::string>{"defer", "untrack", "step", "apply", "track"}));
    EXPECT_TRUE(realm.tracking);
    EXPECT_FALSE(physics.deferring);
    physics.calls.clear();
    realm.tracking = false;
    realm.stopOnStep = true;
    EXPECT_TRUE(realm.isLevelReleased(level));
    EXPECT_EQ(physics.calls,
              (std::vector<std::string>{"defer", "untrack", "step", "apply", "untrack"}));
    level->release();
}

TEST_F(GameRealmTest, ClearAllReleasesChildrenBeforeParents)
{
    TestWorld world(root);
    realm.world = &world;
    realm.requestSubLevelStreamIn("Sub/Parent", true, bus, false, nullptr, false);
    frames(4);
    SubLevelRecord* parent = realm.findSubLevel("Sub/Parent");
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(parent->level, nullptr);
    EntityBus* childBus = EntityBus::createFor(parent->level, nullptr, nullptr, busData);
    childBus->addRef();
    realm.requestSubLevelStreamIn("Sub/Child", true, childBus, false, nullptr, false);
    frames(4);
    SubLevelRecord* child = realm.findSubLevel("Sub/Child");
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->level->parent(), parent->level);
    EXPECT_EQ(realm.resolveSubLevel("Sub/Parent"), child);
    EntityBus::release(childBus);

    loader.releases.clear();
    realm.beginLevelExit();
    EXPECT_EQ(realm.state(), RealmState_LeftLevel);
    realm.clearAll();
    EXPECT_EQ(realm.subLevelCount(), 0u);
    ASSERT_EQ(loader.releases.size(), 2u);
    EXPECT_EQ(loader.releases[0], hashStringNoCase("Sub/Child"));
    EXPECT_EQ(loader.releases[1], hashStringNoCase("Sub/Parent"));
    realm.world = nullptr; // the world ends with this test
}

} // namespace
} // namespace km

namespace km
{
namespace
{

TEST_F(GameRealmTest, StreamInNowFinishesCreationAndTellsTheListener)
{
    service.onSleep = [this] { service.finishAll(); };
    ASSERT_NE(realm.loadSubLevelBundle("Sub/Now", 3, 1), kNoCompartment);
    RecordingListener listener(bus);
    realm.registerSubLevelListener(&listener, "Sub/Now");
    void* content = nullptr;
    EXPECT_EQ(realm.streamInSubLevelNow("Sub/Now", StreamRealm_Both, nullptr, nullptr, &content),
              &listener);
    EXPECT_EQ(content, &realm.contentToken);
    EXPECT_TRUE(realm.findSubLevel("Sub/Now")->present);
    EXPECT_EQ(listener.in, 1);
}

TEST_F(GameRealmTest, StreamInNowGivesUpWhenTheEngineQuits)
{
    service.onSleep = [this] { service.finishAll(); };
    ASSERT_NE(realm.loadSubLevelBundle("Sub/Now", 3, 1), kNoCompartment);
    realm.finishAtOnce = false;
    realm.creationDone = false;
    g_quitFlag.store(1);
    void* content = nullptr;
    EXPECT_EQ(realm.streamInSubLevelNow("Sub/Now", StreamRealm_Both, bus, nullptr, &content),
              nullptr);
    g_quitFlag.store(0);
    EXPECT_EQ(content, nullptr);
    EXPECT_FALSE(realm.findSubLevel("Sub/Now")->present);
}

TEST_F(GameRealmTest, PresentSubLevelsListRecordsAndTheHeadStreamIn)
{
    service.onSleep = [this] { service.finishAll(); };
    ASSERT_NE(realm.loadSubLevelBundle("Sub/Kept", 3, 1), kNoCompartment);
    realm.requestSubLevelStreamIn("Sub/In", true, bus, false, nullptr, false);
    frame();
    qvstl::vector<PresentSubLevel, ContainerAllocator> present;
    realm.getPresentSubLevels(true, true, present);
    ASSERT_EQ(present.size(), 2u);
    EXPECT_STREQ(present[0].bundleName.c_str(), "Sub/Kept");
    EXPECT_TRUE(present[0].keepBundle);
    EXPECT_EQ(present[0].kind, 1u);
    EXPECT_STREQ(present[1].bundleName.c_str(), "Sub/In");
    EXPECT_EQ(present[1].kind, 2u);
    realm.getPresentSubLevels(false, true, present);
    EXPECT_EQ(present.size(), 1u);
}

} // namespace
} // namespace km

namespace km
{
namespace
{

TEST_F(GameRealmTest, StatesOfASlowCreationAndAnUnload)
{
    realm.finishAtOnce = false;
    realm.creationDone = false;
    realm.requestSubLevelStreamIn("Sub/A", true, bus, false, nullptr, false);
    realm.startNextRequest();
    EXPECT_EQ(realm.state(), RealmState_BundleRequested);
    service.finishAll();
    manager.update();
    EXPECT_EQ(realm.state(), RealmState_BundleLoaded);
    EXPECT_TRUE(realm.updateCurrentRequest(0.0f));
    EXPECT_EQ(realm.state(), RealmState_Creating);
    EXPECT_TRUE(realm.updateCurrentRequest(0.0f));
    EXPECT_EQ(realm.state(), RealmState_Creating);
    realm.creationDone = true;
    EXPECT_FALSE(realm.updateCurrentRequest(0.0f));
    EXPECT_EQ(realm.state(), RealmState_Idle);
    EXPECT_TRUE(realm.findSubLevel("Sub/A")->present);

    realm.requestSubLevelStreamOut("Sub/A", true, nullptr, false);
    realm.startNextRequest();
    EXPECT_TRUE(realm.updateCurrentRequest(0.0f));
    EXPECT_EQ(realm.state(), RealmState_UnloadRequested);
    service.finishAll();
    manager.update();
    EXPECT_EQ(realm.state(), RealmState_Unloaded);
    EXPECT_FALSE(realm.updateCurrentRequest(0.0f));
    EXPECT_EQ(realm.state(), RealmState_Idle);
}

TEST_F(GameRealmTest, LevelBundleLoadAndSignalledEvents)
{
    realm.loadLevelBundle("Levels/A", -1, nullptr);
    EXPECT_EQ(realm.state(), RealmState_LevelBundleLoad);
    service.finishAll();
    manager.update();
    EXPECT_EQ(realm.state(), RealmState_Idle);

    realm.signalBundleEvent("Levels/A", false, true);
    EXPECT_EQ(realm.state(), RealmState_Idle); // 11, then the unload report returns to 0
    realm.signalBundleEvent("Levels/A", true, false);
    EXPECT_EQ(realm.state(), RealmState_BundleLoaded);
    realm.beginLevelExit();
    EXPECT_EQ(realm.state(), RealmState_LeftLevel);
    realm.setLevelPreloads(nullptr, false);
    EXPECT_EQ(realm.state(), RealmState_Idle);
}

} // namespace
} // namespace km
