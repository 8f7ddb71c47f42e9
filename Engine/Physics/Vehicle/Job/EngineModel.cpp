// The engine side of the drivetrain. Every formula rounds to float at each operation.
#include "Engine/Physics/Vehicle/Job/EngineModel.h"

#include "Engine/Physics/Vehicle/Job/JobMath.h"

#include <cmath>

namespace km
{
namespace
{

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

float loadResponse(const BoostSetup& s, float load)
{
    if (load >= s.fullLoad)
        return 1.0f;
    if (load < s.loadThreshold)
        return 0.0f;
    return inverseLerpClampedEpsilon(load, s.loadThreshold, 1.0f);
}

} // namespace

float gearRatioOf(const EngineParams& engine, int32_t gear)
{
    return gear >= 0 && gear < kGearSlots ? engine.gearRatio[gear] : 0.0f;
}

float gearFactorOf(const EngineParams& engine, int32_t gear)
{
    return gear >= 0 && gear < kGearSlots ? engine.gearFactor[gear] : 0.0f;
}

void computeBoost(const BoostSetup& s, const BoostInput& in, BoostState& out)
{
    const float rpm = in.engineRpm;
    const float g = clamp01((s.highRpm - rpm) / (s.highRpm - s.fadeStart * s.highRpm));
    float h = (1.0f - g) * s.torqueFactorHigh + g * s.torqueFactorLow;
    float spool = in.previousSpool;
    float boostTorque = 0.0f;
    switch (s.mode)
    {
    case BoostNone:
        spool = 0.0f;
        h = 0.0f;
        break;
    case BoostSpooling:
    {
        out.response = 1.0f;
        out.spooled = in.previousSpool >= 0.91f ? 1 : 0;
        out.liftOffActive = s.liftOff && in.load < 0.4f ? 1 : 0;
        if (in.load > s.loadThreshold)
        {
            float step = in.timeStep / s.spoolTime;
            if (out.spooled)
                step = step * 0.15f;
            spool = std::fmin(in.previousSpool + step, 1.0f);
        }
        else
        {
            spool = std::fmax(in.previousSpool - in.timeStep / s.spoolTime, 0.0f);
        }
        boostTorque = out.liftOffActive ? 0.0f : s.maxBoost * spool;
        break;
    }
    case BoostLoadFaded:
    case BoostLoad:
    {
        out.spooled = 0;
        out.liftOffActive = 0;
        spool = 1.0f;
        out.response = loadResponse(s, in.load);
        boostTorque = s.maxBoost * out.response;
        if (s.mode == BoostLoadFaded)
        {
            const float fadeFrom = 0.93f * s.highRpm;
            const float w =
                1.0f - std::fmax(0.0f, (rpm - fadeFrom) * 0.25f / (s.highRpm - fadeFrom));
            boostTorque = boostTorque * w;
            h = h * w;
        }
        break;
    }
    case BoostRpmRamped:
    {
        out.spooled = 0;
        out.response = !s.loadRamp || in.load >= s.fullLoad ? 1.0f : loadResponse(s, in.load);
        out.liftOffActive = s.liftOff && in.load < 0.4f ? 1 : 0;
        const float from = (s.highRpm - s.lowRpm) * s.fadeStart + s.lowRpm;
        spool = inverseLerpClampedEpsilon(rpm, from, s.highRpm);
        boostTorque = spool * s.maxBoost * out.response;
        break;
    }
    default:
        break;
    }
    out.spool = spool;

    const float target = out.liftOffActive ? 0.0f : boostTorque;
    const float maxMove = 30.0f * in.timeStep;
    float gauge = in.previousGauge;
    if (gauge < target)
        gauge = std::fmin(gauge + maxMove, target);
    else if (gauge > target)
        gauge = std::fmax(gauge - maxMove, target);
    out.gauge = gauge;
    out.torqueFraction = out.response * (out.liftOffActive ? 0.0f : h) * spool;
}

float engineFullLoadTorque(const EngineParams& engine, const BoostSetup& boost,
                           const BoostInput& boostInput, float rpm)
{
    const float torque = evaluateRampedCurve(&engine.torqueCurve, rpm) * kFootPoundsToNewtonMetres;
    BoostInput in = boostInput;
    in.engineRpm = rpm;
    in.load = 1.0f;
    BoostState state{};
    computeBoost(boost, in, state);
    return torque * (1.0f + state.torqueFraction);
}

float engineRpmForSpeed(const EngineParams& engine, float speed, int32_t gear, float radiusFront,
                        float radiusRear)
{
    const float r = (radiusFront + radiusRear) / 2.0f;
    if (!(r > 0.0f))
        return engine.idleRpm;
    const float idle = engine.idleRpm * kTwoPi / 60.0f;
    const float top = engine.maxRpm * kTwoPi / 60.0f;
    const float w = gearRatioOf(engine, gear) * engine.finalDrive * std::fabs(speed) / r;
    float rpm = (w * (top - idle) / top + idle) * 60.0f / kTwoPi;
    const float ceiling = 1.2f * engine.maxRpm;
    rpm = rpm < engine.idleRpm ? engine.idleRpm : rpm;
    return rpm > ceiling ? ceiling : rpm;
}

float tractionFactor(const TuningCurve& speedCurve, const TuningCurve& angleCurve, float speed,
                     float angle)
{
    return speedCurve.evaluate(metresPerSecondToMph(speed)) *
           angleCurve.evaluate(radiansToDegrees(angle));
}

float drivenTorqueCapacity(const EngineParams& engine, const DrivenWheelTorques& wheels,
                           float ratio, int32_t gear, float factor)
{
    const float c = 0.959f * factor;
    float d = 0.0f;
    if (engine.frontDriven)
        d = d + ((wheels.frictionTorque[0] + wheels.frictionTorque[1]) * c -
                 (wheels.brakingTorque[0] + wheels.brakingTorque[1]));
    if (engine.rearDriven)
        d = d + ((wheels.frictionTorque[2] + wheels.frictionTorque[3]) * c -
                 (wheels.brakingTorque[2] + wheels.brakingTorque[3]));
    const float divisor = gearFactorOf(engine, gear) * std::fabs(ratio);
    // Neutral has no ratio: no torque reaches the wheels through it.
    if (!(std::fabs(divisor) > 1.1920929e-7f))
        return 0.0f;
    return d / divisor;
}

float engineInertia(float engineSize, bool coupled)
{
    return (0.25f + 0.025f * engineSize) * (coupled ? 1.0f : 0.35f);
}

void resetEngineInput(EngineInput& in, const EngineParams& engine, float timeStep)
{
    in = EngineInput{};
    const float idle = engine.idleRpm * kTwoPi / 60.0f;
    in.drivenSpeed = idle;
    in.engineSpeed = idle;
    in.drivenSpeedBefore = idle;
    in.capacityFull = 1000.0f;
    in.speedRpm = engine.idleRpm;
    in.timeStep = timeStep;
    in.capacity = 1000.0f;
    in.engineRpm = engine.idleRpm;
    in.torqueMultiplier = 1.0f;
    in.gear = 1;
    in.clutchValue = 1.0f;
    in.wheelsInContact = 4;
}

float limitEngineSpeedFall(const EngineInput& in, float rpm)
{
    const float previous = in.engineRpm;
    const float t = in.timeStep;
    const bool fast = in.gear == 1 || (in.declutch && in.gear > 2);
    const float rate = (fast ? 15000.0f : 2500.0f) / in.inertia;
    if (t > 0.0f && (rpm - previous) / t < -rate)
        rpm = previous - rate * t;
    return 0.55f * rpm + 0.45f * previous;
}

void clutchEngagement(const ClutchSetup& s, const ClutchInput& in, ClutchState& out)
{
    out.kick = 1.0f;
    out.declutching =
        in.shifting && in.releaseRequest && (in.shiftTime > 1.0f || in.shiftTime == 0.0f) ? 1 : 0;
    out.release = !in.shifting || in.releaseRequest ? 1 : 0;
    out.engagement = in.engagement;
    out.shiftTime = in.shiftTime;
    out.maxEngagement = in.fullEngagement ? s.maxEngagement : s.maxEngagement * 0.5f;
    if (!in.clutchEnabled)
    {
        out.engagement = 0.0f;
        out.declutching = 0;
        out.shiftTime = 10.0f;
        out.kick = 1.0f;
        return;
    }
    if (in.gear < 2 || !(out.engagement > 0.0f))
    {
        out.declutching = 0;
        if (in.shifting)
            out.release = 0;
    }
    if (out.shiftTime > 0.0f && out.engagement < 0.35f)
        out.declutching = 0;
    if (out.declutching)
    {
        const float r = s.releaseRate * in.timeStep;
        out.kick = s.kickGain * r * in.kickScale + 1.0f;
        out.engagement = out.engagement - r;
        out.shiftTime = 0.0f;
    }
    else
    {
        out.kick = 1.0f;
        out.shiftTime = in.shiftTime + in.timeStep;
    }
    float rate = in.rateOverride;
    if (!(rate > 0.0f))
        rate = (s.rateGain * in.rateGainScale + s.lowRate +
                inverseLerpClampedEpsilon(metresPerSecondToMph(in.speed), s.rateSpeedLow,
                                          s.rateSpeedHigh) *
                    (s.highRate - s.lowRate)) *
               in.rateScale;
    out.engagement = std::fmin(out.engagement + in.timeStep * rate, out.maxEngagement);
}

float drivenWheelMean(bool front, bool rear, const float values[4])
{
    float sum = 0.0f;
    float count = 0.0f;
    if (front)
    {
        sum = sum + values[0] + values[1];
        count = count + 2.0f;
    }
    if (rear)
    {
        sum = sum + values[2] + values[3];
        count = count + 2.0f;
    }
    return count > 0.0f ? sum / count : 0.0f;
}

float combineAxleAverages(bool front, bool rear, bool positiveOnly, bool signedMode,
                          const float values[4])
{
    float result = 0.0f;
    if (front)
    {
        result = (values[0] + values[1]) * 0.5f;
        if (signedMode && (positiveOnly ? !(result > 0.0f) : result > 0.0f))
            result = 0.0f;
    }
    if (rear)
    {
        const float mean = (values[2] + values[3]) * 0.5f;
        if (signedMode ? (positiveOnly ? mean < result : mean > result)
                       : std::fabs(mean) > std::fabs(result))
            result = mean;
    }
    return result;
}

float drivenWheelSums(bool front, bool rear, const float a[4], const float b[4], float& sumA,
                      float& sumB)
{
    sumA = 0.0f;
    sumB = 0.0f;
    for (int w = 0; w < 4; ++w)
    {
        if (w < 2 ? !front : !rear)
            continue;
        sumA = sumA + a[w];
        sumB = sumB + b[w];
    }
    return sumA + sumB;
}

void setDrivenValues(bool front, bool rear, float values[4], float value)
{
    for (int w = 0; w < 4; ++w)
        if (w < 2 ? front : rear)
            values[w] = value;
}

} // namespace km
