// Logic entities that turn events into events: delays, count-downs, random choices, switches,
// gates, selections, variation switches, boolean edges and comparisons.
//
// Forwarding passes the incoming event object on under another id; a copy is a clone of it,
// released after the send; a new event carries only its id. Delay timers live in the realm's
// DelayTimerUpdater; the entities hold only their counters, and destroying one cancels its
// timers first.
#pragma once

#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/EntityUpdater.h"
#include "Engine/Entity/Logic/LogicEntity.h"

#include <cstdint>

namespace km
{

class GhostStreamWriter;

namespace LogicNames
{
constexpr int32_t OnSuccess = int32_t(fieldNameHash("OnSuccess"));
constexpr int32_t OnFail = int32_t(fieldNameHash("OnFail"));
constexpr int32_t OnReachedZero = int32_t(fieldNameHash("OnReachedZero"));
constexpr int32_t NextOut = int32_t(fieldNameHash("NextOut"));
constexpr int32_t SetVariation1 = int32_t(fieldNameHash("SetVariation1"));
constexpr int32_t SetVariation2 = int32_t(fieldNameHash("SetVariation2"));
constexpr int32_t ToggleCurrent = int32_t(fieldNameHash("ToggleCurrent"));
constexpr int32_t OnCurrentChanged = int32_t(fieldNameHash("OnCurrentChanged"));
constexpr uint32_t CurrentVariation = fieldNameHash("CurrentVariation");
constexpr int32_t OnTrue = int32_t(fieldNameHash("OnTrue"));
constexpr int32_t OnFalse = int32_t(fieldNameHash("OnFalse"));
constexpr int32_t ALessB = int32_t(fieldNameHash("A<B"));
constexpr int32_t ALessEqualB = int32_t(fieldNameHash("A<=B"));
constexpr int32_t AEqualB = int32_t(fieldNameHash("A=B"));
constexpr int32_t ANotEqualB = int32_t(fieldNameHash("A!=B"));
constexpr int32_t AGreaterB = int32_t(fieldNameHash("A>B"));
constexpr int32_t AGreaterEqualB = int32_t(fieldNameHash("A>=B"));
// Content names the count-down event by its hash alone.
constexpr int32_t CountDown = 0x6ddf1cd0;
} // namespace LogicNames

class DelayEntityData : public EntityData
{
    KM_REFLECTED_CLASS(DelayEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    float m_delay = 0.0f;
    Realm m_realm = Realm_Client;
    bool m_autoStart = false;
    bool m_runOnce = false;
    bool m_removeDuplicateEvents = true;
};

class RandomDelayEntityData : public EntityData
{
    KM_REFLECTED_CLASS(RandomDelayEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    float m_minDelay = 0.0f;
    float m_maxDelay = 0.0f;
    Realm m_realm = Realm_Client;
    bool m_autoStart = false;
    bool m_runOnce = false;
};

class CountDownEntityData : public EntityData
{
    KM_REFLECTED_CLASS(CountDownEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    int32_t m_startValue = 2;
    Realm m_realm = Realm_Client;
    bool m_runOnce = true;
};

class RandomEventEntityData : public EntityData
{
    KM_REFLECTED_CLASS(RandomEventEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Client;
    int32_t m_probability = 50;
    bool m_randomizeFirstOnly = false;
    bool m_autoStart = false;
};

class RandomMultiEventEntityData : public EntityData
{
    KM_REFLECTED_CLASS(RandomMultiEventEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Server;
    Array<float> m_randomEventWeight;
    bool m_uniformDistribution = true;
    bool m_resetOutputsWhenAllHasTriggered = true;
    bool m_disableOutputOnTrigger = false;
};

class EventSwitchEntityData : public EntityData
{
    KM_REFLECTED_CLASS(EventSwitchEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Server;
    uint32_t m_outEvents = 0;
    bool m_autoIncrement = false;
};

class EventAndGateEntityData : public EntityData
{
    KM_REFLECTED_CLASS(EventAndGateEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Server;
    uint32_t m_eventCount = 2;
};

class EventGateEntityData : public EntityData
{
    KM_REFLECTED_CLASS(EventGateEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Server;
    bool m_default = true;
};

class SelectEventEntityData : public EntityData
{
    KM_REFLECTED_CLASS(SelectEventEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Server;
    Array<CString> m_events;
};

class ObjectVariationSwitchEntityData : public EntityData
{
    KM_REFLECTED_CLASS(ObjectVariationSwitchEntityData)
public:
    RefPtr<ObjectVariation> m_variation1;
    RefPtr<ObjectVariation> m_variation2;
};

class BoolToEventEntityData : public EntityData
{
    KM_REFLECTED_CLASS(BoolToEventEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Server;
    bool m_value = false;
    bool m_initalEvent = false; // the stored name is spelt so
};

class ProfileEntityData : public EntityData
{
    KM_REFLECTED_CLASS(ProfileEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Server;
    CString m_profileName;
};

class CompareBoolEntityData : public EntityData
{
    KM_REFLECTED_CLASS(CompareBoolEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Server;
    bool m_bool = false;
};

class CompareIntEntityData : public EntityData
{
    KM_REFLECTED_CLASS(CompareIntEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Server;
    int32_t m_a = 0;
    int32_t m_b = 0;
};

class CompareFloatEntityData : public EntityData
{
    KM_REFLECTED_CLASS(CompareFloatEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_Server;
    float m_a = 0.0f;
    float m_b = 0.0f;
};

class DelayEntity : public LogicEntity<DelayEntityData>
{
    KM_REFLECTED_CLASS(DelayEntity)
public:
    static constexpr uint8_t kCountMask = 0x7f;
    static constexpr uint8_t kTriggered = 0x80;
    // The counter's 7 bits hold this many live timers; further ones are refused.
    static constexpr uint8_t kMaxTimers = 127;

