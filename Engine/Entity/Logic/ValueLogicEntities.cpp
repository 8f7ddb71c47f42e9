// The value logic entities.
#include "Engine/Entity/Logic/ValueLogicEntities.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/GhostStream.h"

#include <cmath>
#include <new>

namespace km
{

KM_ENUM(CompareOp, EntityLogic,
        KM_ENUM_VALUE(CompareOp_Equal) KM_ENUM_VALUE(CompareOp_NotEqual)
            KM_ENUM_VALUE(CompareOp_Greater) KM_ENUM_VALUE(CompareOp_Less)
                KM_ENUM_VALUE(CompareOp_GreaterOrEqual) KM_ENUM_VALUE(CompareOp_LessOrEqual))
KM_ENUM(MathOp, EntityLogic,
        KM_ENUM_VALUE(MathOp_Add) KM_ENUM_VALUE(MathOp_Subtract) KM_ENUM_VALUE(MathOp_Multiply)
            KM_ENUM_VALUE(MathOp_Divide))

#define KM_HUB_CLASS(Name)                                                                         \
    KM_CLASS(Name, EntityData, EntityLogic,                                                        \
             KM_FIELD(m_realm, "Realm") KM_FIELD(m_inputCount, "InputCount")                       \
                 KM_FIELD(m_inputSelect, "InputSelect"))
KM_HUB_CLASS(BoolHubEntityData)
KM_HUB_CLASS(IntHubEntityData)
KM_HUB_CLASS(FloatHubEntityData)
#undef KM_HUB_CLASS
KM_CLASS(CompareEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_operator, "Operator")
             KM_FIELD(m_floatIn0, "FloatIn0") KM_FIELD(m_floatIn1, "FloatIn1")
                 KM_FIELD(m_intIn0, "IntIn0") KM_FIELD(m_intIn1, "IntIn1"))
KM_CLASS(MathOpEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_operators, "Operators"))
KM_CLASS(NotEntityData, EntityData, EntityLogic, KM_FIELD(m_realm, "Realm") KM_FIELD(m_in, "In"))
#define KM_BOOL2_CLASS(Name)                                                                       \
    KM_CLASS(Name, EntityData, EntityLogic,                                                        \
             KM_FIELD(m_realm, "Realm") KM_FIELD(m_in1, "In1") KM_FIELD(m_in2, "In2"))
KM_BOOL2_CLASS(AndEntityData)
KM_BOOL2_CLASS(OrEntityData)
KM_BOOL2_CLASS(XorEntityData)
#undef KM_BOOL2_CLASS
KM_CLASS(Or4EntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_in1, "In1") KM_FIELD(m_in2, "In2")
             KM_FIELD(m_in3, "In3") KM_FIELD(m_in4, "In4"))
KM_CLASS(PropertyCastEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_intValue, "IntValue")
             KM_FIELD(m_floatValue, "FloatValue") KM_FIELD(m_boolValue, "BoolValue"))
KM_CLASS(PropertyGateEntityData, EntityData, EntityLogic,
         KM_FIELD(m_transformIn, "TransformIn") KM_FIELD(m_vec4In, "Vec4In")
             KM_FIELD(m_vec3In, "Vec3In") KM_FIELD(m_realm, "Realm") KM_FIELD(m_floatIn, "FloatIn")
                 KM_FIELD(m_intIn, "IntIn") KM_FIELD(m_boolIn, "BoolIn")
                     KM_FIELD(m_default, "Default"))
KM_CLASS(SwitchPropertyStringEntityData, EntityData, EntityLogic,
         KM_FIELD(m_stringProperties, "StringProperties") KM_FIELD(m_realm, "Realm"))
KM_CLASS(StopWatchEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_multiplier, "Multiplier")
             KM_FIELD(m_triggerOnTime, "TriggerOnTime"))
KM_CLASS(IntegratorOrDifferentiatorEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_updatePass, "UpdatePass") KM_FIELD(m_input, "Input")
             KM_FIELD(m_maxValue, "MaxValue") KM_FIELD(m_minValue, "MinValue")
                 KM_FIELD(m_bounded, "Bounded"))
