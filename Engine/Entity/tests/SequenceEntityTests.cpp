// The sequence entity: event ids, batching, looping and finishing steps with the order their
// results apply in, zero steps, play-state changes (direct and deferred), external time guards,
// the bounded results block and the ghost state reader.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/ListenerList.h"
#include "Engine/Entity/GhostStream.h"
#include "Engine/Entity/SequenceEntity.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace km
{
namespace
{

std::vector<std::string>* g_log = nullptr;

// Receives the timeline events routed through the bus and logs them.
class LogEntity : public TestEntity
{
public:
    using TestEntity::TestEntity;
    void onEvent(EntityEvent& event) override
    {
        TestEntity::onEvent(event);
        if (g_log)
            g_log->push_back("event " + std::to_string(event.m_id));
    }
};

class RecordingListener final : public SequenceListener
{
public:
    void onSequenceEvent(EntityEvent& event) override
    {
        ids.push_back(uint32_t(event.m_id));
        if (g_log == nullptr)
            return;
        std::string line = "own " + std::to_string(uint32_t(event.m_id));
        if (cell != nullptr)
            line += " value " + std::to_string(*static_cast<const float*>(cell->storage()));
        g_log->push_back(line);
    }
    std::vector<uint32_t> ids;
    const ListenerList* cell = nullptr;
};

class SequenceEntityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        g_log = &log;
        owner = newOwner(Realm_Client);
        data = keep(makeData<SequenceEntityData>());
        receiver = keep(makeData<EntityData>());
        receiver->m_isEventConnectionTarget = Realm_ClientAndServer;
        busData = keep(makeData<EntityBusData>());
    }
    void TearDown() override
    {
        for (SequenceEntity* s : sequences)
        {
            EntityDeinitInfo info;
            s->deinit(info);
            Entity::destroy(s);
        }
        if (target)
        {
            EntityDeinitInfo info;
            target->deinit(info);
            Entity::destroy(target);
        }
        bus.assign(nullptr);
        // The updater's queued removals are applied on its next run.
        if (SequenceUpdater* u = SequenceUpdater::find(0, UpdatePass_PostSim))
            u->applyPendingOps();
        for (DataContainer* d : objects)
            d->release();
        owner->release();
        g_log = nullptr;
    }
    template <class T> T* keep(T* object)
    {
        objects.push_back(object);
        return object;
    }
    void addEvent(int32_t id, int32_t time)
    {
        SequenceEventData e;
        e.m_event.m_id = id;
        e.m_time = time;
        data->m_events.pushBack(e);
        EventConnection c;
        c.m_source.reset(data);
        c.m_target.reset(receiver);
        c.m_sourceEvent.m_id = id;
        c.m_targetEvent.m_id = id;
        c.m_targetType = EventConnectionTargetType_ClientAndServer;
        busData->m_eventConnections.pushBack(c);
    }
    void connectOutput(uint32_t sourceField)
    {
        PropertyConnection c;
        c.m_source.reset(data);
        c.m_target.reset(receiver);
        c.m_sourceFieldId = int32_t(sourceField);
        c.m_targetFieldId = int32_t(fieldNameHash("In"));
        busData->m_propertyConnections.pushBack(c);
    }
    SequenceEntity* create(bool withBus = true)
    {
        if (withBus && !bus.get())
        {
            bus.assign(EntityBus::create(owner, nullptr, nullptr, busData, busData->getType()));
            target = newEntity<LogEntity>(bus.get(), receiver);
        }
        EntityCreationInfo info;
        info.bus = withBus ? bus.get() : nullptr;
        info.hasBus = withBus ? 1 : 0;
        void* memory = g_defaultAllocator.alloc(sizeof(SequenceEntity), 16);
        auto* s = new (memory) SequenceEntity(info, data, &g_defaultAllocator);
        s->onCreate(info);
        s->setListener(&listener);
        sequences.push_back(s);
        return s;
    }
    // One updater run: parallel work on this thread, then the serial update.
    void run(SequenceUpdater* updater, float deltaTime)
    {
        UpdateInfo info;
        info.deltaTime = deltaTime;
        UpdateArena arena("test", &g_defaultAllocator);
        UpdaterWorkList work(&arena);
        const intptr_t prepared = updater->prepareParallelWork(info, work);
        for (uint32_t i = 0; i < work.size(); ++i)
            work.items()[i].callback(&info, work.items()[i].userData);
        updater->update(info, prepared);
    }
    std::vector<int32_t> received() const
    {
        return target ? static_cast<TestEntity*>(target)->events : std::vector<int32_t>{};
    }

    std::vector<std::string> log;
    EntityOwner* owner = nullptr;
    SequenceEntityData* data = nullptr;
    EntityData* receiver = nullptr;
    EntityBusData* busData = nullptr;
    EntityBusRef bus;
    Entity* target = nullptr;
    RecordingListener listener;
    std::vector<SequenceEntity*> sequences;
    std::vector<DataContainer*> objects;
};

