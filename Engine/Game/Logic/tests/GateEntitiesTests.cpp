#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Entity/GhostStream.h"
#include "Engine/Entity/Logic/tests/LogicTestRig.h"
#include "Engine/Game/Logic/GateEntities.h"
#include "Engine/Game/Settings/GameSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km
{
namespace
{

using namespace LogicNames;

TEST(GateNames, EventIdsAreTheNameHashes)
{
    const struct
    {
        int32_t id;
        uint32_t expected;
    } cases[] = {{Impulse, 0x66b8ed9eu},          {OnImpulsePass, 0x5922baaeu},
                 {OnImpulseDenied, 0x48f3eb78u},  {OnImpulse, 0xf7ce107fu},
                 {Platform_Default, 0xcd7e88eeu}, {Platform_Ps3, 0x3a30fc95u},
                 {Platform_Win32, 0x8a16ee34u},   {Platform_Xenon, 0x8af75937u}};
    for (const auto& c : cases)
        EXPECT_EQ(uint32_t(c.id), c.expected);
}

// Keeps the values while the event is still alive.
class ValueRecorder : public TypedEntity<Entity>
{
public:
    ValueRecorder(const EntityCreationInfo& info, GameObjectData* data) : TypedEntity(info, data) {}
    void onEvent(EntityEvent& event) override
    {
        ids.push_back(event.m_id);
        const bool isInt = event.getType()->isKindOf(&IntParameterEvent::s_typeInfo);
        values.push_back(isInt ? static_cast<IntParameterEvent&>(event).m_parameter : -999);
        const bool isText = event.getType()->isKindOf(&StringParameterEvent::s_typeInfo);
        texts.push_back(isText ? static_cast<StringParameterEvent&>(event).m_value.c_str() : "");
    }
    std::vector<int32_t> ids;
    std::vector<int32_t> values;
    std::vector<std::string> texts;
};

struct CompareCase
{
    int32_t value;
    int32_t type;
    int32_t input;
    bool pass;
};

TEST(EventCompareGateEntity, FiresPassOrDeniedCarryingTheInput)
{
    const CompareCase cases[] = {
        {3, EventCompareGate_Less, 2, true},
        {3, EventCompareGate_Less, 3, false},
        {3, EventCompareGate_Less, -7, true},
        {3, EventCompareGate_Equals, 3, true},
        {3, EventCompareGate_Equals, 4, false},
        {3, EventCompareGate_NotEquals, 4, true},
        {3, EventCompareGate_LessEquals, 3, true},
        {3, EventCompareGate_LessEquals, 4, false},
        {3, EventCompareGate_Greater, 4, true},
        {3, EventCompareGate_Greater, 3, false},
        {3, EventCompareGate_GreaterEquals, 3, true},
        {3, EventCompareGate_GreaterEquals, 2, false},
        {-1, EventCompareGate_Greater, INT32_MIN, false},
        {3, 9, 3, false},
        {3, 9, 100, false},
        {3, -1, 3, false},
    };
    for (const CompareCase& c : cases)
    {
        LogicRig rig;
        auto* data = rig.keep(makeLogicData<EventCompareGateEntityData>());
        data->m_value = c.value;
        data->m_compareType = EventCompareGateType(c.type);
        rig.connectEvent(data, OnImpulsePass);
        rig.connectEvent(data, OnImpulseDenied);
        rig.start();
        auto* listener = rig.make<ValueRecorder>(rig.recorderData);
        auto* gate = rig.make<EventCompareGateEntity>(data);
        IntParameterEvent in(Impulse, c.input);
        gate->onEvent(in);
        ASSERT_EQ(listener->ids.size(), 1u) << c.type << " " << c.input;
        EXPECT_EQ(listener->ids[0], c.pass ? OnImpulsePass : OnImpulseDenied)
            << c.value << " " << c.type << " " << c.input;
        EXPECT_EQ(listener->values[0], c.input);
        EXPECT_EQ(in.m_id, Impulse);
    }
}

TEST(EventCompareGateEntity, IgnoresWhatIsNotAnIntegerImpulse)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<EventCompareGateEntityData>());
    rig.connectEvent(data, OnImpulsePass);
    rig.connectEvent(data, OnImpulseDenied);
    rig.start();
    auto* gate = rig.make<EventCompareGateEntity>(data);
    EntityEvent bare(Impulse);
    FloatParameterEvent floating(Impulse, 0.0f);
    IntParameterEvent otherName(OnImpulse, 0);
    gate->onEvent(bare);
    gate->onEvent(floating);
    gate->onEvent(otherName);
    EXPECT_TRUE(rig.recorder->ids.empty());
}

TEST(EventSplitterEntity, RunOnceFiresOnlyTheFirstAndPayloadTravels)
{
    for (bool runOnce : {true, false})
    {
        LogicRig rig;
        auto* data = rig.keep(makeLogicData<EventSplitterEntityData>());
        data->m_runOnce = runOnce;
        rig.connectEvent(data, OnImpulse);
        rig.start();
        auto* listener = rig.make<ValueRecorder>(rig.recorderData);
        auto* splitter = rig.make<EventSplitterEntity>(data);
        StringParameterEvent text(12345, CString("lap"));
        splitter->onEvent(text);
        EXPECT_EQ(text.m_id, 12345); // restored after the send
        EntityEvent second(777);
        splitter->onEvent(second);
        const std::vector<int32_t> expected =
            runOnce ? std::vector<int32_t>{OnImpulse} : std::vector<int32_t>{OnImpulse, OnImpulse};
        ASSERT_EQ(listener->ids, expected);
        EXPECT_EQ(listener->texts[0], "lap");
        EXPECT_TRUE(splitter->hasFired());
    }
}

