#include "Engine/Entity/GhostStream.h"
#include "Engine/Entity/Logic/EventLogicEntities.h"
#include "Engine/Entity/Logic/ValueLogicEntities.h"
#include "LogicTestRig.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace km
{
namespace
{

const uint32_t kOut = fieldNameHash("Out");

// The values the recorder heard for one field, read as T.
template <class T> std::vector<T> heard(const RecorderEntity* r, uint32_t field)
{
    std::vector<T> out;
    for (size_t i = 0; i < r->changes.size(); ++i)
        if (r->changes[i] == field)
        {
            T value;
            std::memcpy(&value, r->snapshots[i].data(), sizeof(T));
            out.push_back(value);
        }
    return out;
}

TEST(WrapSelectTest, NegativeSelectsWrapByMagnitudeIncludingIntMin)
{
    struct Case
    {
        int32_t select;
        uint32_t count, expected;
    };
    const Case cases[] = {{-5, 3, 2},      {5, 3, 2},          {0, 1, 0},
                          {INT_MIN, 3, 2}, {INT_MIN, 100, 48}, {INT_MAX, 100, 47}};
    for (const Case& c : cases)
        EXPECT_EQ(wrapSelect(c.select, c.count), c.expected) << c.select;
}

TEST(HubEntityTest, InputCountIsHeldBetweenOneAndOneHundred)
{
    for (auto [count, expected] : {std::pair{0, 1u}, {-3, 1u}, {2, 2u}, {250, 100u}})
    {
        LogicRig rig;
        auto* data = rig.keep(makeLogicData<IntHubEntityData>());
        data->m_inputCount = count;
        rig.start();
        EXPECT_EQ(rig.make<IntHubEntity>(data)->inputCount(), expected);
    }
}

TEST(HubEntityTest, WithoutASelectionConnectionTheLastChangedInputPasses)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<FloatHubEntityData>());
    auto* source = rig.keep(makeLogicData<CompareEntityData>());
    rig.connectProperty(source, fieldNameHash("FloatIn0"), data, indexedNameHash("In", 0));
    rig.connectProperty(source, fieldNameHash("FloatIn1"), data, indexedNameHash("In", 1));
    rig.connectOutput(data, kOut);
    rig.start();
    auto* hub = rig.make<FloatHubEntity>(data);
    rig.drive(source, fieldNameHash("FloatIn1"), 7.0f);
    rig.drive(source, fieldNameHash("FloatIn0"), 3.0f);
    EXPECT_EQ(hub->selected(), 0u);
    EXPECT_EQ(heard<float>(rig.recorder, kOut), (std::vector<float>{0.0f, 7.0f, 3.0f}));
}

TEST(HubEntityTest, AConnectedNegativeSelectionWrapsAndOtherInputsAreIgnored)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<IntHubEntityData>());
    data->m_inputCount = 3;
    auto* source = rig.keep(makeLogicData<CompareEntityData>());
    auto* selector = rig.keep(makeLogicData<IntHubEntityData>());
    rig.connectProperty(selector, fieldNameHash("InputSelect"), data, LogicNames::InputSelect);
    for (int32_t i = 0; i < 3; ++i)
        rig.connectProperty(source, i == 2 ? fieldNameHash("IntIn1") : fieldNameHash("IntIn0"),
                            data, indexedNameHash("In", i));
    rig.connectOutput(data, kOut);
    rig.start();
    auto* hub = rig.make<IntHubEntity>(data);
    rig.drive(selector, fieldNameHash("InputSelect"), int32_t(-5));
    EXPECT_EQ(hub->selected(), 2u);
    const size_t before = heard<int32_t>(rig.recorder, kOut).size();
    rig.drive(source, fieldNameHash("IntIn0"), int32_t(11)); // inputs 0 and 1: ignored
    EXPECT_EQ(heard<int32_t>(rig.recorder, kOut).size(), before);
    rig.drive(source, fieldNameHash("IntIn1"), int32_t(22));
    EXPECT_EQ(heard<int32_t>(rig.recorder, kOut).back(), 22);
    rig.drive(selector, fieldNameHash("InputSelect"), int32_t(INT_MIN));
    EXPECT_EQ(hub->selected(), 2u);
}

