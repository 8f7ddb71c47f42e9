#include "Engine/Physics/World/HavokPhysicsManager.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/PhysicsBodyInfo.h"
#include "Engine/Physics/World/PhysicsMessages.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace km;
using Platform::Physics::Body;
using Platform::Physics::BodyDescription;
using Platform::Physics::MotionType;
using Platform::Physics::ScriptedOp;
using Platform::Physics::ScriptedSystem;
using Platform::Physics::World;

namespace
{

PhysicsSettings& physicsSettings()
{
    static PhysicsSettings* s_settings = []
    {
        DataContainer* object =
            PhysicsSettings::s_typeInfo.getCreateFunction()(nullptr, &g_defaultAllocator, false);
        getSettingsManager().addSettings("Physics", object);
        return static_cast<PhysicsSettings*>(getSettingsManager().findByName("Physics"));
    }();
    return *s_settings;
}

// Tells when a body is destroyed.
struct DeathWatch : Platform::Physics::EntityListener
{
    void entityDeleted(Body&) override { ++deaths; }
    int32_t deaths = 0;
};

class PhysicsManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        physicsSettings().m_enable = true;
        ASSERT_TRUE(setPhysicsKitBackEnd(&m_system));
        acquireHavokSystem(1);
        m_shape = m_system.createSphere(1.0f);
    }
    void TearDown() override
    {
        m_manager.reset();
        m_shape->removeReference();
        releaseHavokSystem();
        EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
    }
    HavokPhysicsManager& make(int32_t realm, bool effect = true)
    {
        PhysicsWorldCreateInfo info;
        info.realm = realm;
        info.createEffectWorld = effect ? 1 : 0;
        info.worldSize = 1000.0f;
        m_manager = std::make_unique<HavokPhysicsManager>(info, nullptr, nullptr);
        return *m_manager;
    }
    Body* body(World* world, MotionType motion = MotionType::BoxInertia, float x = 0.0f)
    {
        BodyDescription description;
        description.shape = m_shape;
        description.motion = motion;
        description.position[0] = x;
        Body* b = world->createBody(description);
        b->addEntityListener(&m_deaths);
        return b;
    }
    int32_t indexOf(ScriptedOp op, const void* object) const
    {
        for (int32_t i = 0; i < m_system.callCount(); ++i)
            if (m_system.call(i).op == op && m_system.call(i).object == object)
                return i;
        return -1;
    }

    ScriptedSystem m_system{2};
    Platform::Physics::Shape* m_shape = nullptr;
    std::unique_ptr<HavokPhysicsManager> m_manager;
    DeathWatch m_deaths;
};

// Records the frame's events in order, with how many steps had begun by then.
struct Trace
{
    std::vector<std::string> events;
    ScriptedSystem* system = nullptr;
    void note(const std::string& what)
    {
        events.push_back(what + "@" + std::to_string(system->countOf(ScriptedOp::BeginStep)));
    }
};

struct TracingClient : PhysicsPreStepClient
{
    TracingClient(Trace& trace, int32_t pollsWanted) : trace(trace), pollsWanted(pollsWanted) {}
    void prepare(float) override { trace.note("prepare"); }
    bool poll(float, bool force) override
    {
        trace.note(force ? "poll-forced" : "poll");
        return ++polls >= pollsWanted || force;
    }
    Trace& trace;
    int32_t pollsWanted;
    int32_t polls = 0;
};

struct TracingCharacter : PhysicsCharacterClient
{
    explicit TracingCharacter(Trace& trace) : trace(trace) {}
    void postStepUpdate(int32_t index, void*) override
    {
        trace.note("character" + std::to_string(index));
    }
    void step(float) override { trace.note("character-step"); }
    Trace& trace;
};

struct TracingTerrain : PhysicsTerrainClient
{
    explicit TracingTerrain(Trace& trace) : trace(trace) {}
    void updateTileCache(float, bool flag) override
    {
        trace.note(flag ? "terrain-true" : "terrain");
    }
    void markRegion(const AxisAlignedBox&, int32_t) override {}
    Trace& trace;
};

struct CountingOperation : DeferredPhysicsHandler
{
    void run(void* payload) override { seen.push_back(*static_cast<int32_t*>(payload)); }
    std::vector<int32_t> seen;
};

struct CountingCall : DeferredCallHandler
{
    explicit CountingCall(std::vector<uintptr_t>& log) : log(log) {}
    void call(uintptr_t argument) override { log.push_back(argument); }
    std::vector<uintptr_t>& log;
};

// A physics entity as the world sees it: an entity with a body-info record.
class FakePhysicsEntity : public Entity, public PhysicsBodyOwner
{
public:
    FakePhysicsEntity(uint32_t kind, Body* proxy = nullptr, int32_t userWord = 0)
        : Entity(EntityCreationInfo{}), m_proxy(proxy), m_userWord(userWord)
    {
        m_info.m_physicsFlags = kind;
        m_info.m_owner = this;
    }
    EntityBus* getBus() const override { return nullptr; }
    GameObjectData* getData() const override { return nullptr; }
    PhysicsEntityBodyInfo& bodyInfo() override { return m_info; }
    Body* effectProxyBody() const override { return m_proxy; }
    int32_t getUserWord() const override { return m_userWord; }
    PhysicsEntityBodyInfo m_info;
    Body* m_proxy;
    int32_t m_userWord;
};

} // namespace