TEST(SequenceIdsTest, EventHashesAreTheListedOnes)
{
    EXPECT_EQ(SequenceIds::kCurrentTime, 0xa4fabb19u);
    EXPECT_EQ(SequenceIds::kTimeStep, 0xb2bb4422u);
    EXPECT_EQ(SequenceIds::kExternalTime, 0x80e7d9edu);
    EXPECT_EQ(SequenceIds::kPlayFirstFrame, 0x965c71e6u);
    EXPECT_EQ(SequenceIds::kOnStarted, 0xb8deb0a5u);
    EXPECT_EQ(SequenceIds::kOnPaused, 0x91e74db2u);
    EXPECT_EQ(SequenceIds::kOnFinished, 0x26c243b6u);
    EXPECT_EQ(SequenceIds::kOnStopped, 0xb9d8ce6du);
    EXPECT_EQ(SequenceIds::kStart, fieldNameHash("Start"));
}

TEST_F(SequenceEntityTest, EntitiesAreBatchedTwentyToAWorkItem)
{
    std::vector<Entity*> entities;
    for (int i = 0; i < 45; ++i)
        entities.push_back(create(false));
    UpdateArena arena("test", &g_defaultAllocator);
    UpdaterWorkList work(&arena);
    SequenceResults* results =
        SequenceUpdater::buildWork(entities.data(), uint32_t(entities.size()), arena, &work, true);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(work.size(), 3u);
    const uint32_t expected[] = {20, 20, 5};
    for (uint32_t i = 0; i < 3; ++i)
    {
        auto* batch = static_cast<SequenceBatch*>(work.items()[i].userData);
        EXPECT_EQ(batch->count, expected[i]);
        EXPECT_EQ(batch->first, results->entries + i * 20);
        EXPECT_EQ(batch->sendEvents, 1);
    }
    EXPECT_EQ(results->entityCount, 45u);
    // The compiled sequence is shared by every entity of the data.
    EXPECT_EQ(sequences[0]->compiled(), sequences[44]->compiled());
    EXPECT_EQ(sequences[0]->compiled()->refCount(), 45);
}

TEST_F(SequenceEntityTest, ANonLoopingEndAppliesValuesThenFinishesThenFiresEvents)
{
    auto* track = keep(makeData<FloatPropertyTrackData>());
    track->m_id = int32_t(fieldNameHash("Value"));
    track->m_times.pushBack(0);
    track->m_times.pushBack(10000);
    track->m_values.pushBack(0.0f);
    track->m_values.pushBack(100.0f);
    data->m_propertyTracks.pushBack(track);
    connectOutput(fieldNameHash("Value"));
    addEvent(7, 9950);
    addEvent(8, 10000);
    SequenceEntity* s = create();
    ASSERT_NE(s->trackBindings()[0].property, nullptr);
    listener.cell = s->trackBindings()[0].property;
    s->setState(SequenceCommand_Play);
    SequenceUpdater* updater = s->updater();
    s->seekTo(9.9f);
    run(updater, 0.0f); // apply the pending addition
    log.clear();
    listener.ids.clear();
    run(updater, 0.2f);
    EXPECT_FLOAT_EQ(s->currentTime(), 10.0f);
    EXPECT_EQ(s->state(), SequenceState_Stopped);
    const std::vector<std::string> expected = {
        "own " + std::to_string(SequenceIds::kOnFinished) + " value 100.000000",
        "own " + std::to_string(SequenceIds::kOnStopped) + " value 100.000000", "event 7",
        "event 8"};
    EXPECT_EQ(log, expected);
}