TEST(CompareEntityTest, WritesOnlyWhenTheResultChanges)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<CompareEntityData>());
    auto* source = rig.keep(makeLogicData<CompareEntityData>());
    rig.connectProperty(source, fieldNameHash("FloatIn0"), data, fieldNameHash("FloatIn0"));
    rig.connectProperty(source, fieldNameHash("FloatIn1"), data, fieldNameHash("FloatIn1"));
    rig.connectOutput(data, kOut);
    rig.start();
    rig.recorder->sizes[kOut] = 1;
    rig.make<CompareEntity>(data);
    ASSERT_EQ(heard<bool>(rig.recorder, kOut), std::vector<bool>{false}); // created with notify
    rig.drive(source, fieldNameHash("FloatIn0"), 0.0f);
    rig.drive(source, fieldNameHash("FloatIn1"), 0.0f); // equal: still false, nothing written
    EXPECT_EQ(heard<bool>(rig.recorder, kOut).size(), 1u);
    rig.drive(source, fieldNameHash("FloatIn0"), 3.0f);
    rig.drive(source, fieldNameHash("FloatIn1"), 1.0f); // still true
    rig.drive(source, fieldNameHash("FloatIn1"), 3.0f);
    EXPECT_EQ(heard<bool>(rig.recorder, kOut), (std::vector<bool>{false, true, false}));
}

TEST(CompareEntityTest, NaNMakesOnlyNotEqualTrue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto [op, expected] : {std::pair{CompareOp_Equal, false},
                                {CompareOp_NotEqual, true},
                                {CompareOp_Greater, false},
                                {CompareOp_Less, false},
                                {CompareOp_GreaterOrEqual, false},
                                {CompareOp_LessOrEqual, false}})
    {
        LogicRig rig;
        auto* data = rig.keep(makeLogicData<CompareEntityData>());
        data->m_operator = op;
        data->m_floatIn0 = nan;
        rig.connectOutput(data, kOut);
        rig.start();
        rig.recorder->sizes[kOut] = 1;
        auto* compare = rig.make<CompareEntity>(data);
        PropertyChangeEvent change{fieldNameHash("FloatIn0"), &data->m_floatIn0};
        compare->onPropertyChanged(&change);
        const std::vector<bool> values = heard<bool>(rig.recorder, kOut);
        EXPECT_EQ(values.back(), expected) << op;
    }
}

float evaluate(std::vector<MathOp> ops, std::vector<float> inputs)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<MathOpEntityData>());
    for (MathOp op : ops)
        data->m_operators.pushBack(op);
    std::vector<PropertyGateEntityData*> sources;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        sources.push_back(rig.keep(makeLogicData<PropertyGateEntityData>()));
        rig.connectProperty(sources.back(), fieldNameHash("FloatIn"), data,
                            indexedNameHash("In", int32_t(i)));
    }
    rig.start();
    auto* math = rig.make<MathOpEntity>(data);
    for (size_t i = 0; i < inputs.size(); ++i)
        rig.drive(sources[i], fieldNameHash("FloatIn"), inputs[i]);
    return math->evaluate();
}

TEST(MathOpEntityTest, OperatorsApplyStrictlyLeftToRight)
{
    EXPECT_EQ(evaluate({MathOp_Add, MathOp_Multiply}, {1, 2, 4}), 12.0f);
    EXPECT_EQ(evaluate({MathOp_Subtract, MathOp_Divide}, {10, 4, 2}), 3.0f);
    EXPECT_EQ(evaluate({}, {5}), 5.0f);
    EXPECT_EQ(evaluate({MathOp_Add}, {5}), 5.0f); // an unconnected input reads 0
}

TEST(MathOpEntityTest, TheDivideGuardKeepsTheSign)
{
    EXPECT_EQ(evaluate({MathOp_Divide}, {1, -2}), -0.5f);
    EXPECT_FLOAT_EQ(evaluate({MathOp_Divide}, {1, 0}), 1.0f / 0.000001f);
    EXPECT_FLOAT_EQ(evaluate({MathOp_Divide}, {1, -1e-9f}), -1.0f / 0.000001f);
    EXPECT_FLOAT_EQ(evaluate({MathOp_Divide}, {1, 1e-9f}), 1.0f / 0.000001f);
}