TEST_F(PhysicsManagerTest, WorldCreationCorrectsTheRecordAndConfiguresBothWorlds)
{
    PhysicsWorldCreateInfo info;
    info.realm = kClientRealm;
    info.worldThreadCount = 0;
    info.effectWorldThreadCount = -3;
    info.worldSize = 500.0f;
    HavokPhysicsManager manager(info, nullptr, "capture.hkm");
    const HavokPhysicsWorld& world = *manager.getWorld();
    EXPECT_EQ(world.createInfo().gravity.y, -9.8f);
    EXPECT_EQ(world.createInfo().gravity.x, 0.0f);
    EXPECT_EQ(world.createInfo().worldThreadCount, 1);
    EXPECT_EQ(world.createInfo().effectWorldThreadCount, 1);
    const KitWorldSettings& main = world.mainSettings();
    EXPECT_EQ(main.gravity[1], -9.8f);
    EXPECT_EQ(main.broadPhaseHalfExtent, 250.0f);
    EXPECT_EQ(main.collisionTolerance, 0.01f);
    EXPECT_EQ(main.borderBehaviour, 3);
    EXPECT_EQ(main.solverPreset, 5);
    EXPECT_EQ(main.minDesiredIslandSize, 5);
    EXPECT_TRUE(main.enableToiWeldRejection);
    EXPECT_EQ(main.toiCollisionResponseRotateNormal, 0.0f);
    ASSERT_NE(manager.getEffectKitWorld(), nullptr);
    EXPECT_NE(manager.getEffectKitWorld(), manager.getKitWorld());
    const KitWorldSettings& effect = *world.effectSettings();
    EXPECT_EQ(effect.collisionTolerance, 0.2f);
    EXPECT_EQ(effect.borderBehaviour, 1);
    EXPECT_EQ(effect.solverPreset, 1);
    EXPECT_EQ(effect.contactPointGeneration, 2);
    EXPECT_EQ(effect.minDesiredIslandSize, 64);
    EXPECT_FALSE(effect.processActionsInSingleThread);
    ASSERT_NE(havokErrorHandler(), nullptr);
    for (uint32_t id : kWorldDisabledReportIds)
        EXPECT_FALSE(havokErrorHandler()->isEnabled(id)) << std::hex << id;
    EXPECT_EQ(m_system.countOf(ScriptedOp::CreateWorld), 2);
}

TEST_F(PhysicsManagerTest, EffectWorldOnlyForAClientThatAsksForIt)
{
    EXPECT_EQ(make(kServerRealm).getEffectKitWorld(), nullptr);
    EXPECT_EQ(make(kClientRealm, false).getEffectKitWorld(), nullptr);
    EXPECT_NE(make(kClientRealm, true).getEffectKitWorld(), nullptr);
}

TEST_F(PhysicsManagerTest, ServerNeverStepsAndDisabledPhysicsDoesNothing)
{
    HavokPhysicsManager& server = make(kServerRealm);
    server.update(0.1f);
    EXPECT_EQ(m_system.countOf(ScriptedOp::BeginStep), 0);

    HavokPhysicsManager& client = make(kClientRealm);
    physicsSettings().m_enable = false;
    client.update(0.1f);
    EXPECT_EQ(m_system.countOf(ScriptedOp::BeginStep), 0);
    physicsSettings().m_enable = true;
    client.update(0.1f);
    EXPECT_EQ(m_system.countOf(ScriptedOp::BeginStep), 1);
}

TEST_F(PhysicsManagerTest, FrameUpdateRunsItsStagesInOrder)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    ASSERT_TRUE(manager.usesDelayedWakeUp());
    Trace trace;
    trace.system = &m_system;
    Body* sleeper = body(manager.getKitWorld());
    Body* effectSleeper = body(manager.getEffectKitWorld());
    manager.addEntity(manager.getKitWorld(), sleeper, false);
    manager.addEntity(manager.getEffectKitWorld(), effectSleeper, false);
    sleeper->deactivate();
    effectSleeper->deactivate();

    struct WakeCheck : PhysicsPreStepClient
    {
        Body* a;
        Body* b;
        Trace& trace;
        WakeCheck(Body* a, Body* b, Trace& trace) : a(a), b(b), trace(trace) {}
        void prepare(float) override
        {
            trace.note(a->isActive() && b->isActive() ? "woken" : "asleep");
        }
        bool poll(float, bool) override { return true; }
    } wakeCheck(sleeper, effectSleeper, trace);
    TracingClient client(trace, 2);
    TracingCharacter character0(trace), character1(trace);
    TracingTerrain terrain(trace);
    ASSERT_TRUE(manager.addPreStepClient(&wakeCheck));
    ASSERT_TRUE(manager.addPreStepClient(&client));
    manager.addCharacter(&character0);
    manager.addCharacter(&character1);
    manager.setTerrainEntity(&terrain);

    struct Op : DeferredPhysicsHandler
    {
        Trace& trace;
        explicit Op(Trace& trace) : trace(trace) {}
        void run(void*) override { trace.note("operation"); }
    } op(trace);
    struct Call : DeferredCallHandler
    {
        Trace& trace;
        explicit Call(Trace& trace) : trace(trace) {}
        void call(uintptr_t) override { trace.note("call"); }
    } call(trace);
    // Queued before the frame: they run after the step, calls last.
    manager.allocDeferredCall()->handler = &call;
    manager.allocDeferredOperation()->handler = &op;

    manager.update(0.1f);
    const std::vector<std::string> expected = {
        "woken@0",      "prepare@0",        "poll@0",       "poll@0",
        "character0@1", "character-step@1", "character1@1", "character-step@1",
        "operation@1",  "call@1",           "terrain@1"};
    EXPECT_EQ(trace.events, expected);
    EXPECT_EQ(m_system.countOf(ScriptedOp::FinishStep), 1);
}

