// The event logic entities.
#include "Engine/Entity/Logic/EventLogicEntities.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Entity/GhostStream.h"

#include <cstring>

namespace km
{

KM_CLASS(DelayEntityData, EntityData, EntityLogic,
         KM_FIELD(m_delay, "Delay") KM_FIELD(m_realm, "Realm") KM_FIELD(m_autoStart, "AutoStart")
             KM_FIELD(m_runOnce, "RunOnce")
                 KM_FIELD(m_removeDuplicateEvents, "RemoveDuplicateEvents"))
KM_CLASS(RandomDelayEntityData, EntityData, EntityLogic,
         KM_FIELD(m_minDelay, "MinDelay") KM_FIELD(m_maxDelay, "MaxDelay")
             KM_FIELD(m_realm, "Realm") KM_FIELD(m_autoStart, "AutoStart")
                 KM_FIELD(m_runOnce, "RunOnce"))
KM_CLASS(CountDownEntityData, EntityData, EntityLogic,
         KM_FIELD(m_startValue, "StartValue") KM_FIELD(m_realm, "Realm")
             KM_FIELD(m_runOnce, "RunOnce"))
KM_CLASS(RandomEventEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_probability, "Probability")
             KM_FIELD(m_randomizeFirstOnly, "RandomizeFirstOnly")
                 KM_FIELD(m_autoStart, "AutoStart"))
KM_CLASS(RandomMultiEventEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_randomEventWeight, "RandomEventWeight")
             KM_FIELD(m_uniformDistribution, "UniformDistribution")
                 KM_FIELD(m_resetOutputsWhenAllHasTriggered, "ResetOutputsWhenAllHasTriggered")
                     KM_FIELD(m_disableOutputOnTrigger, "DisableOutputOnTrigger"))
KM_CLASS(EventSwitchEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_outEvents, "OutEvents")
             KM_FIELD(m_autoIncrement, "AutoIncrement"))
KM_CLASS(EventAndGateEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_eventCount, "EventCount"))
KM_CLASS(EventGateEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_default, "Default"))
KM_CLASS(SelectEventEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_events, "Events"))
KM_CLASS(ObjectVariationSwitchEntityData, EntityData, EntityLogic,
         KM_FIELD(m_variation1, "Variation1") KM_FIELD(m_variation2, "Variation2"))
KM_CLASS(BoolToEventEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_value, "Value")
             KM_FIELD(m_initalEvent, "InitalEvent"))
KM_CLASS(ProfileEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_profileName, "ProfileName"))
KM_CLASS(CompareBoolEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_bool, "Bool"))
KM_CLASS(CompareIntEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_a, "A") KM_FIELD(m_b, "B"))
KM_CLASS(CompareFloatEntityData, EntityData, EntityLogic,
         KM_FIELD(m_realm, "Realm") KM_FIELD(m_a, "A") KM_FIELD(m_b, "B"))

