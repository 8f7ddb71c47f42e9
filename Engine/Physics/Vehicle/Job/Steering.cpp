// The steering models. Float arithmetic throughout, in the order the models define it.
#include "Engine/Physics/Vehicle/Job/Steering.h"

#include "Engine/Physics/Vehicle/Job/JobMath.h"
#include "Engine/Physics/Vehicle/TuningCurve.h"

#include <algorithm>
#include <cmath>

namespace km
{
namespace
{

constexpr float kDegToRad = 0.017453f;
constexpr float kDegToRadExact = 0.01745329238474369f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kMph = 2.23699f;
constexpr float kPi = 3.1415927f;
constexpr float kSmallAngle = 1.1920929e-7f;
constexpr float kSmallInput = 1.5258789e-5f;

float curveAt(const SteeringParams& params, size_t offset, float x)
{
    return params.getRecord<TuningCurve>(offset).evaluate(x);
}

float clampTo(float v, float low, float high)
{
    return std::min(std::max(v, low), high);
}

// A history index from the carried state, bounded to the ten slots.
int32_t historyIndex(int32_t index)
{
    return index >= 0 && index < kSteeringHistorySlots ? index : 0;
}

} // namespace

void scheduledSteering(const SteeringParams& params, const SteeringInput& work,
                       SteeringOutput& output, bool useSecondCurve)
{
    const float v = work.getFloat(kSteerInSpeed);
    const float s = work.getFloat(kSteerInSteering);
    const float dt = work.getFloat(kSteerInDt);
    const float lock = curveAt(params, useSecondCurve ? 1364 : 1284, v * kMph) * kDegToRadExact;

    float rate = 0.0f;
    if (dt > kSteeringRateMinimumStep)
        rate = (s - work.getFloat(kSteerInPrevInput)) * lock / dt;

    const float drift = work.getFloat(kSteerInDriftAngle);
    const float f = clampTo(v / 10.0f, 0.0f, 1.0f);
    const float sigma = drift < 0.0f ? -1.0f : 1.0f;
    const float widening =
        sigma * f * curveAt(params, 1444, std::fabs(drift) * kRadToDeg) * kDegToRadExact;

    const float prevLeft = work.getFloat(kSteerInPrevLimitLeft);
    const float prevRight = work.getFloat(kSteerInPrevLimitRight);
    const float left = clampTo(lock - widening, prevLeft - kSteeringLimitStepPerStep,
                               prevLeft + kSteeringLimitStepPerStep);
    const float right = clampTo(lock + widening, prevRight - kSteeringLimitStepPerStep,
                                prevRight + kSteeringLimitStepPerStep);

    output.clear(kSteerOutCounterSteerMode, 160 - kSteerOutCounterSteerMode);
    output.setFloat(kSteerOutAngle, (right + left) * (s + 1.0f) * 0.5f - left);
    output.setFloat(kSteerOutRate, rate);
    output.setFloat(kSteerOutInput, s);
    output.setFloat(kSteerOutLimitLeft, left);
    output.setFloat(kSteerOutLimitRight, right);
}

float steeringRateLimit(const SteeringParams& params, const SteeringInput& work,
                        SteeringOutput& output)
{
    const float a = output.getFloat(kSteerOutAngle);
    const float v = std::fabs(work.getFloat(kSteerInSpeed)) * kMph;
    const float s = work.getFloat(kSteerInSteering);
    const float dt = work.getFloat(kSteerInDt);
    const bool fullModel = work.getInt(kSteerInFullModel) != 0;
    const bool fading = work.getFloat(kSteerInFadeTimer) > 0.0f && fullModel;

    const float inputSpeed =
        dt > 0.0f ? std::fabs((s - work.getFloat(kSteerInPrevInput)) / dt) : 0.0f;
    const int32_t slot = historyIndex(output.getInt(kSteerOutHistoryIndexA));
    output.setFloat(kSteerOutSecondHistory + 4 * slot, 1.0f + curveAt(params, 404, inputSpeed));

    float maxRate = params.getFloat(2044) * kDegToRad;
    float baseRate = params.getFloat(2040) * kDegToRad;
    if (!fullModel)
    {
        maxRate *= params.getFloat(2080);
        baseRate *= params.getFloat(2080);
    }
    float centring = curveAt(params, 644, v);
    if (fading)
        centring += params.getFloat(2084);

    const float r = clampTo(std::fabs(a) / kQuarterPi, 0.0f, 1.0f);
    const float k0 = params.getFloat(2048);
    const float sum = work.getFloat(kSteerInFeedback + 4) + work.getFloat(kSteerInFeedback);
    const float centre =
        0.5f * (work.getFloat(kSteerInFeedback + 20) + work.getFloat(kSteerInFeedback + 16));
    const float sign = (a - centre) * (s - a * 0.15915494f) * sum < 0.0f ? 1.0f : -1.0f;

    float secondHistory[kSteeringHistorySlots];
    float inputHistory[kSteeringHistorySlots];
    for (int32_t i = 0; i < kSteeringHistorySlots; ++i)
    {
        secondHistory[i] = output.getFloat(kSteerOutSecondHistory + 4 * i);
        inputHistory[i] = output.getFloat(kSteerOutInputHistory + 4 * i);
    }
    const float average = averageOf(secondHistory, kSteeringHistorySlots);

    float rate =
        centring * sum * kDegToRad * sign +
        ((1.0f - k0) * r + k0) *
            (average * curveAt(params, 564, v) * baseRate * work.getFloat(kSteerInRateScale)) *
            output.getFloat(kSteerOutRateFactor);
    rate = std::max(rate, curveAt(params, 1952, v) * 0.01745299994945526f);
    rate = std::min(rate, maxRate);
    rate *= curveAt(params, 244, std::fabs(averageOf(inputHistory, kSteeringHistorySlots)));
    if (fading)
        rate *= params.getFloat(2088);
    return ((std::fabs(s) - 1.0f) * 0.5f + 1.0f) * rate;
}

float steeringLockLimits(const SteeringParams& params, const SteeringInput& work,
                         SteeringOutput& output, float& leftLock, float& rightLock)
{
    const float v = work.getFloat(kSteerInSpeed);
    const float vm = std::fabs(v) * kMph;
    const float s = work.getFloat(kSteerInSteering);
    const bool fullModel = work.getInt(kSteerInFullModel) != 0;
    const float drift = work.getFloat(kSteerInDriftAngle);
    const float yawRate = work.getVec(kSteerInAngularVelocity).y;
    const float ceiling = params.getFloat(2108) * kDegToRad;

    float lambda = kPi;
    if (params.getByte(2094))
    {
        lambda = ceiling;
        if (!params.getByte(2093))
            lambda *= curveAt(params, 708, vm);
    }
    const float cap = output.getFloat(kSteerOutLockCap);
    leftLock = std::min(work.getFloat(kSteerInLockScale) * lambda, cap);
    rightLock = leftLock;

    const float fadeLength = params.getFloat(2052);
    const float t = output.getFloat(kSteerOutFadeTimer);
    const float u = fadeLength - t;
    if (params.getByte(2095) && fullModel && t > 0.0f && u > 0.0f && u < fadeLength)
    {
        const float q = std::min(work.getVec(kSteerInLocalVelocity).z / 53.0f, 1.0f);
        const float p = curveAt(params, 484, u);
        const float fade = (1.0f - q) * (1.0f - p) + p;
        leftLock *= fade;
        rightLock *= fade;
    }

    const TuningCurve slipCurve = params.getRecord<TuningCurve>(1864);
    float y = slipCurve.evaluate(clampTo(std::fabs(v), slipCurve.header[0], slipCurve.header[2]));
    y = clampTo(y, slipCurve.header[1], slipCurve.header[3]);

    const float threshold = params.getFloat(1768) * kDegToRad;
    uint8_t mode = 0;
    int32_t side = work.getInt(kSteerInCounterSteerSide);
    if (!work.getByte(kSteerInCounterSteerMode))
    {
        if (s > 0.0f && work.getFloat(kSteerInFeedback + 12) - y * kDegToRad > threshold)
        {
            mode = 1;
            side = 0;
        }
        else if (s < 0.0f && work.getFloat(kSteerInFeedback + 8) + y * kDegToRad < -threshold)
        {
            mode = 1;
            side = 1;
        }
    }
    else
    {
        mode = vm < 2.0f ? 0 : 1;
        if (std::fabs(drift) * kRadToDeg < params.getFloat(1772) && std::fabs(yawRate) < 0.6f)
            mode = 0;
    }
    output.setByte(kSteerOutCounterSteerMode, mode);
    output.setInt(kSteerOutCounterSteerSide, side);

    if (!mode)
    {
        const float k = curveAt(params, 1684, v * kMph);
        leftLock *= curveAt(params, 1604, -yawRate) * k + (1.0f - k);
        rightLock *= curveAt(params, 1604, yawRate) * k + (1.0f - k);
    }
    else
    {
        const float d = std::fabs(drift) * kRadToDeg;
        const float lockA = curveAt(params, 884, d) * kDegToRad;
        const float lockB = curveAt(params, 1044, d) * kDegToRad;
        leftLock = drift <= 0.0f ? lockA : lockB;
        rightLock = drift <= 0.0f ? lockB : lockA;
        const float w = yawRate * drift > 0.0f ? 60.0f : 7.0f;
        const float k = 1.0f - std::min(std::fabs(drift) / (w * kDegToRad), 1.0f);
        leftLock *= curveAt(params, 1524, -yawRate) * k + (1.0f - k);
        rightLock *= curveAt(params, 1524, yawRate) * k + (1.0f - k);
    }

    const float limit = mode ? params.getFloat(2104) * kDegToRad : ceiling;
    leftLock = std::min(leftLock, limit);
    rightLock = std::min(rightLock, limit);
    return s <= 0.0f ? leftLock : rightLock;
}

void steerWithRateLimits(const SteeringParams& params, const SteeringInput& work,
                         SteeringOutput& output)
{
    const float dt = work.getFloat(kSteerInDt);
    const float input = work.getFloat(kSteerInSteering);
    const float drift = work.getFloat(kSteerInDriftAngle);
    const float speedTerm = work.getFloat(kSteerInFeedback);
    const float yawTerm = work.getFloat(kSteerInFeedback + 8);

    output.clearAll();
    output.setByte(kSteerOutCounterSteerMode, work.getByte(kSteerInCounterSteerMode));
    output.setInt(kSteerOutCounterSteerSide, work.getInt(kSteerInCounterSteerSide));
    const int32_t indexA = historyIndex(work.getInt(kSteerInHistoryIndexA));
    const int32_t indexB = historyIndex(work.getInt(kSteerInHistoryIndexB));
    output.setInt(kSteerOutHistoryIndexA, indexA);
    output.setInt(kSteerOutHistoryIndexB, indexB);
    for (size_t i = 0; i < 2 * kSteeringHistorySlots; ++i)
        output.setFloat(kSteerOutInputHistory + 4 * i, work.getFloat(kSteerInHistories + 4 * i));
    output.setFloat(kSteerOutTimer, std::max(0.0f, work.getFloat(kSteerInTimer) - dt));
    output.setFloat(kSteerOutRateFactor, work.getFloat(kSteerInRateFactor));
    output.setFloat(kSteerOutLockCap, work.getFloat(kSteerInLockCap));
    output.setFloat(kSteerOutFadeTimer, work.getFloat(kSteerInFadeTimer));
    output.setFloat(kSteerOutSpeedTerm, speedTerm);
    output.setFloat(kSteerOutCentredTime, work.getFloat(kSteerInCentredTime));

    float a = work.getFloat(kSteerInPrevAngle);
    if (a >= kPi)
        a -= 2.0f * kPi;
    float left = kQuarterPi;
    float right = kQuarterPi;

    float counter = 0.0f;
    const float absYaw = std::fabs(yawTerm);
    if (speedTerm > 0.0f && std::fabs(drift) < 0.1f && absYaw > kSmallInput && absYaw < 0.5f * kPi)
    {
        const float sign = yawTerm < 0.0f ? -1.0f : 1.0f;
        counter = curveAt(params, kSteerParamCounterSpeedGain, speedTerm) * sign *
                  curveAt(params, kSteerParamCounterAngleGain, absYaw);
        counter = clampTo(counter, -1.0f, 1.0f);
    }

    const float gain = steeringLockLimits(params, work, output, left, right);
    const float inputSign = input > 0.0f ? 1.0f : -1.0f;
    const float target =
        (inputSign * curveAt(params, kSteerParamResponse, std::fabs(input)) + counter) * gain;

    float down;
    float up;
    if (!output.getByte(kSteerOutCounterSteerMode))
    {
        const float step = dt * steeringRateLimit(params, work, output);
        const bool away = (-kSmallAngle < a && a < target) || (a < kSmallAngle && target < a);
        down =
            away ? step
                 : std::min(std::max(std::fabs(a), step), params.getFloat(kSteerParamMaxRate) * dt);
        up = down;
    }
    else
    {
        const int32_t side = output.getInt(kSteerOutCounterSteerSide);
        const bool inward =
            (side == 0 && counter < kSmallAngle) || (side == 1 && counter > kSmallAngle);
        const float r =
            params.getFloat(inward ? kSteerParamReturnRateIn : kSteerParamReturnRateOut) * dt;
        const float m =
            std::min(r, curveAt(params, kSteerParamReturnRateCurve, std::fabs(drift) * kRadToDeg));
        down = a - m < 0.0f ? m : r;
        up = a + m > 0.0f ? m : r;
    }

    float angle = std::min(std::max(a - down, target), a + up);
    angle = clampTo(angle, -left, right);

    output.setFloat(kSteerOutInput, input);
    output.setFloat(kSteerOutInputHistory + 4 * indexB,
                    std::fabs(input) > kSmallInput ? 1.0f : 0.0f);

    const float blend = work.getFloat(kSteerInDirectBlend);
    if (blend > 0.0f)
        angle = (work.getFloat(kSteerInDirectScale) * input - angle) * blend + angle;

    output.setInt(kSteerOutHistoryIndexA, (indexA + 1) % kSteeringHistorySlots);
    output.setInt(kSteerOutHistoryIndexB, (indexB + 1) % kSteeringHistorySlots);
    output.setFloat(kSteerOutLimitLeft, left);
    output.setFloat(kSteerOutLimitRight, right);
    output.setFloat(kSteerOutAngle, angle);
}

void selectSteeringModel(const SteeringParams& params, const SteeringInput& work,
                         SteeringOutput& output)
{
    switch (work.getInt(kSteerInDriverMode))
    {
    case 0:
        if (work.getInt(kSteerInFullModel) != 0)
        {
            steerWithRateLimits(params, work, output);
        }
        else
        {
            const float angle = 0.2f * (params.getFloat(kSteeringParamsMaxAngle) *
                                        work.getFloat(kSteerInSteering)) +
                                0.8f * work.getFloat(kSteerInPrevAngle);
            output.clearAll();
            output.setFloat(kSteerOutAngle, angle);
        }
        break;
    case 1:
        scheduledSteering(params, work, output, true);
        break;
    case 2:
        scheduledSteering(params, work, output, false);
        break;
    default:
        break;
    }
}

} // namespace km
