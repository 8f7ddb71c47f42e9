// Logic entities that work on property values: hubs that pick one of several inputs,
// comparisons, arithmetic chains, boolean functions, casts, value gates, text switches, stop
// watches, integrators and the value holders (bool, int, float) that events change.
//
// Inputs arrive through onPropertyChanged and are read again through the bus's property
// context; results go to output cells (a write reaches every connected target before it
// returns). Stop watches and integrators step in their realm's entity-list updater while they
// are members of it.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Entity/EntityUpdater.h"
#include "Engine/Entity/Logic/LogicEntity.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class GhostStreamWriter;

enum CompareOp : int32_t
{
    CompareOp_Equal = 0,
    CompareOp_NotEqual = 1,
    CompareOp_Greater = 2,
    CompareOp_Less = 3,
    CompareOp_GreaterOrEqual = 4,
    CompareOp_LessOrEqual = 5,
};
KM_DECLARE_REFLECTED_ENUM(CompareOp)

enum MathOp : int32_t
{
    MathOp_Add = 0,
    MathOp_Subtract = 1,
    MathOp_Multiply = 2,
    MathOp_Divide = 3,
};
KM_DECLARE_REFLECTED_ENUM(MathOp)

namespace LogicNames
{
constexpr uint32_t InputSelect = fieldNameHash("InputSelect");
constexpr int32_t Start = int32_t(fieldNameHash("Start"));
constexpr int32_t Stop = int32_t(fieldNameHash("Stop"));
constexpr int32_t OnTrigger = int32_t(fieldNameHash("OnTrigger"));
constexpr int32_t SetTrue = int32_t(fieldNameHash("SetTrue"));
constexpr int32_t SetFalse = int32_t(fieldNameHash("SetFalse"));
constexpr int32_t Toggle = int32_t(fieldNameHash("Toggle"));
constexpr int32_t Increment = int32_t(fieldNameHash("Increment"));
constexpr int32_t Decrement = int32_t(fieldNameHash("Decrement"));
} // namespace LogicNames

#define KM_HUB_DATA(Name)                                                                          \
    class Name : public EntityData                                                                 \
    {                                                                                              \
        KM_REFLECTED_CLASS(Name)                                                                   \
    public:                                                                                        \
        Realm getRealm() const override { return m_realm; }                                        \
        Realm m_realm = Realm_Client;                                                              \
        int32_t m_inputCount = 2;                                                                  \
        int32_t m_inputSelect = 0;                                                                 \
    };
KM_HUB_DATA(BoolHubEntityData)
KM_HUB_DATA(IntHubEntityData)
KM_HUB_DATA(FloatHubEntityData)
#undef KM_HUB_DATA

