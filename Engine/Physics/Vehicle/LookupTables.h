// The vehicle job's small arithmetic library: uniform, sampled, pair and grid lookup tables,
// squared ramps and fade windows, a step-limited approach, Perlin noise, unit conversions, a few
// two-dimensional measures and a straight line. Stateless, allocation-free.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

constexpr float kTableEpsilon = 1.1920929e-7f;

// A sample found in a table: its index and value.
struct TableSample
{
    int32_t index;
    float value;
};

// count values at equal spacing from first to last; step = (count - 1) / (last - first).
struct UniformTable
{
    uint32_t count = 0;
    float first = 0.0f;
    float last = 0.0f;
    float step = 0.0f;
    const float* values = nullptr;

    // Stores the three and recomputes the step.
    void set(uint32_t newCount, float newFirst, float newLast);
    // Recomputes step from the other three; answers count - 1.
    int32_t setScale();
    float evaluate(float x) const;
    // The x at which the table first reaches y (the end of the table when it never does).
    float inverse(float y) const;
    float normalise(float x) const { return (x - first) * step; }
    // The sample at or below x, the sample at or above x (values taken as ascending keys).
    TableSample floorSample(float x) const;
    TableSample ceilSample(float x) const;
};

// Piecewise-linear over separate x and y arrays.
struct SampledCurve
{
    const float* xs = nullptr;
    const float* ys = nullptr;
    uint32_t count = 0;

    float evaluate(float x) const;
};

// Rows of sampled curves keyed by the ascending values of keys; bilinear over (key, x).
struct TableGrid
{
    const SampledCurve* rows = nullptr;
    const UniformTable* keys = nullptr;

    float evaluate(float a, float b) const;
    TableSample floorRow(float a) const { return keys->floorSample(a); }
    TableSample ceilRow(float a) const { return keys->ceilSample(a); }
};

// Points of 16 bytes, (x, y) in the first two components.
struct PairTable
{
    const Vec4* points = nullptr;
    uint32_t count = 0;

    float lookup(float x) const;
    float inverseLookup(float y) const;
};

// Bisection for the interval [lo, hi] of a sorted array that holds x.
void findBracket(float x, const float* values, uint32_t n, uint32_t& lo, uint32_t& hi);
void findBracketNormalised(float x, float low, float high, const float* values, uint32_t n,
                           uint32_t& lo, uint32_t& hi);

// Squared ramps: 1 on the full span, 0 outside, the square of the linear ramp between.
float squaredWindow(float x, float start, float fullStart, float fullEnd, float end);
float squaredFall(float x, float full, float zero);
float squaredRise(float x, float zero, float full);
float fadeInOut(float x, float fadeIn, float start, float end, float fadeOut);
float fadeBelow(float x, float start, float width);
float fadeAbove(float x, float end, float width);

// value moved toward target by at most step.
float approach(float value, float target, float step);

// Perlin's improved noise in two dimensions and its octave sum.
float fade(float t);
float noiseLerp(float t, float a, float b);
float noiseGradient(uint32_t hash, float x, float y);
float perlinNoise2(float x, float y);
float fractalNoise(float frequency, int32_t octaves, float x, float y);
// The reference permutation, stored twice (512 entries).
const uint8_t* perlinPermutation();

float torqueToNewtonMetres(float torque);
float horsepower(float torque, float rpm);
float radiansPerSecondToRpm(float w);
float turnsToDegrees(float x);
void scaleFirstComponent(Vec4& v, float k);

// Two-dimensional measures over the first two components.
Vec4 normalise2(const Vec4& v);
float dot2Clamped(const Vec4& a, const Vec4& b);
float angleBetween2(const Vec4& a, const Vec4& b);

inline bool isFrontWheel(int32_t i)
{
    return i < 2;
}
inline bool isRearWheel(int32_t i)
{
    return i > 1;
}

struct LineFit
{
    float slope = 0.0f;
    float intercept = 0.0f;

    void fit(float x0, float y0, float x1, float y1);
    float evaluate(float x) const { return slope * x + intercept; }
    // The intercept for a flat line.
    float inverse(float y) const;
};

// Two 11-entry shift tables: the first read on the way down, the second on the way up.
struct GearShiftTable
{
    static constexpr int32_t kEntries = 11;
    float down[kEntries] = {};
    float up[kEntries] = {};

    // 0 when target <= 0, current <= 1, target == current or target past the tables.
    float value(int32_t target, int32_t current) const;
};

struct KeyValue
{
    uint32_t key = 0;
    float value = 0.0f;
};

struct IndexPair
{
    uint32_t first = 0;
    uint32_t second = 0;
};

struct IndexTriple
{
    uint32_t a = 0, b = 0, c = 0;
    void set(uint32_t x, uint32_t y, uint32_t z)
    {
        a = x;
        b = y;
        c = z;
    }
    void clear() { set(0, 0, 0); }
};

} // namespace km