TEST_F(SequenceEntityTest, LoopingFiresToTheEndThenFromTheLoopStart)
{
    data->m_looping = true;
    data->m_sequenceStartTime = 1000;
    data->m_sequenceLength = 5000;
    addEvent(1, 1200);
    addEvent(2, 4900);
    addEvent(3, 1600);
    addEvent(4, 500);
    SequenceEntity* s = create();
    s->setState(SequenceCommand_Play);
    EXPECT_FLOAT_EQ(s->currentTime(), 1.0f);
    s->seekTo(4.0f);
    EXPECT_FLOAT_EQ(s->currentTime(), 4.0f);
    run(s->updater(), 0.0f);
    EXPECT_TRUE(received().empty());
    run(s->updater(), 1.5f);
    EXPECT_EQ(received(), (std::vector<int32_t>{2, 1}));
    EXPECT_FLOAT_EQ(s->currentTime(), 1.5f);
    EXPECT_EQ(s->loopCount(), 1);
    EXPECT_EQ(s->state(), SequenceState_Playing);
}

TEST_F(SequenceEntityTest, EqualTimesFireInDataOrderAndTimeZeroFiresOnTheFirstStep)
{
    addEvent(5, 0);
    addEvent(9, 300);
    addEvent(6, 300);
    SequenceEntity* s = create();
    s->setState(SequenceCommand_Play);
    run(s->updater(), 0.0f); // a zero step fires nothing
    EXPECT_TRUE(received().empty());
    run(s->updater(), 0.5f);
    EXPECT_EQ(received(), (std::vector<int32_t>{5, 9, 6}));
}

TEST_F(SequenceEntityTest, AZeroStepNeverFinishes)
{
    data->m_sequenceLength = 1000;
    addEvent(5, 1000);
    SequenceEntity* s = create();
    s->setState(SequenceCommand_Play);
    SequenceUpdater* updater = s->updater();
    // Make the sequence follow an external time past its end, then step by zero.
    const float external = 3.0f;
    s->setExternalTime(&external);
    run(updater, 0.0f);
    run(updater, 0.0f);
    EXPECT_EQ(s->state(), SequenceState_Playing);
    EXPECT_TRUE(received().empty());
    EXPECT_FLOAT_EQ(s->currentTime(), 1.0f);
}

TEST_F(SequenceEntityTest, StartResumesWhenPausedAndRewindsWhenStopped)
{
    SequenceEntity* s = create();
    s->setState(SequenceCommand_Play);
    run(s->updater(), 0.0f);
    run(s->updater(), 2.0f);
    EXPECT_FLOAT_EQ(s->currentTime(), 2.0f);
    s->setState(SequenceCommand_Pause);
    EXPECT_EQ(s->state(), SequenceState_Paused);
    s->setState(SequenceCommand_Play);
    EXPECT_FLOAT_EQ(s->currentTime(), 2.0f);
    s->setState(SequenceCommand_Stop);
    EXPECT_EQ(s->state(), SequenceState_Stopped);
    s->setState(SequenceCommand_Play);
    EXPECT_FLOAT_EQ(s->currentTime(), 0.0f);
    const std::vector<uint32_t> expected = {SequenceIds::kOnStarted, SequenceIds::kOnPaused,
                                            SequenceIds::kOnStarted, SequenceIds::kOnStopped,
                                            SequenceIds::kOnStarted};
    EXPECT_EQ(listener.ids, expected);
}

