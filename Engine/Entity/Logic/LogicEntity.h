// What every logic entity has in common: entities without a place in the world that read their
// inputs through their bus's property context, answer with events and with values written to
// output cells, and decide at random from a generator seeded with their path identity.
//
// An output cell is the value record a property connection reads from (null when no connection
// has the output as its source, and then writing it does nothing). A write marks the cell,
// stores the value and reaches every connected target before it returns.
#pragma once

#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Core/Reflection/ListenerList.h"
#include "Engine/Core/Services/Random.h"
#include "Engine/Entity/Entity.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityEvent.h"

#include <cstdint>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(EntityLogic)

// Name hashes the logic entities compare with.
namespace LogicNames
{
constexpr int32_t In = int32_t(fieldNameHash("In"));
constexpr int32_t Out = int32_t(fieldNameHash("Out"));
constexpr int32_t Reset = int32_t(fieldNameHash("Reset"));
constexpr int32_t Restart = int32_t(fieldNameHash("Restart"));
constexpr int32_t Open = int32_t(fieldNameHash("Open"));
constexpr int32_t Close = int32_t(fieldNameHash("Close"));
constexpr uint32_t Value = fieldNameHash("Value");
} // namespace LogicNames

// The hash of prefix followed by a decimal number ("-" for negative values, no leading zeros).
uint32_t indexedNameHash(const char* prefix, int32_t number);
// The hash of prefix followed by text.
uint32_t joinedNameHash(const char* prefix, const char* text);
// The hash of "In%u" for input 1 to 16 (index 0 to 15); 0 for any other index. The table is
// made once, on first use, safely from any thread.
uint32_t numberedInputHash(uint32_t index);

class LogicEntityBase : public TypedEntity<Entity>
{
    KM_REFLECTED_CLASS(LogicEntityBase)
public:
    LogicEntityBase(const EntityCreationInfo& info, GameObjectData* data) : TypedEntity(info, data)
    {
    }

protected:
    // The view the data's fields are read through (the data's own values without a bus).
    FieldValueLookup lookup() const;
    // The effective value of a field, own being the data's field.
    template <class T> const T& input(uint32_t fieldHash, const T& own) const
    {
        return *static_cast<const T*>(
            lookup().get(m_data, int32_t(fieldHash), &own, typeInfoOf<T>()));
    }
    // A numbered input that is no data field: zero when nothing drives it.
    template <class T> const T& numberedInput(uint32_t fieldHash) const
    {
        static const T s_zero{};
        return *static_cast<const T*>(
            lookup().get(m_data, int32_t(fieldHash), &s_zero, typeInfoOf<T>()));
    }
    // True when a property connection drives the field.
    bool isConnected(uint32_t fieldHash) const;

    template <class T> ListenerList* createOutput(uint32_t fieldHash, const T& initial, bool notify)
    {
        return readProperty(m_data, int32_t(fieldHash), &initial, typeInfoOf<T>(), notify, false);
    }
    template <class T> static void writeOutput(ListenerList* slot, const T& value)
    {
        writeProperty(slot, &value, uint32_t(sizeof(T)));
    }
    // A text output is assigned, then propagated.
    static void writeTextOutput(ListenerList* slot, const char* text);

    // The incoming event travels on under another id.
    void forward(int32_t eventId, EntityEvent& event);
    // A copy of the incoming event is sent under the id and released.
    void sendCopy(int32_t eventId, const EntityEvent& event);
    // A fresh generator for one decision: seeding mode 2 with the entity's path identity.
    Random freshRandom() const;
    // The allocator of the bus's owner (the default heap without one).
    Allocator* ownerAllocator() const;
};

// The typed view of the data object.
template <class Data> class LogicEntity : public LogicEntityBase
{
public:
    LogicEntity(const EntityCreationInfo& info, Data* data) : LogicEntityBase(info, data) {}
    Data* data() const { return static_cast<Data*>(m_data); }
};

} // namespace km
