#include "Engine/Physics/Vehicle/SplineCurve.h"

#include "Engine/Core/Memory/EngineHeap.h"

#include <cmath>
#include <cstring>

namespace km
{

namespace
{
constexpr float kNaturalEndSlope = 1000.0f;
constexpr float kOneSixth = 0.16666667f;

// n floats from the engine heap, or null (also when the byte size would not fit 32 bits).
float* allocFloats(uint32_t n)
{
    if (n == 0 || n > 0x3fffffffu)
        return nullptr;
    return static_cast<float*>(engineAlloc(size_t(n) * sizeof(float)));
}

void freeFloats(float* p)
{
    if (p != nullptr)
        generalHeapFree(p);
}

// The normalised spline value at u over n knots (n >= 1).
float normalisedValue(const float* x, const float* y, const float* d2, uint32_t n, float u)
{
    uint32_t lo = 0, hi = n - 1;
    if (n == 1)
        return y[0];
    while (hi - lo > 1)
    {
        const uint32_t mid = (hi + lo) / 2;
        if (u < x[mid])
            hi = mid;
        else
            lo = mid;
    }
    const float h = x[hi] - x[lo];
    if (h == 0.0f)
        return y[lo];
    const float a = (x[hi] - u) / h;
    const float b = (u - x[lo]) / h;
    return a * y[lo] + b * y[hi] +
           ((a * a * a - a) * d2[lo] + (b * b * b - b) * d2[hi]) * (h * h) * kOneSixth;
}

// The value of a knot list at x with explicit ranges.
float evaluateKnots(const float* x, const float* y, const float* d2, uint32_t n, float x0, float x1,
                    float y0, float y1, float at)
{
    if (x0 == x1 || n == 0)
        return (y0 + y1) / 2.0f;
    if (at > x1)
        return y0 + (y1 - y0) * y[n - 1];
    if (at < x0)
        return y0 + (y1 - y0) * y[0];
    const float u = (at - x0) / (x1 - x0);
    return y0 + (y1 - y0) * normalisedValue(x, y, d2, n, u);
}

// Points the three arrays of curve at n new floats each; false (no knots) without memory.
bool allocateKnots(SplineCurve& curve, uint32_t n)
{
    curve.knotX = allocFloats(n);
    curve.knotY = allocFloats(n);
    curve.secondDerivative = allocFloats(n);
    curve.owned = 1;
    if (n == 0 || curve.knotX == nullptr || curve.knotY == nullptr ||
        curve.secondDerivative == nullptr)
    {
        curve.release();
        curve.knotXCount = curve.knotYCount = curve.secondDerivativeCount = 0;
        return n == 0;
    }
    curve.knotXCount = curve.knotYCount = curve.secondDerivativeCount = n;
    return true;
}

uint32_t capacityOf(const SplineCurve& curve)
{
    if (curve.knotX == nullptr || curve.knotY == nullptr || curve.secondDerivative == nullptr)
        return 0;
    return curve.knotCount();
}

void setCount(SplineCurve& curve, uint32_t n)
{
    curve.knotXCount = curve.knotYCount = curve.secondDerivativeCount = n;
}
} // namespace

// ---- SplineCurve
// ---------------------------------------------------------------------------------

SplineCurve& SplineCurve::operator=(const SplineCurve& other)
{
    if (this == &other)
        return *this;
    release();
    inputMin = other.inputMin;
    inputMax = other.inputMax;
    outputMin = other.outputMin;
    outputMax = other.outputMax;
    weight = other.weight;
    const uint32_t n = other.knotXCount;
    const bool valid = n >= 1 && other.knotYCount == n && other.secondDerivativeCount == n &&
                       other.knotX != nullptr && other.knotY != nullptr &&
                       other.secondDerivative != nullptr;
    if (!valid || !allocateKnots(*this, n))
    {
        owned = 1;
        setCount(*this, 0);
        return *this;
    }
    std::memcpy(knotX, other.knotX, n * sizeof(float));
    std::memcpy(knotY, other.knotY, n * sizeof(float));
    std::memcpy(secondDerivative, other.secondDerivative, n * sizeof(float));
    return *this;
}

void SplineCurve::release()
{
    if (owned != 1)
        return;
    freeFloats(knotX);
    freeFloats(knotY);
    freeFloats(secondDerivative);
    knotX = knotY = secondDerivative = nullptr;
}

void SplineCurve::init(uint32_t n)
{
    release();
    inputMin = 0.0f;
    inputMax = 1.0f;
    outputMin = 0.0f;
    outputMax = 1.0f;
    weight = 1.0f;
    if (!allocateKnots(*this, n))
        return;
    if (n != 0)
    {
        std::memset(knotX, 0, n * sizeof(float));
        std::memset(knotY, 0, n * sizeof(float));
        std::memset(secondDerivative, 0, n * sizeof(float));
    }
}

uint32_t SplineCurve::knotCount() const
{
    uint32_t n = knotXCount;
    if (knotYCount < n)
        n = knotYCount;
    if (secondDerivativeCount < n)
        n = secondDerivativeCount;
    if (knotX == nullptr || knotY == nullptr || secondDerivative == nullptr)
        return 0;
    return n;
}

float SplineCurve::evaluate(float x) const
{
    return evaluateKnots(knotX, knotY, secondDerivative, knotCount(), inputMin, inputMax, outputMin,
                         outputMax, x);
}

float SplineCurve::evaluateClamped(float x) const
{
    const float lo = inputMin < inputMax ? inputMin : inputMax;
    const float hi = inputMin < inputMax ? inputMax : inputMin;
    const float at = x < lo ? lo : (x > hi ? hi : x);
    const float value = evaluate(at);
    const float yLo = outputMin < outputMax ? outputMin : outputMax;
    const float yHi = outputMin < outputMax ? outputMax : outputMin;
    return value < yLo ? yLo : (value > yHi ? yHi : value);
}

float SplineCurve::evaluateLine(float x) const
{
    const float atMin = evaluate(inputMin);
    if (std::fabs(inputMax - inputMin) < 1.1920929e-7f)
        return atMin;
    const float atMax = evaluate(inputMax);
    return atMin + (atMax - atMin) * (x - inputMin) / (inputMax - inputMin);
}

// ---- Builders
// ------------------------------------------------------------------------------------

bool computeSplineSecondDerivatives(const float* x, const float* y, uint32_t n, float startSlope,
                                    float endSlope, float* y2)
{
    if (n == 0)
        return true;
    if (n == 1)
    {
        y2[0] = 0.0f;
        return true;
    }
    float* u = allocFloats(n);
    if (u == nullptr)
        return false;
    auto slope = [&](uint32_t i)
    {
        const float dx = x[i + 1] - x[i];
        return dx == 0.0f ? 0.0f : (y[i + 1] - y[i]) / dx;
    };
    if (startSlope > 999.0f)
    {
        y2[0] = u[0] = 0.0f;
    }
    else
    {
        const float dx = x[1] - x[0];
        y2[0] = -0.5f;
        u[0] = dx == 0.0f ? 0.0f : (3.0f / dx) * (slope(0) - startSlope);
    }
    for (uint32_t i = 1; i + 1 < n; ++i)
    {
        const float span = x[i + 1] - x[i - 1];
        const float sig = span == 0.0f ? 0.5f : (x[i] - x[i - 1]) / span;
        const float p = sig * y2[i - 1] + 2.0f;
        y2[i] = (sig - 1.0f) / p;
        const float curvature = slope(i) - slope(i - 1);
        u[i] = ((span == 0.0f ? 0.0f : 6.0f * curvature / span) - sig * u[i - 1]) / p;
    }
    float qn = 0.0f, un = 0.0f;
    if (!(endSlope > 999.0f))
    {
        const float dx = x[n - 1] - x[n - 2];
        qn = 0.5f;
        un = dx == 0.0f ? 0.0f : (3.0f / dx) * (endSlope - slope(n - 2));
    }
    y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0f);
    for (uint32_t k = n - 1; k-- > 0;)
        y2[k] = y2[k] * y2[k + 1] + u[k];
    freeFloats(u);
    return true;
}

