// The job's maths. The cosine reduces |y| / 2 pi to u in [-0.25, 0.25] with the float rounding
// trick (adding and removing 1.5 x 2^23 rounds to nearest) and evaluates the odd series of
// sin(2 pi u) term by term, each product rounded to float, summed in order.
#include "Engine/Physics/Vehicle/Job/JobMath.h"

#include "Engine/Core/Math/VecOps.h"
#include "Game/AI/CurveLookup.h"

#include <cmath>

namespace km
{
namespace
{

constexpr float kEpsilon = 1.1920929e-7f;

// All four lanes at once; each operation is the single-precision one the scalar form would do.
inline Vec128 approxCosLanes(Vec128 y)
{
    static constexpr float kCoefficients[9] = {-41.3417f,   81.60525f,   -76.70586f,
                                               42.058693f,  -15.094643f, 3.8199525f,
                                               -0.7181223f, 0.10422916f, -0.012031586f};
    const Vec128 signMask = _mm_set1_ps(-0.0f);
    const Vec128 magic = _mm_set1_ps(12582912.0f);
    const Vec128 t = _mm_mul_ps(_mm_andnot_ps(signMask, y), _mm_set1_ps(-0.15915494f));
    const Vec128 rounded = _mm_add_ps(_mm_sub_ps(t, magic), magic);
    const Vec128 r = _mm_sub_ps(_mm_sub_ps(rounded, t), _mm_set1_ps(0.5f));
    const Vec128 u = _mm_sub_ps(_mm_andnot_ps(signMask, r), _mm_set1_ps(0.25f));
    const Vec128 u2 = _mm_mul_ps(u, u);
    Vec128 power = u;
    Vec128 sum = _mm_mul_ps(power, _mm_set1_ps(6.2831855f));
    for (float c : kCoefficients)
    {
        power = _mm_mul_ps(power, u2);
        sum = _mm_add_ps(sum, _mm_mul_ps(power, _mm_set1_ps(c)));
    }
    return sum;
}

Vec4 fromVec128(Vec128 v)
{
    Vec4 out;
    vecStore(out, v);
    return out;
}

} // namespace

Vec4 approxCos(const Vec4& angle)
{
    return fromVec128(approxCosLanes(vecLoad(angle)));
}

Vec4 approxSin(const Vec4& angle)
{
    return fromVec128(approxCosLanes(_mm_sub_ps(vecLoad(angle), _mm_set1_ps(1.5707964f))));
}

void clampVectorLength(Vec4& v, const Vec4& limit)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > kEpsilon))
        return;
    const float lower = std::fmax(-limit.x, length);
    const float scale = std::fmin(limit.x, lower);
    v.x = v.x * scale / length;
    v.y = v.y * scale / length;
    v.z = v.z * scale / length;
    v.w = v.w * scale / length;
}

Vec4 rotateTowards(const Vec4& target, const Vec4& current, const Vec4& maxAngle)
{
    const Vec128 b = vecNormalize3(vecLoad(target));
    const Vec128 c = vecNormalize3(vecLoad(current));
    float cosine = _mm_cvtss_f32(vecDot3(b, c));
    cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
    double angle = static_cast<double>(std::acos(cosine));
    const double pi = static_cast<double>(3.1415927f);
    const double twoPi = static_cast<double>(6.2831855f);
    angle = angle >= 0.0 ? std::fmod(angle + pi, twoPi) - pi : std::fmod(angle - pi, twoPi) + pi;
    const float limit = maxAngle.x;
    if (!(static_cast<float>(angle) > limit))
        return target;
    const Vec4 axis = fromVec128(vecCross3(vecLoad(current), vecLoad(target)));
    const float axisLength = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (!(axisLength > kEpsilon))
        return target;
    const float half = limit * 0.5f;
    const Vec4 halves{half, half, half, half};
    const float s = approxSin(halves).x;
    const float w = approxCos(halves).x;
    const Vec4 q{axis.x / axisLength * s, axis.y / axisLength * s, axis.z / axisLength * s, 0.0f};
    const Vec4 v = fromVec128(c);
    // v' = v + 2 q x (q x v + w v)
    const Vec4 qv{q.y * v.z - q.z * v.y, q.z * v.x - q.x * v.z, q.x * v.y - q.y * v.x, 0.0f};
    const Vec4 inner{qv.x + w * v.x, qv.y + w * v.y, qv.z + w * v.z, 0.0f};
    const Vec4 outer{q.y * inner.z - q.z * inner.y, q.z * inner.x - q.x * inner.z,
                     q.x * inner.y - q.y * inner.x, 0.0f};
    return Vec4{v.x + 2.0f * outer.x, v.y + 2.0f * outer.y, v.z + 2.0f * outer.z, v.w};
}