TEST_F(PhysicsManagerTest, PreStepPollingForcesAfterAPassWhereNobodyLeft)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    Trace trace;
    trace.system = &m_system;
    TracingClient stubborn(trace, 100); // leaves only when forced
    TracingClient quick(trace, 1);
    manager.addPreStepClient(&stubborn);
    manager.addPreStepClient(&quick);
    manager.update(0.1f);
    const std::vector<std::string> expected = {"prepare@0", "prepare@0", "poll@0",
                                               "poll@0",    "poll@0",    "poll-forced@0"};
    EXPECT_EQ(trace.events, expected);
}

TEST_F(PhysicsManagerTest, TheSixtyFifthPreStepClientIsRefused)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    Trace trace;
    trace.system = &m_system;
    std::vector<std::unique_ptr<TracingClient>> clients;
    for (int32_t i = 0; i < 65; ++i)
        clients.push_back(std::make_unique<TracingClient>(trace, 1));
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_TRUE(manager.addPreStepClient(clients[static_cast<size_t>(i)].get()));
    EXPECT_FALSE(manager.addPreStepClient(clients[64].get()));
    EXPECT_EQ(manager.getWorld()->preStepClientCount(), 64);
    manager.removePreStepClient(clients[3].get());
    EXPECT_EQ(manager.getWorld()->preStepClientCount(), 63);
    EXPECT_TRUE(manager.addPreStepClient(clients[64].get()));
}

TEST_F(PhysicsManagerTest, NegativeTimeSteps)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    manager.setDelayedWakeUp(false);
    Trace trace;
    trace.system = &m_system;
    TracingCharacter character(trace);
    manager.addCharacter(&character);
    Body* mover = body(manager.getKitWorld());
    const float velocity[3] = {1.0f, 0.0f, 0.0f};
    mover->setLinearVelocity(velocity);
    manager.addEntity(manager.getKitWorld(), mover, true);

    // No live locally simulated entity: nothing happens.
    manager.update(-0.5f);
    EXPECT_EQ(m_system.countOf(ScriptedOp::BeginStep), 0);

    // A live dynamic entity: the world steps with |dt| and characters are not updated.
    {
        FakePhysicsEntity local(PhysicsKind_Dynamic);
        manager.setLocallySimulatedEntity(&local);
        manager.update(-0.5f);
        EXPECT_EQ(m_system.countOf(ScriptedOp::BeginStep), 1);
        float p[3];
        mover->position(p);
        EXPECT_FLOAT_EQ(p[0], 0.5f);
        EXPECT_TRUE(trace.events.empty());
        EXPECT_FALSE(manager.isSteppingBackwards());
    }
    // The entity is gone: the weak reference reads null again.
    manager.update(-0.5f);
    EXPECT_EQ(m_system.countOf(ScriptedOp::BeginStep), 1);

    // A character stepping backwards skips the whole frame.
    FakePhysicsEntity character3(PhysicsKind_Character);
    manager.setLocallySimulatedEntity(&character3);
    CountingOperation op;
    DeferredPhysicsOperation* record = manager.allocDeferredOperation();
    record->handler = &op;
    *reinterpret_cast<int32_t*>(record->payload) = 7;
    manager.update(-0.5f);
    EXPECT_EQ(m_system.countOf(ScriptedOp::BeginStep), 1);
    EXPECT_TRUE(op.seen.empty());
    manager.update(0.5f);
    EXPECT_EQ(m_system.countOf(ScriptedOp::BeginStep), 2);
    EXPECT_EQ(op.seen, std::vector<int32_t>{7});
    // The forward frame updates the character and then steps it.
    EXPECT_EQ(trace.events, (std::vector<std::string>{"character0@2", "character-step@2"}));
}

TEST_F(PhysicsManagerTest, DeferredOperationsPastCapacityAreDroppedWithoutASharedRecord)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    const struct
    {
        int32_t queued;
        int32_t run;
    } cases[] = {{0, 0}, {1, 1}, {511, 511}, {512, 511}, {520, 511}};
    for (const auto& c : cases)
    {
        CountingOperation op;
        std::vector<DeferredPhysicsOperation*> records;
        for (int32_t i = 0; i < c.queued; ++i)
        {
            DeferredPhysicsOperation* record = manager.allocDeferredOperation();
            if (record)
            {
                record->handler = &op;
                *reinterpret_cast<int32_t*>(record->payload) = i;
                records.push_back(record);
            }
        }
        EXPECT_EQ(static_cast<int32_t>(records.size()), c.run);
        std::sort(records.begin(), records.end());
        EXPECT_EQ(std::adjacent_find(records.begin(), records.end()), records.end());
        EXPECT_EQ(manager.droppedDeferredOperations(), c.queued - c.run);
        manager.update(0.1f);
        ASSERT_EQ(static_cast<int32_t>(op.seen.size()), c.run) << c.queued;
        for (int32_t i = 0; i < c.run; ++i)
            EXPECT_EQ(op.seen[static_cast<size_t>(i)], i);
        EXPECT_EQ(manager.droppedDeferredOperations(), 0);
        // Nothing is left over for the next frame.
        op.seen.clear();
        manager.update(0.1f);
        EXPECT_TRUE(op.seen.empty());
    }
}

TEST_F(PhysicsManagerTest, DeferredCallsRunAtMostSixtyThree)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    std::vector<uintptr_t> log;
    CountingCall handler(log);
    int32_t taken = 0;
    for (int32_t i = 0; i < 70; ++i)
    {
        if (DeferredPhysicsCall* record = manager.allocDeferredCall())
        {
            record->handler = &handler;
            record->argument = static_cast<uintptr_t>(i);
            ++taken;
        }
    }
    EXPECT_EQ(taken, 63);
    EXPECT_EQ(manager.droppedDeferredCalls(), 7);
    manager.update(0.1f);
    ASSERT_EQ(log.size(), 63u);
    EXPECT_EQ(log.front(), 0u);
    EXPECT_EQ(log.back(), 62u);
}