KM_CLASS(BoolEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_defaultValue, "DefaultValue"))
KM_CLASS(IntEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_defaultValue, "DefaultValue")
             KM_FIELD(m_incDecValue, "IncDecValue"))
KM_CLASS(FloatEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_defaultValue, "DefaultValue")
             KM_FIELD(m_incDecValue, "IncDecValue"))

KM_CLASS(BoolHubEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(IntHubEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(FloatHubEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(CompareEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(MathOpEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(NotEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(AndEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(OrEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(XorEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(Or4Entity, LogicEntityBase, EntityLogic, )
KM_CLASS(PropertyCastEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(PropertyGateEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(SwitchPropertyStringEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(StopWatchEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(IntegratorOrDifferentiatorEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(BoolEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(IntEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(FloatEntity, LogicEntityBase, EntityLogic, )

uint32_t wrapSelect(int32_t select, uint32_t count)
{
    const uint32_t magnitude = select < 0 ? 0u - uint32_t(select) : uint32_t(select);
    return count ? magnitude % count : 0;
}

// ---- Hubs

template <class T, class Data>
HubEntity<T, Data>::HubEntity(const EntityCreationInfo& info, Data* data)
    : LogicEntity<Data>(info, data)
{
    int32_t n = data->m_inputCount;
    n = n < 1 ? 1 : (n > kMaxInputs ? kMaxInputs : n);
    for (int32_t i = 0; i < n; ++i)
        m_inputs.push_back(indexedNameHash("In", i));
    if (this->isConnected(LogicNames::InputSelect))
        m_selected = selection();
    m_out = this->createOutput(fieldNameHash("Out"),
                               this->template numberedInput<T>(m_inputs[m_selected]), true);
}

template <class T, class Data> uint32_t HubEntity<T, Data>::selection() const
{
    return wrapSelect(this->input(LogicNames::InputSelect, this->data()->m_inputSelect),
                      uint32_t(m_inputs.size()));
}

template <class T, class Data>
void HubEntity<T, Data>::onPropertyChanged(const PropertyChangeEvent* event)
{
    const uint32_t id = uint32_t(event->userData);
    if (id == LogicNames::InputSelect)
        m_selected = selection();
    else if (this->isConnected(LogicNames::InputSelect))
    {
        m_selected = selection();
        if (id != m_inputs[m_selected])
            return;
    }
    else
    {
        uint32_t i = 0;
        while (i < m_inputs.size() && m_inputs[i] != id)
            ++i;
        if (i == m_inputs.size())
            return;
        m_selected = i;
    }
    LogicEntityBase::writeOutput(m_out, this->template numberedInput<T>(m_inputs[m_selected]));
}

template class HubEntity<bool, BoolHubEntityData>;
template class HubEntity<int32_t, IntHubEntityData>;
template class HubEntity<float, FloatHubEntityData>;

// ---- CompareEntity

namespace
{

template <class T> bool compareBy(CompareOp op, T a, T b)
{
    switch (op)
    {
    case CompareOp_Equal:
        return a == b;
    case CompareOp_NotEqual:
        return a != b; // true with a NaN
    case CompareOp_Greater:
        return a > b;
    case CompareOp_Less:
        return a < b;
    case CompareOp_GreaterOrEqual:
        return a >= b;
    case CompareOp_LessOrEqual:
        return a <= b;
    }
    return false;
}

} // namespace

CompareEntity::CompareEntity(const EntityCreationInfo& info, CompareEntityData* data)
    : LogicEntity(info, data)
{
    m_out = createOutput(fieldNameHash("Out"), false, true);
}

void CompareEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    const uint32_t id = uint32_t(event->userData);
    bool result = m_last;
    const CompareOp op = input(fieldNameHash("Operator"), data()->m_operator);
    if (id == fieldNameHash("FloatIn0") || id == fieldNameHash("FloatIn1"))
        result = compareBy(op, input(fieldNameHash("FloatIn0"), data()->m_floatIn0),
                           input(fieldNameHash("FloatIn1"), data()->m_floatIn1));
    else if (id == fieldNameHash("IntIn0") || id == fieldNameHash("IntIn1"))
        result = compareBy(op, input(fieldNameHash("IntIn0"), data()->m_intIn0),
                           input(fieldNameHash("IntIn1"), data()->m_intIn1));
    if (result == m_last)
        return;
    m_last = result;
    writeOutput(m_out, result);
}

// ---- MathOpEntity

MathOpEntity::MathOpEntity(const EntityCreationInfo& info, MathOpEntityData* data)
    : LogicEntity(info, data)
{
    for (uint32_t i = 0; i <= data->m_operators.size(); ++i)
        m_inputs.push_back(indexedNameHash("In", int32_t(i)));
    m_out = createOutput(fieldNameHash("Out"), evaluate(), true);
}

float MathOpEntity::evaluate() const
{
    const Array<MathOp>& ops = data()->m_operators;
    float v = numberedInput<float>(m_inputs[0]);
    for (uint32_t i = 0; i < ops.size() && i + 1 < m_inputs.size(); ++i)
    {
        float b = numberedInput<float>(m_inputs[i + 1]);
        switch (ops[i])
        {
        case MathOp_Add:
            v = b + v;
            break;
        case MathOp_Subtract:
            v = v - b;
            break;
        case MathOp_Multiply:
            v = b * v;
            break;
        case MathOp_Divide:
            // The guard keeps the divisor's sign, so a small negative divisor still flips it.
            if (std::fabs(b) < kMinDivisor)
                b = std::copysign(kMinDivisor, b);
            v = v / b;
            break;
        }
    }
    return v;
}

void MathOpEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    (void)event;
    writeOutput(m_out, evaluate());
}

// ---- Boolean functions

NotEntity::NotEntity(const EntityCreationInfo& info, NotEntityData* data)
    : BoolFunctionEntity(info, data)
{
    createOut();
}
bool NotEntity::compute() const
{
    return !input(fieldNameHash("In"), data()->m_in);
}

AndEntity::AndEntity(const EntityCreationInfo& info, AndEntityData* data)
    : BoolFunctionEntity(info, data)
{
    createOut();
}
bool AndEntity::compute() const
{
    return input(fieldNameHash("In1"), data()->m_in1) && input(fieldNameHash("In2"), data()->m_in2);
}

OrEntity::OrEntity(const EntityCreationInfo& info, OrEntityData* data)
    : BoolFunctionEntity(info, data)
{
    createOut();
}
bool OrEntity::compute() const
{
    return input(fieldNameHash("In1"), data()->m_in1) || input(fieldNameHash("In2"), data()->m_in2);
}

XorEntity::XorEntity(const EntityCreationInfo& info, XorEntityData* data)
    : BoolFunctionEntity(info, data)
{
    createOut();
}
bool XorEntity::compute() const
{
    return input(fieldNameHash("In1"), data()->m_in1) != input(fieldNameHash("In2"), data()->m_in2);
}

Or4Entity::Or4Entity(const EntityCreationInfo& info, Or4EntityData* data)
    : BoolFunctionEntity(info, data)
{
    createOut();
}
bool Or4Entity::compute() const
{
    return input(fieldNameHash("In1"), data()->m_in1) ||
           input(fieldNameHash("In2"), data()->m_in2) ||
           input(fieldNameHash("In3"), data()->m_in3) || input(fieldNameHash("In4"), data()->m_in4);
}

// ---- PropertyCastEntity

PropertyCastEntity::PropertyCastEntity(const EntityCreationInfo& info, PropertyCastEntityData* data)
    : LogicEntity(info, data)
{
    m_castToBool = createOutput(fieldNameHash("CastToBool"), false, true);
    m_castToInt = createOutput(fieldNameHash("CastToInt"), int32_t(0), true);
    m_castToFloat = createOutput(fieldNameHash("CastToFloat"), 0.0f, true);
}

void PropertyCastEntity::write(float asFloat, int32_t asInt, bool asBool)
{
    writeOutput(m_castToFloat, asFloat);
    writeOutput(m_castToInt, asInt);
    writeOutput(m_castToBool, asBool);
}

void PropertyCastEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    const uint32_t id = uint32_t(event->userData);
    if (!event->value)
        return;
    if (id == fieldNameHash("FloatValue"))
    {
        const float x = *static_cast<const float*>(event->value);
        // Out-of-range values (and NaN) would be undefined as int: they saturate, NaN as 0.
        int32_t truncated = 0;
        if (x >= 2147483648.0f)
            truncated = INT32_MAX;
        else if (x <= -2147483648.0f)
            truncated = INT32_MIN;
        else if (x == x)
            truncated = int32_t(x);
        write(x, truncated, x != 0.0f);
    }
    else if (id == fieldNameHash("IntValue"))
    {
        const int32_t c = *static_cast<const int32_t*>(event->value);
        write(float(c), c, c != 0);
    }
    else if (id == fieldNameHash("BoolValue"))
    {
        const bool b = *static_cast<const uint8_t*>(event->value) != 0;
        write(b ? 1.0f : 0.0f, b ? 1 : 0, b);
    }
}

// ---- PropertyGateEntity

PropertyGateEntity::PropertyGateEntity(const EntityCreationInfo& info, PropertyGateEntityData* data)
    : LogicEntity(info, data), m_open(data->m_default)
{
    m_boolOut = createOutput(fieldNameHash("BoolOut"), m_bool, true);
    m_intOut = createOutput(fieldNameHash("IntOut"), m_int, true);
    m_floatOut = createOutput(fieldNameHash("FloatOut"), m_float, true);
    m_vec3Out = createOutput(fieldNameHash("Vec3Out"), m_vec3, true);
    m_vec4Out = createOutput(fieldNameHash("Vec4Out"), m_vec4, true);
    m_transformOut = createOutput(fieldNameHash("TransformOut"), m_transform, true);
}

void PropertyGateEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == LogicNames::Open)
        m_open = true;
    else if (event.m_id == LogicNames::Close)
        m_open = false;
}

namespace
{

bool sameXyz(const Vec3& a, const Vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

} // namespace

void PropertyGateEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    if (!m_open || !event->value)
        return;
    const uint32_t id = uint32_t(event->userData);
    const void* value = event->value;
    if (id == fieldNameHash("BoolIn"))
    {
        const bool v = *static_cast<const uint8_t*>(value) != 0;
        if (v != m_bool)
            writeOutput(m_boolOut, m_bool = v);
    }
    else if (id == fieldNameHash("IntIn"))
    {
        const int32_t v = *static_cast<const int32_t*>(value);
        if (v != m_int)
            writeOutput(m_intOut, m_int = v);
    }
    else if (id == fieldNameHash("FloatIn"))
    {
        const float v = *static_cast<const float*>(value);
        if (double(v) != double(m_float))
            writeOutput(m_floatOut, m_float = v);
    }
    else if (id == fieldNameHash("Vec3In"))
    {
        const Vec3& v = *static_cast<const Vec3*>(value);
        if (!sameXyz(v, m_vec3))
            writeOutput(m_vec3Out, m_vec3 = v);
    }
    else if (id == fieldNameHash("Vec4In"))
    {
        const Vec4& v = *static_cast<const Vec4*>(value);
        if (!(v.x == m_vec4.x && v.y == m_vec4.y && v.z == m_vec4.z && v.w == m_vec4.w))
            writeOutput(m_vec4Out, m_vec4 = v);
    }
    else if (id == fieldNameHash("TransformIn"))
    {
        const LinearTransform& v = *static_cast<const LinearTransform*>(value);
        if (!(sameXyz(v.right, m_transform.right) && sameXyz(v.up, m_transform.up) &&
              sameXyz(v.forward, m_transform.forward) && sameXyz(v.trans, m_transform.trans)))
            writeOutput(m_transformOut, m_transform = v);
    }
}

// ---- SwitchPropertyStringEntity

SwitchPropertyStringEntity::SwitchPropertyStringEntity(const EntityCreationInfo& info,
                                                       SwitchPropertyStringEntityData* data)
    : LogicEntity(info, data)
{
    for (uint32_t i = 0; i < data->m_stringProperties.size(); ++i)
        m_inputs.push_back(indexedNameHash("StringIn", int32_t(i)));
    CString initial;
    initial.assign(m_inputs.empty() ? "" : inputText(0));
    m_out = createOutput(fieldNameHash("StringOut"), initial, true);
}

const char* SwitchPropertyStringEntity::inputText(uint32_t index) const
{
    return numberedInput<CString>(m_inputs[index]).c_str();
}

void SwitchPropertyStringEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    const uint32_t id = uint32_t(event->userData);
    for (uint32_t i = 0; i < m_inputs.size(); ++i)
        if (m_inputs[i] == id)
        {
            writeTextOutput(m_out, inputText(i));
            return;
        }
}

void SwitchPropertyStringEntity::onEvent(EntityEvent& event)
{
    for (uint32_t i = 0; i < m_inputs.size(); ++i)
        if (int32_t(indexedNameHash("SelectStringIn", int32_t(i))) == event.m_id)
        {
            writeTextOutput(m_out, inputText(i));
            return;
        }
}

// ---- Stop watches and integrators

namespace
{

template <class E> class StepUpdater final : public EntityListUpdater
{
public:
    using EntityListUpdater::EntityListUpdater;

protected:
    void updateEntity(Entity* entity, const UpdateInfo& info) override
    {
        static_cast<E*>(entity)->step(info.deltaTime);
    }
};

EntityListUpdater* s_stopWatchUpdaters[2] = {};
EntityListUpdater* s_integratorUpdaters[2] = {};

template <class E>
EntityListUpdater* ensureUpdater(EntityListUpdater** slots, uint32_t realm, const char* name)
{
    EntityListUpdater*& slot = slots[realm & 1];
    if (!slot)
        if (void* memory = g_defaultAllocator.alloc(sizeof(StepUpdater<E>), 16))
            slot = new (memory) StepUpdater<E>(name, 10, int32_t(realm & 1), 0, &slot);
    return slot;
}

void join(EntityListUpdater* updater, Entity* entity)
{
    if (updater && !updater->isMember(entity))
        updater->queueEntityAdd(entity);
}

void leave(EntityListUpdater* updater, Entity* entity)
{
    if (updater && updater->isMember(entity))
        updater->queueEntityRemove(entity);
}

} // namespace

StopWatchEntity::StopWatchEntity(const EntityCreationInfo& info, StopWatchEntityData* data)
    : LogicEntity(info, data)
{
    ensureUpdater<StopWatchEntity>(s_stopWatchUpdaters, realm(), "StopWatchEntity");
    m_timeOut = createOutput(fieldNameHash("Time"), 0.0f, false);
}

StopWatchEntity::~StopWatchEntity()
{
    leave(updater(realm()), this);
}

EntityListUpdater* StopWatchEntity::updater(uint32_t realm)
{
    return s_stopWatchUpdaters[realm & 1];
}

void StopWatchEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == LogicNames::Reset)
    {
        m_time = 0.0f;
        writeOutput(m_timeOut, m_time);
    }
    else if (event.m_id == LogicNames::Start)
        join(updater(realm()), this);
    else if (event.m_id == LogicNames::Stop)
        leave(updater(realm()), this);
}

void StopWatchEntity::step(float deltaTime)
{
    const float old = m_time;
    m_time = old + data()->m_multiplier * deltaTime;
    const float trigger = data()->m_triggerOnTime;
    if (trigger > 0.0f && old < trigger && trigger < m_time)
        sendEvent(LogicNames::OnTrigger);
    writeOutput(m_timeOut, m_time);
}

IntegratorOrDifferentiatorEntity::IntegratorOrDifferentiatorEntity(
    const EntityCreationInfo& info, IntegratorOrDifferentiatorEntityData* data)
    : LogicEntity(info, data)
{
    ensureUpdater<IntegratorOrDifferentiatorEntity>(s_integratorUpdaters, realm(),
                                                    "IntegratorOrDifferentiatorEntity");
    m_integratedOut = createOutput(fieldNameHash("IntegratedValue"), 0.0f, false);
    m_differentiatedOut = createOutput(fieldNameHash("DifferentiatedValue"), 0.0f, false);
}

IntegratorOrDifferentiatorEntity::~IntegratorOrDifferentiatorEntity()
{
    leave(updater(realm()), this);
}

EntityListUpdater* IntegratorOrDifferentiatorEntity::updater(uint32_t realm)
{
    return s_integratorUpdaters[realm & 1];
}

void IntegratorOrDifferentiatorEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == LogicNames::Reset)
    {
        m_integrated = 0.0f;
        writeOutput(m_integratedOut, m_integrated);
    }
    else if (event.m_id == LogicNames::Start)
        join(updater(realm()), this);
    else if (event.m_id == LogicNames::Stop)
        leave(updater(realm()), this);
}

void IntegratorOrDifferentiatorEntity::step(float deltaTime)
{
    const double in = input(fieldNameHash("Input"), data()->m_input);
    float rate = deltaTime > 0.0f ? float(in / double(deltaTime)) : 0.0f;
    m_integrated += rate;
    if (input(fieldNameHash("Bounded"), data()->m_bounded))
    {
        const float low = input(fieldNameHash("MinValue"), data()->m_minValue);
        const float high = input(fieldNameHash("MaxValue"), data()->m_maxValue);
        m_integrated = std::fmin(std::fmax(m_integrated, low), high);
        rate = std::fmin(std::fmax(rate, low), high);
    }
    writeOutput(m_integratedOut, m_integrated);
    writeOutput(m_differentiatedOut, rate);
}

// ---- Value holders

namespace
{

bool readGhostValue(GhostStreamReader& reader, bool*)
{
    return reader.readBool();
}
int32_t readGhostValue(GhostStreamReader& reader, int32_t*)
{
    return reader.readInt32();
}
float readGhostValue(GhostStreamReader& reader, float*)
{
    return reader.readFloat();
}
void writeGhostValue(GhostStreamWriter& writer, bool v)
{
    writer.writeBool(v);
}
void writeGhostValue(GhostStreamWriter& writer, int32_t v)
{
    writer.writeInt32(v);
}
void writeGhostValue(GhostStreamWriter& writer, float v)
{
    writer.writeFloat(v);
}

} // namespace

template <class T, class Data> void ValueEntity<T, Data>::onCreate(const EntityCreationInfo& info)
{
    LogicEntity<Data>::onCreate(info);
    T initial = this->data()->m_defaultValue;
    if (info.ghostReader)
    {
        const T read = readGhostValue(*info.ghostReader, static_cast<T*>(nullptr));
        if (!info.ghostReader->overflowed())
            initial = read;
    }
    m_value = this->createOutput(LogicNames::Value, initial, info.ghostReader == nullptr);
}

template <class T, class Data> T ValueEntity<T, Data>::value() const
{
    return m_value && m_value->storage() ? *static_cast<const T*>(m_value->storage())
                                         : this->data()->m_defaultValue;
}

template <class T, class Data>
void ValueEntity<T, Data>::writeGhost(GhostStreamWriter& writer) const
{
    writeGhostValue(writer, value());
}

template class ValueEntity<bool, BoolEntityData>;
template class ValueEntity<int32_t, IntEntityData>;
template class ValueEntity<float, FloatEntityData>;

void BoolEntity::onEvent(EntityEvent& event)
{
    if (!m_value)
        return;
    if (event.m_id == LogicNames::SetTrue)
        write(true);
    else if (event.m_id == LogicNames::SetFalse)
        write(false);
    else if (event.m_id == LogicNames::Toggle)
        write(!value());
}

void IntEntity::onEvent(EntityEvent& event)
{
    if (!m_value)
        return;
    // Wrapping arithmetic: the sum of two large values must not be undefined.
    if (event.m_id == LogicNames::Increment)
        write(int32_t(uint32_t(value()) + uint32_t(data()->m_incDecValue)));
    else if (event.m_id == LogicNames::Decrement)
        write(int32_t(uint32_t(value()) - uint32_t(data()->m_incDecValue)));
}

void FloatEntity::onEvent(EntityEvent& event)
{
    if (!m_value)
        return;
    if (event.m_id == LogicNames::Increment)
        write(value() + data()->m_incDecValue);
    else if (event.m_id == LogicNames::Decrement)
        write(value() - data()->m_incDecValue);
}

} // namespace km