class CompareEntityData : public EntityData
{
    KM_REFLECTED_CLASS(CompareEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Client;
    CompareOp m_operator = CompareOp_Greater;
    float m_floatIn0 = 0.0f;
    float m_floatIn1 = 0.0f;
    int32_t m_intIn0 = 0;
    int32_t m_intIn1 = 0;
};

class MathOpEntityData : public EntityData
{
    KM_REFLECTED_CLASS(MathOpEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Client;
    Array<MathOp> m_operators;
};

class NotEntityData : public EntityData
{
    KM_REFLECTED_CLASS(NotEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Client;
    bool m_in = false;
};

#define KM_BOOL2_DATA(Name)                                                                        \
    class Name : public EntityData                                                                 \
    {                                                                                              \
        KM_REFLECTED_CLASS(Name)                                                                   \
    public:                                                                                        \
        Realm getRealm() const override { return m_realm; }                                        \
        Realm m_realm = Realm_Client;                                                              \
        bool m_in1 = false;                                                                        \
        bool m_in2 = false;                                                                        \
    };
KM_BOOL2_DATA(AndEntityData)
KM_BOOL2_DATA(OrEntityData)
KM_BOOL2_DATA(XorEntityData)
#undef KM_BOOL2_DATA

class Or4EntityData : public EntityData
{
    KM_REFLECTED_CLASS(Or4EntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Client;
    bool m_in1 = false;
    bool m_in2 = false;
    bool m_in3 = false;
    bool m_in4 = false;
};

class PropertyCastEntityData : public EntityData
{
    KM_REFLECTED_CLASS(PropertyCastEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Server;
    int32_t m_intValue = 0;
    float m_floatValue = 0.0f;
    bool m_boolValue = false;
};

class PropertyGateEntityData : public EntityData
{
    KM_REFLECTED_CLASS(PropertyGateEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    LinearTransform m_transformIn = LinearTransform::identity();
    Vec4 m_vec4In{};
    Vec3 m_vec3In{};
    Realm m_realm = Realm_Server;
    float m_floatIn = 0.0f;
    int32_t m_intIn = 0;
    bool m_boolIn = false;
    bool m_default = true;
};

class SwitchPropertyStringEntityData : public EntityData
{
    KM_REFLECTED_CLASS(SwitchPropertyStringEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Array<CString> m_stringProperties;
    Realm m_realm = Realm_Client;
};

class StopWatchEntityData : public EntityData
{
    KM_REFLECTED_CLASS(StopWatchEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Server;
    float m_multiplier = 1.0f;
    float m_triggerOnTime = 0.0f;
};

class IntegratorOrDifferentiatorEntityData : public EntityData
{
    KM_REFLECTED_CLASS(IntegratorOrDifferentiatorEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_ClientAndServer;
    EntityUpdateOrder m_updatePass = EntityUpdateOrder_Async; // stored under this name and type
    float m_input = 0.0f;
    float m_maxValue = 100.0f;
    float m_minValue = -100.0f;
    bool m_bounded = true;
};

class BoolEntityData : public EntityData
{
    KM_REFLECTED_CLASS(BoolEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Server;
    bool m_defaultValue = false;
};

class IntEntityData : public EntityData
{
    KM_REFLECTED_CLASS(IntEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Server;
    int32_t m_defaultValue = 0;
    int32_t m_incDecValue = 1;
};

class FloatEntityData : public EntityData
{
    KM_REFLECTED_CLASS(FloatEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Server;
    float m_defaultValue = 0.0f;
    float m_incDecValue = 1.0f;
};

using NameHashList = qvstl::fixed_vector<uint32_t, 8, true, ContainerAllocator>;

// |select| mod count, the magnitude taken as unsigned so INT32_MIN has one.
uint32_t wrapSelect(int32_t select, uint32_t count);

// The three hubs: "In0" ... "In<n-1>" (n = InputCount held to 1..100) to "Out".
template <class T, class Data> class HubEntity : public LogicEntity<Data>
{
public:
    static constexpr int32_t kMaxInputs = 100;

    HubEntity(const EntityCreationInfo& info, Data* data);
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;

    uint32_t inputCount() const { return uint32_t(m_inputs.size()); }
    uint32_t selected() const { return m_selected; }

private:
    uint32_t selection() const;

    ListenerList* m_out = nullptr;
    NameHashList m_inputs;
    uint32_t m_selected = 0;
};

class BoolHubEntity : public HubEntity<bool, BoolHubEntityData>
{
    KM_REFLECTED_CLASS(BoolHubEntity)
public:
    using HubEntity::HubEntity;
};
class IntHubEntity : public HubEntity<int32_t, IntHubEntityData>
{
    KM_REFLECTED_CLASS(IntHubEntity)
public:
    using HubEntity::HubEntity;
};
class FloatHubEntity : public HubEntity<float, FloatHubEntityData>
{
    KM_REFLECTED_CLASS(FloatHubEntity)
public:
    using HubEntity::HubEntity;
};

class CompareEntity : public LogicEntity<CompareEntityData>
{
    KM_REFLECTED_CLASS(CompareEntity)
public:
    CompareEntity(const EntityCreationInfo& info, CompareEntityData* data);
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;

private:
    ListenerList* m_out = nullptr;
    bool m_last = false;
};

class MathOpEntity : public LogicEntity<MathOpEntityData>
{
    KM_REFLECTED_CLASS(MathOpEntity)
public:
    // Divisors nearer 0 than this become this, with their sign.
    static constexpr float kMinDivisor = 0.000001f;

    MathOpEntity(const EntityCreationInfo& info, MathOpEntityData* data);
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;
    // The chain applied strictly left to right.
    float evaluate() const;

private:
    ListenerList* m_out = nullptr;
    qvstl::fixed_vector<uint32_t, 32, true, ContainerAllocator> m_inputs;
};

// The boolean functions: each recomputes "Out" from all its inputs on any change.
template <class Data> class BoolFunctionEntity : public LogicEntity<Data>
{
public:
    BoolFunctionEntity(const EntityCreationInfo& info, Data* data) : LogicEntity<Data>(info, data)
    {
    }
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override
    {
        (void)event;
        LogicEntityBase::writeOutput(m_out, compute());
    }

protected:
    void createOut() { m_out = this->createOutput(fieldNameHash("Out"), compute(), true); }
    virtual bool compute() const = 0;
    ListenerList* m_out = nullptr;
};

class NotEntity : public BoolFunctionEntity<NotEntityData>
{
    KM_REFLECTED_CLASS(NotEntity)
public:
    NotEntity(const EntityCreationInfo& info, NotEntityData* data);

protected:
    bool compute() const override;
};
class AndEntity : public BoolFunctionEntity<AndEntityData>
{
    KM_REFLECTED_CLASS(AndEntity)
public:
    AndEntity(const EntityCreationInfo& info, AndEntityData* data);

protected:
    bool compute() const override;
};
class OrEntity : public BoolFunctionEntity<OrEntityData>
{
    KM_REFLECTED_CLASS(OrEntity)
public:
    OrEntity(const EntityCreationInfo& info, OrEntityData* data);

protected:
    bool compute() const override;
};
class XorEntity : public BoolFunctionEntity<XorEntityData>
{
    KM_REFLECTED_CLASS(XorEntity)
public:
    XorEntity(const EntityCreationInfo& info, XorEntityData* data);

protected:
    bool compute() const override;
};
class Or4Entity : public BoolFunctionEntity<Or4EntityData>
{
    KM_REFLECTED_CLASS(Or4Entity)
public:
    Or4Entity(const EntityCreationInfo& info, Or4EntityData* data);

protected:
    bool compute() const override;
};

class PropertyCastEntity : public LogicEntity<PropertyCastEntityData>
{
    KM_REFLECTED_CLASS(PropertyCastEntity)
public:
    PropertyCastEntity(const EntityCreationInfo& info, PropertyCastEntityData* data);
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;

private:
    void write(float asFloat, int32_t asInt, bool asBool);

