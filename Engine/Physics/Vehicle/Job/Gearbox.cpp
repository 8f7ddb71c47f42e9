// The gearbox rules. Gear indices from the tuning or the driver are bounded by the ten-entry
// tables before any table is read.
#include "Engine/Physics/Vehicle/Job/Gearbox.h"

#include "Engine/Physics/Vehicle/Job/JobMath.h"

#include <cmath>

namespace km
{
namespace
{

constexpr float kRpmToRadians = 6.2831855f / 60.0f;

bool inTable(int32_t gear)
{
    return gear >= 0 && gear < kGearSlots;
}

float tableAt(const float* table, int32_t gear)
{
    return inTable(gear) ? table[gear] : 0.0f;
}

float boostedTorque(const TuningCurve& curve, float rpmLow, float rpmHigh, float boostLow,
                    float boostHigh, float rpm)
{
    float f = (rpm - rpmLow) / (rpmHigh - rpmLow);
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    const float boost = (1.0f - f) * boostLow + f * boostHigh;
    return evaluateRampedCurve(&curve, rpm) * (1.0f + boost);
}

float roadSpeedAtRpmHigh(float ratio, float rpmLow, float rpmHigh, float topSpeed,
                         float frontDiameter, float rearDiameter)
{
    float speed = 0.0f;
    const float window = rpmHigh - rpmLow;
    if (ratio > 0.0f && window > 0.0f)
        speed = rpmHigh * window / (window * ratio) * 6.2831855f / 60.0f *
                ((frontDiameter + rearDiameter) * 0.25f);
    if (topSpeed > 0.0f && speed > topSpeed)
        speed = topSpeed;
    return speed;
}

enum class Peak
{
    Power,
    Torque
};

float findPeak(Peak kind, const TuningCurve& curve, float rpmLow, float rpmHigh, float boostLow,
               float boostHigh, float& rpm)
{
    const float start = curve.header[0];
    const float end = curve.header[2];
    const float step = (end - start) / 80.0f;
    float best = 0.0f;
    rpm = kind == Peak::Torque ? start : 0.0f;
    float x = start;
    for (int i = 0; i < 80; ++i, x = x + step)
    {
        const float torque = curve.evaluate(x);
        const float w = inverseLerpClampedEpsilon(x, rpmLow, rpmHigh);
        const float boosted = ((1.0f - w) * boostLow + w * boostHigh + 1.0f) * torque;
        const float value = kind == Peak::Power ? boosted * x / 5252.0f : boosted;
        if (value > 0.0f && value > best)
        {
            best = value;
            rpm = x;
        }
    }
    rpm = rpm < rpmLow ? rpmLow : (rpm > rpmHigh ? rpmHigh : rpm);
    return best;
}

} // namespace

int32_t boundedLastGear(const GearboxParams& params)
{
    const int32_t last = params.lastGearIndex;
    return last < 0 ? 0 : (last >= kGearSlots ? kGearSlots - 1 : last);
}

bool computeShiftPoints(const TuningCurve& torqueCurve, float rpmLow, float rpmHigh,
                        const float* gearRatios, int32_t gearCount, float boostLow, float boostHigh,
                        float* upshift, float* downshift, int32_t capacity)
{
    for (int32_t i = 0; i < capacity; ++i)
    {
        upshift[i] = 0.0f;
        downshift[i] = 0.0f;
    }
    if (capacity < gearCount)
        return false;
    const int32_t last = gearCount - 1;
    if (last < 0)
        return false;
    for (int32_t i = 2; i < last; ++i)
    {
        const float r = gearRatios[i];
        const float next = gearRatios[i + 1];
        const bool usable = std::fabs(r) > 1e-5f;
        float t = (rpmLow + rpmHigh) * 0.5f;
        if (rpmHigh > t)
        {
            for (;;)
            {
                const float e = boostedTorque(torqueCurve, rpmLow, rpmHigh, boostLow, boostHigh, t);
                float f = 0.0f;
                if (usable)
                    f = boostedTorque(torqueCurve, rpmLow, rpmHigh, boostLow, boostHigh,
                                      t * next / r) *
                        next / r;
                if (f > e)
                    break;
                t = t + 50.0f;
                if (!(t < rpmHigh))
                {
                    t = rpmHigh;
                    break;
                }
            }
        }
        else
        {
            t = rpmHigh;
        }
        upshift[i] = t;
        downshift[i + 1] = usable ? next * t / r * 0.85f : 0.0f;
    }
    upshift[last] = rpmHigh;
    return true;
}

float tyreDiameter(float rimDiameter, float sectionWidth, float aspectRatio)
{
    return rimDiameter + sectionWidth * 0.001f * 2.0f * aspectRatio * 0.01f;
}

float speedAtEngineRpm(const float* gearRatios, float finalDrive, float rpmLow, float rpmHigh,
                       float topSpeed, float frontDiameter, float rearDiameter, int32_t gear,
                       float rpm)
{
    const float k = std::fabs(tableAt(gearRatios, gear) * finalDrive);
    float v = 0.0f;
    const float window = rpmHigh - rpmLow;
    if (k > 0.0f && window > 0.0f)
        v = ((rpm - rpmLow) * rpmHigh / (window * k)) * 6.2831855f / 60.0f *
            ((frontDiameter + rearDiameter) * 0.25f);
    if (topSpeed > 0.0f && v > topSpeed)
        v = topSpeed;
    return v;
}

bool canShiftUp(const GearboxParams& params, const GearboxQuery& query, int32_t& target)
{
    if (query.changeInProgress || query.shiftLocked)
        return false;
    if (query.currentGear >= boundedLastGear(params) || query.shiftTimer > 0.0f)
        return false;
    if (query.upshiftRequested)
    {
        target = query.currentGear + 1;
        return true;
    }
    if (query.currentGear == 1)
    {
        target = 2;
        return true;
    }
    return false;
}

bool shouldAutoShiftUp(const GearboxParams& params, const GearboxQuery& query, int32_t& target)
{
    const int32_t gear = query.currentGear;
    if (query.changeInProgress || gear == 0 || query.shiftLocked)
        return false;
    if (gear >= boundedLastGear(params) || query.shiftTimer > 0.0f || gear == query.holdGear)
        return false;
    if (gear == 1)
    {
        target = 2;
        return true;
    }
    if (std::fabs(query.driftAngle) > 0.15f || query.brake > 0.2f)
        return false;
    if (!inTable(gear))
        return false;
    const float u = params.upshiftRpm[gear];
    const float share = gear == 2 ? params.value18fb3007 : params.valueb42685cb;
    if (query.engineRpm >= u && query.wheelRpm >= share * u)
    {
        target = gear + 1;
        return true;
    }
    return false;
}

float autoShiftRpm(const GearboxParams& params, const GearboxQuery& query, int32_t gear)
{
    const float base = tableAt(params.downshiftRpm, gear);
    const float span = params.shiftRpmCeiling - base;
    const float a = params.value0e44489f * query.demand * span;
    const float b = query.slopeFactor * span;
    const float c = gear >= 4 ? std::fabs(query.driftAngle) * 0.2f * span : 0.0f;
    return base + std::fmax(c, std::fmax(b, a));
}

float shiftDuration(const GearboxParams& params, int32_t fromGear, int32_t toGear)
{
    return toGear > fromGear ? params.upshiftTime : params.downshiftTime;
}

bool shouldAutoShiftDown(const GearboxParams& params, const GearboxQuery& query, int32_t& target)
{
    const int32_t gear = query.currentGear;
    if (query.changeInProgress || gear == 0 || query.shiftLocked || gear <= 2 ||
        query.shiftTimer > 0.0f)
        return false;
    const int32_t hold = query.holdGear;
    if (hold < gear)
    {
        if (hold >= query.kickDownLowest &&
            (std::fabs(query.driftAngle) > 0.2f || query.demand > 0.98f || query.throttle == 0.0f))
        {
            target = hold;
            return true;
        }
        if (query.demand > 0.5f && gear - hold < 3)
            return false;
    }
    const float r = autoShiftRpm(params, query, gear);
    if (query.engineRpm <= r && query.wheelRpm <= r)
    {
        target = gear - 1;
        return true;
    }
    return false;
}

void decideGearChange(const GearboxParams& params, const GearboxQuery& query,
                      GearDecision& decision)
{
    const int32_t gear = query.currentGear;
    const int32_t lastGear = boundedLastGear(params);
    decision = GearDecision{};
    decision.targetGear = gear;
    decision.shiftTimer = query.shiftTimer;
    decision.clutchState = query.clutchState;
    decision.clutchValue = query.clutchValue;
    decision.inProgress = query.changeInProgress;

    // Held requests keep the timer from running out.
    if ((query.manual && query.upshiftRequested) || query.downshiftRequested)
        decision.shiftTimer = std::fmax(query.shiftTimer, query.timeStep);
    else if (query.shiftTimer > 0.0f)
        decision.shiftTimer = query.shiftTimer - query.timeStep;
    if (!(decision.shiftTimer > 0.0f))
        decision.shiftTimer = 0.0f;

    if (!query.changeInProgress)
    {
        bool open = false;
        if (gear == 0 || gear == 2)
        {
            const float pullAway = params.idleRpm * kRpmToRadians + 800.0f * kRpmToRadians;
            open = query.engineSpeedA <= pullAway && query.engineSpeedB <= pullAway &&
                   query.throttle < 0.1f && query.speed < 2.3f;
        }
        else if (gear == 1)
        {
            open = true;
        }
        decision.clutchState = open ? ClutchOpen : ClutchEngaged;
        decision.clutchValue = open ? 0.0f : 1.0f;
    }

    int32_t upTarget = gear;
    int32_t downTarget = gear;
    bool up;
    bool down = false;
    if (!query.manual)
    {
        up = shouldAutoShiftUp(params, query, upTarget);
        down = shouldAutoShiftDown(params, query, downTarget);
    }
    else
    {
        up = canShiftUp(params, query, upTarget);
        if (query.downshiftRequested && !query.changeInProgress && !query.shiftLocked &&
            gear != 0 && !(query.shiftTimer > 0.0f))
        {
            if (gear == 2)
            {
                if (query.reverseSpeed < 5.0f)
                {
                    down = true;
                    downTarget = 0;
                }
            }
            else
            {
                down = true;
                downTarget = gear - 1;
            }
        }
    }
    decision.upshiftDecided = up ? 1 : 0;
    decision.downshiftDecided = down ? 1 : 0;

    decision.shiftRpm = autoShiftRpm(params, query, gear);
    decision.upshiftRpm = gear == lastGear ? 0.0f : tableAt(params.upshiftRpm, gear);

    if (!query.gearRequested)
    {
        if (up)
        {
            decision.shiftTimer = std::fmax(params.upshiftTime, decision.shiftTimer);
            decision.targetGear = upTarget;
            decision.upshiftStarted = 1;
            decision.clutchState = ClutchUpshifting;
            decision.shiftDirection = 2;
            decision.shiftStarted = 3;
        }
        else if (down)
        {
            decision.shiftTimer = std::fmax(params.downshiftTime, decision.shiftTimer);
            decision.targetGear = downTarget;
            decision.downshiftStarted = 1;
            decision.clutchState = ClutchDownshifting;
            decision.shiftDirection = 1;
            decision.shiftStarted = 3;
        }
    }
    else
    {
        const int32_t requested = query.requestedGear;
        if (requested != gear && !query.changeInProgress && requested >= 0 && requested <= lastGear)
        {
            decision.shiftTimer =
                std::fmax(query.shiftTimer, shiftDuration(params, gear, requested));
            decision.targetGear = requested;
        }
    }

    if (decision.clutchState == ClutchUpshifting)
        decision.duration = params.upshiftTime;
    else if (decision.clutchState == ClutchDownshifting)
        decision.duration = params.downshiftTime;
}

float findPeakPowerRpm(const TuningCurve& torqueCurve, float rpmLow, float rpmHigh, float boostLow,
                       float boostHigh, float& rpm)
{
    return findPeak(Peak::Power, torqueCurve, rpmLow, rpmHigh, boostLow, boostHigh, rpm);
}

float findPeakTorqueRpm(const TuningCurve& torqueCurve, float rpmLow, float rpmHigh, float boostLow,
                        float boostHigh, float& rpm)
{
    return findPeak(Peak::Torque, torqueCurve, rpmLow, rpmHigh, boostLow, boostHigh, rpm);
}

float speedAtRpmNextGear(const float* gearRatios, int32_t gear, float finalDrive, float rpmLow,
                         float rpmHigh, float topSpeed, float frontDiameter, float rearDiameter)
{
    if (gear == 0)
        return 0.0f;
    const float ratio = std::fabs(tableAt(gearRatios, gear + 1) * finalDrive);
    return roadSpeedAtRpmHigh(ratio, rpmLow, rpmHigh, topSpeed, frontDiameter, rearDiameter);
}

float speedAtRpmInGear(const float* gearRatios, int32_t gear, float finalDrive, float rpmLow,
                       float rpmHigh, float topSpeed, float frontDiameter, float rearDiameter)
{
    const float ratio = std::fabs(tableAt(gearRatios, gear) * finalDrive);
    return roadSpeedAtRpmHigh(ratio, rpmLow, rpmHigh, topSpeed, frontDiameter, rearDiameter);
}

} // namespace km