template <class E, class D> std::vector<bool> outputsOf(std::vector<std::vector<bool>> rows)
{
    std::vector<bool> results;
    for (const std::vector<bool>& row : rows)
    {
        LogicRig rig;
        auto* data = rig.keep(makeLogicData<D>());
        uint32_t count = 0;
        const FieldInfo* const* fields = data->getType()->getAllFields(count);
        for (uint32_t i = 0, in = 0; i < count && in < row.size(); ++i)
            if (const std::string name = fields[i]->name();
                name == "In" || (name.size() == 3 && name.rfind("In", 0) == 0))
                *reinterpret_cast<bool*>(reinterpret_cast<char*>(data) + fields[i]->offset()) =
                    row[in++];
        rig.connectOutput(data, kOut);
        rig.start();
        rig.recorder->sizes[kOut] = 1;
        rig.make<E>(data);
        results.push_back(heard<bool>(rig.recorder, kOut).back());
    }
    return results;
}

TEST(BoolFunctionEntityTest, OutputsAreTheFunctionOfTheInputs)
{
    const std::vector<std::vector<bool>> pairs = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    EXPECT_EQ((outputsOf<AndEntity, AndEntityData>(pairs)), (std::vector<bool>{0, 0, 0, 1}));
    EXPECT_EQ((outputsOf<OrEntity, OrEntityData>(pairs)), (std::vector<bool>{0, 1, 1, 1}));
    EXPECT_EQ((outputsOf<XorEntity, XorEntityData>(pairs)), (std::vector<bool>{0, 1, 1, 0}));
    EXPECT_EQ((outputsOf<NotEntity, NotEntityData>({{0}, {1}})), (std::vector<bool>{1, 0}));
    EXPECT_EQ((outputsOf<Or4Entity, Or4EntityData>({{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}})),
              (std::vector<bool>{0, 1, 1}));
}

TEST(PropertyCastEntityTest, CastsInTheListedOrder)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<PropertyCastEntityData>());
    for (const char* name : {"CastToBool", "CastToInt", "CastToFloat"})
        rig.connectOutput(data, fieldNameHash(name));
    rig.start();
    rig.recorder->sizes[fieldNameHash("CastToBool")] = 1;
    auto* cast = rig.make<PropertyCastEntity>(data);
    rig.recorder->clear();
    float x = -2.75f;
    PropertyChangeEvent f{fieldNameHash("FloatValue"), &x};
    cast->onPropertyChanged(&f);
    EXPECT_EQ(rig.recorder->changes,
              (std::vector<uintptr_t>{fieldNameHash("CastToFloat"), fieldNameHash("CastToInt"),
                                      fieldNameHash("CastToBool")}));
    EXPECT_EQ(heard<int32_t>(rig.recorder, fieldNameHash("CastToInt")).back(), -2);
    float huge = 1e20f;
    PropertyChangeEvent h{fieldNameHash("FloatValue"), &huge};
    cast->onPropertyChanged(&h);
    EXPECT_EQ(heard<int32_t>(rig.recorder, fieldNameHash("CastToInt")).back(), INT32_MAX);
    float nan = std::numeric_limits<float>::quiet_NaN();
    PropertyChangeEvent n{fieldNameHash("FloatValue"), &nan};
    cast->onPropertyChanged(&n);
    EXPECT_TRUE(heard<bool>(rig.recorder, fieldNameHash("CastToBool")).back());
    int32_t c = 0;
    PropertyChangeEvent i{fieldNameHash("IntValue"), &c};
    cast->onPropertyChanged(&i);
    EXPECT_FALSE(heard<bool>(rig.recorder, fieldNameHash("CastToBool")).back());
}