// A forwarded object forwarded again by its receiver: every sender sees its own id afterwards.
TEST(EventSplitterEntity, ChainedForwardsRestoreEachId)
{
    LogicRig rig;
    auto* first = rig.keep(makeLogicData<EventSplitterEntityData>());
    auto* second = rig.keep(makeLogicData<EventSplitterEntityData>());
    second->m_isEventConnectionTarget = Realm_ClientAndServer;
    EventConnection link;
    link.m_source.reset(first);
    link.m_target.reset(second);
    link.m_sourceEvent.m_id = OnImpulse;
    link.m_targetEvent.m_id = Impulse;
    link.m_targetType = EventConnectionTargetType_ClientAndServer;
    rig.busData->m_eventConnections.pushBack(link);
    rig.connectEvent(second, OnImpulse);
    rig.start();
    auto* listener = rig.make<ValueRecorder>(rig.recorderData);
    auto* a = rig.make<EventSplitterEntity>(first);
    rig.make<EventSplitterEntity>(second);
    IntParameterEvent in(4242, 17);
    a->onEvent(in);
    ASSERT_EQ(listener->ids, std::vector<int32_t>{OnImpulse});
    EXPECT_EQ(listener->values[0], 17);
    EXPECT_EQ(in.m_id, 4242);
}

struct BitsOut : GhostOutStream
{
    BitsOut() : memory(64, 0) { m_bits.attach(memory.data(), 64); }
    uint32_t idForObject(const void*) override { return 0; }
    std::vector<uint8_t> memory;
};
struct BitsIn : GhostInStream
{
    BitsIn(std::vector<uint8_t> bytes, uint32_t bits) : memory(std::move(bytes))
    {
        memory.resize(memory.size() + 8);
        m_bits.attachWords(memory.data(), bits);
    }
    void* objectForId(uint32_t) override { return nullptr; }
    std::vector<uint8_t> memory;
};

TEST(EventSplitterEntity, SavesAndRestoresItsFiredBit)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<EventSplitterEntityData>());
    data->m_runOnce = true;
    rig.connectEvent(data, OnImpulse);
    rig.start();
    auto* fired = rig.make<EventSplitterEntity>(data);
    EntityEvent first(1);
    fired->onEvent(first);
    ASSERT_EQ(rig.recorder->ids.size(), 1u);

    BitsOut out;
    GhostStreamWriter writer(&out);
    fired->writeGhost(writer);
    out.bits().flush();
    EXPECT_EQ(out.bits().position(), 1u);

    BitsIn in(out.memory, 1);
    GhostStreamReader reader(&in);
    auto* restored = rig.make<EventSplitterEntity>(data);
    EntityInitInfo init;
    init.ghostReader = &reader;
    restored->init(init);
    EXPECT_TRUE(restored->hasFired());
    EntityEvent next(1);
    restored->onEvent(next);
    EXPECT_EQ(rig.recorder->ids.size(), 1u); // ignored: it had fired before

    auto* fresh = rig.make<EventSplitterEntity>(data);
    fresh->init(EntityInitInfo{});
    EXPECT_FALSE(fresh->hasFired());
}

GameSettings& gameSettings()
{
    static GameSettings* settings =
        static_cast<GameSettings*>(getSettingsManager().addSettings("Game", new GameSettings));
    return *settings;
}

TEST(PlatformSplitterEntity, FiresDefaultThenThePlatformsEvent)
{
    const struct
    {
        GamePlatform platform;
        int32_t second;
    } cases[] = {{GamePlatform_Ps3, Platform_Ps3},         {GamePlatform_Win32, Platform_Win32},
                 {GamePlatform_Xenon, Platform_Xenon},     {GamePlatform_Any, Platform_Default},
                 {GamePlatform_Invalid, Platform_Default}, {GamePlatform_Count, Platform_Default}};
    for (const auto& c : cases)
    {
        gameSettings().Platform = c.platform;
        LogicRig rig;
        auto* data = rig.keep(makeLogicData<PlatformSplitterEntityData>());
        data->m_runOnce = true;
        for (int32_t id : {Platform_Default, Platform_Ps3, Platform_Win32, Platform_Xenon})
            rig.connectEvent(data, id);
        rig.start();
        auto* splitter = rig.make<PlatformSplitterEntity>(data);
        EntityEvent in(5);
        splitter->onEvent(in);
        EXPECT_EQ(rig.recorder->ids, (std::vector<int32_t>{Platform_Default, c.second}));
        splitter->onEvent(in);
        EXPECT_EQ(rig.recorder->ids.size(), 2u); // RunOnce
        EXPECT_EQ(in.m_id, 5);
    }
}

} // namespace
} // namespace km
