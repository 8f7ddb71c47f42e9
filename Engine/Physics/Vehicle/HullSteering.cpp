#include "Engine/Physics/Vehicle/HullSteering.h"

#include <cmath>

namespace km
{

void hullSteeringTorque(Vec4& out, const HullSteeringChassis& chassis, float /*stepTime*/,
                        float strength, const HullSteeringInput& input, float factor, bool reverse)
{
    const Vec4& up = chassis.rotation[1];
    const Vec4& w = chassis.angularVelocity;
    const float yawRate = up.x * w.x + up.y * w.y + up.z * w.z;
    const float damping = std::fmax(1.0f - 0.5f * std::fabs(yawRate), 0.0f);
    const float magnitude =
        chassis.mass * (2.0f * input.handbrake + 1.0f) * strength * damping * factor;

    const float throttle = reverse ? -input.throttle : input.throttle;
    float y = 0.0f;
    if (magnitude != 0.0f)
    {
        y = throttle < 0.0f ? -magnitude : magnitude;
    }
    out = Vec4{up.x * y, up.y * y, up.z * y, 0.0f};
}

} // namespace km