TEST_F(SequenceEntityTest, StateEventsOutsideTheUpdaterAreDeferred)
{
    SequenceEntity* s = create();
    EntityEvent start(int32_t(SequenceIds::kStart));
    s->onEvent(start);
    EXPECT_EQ(s->state(), SequenceState_Stopped);
    EXPECT_EQ(s->updater()->deferredCount(), 1u);
    run(s->updater(), 0.1f);
    EXPECT_EQ(s->state(), SequenceState_Playing);
    EXPECT_EQ(s->updater()->deferredCount(), 0u);
    EntityEvent pause(int32_t(SequenceIds::kPause));
    s->onEvent(pause);
    EXPECT_EQ(s->state(), SequenceState_Playing);
    run(s->updater(), 0.1f);
    EXPECT_EQ(s->state(), SequenceState_Paused);
}

TEST_F(SequenceEntityTest, ZeroLengthLoopsAndSpansDoNotDivideByZero)
{
    data->m_looping = true;
    data->m_sequenceLength = 0;
    SequenceEntity* s = create(false);
    s->setState(SequenceCommand_Play);
    run(s->updater(), 0.0f);
    run(s->updater(), 0.5f);
    EXPECT_FALSE(std::isnan(s->currentTime()));
    EXPECT_EQ(s->state(), SequenceState_Playing);
    // External time with end equal to start.
    data->m_sequenceStartTime = 2000;
    data->m_sequenceLength = 2000;
    SequenceEntity* t = create(false);
    const float external = 5.0f;
    t->setExternalTime(&external);
    t->setState(SequenceCommand_Play);
    run(t->updater(), 0.0f);
    run(t->updater(), 0.5f);
    EXPECT_FALSE(std::isnan(t->currentTime()));
    const float huge = std::numeric_limits<float>::infinity();
    t->setExternalTime(&huge);
    run(t->updater(), 0.5f);
}

TEST_F(SequenceEntityTest, TheResultsBlockKeepsToItsCapacities)
{
    for (int32_t i = 0; i < 300; ++i)
        addEvent(i + 1, 0);
    SequenceEntity* s = create();
    s->setState(SequenceCommand_Play);
    run(s->updater(), 0.0f);
    run(s->updater(), 0.1f);
    EXPECT_EQ(received().size(), size_t(SequenceResults::kMaxEvents));

    SequenceResults results;
    for (uint32_t i = 0; i < 200; ++i)
        results.addStateChange(s, 1);
    for (uint32_t i = 0; i < 100; ++i)
        results.addCurrentTime(s);
    EXPECT_EQ(results.stateChangeTotal(), SequenceResults::kMaxStateChanges);
    EXPECT_EQ(results.currentTimeTotal(), SequenceResults::kMaxCurrentTime);
}

// A ghost stream over bytes written by the test.
struct BytesIn : GhostInStream
{
    explicit BytesIn(std::vector<uint8_t> bytes) : memory(std::move(bytes))
    {
        const uint32_t bits = uint32_t(memory.size() * 8);
        memory.resize(memory.size() + 8);
        m_bits.attachWords(memory.data(), bits);
    }
    std::vector<uint8_t> memory;
};

struct BytesOut : GhostOutStream
{
    BytesOut() : memory(64, 0) { m_bits.attachWords(memory.data(), 64 * 8); }
    std::vector<uint8_t> memory;
};

TEST_F(SequenceEntityTest, GhostStateRoundTripsAndUnknownStatesReadAsStopped)
{
    SequenceEntity* source = create(false);
    source->setState(SequenceCommand_Pause);
    BytesOut out;
    GhostStreamWriter writer(&out);
    source->writeGhostState(writer);
    EXPECT_TRUE(writer.changed());

    SequenceEntity* copy = create(false);
    BytesIn in(out.memory);
    GhostStreamReader reader(&in);
    EntityInitInfo info;
    info.ghostReader = &reader;
    copy->init(info);
    EXPECT_EQ(copy->state(), SequenceState_Paused);

    // State 3 (two bits set) does not exist.
    SequenceEntity* odd = create(false);
    BytesIn bad(std::vector<uint8_t>{0x03, 0, 0, 0, 0, 0});
    GhostStreamReader badReader(&bad);
    info.ghostReader = &badReader;
    odd->init(info);
    EXPECT_EQ(odd->state(), SequenceState_Stopped);
}