    ListenerList* m_castToBool = nullptr;
    ListenerList* m_castToInt = nullptr;
    ListenerList* m_castToFloat = nullptr;
};

class PropertyGateEntity : public LogicEntity<PropertyGateEntityData>
{
    KM_REFLECTED_CLASS(PropertyGateEntity)
public:
    PropertyGateEntity(const EntityCreationInfo& info, PropertyGateEntityData* data);
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;
    void onEvent(EntityEvent& event) override;

private:
    bool m_open;
    bool m_bool = false;
    int32_t m_int = 0;
    float m_float = 0.0f;
    Vec3 m_vec3{};
    Vec4 m_vec4{};
    LinearTransform m_transform = LinearTransform::identity();
    ListenerList* m_boolOut = nullptr;
    ListenerList* m_intOut = nullptr;
    ListenerList* m_floatOut = nullptr;
    ListenerList* m_vec3Out = nullptr;
    ListenerList* m_vec4Out = nullptr;
    ListenerList* m_transformOut = nullptr;
};

class SwitchPropertyStringEntity : public LogicEntity<SwitchPropertyStringEntityData>
{
    KM_REFLECTED_CLASS(SwitchPropertyStringEntity)
public:
    SwitchPropertyStringEntity(const EntityCreationInfo& info,
                               SwitchPropertyStringEntityData* data);
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;
    void onEvent(EntityEvent& event) override;

private:
    const char* inputText(uint32_t index) const;

    ListenerList* m_out = nullptr;
    qvstl::fixed_vector<uint32_t, 32, true, ContainerAllocator> m_inputs;
};

class StopWatchEntity : public LogicEntity<StopWatchEntityData>
{
    KM_REFLECTED_CLASS(StopWatchEntity)
public:
    StopWatchEntity(const EntityCreationInfo& info, StopWatchEntityData* data);
    ~StopWatchEntity() override;
    void onEvent(EntityEvent& event) override;
    // One updater step.
    void step(float deltaTime);
    float time() const { return m_time; }
    // The realm's "StopWatchEntity" updater (null before the first stop watch of the realm).
    static EntityListUpdater* updater(uint32_t realm);

private:
    float m_time = 0.0f;
    ListenerList* m_timeOut = nullptr;
};

class IntegratorOrDifferentiatorEntity : public LogicEntity<IntegratorOrDifferentiatorEntityData>
{
    KM_REFLECTED_CLASS(IntegratorOrDifferentiatorEntity)
public:
    IntegratorOrDifferentiatorEntity(const EntityCreationInfo& info,
                                     IntegratorOrDifferentiatorEntityData* data);
    ~IntegratorOrDifferentiatorEntity() override;
    void onEvent(EntityEvent& event) override;
    void step(float deltaTime);
    float integrated() const { return m_integrated; }
    static EntityListUpdater* updater(uint32_t realm);

private:
    float m_integrated = 0.0f;
    ListenerList* m_integratedOut = nullptr;
    ListenerList* m_differentiatedOut = nullptr;
};

// The value holders: the value lives in the "Value" output cell, so without a connection of
// that output they hold nothing and events change nothing.
template <class T, class Data> class ValueEntity : public LogicEntity<Data>
{
public:
    ValueEntity(const EntityCreationInfo& info, Data* data) : LogicEntity<Data>(info, data) {}
    // Attaches, then creates "Value" from DefaultValue or, for a ghost copy, from the stream.
    void onCreate(const EntityCreationInfo& info) override;
    void writeGhost(GhostStreamWriter& writer) const;
    // The stored value (DefaultValue without a cell).
    T value() const;

protected:
    void write(T value) { LogicEntityBase::writeOutput(m_value, value); }
    ListenerList* m_value = nullptr;
};

class BoolEntity : public ValueEntity<bool, BoolEntityData>
{
    KM_REFLECTED_CLASS(BoolEntity)
public:
    using ValueEntity::ValueEntity;
    void onEvent(EntityEvent& event) override;
};
class IntEntity : public ValueEntity<int32_t, IntEntityData>
{
    KM_REFLECTED_CLASS(IntEntity)
public:
    using ValueEntity::ValueEntity;
    void onEvent(EntityEvent& event) override;
};
class FloatEntity : public ValueEntity<float, FloatEntityData>
{
    KM_REFLECTED_CLASS(FloatEntity)
public:
    using ValueEntity::ValueEntity;
    void onEvent(EntityEvent& event) override;
};

} // namespace km
