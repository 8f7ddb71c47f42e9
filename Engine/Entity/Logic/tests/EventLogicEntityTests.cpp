#include "Engine/Entity/GhostStream.h"
#include "Engine/Entity/Logic/EventLogicEntities.h"
#include "LogicTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace km
{
namespace
{

using namespace LogicNames;

DelayTimerUpdater* delayUpdater()
{
    return DelayTimerUpdater::get(0, DelayTimerUpdater::Kind_Delay);
}

void advance(DelayTimerUpdater* updater, float seconds)
{
    UpdateInfo info;
    info.deltaTime = seconds;
    updater->update(info, 0);
}

uint32_t timersOf(const DelayTimerUpdater* updater, const Entity* entity)
{
    uint32_t n = 0;
    for (uint32_t i = 0; updater && i < updater->timerCount(); ++i)
        n += updater->timerEntity(i) == entity ? 1 : 0;
    return n;
}

TEST(DelayEntityTest, ZeroDelayForwardsTheSameEventAtOnceAndRunOnceIgnoresTheNext)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<DelayEntityData>());
    data->m_runOnce = true;
    rig.connectEvent(data, Out);
    rig.start();
    auto* delay = rig.make<DelayEntity>(data);
    EntityEvent in(In);
    delay->onEvent(in);
    ASSERT_EQ(rig.recorder->ids, std::vector<int32_t>{Out});
    EXPECT_EQ(rig.recorder->objects[0], &in); // forwarded, not copied
    EXPECT_EQ(in.m_id, In);                   // the sender sees its own id again
    EXPECT_NE(delay->state() & DelayEntity::kTriggered, 0);
    EntityEvent again(In);
    delay->onEvent(again);
    EXPECT_EQ(rig.recorder->ids.size(), 1u);
    EntityEvent other(12345);
    delay->onEvent(other);
    EXPECT_EQ(delay->state(), DelayEntity::kTriggered);
}

TEST(DelayEntityTest, RemoveDuplicateEventsReplacesThePendingTimer)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<DelayEntityData>());
    data->m_delay = 1.0f;
    rig.connectEvent(data, Out);
    rig.start();
    auto* delay = rig.make<DelayEntity>(data);
    EntityEvent in(In);
    delay->onEvent(in);
    advance(delayUpdater(), 0.6f);
    delay->onEvent(in); // the delay starts again
    EXPECT_EQ(timersOf(delayUpdater(), delay), 1u);
    EXPECT_EQ(delay->state() & DelayEntity::kCountMask, 1);
    advance(delayUpdater(), 0.6f);
    EXPECT_TRUE(rig.recorder->ids.empty());
    advance(delayUpdater(), 0.5f);
    EXPECT_EQ(rig.recorder->ids, std::vector<int32_t>{Out});
    EXPECT_EQ(delay->state() & DelayEntity::kCountMask, 0);
}

TEST(DelayEntityTest, WithoutRemoveDuplicatesEveryInFiresAndRestartClearsThemAll)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<DelayEntityData>());
    data->m_delay = 1.0f;
    data->m_removeDuplicateEvents = false;
    rig.connectEvent(data, Out);
    rig.start();
    auto* delay = rig.make<DelayEntity>(data);
    EntityEvent in(In);
    for (int i = 0; i < 3; ++i)
        delay->onEvent(in);
    EXPECT_EQ(timersOf(delayUpdater(), delay), 3u);
    EntityEvent restart(Restart);
    delay->onEvent(restart);
    EXPECT_EQ(timersOf(delayUpdater(), delay), 1u);
    for (int i = 0; i < 2; ++i)
        delay->onEvent(in);
    advance(delayUpdater(), 1.5f);
    EXPECT_EQ(rig.recorder->ids.size(), 3u);
}

TEST(DelayEntityTest, TimersBeyondTheCounterAreRefusedInsteadOfWrapping)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<DelayEntityData>());
    data->m_delay = 1.0f;
    data->m_removeDuplicateEvents = false;
    rig.connectEvent(data, Out);
    rig.start();
    auto* delay = rig.make<DelayEntity>(data);
    EntityEvent in(In);
    for (int i = 0; i < 130; ++i)
        delay->onEvent(in);
    EXPECT_EQ(delay->state() & DelayEntity::kCountMask, 127);
    EXPECT_EQ(timersOf(delayUpdater(), delay), 127u);
    advance(delayUpdater(), 2.0f);
    EXPECT_EQ(rig.recorder->ids.size(), 127u);
    EXPECT_EQ(delay->state() & DelayEntity::kCountMask, 0);
}