int32_t buildSpline(const float* values, const float* positions, uint32_t count, float inputMin,
                    float inputMax, float outputMin, float outputMax, SplineCurve& target)
{
    if (count == 0 || capacityOf(target) < count)
        return 0;
    target.inputMin = inputMin;
    target.inputMax = inputMax;
    target.outputMin = outputMin;
    target.outputMax = outputMax;
    if (count == 1)
    {
        target.knotX[0] = positions[0];
        target.knotY[0] = values[0];
        target.secondDerivative[0] = 0.0f;
        setCount(target, 1);
        return 1;
    }
    bool reversed = false;
    if (count == 2)
    {
        reversed = positions[1] < positions[0];
    }
    else
    {
        if (positions[1] == positions[0])
            return 0;
        reversed = positions[1] < positions[0];
        for (uint32_t i = 1; i < count; ++i)
        {
            if (reversed ? positions[i] > positions[i - 1] : positions[i] < positions[i - 1])
                return 0;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t from = reversed ? count - 1 - i : i;
        target.knotX[i] = positions[from];
        target.knotY[i] = values[from];
    }
    setCount(target, count);
    return computeSplineSecondDerivatives(target.knotX, target.knotY, count, kNaturalEndSlope,
                                          kNaturalEndSlope, target.secondDerivative)
               ? 1
               : 0;
}

bool offsetSpline(const SplineCurve& source, float c, float d, SplineCurve& target)
{
    const uint32_t n = source.knotCount();
    if (capacityOf(target) < n)
        return false;
    const float range = source.outputMax - source.outputMin;
    const float r = range != 0.0f ? range : source.outputMax;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float x = source.knotX[i];
        target.knotX[i] = x;
        target.knotY[i] = source.knotY[i] + ((1.0f - x) * c + x * d) / r;
    }
    target.inputMin = source.inputMin;
    target.inputMax = source.inputMax;
    target.outputMin = source.outputMin;
    target.outputMax = source.outputMax;
    setCount(target, n);
    return computeSplineSecondDerivatives(target.knotX, target.knotY, n, kNaturalEndSlope,
                                          kNaturalEndSlope, target.secondDerivative);
}

