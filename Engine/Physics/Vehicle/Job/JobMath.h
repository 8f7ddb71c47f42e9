// The vehicle job's own small maths: the polynomial sine and cosine of its four-lane vector code,
// limits on a vector's length and turn, ramped and slip curves, timed curve outputs, and the
// speed predictions the racing AI reads from a car's curve set.
//
// Every operation works on 32-bit floats, each intermediate rounded to float. Vectors are four
// floats; lengths, dots and crosses ignore the fourth, which is carried along.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Vehicle/TuningCurve.h"

#include <cstdint>

namespace km
{

// cos and sin per lane by an odd polynomial of sin(2 pi u) over the reduced angle; within about
// 1e-6 of the true values for the angles the job meets. Scalar job code uses the C library.
Vec4 approxCos(const Vec4& angle);
Vec4 approxSin(const Vec4& angle); // approxCos(angle - pi/2)

// Scales v so that its length does not exceed limit.x (a length at or below the float epsilon
// leaves v as it is).
void clampVectorLength(Vec4& v, const Vec4& limit);

// The direction reached by turning current toward target by at most maxAngle.x radians: a unit
// vector when the turn is limited, otherwise target itself (also when the two are parallel or
// opposite).
Vec4 rotateTowards(const Vec4& target, const Vec4& current, const Vec4& maxAngle);

// The signed angle turning direction a toward b, in [-pi, pi): acos of the normalised dot product
// (clamped to [-1, 1]), 2 pi minus it when (a x b).y is negative, then wrapped. A turn toward the
// side where a x b points up is positive. 0 when either direction has no length (or is NaN).
float signedAngleBetween(const Vec4& a, const Vec4& b);

// The curve at x, with the straight line from (0, 0) to the value at the curve's scale point
// (its first header float) below a positive scale point.
float evaluateRampedCurve(const TuningCurve* curve, float x);

// The arithmetic mean of count (>= 1) values, summed first to last.
float averageOf(const float* values, int32_t count);

// The tyre step's normalised slip response in (-1, 1): a parabola below the knee position, an
// exponential approach toward 1 above it, odd in input (input <= 0 gives the negated value).
float slipCurve(float input, float shape, float kneeValue, float kneePosition);

// A timed pair of curve outputs. While not done, each advance moves time by rate x dt; past end
// the timer is done (time keeps the value past the end), otherwise each non-null output receives
// its curve read at this step's advance.
struct CurveTimer
{
    float time = 0.0f;
    float rate = 1.0f;
    float end = 0.0f;
    uint8_t done = 0;
    uint8_t unused[3] = {0, 0, 0};
};
static_assert(sizeof(CurveTimer) == 16);

void advanceCurveTimer(CurveTimer& timer, float dt, float* const outputs[2],
                       const TuningCurve* const curves[2]);

// peak = max(peak, a + b) on the third float of a three-float record.
void raisePeak(float* record, float a, float b);

uint32_t setFlagAt(uint8_t* flags, uint32_t index); // writes 1, returns index
uint8_t flagAt(const uint8_t* flags, uint32_t index);

// Queries of a car's curve-set copy (16 curves of 80 bytes then one word, as the race car hands
// it out) that the racing AI makes to predict acceleration and braking. Speeds in m/s, times in
// seconds.
constexpr int32_t kCurveSetAcceleration = 12; // x time, y speed, speeds ascending
constexpr int32_t kCurveSetBraking = 13;      // x time, y speed, speeds descending
constexpr int32_t kCurveSetElement14 = 14;
constexpr int32_t kCurveSetSpeedCurve = 15; // over miles per hour

float predictSpeedAfterAccelerating(const TuningCurve* curveSet, float speed, float time);
float predictSpeedAfterBraking(const TuningCurve* curveSet, float speed, float time);
float curveSetElement14(const TuningCurve* curveSet, float x);
float curveSetSpeedElement15(const TuningCurve* curveSet, float speed);

} // namespace km
