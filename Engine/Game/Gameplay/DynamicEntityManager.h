// The realm-neutral base of the managers that keep many small dynamic objects cheap: objects near
// the current view stay live entities, distant ones become dormant records (position, rotation,
// radius, bus) and come back when the view nears again; objects with a lifetime are destroyed
// when it runs out. The subclasses create and destroy the entities; the base keeps the books and
// runs the proximity step, which visits a batch of records each frame (at most 16 once there are
// 40 or more) and scales the time step so that every record's timer runs in real time.
//
// Index i of the entity list is an object's slot: a live slot holds the object's handle, a null
// one a dormant record. The records run parallel to the slots and exist only in proximity mode.
// Everything runs on the thread that updates the realm's entities.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Messaging/MessageManager.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class Entity;
class EntityBus;
class Message;

// Embedded in each managed entity: index is its slot (-1 while unmanaged); mark 1 sets the
// record's flag byte.
struct DynamicEntityHandle
{
    int32_t index = -1;
    uint32_t reserved = 0;
    uint32_t mark = 0;
};

// What a dormant object keeps. Copies share the bus through a counted reference.
struct DynamicEntityRecord
{
    DynamicEntityRecord() = default;
    DynamicEntityRecord(const DynamicEntityRecord& other);
    DynamicEntityRecord& operator=(const DynamicEntityRecord& other);
    ~DynamicEntityRecord();
    // Holds a reference on bus (and drops the one on the old bus).
    void setBus(EntityBus* bus);

    Vec4 m_sphere{};   // x, y, z: last position; w: radius
    Quat m_rotation{}; // last rotation
    uint32_t m_data = 0;
    EntityBus* m_bus = nullptr;
    uint32_t m_busContext = 0;
    float m_timer = 0.0f; // seconds until the record may be examined again
    float m_dormantValue = 0.0f;
    uint32_t m_tag = 0;
    uint8_t m_flag = 0;
};

class DynamicEntityManager : public MessageListener
{
public:
    static constexpr uint32_t kFlagProximity = 1u;             // records kept, proximity step on
    static constexpr uint32_t kSubLevelCategory = 0x67772b37u; // "SubLevel"
    static constexpr uint16_t kListenerOrder = 100;
    static constexpr float kDefaultRecheckDelay = 3.0f;
    // Within this distance an object always stays; beyond the far one it is always culled.
    static constexpr float kNearSquared = 175.0f * 175.0f;
    static constexpr float kFarSquared = 200.0f * 200.0f;
    // Between them it is culled when its screen-size ratio falls below this.
    static constexpr float kMinScreenRatio = 0.05f;
    static constexpr uint32_t kMaxBatch = 16;

    // Registers with messages (may be null) for the "SubLevel" category.
    DynamicEntityManager(uint32_t realm, uint32_t userValue, uint32_t flags,
                         MessageManager* messages);
    virtual ~DynamicEntityManager();
    DynamicEntityManager(const DynamicEntityManager&) = delete;
    DynamicEntityManager& operator=(const DynamicEntityManager&) = delete;

    // Drops the records (with their slots) of the destroyed sub-level: a record belongs to it
    // when its bus's owner is the message's sub-level handle.
    void onMessage(const Message& message) override;
    uint16_t getMessagePriority() const override { return kListenerOrder; }

    void addEntity(DynamicEntityHandle* handle);
    void addDormantRecord(const DynamicEntityRecord& record);
    // Inside a tick the record stays (dormant, rechecked after the delay); outside it goes too.
    void removeEntity(DynamicEntityHandle* handle);
    void removeRecord(uint32_t data, const EntityBus* bus);
    // Lifetimes, the proximity step, then update.
    void tick(float deltaTime);
    // Every record examined once with a zero time step.
    void fullPass();

    // The batch of records one step visits for n records, and the time-step scale n / batch.
    static uint32_t batchSize(uint32_t recordCount);
    // True when an object of the radius at squared distance d2 is culled with the view scale
    // s = 1 / tan(fov / 2).
    static bool culled(float d2, float radius, float viewScale);

    uint32_t slotCount() const { return uint32_t(m_entities.size()); }
    DynamicEntityHandle* slot(uint32_t i) const { return m_entities[i]; }
    uint32_t recordCount() const { return uint32_t(m_records.size()); }
    const DynamicEntityRecord& record(uint32_t i) const { return m_records[i]; }
    uint32_t timedCount() const { return uint32_t(m_timed.size()); }
    float lifetimeLeft(uint32_t i) const { return m_lifetimes[i]; }
    int32_t activeCount() const { return m_activeCount; }
    uint32_t cursor() const { return m_cursor; }
    uint32_t userValue() const { return m_userValue; }
    uint32_t flags() const { return m_flags; }
    uint32_t realm() const { return m_realm; }
    float recheckDelay() const { return m_recheckDelay; }
    bool updating() const { return m_updating; }

protected:
    virtual void update(float deltaTime) = 0;
    // Creates the entity of dormant record index (which the subclass adds with addEntity).
    virtual void activateRecord(const DynamicEntityRecord& record, uint32_t index) = 0;
    // Destroys a live entity (which the subclass removes with removeEntity).
    virtual void deactivateEntity(DynamicEntityHandle* handle) = 0;
    virtual Entity* getEntity(DynamicEntityHandle* handle) = 0;
    virtual uint32_t getRecordData(DynamicEntityHandle* handle) = 0;
    virtual void getBounds(DynamicEntityHandle* handle, AxisAlignedBox* out) = 0;
    // Seconds of lifetime; 0 for none.
    virtual float getLifetime(DynamicEntityHandle* handle) = 0;
    virtual float getDormantValue(DynamicEntityHandle* handle) = 0;
    virtual uint32_t getRecordTag(DynamicEntityHandle* handle) = 0;

private:
    void expireLifetimes(float deltaTime);
    void proximityStep(float deltaTime);
    // Removes slot and record i together: the last ones move into i.
    void eraseSlotAndRecord(uint32_t i);
    LinearTransform transformOf(DynamicEntityHandle* handle);

    template <class T> using Vector = qvstl::vector<T, ContainerAllocator>;
    MessageManager* m_messages;
    Vector<DynamicEntityHandle*> m_entities;
    Vector<DynamicEntityRecord> m_records;
    Vector<DynamicEntityHandle*> m_timed;
    Vector<float> m_lifetimes;
    Vector<uint32_t> m_deactivations;
    Vector<uint32_t> m_activations;
    uint32_t m_userValue;
    int32_t m_activeCount = 0;
    uint32_t m_flags;
    uint32_t m_cursor = 0;
    int32_t m_timedIndex = -1;
    uint32_t m_realm;
    float m_recheckDelay = kDefaultRecheckDelay;
    bool m_updating = false;
};

} // namespace km