KM_CLASS(DelayEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(RandomDelayEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(CountDownEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(RandomEventEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(RandomMultiEventEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(EventSwitchEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(EventAndGateEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(EventGateEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(SelectEventEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(ObjectVariationSwitchEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(BoolToEventEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(ProfileEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(CompareBoolEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(CompareIntEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(CompareFloatEntity, LogicEntityBase, EntityLogic, )

namespace
{

uint32_t floatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float bitsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Writes the entity's timers of the updater (remaining seconds as raw bits, then the event).
void writeTimers(const DelayTimerUpdater* updater, const Entity* entity, GhostStreamWriter& writer,
                 bool firstOnly)
{
    if (!updater)
        return;
    for (uint32_t i = 0; i < updater->timerCount(); ++i)
    {
        if (updater->timerEntity(i) != entity)
            continue;
        writer.writeUInt32(floatBits(updater->timerRemaining(i)));
        writer.writeEvent(updater->timerEvent(i));
        if (firstOnly)
            return;
    }
}

// Reads one timer (seconds, event) from the stream; false when the stream holds none.
bool readTimer(GhostStreamReader& reader, Allocator* allocator, float& seconds, EntityEvent*& event)
{
    seconds = bitsFloat(reader.readUInt32());
    event = reader.overflowed() ? nullptr : reader.readEvent(allocator);
    if (event && !reader.overflowed())
        return true;
    if (event)
    {
        event->~EntityEvent();
        allocator->free(event);
        event = nullptr;
    }
    return false;
}

void releaseEvent(EntityEvent* event, Allocator* allocator)
{
    event->~EntityEvent();
    allocator->free(event);
}

// One copy of the incoming event sent under each id in turn, each delivered before the next.
void sendCopies(EntityBus* bus, DataContainer* data, Allocator* allocator, const EntityEvent& event,
                const int32_t* ids, uint32_t count)
{
    if (!bus || count == 0)
        return;
    EntityEvent* copy = event.clone(allocator);
    if (!copy)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        copy->m_id = ids[i];
        bus->sendEvent(data, *copy);
    }
    releaseEvent(copy, allocator);
}

} // namespace

// ---- DelayEntity

DelayEntity::DelayEntity(const EntityCreationInfo& info, DelayEntityData* data)
    : LogicEntity(info, data)
{
}

DelayEntity::~DelayEntity()
{
    if (DelayTimerUpdater* updater =
            DelayTimerUpdater::find(int32_t(realm()), DelayTimerUpdater::Kind_Delay))
        updater->cancel(this, true);
}

float DelayEntity::delay() const
{
    return input(fieldNameHash("Delay"), data()->m_delay);
}

void DelayEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == LogicNames::In)
    {
        if (input(fieldNameHash("RunOnce"), data()->m_runOnce) && (m_state & kTriggered))
            return;
        m_state |= kTriggered;
        if (delay() > 0.0f)
            schedule(event);
        else
            forward(LogicNames::Out, event);
    }
    else if (event.m_id == LogicNames::Restart)
    {
        if (delay() > 0.0f)
        {
            cancel(!input(fieldNameHash("RemoveDuplicateEvents"), data()->m_removeDuplicateEvents));
            schedule(event);
        }
        else
            forward(LogicNames::Out, event);
    }
}

void DelayEntity::schedule(const EntityEvent& event)
{
    if ((m_state & kCountMask) != 0 &&
        input(fieldNameHash("RemoveDuplicateEvents"), data()->m_removeDuplicateEvents))
        cancel(false);
    // A full counter would wrap to 0 and hide every live timer: refuse the timer instead.
    if ((m_state & kCountMask) >= kMaxTimers)
        return;
    m_state = uint8_t((m_state & kTriggered) | ((m_state & kCountMask) + 1));
    DelayTimerUpdater* updater =
        DelayTimerUpdater::get(int32_t(realm()), DelayTimerUpdater::Kind_Delay);
    if (!updater || !updater->schedule(this, &m_state, delay(), event))
        m_state = uint8_t((m_state & kTriggered) | ((m_state & kCountMask) - 1));
}

void DelayEntity::cancel(bool all)
{
    if ((m_state & kCountMask) == 0 || !(delay() > 0.0f))
        return;
    if (DelayTimerUpdater* updater =
            DelayTimerUpdater::find(int32_t(realm()), DelayTimerUpdater::Kind_Delay))
        updater->cancel(this, all);
}

void DelayEntity::init(const EntityInitInfo& info)
{
    LogicEntity::init(info);
    if (GhostStreamReader* reader = info.ghostReader)
    {
        const uint8_t stored = reader->readUInt8();
        // Only the timers actually restored are counted, so the counter never names a timer
        // that does not exist.
        m_state = uint8_t(stored & kTriggered);
        const uint32_t count = stored & kCountMask;
        if (reader->overflowed())
            return;
        Allocator* allocator = ownerAllocator();
        DelayTimerUpdater* updater = nullptr;
        for (uint32_t i = 0; i < count; ++i)
        {
            float seconds;
            EntityEvent* event;
            if (!readTimer(*reader, allocator, seconds, event))
                return;
            if (!updater)
                updater = DelayTimerUpdater::get(int32_t(realm()), DelayTimerUpdater::Kind_Delay);
            m_state = uint8_t(m_state + 1);
            if (!updater || !updater->schedule(this, &m_state, seconds, *event))
                m_state = uint8_t(m_state - 1);
            releaseEvent(event, allocator);
        }
        return;
    }
    if (input(fieldNameHash("AutoStart"), data()->m_autoStart))
    {
        schedule(EntityEvent(0));
        m_state |= kTriggered;
    }
}

void DelayEntity::writeGhost(GhostStreamWriter& writer) const
{
    writer.beginCompare((m_state & kTriggered) != 0);
    writer.writeUInt8(m_state);
    writeTimers(DelayTimerUpdater::find(int32_t(realm()), DelayTimerUpdater::Kind_Delay), this,
                writer, false);
    writer.endCompare();
}

// ---- RandomDelayEntity

RandomDelayEntity::RandomDelayEntity(const EntityCreationInfo& info, RandomDelayEntityData* data)
    : LogicEntity(info, data)
{
}

RandomDelayEntity::~RandomDelayEntity()
{
    if (m_state & kPending)
        if (DelayTimerUpdater* updater =
                DelayTimerUpdater::find(int32_t(realm()), DelayTimerUpdater::Kind_RandomDelay))
            updater->cancel(this, false);
}

void RandomDelayEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == LogicNames::In)
    {
        if (input(fieldNameHash("RunOnce"), data()->m_runOnce) && (m_state & kTriggered))
            return;
        schedule(event);
        m_state |= kTriggered;
    }
    else if (event.m_id == LogicNames::Restart)
        schedule(event); // schedule cancels the pending timer first
}

void RandomDelayEntity::schedule(const EntityEvent& event)
{
    const float low = input(fieldNameHash("MinDelay"), data()->m_minDelay);
    const float high = input(fieldNameHash("MaxDelay"), data()->m_maxDelay);
    scheduleFor(event, freshRandom().nextFloatRange(low, high));
}

void RandomDelayEntity::scheduleFor(const EntityEvent& event, float seconds)
{
    if (m_state & kPending)
        if (DelayTimerUpdater* updater =
                DelayTimerUpdater::find(int32_t(realm()), DelayTimerUpdater::Kind_RandomDelay))
            updater->cancel(this, false);
    m_state |= kPending;
    DelayTimerUpdater* updater =
        DelayTimerUpdater::get(int32_t(realm()), DelayTimerUpdater::Kind_RandomDelay);
    if (!updater || !updater->schedule(this, &m_state, seconds, event))
        m_state &= uint8_t(~kPending);
}

void RandomDelayEntity::init(const EntityInitInfo& info)
{
    LogicEntity::init(info);
    if (GhostStreamReader* reader = info.ghostReader)
    {
        const uint8_t stored = reader->readUInt8();
        m_state = uint8_t(stored & kTriggered);
        if (reader->overflowed() || !(stored & kPending))
            return;
        Allocator* allocator = ownerAllocator();
        float seconds;
        EntityEvent* event;
        if (!readTimer(*reader, allocator, seconds, event))
            return;
        scheduleFor(*event, seconds);
        releaseEvent(event, allocator);
        return;
    }
    if (input(fieldNameHash("AutoStart"), data()->m_autoStart))
        schedule(EntityEvent(0));
}

void RandomDelayEntity::writeGhost(GhostStreamWriter& writer) const
{
    writer.beginCompare((m_state & kTriggered) != 0);
    writer.writeUInt8(m_state);
    if (m_state & kPending)
        writeTimers(DelayTimerUpdater::find(int32_t(realm()), DelayTimerUpdater::Kind_RandomDelay),
                    this, writer, true);
    writer.endCompare();
}

// ---- CountDownEntity

CountDownEntity::CountDownEntity(const EntityCreationInfo& info, CountDownEntityData* data)
    : LogicEntity(info, data), m_counter(data->m_startValue)
{
}

void CountDownEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == LogicNames::Reset)
        m_counter = data()->m_startValue;
    else if (event.m_id == LogicNames::CountDown)
    {
        const int32_t before = m_counter;
        // Below INT32_MIN the counter stays put rather than wrapping round to a firing value.
        if (m_counter != INT32_MIN)
            --m_counter;
        if (before == 1)
        {
            sendEvent(LogicNames::OnReachedZero);
            if (!input(fieldNameHash("RunOnce"), data()->m_runOnce))
                m_counter = data()->m_startValue;
        }
    }
}

// ---- RandomEventEntity

RandomEventEntity::RandomEventEntity(const EntityCreationInfo& info, RandomEventEntityData* data)
    : LogicEntity(info, data)
{
    if (input(fieldNameHash("RandomizeFirstOnly"), data->m_randomizeFirstOnly))
        m_stored = roll() ? 1 : 0;
}

bool RandomEventEntity::roll() const
{
    return freshRandom().nextInt(0, 100) <
           input(fieldNameHash("Probability"), data()->m_probability);
}

void RandomEventEntity::decide()
{
    bool outcome;
    if (input(fieldNameHash("RandomizeFirstOnly"), data()->m_randomizeFirstOnly))
    {
        outcome = m_stored != 0;
        m_stored = outcome ? 0 : 1;
    }
    else
        outcome = roll();
    sendEvent(outcome ? LogicNames::OnSuccess : LogicNames::OnFail);
}

void RandomEventEntity::onEvent(EntityEvent& event)
{
    (void)event;
    decide();
}

void RandomEventEntity::init(const EntityInitInfo& info)
{
    LogicEntity::init(info);
    if (input(fieldNameHash("AutoStart"), data()->m_autoStart))
        decide();
}

// ---- RandomMultiEventEntity

RandomMultiEventEntity::RandomMultiEventEntity(const EntityCreationInfo& info,
                                               RandomMultiEventEntityData* data)
    : LogicEntity(info, data)
{
    m_triggered.insertFill(m_triggered.end(), data->m_randomEventWeight.size(), uint8_t(0));
}

void RandomMultiEventEntity::onEvent(EntityEvent& event)
{
    Random random = freshRandom();
    const Array<float>& weights = data()->m_randomEventWeight;
    const uint32_t n = weights.size() < m_triggered.size() ? weights.size() : m_triggered.size();
    const bool disable =
        input(fieldNameHash("DisableOutputOnTrigger"), data()->m_disableOutputOnTrigger);
    uint32_t eligibleCount = n;
    if (disable)
    {
        eligibleCount = 0;
        for (uint32_t i = 0; i < n; ++i)
            eligibleCount += m_triggered[i] == 0 ? 1 : 0;
        if (eligibleCount == 0)
        {
            if (!input(fieldNameHash("ResetOutputsWhenAllHasTriggered"),
                       data()->m_resetOutputsWhenAllHasTriggered))
                return;
            for (uint32_t i = 0; i < n; ++i)
                m_triggered[i] = 0;
            eligibleCount = n;
        }
    }
    if (n == 0)
        return;
    auto eligible = [&](uint32_t i) { return !disable || m_triggered[i] == 0; };
    int32_t picked = -1;
    if (input(fieldNameHash("UniformDistribution"), data()->m_uniformDistribution))
    {
        float r = random.nextFloatRange(0.0f, 100.0f);
        const float share = 100.0f / float(eligibleCount);
        for (uint32_t i = 0; i < n && picked < 0; ++i)
        {
            if (!eligible(i))
                continue;
            if (r <= share)
                picked = int32_t(i);
            else
                r -= share;
        }
    }
    else
    {
        float sum = 0.0f;
        for (uint32_t i = 0; i < n; ++i)
            if (eligible(i))
                sum += weights[i];
        float r = random.nextFloatRange(0.0f, sum);
        for (uint32_t i = 0; i < n && picked < 0; ++i)
        {
            if (!eligible(i))
                continue;
            if (weights[i] >= r)
                picked = int32_t(i);
            else
                r -= weights[i];
        }
    }
    if (picked < 0)
        return;
    sendCopy(int32_t(indexedNameHash("Out", picked)), event);
    if (disable)
        m_triggered[uint32_t(picked)] = 1;
}

// ---- EventSwitchEntity

void EventSwitchEntity::advance()
{
    const uint32_t count = input(fieldNameHash("OutEvents"), data()->m_outEvents);
    m_index = m_index + 1 == count ? 0 : m_index + 1;
}

void EventSwitchEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == LogicNames::In)
    {
        sendCopy(int32_t(indexedNameHash("Out", int32_t(m_index))), event);
        if (input(fieldNameHash("AutoIncrement"), data()->m_autoIncrement))
            advance();
    }
    else if (event.m_id == LogicNames::NextOut)
        advance();
    else if (event.m_id == LogicNames::Reset)
        m_index = 0;
}

// ---- EventAndGateEntity

EventAndGateEntity::EventAndGateEntity(const EntityCreationInfo& info, EventAndGateEntityData* data)
    : LogicEntity(info, data),
      m_inputCount(data->m_eventCount < kMaxInputs ? data->m_eventCount : kMaxInputs),
      m_remaining(m_inputCount)
{
}

void EventAndGateEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == LogicNames::Reset)
    {
        m_remaining = m_inputCount;
        for (uint32_t i = 0; i < m_inputCount; ++i)
            m_received[i] = 0;
        return;
    }
    for (uint32_t i = 0; i < m_inputCount; ++i)
    {
        if (int32_t(numberedInputHash(i)) != event.m_id || m_received[i] != 0)
            continue;
        m_received[i] = 1;
        if (--m_remaining == 0)
            sendEvent(LogicNames::Out);
        return;
    }
}

// ---- EventGateEntity

void EventGateEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == LogicNames::In)
    {
        if (m_open)
            forward(LogicNames::Out, event);
    }
    else if (event.m_id == LogicNames::Close)
        m_open = false;
    else if (event.m_id == LogicNames::Open)
        m_open = true;
}

// ---- SelectEventEntity

void SelectEventEntity::onEvent(EntityEvent& event)
{
    const Array<CString>& events = data()->m_events;
    if (event.m_id == LogicNames::In)
    {
        if (m_selected < events.size())
            sendCopy(int32_t(fieldNameHash(events[m_selected].c_str())), event);
        return;
    }
    for (uint32_t i = 0; i < events.size(); ++i)
        if (int32_t(joinedNameHash("Select", events[i].c_str())) == event.m_id)
        {
            m_selected = i;
            return;
        }
}

// ---- ObjectVariationSwitchEntity

ObjectVariationSwitchEntity::ObjectVariationSwitchEntity(const EntityCreationInfo& info,
                                                         ObjectVariationSwitchEntityData* data)
    : LogicEntity(info, data)
{
    m_currentVariation = readPropertyValue(m_data, int32_t(LogicNames::CurrentVariation),
                                           data->m_variation1.get(), false);
}

void ObjectVariationSwitchEntity::write(ObjectVariation* variation)
{
    if (m_currentVariation)
        m_currentVariation =
            readPropertyValue(m_data, int32_t(LogicNames::CurrentVariation), variation, true);
}

void ObjectVariationSwitchEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == LogicNames::SetVariation1)
    {
        if (m_current != 1)
            return;
        m_current = 0;
        write(data()->m_variation1.get());
    }
    else if (event.m_id == LogicNames::SetVariation2)
    {
        if (m_current != 0)
            return;
        m_current = 1;
        write(data()->m_variation2.get());
    }
    else if (event.m_id == LogicNames::ToggleCurrent)
    {
        write(m_current == 0 ? data()->m_variation2.get() : data()->m_variation1.get());
        m_current = m_current == 0 ? 1 : 0;
    }
    else
        return;
    sendEvent(LogicNames::OnCurrentChanged);
}

