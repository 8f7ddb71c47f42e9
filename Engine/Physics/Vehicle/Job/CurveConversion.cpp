#include "Engine/Physics/Vehicle/Job/CurveConversion.h"

#include "Engine/Core/Memory/EngineHeap.h"

#include <cmath>
#include <cstring>

namespace km
{

namespace
{
constexpr int32_t kConversionSteps = 100;
constexpr int32_t kErrorSamples = 160;

// The angle between two segments, 0 when either has no length.
float bendBetween(float ax, float ay, float bx, float by)
{
    const float la = std::sqrt(ax * ax + ay * ay);
    const float lb = std::sqrt(bx * bx + by * by);
    if (!(la > 0.0f) || !(lb > 0.0f))
        return 0.0f;
    float d = (ax * bx + ay * by) / (la * lb);
    d = d < -1.0f ? -1.0f : (d > 1.0f ? 1.0f : d);
    return std::acos(d);
}

float errorRange(const TuningCurve& curve)
{
    const float range = curve.header[3] - curve.header[1];
    return range != 0.0f ? range : 1.0f;
}

float sampleError(const TuningCurve& curve, const SplineCurve& spline, int32_t i)
{
    const float x0 = curve.header[0], x1 = curve.header[2];
    const float x = x0 + float(i) * (x1 - x0) / float(kErrorSamples);
    return std::fabs(curve.evaluate(x) - spline.evaluate(x)) * 100.0f / errorRange(curve);
}
} // namespace

void splineToTuningCurve(const SplineCurve& s, TuningCurve& t)
{
    t.header[0] = s.inputMin;
    t.header[1] = s.outputMin;
    t.header[2] = s.inputMax;
    t.header[3] = s.outputMax;
    const float stepWidth = (s.inputMax - s.inputMin) / float(kConversionSteps);
    float xs[kConversionSteps + 1], ys[kConversionSteps + 1], totals[kConversionSteps + 1] = {};
    for (int32_t d = 0; d <= kConversionSteps; ++d)
    {
        xs[d] = s.inputMin + float(d) * stepWidth;
        ys[d] = s.evaluateClamped(xs[d]);
    }
    float total = 0.0f;
    for (int32_t d = 1; d < kConversionSteps; ++d)
    {
        total += bendBetween(xs[d] - xs[d - 1], ys[d] - ys[d - 1], xs[d + 1] - xs[d],
                             ys[d + 1] - ys[d]) +
                 0.0314f;
        totals[d] = total;
    }
    const float e = total / 7.0f;
    t.x[0] = s.inputMin;
    t.x[7] = s.inputMax;
    int32_t placed = 0;
    float next = e;
    for (int32_t d = 1; d < kConversionSteps && placed < 6; ++d)
    {
        while (placed < 6 && totals[d] >= next)
        {
            t.x[1 + placed++] = xs[d];
            next += e;
        }
    }
    while (placed < 6) // only when the total is not a number
    {
        t.x[1 + placed] = s.inputMin + float(placed + 1) * (s.inputMax - s.inputMin) / 7.0f;
        ++placed;
    }
    for (int32_t i = 0; i < 8; ++i)
        t.y[i] = s.evaluateClamped(t.x[i]);
}

float meanCurveError(const TuningCurve& curve, SplineCurve spline, bool squared)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < kErrorSamples; ++i)
    {
        const float e = sampleError(curve, spline, i);
        sum += squared ? e * e : e;
    }
    spline.release();
    return sum / float(kErrorSamples);
}

float maxCurveError(const TuningCurve& curve, SplineCurve spline)
{
    float worst = 0.0f;
    for (int32_t i = 0; i < kErrorSamples; ++i)
    {
        const float e = sampleError(curve, spline, i);
        worst = e > worst ? e : worst;
    }
    spline.release();
    return worst;
}

void makeConstantCurve(TuningCurve& target, float v)
{
    target.header[0] = 0.0f;
    target.header[1] = v < 0.0f ? v : 0.0f;
    target.header[2] = 1.0f;
    target.header[3] = v > 1.0f ? v : 1.0f;
    for (int32_t i = 0; i < 8; ++i)
    {
        target.x[i] = float(i) * 0.125f;
        target.y[i] = v;
    }
}

void playCurve(const CurvePlayer& p, CurvePlayerState& s)
{
    switch (p.type)
    {
    case 0:
        s.x = 0.0f;
        s.phase = CurvePlayerState::Phase_Running;
        break;
    case 1:
        s.x = p.rate * p.time + p.start;
        s.phase = p.start >= p.spline.inputMax ? CurvePlayerState::Phase_Finished
                                               : CurvePlayerState::Phase_Running;
        break;
    case 2:
    case 3:
        s.phase = CurvePlayerState::Phase_Finished;
        s.x = p.spline.inputMax;
        break;
    case 4:
    case 5:
        s.phase = CurvePlayerState::Phase_Held;
        break;
    default:
        break;
    }
    s.value = p.spline.evaluate(s.x);
}

KeyedFloatBuffer::~KeyedFloatBuffer()
{
    if (m_data != nullptr)
        generalHeapFree(m_data);
}

float* KeyedFloatBuffer::make(uint32_t count, uint32_t key, float value)
{
    if (m_hasKey && key == m_key)
        return nullptr;
    if (m_data != nullptr)
        generalHeapFree(m_data);
    m_data = nullptr;
    m_size = 0;
    m_hasKey = false;
    if (count >= 0x3fffffffu)
        return nullptr;
    m_data = static_cast<float*>(engineAlloc(size_t(count + 1) * sizeof(float)));
    if (m_data == nullptr)
        return nullptr;
    std::memset(m_data, 0, size_t(count + 1) * sizeof(float));
    m_size = count + 1;
    m_key = key;
    m_hasKey = true;
    m_value = value;
    ++m_generation;
    return m_data;
}

} // namespace km
