// The control input filter: dead zones, then a rate-limited approach per channel. The arithmetic
// runs in double precision on the stored floats and rounds where the stored form is a float,
// so that every platform reproduces the same filtered values step for step.
#include "Engine/Physics/Vehicle/VehicleInputFilter.h"

#include <algorithm>
#include <cmath>

namespace km
{
namespace
{

const VehicleInputData s_defaultInputData{};

float oneSided(float v, float e)
{
    if (e >= v)
        return 0.0f;
    return float((double(v) - e) / (1.0 - e));
}

float twoSided(float v, float e)
{
    const float magnitude = std::fabs(v);
    if (e >= magnitude)
        return 0.0f;
    const double sign = v > 0.0f ? 1.0 : (v < 0.0f ? -1.0 : 0.0);
    return float(sign * ((double(magnitude) - e) / (1.0 - e)));
}

} // namespace

float effectiveDeadZone(float deadZone)
{
    // 0.15 as a stored float lies a few billionths above 0.15: a tuning of "0.15" means none.
    if (deadZone <= 0.15f)
        return 0.0f;
    return float(std::max(double(deadZone) - 0.15, 0.0));
}

float approachInput(float dt, float target, float current, float inDuration, float outDuration,
                    float minRatio)
{
    if (inDuration <= 0.0f && outDuration <= 0.0f)
        return target;
    if (target == current)
        return target;
    // Distance of the current value from neutral, positive when the change heads back to it.
    const float l = target > current ? -current : current;
    const float tIn = inDuration > 0.0f ? float(double(dt) / inDuration) : 2.0f;
    const float tOut = outDuration > 0.0f ? float(double(dt) / outDuration) : 2.0f;
    const float m = float(std::max(double(l) - minRatio, 0.0));
    float o;
    float r;
    if (l > -minRatio)
    {
        if (tIn > m)
        {
            o = -minRatio;
            r = float(std::max(double(tOut) - m, 0.0));
        }
        else
        {
            o = l;
            r = tIn;
        }
    }
    else
    {
        o = l;
        r = tOut;
    }
    const float allowed = float(double(l) - (double(o) - r));
    const float d = float(double(target) - current);
    const float magnitude = std::fabs(d);
    if (magnitude == 0.0f)
        return current;
    const double step = magnitude < allowed ? magnitude : allowed;
    return float(double(current) + (d > 0.0f ? step : -step));
}

VehicleInputFilter::VehicleInputFilter(const VehicleInputData* data)
    : m_data(data != nullptr ? data : &s_defaultInputData), m_flags2(0)
{
    reset();
}

void VehicleInputFilter::reset()
{
    m_yawInput = m_yawValue = 0.0f;
    m_pitchInput = m_pitchValue = 0.0f;
    m_spare = 0.0f;
    m_rollInput = m_rollValue = 0.0f;
    m_throttleInput = m_throttleValue = 0.0f;
    m_brakeInput = m_brakeValue = 0.0f;
    m_vehicleWord0 = m_vehicleWord1 = 0.0f;
    m_stepCounter = 10;
    m_vehicleInt = 0;
    m_flags = 0;
    m_flags2 = uint8_t(m_flags2 & ~0x07u);
}

void VehicleInputFilter::update(float dt, bool applyDeadZones)
{
    const VehicleInputData& d = *m_data;
    if (applyDeadZones)
    {
        m_throttleInput = oneSided(m_throttleInput, effectiveDeadZone(d.ThrottleDeadzone));
        m_brakeInput = oneSided(m_brakeInput, effectiveDeadZone(d.BrakeDeadzone));
        m_yawInput = twoSided(m_yawInput, effectiveDeadZone(d.YawDeadzone));
        m_pitchInput = twoSided(m_pitchInput, effectiveDeadZone(d.PitchDeadzone));
        m_rollInput = twoSided(m_rollInput, effectiveDeadZone(d.RollDeadzone));
    }
    const float throttle =
        approachInput(dt, m_throttleInput, m_throttleValue, d.ThrottleInertiaInDuration,
                      d.ThrottleInertiaOutDuration, d.ThrottleInertiaMinRatio);
    const float brake = approachInput(dt, m_brakeInput, m_brakeValue, d.BrakeInertiaInDuration,
                                      d.BrakeInertiaOutDuration, d.BrakeInertiaMinRatio);
    float yaw = approachInput(dt, m_yawInput, m_yawValue, d.YawInertiaInDuration,
                              d.YawInertiaOutDuration, d.YawInertiaMinRatio);
    const float pitch = approachInput(dt, m_pitchInput, m_pitchValue, d.PitchInertiaInDuration,
                                      d.PitchInertiaOutDuration, d.PitchInertiaMinRatio);
    const float roll = approachInput(dt, m_rollInput, m_rollValue, d.RollInertiaInDuration,
                                     d.RollInertiaOutDuration, d.RollInertiaMinRatio);
    yaw = std::min(std::max(yaw, -1.0f), 1.0f);
    m_throttleValue = m_throttleInput = throttle;
    m_brakeValue = m_brakeInput = brake;
    m_yawValue = m_yawInput = yaw;
    m_pitchValue = m_pitchInput = pitch;
    m_rollValue = m_rollInput = roll;
}

void VehicleInputFilter::saveState(VehicleInputSnapshot& out) const
{
    out.throttle = m_throttleValue;
    out.brake = m_brakeValue;
    out.yaw = m_yawValue;
    out.pitch = m_pitchValue;
    out.roll = m_rollValue;
    out.bits = uint8_t(((m_flags >> 2) & 1u) | (((m_flags >> 3) & 1u) << 1));
}

void VehicleInputFilter::restoreState(const VehicleInputSnapshot& snapshot)
{
    m_throttleValue = snapshot.throttle;
    m_brakeValue = snapshot.brake;
    m_yawValue = snapshot.yaw;
    m_pitchValue = snapshot.pitch;
    m_rollValue = snapshot.roll;
    m_flags =
        uint8_t((m_flags & ~0x0Cu) | ((snapshot.bits & 1u) << 2) | ((snapshot.bits & 2u) << 2));
}

} // namespace km
