// Front wheel steering geometry.
#include "Engine/Physics/Vehicle/Job/SteeringGeometry.h"

#include "Engine/Physics/Vehicle/Job/JobMath.h"
#include "Engine/Physics/Vehicle/Job/TyreSetup.h"

#include <algorithm>
#include <cmath>

namespace km
{
namespace
{

// Without constants (x W + L of 0) the wheel is not reduced rather than steered by 0 / 0.
float reduction(float x, float length, float width)
{
    const double denominator = static_cast<double>(x) * width + length;
    if (denominator == 0.0)
        return x;
    return static_cast<float>(static_cast<double>(x) * length / denominator);
}

} // namespace

float ackermannWheelAngles(float a, const Vec4 bodyAxes[3], float length, float width, float toe,
                           Vec4 directions[2], float angles[2])
{
    if (a > 3.1415927f)
        a -= 6.2831855f;
    if (a < 0.0f)
    {
        angles[0] = a + toe;
        angles[1] = -reduction(-a, length, width) - toe;
    }
    else
    {
        angles[0] = reduction(a, length, width) + toe;
        angles[1] = a - toe;
    }
    const Vec4 lanes{angles[0], angles[1], 0.0f, 0.0f};
    const Vec4 s = approxSin(lanes);
    const Vec4 c = approxCos(lanes);
    const float sines[2] = {s.x, s.y};
    const float cosines[2] = {c.x, c.y};
    const Vec4& lateral = bodyAxes[0];
    const Vec4& forward = bodyAxes[2];
    for (int i = 0; i < 2; ++i)
        directions[i] = Vec4{sines[i] * lateral.x + cosines[i] * forward.x,
                             sines[i] * lateral.y + cosines[i] * forward.y,
                             sines[i] * lateral.z + cosines[i] * forward.z,
                             sines[i] * lateral.w + cosines[i] * forward.w};
    return a;
}

void steerFrontWheels(const CarParameters& params, const ChassisInput& input, WheelOutput& output,
                      Vec4 directions[2])
{
    float a;
    if (input.getByte(kChassisInputDirectSteer) != 0 && input.getByte(kChassisInputSteerHold) == 0)
        a = std::clamp(input.getFloat(kChassisInputSteering), -0.7853982f, 0.7853982f);
    else
        a = input.getFloat(kChassisInputSteerModelAngle);
    const float mph = std::fabs(input.getFloat(kChassisInputSpeed)) * 2.23699f;
    const float toe =
        evaluateClampedCurve(params.getRecord<TuningCurve>(kParamsToeCurve), mph) * 0.017453f;
    const Vec4 axes[3] = {input.getVec(kChassisInputBodyAxes),
                          input.getVec(kChassisInputBodyAxes + 16),
                          input.getVec(kChassisInputBodyAxes + 32)};
    float angles[2];
    ackermannWheelAngles(a, axes, params.getFloat(kParamsAckermannLength),
                         params.getFloat(kParamsAckermannWidth), toe, directions, angles);
    output.setFloat(kWheelOutSteerAngles, angles[0]);
    output.setFloat(kWheelOutSteerAngles + 4, angles[1]);
}

} // namespace km