// ---- BoolToEventEntity

void BoolToEventEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    if (uint32_t(event->userData) != LogicNames::Value || !event->value)
        return;
    const uint8_t value = *static_cast<const uint8_t*>(event->value) != 0 ? 1 : 0;
    if (value == m_stored)
        return;
    // Stored before sending, so a handler that changes the value again is seen as a change.
    m_stored = value;
    sendEvent(value ? LogicNames::OnTrue : LogicNames::OnFalse);
}

void BoolToEventEntity::init(const EntityInitInfo& info)
{
    LogicEntity::init(info);
    m_stored = input(LogicNames::Value, data()->m_value) ? 1 : 0;
    if (!info.ghostReader && input(fieldNameHash("InitalEvent"), data()->m_initalEvent))
        sendEvent(m_stored ? LogicNames::OnTrue : LogicNames::OnFalse);
}

// ---- ProfileEntity and the comparisons

void ProfileEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == LogicNames::In)
        sendCopy(LogicNames::Out, event);
}

void CompareBoolEntity::onEvent(EntityEvent& event)
{
    const int32_t id =
        input(fieldNameHash("Bool"), data()->m_bool) ? LogicNames::OnTrue : LogicNames::OnFalse;
    sendCopies(m_bus, m_data, ownerAllocator(), event, &id, 1);
}

