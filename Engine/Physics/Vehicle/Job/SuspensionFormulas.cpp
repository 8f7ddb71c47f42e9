// The chassis stage's formulas. Products and quotients of several terms are rounded to float at
// each operation, as the rest of the job does.
#include "Engine/Physics/Vehicle/Job/SuspensionFormulas.h"

#include <cmath>

namespace km
{
namespace
{

float clampf(float v, float low, float high)
{
    return v < low ? low : (v > high ? high : v);
}

float dot3(const Vec4& a, const Vec4& b)
{
    return (a.y * b.y + a.x * b.x) + a.z * b.z;
}

Vec4 cross3(const Vec4& a, const Vec4& b)
{
    return Vec4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

} // namespace

void computeSuspensionForces(const SuspensionStepInput& in, SuspensionStepOutput& out)
{
    out.antiRoll[0] = (in.previousTravel[0] - in.previousTravel[1]) * in.antiRollFront;
    out.antiRoll[1] = -out.antiRoll[0];
    out.antiRoll[2] = (in.previousTravel[2] - in.previousTravel[3]) * in.antiRollRear;
    out.antiRoll[3] = -out.antiRoll[2];
    out.loadedWheels = 0;
    out.minAxleSpread = 0.0f;
    out.overTravel = 0.0f;

    float spreadSum[2] = {0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
    {
        const int a = i / 2;
        const float p = in.previousTravel[i];
        out.limitedSpeed[i] = 0.0f;
        out.lateralLoad[i] = 0.0f;

        const float align = clampf(dot3(in.chassisUp, in.wheelAxis[i]), 0.0f, 1.0f);
        float t = align * in.travelScale[i] + in.travelOffset[i];
        out.travel[i] = t;
        if (p == 0.0f)
            out.overTravel = std::fmax(out.overTravel, t - in.travelMax[a]);
        t = std::fmax(t, 0.0f);
        if (in.smoothed)
        {
            const float d = t - p;
            t = (p + 0.3f * d) + 0.008f * d / in.step;
        }
        if (t > in.travelMax[a])
        {
            out.overTravel = std::fmax(out.overTravel, t - in.travelMax[a]);
            t = in.travelMax[a];
        }
        out.travel[i] = t;

        if (t > 0.0f && align > 0.2f)
        {
            out.loadedWheels += 1;
            float v = (t - p) / in.step;
            const float spring = (in.springProgression[a] * t + 1.0f) * (in.springRate[a] * t);
            const float knee = in.dampingKnee[a];
            if (knee > 1.1920929e-7f && in.dampingPower[a] < 1.0f && std::fabs(v) > knee)
            {
                const float w = std::pow(std::fabs(v) / knee, in.dampingPower[a]) * knee;
                out.limitedSpeed[i] = w;
                v = v > 0.0f ? w : -w;
            }
            float damping = (v > 0.0f ? in.bumpDamping[a] : in.reboundDamping[a]) * v;
            if (in.smoothed)
                damping = damping * 4.0f;
            // Dropped, not limited: a damping force above the cap vanishes.
            if (damping > 9.81f * in.mass * in.dampingCapScale)
                damping = 0.0f;
            out.force[i] = std::fmax((damping + spring) + out.antiRoll[i], 0.0f);
            const Vec4& load = in.wheelLoadAxis[i];
            const Vec4& axis = in.wheelAxis[i];
            float k = 4.0f * dot3(cross3(cross3(load, axis), load), axis) - 3.0f;
            k = std::fmax(k, 0.3f);
            out.lateralLoad[i] = std::fmax(out.force[i] * k, 0.0f);
        }
        else
        {
            out.force[i] = 0.0f;
        }
        spreadSum[a] = spreadSum[a] + clampf(std::fabs(in.travelScale[i] - t), 0.01f, 10.0f);
    }
    const float front = spreadSum[0] * 0.5f;
    const float rear = spreadSum[1] * 0.5f;
    out.minAxleSpread = std::fmin(front, rear);
    out.axleSpreadRatio = front / rear;
}

void brakeAssist(const TuningCurve curves[8], const BrakeAssistInput& in, BrakeAssistOutput& out)
{
    const float mph = metresPerSecondToMph(in.speed);
    float k[8];
    for (int i = 0; i < 8; ++i)
        k[i] = curves[i].evaluate(mph);
    out = BrakeAssistOutput{};
    if (!(mph > 20.0f) || !(std::fabs(in.steerAngle) > 0.0001f))
        return;
    const float c = std::cos(std::fabs(in.steerAngle));
    const float s = std::sin(std::fabs(in.steerAngle));
    const float lean = std::fabs(in.acceleration) * s;
    const float leanTerm = lean / (in.speed * c);
    const float threshold = in.acceleration > 0.0f ? k[0] : k[1] - leanTerm;
    const float yaw = std::fabs(in.yawDemand);
    const bool pedalHeld = std::fabs(in.pedal) > 0.95f;
    if (yaw >= threshold)
    {
        out.active = 1;
        if (in.yawDemand > 0.0f)
        {
            out.wheelBrake[0] = k[3];
            out.wheelBrake[2] = k[4];
        }
        else
        {
            out.wheelBrake[1] = k[3];
            out.wheelBrake[3] = k[4];
        }
    }
    else if (pedalHeld && yaw < k[2] - leanTerm && in.grip > 0.8f)
    {
        const bool front = in.driveBias < 1.0f;
        const bool right = in.pedal > 0.0f;
        out.wheelBrake[(right ? 1 : 0) + (front ? 0 : 2)] = front ? k[5] : k[6];
        out.wheelRelease[(front ? 2 : 0) + (right ? 0 : 1)] = k[7];
        out.active = 1;
    }
    out.pedalHold = pedalHeld ? in.grip + in.step : 0.0f;
}

void centreOfMassOffset(const ByteRegion<4272>& chassisParams, ChassisInput& chassisInput,
                        float blendOffset, float heightOffset, uint32_t modeWord, float longOffset,
                        float heightOverride, float heightScale)
{
    const float mph = metresPerSecondToMph(std::fabs(chassisInput.getFloat(kChassisInputSpeed)));
    float blend = 0.5f;
    if (chassisInput.getByte(kChassisInputBlendSwitch))
    {
        const TuningCurve blendCurve =
            chassisParams.getRecord<TuningCurve>(kChassisParamsBlendCurve);
        blend = (blendCurve.evaluate(mph) + blendOffset) / 100.0f;
    }
    float height;
    if (heightOverride > 0.0f)
        height = inchesToMetres(heightOverride);
    else
        height = inchesToMetres(
            chassisParams.getRecord<TuningCurve>(kChassisParamsHeightCurve).evaluate(mph));
    const float front = chassisParams.getFloat(kChassisParamsAxle104);
    const float rear = chassisParams.getFloat(kChassisParamsAxle104 + 4) + heightOffset;
    height = (height * heightScale + heightOffset) - std::fmax(front, rear);
    const float g = chassisParams.getFloat(kChassisParamsFrontAxleZ);
    const float h = chassisParams.getFloat(kChassisParamsWheelBase);
    const float along = ((g - h) + h * blend) + longOffset;
    chassisInput.setWord(kChassisInputMassOffset, modeWord);
    chassisInput.setFloat(kChassisInputMassOffset + 4, height);
    chassisInput.setFloat(kChassisInputMassOffset + 8, along);
    chassisInput.setWord(kChassisInputMassOffset + 12, modeWord);
}

} // namespace km
