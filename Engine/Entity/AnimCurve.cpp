// Curve evaluation: the neighbour check and key search, segment set-up into the owner's cache,
// infinity modes, and the stand-alone spline functions.
#include "Engine/Entity/AnimCurve.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Entity/CurveSolving.h"
#include "Engine/Entity/EntityUtilities.h"

#include <cmath>

namespace km
{
namespace
{

constexpr float kOneThird = 0.33333334f;
constexpr float kTwoThirds = 0.6666667f;

// Power form of a cubic Bezier with controls c[0..3]: constant, linear, quadratic, cubic.
void bezierPowerForm(const float c[4], float out[4])
{
    const double a = double(c[1]) - double(c[0]);
    const double b = double(c[2]) - double(c[1]);
    const double cc = double(c[3]) - double(c[2]);
    const double d = b - a;
    out[0] = c[0];
    out[1] = float(3.0 * a);
    out[2] = float(3.0 * d);
    out[3] = float(cc - b - d);
}

} // namespace

void AnimCurveCache::reset()
{
    m_lastKey = nullptr;
    m_lastIndex = -1;
    m_lastInterval = -1;
    m_isStep = 0;
    m_isStepNext = 0;
}

void AnimCurveCache::setupHermite(const float x[4], const float y[4])
{
    m_startTime = x[0];
    const double dx = double(x[3]) - double(x[0]);
    const double dy = double(y[3]) - double(y[0]);
    if (dx == 0.0)
    {
        // A segment of no length: hold the start value rather than divide by zero.
        m_coefficients[0] = 0.0f;
        m_coefficients[1] = 0.0f;
        m_coefficients[2] = 0.0f;
        m_coefficients[3] = y[0];
        return;
    }
    const double m1 = x[1] == x[0] ? 0.0 : (double(y[1]) - y[0]) / (double(x[1]) - x[0]);
    const double m2 = x[3] == x[2] ? 0.0 : (double(y[3]) - y[2]) / (double(x[3]) - x[2]);
    const double l = 1.0 / (dx * dx);
    const double d1 = dx * m1;
    const double d2 = dx * m2;
    m_coefficients[0] = float((d1 + d2 - 2.0 * dy) * l / dx);
    m_coefficients[1] = float((3.0 * dy - 2.0 * d1 - d2) * l);
    m_coefficients[2] = float(m1);
    m_coefficients[3] = y[0];
}

float AnimCurveCache::evaluateHermite(float time) const
{
    const float u = time - m_startTime;
    return ((m_coefficients[0] * u + m_coefficients[1]) * u + m_coefficients[2]) * u +
           m_coefficients[3];
}

void AnimCurveCache::setupBezier(float x[4], float y[4])
{
    const float rangeX = x[3] - x[0];
    if (rangeX == 0.0f)
        return;
    float nx1 = (x[1] - x[0]) / rangeX;
    float nx2 = (x[2] - x[0]) / rangeX;
    m_isLinear = (nx1 == kOneThird && nx2 == kTwoThirds) ? 1 : 0;
    const float old1 = nx1;
    const float old2 = nx2;
    if (nx1 < 0.0f)
        nx1 = 0.0f;
    if (nx2 > 1.0f)
        nx2 = 1.0f;
    if (nx1 > 1.0f || nx2 < -1.0f)
        constrainControlTimes(nx1, nx2);
    if (nx1 != old1)
    {
        x[1] = x[0] + nx1 * rangeX;
        if (old1 != 0.0f)
            y[1] = y[0] + (y[1] - y[0]) * nx1 / old1;
    }
    if (nx2 != old2)
    {
        x[2] = x[0] + nx2 * rangeX;
        if (old2 != 1.0f)
            y[2] = y[3] - (y[3] - y[2]) * (1.0f - nx2) / (1.0f - old2);
    }
    m_startTime = x[0];
    m_endTime = x[3];
    const float times[4] = {0.0f, nx1, nx2, 1.0f};
    bezierPowerForm(times, m_coefficients);
    bezierPowerForm(y, m_valueCoefficients);
}

float AnimCurveCache::evaluateBezier(float time) const
{
    float s;
    if (time == m_startTime)
        s = 0.0f;
    else if (time == m_endTime)
        s = 1.0f;
    else
        s = (time - m_startTime) / (m_endTime - m_startTime);
    float p = s;
    if (!m_isLinear)
    {
        const float c[4] = {m_coefficients[0] - s, m_coefficients[1], m_coefficients[2],
                            m_coefficients[3]};
        float roots[kMaxPolynomialDegree + 1];
        p = findPolynomialRoots(c, 3, 0.0f, true, 1.0f, true, roots) == 1 ? roots[0] : 0.0f;
    }
    const float* r = m_valueCoefficients;
    return ((r[3] * p + r[2]) * p + r[1]) * p + r[0];
}

bool AnimCurve::findKey(const AnimCurve* curve, float time, int32_t& index)
{
    int32_t lo = 0;
    int32_t hi = curve->m_keyCount - 1;
    while (hi >= lo)
    {
        const int32_t mid = (lo + hi) / 2;
        const float keyTime = curve->m_keys[mid].time;
        if (keyTime > time)
            hi = mid - 1;
        else if (keyTime < time)
            lo = mid + 1;
        else
        {
            index = mid;
            return true;
        }
    }
    index = lo;
    return false;
}

float AnimCurve::evaluate(const AnimCurve* curve, AnimCurveCache& cache, float time)
{
    if (curve == nullptr || curve->m_keyCount <= 0 || curve->m_keys == nullptr)
        return 0.0f;
    const int32_t n = curve->m_keyCount;
    const AnimCurveKey* k = curve->m_keys;
    if (time < k[0].time)
    {
        if (curve->m_preInfinity == CurveInfinityType_Constant)
            return k[0].value;
        return evaluateInfinity(curve, cache, time, true);
    }
    if (time > k[n - 1].time)
    {
        if (curve->m_postInfinity == CurveInfinityType_Constant)
            return k[n - 1].value;
        return evaluateInfinity(curve, cache, time, false);
    }
    if (curve->m_isStatic)
        return k[0].value;

    int32_t end = -1;
    if (cache.m_lastKey != nullptr)
    {
        if (cache.m_lastIndex < n - 1 && time > cache.m_lastKey->time)
        {
            const int32_t j = cache.m_lastIndex + 1;
            if (time == k[j].time)
            {
                cache.m_lastKey = &k[j];
                cache.m_lastIndex = j;
                return k[j].value;
            }
            if (time < k[j].time)
                end = j;
        }
        else if (cache.m_lastIndex > 0 && time < cache.m_lastKey->time)
        {
            const int32_t j = cache.m_lastIndex - 1;
            if (time > k[j].time)
                end = cache.m_lastIndex;
            else if (time == k[j].time)
            {
                cache.m_lastKey = &k[j];
                cache.m_lastIndex = j;
                return k[j].value;
            }
        }
    }
    if (end < 0)
    {
        int32_t index = 0;
        const bool found = findKey(curve, time, index);
        if (found || index == 0 || index >= n)
        {
            // index >= n only for keys out of order; the last key is the nearest answer.
            if (index >= n)
                index = n - 1;
            cache.m_lastKey = &k[index];
            cache.m_lastIndex = index;
            return k[index].value;
        }
        end = index;
    }

    if (cache.m_lastInterval != end - 1)
    {
        cache.m_lastInterval = end - 1;
        cache.m_lastIndex = end - 1;
        cache.m_lastKey = &k[end - 1];
        const AnimCurveKey& s = k[end - 1];
        const AnimCurveKey& e = k[end];
        cache.m_isStep = 0;
        cache.m_isStepNext = 0;
        if ((s.outTangentX == 0.0f && s.outTangentY == 0.0f) || !(e.time > s.time))
        {
            // Also a segment without positive length (keys at equal times or out of order):
            // its polynomial cannot be set up, so it holds the start value.
            cache.m_isStep = 1;
        }
        else if (s.outTangentX == kStepNextTangent && s.outTangentY == kStepNextTangent)
        {
            cache.m_isStepNext = 1;
        }
        else
        {
            float x[4] = {s.time, s.time + s.outTangentX * kOneThird,
                          e.time - e.inTangentX * kOneThird, e.time};
            float y[4] = {s.value, s.value + s.outTangentY * kOneThird,
                          e.value - e.inTangentY * kOneThird, e.value};
            if (curve->m_isWeighted)
                cache.setupBezier(x, y);
            else
                cache.setupHermite(x, y);
        }
    }
    const int32_t held = cache.m_lastInterval;
    if (cache.m_isStep)
        return k[held].value;
    if (cache.m_isStepNext)
        return k[held + 1].value;
    if (curve->m_isWeighted)
        return cache.evaluateBezier(time);
    return cache.evaluateHermite(time);
}

float AnimCurve::evaluateInfinity(const AnimCurve* curve, AnimCurveCache& cache, float time,
                                  bool before)
{
    const int32_t n = curve->m_keyCount;
    const AnimCurveKey& firstKey = curve->m_keys[0];
    const AnimCurveKey& lastKey = curve->m_keys[n - 1];
    const float first = firstKey.time;
    const float last = lastKey.time;
    const float range = last - first;
    if (!(range > 0.0f))
        return firstKey.value;
    const float q = time > last ? (time - last) / range : (time - first) / range;
    float whole = 0.0f;
    const float fraction = modfFloat(q, &whole);
    const float remainder = std::fabs(fraction);
    const float cycles = std::fabs(whole) + 1.0f;
    const float offset = range * remainder;
    const bool oddCycles = std::fmod(cycles, 2.0f) != 0.0f;
    const int32_t mode = before ? curve->m_preInfinity : curve->m_postInfinity;
    float t;
    switch (mode)
    {
    case CurveInfinityType_Oscillate:
        if (before)
            t = oddCycles ? first + offset : last - offset;
        else
            t = oddCycles ? last - offset : first + offset;
        break;
    case CurveInfinityType_Cycle:
    case CurveInfinityType_CycleWithOffset:
        t = before ? last - offset : first + offset;
        break;
    case CurveInfinityType_Linear:
        if (before)
        {
            if (firstKey.inTangentX == 0.0f)
                return firstKey.value;
            return firstKey.value - (first - time) * firstKey.inTangentY / firstKey.inTangentX;
        }
        if (lastKey.outTangentX == 0.0f)
            return lastKey.value;
        return lastKey.value + (time - last) * lastKey.outTangentY / lastKey.outTangentX;
    default:
        return before ? firstKey.value : lastKey.value;
    }
    // t lies inside the keys (or is NaN, which the search answers with a key): no recursion
    // beyond one level.
    if (!(t >= first && t <= last))
        t = before ? first : last;
    const float v = evaluate(curve, cache, t);
    if (mode == CurveInfinityType_CycleWithOffset)
    {
        const float shift = cycles * (lastKey.value - firstKey.value);
        return before ? v - shift : v + shift;
    }
    return v;
}

void AnimCurve::releaseKeys()
{
    if (m_ownsKeys && m_allocator != nullptr && m_keys != nullptr)
        m_allocator->free(const_cast<AnimCurveKey*>(m_keys));
    m_keys = nullptr;
    m_keyCount = 0;
    m_ownsKeys = 0;
}

float hermite(float p0, float p1, float m0, float m1, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h01 = 3.0f * t2 - 2.0f * t3;
    const float h10 = t3 - 2.0f * t2 + t;
    const float h11 = t3 - t2;
    return h00 * p0 + h01 * p1 + h10 * m0 + h11 * m1;
}

Vec2& hermite(Vec2& out, const Vec2& p0, const Vec2& p1, const Vec2& m0, const Vec2& m1, float t)
{
    out.x = hermite(p0.x, p1.x, m0.x, m1.x, t);
    out.y = hermite(p0.y, p1.y, m0.y, m1.y, t);
    return out;
}

Vec3& hermite(Vec3& out, const Vec3& p0, const Vec3& p1, const Vec3& m0, const Vec3& m1, float t)
{
    out.x = hermite(p0.x, p1.x, m0.x, m1.x, t);
    out.y = hermite(p0.y, p1.y, m0.y, m1.y, t);
    out.z = hermite(p0.z, p1.z, m0.z, m1.z, t);
    out.w = hermite(p0.w, p1.w, m0.w, m1.w, t);
    return out;
}

Vec4& hermite(Vec4& out, const Vec4& p0, const Vec4& p1, const Vec4& m0, const Vec4& m1, float t)
{
    out.x = hermite(p0.x, p1.x, m0.x, m1.x, t);
    out.y = hermite(p0.y, p1.y, m0.y, m1.y, t);
    out.z = hermite(p0.z, p1.z, m0.z, m1.z, t);
    out.w = hermite(p0.w, p1.w, m0.w, m1.w, t);
    return out;
}

float cardinalSpline(float p0, float p1, float p2, float p3, float t, float tension)
{
    const float c = (1.0f - tension) * 0.5f;
    return hermite(p1, p2, (p2 - p0) * c, (p3 - p1) * c, t);
}

namespace
{

template <typename V, int N>
V& cardinalComponents(V& out, const V& p0, const V& p1, const V& p2, const V& p3, float t,
                      float tension)
{
    const float* a = &p0.x;
    const float* b = &p1.x;
    const float* c = &p2.x;
    const float* d = &p3.x;
    float* o = &out.x;
    for (int i = 0; i < N; ++i)
        o[i] = cardinalSpline(a[i], b[i], c[i], d[i], t, tension);
    return out;
}

} // namespace

Vec2& cardinalSpline(Vec2& out, const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3,
                     float t, float tension)
{
    return cardinalComponents<Vec2, 2>(out, p0, p1, p2, p3, t, tension);
}

Vec3& cardinalSpline(Vec3& out, const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3,
                     float t, float tension)
{
    return cardinalComponents<Vec3, 4>(out, p0, p1, p2, p3, t, tension);
}

Vec4& cardinalSpline(Vec4& out, const Vec4& p0, const Vec4& p1, const Vec4& p2, const Vec4& p3,
                     float t, float tension)
{
    return cardinalComponents<Vec4, 4>(out, p0, p1, p2, p3, t, tension);
}

} // namespace km