TEST(DelayEntityTest, DestroyingCancelsItsTimers)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<DelayEntityData>());
    data->m_delay = 1.0f;
    data->m_removeDuplicateEvents = false;
    rig.start();
    auto* delay = rig.make<DelayEntity>(data);
    EntityEvent in(In);
    delay->onEvent(in);
    delay->onEvent(in);
    rig.destroy(delay);
    EXPECT_EQ(timersOf(delayUpdater(), delay), 0u);
}

struct MemoryOut : GhostOutStream
{
    MemoryOut() : memory(4096, 0) { m_bits.attach(memory.data(), uint32_t(memory.size())); }
    std::vector<uint8_t> memory;
};

struct MemoryIn : GhostInStream
{
    MemoryIn(std::vector<uint8_t> bytes, uint32_t bits) : memory(std::move(bytes))
    {
        memory.resize(memory.size() + 8);
        m_bits.attachWords(memory.data(), bits);
    }
    std::vector<uint8_t> memory;
};

TEST(DelayEntityTest, PendingTimersTravelThroughTheGhostStream)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<DelayEntityData>());
    data->m_delay = 2.0f;
    data->m_removeDuplicateEvents = false;
    rig.connectEvent(data, Out);
    rig.start();
    auto* delay = rig.make<DelayEntity>(data);
    EntityEvent in(In);
    delay->onEvent(in);
    advance(delayUpdater(), 0.5f);
    delay->onEvent(in);
    MemoryOut out;
    GhostStreamWriter writer(&out);
    delay->writeGhost(writer);
    EXPECT_TRUE(writer.changed());
    out.bits().flush();
    const uint32_t bits = out.bits().position();
    rig.destroy(delay);

    MemoryIn inStream(out.memory, bits);
    GhostStreamReader reader(&inStream);
    EntityInitInfo info;
    info.ghostReader = &reader;
    auto* copy = rig.make<DelayEntity>(data);
    copy->init(info);
    EXPECT_EQ(copy->state(), DelayEntity::kTriggered | 2);
    EXPECT_EQ(timersOf(delayUpdater(), copy), 2u);
    advance(delayUpdater(), 1.6f);
    EXPECT_EQ(rig.recorder->ids.size(), 1u);
    advance(delayUpdater(), 0.5f);
    EXPECT_EQ(rig.recorder->ids.size(), 2u);
}

TEST(DelayEntityTest, AShortGhostStreamCountsOnlyTheTimersItHolds)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<DelayEntityData>());
    rig.start();
    std::vector<uint8_t> bytes = {0x85}; // triggered, five timers, then nothing
    MemoryIn inStream(bytes, 8);
    GhostStreamReader reader(&inStream);
    EntityInitInfo info;
    info.ghostReader = &reader;
    auto* delay = rig.make<DelayEntity>(data);
    delay->init(info);
    EXPECT_EQ(delay->state(), DelayEntity::kTriggered);
    EXPECT_EQ(timersOf(delayUpdater(), delay), 0u);
}

TEST(CountDownEntityTest, FiresEveryStartValueStepsUnlessRunOnce)
{
    struct Case
    {
        int32_t start;
        bool runOnce;
        std::vector<int> firesAt; // 1-based count-down events that fire
    };
    const Case cases[] = {{2, false, {2, 4, 6}},
                          {2, true, {2}},
                          {0, false, {}},
                          {-1, false, {}},
                          {1, false, {1, 2, 3, 4, 5, 6}}};
    for (const Case& c : cases)
    {
        LogicRig rig;
        auto* data = rig.keep(makeLogicData<CountDownEntityData>());
        data->m_startValue = c.start;
        data->m_runOnce = c.runOnce;
        rig.connectEvent(data, OnReachedZero);
        rig.start();
        auto* counter = rig.make<CountDownEntity>(data);
        std::vector<int> fired;
        for (int i = 1; i <= 6; ++i)
        {
            EntityEvent tick(CountDown);
            const size_t before = rig.recorder->ids.size();
            counter->onEvent(tick);
            if (rig.recorder->ids.size() != before)
                fired.push_back(i);
        }
        EXPECT_EQ(fired, c.firesAt) << c.start << " " << c.runOnce;
        EntityEvent reset(Reset);
        counter->onEvent(reset);
        EXPECT_EQ(counter->counter(), c.start);
    }
}

