// Events entities send on their buses. An event carries its id and the bus delivering it right
// now; buses rewrite both for the duration of their routing and restore them afterwards, so a
// sender sees its own values again when sendEvent returns.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <cstdint>

namespace km
{

class Allocator;
class Component;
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

// Parameter events carry one payload beside the id; the payload is kept locally only (ghost
// streams carry the id alone). Receivers test the class with isKindOf before reading it.
class ComponentParameterEvent : public EntityEvent
{
    KM_REFLECTED_CLASS(ComponentParameterEvent)
public:
    // The component is not owned and no reference is taken.
    explicit ComponentParameterEvent(int32_t id = 0, Component* component = nullptr)
        : EntityEvent(id), m_component(component)
    {
    }
    EntityEvent* clone(Allocator* allocator) const override;
    Component* m_component;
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

class FloatParameterEvent : public EntityEvent
{
    KM_REFLECTED_CLASS(FloatParameterEvent)
public:
    explicit FloatParameterEvent(int32_t id = 0, float value = 0.0f)
        : EntityEvent(id), m_value(value)
    {
    }
    EntityEvent* clone(Allocator* allocator) const override;
    float m_value;
};

// Owns its own copy of the text.
class StringParameterEvent : public EntityEvent
{
    KM_REFLECTED_CLASS(StringParameterEvent)
public:
    explicit StringParameterEvent(int32_t id = 0, CString value = CString())
        : EntityEvent(id), m_value(value)
    {
    }
    EntityEvent* clone(Allocator* allocator) const override;
    CString m_value;
};

// Neither the id nor the transform crosses a ghost stream.
class TransformParameterEvent : public EntityEvent
{
    KM_REFLECTED_CLASS(TransformParameterEvent)
public:
    TransformParameterEvent() = default;
    TransformParameterEvent(int32_t id, const LinearTransform& transform)
        : EntityEvent(id), m_transform(transform)
    {
    }
    EntityEvent* clone(Allocator* allocator) const override;
    void readFromGhostStream(GhostStreamReader& reader) override;
    void writeToGhostStream(GhostStreamWriter& writer) const override;
    LinearTransform m_transform{};
};

// A move: the first transform is the target; receivers apply the transform and the four
// parameter words only while the apply flag (bit 0 of m_flags) is set. m_source is filled in by
// the sender after construction. Copies and clones start with m_source 0.
class MoveParameterEvent : public EntityEvent
{
    KM_REFLECTED_CLASS(MoveParameterEvent)
public:
    static constexpr uint32_t kMaxTransforms = 5;
    static constexpr uint32_t kApplyFlag = 1;

    MoveParameterEvent() = default;
    MoveParameterEvent(const LinearTransform& transform, uint32_t p0, uint32_t p1, uint32_t p2,
                       uint32_t p3, int32_t id);
    // Parameters and apply flag from other, the list holding only the given transform.
    MoveParameterEvent(const MoveParameterEvent& other, const LinearTransform& transform,
                       int32_t id);
    // At most kMaxTransforms transforms are taken from the range; the flag starts cleared.
    MoveParameterEvent(const LinearTransform* begin, const LinearTransform* end,
                       const uint32_t params[4], int32_t id);

    EntityEvent* clone(Allocator* allocator) const override;

    uint32_t transformCount() const { return m_transformCount; }
    const LinearTransform& transform(uint32_t index) const { return m_transforms[index]; }
    bool applies() const { return (m_flags & kApplyFlag) != 0; }
    void setApplies(bool apply)
    {
        m_flags = apply ? (m_flags | kApplyFlag) : (m_flags & ~kApplyFlag);
    }

    LinearTransform m_transforms[kMaxTransforms]{};
    uint32_t m_transformCount = 0;
    uintptr_t m_source = 0;
    uint32_t m_params[4] = {0, 0, 0, 0};
    uint32_t m_flags = 0;
};

// An event that carries the player it concerns (the server's player events); 0 is no player.
class PlayerEntityEvent : public EntityEvent
{
    KM_REFLECTED_CLASS(PlayerEntityEvent)
public:
    explicit PlayerEntityEvent(int32_t id = 0, uint32_t player = 0)
        : EntityEvent(id), m_player(player)
    {
    }
    EntityEvent* clone(Allocator* allocator) const override;
    uint32_t m_player;
};

} // namespace km