TEST_F(PhysicsManagerTest, CancelDeferredCallsMovesTheLastRecordIntoTheGap)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    std::vector<uintptr_t> log;
    CountingCall a(log), b(log), c(log);
    const std::pair<DeferredCallHandler*, uintptr_t> queued[] = {
        {&a, 1}, {&b, 2}, {&a, 3}, {&c, 4}, {&a, 5}};
    for (const auto& entry : queued)
    {
        DeferredPhysicsCall* record = manager.allocDeferredCall();
        record->handler = entry.first;
        record->argument = entry.second;
    }
    manager.cancelDeferredCalls(&a);
    manager.update(0.1f);
    // [a1 b2 a3 c4 a5]: a5 is checked in a1's place and dropped too, c4 fills it, then a3 goes.
    EXPECT_EQ(log, (std::vector<uintptr_t>{4, 2}));
}

TEST_F(PhysicsManagerTest, CallsQueuedDuringAFlushRunAtTheNextOne)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    std::vector<uintptr_t> log;
    CountingCall later(log);
    // The first call queues two more while the flush is still running; the second and third
    // queued calls must neither be overwritten nor run twice.
    struct Requeue : DeferredCallHandler
    {
        Requeue(HavokPhysicsManager& m, std::vector<uintptr_t>& l, DeferredCallHandler& n)
            : manager(m), log(l), next(n)
        {
        }
        void call(uintptr_t argument) override
        {
            log.push_back(argument);
            for (uintptr_t queuedArgument : {99u, 100u})
            {
                DeferredPhysicsCall* record = manager.allocDeferredCall();
                record->handler = &next;
                record->argument = queuedArgument;
            }
        }
        HavokPhysicsManager& manager;
        std::vector<uintptr_t>& log;
        DeferredCallHandler& next;
    } requeue(manager, log, later);
    const std::pair<DeferredCallHandler*, uintptr_t> queued[] = {
        {&requeue, 1}, {&later, 2}, {&later, 3}};
    for (const auto& entry : queued)
    {
        DeferredPhysicsCall* record = manager.allocDeferredCall();
        record->handler = entry.first;
        record->argument = entry.second;
    }
    manager.flushDeferredCalls();
    EXPECT_EQ(log, (std::vector<uintptr_t>{1, 2, 3}));
    manager.flushDeferredCalls();
    EXPECT_EQ(log, (std::vector<uintptr_t>{1, 2, 3, 99, 100}));
}

TEST_F(PhysicsManagerTest, BatchedAddsGroupPerWorldAndFlagInInsertionOrder)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    manager.setDelayedWakeUp(false);
    World* main = manager.getKitWorld();
    World* effect = manager.getEffectKitWorld();
    std::vector<Body*> bodies;
    for (int32_t i = 0; i < 5; ++i)
        bodies.push_back(body(i == 3 ? effect : main));
    // Queued in an order other than the bodies' addresses.
    std::vector<Body*> mainAsleep = {bodies[2], bodies[0], bodies[4]};
    if (mainAsleep[0] < mainAsleep[1])
        std::swap(mainAsleep[0], mainAsleep[1]);
    Body* removed = body(main);
    manager.addEntity(main, removed, true);

    manager.setBatchWorldChanges(true);
    m_system.clearLog();
    manager.addEntity(main, mainAsleep[0], false);
    manager.addEntity(main, bodies[1], true);
    manager.addEntity(main, mainAsleep[1], false);
    manager.addEntity(effect, bodies[3], false);
    manager.addEntity(main, mainAsleep[2], false);
    manager.addEntity(main, mainAsleep[2], false); // once only
    manager.removeEntity(removed);
    EXPECT_EQ(m_system.countOf(ScriptedOp::AddBody), 0);
    EXPECT_EQ(m_system.countOf(ScriptedOp::RemoveBody), 0);
    for (Body* b : bodies)
    {
        EXPECT_TRUE(manager.isInWorld(b));
        EXPECT_FALSE(b->isAdded());
    }
    // Removed while batching: out of every collision at once, still in its world.
    EXPECT_EQ(removed->filterWord(), 10u);
    EXPECT_TRUE(removed->isAdded());
    EXPECT_GE(indexOf(ScriptedOp::RefreshFilter, removed), 0);

    manager.flushWorldChanges();
    std::vector<const void*> adds;
    for (int32_t i = 0; i < m_system.callCount(); ++i)
        if (m_system.call(i).op == ScriptedOp::AddBody)
            adds.push_back(m_system.call(i).object);
    const std::vector<const void*> expected = {mainAsleep[0], mainAsleep[1], mainAsleep[2],
                                               bodies[1], bodies[3]};
    EXPECT_EQ(adds, expected);
    EXPECT_LT(indexOf(ScriptedOp::AddBody, bodies[3]), indexOf(ScriptedOp::RemoveBody, removed));
    EXPECT_FALSE(removed->isAdded());
    EXPECT_EQ(bodies[3]->world(), effect);
    for (Body* b : bodies)
        EXPECT_EQ(b->referenceCount(), 1);
}

TEST_F(PhysicsManagerTest, RemovingABodyOnlyQueuedForAddingNeverReachesTheKit)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    Body* b = body(manager.getKitWorld());
    manager.setBatchWorldChanges(true);
    m_system.clearLog();
    manager.addEntity(manager.getKitWorld(), b, true);
    EXPECT_EQ(b->referenceCount(), 2);
    manager.removeEntity(b);
    EXPECT_EQ(b->referenceCount(), 1);
    EXPECT_FALSE(manager.isInWorld(b));
    manager.flushWorldChanges();
    EXPECT_EQ(m_system.countOf(ScriptedOp::AddBody), 0);
    EXPECT_EQ(m_system.countOf(ScriptedOp::RemoveBody), 0);
    EXPECT_FALSE(b->isAdded());
}