TEST(EventAndGateEntityTest, FiresOncePerCompleteSetInAnyOrder)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<EventAndGateEntityData>());
    rig.connectEvent(data, Out);
    rig.start();
    auto* gate = rig.make<EventAndGateEntity>(data);
    const int32_t in1 = int32_t(numberedInputHash(0));
    const int32_t in2 = int32_t(numberedInputHash(1));
    EntityEvent a(in2), b(in2), c(in1);
    gate->onEvent(a);
    gate->onEvent(b); // a repeat changes nothing
    EXPECT_TRUE(rig.recorder->ids.empty());
    gate->onEvent(c);
    EXPECT_EQ(rig.recorder->ids, std::vector<int32_t>{Out});
    gate->onEvent(c);
    gate->onEvent(a);
    EXPECT_EQ(rig.recorder->ids.size(), 1u);
    EntityEvent reset(Reset);
    gate->onEvent(reset);
    gate->onEvent(c);
    gate->onEvent(a);
    EXPECT_EQ(rig.recorder->ids.size(), 2u);
}

TEST(EventAndGateEntityTest, ACountAboveSixteenUsesSixteenInputs)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<EventAndGateEntityData>());
    data->m_eventCount = 40;
    rig.connectEvent(data, Out);
    rig.start();
    auto* gate = rig.make<EventAndGateEntity>(data);
    for (uint32_t i = 0; i < 16; ++i)
    {
        EntityEvent e(int32_t(numberedInputHash(i)));
        gate->onEvent(e);
    }
    EXPECT_EQ(rig.recorder->ids, std::vector<int32_t>{Out});
}

TEST(CompareEntityTest, IntegerComparisonsSendInOrder)
{
    struct Case
    {
        int32_t a, b;
        std::vector<int32_t> sent;
    };
    const Case cases[] = {{1, 2, {ANotEqualB, ALessEqualB, ALessB}},
                          {2, 2, {AEqualB, ALessEqualB, AGreaterEqualB}},
                          {3, 2, {ANotEqualB, AGreaterEqualB, AGreaterB}}};
    for (const Case& c : cases)
    {
        LogicRig rig;
        auto* data = rig.keep(makeLogicData<CompareIntEntityData>());
        data->m_a = c.a;
        data->m_b = c.b;
        for (int32_t id : {ALessB, ALessEqualB, AEqualB, ANotEqualB, AGreaterB, AGreaterEqualB})
            rig.connectEvent(data, id);
        rig.start();
        auto* compare = rig.make<CompareIntEntity>(data);
        EntityEvent any(999);
        compare->onEvent(any);
        EXPECT_EQ(rig.recorder->ids, c.sent) << c.a << " " << c.b;
        // One copy travels under every id.
        for (const EntityEvent* e : rig.recorder->objects)
        {
            EXPECT_EQ(e, rig.recorder->objects[0]);
            EXPECT_NE(e, &any);
        }
    }
}

TEST(CompareEntityTest, FloatComparisonsHaveNoEqualityAndNaNSendsNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float a, b;
        std::vector<int32_t> sent;
    };
    const Case cases[] = {{1, 2, {ALessEqualB, ALessB}},
                          {2, 2, {ALessEqualB, AGreaterEqualB}},
                          {3, 2, {AGreaterEqualB, AGreaterB}},
                          {nan, 2, {}},
                          {1, nan, {}}};
    for (const Case& c : cases)
    {
        LogicRig rig;
        auto* data = rig.keep(makeLogicData<CompareFloatEntityData>());
        data->m_a = c.a;
        data->m_b = c.b;
        for (int32_t id : {ALessB, ALessEqualB, AEqualB, ANotEqualB, AGreaterB, AGreaterEqualB})
            rig.connectEvent(data, id);
        rig.start();
        auto* compare = rig.make<CompareFloatEntity>(data);
        EntityEvent any(1);
        compare->onEvent(any);
        EXPECT_EQ(rig.recorder->ids, c.sent) << c.a << " " << c.b;
    }
}

