// Updater queues: the registry order and its pending changes, parallel work items on the job
// scheduler, the per-realm arena, entity lists and delay timers.
#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Entity/EntityUpdater.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace km
{
namespace
{

std::vector<std::string> s_calls;

class RecordingUpdater : public EntityUpdater
{
public:
    RecordingUpdater(const char* name, uint32_t order, uint32_t items = 0)
        : EntityUpdater(name, order), m_items(items)
    {
    }
    intptr_t prepareParallelWork(const UpdateInfo& info, UpdaterWorkList& work) override
    {
        s_calls.push_back(std::string("prepare ") + name());
        arenaUsedAtPrepare = work.arena()->used();
        if (work.arena()->alloc(100, 16) == nullptr)
            return -1;
        calls = std::vector<std::atomic<int>>(m_items);
        for (uint32_t i = 0; i < m_items; ++i)
            work.add(
                [](void* context, void* user)
                {
                    auto* slot = static_cast<std::atomic<int>*>(user);
                    EXPECT_EQ(static_cast<const UpdateInfo*>(context)->pass, 3);
                    slot->fetch_add(1);
                },
                &calls[i]);
        return intptr_t(info.pass) * 100 + m_items;
    }
    void update(const UpdateInfo&, intptr_t prepared) override
    {
        s_calls.push_back(std::string("update ") + name());
        lastPrepared = prepared;
        int done = 0;
        for (auto& c : calls)
            done += c.load();
        doneAtUpdate = done;
    }
    std::vector<std::atomic<int>> calls;
    intptr_t lastPrepared = 0;
    int doneAtUpdate = -1;
    uint32_t arenaUsedAtPrepare = 0;

private:
    uint32_t m_items;
};

class EntityUpdaterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_calls.clear();
        queue().applyPending();
        ASSERT_EQ(queue().registeredCount(), 0u);
    }
    void TearDown() override
    {
        for (RecordingUpdater* u : updaters)
        {
            queue().queueRemove(u);
            delete u;
        }
        queue().applyPending();
        EntityUpdaterQueue::setProcessorCountForTests(0);
    }
    static EntityUpdaterQueue& queue() { return EntityUpdaterQueue::get(1, 3); }
    RecordingUpdater* add(const char* name, uint32_t order, uint32_t items = 0)
    {
        auto* u = new RecordingUpdater(name, order, items);
        updaters.push_back(u);
        queue().queueAdd(u);
        return u;
    }
    UpdateInfo info() const
    {
        UpdateInfo i;
        i.deltaTime = 0.5f;
        i.pass = 3;
        return i;
    }
    std::vector<RecordingUpdater*> updaters;
    std::vector<std::string> names; // the updaters keep pointers to their names
};

TEST_F(EntityUpdaterTest, FourteenQueuesShareOneArenaPerRealm)
{
    for (int32_t realm = 0; realm < 2; ++realm)
        for (int32_t pass = 0; pass < 7; ++pass)
        {
            EntityUpdaterQueue& q = EntityUpdaterQueue::get(realm, pass);
            EXPECT_EQ(q.realm(), realm);
            EXPECT_EQ(q.pass(), pass);
            EXPECT_EQ(q.arena(), EntityUpdaterQueue::get(realm, 0).arena());
            EXPECT_STREQ(q.arena()->name(), "updateManager");
            EXPECT_EQ(q.arena()->capacity(), 65536u);
        }
    EXPECT_NE(EntityUpdaterQueue::get(0, 0).arena(), EntityUpdaterQueue::get(1, 0).arena());
    EXPECT_EQ(EntityUpdaterQueue::nameHash("Out"), 0x0b87df4bu);
}

TEST_F(EntityUpdaterTest, RegistryOrderDuplicatesAndPendingChanges)
{
    RecordingUpdater* b = add("B", 10);
    RecordingUpdater* a = add("A", 10);
    RecordingUpdater* first = add("Z", 1);
    RecordingUpdater* duplicate = add("B", 10);
    EXPECT_EQ(queue().registeredCount(), 0u); // applied at the next run
    queue().update(info());
    ASSERT_EQ(queue().registeredCount(), 3u);
    EXPECT_EQ(queue().registered(0).updater, first);
    // Same order: sorted by the unsigned name hash.
    const bool aFirst = EntityUpdaterQueue::nameHash("A") < EntityUpdaterQueue::nameHash("B");
    EXPECT_EQ(queue().registered(1).updater, aFirst ? a : b);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NE(queue().registered(i).updater, duplicate);
    EXPECT_EQ(s_calls.size(), 6u);
    EXPECT_EQ(s_calls[0], "prepare Z");
    EXPECT_EQ(s_calls[3], "update Z");

    // Removing the duplicate removes the one record of that key.
    queue().queueRemove(duplicate);
    // Add then remove before a run: not registered; remove then add: registered.
    RecordingUpdater* gone = add("G", 5);
    queue().queueRemove(gone);
    queue().queueRemove(first);
    queue().queueAdd(first);
    queue().applyPending();
    ASSERT_EQ(queue().registeredCount(), 2u);
    EXPECT_EQ(queue().registered(0).updater, first);
    EXPECT_EQ(queue().registered(1).updater, a);
}