TEST_F(PhysicsManagerTest, ReleaseEntityCases)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    World* main = manager.getKitWorld();

    // 1 and 2: the wake list's reference goes; then the caller's last one destroys the body.
    Body* sleeping = body(main);
    manager.addEntity(main, sleeping, false); // delayed wake-up holds a reference
    EXPECT_EQ(manager.wakeUpList(false).size(), 1u);
    EXPECT_EQ(sleeping->referenceCount(), 2);
    m_system.clearLog();
    manager.releaseEntity(sleeping);
    EXPECT_TRUE(manager.wakeUpList(false).empty());
    EXPECT_EQ(m_deaths.deaths, 1);
    EXPECT_EQ(m_system.countOf(ScriptedOp::RemoveBody), 1);

    // 3: only queued for adding: leaves the queue, never reaches the kit.
    manager.setBatchWorldChanges(true);
    Body* queued = body(main);
    manager.addEntity(main, queued, true);
    m_system.clearLog();
    manager.releaseEntity(queued);
    manager.flushWorldChanges();
    EXPECT_EQ(m_system.countOf(ScriptedOp::AddBody), 0);
    EXPECT_EQ(m_deaths.deaths, 2);

    // 4: in a world and queued for removal: leaves the queue and is removed at once.
    manager.setBatchWorldChanges(false);
    Body* leaving = body(main);
    manager.addEntity(main, leaving, true);
    manager.setBatchWorldChanges(true);
    manager.removeEntity(leaving);
    m_system.clearLog();
    manager.releaseEntity(leaving);
    EXPECT_EQ(m_system.countOf(ScriptedOp::RemoveBody), 1);
    EXPECT_EQ(m_deaths.deaths, 3);
    manager.flushWorldChanges();
    EXPECT_EQ(m_system.countOf(ScriptedOp::RemoveBody), 1);

    // 5: in a world and held elsewhere too: removed at once, kept alive by the other holder.
    manager.setBatchWorldChanges(false);
    Body* shared = body(main);
    manager.addEntity(main, shared, true);
    shared->addReference();
    manager.releaseEntity(shared);
    EXPECT_FALSE(shared->isAdded());
    EXPECT_EQ(m_deaths.deaths, 3);
    EXPECT_EQ(shared->referenceCount(), 1);
    releaseBodyReference(shared);
    EXPECT_EQ(m_deaths.deaths, 4);
}

TEST_F(PhysicsManagerTest, DelayedWakeUpBudgetFollowsTheActiveIslands)
{
    const struct
    {
        int32_t bodies;
        int32_t woken;
    } cases[] = {{1, 1}, {3, 3}, {12, 4}, {19, 1}, {20, 0}, {25, 0}};
    for (const auto& c : cases)
    {
        HavokPhysicsManager& manager = make(kClientRealm);
        World* main = manager.getKitWorld();
        std::vector<Body*> bodies;
        for (int32_t i = 0; i < c.bodies; ++i)
        {
            bodies.push_back(body(main));
            manager.addEntity(main, bodies.back(), false);
            bodies.back()->deactivate();
        }
        manager.runDelayedWakeUp(false);
        int32_t woken = 0;
        for (int32_t i = 0; i < c.bodies; ++i)
        {
            const bool active = bodies[static_cast<size_t>(i)]->isActive();
            woken += active ? 1 : 0;
            EXPECT_EQ(active, i < c.woken) << c.bodies << " bodies, body " << i;
        }
        EXPECT_EQ(woken, c.woken) << c.bodies;
        EXPECT_EQ(manager.wakeUpList(false).size(), static_cast<size_t>(c.bodies - c.woken));
    }
}

TEST_F(PhysicsManagerTest, WakeRegionsWaitForTheBudget)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    World* main = manager.getKitWorld();
    Body* mover = body(main, MotionType::BoxInertia, 5.0f);
    manager.addEntity(main, mover, true);
    mover->deactivate();
    AxisAlignedBox box{};
    box.min = Vec3{4.0f, -1.0f, -1.0f, 0.0f};
    box.max = Vec3{6.0f, 1.0f, 1.0f, 0.0f};
    manager.wakeBodiesInAabb(mover, box, false);
    EXPECT_FALSE(mover->isActive());
    EXPECT_EQ(mover->referenceCount(), 2);
    manager.runDelayedWakeUp(false);
    EXPECT_TRUE(mover->isActive());
    EXPECT_EQ(mover->referenceCount(), 1);

    manager.setDelayedWakeUp(false);
    mover->deactivate();
    manager.wakeBodiesInAabb(mover, box, false);
    EXPECT_TRUE(mover->isActive());
    manager.setWakeOnAabbUpdates(false);
    mover->deactivate();
    manager.wakeBodiesInAabb(mover, box, false);
    EXPECT_FALSE(mover->isActive());
}

TEST_F(PhysicsManagerTest, EffectTimeStepIsSmoothedAndCapped)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    const struct
    {
        float dt;
        float expected;
    } steps[] = {{0.1f, 0.033333335f},  {0.1f, 0.036666669f}, {0.0f, 0.036666669f},
                 {-1.0f, 0.036666669f}, {0.2f, 0.040333336f}, {0.001f, 0.036300004f}};
    for (const auto& s : steps)
    {
        manager.updateEffectWorld(s.dt);
        EXPECT_NEAR(manager.effectTimeStep(), s.expected, 1e-7f) << s.dt;
    }
}

