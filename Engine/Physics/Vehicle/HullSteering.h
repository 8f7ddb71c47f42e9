// The steering torque that the float physics of hulls applies to a boat's chassis: a turn about
// the chassis up axis, stronger with the handbrake held, weaker as the hull already yaws.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

namespace km
{

// What the torque reads of the chassis body: its rotation rows (right, up, forward, as row
// vectors in world space), its world angular velocity and its mass.
struct HullSteeringChassis
{
    Vec4 rotation[3];
    Vec4 angularVelocity;
    float mass;
};

// What it reads of the driver's shaped input.
struct HullSteeringInput
{
    float handbrake;
    float throttle;
};

// Writes the world torque (0, y, 0) in body space, with y = mass x (2 x handbrake + 1) x strength
// x max(1 - 0.5 x |yaw rate|, 0) x factor x s. s is the throttle's sign (flipped when reversing),
// 1 for a throttle of exactly 0, so a hull at rest still turns forwards; a zero magnitude gives a
// zero torque. The step time is not used: the torque is applied over the step by the caller.
void hullSteeringTorque(Vec4& out, const HullSteeringChassis& chassis, float stepTime,
                        float strength, const HullSteeringInput& input, float factor, bool reverse);

} // namespace km