TEST(PropertyGateEntityTest, AClosedGateKeepsTheOldOutputUntilTheNextDifferingChange)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<PropertyGateEntityData>());
    auto* source = rig.keep(makeLogicData<PropertyGateEntityData>());
    rig.connectProperty(source, fieldNameHash("IntIn"), data, fieldNameHash("IntIn"));
    rig.connectOutput(data, fieldNameHash("IntOut"));
    rig.start();
    auto* gate = rig.make<PropertyGateEntity>(data);
    rig.drive(source, fieldNameHash("IntIn"), int32_t(4));
    EntityEvent close(LogicNames::Close), open(LogicNames::Open);
    gate->onEvent(close);
    rig.drive(source, fieldNameHash("IntIn"), int32_t(5));
    gate->onEvent(open);
    rig.drive(source, fieldNameHash("IntIn"), int32_t(4)); // equals the cache: nothing
    EXPECT_EQ(heard<int32_t>(rig.recorder, fieldNameHash("IntOut")), (std::vector<int32_t>{0, 4}));
    rig.drive(source, fieldNameHash("IntIn"), int32_t(6));
    EXPECT_EQ(heard<int32_t>(rig.recorder, fieldNameHash("IntOut")).back(), 6);
}

TEST(SwitchPropertyStringEntityTest, WritesTheChangedOrSelectedInput)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<SwitchPropertyStringEntityData>());
    CString entry;
    entry.assign("x");
    data->m_stringProperties.pushBack(entry);
    data->m_stringProperties.pushBack(entry);
    auto* source = rig.keep(makeLogicData<ProfileEntityData>());
    rig.connectProperty(source, fieldNameHash("ProfileName"), data, indexedNameHash("StringIn", 1));
    rig.connectOutput(data, fieldNameHash("StringOut"));
    rig.start();
    rig.recorder->textField = fieldNameHash("StringOut");
    auto* sw = rig.make<SwitchPropertyStringEntity>(data);
    CString text;
    text.assign("hello");
    rig.drive(source, fieldNameHash("ProfileName"), text);
    EXPECT_EQ(rig.recorder->texts, (std::vector<std::string>{"", "hello"}));
    EntityEvent select0(int32_t(indexedNameHash("SelectStringIn", 0)));
    sw->onEvent(select0);
    EXPECT_EQ(rig.recorder->texts.back(), "");
}

void stepStopWatch(float dt)
{
    UpdateInfo info;
    info.deltaTime = dt;
    StopWatchEntity::updater(0)->update(info, 0);
}

TEST(StopWatchEntityTest, TriggersWhenTimeStrictlyCrossesTriggerOnTime)
{
    struct Case
    {
        std::vector<float> steps;
        int triggers;
    };
    const Case cases[] = {{{0.4f, 0.4f, 0.4f, 0.4f}, 1}, {{0.5f, 0.5f, 0.5f}, 0}};
    for (const Case& c : cases)
    {
        LogicRig rig;
        auto* data = rig.keep(makeLogicData<StopWatchEntityData>());
        data->m_triggerOnTime = 1.0f;
        rig.connectEvent(data, LogicNames::OnTrigger);
        rig.connectOutput(data, fieldNameHash("Time"));
        rig.start();
        auto* watch = rig.make<StopWatchEntity>(data);
        EntityEvent start(LogicNames::Start);
        watch->onEvent(start);
        watch->onEvent(start); // already a member
        for (float dt : c.steps)
            stepStopWatch(dt);
        EXPECT_EQ(int(rig.recorder->ids.size()), c.triggers);
        EXPECT_EQ(heard<float>(rig.recorder, fieldNameHash("Time")).size(), c.steps.size());
        EntityEvent stop(LogicNames::Stop);
        watch->onEvent(stop);
        stepStopWatch(1.0f);
        EXPECT_EQ(StopWatchEntity::updater(0)->entityCount(), 0u);
    }
}