    DelayEntity(const EntityCreationInfo& info, DelayEntityData* data);
    ~DelayEntity() override;

    void onEvent(EntityEvent& event) override;
    // Restores the pending timers from a ghost stream, or starts by itself with AutoStart.
    void init(const EntityInitInfo& info) override;
    void writeGhost(GhostStreamWriter& writer) const;

    uint8_t state() const { return m_state; }

private:
    float delay() const;
    void schedule(const EntityEvent& event);
    void cancel(bool all);

    uint8_t m_state = 0;
};

class RandomDelayEntity : public LogicEntity<RandomDelayEntityData>
{
    KM_REFLECTED_CLASS(RandomDelayEntity)
public:
    static constexpr uint8_t kPending = 0x1;
    static constexpr uint8_t kTriggered = 0x2;

    RandomDelayEntity(const EntityCreationInfo& info, RandomDelayEntityData* data);
    ~RandomDelayEntity() override;

    void onEvent(EntityEvent& event) override;
    void init(const EntityInitInfo& info) override;
    void writeGhost(GhostStreamWriter& writer) const;

    uint8_t state() const { return m_state; }

private:
    void schedule(const EntityEvent& event);
    void scheduleFor(const EntityEvent& event, float seconds);

    uint8_t m_state = 0;
};

class CountDownEntity : public LogicEntity<CountDownEntityData>
{
    KM_REFLECTED_CLASS(CountDownEntity)
public:
    CountDownEntity(const EntityCreationInfo& info, CountDownEntityData* data);
    void onEvent(EntityEvent& event) override;
    int32_t counter() const { return m_counter; }

private:
    int32_t m_counter;
};

class RandomEventEntity : public LogicEntity<RandomEventEntityData>
{
    KM_REFLECTED_CLASS(RandomEventEntity)
public:
    RandomEventEntity(const EntityCreationInfo& info, RandomEventEntityData* data);
    void onEvent(EntityEvent& event) override;
    void init(const EntityInitInfo& info) override;

private:
    bool roll() const;
    void decide();