TEST_F(PhysicsManagerTest, EffectProxiesFollowTheirMainBodies)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    manager.setDelayedWakeUp(false);
    World* main = manager.getKitWorld();
    World* effect = manager.getEffectKitWorld();
    Body* near = body(main, MotionType::BoxInertia, 3.0f);
    Body* far = body(main, MotionType::BoxInertia, 50.0f);
    Body* fixedOwner = body(main, MotionType::BoxInertia, 0.0f);
    Body* nearProxy = body(effect, MotionType::Keyframed, 0.0f);
    Body* farProxy = body(effect, MotionType::Keyframed, 0.0f);
    Body* fixedProxy = body(effect, MotionType::Fixed, 0.0f);
    FakePhysicsEntity nearEntity(PhysicsKind_Dynamic, nearProxy);
    FakePhysicsEntity farEntity(PhysicsKind_Static, farProxy);
    FakePhysicsEntity fixedEntity(PhysicsKind_Dynamic, fixedProxy, 1);
    near->setUserData(reinterpret_cast<uintptr_t>(&nearEntity.m_info));
    far->setUserData(reinterpret_cast<uintptr_t>(&farEntity.m_info));
    fixedOwner->setUserData(reinterpret_cast<uintptr_t>(&fixedEntity.m_info));
    const float v[3] = {0.0f, 2.0f, 0.0f};
    far->setLinearVelocity(v);
    for (Body* b : {near, far, fixedOwner})
        manager.addEntity(main, b, true);
    for (Body* b : {nearProxy, farProxy, fixedProxy})
        manager.addEntity(effect, b, true);

    manager.getWorld()->stepEffectWorld(0.5f);
    float p[3], velocity[3];
    // Within tolerance: key-framed to reach the target in one step.
    nearProxy->linearVelocity(velocity);
    EXPECT_FLOAT_EQ(velocity[0], 6.0f);
    nearProxy->position(p);
    EXPECT_FLOAT_EQ(p[0], 3.0f);
    // Beyond it: placed at the target with the main body's velocity.
    farProxy->linearVelocity(velocity);
    EXPECT_FLOAT_EQ(velocity[1], 2.0f);
    farProxy->position(p);
    EXPECT_FLOAT_EQ(p[0], 50.0f);
    EXPECT_FLOAT_EQ(p[1], 1.0f);
    // A fixed proxy of an entity whose user word is 1 becomes key-framed.
    EXPECT_EQ(fixedProxy->motionType(), MotionType::Keyframed);
    // Nothing for a step of 0.
    m_system.clearLog();
    manager.getWorld()->stepEffectWorld(0.0f);
    EXPECT_EQ(m_system.countOf(ScriptedOp::BeginStep), 0);
}

TEST_F(PhysicsManagerTest, RegisteredObjectsAndSystemGroups)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    int a = 0, b = 0;
    EXPECT_TRUE(manager.registerObject(&a));
    EXPECT_FALSE(manager.registerObject(&a));
    EXPECT_TRUE(manager.registerObject(&b));
    EXPECT_TRUE(manager.unregisterObject(&a));
    EXPECT_FALSE(manager.unregisterObject(&a));
    EXPECT_EQ(manager.getNewSystemGroup(), 1);
    EXPECT_EQ(manager.getNewSystemGroup(), 2);
    EXPECT_EQ(manager.getFactory(), nullptr);
    EXPECT_FALSE(manager.isBodyFlagged(nullptr));
}

TEST_F(PhysicsManagerTest, PhantomsAreTrackedPerWorldAndQueuedForTheMainWorld)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    World* main = manager.getKitWorld();
    World* effect = manager.getEffectKitWorld();
    const float lo[3] = {-1.0f, -1.0f, -1.0f}, hi[3] = {1.0f, 1.0f, 1.0f};
    Platform::Physics::Phantom* inMain = main->createAabbPhantom(lo, hi);
    Platform::Physics::Phantom* inEffect = effect->createAabbPhantom(lo, hi);
    Platform::Physics::Phantom* queued = main->createAabbPhantom(lo, hi);
    manager.addPhantom(inMain, false);
    manager.addPhantom(inEffect, true);
    manager.addPhantom(inMain, true); // already in a world: nothing
    EXPECT_EQ(manager.trackedPhantomCount(), 2);
    EXPECT_EQ(main->statistics().phantoms, 1);
    EXPECT_EQ(effect->statistics().phantoms, 1);
    manager.removePhantom(inEffect);
    EXPECT_FALSE(inEffect->isAdded());
    EXPECT_EQ(manager.trackedPhantomCount(), 1);

    manager.queuePhantom(queued);
    manager.addQueuedPhantoms();
    EXPECT_TRUE(queued->isAdded());
    EXPECT_EQ(manager.queuedPhantomCount(), 1);
    manager.removeQueuedPhantoms();
    EXPECT_FALSE(queued->isAdded());
    EXPECT_EQ(manager.queuedPhantomCount(), 0);

    manager.queuePhantom(queued);
    manager.removeTrackedObjects();
    EXPECT_FALSE(inMain->isAdded());
    EXPECT_EQ(manager.trackedPhantomCount(), 0);
    EXPECT_EQ(manager.queuedPhantomCount(), 0);
    for (auto* phantom : {inMain, queued})
        main->destroyPhantom(phantom);
    effect->destroyPhantom(inEffect);
}

TEST_F(PhysicsManagerTest, CriticalOperationsLockBothWorlds)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    manager.lockCriticalOperations();
    EXPECT_TRUE(manager.getKitWorld()->isCriticalLocked());
    EXPECT_TRUE(manager.getEffectKitWorld()->isCriticalLocked());
    Body* b = body(manager.getKitWorld());
    manager.addEntity(manager.getKitWorld(), b, true);
    EXPECT_FALSE(b->isAdded());
    manager.unlockCriticalOperations();
    EXPECT_FALSE(manager.getKitWorld()->isCriticalLocked());
    EXPECT_TRUE(b->isAdded());
}

