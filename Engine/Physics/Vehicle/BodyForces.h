// The body-force components a vehicle applies to its body once per step: motion damping (an
// exponential decay of the velocity about and along each body axis) and aerodynamic body drag
// (a quadratic drag per body axis, capped so that one step never reverses the motion, applied
// at a per-axis point). The aero drag component also keeps four override values that the
// network replicates as `AeroDragState`.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Vehicle/DrivetrainData.h"

#include <cstdint>

namespace km
{

class Allocator;
class BitStreamReader;
class BitStreamWriter;
class VehicleInputFilter;

// What the components read of and do to the vehicle's body (its physics entity).
class VehicleBody
{
public:
    virtual ~VehicleBody() = default;
    virtual bool isStaticOrInactive() const = 0;
    virtual float getMass() const = 0;
    // Rows right, up, forward (the body axes in world space) and the position.
    virtual LinearTransform getTransform() const = 0;
    virtual Vec4 getLinearVelocity() const = 0;
    virtual Vec4 getAngularVelocity() const = 0;
    virtual void setLinearVelocity(const Vec4& velocity) = 0;
    virtual void setAngularVelocity(const Vec4& velocity) = 0;
    virtual void applyForceAtPoint(float dt, const Vec4& force, const Vec4& point) = 0;
};

// What the components read of the vehicle that owns them.
class VehicleBodyOwner
{
public:
    virtual ~VehicleBodyOwner() = default;
    virtual VehicleBody* getBody() = 0;
    // True when the vehicle wants no motion damping this step.
    virtual bool skipsMotionDamping() const = 0;
    // The body-space offset the vehicle's forces act from.
    virtual Vec4 getCenterOffset() const = 0;
};

class MotionDampingComponent
{
public:
    MotionDampingComponent(const MotionDampingData* data, VehicleBodyOwner* owner)
        : m_data(data), m_owner(owner)
    {
    }
    virtual ~MotionDampingComponent() = default;

    const MotionDampingData* getData() const { return m_data; }
    void update(float dt);

private:
    const MotionDampingData* m_data;
    VehicleBodyOwner* m_owner;
};

// The replicated overrides of an aero drag component. A new record has all selectors false and
// all vectors zero.
struct alignas(16) AeroDragState
{
    uint8_t overrideDrag = 0;
    uint8_t overrideOffsetYZ = 0;
    uint8_t overrideOffsetXZ = 0;
    uint8_t overrideOffsetXY = 0;
    Vec4 dragOverride{};
    Vec4 offsetYZOverride{};
    Vec4 offsetXZOverride{};
    Vec4 offsetXYOverride{};
};
static_assert(sizeof(AeroDragState) == 80);

class AeroDragComponent
{
public:
    AeroDragComponent(const AeroDynamicPhysicsData* data, VehicleBodyOwner* owner);
    virtual ~AeroDragComponent() = default;

    void update(float dt, const VehicleInputFilter* input);

    void setDragOverride(const Vec4& v);
    void setOffsetYZOverride(const Vec4& v);
    void setOffsetXZOverride(const Vec4& v);
    void setOffsetXYOverride(const Vec4& v);
    void clearOverrides();
    const AeroDragState& overrides() const { return m_overrides; }

    // State: construction in place (null memory only reports the size), allocation, capture,
    // restore and the stream forms (0 full, 1 delta against a baseline, 2 and 3 nothing).
    static AeroDragState* constructState(void* memory, uint32_t* sizeOut);
    static AeroDragState* allocateState(Allocator& allocator);
    void saveState(AeroDragState& out) const { out = m_overrides; }
    void restoreState(const AeroDragState& state);
    static void writeState(BitStreamWriter& writer, const AeroDragState& state,
                           const AeroDragState* baseline, uint32_t mode);
    // Vectors whose components are not valid floats are refused (the record keeps its value);
    // false when the stream ran out.
    static bool readState(BitStreamReader& reader, AeroDragState& state,
                          const AeroDragState* baseline, uint32_t mode);

private:
    const AeroDynamicPhysicsData* m_data;
    VehicleBodyOwner* m_owner;
    AeroDragState m_overrides;
};

} // namespace km