class CountingTrack final : public CustomSequenceTrack
{
public:
    void onSequenceEvent(int32_t eventId) override { events.push_back(uint32_t(eventId)); }
    void onSequenceTime(float milliseconds) override { times.push_back(milliseconds); }
    void release() override { ++released; }
    std::vector<uint32_t> events;
    std::vector<float> times;
    int released = 0;
};

class CountingFactory final : public CustomSequenceTrackFactory
{
public:
    CustomSequenceTrack* create(const CustomSequenceTrackData* track, SequenceEntityData* data,
                                EntityBus* bus) override
    {
        (void)bus;
        lastTrack = track;
        lastData = data;
        return &instance;
    }
    CountingTrack instance;
    const CustomSequenceTrackData* lastTrack = nullptr;
    SequenceEntityData* lastData = nullptr;
};

TEST_F(SequenceEntityTest, CustomTracksHearEventsAndTimes)
{
    CountingFactory factory;
    EXPECT_TRUE(CustomSequenceTrackRegistry::registerFactory(
        &factory, &CustomSequenceTrackData::s_typeInfo, 0));
    EXPECT_FALSE(CustomSequenceTrackRegistry::registerFactory(
        &factory, &CustomSequenceTrackData::s_typeInfo, 0));
    auto* custom = keep(makeData<CustomSequenceTrackData>());
    data->m_customSequenceTracks.pushBack(custom);
    SequenceEntity* s = create(false);
    EXPECT_EQ(factory.lastTrack, custom);
    EXPECT_EQ(factory.lastData, data);
    s->setState(SequenceCommand_Play);
    run(s->updater(), 0.0f);
    run(s->updater(), 0.25f);
    ASSERT_FALSE(factory.instance.events.empty());
    EXPECT_EQ(factory.instance.events.front(), SequenceIds::kOnStarted);
    ASSERT_FALSE(factory.instance.times.empty());
    EXPECT_FLOAT_EQ(factory.instance.times.back(), 250.0f);
    EntityDeinitInfo info;
    s->deinit(info);
    EXPECT_EQ(factory.instance.released, 1);
    EXPECT_EQ(factory.instance.events.back(), SequenceIds::kOnStopped);
    CustomSequenceTrackRegistry::clear(0);
}

TEST_F(SequenceEntityTest, SeekingBackRewindsAndExternalTimeSetsTheClock)
{
    data->m_sequenceStartTime = 1000;
    data->m_sequenceLength = 4000;
    addEvent(3, 1500);
    SequenceEntity* s = create();
    s->seekTo(2.0f);
    EXPECT_FLOAT_EQ(s->currentTime(), 2.0f);
    EXPECT_EQ(s->eventIndex(), 1);
    // Backwards: rewound to the start, then forward to the target.
    s->seek(1.25f, s->currentTime(), false);
    EXPECT_FLOAT_EQ(s->currentTime(), 1.25f);
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(s->eventIndex(), 0);
    // The first frame is the start, also for a sequence that starts later than 0.
    s->seekTo(3.0f);
    EntityEvent first(int32_t(SequenceIds::kPlayFirstFrame));
    s->onEvent(first);
    EXPECT_FLOAT_EQ(s->currentTime(), 1.0f);

    const float external = 5.0f;
    s->setExternalTime(&external);
    EXPECT_FLOAT_EQ(s->currentTime(), 4.0f); // clamped to the end
    data->m_looping = true;
    const float loopExternal = 7.0f; // 7000 ms over a 3000 ms span: two wraps
    s->setExternalTime(&loopExternal);
    EXPECT_FLOAT_EQ(s->currentTime(), 7.0f + 1.0f * 2.0f);
}

