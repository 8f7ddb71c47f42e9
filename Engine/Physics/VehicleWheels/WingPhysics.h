// A wing of a vehicle (an aircraft wing or a control surface): turns an input into a smoothed
// flap value and a visual flap angle, replicates them, and pushes the vehicle with lift and
// drag computed from the wing's rest placement, the body's velocity and the tuning's curves.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/VehicleWheels/VehicleServices.h"

#include <cstdint>

namespace km
{

class Allocator;
class BitStreamReader;
class BitStreamWriter;

struct WingPhysicsData
{
    float lift = 1.0f;
    float flapLift = 0.0f;
    WheelCurve liftCoefficient; // over the angle of attack in degrees
    float drag = 1.0f;
    float flapDrag = 0.0f;
    WheelCurve dragCoefficient; // over the angle of attack in degrees
    float angularVelocityLiftModifier = 0.0f;
    float dragRotationModifier = 1.0f;
    float baseAngleOfAttack = 0.0f; // degrees
    int32_t inputForFlap = 0;       // 0 pitch, 1 yaw (negated), 2 roll
    float flapTurnSpeed = 0.1f;
    float visualFlapTurnSpeed = 0.1f;
    float visualFlapAngleLimit = 20.0f; // degrees
    WheelCurve maxFlapAngleScaleFactor; // over the speed in km/h
};

struct WingState
{
    float input = 0.0f;
    uint8_t flags[3] = {1, 1, 0};
    void assign(const WingState& other) { *this = other; }
};

class alignas(16) WingPhysics
{
public:
    // Null when the allocation fails or data is null.
    static WingPhysics* create(Allocator& allocator, const WingPhysicsData* data,
                               const LinearTransform& transform);
    static void destroy(Allocator& allocator, WingPhysics* wing);

    WingPhysics(const WingPhysicsData& data, const LinearTransform& transform);
    virtual ~WingPhysics() = default;

    virtual void setTransform(const LinearTransform& transform) { m_current = transform; }
    virtual const LinearTransform& getTransform() const { return m_current; }
    virtual void setInput(float value) { m_input = value; }
    virtual float getInput() const { return m_input; }
    virtual void updateInputFromSource();
    virtual float getVisualFlapAngle() const { return m_visualFlapAngle; }
    virtual void updateVisualFlap();
    virtual void setFlagA(bool value) { m_flags[0] = value ? 1.0f : 0.0f; }
    virtual void setFlagB(bool value) { m_flags[1] = value ? 1.0f : 0.0f; }
    virtual void setFlagC(bool value) { m_flags[2] = value ? 1.0f : 0.0f; }
    virtual void applyState(const WingState& state);
    virtual void getState(WingState& state) const;
    virtual void writeState(BitStreamWriter& writer, uint32_t slot, const WingState& state,
                            const WingState* baseline, uint32_t mode) const;
    // False when the stream ran out; values that are not valid floats read as 0.
    virtual bool readState(BitStreamReader& reader, uint32_t slot, WingState& state,
                           const WingState* baseline, uint32_t mode) const;
    virtual void reset();
    virtual void setOwner(VehiclePhysicsObject* owner) { m_owner = owner; }
    virtual bool isFlagA() const { return m_flags[0] > 0.0f; }
    virtual bool isFlagB() const { return m_flags[1] > 0.0f; }
    virtual bool isFlagC() const { return m_flags[2] > 0.0f; }
    virtual void applyForce(float dt);
    virtual void updateForces(float dt);

    const Vec4& getForce() const { return m_force; }
    // The last angle of attack in degrees, base included.
    float getAngleOfAttack() const { return m_angleOfAttack; }

private:
    const WingPhysicsData* m_data;
    VehiclePhysicsObject* m_owner = nullptr;
    float m_flags[3] = {1.0f, 1.0f, 0.0f};
    LinearTransform m_initial;
    LinearTransform m_current;
    float m_input = 0.0f;
    float m_visualFlapAngle = 0.0f;
    Vec4 m_force{};
    float m_angleOfAttack = 0.0f;
};

} // namespace km
