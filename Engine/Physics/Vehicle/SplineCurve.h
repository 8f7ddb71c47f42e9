// A smooth tuning curve: a natural cubic spline over normalised knots, with the input and output
// ranges that map the normalised curve onto real units. The attribute database copies and
// releases such values; evaluation and the builders belong to the type.
#pragma once

#include <cstdint>

namespace km
{

struct SplineCurve
{
    // 1 when the three arrays were allocated by this value and are released by it.
    uint32_t owned = 0;
    float inputMin = 0.0f;
    float inputMax = 1.0f;
    float outputMin = 0.0f;
    float outputMax = 1.0f;
    float weight = 1.0f; // copied with the value, never read here
    float* knotX = nullptr;
    uint32_t knotXCount = 0;
    float* knotY = nullptr;
    uint32_t knotYCount = 0;
    float* secondDerivative = nullptr;
    uint32_t secondDerivativeCount = 0;

    // An empty curve owning nothing.
    SplineCurve() = default;
    // n cleared knots (see init).
    explicit SplineCurve(uint32_t n) { init(n); }
    // owned = 0, then a copy of other.
    SplineCurve(const SplineCurve& other) { *this = other; }
    ~SplineCurve() { release(); }

    // Releases this value's arrays, copies the ranges and weight and, when other's counts are
    // valid (all equal), new arrays with other's knots; otherwise the copy holds no knots.
    SplineCurve& operator=(const SplineCurve& other);
    // When owned, frees the arrays and clears the pointers; counts and owned stay.
    void release();
    void releaseValue() { release(); }
    // Releases, then ranges (0, 1) and (0, 1), weight 1 and n cleared knots (no knots when n
    // floats cannot be allocated).
    void init(uint32_t n);

    // The knots usable by evaluation: the smallest of the three counts.
    uint32_t knotCount() const;

    float evaluate(float x) const;
    float evaluateAt(float x) const { return evaluate(x); }
    // x clamped into the input range, the value into the output range.
    float evaluateClamped(float x) const;
    // The straight line through the values at inputMin and inputMax (the value at inputMin for
    // an input range narrower than the float epsilon).
    float evaluateLine(float x) const;
};

// Second derivatives of the cubic spline through (x[i], y[i]); an end slope above 999 gives the
// natural end (second derivative 0), any other value is imposed. Knots at equal x contribute a
// slope of 0 instead of dividing by zero. False when the scratch array cannot be allocated.
bool computeSplineSecondDerivatives(const float* x, const float* y, uint32_t count,
                                    float startSlope, float endSlope, float* result);

// Fills target (whose arrays give the capacity) from count points with natural ends. The points
// are taken as given when x rises from the first to the second point, reversed when it falls;
// x must keep that direction (equal neighbours allowed after the first pair). Answers 1 on
// success, 0 when the capacity is short (nothing written) or x is not monotonic.
int32_t buildSpline(const float* values, const float* positions, uint32_t count, float inputMin,
                    float inputMax, float outputMin, float outputMax, SplineCurve& target);

// Target knots at the source's x, y raised by the line from c (x = 0) to d (x = 1) over the
// output range; natural ends. False when target's capacity is short.
bool offsetSpline(const SplineCurve& source, float c, float d, SplineCurve& target);

// Blends b into a with weight m into target's knots (at k / N); reports the minimum and maximum
// of the blended values before they are normalised. False when memory runs out or a curve has
// no knots.
bool blendSplines(const SplineCurve& a, const SplineCurve& b, float m, SplineCurve& target,
                  float* minimum, float* maximum);

} // namespace km