TEST(IntegratorEntityTest, AccumulatesUntilBounded)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<IntegratorOrDifferentiatorEntityData>());
    data->m_input = 1.0f;
    rig.connectOutput(data, fieldNameHash("IntegratedValue"));
    rig.connectOutput(data, fieldNameHash("DifferentiatedValue"));
    rig.start();
    auto* integrator = rig.make<IntegratorOrDifferentiatorEntity>(data);
    EntityEvent start(LogicNames::Start);
    integrator->onEvent(start);
    UpdateInfo info;
    info.deltaTime = 1.0f / 30.0f;
    for (int i = 0; i < 5; ++i)
        IntegratorOrDifferentiatorEntity::updater(0)->update(info, 0);
    const std::vector<float> values = heard<float>(rig.recorder, fieldNameHash("IntegratedValue"));
    ASSERT_EQ(values.size(), 5u);
    EXPECT_NEAR(values[0], 30.0f, 1e-3f);
    EXPECT_NEAR(values[2], 90.0f, 1e-3f);
    EXPECT_EQ(values[3], 100.0f);
    EXPECT_EQ(values[4], 100.0f);
    EXPECT_NEAR(heard<float>(rig.recorder, fieldNameHash("DifferentiatedValue")).back(), 30.0f,
                1e-3f);
    EntityEvent reset(LogicNames::Reset);
    integrator->onEvent(reset);
    EXPECT_EQ(integrator->integrated(), 0.0f);
}

TEST(ValueEntityTest, ToggleWithoutAConnectedOutputDoesNothing)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<BoolEntityData>());
    rig.start();
    auto* value = rig.make<BoolEntity>(data);
    EntityEvent toggle(LogicNames::Toggle);
    value->onEvent(toggle);
    EXPECT_FALSE(value->value());
    EXPECT_TRUE(rig.recorder->changes.empty());
}

TEST(ValueEntityTest, EventsWriteEvenWhenTheValueStaysAndIncrementsWrap)
{
    LogicRig rig;
    auto* flag = rig.keep(makeLogicData<BoolEntityData>());
    auto* number = rig.keep(makeLogicData<IntEntityData>());
    number->m_defaultValue = INT_MAX;
    rig.connectOutput(flag, LogicNames::Value);
    rig.start();
    rig.recorder->sizes[LogicNames::Value] = 1;
    auto* b = rig.make<BoolEntity>(flag);
    EntityEvent setFalse(LogicNames::SetFalse), toggle(LogicNames::Toggle);
    b->onEvent(setFalse);
    b->onEvent(toggle);
    EXPECT_EQ(heard<bool>(rig.recorder, LogicNames::Value),
              (std::vector<bool>{false, false, true}));
}

TEST(ValueEntityTest, IncrementWrapsInsteadOfOverflowing)
{
    LogicRig rig;
    auto* number = rig.keep(makeLogicData<IntEntityData>());
    number->m_defaultValue = INT_MAX;
    rig.connectOutput(number, LogicNames::Value);
    rig.start();
    auto* n = rig.make<IntEntity>(number);
    EntityEvent increment(LogicNames::Increment);
    n->onEvent(increment);
    EXPECT_EQ(n->value(), INT_MIN);
}

struct MemoryOut : GhostOutStream
{
    MemoryOut() : memory(64, 0) { m_bits.attach(memory.data(), uint32_t(memory.size())); }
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

TEST(ValueEntityTest, AGhostCopyStartsFromTheStreamWithoutNotifying)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<FloatEntityData>());
    data->m_defaultValue = 1.5f;
    rig.connectOutput(data, LogicNames::Value);
    rig.start();
    auto* original = rig.make<FloatEntity>(data);
    EntityEvent increment(LogicNames::Increment);
    original->onEvent(increment);
    MemoryOut out;
    GhostStreamWriter writer(&out);
    original->writeGhost(writer);
    out.bits().flush();
    const uint32_t bits = out.bits().position();
    EXPECT_EQ(bits, 32u);
    rig.destroy(original);
    rig.recorder->clear();

    MemoryIn in(out.memory, bits);
    GhostStreamReader reader(&in);
    EntityCreationInfo info;
    info.bus = rig.bus.get();
    info.hasBus = 1;
    info.ghostReader = &reader;
    void* memory = g_defaultAllocator.alloc(sizeof(FloatEntity), 16);
    auto* copy = new (memory) FloatEntity(info, data);
    copy->onCreate(info);
    EXPECT_EQ(copy->value(), 2.5f);
    EXPECT_TRUE(rig.recorder->changes.empty());
    Entity::destroy(copy);
}

} // namespace
} // namespace km