TEST(CompareEntityTest, ConnectedInputsAreReadThroughTheBus)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<CompareBoolEntityData>());
    auto* source = rig.keep(makeLogicData<CompareBoolEntityData>());
    rig.connectProperty(source, fieldNameHash("Bool"), data, fieldNameHash("Bool"));
    rig.connectEvent(data, OnTrue);
    rig.connectEvent(data, OnFalse);
    rig.start();
    auto* compare = rig.make<CompareBoolEntity>(data);
    rig.drive(source, fieldNameHash("Bool"), true);
    EntityEvent any(1);
    compare->onEvent(any);
    rig.drive(source, fieldNameHash("Bool"), false);
    compare->onEvent(any);
    EXPECT_EQ(rig.recorder->ids, (std::vector<int32_t>{OnTrue, OnFalse}));
}

TEST(EventSwitchEntityTest, SendsNumberedOutputsAndWrapsAtOutEvents)
{
    const int32_t out0 = int32_t(indexedNameHash("Out", 0));
    const int32_t out1 = int32_t(indexedNameHash("Out", 1));
    const int32_t out2 = int32_t(indexedNameHash("Out", 2));
    struct Case
    {
        uint32_t outEvents;
        std::vector<int32_t> sent;
    };
    const Case cases[] = {{2, {out0, out1, out0}}, {0, {out0, out1, out2}}};
    for (const Case& c : cases)
    {
        LogicRig rig;
        auto* data = rig.keep(makeLogicData<EventSwitchEntityData>());
        data->m_outEvents = c.outEvents;
        data->m_autoIncrement = true;
        for (int32_t id : {out0, out1, out2})
            rig.connectEvent(data, id);
        rig.start();
        auto* sw = rig.make<EventSwitchEntity>(data);
        EntityEvent in(In);
        for (int i = 0; i < 3; ++i)
            sw->onEvent(in);
        EXPECT_EQ(rig.recorder->ids, c.sent);
        EntityEvent reset(Reset);
        sw->onEvent(reset);
        EXPECT_EQ(sw->index(), 0u);
        EntityEvent next(NextOut);
        sw->onEvent(next);
        EXPECT_EQ(sw->index(), 1u);
    }
}

TEST(EventGateEntityTest, ForwardsOnlyWhileOpen)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<EventGateEntityData>());
    rig.connectEvent(data, Out);
    rig.start();
    auto* gate = rig.make<EventGateEntity>(data);
    EntityEvent in(In), open(Open), close(Close);
    gate->onEvent(in);
    gate->onEvent(close);
    gate->onEvent(in);
    gate->onEvent(open);
    gate->onEvent(in);
    EXPECT_EQ(rig.recorder->ids.size(), 2u);
}

TEST(SelectEventEntityTest, SendsTheSelectedNameAndSelectsByName)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<SelectEventEntityData>());
    CString left, right;
    left.assign("Left");
    right.assign("Right");
    data->m_events.pushBack(left);
    data->m_events.pushBack(right);
    rig.connectEvent(data, int32_t(fieldNameHash("Left")));
    rig.connectEvent(data, int32_t(fieldNameHash("Right")));
    rig.start();
    auto* select = rig.make<SelectEventEntity>(data);
    EntityEvent in(In), pickRight(int32_t(fieldNameHash("SelectRight"))), unknown(77);
    select->onEvent(in);
    select->onEvent(pickRight);
    select->onEvent(unknown);
    select->onEvent(in);
    EXPECT_EQ(rig.recorder->ids, (std::vector<int32_t>{int32_t(fieldNameHash("Left")),
                                                       int32_t(fieldNameHash("Right"))}));
}