bool blendSplines(const SplineCurve& a, const SplineCurve& b, float m, SplineCurve& target,
                  float* minimum, float* maximum)
{
    const uint32_t na = a.knotCount(), nb = b.knotCount(), nt = capacityOf(target);
    if (na == 0 || nb == 0 || nt == 0)
        return false;
    // B's values in A's output range, with their own second derivatives.
    SplineCurve mappedB(nb);
    SplineCurve merged(na + nb);
    if (mappedB.knotCount() != nb || merged.knotCount() != na + nb)
        return false;
    const float aRange = a.outputMax - a.outputMin;
    for (uint32_t i = 0; i < nb; ++i)
    {
        mappedB.knotX[i] = b.knotX[i];
        mappedB.knotY[i] =
            std::fabs(aRange) < 1e-6f
                ? 0.0f
                : ((b.outputMin - a.outputMin) + (b.outputMax - b.outputMin) * b.knotY[i]) / aRange;
    }
    if (!computeSplineSecondDerivatives(mappedB.knotX, mappedB.knotY, nb, kNaturalEndSlope,
                                        kNaturalEndSlope, mappedB.secondDerivative))
        return false;
    auto normalisedA = [&](float x)
    { return evaluateKnots(a.knotX, a.knotY, a.secondDerivative, na, 0, 1, 0, 1, x); };
    auto normalisedB = [&](float x)
    {
        return evaluateKnots(mappedB.knotX, mappedB.knotY, mappedB.secondDerivative, nb, 0, 1, 0, 1,
                             x);
    };
    uint32_t ia = 0, ib = 0, nm = 0;
    while (ia < na && ib < nb)
    {
        float x, va, vb;
        if (a.knotX[ia] == mappedB.knotX[ib])
        {
            x = a.knotX[ia];
            va = a.knotY[ia++];
            vb = mappedB.knotY[ib++];
        }
        else if (a.knotX[ia] < mappedB.knotX[ib])
        {
            x = a.knotX[ia];
            va = a.knotY[ia++];
            vb = normalisedB(x);
        }
        else
        {
            x = mappedB.knotX[ib];
            vb = mappedB.knotY[ib++];
            va = normalisedA(x);
        }
        merged.knotX[nm] = x;
        merged.knotY[nm++] = (1.0f - m) * va + m * vb;
    }
    if (!computeSplineSecondDerivatives(merged.knotX, merged.knotY, nm, kNaturalEndSlope,
                                        kNaturalEndSlope, merged.secondDerivative))
        return false;
    float lo = 1e12f, hi = -1e12f;
    for (uint32_t k = 0; k < nt; ++k)
    {
        const float x = float(k) / float(nt);
        const float v = evaluateKnots(merged.knotX, merged.knotY, merged.secondDerivative, nm, 0, 1,
                                      a.outputMin, a.outputMax, x);
        target.knotX[k] = x;
        target.knotY[k] = v;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    float span = hi - lo;
    if (span == 0.0f)
        span = hi != 0.0f ? hi : 1e-6f;
    for (uint32_t k = 0; k < nt; ++k)
        target.knotY[k] = (target.knotY[k] - lo) / span;
    if (minimum != nullptr)
        *minimum = lo;
    if (maximum != nullptr)
        *maximum = hi;
    target.inputMin = (1.0f - m) * a.inputMin + m * b.inputMin;
    target.inputMax = (1.0f - m) * a.inputMax + m * b.inputMax;
    setCount(target, nt);
    return computeSplineSecondDerivatives(target.knotX, target.knotY, nt, kNaturalEndSlope,
                                          kNaturalEndSlope, target.secondDerivative);
}

} // namespace km
