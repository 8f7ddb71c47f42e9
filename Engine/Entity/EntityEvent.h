// Events entities send on their buses. An event carries its id and the bus delivering it right
// now; buses rewrite both for the duration of their routing and restore them afterwards, so a
// sender sees its own values again when sendEvent returns.
#pragma once

#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <cstdint>

namespace km
{

class Allocator;
class EntityBus;
class GhostStreamReader;
class GhostStreamWriter;

class EntityEvent
{
    KM_REFLECTED_ROOT_CLASS(EntityEvent)
public:
    explicit EntityEvent(int32_t id = 0) : m_id(id) {}
    virtual ~EntityEvent() = default;

    // A new event with the same id and no current bus, or null without memory.
    virtual EntityEvent* clone(Allocator* allocator) const;
    // Only the id travels through ghost streams (32 bits), subclasses' parameters included.
    virtual void readFromGhostStream(GhostStreamReader& reader);
    virtual void writeToGhostStream(GhostStreamWriter& writer) const;

    int32_t m_id;
    EntityBus* m_currentBus = nullptr;
};

// Events with one parameter word, kept locally only.
class ComponentParameterEvent : public EntityEvent
{
    KM_REFLECTED_CLASS(ComponentParameterEvent)
public:
    explicit ComponentParameterEvent(int32_t id = 0, uint32_t parameter = 0)
        : EntityEvent(id), m_parameter(parameter)
    {
    }
    EntityEvent* clone(Allocator* allocator) const override;
    uint32_t m_parameter;
};

class IntParameterEvent : public EntityEvent
{
    KM_REFLECTED_CLASS(IntParameterEvent)
public:
    explicit IntParameterEvent(int32_t id = 0, int32_t parameter = 0)
        : EntityEvent(id), m_parameter(parameter)
    {
    }
    EntityEvent* clone(Allocator* allocator) const override;
    int32_t m_parameter;
};

} // namespace km