TEST(BoolToEventEntityTest, SendsOnChangesAndTheInitialEvent)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<BoolToEventEntityData>());
    auto* source = rig.keep(makeLogicData<BoolToEventEntityData>());
    data->m_initalEvent = true;
    rig.connectProperty(source, Value, data, Value);
    rig.connectEvent(data, OnTrue);
    rig.connectEvent(data, OnFalse);
    rig.start();
    auto* edge = rig.make<BoolToEventEntity>(data);
    edge->init(EntityInitInfo{});
    rig.drive(source, Value, true);
    rig.drive(source, Value, true);
    rig.drive(source, Value, false);
    EXPECT_EQ(rig.recorder->ids, (std::vector<int32_t>{OnFalse, OnTrue, OnFalse}));
}

TEST(RandomEventEntityTest, RandomizeFirstOnlyAlternatesAfterTheFirstRoll)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<RandomEventEntityData>());
    data->m_randomizeFirstOnly = true;
    rig.connectEvent(data, OnSuccess);
    rig.connectEvent(data, OnFail);
    rig.start();
    auto* random = rig.make<RandomEventEntity>(data);
    const bool first = Random(2, 0).nextInt(0, 100) < 50;
    EntityEvent any(5);
    for (int i = 0; i < 4; ++i)
        random->onEvent(any);
    const int32_t a = first ? OnSuccess : OnFail;
    const int32_t b = first ? OnFail : OnSuccess;
    EXPECT_EQ(rig.recorder->ids, (std::vector<int32_t>{a, b, a, b}));
}

TEST(RandomEventEntityTest, ProbabilityBoundsDecideEveryTime)
{
    for (int32_t p : {0, 101})
    {
        LogicRig rig;
        auto* data = rig.keep(makeLogicData<RandomEventEntityData>());
        data->m_probability = p;
        rig.connectEvent(data, OnSuccess);
        rig.connectEvent(data, OnFail);
        rig.start();
        auto* random = rig.make<RandomEventEntity>(data);
        EntityEvent any(5);
        random->onEvent(any);
        random->onEvent(any);
        const int32_t expected = p == 0 ? OnFail : OnSuccess;
        EXPECT_EQ(rig.recorder->ids, (std::vector<int32_t>{expected, expected}));
    }
}

TEST(RandomMultiEventEntityTest, DisablingOutputsVisitsEveryOutputBeforeRepeating)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<RandomMultiEventEntityData>());
    data->m_disableOutputOnTrigger = true;
    std::vector<int32_t> outs;
    for (int32_t i = 0; i < 4; ++i)
    {
        data->m_randomEventWeight.pushBack(1.0f);
        outs.push_back(int32_t(indexedNameHash("Out", i)));
        rig.connectEvent(data, outs.back());
    }
    rig.start();
    auto* multi = rig.make<RandomMultiEventEntity>(data);
    EntityEvent any(3);
    for (int round = 0; round < 2; ++round)
    {
        const size_t before = rig.recorder->ids.size();
        for (int i = 0; i < 4; ++i)
            multi->onEvent(any);
        std::set<int32_t> seen(rig.recorder->ids.begin() + long(before), rig.recorder->ids.end());
        EXPECT_EQ(seen, std::set<int32_t>(outs.begin(), outs.end()));
    }
}

TEST(ObjectVariationSwitchEntityTest, WritesTheCurrentVariationAndTellsOfChanges)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<ObjectVariationSwitchEntityData>());
    auto* v1 = rig.keep(makeLogicData<ObjectVariation>());
    auto* v2 = rig.keep(makeLogicData<ObjectVariation>());
    data->m_variation1.reset(v1);
    data->m_variation2.reset(v2);
    rig.connectOutput(data, CurrentVariation);
    rig.connectEvent(data, OnCurrentChanged);
    rig.start();
    auto* sw = rig.make<ObjectVariationSwitchEntity>(data);
    EntityEvent set1(SetVariation1), set2(SetVariation2), toggle(ToggleCurrent);
    sw->onEvent(set1); // already current
    EXPECT_TRUE(rig.recorder->ids.empty());
    sw->onEvent(set2);
    sw->onEvent(toggle);
    EXPECT_EQ(rig.recorder->ids, (std::vector<int32_t>{OnCurrentChanged, OnCurrentChanged}));
    ASSERT_GE(rig.recorder->values.size(), 2u);
    EXPECT_EQ(rig.recorder->values[rig.recorder->values.size() - 2], v2);
    EXPECT_EQ(rig.recorder->values.back(), v1);
}

} // namespace
} // namespace km
