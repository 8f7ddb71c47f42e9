#include "Engine/Physics/Vehicle/Job/DriftAssist.h"

#include <cmath>
#include <cstring>

namespace km
{
namespace
{

constexpr float kSmall = 1.1920929e-7f;
constexpr float kSmallRate = 1.5258789e-5f;

bool above(float value, double limit)
{
    return static_cast<double>(value) > limit;
}

// 1 inside the hold window, 0 outside it, the square of the linear ramp between.
float flickWindow(float e)
{
    if (e < 0.1f || e > 0.65000004f)
        return 0.0f;
    if (e > 0.1999999f && e < 0.55000013f)
        return 1.0f;
    if (e < 0.2f)
    {
        const float r = (e - 0.1f) / 0.1f;
        return r * r;
    }
    const float r = (0.65000004f - e) / 0.10000002f;
    return r * r;
}

void start(DriftAssistState& state, DriftTechnique technique, float strength, float factor,
           float steering, float& bar)
{
    state.technique = technique;
    state.targetYawRate = factor * steering;
    state.techniqueTime = 0.0f;
    bar = strength;
}

} // namespace

namespace DriftAssist
{

void updateTimers(const DriftDriverRecord& driver, DriftAssistState& state)
{
    std::memcpy(&state, driver.snapshot, kDriftAssistSnapshotSize);
    const float a = driver.dt;

    if (above(driver.steering, 0.9))
    {
        state.steerRightTime += a;
        state.lastSteerRightTime = state.steerRightTime;
        state.sinceSteerRight = 0.0f;
    }
    else
    {
        state.steerRightTime = 0.0f;
        state.sinceSteerRight += a;
    }
    if (static_cast<double>(driver.steering) < -0.9)
    {
        state.steerLeftTime += a;
        state.lastSteerLeftTime = state.steerLeftTime;
        state.sinceSteerLeft = 0.0f;
    }
    else
    {
        state.steerLeftTime = 0.0f;
        state.sinceSteerLeft += a;
    }

    if (above(driver.throttle, 0.99))
    {
        state.throttleOnTime += a;
        state.throttleOffTime = 0.0f;
        state.fullThrottleTime += a;
    }
    else
    {
        state.fullThrottleTime = 0.0f;
        if (above(driver.throttle, 0.1))
        {
            state.throttleOffTime = 0.0f;
            state.throttleOnTime += a;
        }
        else
        {
            state.throttleOffTime += a;
            state.lastThrottleOffTime = state.throttleOffTime;
            state.throttleOnTime = 0.0f;
        }
    }

    if (above(driver.brake, 0.9))
    {
        state.hardBrakeTime += a;
    }
    else
    {
        state.hardBrakeTime = 0.0f;
        if (!above(driver.brake, 0.01))
        {
            state.brakeOnTime = 0.0f;
            state.brakeOffTime += a;
            state.lastBrakeOffTime = state.brakeOffTime;
            return;
        }
    }
    state.brakeOnTime += a;
    state.brakeOffTime = 0.0f;
}

void selectTechnique(const DriftAssistParams& params, const DriftDriverRecord& driver,
                     DriftAssistState& state)
{
    const float s = driver.steering;
    const float angle = std::fabs(driver.driftAngle);
    const bool active = std::fabs(s) > (driver.driverMode == 1 ? 0.7f : 0.9f) && angle < 0.2617994f;

    state.yawRate = driver.yawRate;
    state.progress = 0.0f;
    float bar = state.strength;
    if (state.technique != DriftTechnique_None)
    {
        state.techniqueTime += driver.dt;
        if (!active || state.techniqueTime > 2.0f)
        {
            state.technique = DriftTechnique_None;
            state.techniqueTime = 0.0f;
            state.strength = 0.0f;
            state.targetYawRate = 0.0f;
        }
    }
    else
    {
        bar = 0.0f;
    }

    if (active)
    {
        if (driver.surfaceGrip > 0.2f && driver.surfaceGrip < 0.7f &&
            state.technique != DriftTechnique_LowGrip)
            start(state, DriftTechnique_LowGrip, params.lowGripStrength, params.lowGripFactor, s,
                  bar);
        if (driver.handbrake > 0.99f && state.technique != DriftTechnique_Handbrake &&
            params.handbrakeStrength > bar)
            start(state, DriftTechnique_Handbrake, params.handbrakeStrength, params.handbrakeFactor,
                  s, bar);
        if (state.brakeOnTime < 0.2f && state.hardBrakeTime > 0.03f)
        {
            const float e = std::fmax(state.steerLeftTime, state.steerRightTime);
            float w = 0.0f;
            if (e < 0.4000001f)
                w = 1.0f;
            else if (e < 0.8f)
                w = ((0.8f - e) / 0.4f) * ((0.8f - e) / 0.4f);
            const float k = params.brakeStrength * w;
            if (k > bar && state.technique != DriftTechnique_Brake)
                start(state, DriftTechnique_Brake, k, params.brakeFactor, s, bar);
        }
        if (state.fullThrottleTime > 0.0f && state.fullThrottleTime < 0.15f)
        {
            const float e = std::fmax(state.steerRightTime, state.steerLeftTime);
            float w1 = 0.0f;
            if (e < 0.1000001f)
                w1 = 1.0f;
            else if (e < 0.3f)
                w1 = ((0.3f - e) / 0.2f) * ((0.3f - e) / 0.2f);
            const float f = state.lastThrottleOffTime;
            float w2 = 0.0f;
            if (f > 0.2499999f)
                w2 = 1.0f;
            else if (!(f < 0.0999999f))
                w2 = ((f - 0.0999999f) / 0.15f) * ((f - 0.0999999f) / 0.15f);
            const float k = params.throttleStrength * w2 * w1;
            if (k > bar && state.technique != DriftTechnique_Throttle)
                start(state, DriftTechnique_Throttle, k, params.throttleFactor, s, bar);
        }
        if (driver.driverMode != 0 && driver.speed > 10.0f)
            start(state, DriftTechnique_Flick, params.throttleStrength, params.throttleFactor, s,
                  bar);
        if (state.steerLeftTime > 0.0f && state.sinceSteerRight < 0.15f)
        {
            const float k = params.flickStrength * flickWindow(state.lastSteerRightTime);
            if (k > bar && state.technique != DriftTechnique_Flick)
                start(state, DriftTechnique_Flick, k, params.flickFactor, s, bar);
        }
        if (state.steerRightTime > 0.0f && state.sinceSteerLeft < 0.15f)
        {
            const float k = params.flickStrength * flickWindow(state.lastSteerLeftTime);
            if (k > bar && state.technique != DriftTechnique_Flick)
                start(state, DriftTechnique_Flick, k, params.flickFactor, s, bar);
        }
        state.strength = bar;
    }

    if (state.technique == DriftTechnique_None || !(std::fabs(state.targetYawRate) > kSmallRate))
        return;

    const float g = angle < 0.12217305f ? 1.0f : 1.0f - (angle - 0.12217305f) / 0.13962635f;
    const float h = s * driver.driftAngle < 0.0f ? g : 0.0f;
    const float d = state.targetYawRate - state.yawRate;
    float l = 0.0f;
    if (s * d > 0.0f)
        l = std::fmin(std::fmax(std::fabs(d / state.targetYawRate), 0.0f), 1.0f);
    state.progress = l;
    const float m = state.technique == DriftTechnique_Handbrake
                        ? 1.0f
                        : params.strengthOverTime.evaluate(state.techniqueTime);
    state.assistStrength = state.strength * h * l * m;
}

void update(const DriftAssistParams& params, const DriftDriverRecord& driver,
            DriftAssistState& state)
{
    updateTimers(driver, state);
    selectTechnique(params, driver, state);
}

} // namespace DriftAssist

namespace DriftKick
{

void reset(DriftKickInput& input, DriftKickOutput& output)
{
    input = DriftKickInput{};
    output.yawImpulse = Vec4{};
    output.boostForce = Vec4{};
    output.kickDirection = 0.0f;
    output.kickTime = 0.0f;
    output.boostTime = 0.0f;
}

void applyYawKick(const DriftKickInput& input, DriftKickOutput& output)
{
    if (input.kickStrength < kSmall)
        return;
    const float r = (input.slipRatio[2] + input.slipRatio[3]) * 0.5f;
    const float q = (input.slipAngle[2] + input.slipAngle[3]) * 0.5f * 57.29578f;
    float kickTime = input.kickTime;
    if (r > 1.5f && std::fabs(q) < 8.0f && input.throttle > 0.99f && input.wheelsInContact == 4 &&
        input.frontDriven == 0)
    {
        float d;
        if (q < 3.0f && std::fabs(input.steering) > kSmall)
            d = input.steering > 0.0f ? 1.0f : -1.0f;
        else
            d = q > 0.0f ? -1.0f : 1.0f;
        if (input.lastKickDirection == d || kickTime <= 0.0f)
        {
            output.kickDirection = d;
            kickTime = 1.0f;
            const float k = input.kickStrength * d;
            output.yawImpulse.x += k * input.upAxis.x;
            output.yawImpulse.y += k * input.upAxis.y;
            output.yawImpulse.z += k * input.upAxis.z;
        }
    }
    if (kickTime > 0.0f)
        kickTime -= input.frameDt;
    output.kickTime = kickTime;
}

bool applyDriftBoost(const DriftKickInput& input, DriftKickOutput& output)
{
    if (!(input.boostFactor > kSmall) || input.speed > input.previousSpeed)
        return false;
    const bool holding = std::fabs(input.driftAngle * 360.0f) > 35.0f &&
                         input.wheelsInContact > 2 && input.throttle > kSmall &&
                         input.steeringFlag != 0;
    output.boostTime = holding ? 0.0f : input.boostTime - input.frameDt;
    if (holding || output.boostTime > 0.0f)
    {
        const float k = input.throttle * input.boostFactor;
        output.boostForce.x += k * input.linearVelocity.x;
        output.boostForce.y += k * input.linearVelocity.y;
        output.boostForce.z += k * input.linearVelocity.z;
    }
    return true;
}

bool update(const DriftKickInput& input, DriftKickOutput& output)
{
    output.yawImpulse = Vec4{};
    output.boostForce = Vec4{};
    applyYawKick(input, output);
    return applyDriftBoost(input, output);
}

} // namespace DriftKick

} // namespace km