TEST_F(PhysicsManagerTest, TheFactoryMakesManagersFromThePhysicsAllocator)
{
    HavokPhysicsManagerFactory factory;
    PhysicsWorldCreateInfo info;
    info.realm = kClientRealm;
    HavokPhysicsManager* manager = factory.createPhysicsManager(info, nullptr, nullptr);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(manager) % 16, 0u);
    EXPECT_EQ(manager->getRealm(), kClientRealm);
    HavokPhysicsManagerFactory::destroyPhysicsManager(manager);
    HavokPhysicsManagerFactory::destroyPhysicsManager(nullptr);
}

TEST_F(PhysicsManagerTest, ConcurrentWritersEachGetTheirOwnRecordOrNone)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    CountingOperation op;
    constexpr int32_t kThreads = 8;
    constexpr int32_t kPerThread = 100;
    std::vector<std::thread> threads;
    std::atomic<int32_t> taken{0};
    for (int32_t t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int32_t i = 0; i < kPerThread; ++i)
                {
                    if (DeferredPhysicsOperation* record = manager.allocDeferredOperation())
                    {
                        *reinterpret_cast<int32_t*>(record->payload) = t * kPerThread + i;
                        record->handler = &op;
                        taken.fetch_add(1);
                    }
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(taken.load(), 511);
    EXPECT_EQ(manager.droppedDeferredOperations(), kThreads * kPerThread - 511);
    manager.flushDeferredOperations();
    ASSERT_EQ(op.seen.size(), 511u);
    std::sort(op.seen.begin(), op.seen.end());
    EXPECT_EQ(std::adjacent_find(op.seen.begin(), op.seen.end()), op.seen.end());
}

TEST(PhysicsMessages, FourFieldlessTypes)
{
    PhysicsSampleMessage sample;
    PhysicsCollisionMessage collision;
    PhysicsResetMessage reset;
    PhysicsRaceInfoMessage raceInfo;
    const struct
    {
        const Message& message;
        const char* name;
    } cases[] = {{sample, "PhysicsSampleMessage"},
                 {collision, "PhysicsCollisionMessage"},
                 {reset, "PhysicsResetMessage"},
                 {raceInfo, "PhysicsRaceInfoMessage"}};
    for (const auto& c : cases)
    {
        EXPECT_STREQ(c.message.getType()->getName(), c.name);
        EXPECT_EQ(c.message.typeHash(), fieldNameHash(c.name));
        EXPECT_EQ(c.message.categoryHash(), fieldNameHash("Physics"));
    }
}

TEST_F(PhysicsManagerTest, FloatControllersRayCastTargetAndWorldTransform)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    int entityA = 0, entityB = 0, controllerA = 0, controllerB = 0;
    manager.registerFloatController(&entityA, &controllerA);
    manager.registerFloatController(&entityB, &controllerB);
    EXPECT_EQ(manager.findFloatController(&entityA), &controllerA);
    manager.unregisterFloatController(&entityA);
    EXPECT_EQ(manager.findFloatController(&entityA), nullptr);
    EXPECT_EQ(manager.findFloatController(&entityB), &controllerB);
    manager.removeTrackedObjects();
    EXPECT_EQ(manager.findFloatController(&entityB), nullptr);

    FakePhysicsEntity water(PhysicsKind_Water);
    int material = 0;
    manager.setRayCastTarget(&water, &material);
    EXPECT_EQ(manager.getRayCastTarget(), &water);
    EXPECT_EQ(manager.getRayCastTargetMaterial(), &material);
    manager.setRayCastTarget(nullptr, &material);
    EXPECT_EQ(manager.getRayCastTargetMaterial(), nullptr);

    Mat4 transform;
    transform.setIdentity();
    transform.m41 = 3.0f;
    manager.setWorldTransform(transform);
    EXPECT_EQ(manager.getWorld()->transform().m41, 3.0f);
    int service = 0;
    manager.setRayCastService(&service);
    EXPECT_EQ(manager.getRayCastService(), &service);
}

TEST_F(PhysicsManagerTest, DebugRenderCountsTheWorldsItWouldDraw)
{
    HavokPhysicsManager& client = make(kClientRealm);
    ASSERT_NE(client.renderSettings(), nullptr);
    // The registered "PhysicsRender" object, or a default one: nothing is drawn by default.
    EXPECT_EQ(client.debugRender(nullptr), 0);
    EXPECT_EQ(client.physicsSettings(), &physicsSettings());
}

// ---- The game framework's view of the manager -----------------------------------------------

struct ArgumentCharacter : PhysicsCharacterClient
{
    void postStepUpdate(int32_t index, void* argument) override
    {
        indices.push_back(index);
        arguments.push_back(reinterpret_cast<uintptr_t>(argument));
    }
    void step(float) override { ++steps; }
    std::vector<int32_t> indices;
    std::vector<uintptr_t> arguments;
    int32_t steps = 0;
};

TEST_F(PhysicsManagerTest, FrameworkStepsMapOntoTheFrameUpdateAndTheEffectStep)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    PhysicsManager& framework = manager;
    ArgumentCharacter character0, character1;
    manager.addCharacter(&character0);
    manager.addCharacter(&character1);

    // Neither the frame step, the pre-step nor the frame notice steps a world.
    framework.frameStep(PhysicsFrameRecord{7, 0.1f});
    framework.clientPreStep(0.1f, 0.2f);
    framework.notifyFrame(1.0f, nullptr, 1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(m_system.countOf(ScriptedOp::BeginStep), 0);
    EXPECT_TRUE(character0.indices.empty());
    EXPECT_EQ(manager.effectTimeStep(), 0.0f);

    // The simulation step is the frame update; its extra word reaches every character.
    framework.simulationStep(0.1f, 0.5f, 42u);
    EXPECT_EQ(m_system.countOf(ScriptedOp::BeginStep), 1);
    EXPECT_EQ(m_system.countOf(ScriptedOp::FinishStep), 1);
    EXPECT_EQ(character0.indices, std::vector<int32_t>{0});
    EXPECT_EQ(character1.indices, std::vector<int32_t>{1});
    EXPECT_EQ(character0.arguments, std::vector<uintptr_t>{42u});
    EXPECT_EQ(character1.arguments, std::vector<uintptr_t>{42u});
    EXPECT_EQ(character0.steps, 1);

    // The client step is the smoothed effect-world step.
    framework.clientStep(0.1f);
    EXPECT_NEAR(manager.effectTimeStep(), 0.033333335f, 1e-7f);
    EXPECT_FALSE(framework.hasPendingWork());
}

