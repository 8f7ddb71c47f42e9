// Wing physics; see WingPhysics.h.
#include "Engine/Physics/VehicleWheels/WingPhysics.h"

#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Vehicle/VehicleInputFilter.h"
#include "Engine/Physics/VehicleWheels/detail/WheelMath.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace km
{

using namespace wheel;

namespace
{

constexpr float kDegrees = 57.29578f;
constexpr float kRadians = 0.017453292f;

} // namespace

WingPhysics* WingPhysics::create(Allocator& allocator, const WingPhysicsData* data,
                                 const LinearTransform& transform)
{
    if (!data)
        return nullptr;
    void* memory = allocator.allocDirect(sizeof(WingPhysics), 16);
    return memory ? new (memory) WingPhysics(*data, transform) : nullptr;
}

void WingPhysics::destroy(Allocator& allocator, WingPhysics* wing)
{
    if (!wing)
        return;
    wing->~WingPhysics();
    allocator.freeRaw(wing, sizeof(WingPhysics));
}

WingPhysics::WingPhysics(const WingPhysicsData& data, const LinearTransform& transform)
    : m_data(&data), m_initial(transform), m_current(transform)
{
    if (data.inputForFlap < 0 || data.inputForFlap > 2)
        std::fprintf(stderr, "WingPhysics: InputForFlap %d is not 0, 1 or 2; roll is used\n",
                     static_cast<int>(data.inputForFlap));
}

void WingPhysics::updateInputFromSource()
{
    const VehicleInputFilter* input = m_owner ? m_owner->getInputFilter() : nullptr;
    if (!m_owner)
        return;
    float target = 0.0f;
    if (input)
        target = m_data->inputForFlap == 0   ? input->m_pitchInput
                 : m_data->inputForFlap == 1 ? -input->m_yawInput
                                             : input->m_rollInput;
    const float value = m_input + (target - m_input) * m_data->flapTurnSpeed;
    setInput(std::fabs(value) >= 0.001f ? value : 0.0f);
}

void WingPhysics::updateVisualFlap()
{
    m_visualFlapAngle += (m_data->visualFlapAngleLimit * kRadians * m_input - m_visualFlapAngle) *
                         m_data->visualFlapTurnSpeed;
}

void WingPhysics::applyState(const WingState& state)
{
    setInput(state.input);
    for (int i = 0; i < 3; ++i)
        m_flags[i] = state.flags[i] ? 1.0f : 0.0f;
}

void WingPhysics::getState(WingState& state) const
{
    state.input = m_input;
    for (int i = 0; i < 3; ++i)
        state.flags[i] = m_flags[i] > 0.0f ? 1 : 0;
}

void WingPhysics::writeState(BitStreamWriter& w, uint32_t, const WingState& state,
                             const WingState* baseline, uint32_t mode) const
{
    const WingState defaults;
    const WingState& base = baseline ? *baseline : defaults;
    switch (mode)
    {
    case 0:
        w.writeBool(state.input != 0.0f);
        if (state.input != 0.0f)
            w.writeFloat(state.input);
        break;
    case 1:
        w.writeBool(state.input != base.input);
        if (state.input != base.input)
            w.writeFloat(state.input);
        break;
    case 2:
    {
        const bool changed = std::fabs(state.input - base.input) >= 1.0f / 128.0f;
        w.writeBool(changed);
        if (changed)
            w.writeSignedUnitFloat(state.input, 6);
        return;
    }
    case 3:
        w.writeFloat(state.input);
        break;
    default:
        return;
    }
    for (int i = 0; i < 3; ++i)
        w.writeBool(state.flags[i] ? 1u : 0u);
}

bool WingPhysics::readState(BitStreamReader& r, uint32_t, WingState& state,
                            const WingState* baseline, uint32_t mode) const
{
    const WingState defaults;
    const WingState& base = baseline ? *baseline : defaults;
    auto validOrZero = [](float v) { return isValidFloat(v) ? v : 0.0f; };
    switch (mode)
    {
    case 0:
        state.input = r.readBool() ? validOrZero(r.readFloat()) : 0.0f;
        break;
    case 1:
        state.input = r.readBool() ? validOrZero(r.readFloat()) : base.input;
        break;
    case 2:
        state.input = r.readBool() ? validOrZero(r.readSignedUnitFloat(6)) : base.input;
        return !r.buffer().overflowed();
    case 3:
        state.input = validOrZero(r.readFloat());
        break;
    default:
        return false;
    }
    for (int i = 0; i < 3; ++i)
        state.flags[i] = r.readBool() ? 1 : 0;
    return !r.buffer().overflowed();
}

void WingPhysics::reset()
{
    setInput(0.0f);
    m_flags[0] = m_flags[1] = 1.0f;
    m_flags[2] = 0.0f;
    m_current = m_initial;
    m_visualFlapAngle = 0.0f;
    m_force = Vec4{};
}

void WingPhysics::applyForce(float dt)
{
    if (!m_owner)
        return;
    const Vec4 local =
        scale(add(v4(m_current.trans), m_owner->getCentreOffset()), m_data->dragRotationModifier);
    const Vec4 point = transformPoint(m_owner->getBodyTransform(), local);
    m_owner->applyBodyForceAtPoint(m_force, point, dt);
}

void WingPhysics::updateForces(float dt)
{
    if (!m_owner)
        return;
    const LinearTransform t = m_owner->getBodyTransform();
    const Vec4 r = normalizedOrZero(rotateVector(t, v4(m_initial.right)), 0.0f);
    const Vec4 u = normalizedOrZero(rotateVector(t, v4(m_initial.up)), 0.0f);
    const Vec4 f = normalizedOrZero(rotateVector(t, v4(m_initial.forward)), 0.0f);
    const Vec4 p = transformPoint(t, v4(m_initial.trans));
    const Vec4 v = m_owner->getBodyLinearVelocity();
    const float v2 = dot(v, v);
    if (v2 < 1.0f)
    {
        m_force = Vec4{};
        return;
    }
    const float speed = std::sqrt(v2);
    const Vec4 d = scale(v, 1.0f / speed);
    float alpha = 90.0f * kRadians;
    if (1.0f - std::fabs(dot(u, d)) > 1e-6f)
    {
        const Vec4 n = normalizedOrZero(cross(cross(d, u), d), 0.0f);
        alpha = std::acos(clampf(dot(u, n), -1.0f, 1.0f));
        const float side = dot(sub(n, u), d);
        alpha = side == 0.0f ? 0.0f : (side < 0.0f ? -alpha : alpha);
    }
    const float a = alpha * kDegrees + m_data->baseAngleOfAttack;
    m_angleOfAttack = a;
    const float mass = m_owner->getBodyMass();
    const float weight =
        std::fabs(m_owner->getWorldGravityY()) * mass * m_owner->getGravityModifier();
    const float cap = clampf(a, 1.0f, 5.0f) * weight;
    const float forward = dot(v, f);
    float rotational = 0.0f;
    if (m_data->angularVelocityLiftModifier > 0.0f)
    {
        const Vec4 omega = m_owner->getBodyAngularVelocity();
        rotational = dot(cross(omega, sub(p, v4(t.trans))), f) *
                     m_data->angularVelocityLiftModifier * std::fmin(forward / 27.777779f, 1.0f);
    }
    const float m = evaluateCurve(forward * 3.6f, m_data->maxFlapAngleScaleFactor, 1.0f);
    const float liftC = evaluateCurve(a, m_data->liftCoefficient, 0.0f);
    const float dragC = evaluateCurve(a, m_data->dragCoefficient, 0.0f);
    const float lift =
        clampf(liftC * 0.5f * 1.2f * (forward + rotational) * (forward + rotational) * m_data->lift,
               -cap, cap);
    const float flapLift =
        clampf(m * m_input * 0.5f * 1.2f * forward * forward * m_data->flapLift, -cap, cap);
    float drag = (1.0f + std::fabs(m * m_input * m_data->flapDrag)) * dragC * 0.5f * 1.2f * v2 *
                 m_data->drag;
    if (dt > 0.0f)
        drag = std::fmin(drag, 0.5f * mass * speed / dt);
    Vec4 l = cross(d, r);
    if (dot(l, l) > 1e-6f)
        l = normalizedOrZero(l, 0.0f);
    m_force = sub(scale(l, lift + flapLift), scale(d, drag));
}

} // namespace km