    uint8_t m_stored = 0;
};

class RandomMultiEventEntity : public LogicEntity<RandomMultiEventEntityData>
{
    KM_REFLECTED_CLASS(RandomMultiEventEntity)
public:
    RandomMultiEventEntity(const EntityCreationInfo& info, RandomMultiEventEntityData* data);
    void onEvent(EntityEvent& event) override;

private:
    Array<uint8_t> m_triggered;
};

class EventSwitchEntity : public LogicEntity<EventSwitchEntityData>
{
    KM_REFLECTED_CLASS(EventSwitchEntity)
public:
    EventSwitchEntity(const EntityCreationInfo& info, EventSwitchEntityData* data)
        : LogicEntity(info, data)
    {
    }
    void onEvent(EntityEvent& event) override;
    uint32_t index() const { return m_index; }

private:
    void advance();
    uint32_t m_index = 0;
};

class EventAndGateEntity : public LogicEntity<EventAndGateEntityData>
{
    KM_REFLECTED_CLASS(EventAndGateEntity)
public:
    static constexpr uint32_t kMaxInputs = 16;

    // An EventCount above 16 is held to 16 inputs.
    EventAndGateEntity(const EntityCreationInfo& info, EventAndGateEntityData* data);
    void onEvent(EntityEvent& event) override;

private:
    uint32_t m_inputCount;
    uint32_t m_remaining;
    uint8_t m_received[kMaxInputs] = {};
};

class EventGateEntity : public LogicEntity<EventGateEntityData>
{
    KM_REFLECTED_CLASS(EventGateEntity)
public:
    EventGateEntity(const EntityCreationInfo& info, EventGateEntityData* data)
        : LogicEntity(info, data), m_open(data->m_default)
    {
    }
    void onEvent(EntityEvent& event) override;

private:
    bool m_open;
};

class SelectEventEntity : public LogicEntity<SelectEventEntityData>
{
    KM_REFLECTED_CLASS(SelectEventEntity)
public:
    SelectEventEntity(const EntityCreationInfo& info, SelectEventEntityData* data)
        : LogicEntity(info, data)
    {
    }
    void onEvent(EntityEvent& event) override;
    uint32_t selected() const { return m_selected; }

private:
    uint32_t m_selected = 0;
};

class ObjectVariationSwitchEntity : public LogicEntity<ObjectVariationSwitchEntityData>
{
    KM_REFLECTED_CLASS(ObjectVariationSwitchEntity)
public:
    ObjectVariationSwitchEntity(const EntityCreationInfo& info,
                                ObjectVariationSwitchEntityData* data);
    void onEvent(EntityEvent& event) override;

private:
    void write(ObjectVariation* variation);

    ListenerList* m_currentVariation = nullptr;
    uint8_t m_current = 0;
};

class BoolToEventEntity : public LogicEntity<BoolToEventEntityData>
{
    KM_REFLECTED_CLASS(BoolToEventEntity)
public:
    BoolToEventEntity(const EntityCreationInfo& info, BoolToEventEntityData* data)
        : LogicEntity(info, data)
    {
    }
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;
    void init(const EntityInitInfo& info) override;

private:
    uint8_t m_stored = 0;
};

class ProfileEntity : public LogicEntity<ProfileEntityData>
{
    KM_REFLECTED_CLASS(ProfileEntity)
public:
    using LogicEntity::LogicEntity;
    void onEvent(EntityEvent& event) override;
};

class CompareBoolEntity : public LogicEntity<CompareBoolEntityData>
{
    KM_REFLECTED_CLASS(CompareBoolEntity)
public:
    using LogicEntity::LogicEntity;
    void onEvent(EntityEvent& event) override;
};

class CompareIntEntity : public LogicEntity<CompareIntEntityData>
{
    KM_REFLECTED_CLASS(CompareIntEntity)
public:
    using LogicEntity::LogicEntity;
    void onEvent(EntityEvent& event) override;
};

class CompareFloatEntity : public LogicEntity<CompareFloatEntityData>
{
    KM_REFLECTED_CLASS(CompareFloatEntity)
public:
    using LogicEntity::LogicEntity;
    void onEvent(EntityEvent& event) override;
};

} // namespace km