TEST_F(EntityUpdaterTest, NoItemsStartsNoJobsAndTheArenaIsRewound)
{
    RecordingUpdater* u = add("U", 0);
    queue().update(info());
    EXPECT_EQ(queue().lastJobCount(), 0u);
    EXPECT_EQ(u->lastPrepared, 300);
    queue().update(info());
    EXPECT_EQ(u->arenaUsedAtPrepare, 0u);
    EXPECT_EQ(queue().arena()->used(), 100u);
}

TEST_F(EntityUpdaterTest, ItemsRunOnceOnBoundedJobsBeforeAnyUpdate)
{
    setJobProcessorCountOverride(4);
    startJobScheduler(0);
    ASSERT_NE(g_jobScheduler, nullptr);
    RecordingUpdater* big = add("Big", 2, 600);
    RecordingUpdater* small = add("Small", 3, 3);
    struct Case
    {
        uint32_t processors, expectedJobs;
    };
    for (const Case& c : {Case{8, 8}, Case{64, 32}, Case{2, 2}})
    {
        EntityUpdaterQueue::setProcessorCountForTests(c.processors);
        queue().update(info());
        EXPECT_EQ(queue().lastJobCount(), c.expectedJobs);
        EXPECT_EQ(big->doneAtUpdate, 600);
        EXPECT_EQ(small->doneAtUpdate, 3);
        for (auto& calls : big->calls)
            ASSERT_EQ(calls.load(), 1);
        EXPECT_EQ(big->lastPrepared, 300 + 600);
    }
    // Fewer items than processors: one job per item.
    EntityUpdaterQueue::setProcessorCountForTests(8);
    queue().queueRemove(big);
    queue().update(info());
    EXPECT_EQ(queue().lastJobCount(), 3u);
    stopJobScheduler();
    setJobProcessorCountOverride(0);
}

TEST_F(EntityUpdaterTest, ManyUpdatersHaveAResultWordEach)
{
    names.resize(300);
    for (uint32_t i = 0; i < names.size(); ++i)
    {
        names[i] = "U" + std::to_string(i);
        add(names[i].c_str(), i);
    }
    queue().update(info());
    EXPECT_EQ(queue().registeredCount(), 300u);
    for (RecordingUpdater* u : updaters)
        EXPECT_EQ(u->lastPrepared, 300);
}

TEST(EntityListUpdaterTest, QueuedAddsAndSwapRemovals)
{
    EntityListUpdater* slot = nullptr;
    void* memory = g_defaultAllocator.alloc(sizeof(EntityListUpdater), 16);
    slot = new (memory) EntityListUpdater("StopWatchEntity", 10, 0, UpdatePass_PreSim, &slot);
    auto* e = reinterpret_cast<Entity*>(uintptr_t(0x100));
    auto* f = reinterpret_cast<Entity*>(uintptr_t(0x200));
    auto* g = reinterpret_cast<Entity*>(uintptr_t(0x300));
    slot->queueEntityAdd(e);
    slot->queueEntityAdd(f);
    slot->queueEntityAdd(g);
    slot->queueEntityRemove(reinterpret_cast<Entity*>(uintptr_t(0x400))); // not listed: nothing
    slot->queueEntityRemove(e);
    EXPECT_EQ(slot->entityCount(), 0u);
    slot->applyPendingOps();
    ASSERT_EQ(slot->entityCount(), 2u);
    EXPECT_EQ(slot->entityAt(0), g);
    EXPECT_EQ(slot->entityAt(1), f);
    EntityUpdaterQueue& q = EntityUpdaterQueue::get(0, UpdatePass_PreSim);
    q.notifyLevelDestroyed(); // registers it, then it removes and deletes itself
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(q.registeredCount(), 0u);
}

// Its update of one entity removes another (as destroying it would).
class RemovingListUpdater : public EntityListUpdater
{
public:
    using EntityListUpdater::EntityListUpdater;
    std::vector<Entity*> visited;
    Entity* remover = nullptr;
    Entity* victim = nullptr;

protected:
    void updateEntity(Entity* entity, const UpdateInfo&) override
    {
        visited.push_back(entity);
        if (entity == remover && victim)
            queueEntityRemove(victim);
    }
};