TEST(UpdateArenaTest, AnArenaOverCallerMemoryHandsOutThatMemoryAndFreesNothing)
{
    alignas(128) uint8_t buffer[256];
    UpdateArena arena("caller", buffer, sizeof(buffer));
    EXPECT_EQ(arena.capacity(), 256u);
    void* a = arena.alloc(100, 16);
    void* b = arena.alloc(100, 16);
    EXPECT_EQ(a, buffer);
    EXPECT_EQ(b, buffer + 112);
    EXPECT_EQ(arena.alloc(100, 16), nullptr);
    UpdateArena none("none", static_cast<void*>(nullptr), 64);
    EXPECT_EQ(none.alloc(1, 16), nullptr);
}

TEST_F(SequenceEntityTest, TheUpdaterQueueStepsEveryPlayingSequence)
{
    // Server realm on a pass no other test uses, run through its real queue.
    data->m_realm = Realm_Server;
    data->m_serverUpdatePass = UpdatePass_PostFrame;
    auto* track = keep(makeData<FloatPropertyTrackData>());
    track->m_times.pushBack(0);
    track->m_times.pushBack(1000);
    track->m_values.pushBack(0.0f);
    track->m_values.pushBack(1.0f);
    data->m_propertyTracks.pushBack(track);
    std::vector<SequenceEntity*> list;
    for (int i = 0; i < 45; ++i)
    {
        EntityCreationInfo info;
        info.flags = EntityFlag_Server;
        void* memory = g_defaultAllocator.alloc(sizeof(SequenceEntity), 16);
        auto* s = new (memory) SequenceEntity(info, data, &g_defaultAllocator);
        s->onCreate(info);
        sequences.push_back(s);
        list.push_back(s);
        s->setState(SequenceCommand_Play);
    }
    ASSERT_EQ(list[0]->updater(), SequenceUpdater::find(1, UpdatePass_PostFrame));
    EntityUpdaterQueue& queue = EntityUpdaterQueue::get(1, UpdatePass_PostFrame);
    UpdateInfo info;
    info.deltaTime = 0.25f;
    info.pass = UpdatePass_PostFrame;
    queue.update(info);
    queue.update(info);
    for (SequenceEntity* s : list)
    {
        EXPECT_FLOAT_EQ(s->currentTime(), 0.5f);
        EXPECT_FLOAT_EQ(s->timeStep(), 0.25f);
    }
    for (SequenceEntity* s : list)
        s->setState(SequenceCommand_Stop);
    queue.update(info);
    EXPECT_EQ(list[0]->updater()->entityCount(), 0u);
    EXPECT_FLOAT_EQ(list[0]->currentTime(), 0.5f);
}

TEST_F(SequenceEntityTest, ExternalTimeChangesWriteTheRemainingTimeOutput)
{
    data->m_sequenceStartTime = 1000;
    connectOutput(SequenceIds::kRemainingTime);
    SequenceEntity* s = create();
    ListenerList* output = s->remainingTimeOutput();
    ASSERT_NE(output, nullptr);
    float external = 3.5f;
    PropertyChangeEvent change{SequenceIds::kExternalTime, &external};
    s->onPropertyChanged(&change);
    // Stopped and not looping: external - current + start = 3.5 - 1 + 1.
    EXPECT_FLOAT_EQ(*static_cast<const float*>(output->storage()), 3.5f);
    external = 0.5f;
    s->onPropertyChanged(&change);
    EXPECT_FLOAT_EQ(*static_cast<const float*>(output->storage()), 0.5f);
    s->setState(SequenceCommand_Play);
    s->onPropertyChanged(&change);
    EXPECT_EQ(*static_cast<const float*>(output->storage()), 0.0f);
    // Other fields are not this output's business.
    PropertyChangeEvent other{fieldNameHash("Other"), &external};
    external = 9.0f;
    s->onPropertyChanged(&other);
    EXPECT_EQ(*static_cast<const float*>(output->storage()), 0.0f);
}

TEST_F(SequenceEntityTest, AutoStartPlaysOnInitWithoutAStream)
{
    data->m_autoStart = true;
    SequenceEntity* s = create(false);
    EntityInitInfo info;
    s->init(info);
    EXPECT_EQ(s->state(), SequenceState_Playing);
    EXPECT_EQ(listener.ids, std::vector<uint32_t>{SequenceIds::kOnStarted});
}

} // namespace
} // namespace km
