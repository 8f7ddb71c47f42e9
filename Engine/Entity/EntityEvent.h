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
    // The event's own fields in ghost streams; the base class sends its id (32 bits).
    virtual void writeGhost(GhostStreamWriter& writer) const;
    virtual void readGhost(GhostStreamReader& reader);

    int32_t m_id;
    EntityBus* m_currentBus = nullptr;
};

} // namespace km