TEST(EntityListUpdaterTest, AnEntityRemovedDuringARunIsNotVisitedLaterInIt)
{
    EntityListUpdater* slot = nullptr;
    void* memory = g_defaultAllocator.alloc(sizeof(RemovingListUpdater), 16);
    auto* u = new (memory) RemovingListUpdater("Remover", 10, 0, UpdatePass_PostSim, &slot);
    slot = u;
    auto* e = reinterpret_cast<Entity*>(uintptr_t(0x100));
    auto* f = reinterpret_cast<Entity*>(uintptr_t(0x200));
    auto* g = reinterpret_cast<Entity*>(uintptr_t(0x300));
    for (Entity* x : {e, f, g})
        u->queueEntityAdd(x);
    u->remover = e;
    u->victim = g;
    u->update(UpdateInfo{}, 0);
    EXPECT_EQ(u->visited, (std::vector<Entity*>{e, f}));
    ASSERT_EQ(u->entityCount(), 2u);
    EXPECT_FALSE(u->isMember(g));
    u->victim = nullptr;
    u->visited.clear();
    u->update(UpdateInfo{}, 0); // the queued removal finds nothing more to take
    EXPECT_EQ(u->visited.size(), 2u);
    EntityUpdaterQueue::get(0, UpdatePass_PostSim).notifyLevelDestroyed();
    EXPECT_EQ(slot, nullptr);
}

TEST(DelayTimerUpdaterTest, FiresOutAndSwapRemoves)
{
    TypeInfo::initializeAll();
    EntityOwner* owner = newOwner(Realm_Server);
    std::vector<DataContainer*> objects;
    auto make = [&]()
    {
        EntityData* d = makeData<EntityData>();
        d->m_isEventConnectionTarget = Realm_ClientAndServer;
        objects.push_back(d);
        return d;
    };
    EntityData* delays[3] = {make(), make(), make()};
    EntityData* listener = make();
    EntityBusData* busData = makeData<EntityBusData>();
    objects.push_back(busData);
    for (int i = 0; i < 3; ++i)
    {
        EventConnection c;
        c.m_source.reset(delays[i]);
        c.m_target.reset(listener);
        c.m_sourceEvent.m_id = int32_t(DelayTimerUpdater::kOutEvent);
        c.m_targetEvent.m_id = 100 + i;
        c.m_targetType = EventConnectionTargetType_ClientAndServer;
        busData->m_eventConnections.pushBack(c);
    }
    {
        EntityBusRef bus;
        bus.assign(EntityBus::createFor(owner, nullptr, nullptr, busData));
        TestEntity* entities[3];
        for (int i = 0; i < 3; ++i)
            entities[i] = newEntity(bus.get(), delays[i]);
        TestEntity* heard = newEntity(bus.get(), listener);

        DelayTimerUpdater* timers = DelayTimerUpdater::get(1, DelayTimerUpdater::Kind_Delay);
        ASSERT_NE(timers, nullptr);
        EXPECT_EQ(DelayTimerUpdater::get(1, DelayTimerUpdater::Kind_Delay), timers);
        EXPECT_STREQ(timers->name(), "DelayEntity");
        uint8_t counters[3] = {0x81, 1, 1};
        EntityEvent in(7);
        const float delay[3] = {0.5f, 2.0f, 0.25f};
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(timers->schedule(entities[i], &counters[i], delay[i], in));
        counters[0] = 0x82;
        ASSERT_TRUE(timers->schedule(entities[0], &counters[0], 5.0f, in));

        EntityUpdaterQueue& q = EntityUpdaterQueue::get(1, UpdatePass_PostSim);
        UpdateInfo info;
        info.deltaTime = 0.5f;
        info.pass = UpdatePass_PostSim;
        q.update(info); // the 0.5 s timer reaches exactly 0 and fires, with the 0.25 s one
        EXPECT_EQ(heard->events, (std::vector<int32_t>{100, 102}));
        EXPECT_EQ(counters[0], 0x81);
        EXPECT_EQ(counters[2], 0);
        ASSERT_EQ(timers->timerCount(), 2u);
        // Swap removal: the last timer (entity 0's 5 s) took the first one's place.
        EXPECT_EQ(timers->timerEntity(0), entities[0]);
        EXPECT_EQ(timers->timerEntity(1), entities[1]);

        timers->cancel(entities[0], true);
        EXPECT_EQ(counters[0], 0x80);
        EXPECT_EQ(timers->timerCount(), 1u);
        q.notifyLevelDestroyed();
        EXPECT_EQ(DelayTimerUpdater::find(1, DelayTimerUpdater::Kind_Delay), nullptr);
        EXPECT_EQ(q.registeredCount(), 0u);
        for (Entity* e : entities)
            Entity::destroy(e);
        Entity::destroy(heard);
    }
    for (DataContainer* d : objects)
        d->release();
    owner->release();
}

} // namespace
} // namespace km
