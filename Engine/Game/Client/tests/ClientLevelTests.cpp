// The client level's frame hooks, simulation step, pending synchronisation points and scheduled
// calls, against recorders of every neighbour that log what they are asked, in order.
#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Game/Client/ClientLevel.h"
#include "Engine/Game/Time/GameTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include <string>
#include <vector>

namespace km::game
{
namespace
{

using Log = std::vector<std::string>;

std::string num(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(v));
    return text;
}

struct RecordingWorld final : ClientLevelWorld
{
    explicit RecordingWorld(Log* l) : log(l) {}
    void runStage1(float t, float s, float b, uint32_t k) override
    {
        log->push_back("stage1 " + num(t) + " " + num(s) + " " + num(b) + " " + std::to_string(k));
    }
    void runStage2(float t, float, float, uint32_t, bool physics) override
    {
        log->push_back("stage2 " + num(t) + (physics ? " physics" : " nophysics"));
    }
    void runStage3(float, float, float, uint32_t) override { log->push_back("stage3"); }
    void runStage4(float t, float s, float b, uint32_t k) override
    {
        log->push_back("stage4 " + num(t) + " " + num(s) + " " + num(b) + " " + std::to_string(k));
    }
    void commitPendingQueries() override { log->push_back("commit"); }
    void processPendingQueries(int32_t v) override
    {
        log->push_back("processPending " + std::to_string(v));
    }
    void flushDeferredDestroys() override { log->push_back("flushDestroys"); }
    void flushDeferredDeletes() override { log->push_back("flushDeletes"); }
    void runUpdaters(const UpdaterRunRecord& r) override
    {
        log->push_back("updaters " + std::to_string(r.index) + " " + num(r.deltaTime) + " " +
                       num(r.timeValue) + " " + std::to_string(r.ticks));
    }
    uint32_t visualTerrainCount() const override { return uint32_t(terrainStates.size()); }
    int32_t visualTerrainLoadState(uint32_t i) const override { return terrainStates[i]; }
    void flushUpdaterQueue(int32_t) override {}
    void startSpatialQueries() override {}
    Log* log;
    std::vector<int32_t> terrainStates;
};

struct RecordingHost final : ClientLevelHost
{
    explicit RecordingHost(Log* l) : log(l) {}
    void setInputBlocked(bool b) override { log->push_back(b ? "inputBlocked" : "inputUnblocked"); }
    void updateBundleManager(float dt) override { log->push_back("bundles " + num(dt)); }
    void updateRealm(float dt) override { log->push_back("realm " + num(dt)); }
    bool isTerrainStreamingSettled(bool) const override { return settled; }
    void setDeferredBroadPhaseUpdates(bool d) override
    {
        log->push_back(d ? "deferBroadPhase" : "endBroadPhaseDeferral");
    }
    bool isQuitting() const override { return false; }
    void registerBundleListener() override {}
    void registerSubLevelListener() override {}
    void attachLevelRenderData(uint32_t, void*) override {}
    Log* log;
    bool settled = true;
};

struct RecordingFade final : FadeManager
{
    void fadeIn(const FadeRequest& r) override { requests.push_back({true, r}); }
    void request(const FadeRequest& r) override { requests.push_back({false, r}); }
    struct Entry
    {
        bool in;
        FadeRequest request;
    };
    std::vector<Entry> requests;
};

struct RecordingCamera final : ClientLevelCamera
{
    explicit RecordingCamera(Log* l) : log(l) {}
    void interpolate(float f) override { log->push_back("cameraInterpolate " + num(f)); }
    void postSimUpdate(float t, float b, uint32_t w) override
    {
        log->push_back("cameraPostSim " + num(t) + " " + num(b) + " " + std::to_string(w));
    }
    LinearTransform getCameraTransform() const override { return LinearTransform::identity(); }
    LinearTransform getStoredMatrix() const override { return LinearTransform::identity(); }
    float getScaledCameraValue() const override { return 0.25f; }
    void setDefaultFov(float) override {}
    Log* log;
};

struct RecordingEffects final : ClientLevelEffects
{
    explicit RecordingEffects(Log* l) : log(l) {}
    void setSpawnTimeParameter(float s) override { log->push_back("spawnTime " + num(s)); }
    void debrisStep(float t) override { log->push_back("effectsDebris " + num(t)); }
    void playContactEffect(uintptr_t, uintptr_t, const Vec3&, const Vec3&, float, void*) override
    {
        log->push_back("contactEffect");
    }
    void applyEmitterParameters(void*) override { log->push_back("emitterParameters"); }
    Log* log;
};

struct RecordingDebris final : DebrisManager
{
    explicit RecordingDebris(Log* l) : log(l) {}
    void simulate(float t, float b) override
    {
        log->push_back("debrisSimulate " + num(t) + " " + num(b));
    }
    void interpolate(float f) override { log->push_back("debrisInterpolate " + num(f)); }
    void attach() override { log->push_back("debrisAttach"); }
    void setEffectSpawner(ClientEffectSpawner* s) override
    {
        spawner = s;
        log->push_back("debrisSpawner");
    }
    Log* log;
    ClientEffectSpawner* spawner = nullptr;
};

struct RecordingAI final : ClientAIManager
{
    explicit RecordingAI(Log* l) : log(l) {}
    void simulate(float t) override { log->push_back("ai " + num(t)); }
    Log* log;
};

struct RecordingAnimation final : CharacterAnimationWorld
{
    explicit RecordingAnimation(Log* l) : log(l) {}
    void frameOperation(const AnimationFrame& f) override
    {
        frames.push_back(f);
        log->push_back("animation");
    }
    void secondFrameOperation(const AnimationFrame& f) override
    {
        frames.push_back(f);
        log->push_back("animationSimulated");
    }
    Log* log;
    std::vector<AnimationFrame> frames;
};

struct Level : ::testing::Test
{
    Level()
        : world(&log), host(&log), camera(&log), effects(&log), debris(&log), ai(&log),
          animation(&log)
    {
        time.init(30);
        ClientLevelServices s;
        s.world = &world;
        s.host = &host;
        s.fade = &fade;
        s.camera = &camera;
        s.effects = &effects;
        s.animation = &animation;
        s.gameTime = &time;
        level = std::make_unique<ClientLevel>(s);
    }
    Log log;
    RecordingWorld world;
    RecordingHost host;
    RecordingFade fade;
    RecordingCamera camera;
    RecordingEffects effects;
    RecordingDebris debris;
    RecordingAI ai;
    RecordingAnimation animation;
    GameTime time;
    std::unique_ptr<ClientLevel> level;
};

// ---- Frame hooks -------------------------------------------------------------------------------

TEST_F(Level, TheFadeInIsRequestedOnceAfterThePlayDelay)
{
    level->enterIngame();
    EXPECT_FLOAT_EQ(0.3f, level->m_fadeInDelay);
    level->preFrameUpdate(0.2f);
    EXPECT_TRUE(fade.requests.empty());
    level->preFrameUpdate(0.2f);
    ASSERT_EQ(1u, fade.requests.size());
    const FadeRequest& r = fade.requests[0].request;
    EXPECT_TRUE(fade.requests[0].in);
    EXPECT_STREQ("ClientLevel::preFrameUpdate", r.name);
    EXPECT_EQ(0u, r.source);
    EXPECT_EQ(2u, r.mode0);
    EXPECT_EQ(2u, r.mode1);
    EXPECT_EQ(0, r.flag0);
    EXPECT_EQ(1, r.flag1);
    EXPECT_FLOAT_EQ(0.5f, r.duration);
    EXPECT_EQ(0, r.flag2);
    EXPECT_EQ(nullptr, r.userData);
    const float after = level->m_fadeInDelay;
    level->preFrameUpdate(0.2f);
    EXPECT_EQ(1u, fade.requests.size());
    EXPECT_EQ(after, level->m_fadeInDelay); // no longer counted down
}

TEST_F(Level, AZeroOrNegativeDelayNeitherCountsDownNorFades)
{
    for (float delay : {0.0f, -1.0f})
    {
        level->m_fadeInDelay = delay;
        level->preFrameUpdate(0.5f);
        EXPECT_EQ(delay, level->m_fadeInDelay);
    }
    EXPECT_TRUE(fade.requests.empty());
    EXPECT_FLOAT_EQ(1000.0f, ClientLevel::kInitialFadeInDelay);
}

TEST_F(Level, AFrameWithoutTimeFlushesDeferredDestroysAfterTheBundleAndRealmUpdates)
{
    level->preFrameUpdate(0.0f);
    EXPECT_EQ((Log{"bundles 0", "realm 0", "flushDestroys"}), log);
    log.clear();
    level->preFrameUpdate(0.033f);
    EXPECT_EQ((Log{"bundles 0.033", "realm 0.033"}), log);
}

TEST_F(Level, InterpolatedUpdateAndIndex4Updaters)
{
    level->m_debrisManager = &debris;
    level->updateInterpolated(InterpolationFrame{0.02f, 0.5f, 1.0f});
    EXPECT_FLOAT_EQ(0.5f, g_clientInterpolationFactor);
    EXPECT_EQ((Log{"cameraInterpolate 0.5", "debrisInterpolate 0.5", "animation",
                   "updaters 3 0.02 0.5 0"}),
              log);
    log.clear();
    level->runIndex4Updaters(0.04f);
    EXPECT_EQ((Log{"updaters 4 0.04 0 1"}), log);
}

TEST_F(Level, TheThreeAnimationFramesAreFilledAsTabled)
{
    time.setTicks(12);
    time.setLastTickInFrame(3);
    time.setTickInFrame(1);
    const float dt = time.getDeltaTime();
    level->pushAnimationFrameInterpolated(InterpolationFrame{0.02f, 0.75f, 1.0f});
    SimulationRecord r;
    r.timeStep = 0.1f;
    r.blend = 0.5f;
    r.secondBlend = 0.25f;
    r.extra = 77;
    level->pushAnimationFrame(r);
    level->pushAnimationFrameSimulated(r);
    ASSERT_EQ(3u, animation.frames.size());
    const AnimationFrame& i = animation.frames[0];
    EXPECT_FLOAT_EQ(dt * (0.75f - 1.0f), i.scaledStep);
    EXPECT_EQ(0.0f, i.tickScaledStep);
    EXPECT_EQ(0u, i.tickInFrame);
    EXPECT_EQ(1, i.postSimulation);
    EXPECT_FLOAT_EQ(0.75f, i.blend);
    EXPECT_EQ(12u, i.gameTicks);
    const AnimationFrame& a = animation.frames[1];
    EXPECT_FLOAT_EQ(0.1f * (1.0f - 0.25f + 0.5f), a.scaledStep);
    EXPECT_FLOAT_EQ(0.1f * 2.0f, a.tickScaledStep);
    EXPECT_EQ(1u, a.tickInFrame);
    EXPECT_EQ(0, a.postSimulation);
    EXPECT_FLOAT_EQ(0.5f, a.blend);
    EXPECT_FLOAT_EQ(0.25f, a.cameraValue);
    EXPECT_EQ(77u, a.extra);
    const AnimationFrame& s = animation.frames[2];
    EXPECT_FLOAT_EQ(dt * (1.0f - 0.25f + 0.5f), s.scaledStep);
    EXPECT_FLOAT_EQ(dt * 2.0f, s.tickScaledStep);
    EXPECT_EQ(0.0f, s.cameraValue);
    EXPECT_EQ(77u, s.extra);
    EXPECT_EQ((Log{"animation", "animation", "animationSimulated"}), log);
}

struct RecordingSpawned final : SpawnedEntityList
{
    explicit RecordingSpawned(Log* l) : log(l) {}
    void update(float t) override { log->push_back("spawnedUpdate " + num(t)); }
    void clear() override { log->push_back("spawnedClear"); }
    Log* log;
};

TEST_F(Level, EnterAndExitIngame)
{
    level->enterIngame();
    EXPECT_EQ((Log{"spawnTime 2", "inputUnblocked"}), log);
    log.clear();
    level->exitIngame(); // without a spawned-entity list
    EXPECT_EQ((Log{"inputBlocked"}), log);
    ASSERT_EQ(1u, fade.requests.size());
    const FadeRequest& r = fade.requests[0].request;
    EXPECT_FALSE(fade.requests[0].in);
    EXPECT_STREQ("ClientLevel::exitIngame", r.name);
    EXPECT_EQ(1u, r.source);
    EXPECT_EQ(2u, r.mode0);
    EXPECT_EQ(2u, r.mode1);
    EXPECT_EQ(0, r.flag0);
    EXPECT_EQ(0, r.flag1);
    EXPECT_EQ(0.0f, r.duration);
    RecordingSpawned spawned(&log);
    level->m_spawnedEntityList = &spawned;
    log.clear();
    level->exitIngame();
    EXPECT_EQ((Log{"spawnedClear", "inputBlocked"}), log);
}

struct ScriptedQueries final : WorldQueryService
{
    bool isAvailable() const override { return available; }
    bool isEnabled() const override { return enabled; }
    bool queryPoint(float, float, int32_t v) override
    {
        lastValue = v;
        return answer;
    }
    int32_t readinessState() const override { return state; }
    int32_t operationA(uintptr_t a) override { return int32_t(a) + 1; }
    void operationB(uintptr_t a) override { lastB = a; }
    bool available = true;
    bool enabled = true;
    bool answer = false;
    int32_t state = 1;
    int32_t lastValue = 0;
    uintptr_t lastB = 0;
};

TEST_F(Level, ReadinessNeedsThreeReadyPollsWithSettledTerrain)
{
    world.terrainStates = {3};
    EXPECT_FALSE(level->isReadyToPlay(true));
    EXPECT_FALSE(level->isReadyToPlay(true));
    EXPECT_TRUE(level->isReadyToPlay(true));
    host.settled = false;
    EXPECT_FALSE(level->isReadyToPlay(true));
    EXPECT_EQ(0, level->m_readyStreak);
    EXPECT_EQ(1, level->m_waitCount);
}

TEST_F(Level, TheLastVisualTerrainDecides)
{
    world.terrainStates = {3, 2};
    ClientLevelRenderData render;
    level->m_renderData = &render;
    EXPECT_FALSE(level->isReadyToPlay(false));
    EXPECT_EQ(1, render.waitFlag);
    world.terrainStates = {2, 3};
    EXPECT_FALSE(level->isReadyToPlay(false));
    EXPECT_EQ(0, render.waitFlag);
}

TEST_F(Level, WithoutTerrainTheWaitEndsAfter121CountedPolls)
{
    for (int poll = 1; poll <= 123; ++poll)
        EXPECT_FALSE(level->isReadyToPlay(false)) << poll;
    EXPECT_TRUE(level->isReadyToPlay(false));
    EXPECT_EQ(121, level->m_waitCount); // not reset by success
}

TEST_F(Level, StateZeroResetsBothCounters)
{
    ScriptedQueries queries;
    level->m_worldQueryService = &queries;
    world.terrainStates = {3};
    level->m_waitCount = 50;
    EXPECT_FALSE(level->isReadyToPlay(false));
    EXPECT_FALSE(level->isReadyToPlay(false));
    EXPECT_EQ(2, level->m_readyStreak);
    queries.state = 0;
    EXPECT_FALSE(level->isReadyToPlay(false));
    EXPECT_EQ(0, level->m_waitCount);
    EXPECT_EQ(0, level->m_readyStreak);
    queries.state = 2; // neither counts nor is ready
    world.terrainStates = {};
    EXPECT_FALSE(level->isReadyToPlay(false));
    EXPECT_EQ(0, level->m_waitCount);
}

TEST_F(Level, WorldPointQueriesAndForwarders)
{
    EXPECT_TRUE(level->queryWorldPoint(1, 2));
    EXPECT_EQ(0, level->forwardWorldQueryA(5));
    ScriptedQueries queries;
    level->m_worldQueryService = &queries;
    EXPECT_FALSE(level->queryWorldPoint(1, 2));
    EXPECT_EQ(-1, queries.lastValue);
    queries.enabled = false;
    EXPECT_TRUE(level->queryWorldPoint(1, 2));
    queries.available = false;
    EXPECT_TRUE(level->queryWorldPoint(1, 2));
    EXPECT_EQ(6, level->forwardWorldQueryA(5));
    level->forwardWorldQueryB(9);
    EXPECT_EQ(9u, queries.lastB);
}

// ---- Simulation --------------------------------------------------------------------------------

struct RecordingSync final : PendingSync
{
    RecordingSync(Log* l, std::string n) : log(l), name(std::move(n)) {}
    void complete() override { log->push_back("sync " + name); }
    Log* log;
    std::string name;
};

struct CountingListener final : PropertyListener
{
    void onPropertyChanged(const PropertyChangeEvent* e) override
    {
        values.push_back(*static_cast<const float*>(e->value));
    }
    std::vector<float> values;
};

TEST_F(Level, SimulateRunsItsThirteenStepsInOrder)
{
    time.setTicks(40);
    level->m_debrisClusterEnabled = true;
    level->setDebrisManager(&debris);
    level->m_aiManager = &ai;
    RecordingSync sync(&log, "a");
    CountingListener listener;
    level->m_stepOutput.listenerWord = reinterpret_cast<uintptr_t>(&listener);
    log.clear();
    level->addPendingSync(&sync);
    SimulationRecord r{0.5f, 0.25f, 1.0f, 0.0f, 0, 42.0f};
    level->simulate(r);
    EXPECT_EQ(
        (Log{"sync a", "stage1 0.5 0.25 1 40", "animation", "animationSimulated",
             "stage2 0.5 physics", "stage3", "commit", "flushDestroys", "debrisSimulate 0.5 1",
             "effectsDebris 0.5", "cameraPostSim 0.5 1 0", "flushDeletes", "ai 0.5"}),
        log);
    EXPECT_EQ((std::vector<float>{42.0f}), listener.values);
    EXPECT_EQ(0u, level->pendingSyncCount());
}

TEST_F(Level, WithoutDebrisClustersTheManagerIsOnlyStored)
{
    level->setDebrisManager(&debris);
    EXPECT_EQ(&debris, level->m_debrisManager);
    EXPECT_TRUE(log.empty());
    level->m_physicsStepEnabled = 0;
    level->simulate(SimulationRecord{0.5f, 0.0f, 1.0f, 0.0f, 0, 0.0f});
    for (const std::string& entry : log)
        EXPECT_EQ(std::string::npos, entry.find("debris")) << entry;
    ASSERT_LE(4u, log.size());
    EXPECT_EQ("stage2 0.5 nophysics", log[3]);
}

TEST_F(Level, AttachingDebrisDefersBroadPhaseAndHandsTheSpawner)
{
    level->m_debrisClusterEnabled = true;
    level->setDebrisManager(&debris);
    EXPECT_EQ((Log{"deferBroadPhase", "debrisAttach", "endBroadPhaseDeferral", "debrisSpawner"}),
              log);
    ASSERT_EQ(static_cast<ClientEffectSpawner*>(level.get()), debris.spawner);
    log.clear();
    debris.spawner->spawnContactEffect(Vec3{}, Vec3{}, 1.0f, 1, 2, nullptr);
    EXPECT_EQ((Log{"contactEffect", "emitterParameters"}), log);
}

struct RecordingHelper final : EffectHelper
{
    explicit RecordingHelper(Log* l) : log(l) {}
    void update(float t) override { log->push_back("helper " + num(t)); }
    Log* log;
};
struct RecordingVegetation final : VegetationSystem
{
    explicit RecordingVegetation(Log* l) : log(l) {}
    void frameUpdate(float t) override { log->push_back("vegetation " + num(t)); }
    void spawnQueuedEffects() override { log->push_back("vegetationEffects"); }
    Log* log;
};
struct RecordingEmitters final : LevelEmitterManager
{
    explicit RecordingEmitters(Log* l) : log(l) {}
    void frameUpdate(float t, const LinearTransform&, const LinearTransform&) override
    {
        log->push_back("emitters " + num(t));
    }
    void setFlag(bool v) override { flag = v; }
    Log* log;
    bool flag = false;
};

TEST_F(Level, PostSimulationRunsItsSevenSteps)
{
    RecordingVegetation vegetation(&log);
    RecordingHelper helper(&log);
    RecordingSpawned spawned(&log);
    RecordingEmitters emitters(&log);
    level->m_vegetationSystem = &vegetation;
    level->m_effectHelper = &helper;
    level->m_spawnedEntityList = &spawned;
    level->m_emitterManager = &emitters;
    level->updatePostSimulation(0.1f, 0.2f, 0.3f, 99, 7);
    EXPECT_FLOAT_EQ(0.3f, g_clientInterpolationFactor);
    EXPECT_EQ((Log{"stage4 0.1 0.2 0.3 7", "vegetation 0.1", "vegetationEffects", "helper 0.1",
                   "spawnedUpdate 0.1", "emitters 0.1"}),
              log);
    level->setEmitterManagerFlag(true);
    EXPECT_TRUE(emitters.flag);
}

TEST_F(Level, WithoutAnEmitterManagerPendingQueriesAreProcessedWithOne)
{
    level->updatePostSimulation(0.1f, 0.0f, 1.0f, 0, 0);
    EXPECT_EQ((Log{"stage4 0.1 0 1 0", "processPending 1"}), log);
}

TEST_F(Level, PendingSyncsRunInOrderAndTheListEmpties)
{
    level->runPendingSyncs(); // nothing listed: nothing happens
    EXPECT_TRUE(log.empty());
    RecordingSync a(&log, "a"), b(&log, "b"), c(&log, "c");
    level->addPendingSync(&a);
    level->addPendingSync(&b);
    level->addPendingSync(&c);
    level->runPendingSyncs();
    EXPECT_EQ((Log{"sync a", "sync b", "sync c"}), log);
    EXPECT_EQ(0u, level->pendingSyncCount());
    log.clear();
    level->runPendingSyncs();
    EXPECT_TRUE(log.empty());
}

TEST_F(Level, ASyncAddedToAFullListIsJoinedAtOnce)
{
    std::vector<std::unique_ptr<RecordingSync>> syncs;
    for (int i = 0; i < 18; ++i)
        syncs.push_back(std::make_unique<RecordingSync>(&log, std::to_string(i)));
    for (int i = 0; i < 16; ++i)
        level->addPendingSync(syncs[i].get());
    EXPECT_TRUE(log.empty());
    level->addPendingSync(syncs[16].get());
    level->addPendingSync(syncs[17].get());
    EXPECT_EQ((Log{"sync 16", "sync 17"}), log);
    EXPECT_EQ(16u, level->pendingSyncCount());
    log.clear();
    level->runPendingSyncs();
    ASSERT_EQ(16u, log.size());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ("sync " + std::to_string(i), log[i]);
}

TEST_F(Level, TheDestructorJoinsPendingSyncs)
{
    RecordingSync a(&log, "a");
    level->addPendingSync(&a);
    level.reset();
    EXPECT_EQ((Log{"sync a"}), log);
}

struct Target final : ScheduledCallTarget
{
    void onPartHit(uint32_t part) override { parts.push_back(part); }
    std::vector<uint32_t> parts;
};

TEST_F(Level, AScheduledCallIsDeliveredOnceAtTheFirstFrameAtOrAfterItsTick)
{
    Target target;
    ScheduledCallHandle* handle = ScheduledCallHandle::create(&target);
    ASSERT_TRUE(level->scheduleCall(handle, 100, 5));
    time.setTicks(99);
    level->updatePostSimulation(0.1f, 0, 1, 0, 0);
    EXPECT_TRUE(target.parts.empty());
    time.setTicks(101);
    level->updatePostSimulation(0.1f, 0, 1, 0, 0);
    EXPECT_EQ((std::vector<uint32_t>{5}), target.parts);
    level->updatePostSimulation(0.1f, 0, 1, 0, 0);
    EXPECT_EQ(1u, target.parts.size());
    handle->release();
}

TEST_F(Level, AllDueEntriesOfAKeyRunInOneRunAndADeadTargetIsDropped)
{
    Target target;
    ScheduledCallHandle* handle = ScheduledCallHandle::create(&target);
    level->scheduleCall(handle, 10, 1);
    level->scheduleCall(handle, 10, 2);
    level->scheduleCall(handle, 50, 3);
    level->scheduleCall(handle, 9, 4);
    time.setTicks(10);
    level->runScheduledCalls();
    EXPECT_EQ(3u, target.parts.size());
    EXPECT_EQ(1u, level->scheduledCallCount());
    EXPECT_EQ(1u, std::count(target.parts.begin(), target.parts.end(), 1u));
    EXPECT_EQ(1u, std::count(target.parts.begin(), target.parts.end(), 2u));
    EXPECT_EQ(1u, std::count(target.parts.begin(), target.parts.end(), 4u));
    handle->clearTarget(); // the target is gone
    time.setTicks(60);
    level->runScheduledCalls();
    EXPECT_EQ(3u, target.parts.size());
    EXPECT_EQ(0u, level->scheduledCallCount());
    handle->release();
}

} // namespace
} // namespace km::game

