// Update passes: per-class updater tables, lazy creation and queueing, intervals and phases, the
// update-everything index, removal during a run, the shrink rule and the stage order.
#include "TestEntities.h"

#include "Engine/Game/Entity/EntityWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace km::game::test
{
namespace
{

// Takes every updater of the table off its queue and deletes it.
void releaseTable(EntityUpdaterTable& table)
{
    for (uint32_t slot = 0; slot < 2 * kUpdaterIndexCount; ++slot)
        if (EntityPassUpdater* u = table.entries[slot])
        {
            EntityUpdaterQueue& queue = EntityUpdaterQueue::get(int32_t(slot / kUpdaterIndexCount),
                                                                int32_t(slot % kUpdaterIndexCount));
            queue.queueRemove(u);
            queue.applyPending();
            delete u;
            table.entries[slot] = nullptr;
        }
}

struct Passes : ::testing::Test
{
    EntityUpdaterTable table;
    std::vector<PassEntity*> entities;

    PassEntity* add(uint32_t passMask, uint32_t realm = 1)
    {
        EntityCreationInfo info;
        info.flags = realm;
        entities.push_back(make<PassEntity>(info, nullptr, passMask, &table));
        return entities.back();
    }
    void TearDown() override
    {
        releaseTable(table);
        for (PassEntity* e : entities)
            Entity::destroy(e);
    }
    static UpdateInfo record(int32_t index, int32_t ticks)
    {
        UpdateInfo info;
        info.deltaTime = 1.0f / 30.0f;
        info.flag = ticks;
        info.pass = index;
        return info;
    }
};

TEST_F(Passes, UpdatersAreMadePerRealmAndPassOnFirstUseAndQueued)
{
    PassEntity* e = add(0b0101);
    e->registerUpdaters(1, 1);
    for (uint32_t slot = 0; slot < 14; ++slot)
    {
        EXPECT_EQ(table.entries[slot] != nullptr, slot == 7 || slot == 9) << slot;
    }
    EntityPassUpdater* u = table.entries[7];
    EXPECT_STREQ(u->name(), "GameEntity");
    EXPECT_EQ(u->order(), kGameEntityUpdateKind);
    EXPECT_EQ(u->pass(), 0u);
    EXPECT_EQ(e->getUpdater(1, 0), u); // reused, not made again
    EntityUpdaterQueue& queue = EntityUpdaterQueue::get(1, 0);
    queue.update(record(0, 1));
    bool registered = false;
    for (uint32_t i = 0; i < queue.registeredCount(); ++i)
        registered = registered || queue.registered(i).updater == u;
    EXPECT_TRUE(registered);
    EXPECT_EQ(e->updates[0], 1u);
    EXPECT_EQ(e->updates[2], 0u);
    EXPECT_EQ(EntityPassUpdater::create(nullptr, 4, kGameEntityUpdateKind), nullptr);
}

TEST_F(Passes, AnEntityWantingNoPassMakesNoUpdater)
{
    PassEntity* e = add(0);
    e->setUpdateInterval(1);
    e->activate(0);
    for (EntityPassUpdater* u : table.entries)
    {
        EXPECT_EQ(u, nullptr);
    }
    e->deactivate(DeactivationRecord{});
}

TEST_F(Passes, IntervalZeroOrOneUpdatesEveryRunAndRegisteringTwiceReplaces)
{
    EntityPassUpdater* u = add(1)->getUpdater(1, 0);
    PassEntity* a = entities[0];
    PassEntity* b = add(1);
    u->addEntity(a, 0);
    u->addEntity(b, 1);
    EXPECT_EQ(u->find(b)->interval, 0u);
    u->addEntity(b, 1);
    EXPECT_EQ(u->entryCount(), 2u);
    for (int i = 0; i < 5; ++i)
        u->update(record(0, 1), 0);
    EXPECT_EQ(a->updates[0], 5u);
    EXPECT_EQ(b->updates[0], 5u);
    EXPECT_EQ(u->iterationIndex(), -1);
}

TEST_F(Passes, IntervalNUpdatesOnceEveryNTicksFromARandomPhase)
{
    struct Case
    {
        uint32_t interval;
        int32_t ticksPerRun;
        uint32_t seed;
    };
    const Case cases[] = {{2, 1, 1}, {3, 1, 77}, {5, 1, 12345}, {4, 2, 9}, {7, 3, 3}};
    for (const Case& c : cases)
    {
        EntityPassUpdater* u = add(1)->getUpdater(1, 0);
        PassEntity* e = entities.back();
        u->random().seed(c.seed);
        Random oracle;
        oracle.seed(c.seed);
        const int32_t phase = oracle.nextInt(0, int32_t(c.interval));
        u->addEntity(e, c.interval);
        ASSERT_EQ(u->find(e)->countdown, phase);
        ASSERT_LE(phase, int32_t(c.interval));
        // The oracle: a countdown that falls to 0 or below runs the entity and rises by n.
        int32_t countdown = phase;
        uint32_t expected = 0;
        for (int run = 0; run < 60; ++run)
        {
            countdown -= c.ticksPerRun;
            if (countdown <= 0)
            {
                countdown += int32_t(c.interval);
                ++expected;
            }
            u->update(record(0, c.ticksPerRun), 0);
        }
        EXPECT_EQ(e->updates[0], expected) << c.interval;
        EXPECT_FLOAT_EQ(e->lastDelta, float(c.interval) / 30.0f);
        u->removeEntity(e);
    }
}

TEST_F(Passes, IndexThreeUpdatesEveryEntityAndLeavesCountdownsAlone)
{
    EntityPassUpdater* u = add(8)->getUpdater(1, 3);
    PassEntity* e = entities[0];
    u->addEntity(e, 50);
    const int32_t countdown = u->find(e)->countdown;
    for (int i = 0; i < 3; ++i)
        u->update(record(3, 0), 0);
    EXPECT_EQ(e->updates[3], 3u);
    EXPECT_EQ(u->find(e)->countdown, countdown);
    EXPECT_FLOAT_EQ(e->lastDelta, 1.0f / 30.0f);
}

// One entity's update removes another (or itself) from the running updater.
struct Removal
{
    EntityPassUpdater* updater;
    PassEntity* victim;
};

TEST_F(Passes, AnEntityRemovedDuringARunIsNeverUpdatedTwiceAndNoneIsSkipped)
{
    // victim index: the entity whose update removes it; -1 removes itself.
    struct Case
    {
        uint32_t remover;
        int32_t victim;
    };
    const Case cases[] = {{2, 0}, {3, 1}, {1, -1}, {4, -1}, {0, 3}, {2, 4}, {4, 0}};
    for (const Case& c : cases)
    {
        EntityUpdaterTable local;
        std::vector<PassEntity*> list;
        EntityCreationInfo info;
        info.flags = 1;
        for (int i = 0; i < 5; ++i)
            list.push_back(make<PassEntity>(info, nullptr, 1u, &local));
        EntityPassUpdater* u = list[0]->getUpdater(1, 0);
        for (PassEntity* e : list)
            u->addEntity(e, 0);
        PassEntity* victim = c.victim < 0 ? list[c.remover] : list[uint32_t(c.victim)];
        Removal removal{u, victim};
        list[c.remover]->user = &removal;
        list[c.remover]->onUpdate = [](PassEntity* self)
        {
            auto* r = static_cast<Removal*>(self->user);
            if (r->victim != nullptr)
                r->updater->removeEntity(r->victim);
            r->victim = nullptr;
        };
        u->update(record(0, 1), 0);
        for (uint32_t i = 0; i < 5; ++i)
        {
            const bool removedBeforeItsTurn =
                c.victim >= 0 && uint32_t(c.victim) == i && uint32_t(c.victim) > c.remover;
            EXPECT_EQ(list[i]->updates[0], removedBeforeItsTurn ? 0u : 1u)
                << "remover " << c.remover << " victim " << c.victim << " entity " << i;
        }
        EXPECT_EQ(u->entryCount(), 4u);
        u->update(record(0, 1), 0);
        for (uint32_t i = 0; i < 5; ++i)
            if (list[i] != victim)
            {
                EXPECT_EQ(list[i]->updates[0], (c.victim >= 0 && uint32_t(c.victim) == i &&
                                                uint32_t(c.victim) > c.remover)
                                                   ? 1u
                                                   : 2u);
            }
        releaseTable(local);
        for (PassEntity* e : list)
            Entity::destroy(e);
    }
}

TEST_F(Passes, TheEntryListShrinksWhenMostlyEmpty)
{
    EntityPassUpdater* u = add(1)->getUpdater(1, 0);
    for (int i = 0; i < 450; ++i)
        add(1);
    for (uint32_t i = 1; i < entities.size(); ++i)
        u->addEntity(entities[i], 0);
    EXPECT_GT(u->entryCapacity(), 400u);
    for (uint32_t i = 1; i <= 400; ++i)
        u->removeEntity(entities[i]);
    EXPECT_EQ(u->entryCount(), 50u);
    EXPECT_GT(u->entryCapacity(), 400u);
    u->removeEntity(entities[401]);
    EXPECT_EQ(u->entryCount(), 49u);
    EXPECT_EQ(u->entryCapacity(), 100u);
    for (uint32_t i = 402; i < entities.size(); ++i)
    {
        EXPECT_NE(u->find(entities[i]), nullptr);
    }
}

TEST_F(Passes, SetUpdateIntervalRegistersOnlyActiveEntitiesAndOnlyOnAChange)
{
    PassEntity* e = add(0b0011);
    e->setUpdateInterval(4); // inactive: stored only
    EXPECT_EQ(table.entries[7], nullptr);
    e->activate(0);
    ASSERT_NE(table.entries[7], nullptr);
    ASSERT_NE(table.entries[8], nullptr);
    EXPECT_EQ(table.entries[7]->find(e)->interval, 4u);
    const int32_t countdown = table.entries[7]->find(e)->countdown;
    e->setUpdateInterval(4);
    EXPECT_EQ(table.entries[7]->find(e)->countdown, countdown);
    e->setUpdateInterval(9);
    EXPECT_EQ(table.entries[7]->find(e)->interval, 9u);
    e->setUpdateInterval(0);
    EXPECT_EQ(table.entries[7]->find(e), nullptr);
    EXPECT_EQ(table.entries[8]->find(e), nullptr);
    e->deactivate(DeactivationRecord{});
}

// Stage order: what the realm's queues and physics manager are asked, in order.
std::vector<std::string>* s_stageLog = nullptr;

class StageRecorder final : public EntityUpdater
{
public:
    StageRecorder(const char* name) : EntityUpdater(name, 0) {}
    void update(const UpdateInfo& info, intptr_t) override
    {
        s_stageLog->push_back("index " + std::to_string(info.pass) + " ticks " +
                              std::to_string(info.flag));
    }
};

class RecordingPhysics final : public PhysicsManager
{
public:
    void frameStep(const PhysicsFrameRecord&) override { s_stageLog->push_back("frameStep"); }
    void simulationStep(float, float, uint32_t extra) override
    {
        s_stageLog->push_back("simulationStep " + std::to_string(extra));
    }
    void clientStep(float) override { s_stageLog->push_back("clientStep"); }
    void clientPreStep(float, float) override { s_stageLog->push_back("clientPreStep"); }
    void setDeferredBroadPhaseUpdates(bool) override {}
    bool isDeferringBroadPhaseUpdates() const override { return false; }
    void addObject(PhysicsObject*) override {}
    void removeObject(PhysicsObject*) override {}
    void notifyFrame(float, void*, float, float, float, float) override {}
    bool hasPendingWork() const override { return false; }
};

TEST(UpdateStagesTest, StagesRunTheirIndexesAroundThePhysicsSteps)
{
    TypeInfo::initializeAll();
    static const char* names[7] = {"stage0", "stage1", "stage2", "stage3",
                                   "stage4", "stage5", "stage6"};
    for (uint32_t realm = 0; realm < 2; ++realm)
    {
        std::vector<std::string> log;
        s_stageLog = &log;
        EntityOwner* owner =
            EntityOwner::create("level", nullptr, &g_defaultAllocator, &g_defaultAllocator, realm);
        StageRecorder* recorders[7];
        {
            EntityWorld world(owner, 0, 0);
            RecordingPhysics physics;
            world.setPhysicsManager(&physics);
            for (int32_t i = 0; i < 7; ++i)
            {
                recorders[i] = new StageRecorder(names[i]);
                EntityUpdaterQueue::get(int32_t(realm), i).queueAdd(recorders[i]);
            }
            world.update(0.1f, 0.2f, 0.3f, 4);
            world.runStage4(0.1f, 0.2f, 0.3f, 4);
            std::vector<std::string> expected = {"index 6 ticks 1",  "index 0 ticks 1",
                                                 "index 5 ticks 1",  "frameStep",
                                                 "simulationStep 4", "index 1 ticks 1"};
            if (realm == 0)
                expected.push_back("clientStep");
            if (realm == 0)
                expected.push_back("clientPreStep");
            expected.push_back("index 2 ticks 4");
            EXPECT_EQ(log, expected) << "realm " << realm;
            log.clear();
            world.runStage2(0.1f, 0.2f, 0.3f, 4, false);
            EXPECT_EQ(log, (std::vector<std::string>{"index 5 ticks 1", "frameStep"}));
            for (int32_t i = 0; i < 7; ++i)
            {
                EntityUpdaterQueue::get(int32_t(realm), i).queueRemove(recorders[i]);
                EntityUpdaterQueue::get(int32_t(realm), i).applyPending();
                delete recorders[i];
            }
        }
        owner->release();
        s_stageLog = nullptr;
    }
}

} // namespace
} // namespace km::game::test