void CompareIntEntity::onEvent(EntityEvent& event)
{
    const int32_t a = input(fieldNameHash("A"), data()->m_a);
    const int32_t b = input(fieldNameHash("B"), data()->m_b);
    int32_t ids[4];
    uint32_t n = 0;
    ids[n++] = a == b ? LogicNames::AEqualB : LogicNames::ANotEqualB;
    if (a <= b)
        ids[n++] = LogicNames::ALessEqualB;
    ids[n++] = a < b ? LogicNames::ALessB : LogicNames::AGreaterEqualB;
    if (a > b)
        ids[n++] = LogicNames::AGreaterB;
    sendCopies(m_bus, m_data, ownerAllocator(), event, ids, n);
}

void CompareFloatEntity::onEvent(EntityEvent& event)
{
    const double a = input(fieldNameHash("A"), data()->m_a);
    const double b = input(fieldNameHash("B"), data()->m_b);
    int32_t ids[4];
    uint32_t n = 0;
    if (b >= a)
        ids[n++] = LogicNames::ALessEqualB;
    if (b > a)
        ids[n++] = LogicNames::ALessB;
    if (a >= b)
        ids[n++] = LogicNames::AGreaterEqualB;
    if (a > b)
        ids[n++] = LogicNames::AGreaterB;
    sendCopies(m_bus, m_data, ownerAllocator(), event, ids, n);
}

} // namespace km