namespace km::game
{
namespace
{

// ---- Finalisation ------------------------------------------------------------------------------

struct FinalizeHost final : ClientLevelHost
{
    explicit FinalizeHost(Log* l) : log(l) {}
    void setInputBlocked(bool) override {}
    void updateBundleManager(float) override {}
    void updateRealm(float) override {}
    bool isTerrainStreamingSettled(bool) const override { return true; }
    void setDeferredBroadPhaseUpdates(bool) override {}
    bool isQuitting() const override { return quitting; }
    void registerBundleListener() override { log->push_back("bundleListener"); }
    void registerSubLevelListener() override { log->push_back("subLevelListener"); }
    void attachLevelRenderData(uint32_t slot, void*) override
    {
        log->push_back("renderData " + std::to_string(slot));
    }
    Log* log;
    bool quitting = false;
};

struct FinalizeWorld final : ClientLevelWorld
{
    explicit FinalizeWorld(Log* l) : log(l) {}
    void runStage1(float, float, float, uint32_t) override {}
    void runStage2(float, float, float, uint32_t, bool) override {}
    void runStage3(float, float, float, uint32_t) override {}
    void runStage4(float, float, float, uint32_t) override {}
    void commitPendingQueries() override {}
    void processPendingQueries(int32_t) override {}
    void flushDeferredDestroys() override {}
    void flushDeferredDeletes() override {}
    void runUpdaters(const UpdaterRunRecord&) override {}
    uint32_t visualTerrainCount() const override { return 0; }
    int32_t visualTerrainLoadState(uint32_t) const override { return 0; }
    void flushUpdaterQueue(int32_t pass) override
    {
        log->push_back("flush " + std::to_string(pass) +
                       (level != nullptr && level->isFinalized() ? " finalized" : ""));
    }
    void startSpatialQueries() override { log->push_back("spatialRunning"); }
    Log* log;
    ClientLevel* level = nullptr;
};

struct FovCamera final : ClientLevelCamera
{
    void interpolate(float) override {}
    void postSimUpdate(float, float, uint32_t) override {}
    LinearTransform getCameraTransform() const override { return LinearTransform::identity(); }
    LinearTransform getStoredMatrix() const override { return LinearTransform::identity(); }
    float getScaledCameraValue() const override { return 0.0f; }
    void setDefaultFov(float f) override { fov = f; }
    float fov = -1.0f;
};

// Takes a lock shared with the game thread: the message arrives on the loading thread.
struct LockingListener final : MessageListener
{
    explicit LockingListener(Log* l) : log(l) {}
    void onMessage(const Message& m) override
    {
        std::lock_guard<std::mutex> guard(lock);
        if (m.typeHash() == ClientLevelFinalizedMessage::kTypeHash)
        {
            level = static_cast<const ClientLevelFinalizedMessage&>(m).level;
            log->push_back("finalizedMessage");
        }
    }
    Log* log;
    std::mutex lock;
    ClientLevel* level = nullptr;
};

struct Finalize : ::testing::Test
{
    Finalize() : host(&log), world(&log)
    {
        ClientLevelServices s;
        s.host = &host;
        s.world = &world;
        s.fade = &fade;
        s.camera = &camera;
        s.messages = &messages;
        level = std::make_unique<ClientLevel>(s);
        world.level = level.get();
    }
    Log log;
    FinalizeHost host;
    FinalizeWorld world;
    RecordingFade fade;
    FovCamera camera;
    MessageManager messages;
    std::unique_ptr<ClientLevel> level;
};

TEST_F(Finalize, FollowsItsStepsAndFlushesTheQueuesBeforeMarkingTheLevel)
{
    LockingListener listener(&log);
    ASSERT_TRUE(messages.registerListener(kClientLevelMessageCategory, &listener));
    ClientLevelRenderData render;
    level->m_renderData = &render;
    level->m_defaultFov = 70.0f;
    level->m_infantryFovMultiplier = 1.0f;
    EXPECT_FALSE(level->isFinalized());
    level->finalize();
    EXPECT_TRUE(level->isFinalized());
    EXPECT_EQ(
        (Log{"bundleListener", "subLevelListener", "renderData 1", "finalizedMessage", "flush 0",
             "flush 1", "flush 2", "flush 3", "flush 4", "flush 5", "flush 6", "spatialRunning"}),
        log);
    EXPECT_EQ(level.get(), listener.level);
    EXPECT_FLOAT_EQ(70.0f, camera.fov);
    ASSERT_EQ(1u, fade.requests.size());
    const FadeRequest& r = fade.requests[0].request;
    EXPECT_FALSE(fade.requests[0].in);
    EXPECT_STREQ("ClientLevel::finalize", r.name);
    EXPECT_EQ(0u, r.source);
    EXPECT_EQ(2u, r.mode0);
    EXPECT_EQ(2u, r.mode1);
    EXPECT_EQ(0, r.flag0);
    EXPECT_EQ(0, r.flag1);
    EXPECT_EQ(0.0f, r.duration);
    messages.unregisterListener(kClientLevelMessageCategory, &listener);
}

TEST_F(Finalize, TheFovIsTheDefaultTimesTheInfantryMultiplier)
{
    level->m_defaultFov = 60.0f;
    level->m_infantryFovMultiplier = 1.25f;
    level->finalize();
    EXPECT_FLOAT_EQ(75.0f, camera.fov);
}

TEST_F(Finalize, WithoutRenderDataTheStepIsSkipped)
{
    level->finalize();
    EXPECT_TRUE(level->isFinalized());
    EXPECT_EQ(0, std::count(log.begin(), log.end(), "renderData 1"));
}

TEST_F(Finalize, AtShutdownTheLevelIsOnlyMarked)
{
    LockingListener listener(&log);
    messages.registerListener(kClientLevelMessageCategory, &listener);
    host.quitting = true;
    level->finalize();
    EXPECT_TRUE(level->isFinalized());
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(fade.requests.empty());
    EXPECT_EQ(-1.0f, camera.fov);
    messages.unregisterListener(kClientLevelMessageCategory, &listener);
}

TEST_F(Finalize, TheMessageIsDeliveredOnTheFinalizingThreadWhileAnotherThreadHoldsTheLock)
{
    LockingListener listener(&log);
    messages.registerListener(kClientLevelMessageCategory, &listener);
    std::thread::id deliveredOn;
    struct ThreadProbe final : MessageListener
    {
        void onMessage(const Message&) override { *where = std::this_thread::get_id(); }
        std::thread::id* where;
    } probe;
    probe.where = &deliveredOn;
    messages.registerListener(kClientLevelMessageCategory, &probe);
    std::thread::id loader;
    {
        std::unique_lock<std::mutex> gameThreadHolds(listener.lock);
        std::thread loading(
            [&]
            {
                loader = std::this_thread::get_id();
                level->finalize();
            });
        // The game thread releases the shared lock; the loading thread's delivery then proceeds.
        gameThreadHolds.unlock();
        loading.join();
    }
    EXPECT_EQ(loader, deliveredOn);
    EXPECT_EQ(level.get(), listener.level);
    EXPECT_TRUE(level->isFinalized());
    messages.unregisterListener(kClientLevelMessageCategory, &probe);
    messages.unregisterListener(kClientLevelMessageCategory, &listener);
}

} // namespace
} // namespace km::game