float signedAngleBetween(const Vec4& a, const Vec4& b)
{
    const float lengths =
        std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z) * std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    if (!(lengths > kEpsilon))
        return 0.0f;
    float cosine = (a.x * b.x + a.y * b.y + a.z * b.z) / lengths;
    if (!(cosine == cosine))
        return 0.0f;
    cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
    double angle = static_cast<double>(std::acos(cosine));
    if (a.z * b.x - a.x * b.z < 0.0f)
        angle = static_cast<double>(6.2831855f) - angle;
    const double pi = static_cast<double>(3.1415927f);
    const double twoPi = static_cast<double>(6.2831855f);
    angle = angle >= 0.0 ? std::fmod(angle + pi, twoPi) - pi : std::fmod(angle - pi, twoPi) + pi;
    return static_cast<float>(angle);
}

float evaluateRampedCurve(const TuningCurve* curve, float x)
{
    const float scalePoint = curve->header[0];
    if (scalePoint > x && scalePoint > 0.0f)
        return curve->evaluate(scalePoint) * (x / scalePoint);
    return curve->evaluate(x);
}

float averageOf(const float* values, int32_t count)
{
    float sum = 0.0f;
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        sum = (((sum + values[i]) + values[i + 1]) + values[i + 2]) + values[i + 3];
    for (; i < count; ++i)
        sum = sum + values[i];
    return sum / static_cast<float>(count);
}

float slipCurve(float input, float shape, float kneeValue, float kneePosition)
{
    const float e = std::fabs(input);
    float f;
    if (kneePosition > e)
    {
        const float g = (0.5f - shape) * 0.5f;
        f = ((kneeValue - g) + g * e) * e;
    }
    else
    {
        const float d = e - kneePosition;
        const float g = std::exp(-1.1111112f * (d * d));
        f = kneeValue + (1.0f - g) * (1.0f - kneeValue);
    }
    f = f < -1.0f ? -1.0f : (f > 0.9999999f ? 0.9999999f : f);
    return input > 0.0f ? f : -f;
}

void advanceCurveTimer(CurveTimer& timer, float dt, float* const outputs[2],
                       const TuningCurve* const curves[2])
{
    if (timer.done)
        return;
    const float advance = timer.rate * dt;
    timer.time = timer.time + advance;
    if (timer.time > timer.end)
    {
        timer.done = 1;
        return;
    }
    for (int slot = 0; slot < 2; ++slot)
        if (outputs[slot] && curves[slot])
            *outputs[slot] = curves[slot]->evaluate(advance);
}

void raisePeak(float* record, float a, float b)
{
    const float value = a + b;
    if (value > record[2])
        record[2] = value;
}

uint32_t setFlagAt(uint8_t* flags, uint32_t index)
{
    flags[index] = 1;
    return index;
}

uint8_t flagAt(const uint8_t* flags, uint32_t index)
{
    return flags[index];
}

float predictSpeedAfterAccelerating(const TuningCurve* curveSet, float speed, float time)
{
    const TuningCurve& curve = curveSet[kCurveSetAcceleration];
    const float t0 = evaluatePiecewiseLinear(8, curve.y, curve.x, speed);
    return curve.evaluate(t0 + time);
}

float predictSpeedAfterBraking(const TuningCurve* curveSet, float speed, float time)
{
    const TuningCurve& curve = curveSet[kCurveSetBraking];
    const float t0 = inverseCurveLookupDescending(8, curve.x, curve.y, speed, false);
    return curve.evaluate(t0 + time);
}

float curveSetElement14(const TuningCurve* curveSet, float x)
{
    return curveSet[kCurveSetElement14].evaluate(x);
}

float curveSetSpeedElement15(const TuningCurve* curveSet, float speed)
{
    return curveSet[kCurveSetSpeedCurve].evaluate(metresPerSecondToMph(speed)) * 0.44703f;
}

} // namespace km
