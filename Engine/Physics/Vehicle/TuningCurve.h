// The tuning curve of the car tuning and the vehicle physics job, the one piecewise-linear lookup
// behind every curve, and the small unit and range helpers both sides share.
//
// A TuningCurve is 80 plain bytes (four header floats, eight ascending x values, eight y values)
// copied whole between the attribute data, the tuning block and the job, so its layout is fixed.
// evaluatePiecewiseLinear clamps at both ends and, on an exact x value, takes the interval to its
// right; it is not the extrapolating lookup of the general vehicle simulation.
#pragma once

#include <cstdint>

namespace km
{

struct TuningCurve
{
    float
        header[4]; // x minimum (also the scale point some job evaluators use), y min, x max, y max
    float x[8];
    float y[8];

    float evaluate(float at) const;
    // The four header floats, then each point's x and y; floats by value (a NaN equals nothing).
    bool operator==(const TuningCurve& other) const;
};
static_assert(sizeof(TuningCurve) == 80);

// The value at x of the curve through (xValues[i], yValues[i]), i < count; count must be >= 1.
// Clamps to the first and last y; a NaN x gives yValues[0]; equal neighbouring x values form a
// step to the right-hand value.
float evaluatePiecewiseLinear(int32_t count, const float* xValues, const float* yValues, float x);

// The fraction of x within [low, high], clamped to [0, 1]; 0 when the range is empty, reversed or
// narrower than the float epsilon.
float inverseLerpClampedEpsilon(float x, float low, float high);

// Element 1 of a per-axle curve pair for index 1, element 0 for every other index.
const TuningCurve& curvePairElement(const TuningCurve* pair, int32_t index);
TuningCurve& curvePairElementSlot(TuningCurve* pair, int32_t index);

// Unit conversions of the car tuning: one single-precision multiplication each (two for
// slinchesToKilograms, in the order written).
inline float mphToMetresPerSecond(float v)
{
    return v * 0.44703f;
}
inline float metresPerSecondToMph(float v)
{
    return v * 2.23699f;
}
inline float inchesToMetres(float v)
{
    return v * 0.0254f;
}
inline float slinchesToKilograms(float v)
{
    return v * 12.0f * 14.5939f;
}
inline float radiansToDegrees(float v)
{
    return v * 57.29578f;
}

} // namespace km
