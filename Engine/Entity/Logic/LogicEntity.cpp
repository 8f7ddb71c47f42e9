// The shared machinery of the logic entities.
#include "Engine/Entity/Logic/LogicEntity.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/EntityWorld.h"

namespace km
{

KM_REFLECTION_MODULE(EntityLogic)
KM_CLASS(LogicEntityBase, Entity, EntityLogic, )

uint32_t joinedNameHash(const char* prefix, const char* text)
{
    uint32_t h = fieldNameHash(prefix);
    if (text)
        for (; *text; ++text)
            h = (h * 33u) ^ uint32_t(static_cast<unsigned char>(*text));
    return h;
}

uint32_t indexedNameHash(const char* prefix, int32_t number)
{
    char digits[16];
    uint32_t n = 0;
    // The magnitude as unsigned, so INT32_MIN has one too.
    uint32_t magnitude = number < 0 ? 0u - uint32_t(number) : uint32_t(number);
    do
    {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (number < 0)
        digits[n++] = '-';
    char text[18];
    for (uint32_t i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = 0;
    return joinedNameHash(prefix, text);
}

namespace
{

struct NumberedInputTable
{
    NumberedInputTable()
    {
        for (uint32_t i = 0; i < 16; ++i)
            hashes[i] = indexedNameHash("In", int32_t(i + 1));
    }
    uint32_t hashes[16];
};

} // namespace

uint32_t numberedInputHash(uint32_t index)
{
    // A function-local static: initialised once, under the language's guard.
    static const NumberedInputTable s_table;
    return index < 16 ? s_table.hashes[index] : 0;
}

FieldValueLookup LogicEntityBase::lookup() const
{
    if (!m_bus)
        return FieldValueLookup{};
    EntityPropertyContext context;
    m_bus->getPropertyContext(context);
    return context.lookup();
}

bool LogicEntityBase::isConnected(uint32_t fieldHash) const
{
    // The lookup's contains answers true for a field that nothing drives.
    return !lookup().contains(m_data, int32_t(fieldHash));
}

void LogicEntityBase::writeTextOutput(ListenerList* slot, const char* text)
{
    if (!slot || !slot->storage())
        return;
    slot->markWritten();
    static_cast<CString*>(slot->storage())->assign(text ? text : "");
    slot->notify();
}

void LogicEntityBase::forward(int32_t eventId, EntityEvent& event)
{
    if (m_bus)
        m_bus->sendEventWithId(m_data, eventId, event);
}

Allocator* LogicEntityBase::ownerAllocator() const
{
    return m_bus && m_bus->owner() ? m_bus->owner()->allocator() : &g_defaultAllocator;
}

void LogicEntityBase::sendCopy(int32_t eventId, const EntityEvent& event)
{
    if (!m_bus)
        return;
    Allocator* allocator = ownerAllocator();
    EntityEvent* copy = event.clone(allocator);
    if (!copy)
        return;
    copy->m_id = eventId;
    m_bus->sendEvent(m_data, *copy);
    copy->~EntityEvent();
    allocator->free(copy);
}

Random LogicEntityBase::freshRandom() const
{
    EntityUid uid;
    getBusContext(&uid);
    return Random(2, uid.m_id);
}

} // namespace km