TEST_F(PhysicsManagerTest, FrameworkSimulationStepKeepsTheFrameUpdateRules)
{
    // A server never steps; a disabled physics setting stops the client too.
    HavokPhysicsManager& server = make(kServerRealm);
    static_cast<PhysicsManager&>(server).simulationStep(0.1f, 0.0f, 0u);
    EXPECT_EQ(m_system.countOf(ScriptedOp::BeginStep), 0);
    HavokPhysicsManager& client = make(kClientRealm);
    physicsSettings().m_enable = false;
    static_cast<PhysicsManager&>(client).simulationStep(0.1f, 0.0f, 0u);
    physicsSettings().m_enable = true;
    EXPECT_EQ(m_system.countOf(ScriptedOp::BeginStep), 0);
}

TEST_F(PhysicsManagerTest, DeferredBroadPhaseUpdatesAreTheBatchedWorldChanges)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    manager.setDelayedWakeUp(false);
    PhysicsManager& framework = manager;
    World* main = manager.getKitWorld();
    Body* first = body(main);
    Body* second = body(main, MotionType::BoxInertia, 5.0f);

    EXPECT_FALSE(framework.isDeferringBroadPhaseUpdates());
    framework.setDeferredBroadPhaseUpdates(true);
    EXPECT_TRUE(framework.isDeferringBroadPhaseUpdates());
    EXPECT_TRUE(manager.getBatchWorldChanges());
    m_system.clearLog();
    manager.addEntity(main, first, true);
    EXPECT_EQ(m_system.countOf(ScriptedOp::AddBody), 0);

    // Setting the flag again applies what was deferred so far and keeps deferring.
    framework.setDeferredBroadPhaseUpdates(true);
    EXPECT_EQ(m_system.countOf(ScriptedOp::AddBody), 1);
    EXPECT_TRUE(first->isAdded());
    manager.addEntity(main, second, true);
    EXPECT_FALSE(second->isAdded());

    // Clearing it applies the rest and ends the deferral.
    framework.setDeferredBroadPhaseUpdates(false);
    EXPECT_FALSE(framework.isDeferringBroadPhaseUpdates());
    EXPECT_TRUE(second->isAdded());
    EXPECT_EQ(m_system.countOf(ScriptedOp::AddBody), 2);
    manager.releaseEntity(first);
    manager.releaseEntity(second);
}

TEST_F(PhysicsManagerTest, ObjectListAppendsAndRemovesTheFirstEqualEntry)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    PhysicsManager& framework = manager;
    char storage[4] = {};
    auto object = [&](int32_t i) { return reinterpret_cast<PhysicsObject*>(&storage[i]); };
    auto contents = [&]
    {
        std::vector<PhysicsObject*> out;
        for (size_t i = 0; i < manager.getWorld()->objectCount(); ++i)
            out.push_back(manager.getWorld()->objectAt(i));
        return out;
    };
    // Appended as given: an object added twice is listed twice.
    for (int32_t i : {0, 1, 0, 2})
        framework.addObject(object(i));
    EXPECT_EQ(manager.objectCount(), 4u);

    const struct
    {
        int32_t removed;
        std::vector<int32_t> left;
    } steps[] = {{0, {1, 0, 2}}, {3, {1, 0, 2}}, {0, {1, 2}}, {2, {1}}, {1, {}}, {1, {}}};
    for (const auto& s : steps)
    {
        framework.removeObject(object(s.removed));
        std::vector<PhysicsObject*> expected;
        for (int32_t i : s.left)
            expected.push_back(object(i));
        EXPECT_EQ(contents(), expected) << "after removing " << s.removed;
    }
}

TEST_F(PhysicsManagerTest, CharactersStepAfterTheWorldUnlessLeftOutOrSteppingBackwards)
{
    HavokPhysicsManager& manager = make(kClientRealm);
    struct Character : ArgumentCharacter
    {
        bool skip = false;
        bool skipsManagerStep() const override { return skip; }
    } stepped, leftOut;
    leftOut.skip = true;
    manager.addCharacter(&stepped);
    manager.addCharacter(&leftOut);

    manager.update(0.1f);
    EXPECT_EQ(stepped.steps, 1);
    EXPECT_EQ(leftOut.steps, 0);
    // Left out of the loop, it still gets its post-step update and can be stepped alone.
    EXPECT_EQ(leftOut.indices, std::vector<int32_t>{1});
    manager.updateCharacter(&leftOut, 0.1f);
    EXPECT_EQ(leftOut.steps, 1);

    // Stepping backwards runs neither the post-step updates nor the characters' steps.
    FakePhysicsEntity local(PhysicsKind_Dynamic);
    manager.setLocallySimulatedEntity(&local);
    manager.update(-0.1f);
    EXPECT_EQ(m_system.countOf(ScriptedOp::BeginStep), 2);
    EXPECT_EQ(stepped.steps, 1);
    EXPECT_EQ(stepped.indices.size(), 1u);
    manager.setLocallySimulatedEntity(nullptr);
}
