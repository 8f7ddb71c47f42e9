// The shared cores of the line tests (see LineCore.h). Conditions are written as "go on when the
// hit condition holds", so a comparison that meets a NaN ends in a miss.
#include "External/Qv/Collision/linetests/detail/LineCore.h"

#include <cmath>

namespace zw::collision::detail
{

using namespace zw::math::vpu;

LineAnswer SphereLine(__m128 start, __m128 u, float length, __m128 centre, float r)
{
    LineAnswer answer;
    const __m128 w = Sub(start, centre);
    const float rr = r * r;
    const float ww = Dot(w, w);
    if (rr >= ww)
    {
        answer.state = Line_Inside;
        answer.normal = NormalizeRefined(w);
        return answer;
    }
    // Distance along the line to the point nearest the centre; behind the start is a miss.
    const float b = -Dot(w, u);
    if (!(b >= 0.0f))
        return answer;
    const __m128 nearest = Add(w, Scale(u, b));
    const float m = Dot(nearest, nearest);
    if (!(rr - m >= 0.0f))
        return answer;
    float d = b - std::sqrt(rr - m);
    if (!(length > d))
        return answer;
    d = d > 0.0f ? d : 0.0f;
    answer.state = Line_Entered;
    answer.distance = d;
    answer.normal = NormalizeRefined(Add(w, Scale(u, d)));
    return answer;
}

int CylinderSideStep(float* outDistance, __m128* outNormal, bool* outInside, __m128 start, __m128 u,
                     float length, __m128 centre, __m128 axis, float radius)
{
    const __m128 w = Sub(start, centre);
    const __m128 across = Sub(w, Scale(axis, Dot(w, axis)));
    if (radius * radius >= Dot(across, across))
    {
        *outDistance = 0.0f;
        *outNormal = NormalizeRefined(across);
        *outInside = true;
        return 0;
    }
    *outInside = false;
    *outDistance = length;
    *outNormal = Zero();

    // A segment along the axis, in either direction, never reaches the side: its closest
    // approach would be 0/0.
    const float ua = Dot(u, axis);
    const __m128 n = Cross(u, axis);
    const float nn = Dot(n, n);
    if (!(std::fabs(ua) < 1.0f) || !(nn > 0.0f))
        return 0;
    const __m128 e = Cross(axis, n);
    const __m128 travel = Scale(u, length);
    const float inverseRate = Reciprocal(Dot(e, travel));
    // Segment parameter of the closest approach to the axis.
    const float g = -Dot(w, e) * inverseRate;
    if (!(g >= 0.0f))
        return 0;
    const float j = Dot(Add(Scale(travel, g), w), n);
    const float q = nn * radius * radius - j * j;
    if (!(q >= 0.0f))
        return 0;
    const float root = std::sqrt(q);
    float s = g - root * inverseRate;
    if (!(s <= 1.0f))
        return 0;
    s = s > 0.0f ? s : 0.0f;
    *outDistance = length * s;
    *outNormal = NormalizeRefined(Sub(Scale(n, j), Scale(e, root)));
    return 1;
}

LineAnswer CapsuleLine(__m128 start, __m128 u, float length, __m128 centre, __m128 axis, float h,
                       float r)
{
    float distance;
    __m128 sideNormal;
    bool inside;
    const int entered =
        CylinderSideStep(&distance, &sideNormal, &inside, start, u, length, centre, axis, r);
    LineAnswer answer;
    if (!inside && entered != 1)
        return answer;
    // Axial coordinate of the side point (the start when it lies inside the infinite cylinder).
    const float x = Dot(Sub(start, centre), axis) + distance * Dot(u, axis);
    if (std::fabs(x) < h)
    {
        answer.state = inside ? Line_Inside : Line_Entered;
        answer.distance = distance;
        answer.normal = sideNormal;
        answer.axial = x;
        return answer;
    }
    const float clamped = x > h ? h : (x < -h ? -h : x);
    answer = SphereLine(start, u, length, Add(centre, Scale(axis, clamped)), r);
    answer.axial = clamped;
    return answer;
}

int SlabStep(float* outDistance, __m128* outNormal, bool* outInside, __m128 start, __m128 u,
             float length, __m128 centre, __m128 axis, float halfWidth)
{
    const float x = Dot(Sub(start, centre), axis);
    const __m128 sideAxis = x >= 0.0f ? axis : Scale(axis, -1.0f);
    // Comparing floats is exact, as the widened comparison in double would be.
    if (halfWidth >= std::fabs(x))
    {
        *outDistance = 0.0f;
        *outNormal = sideAxis;
        *outInside = true;
        return 0;
    }
    *outInside = false;
    *outDistance = length;
    *outNormal = Zero();
    const float k = -Dot(axis, u);
    const float den = length * k;
    if (den == 0.0f)
        return 0;
    const float plane = k >= 0.0f ? halfWidth : -halfWidth;
    const float s = (x - plane) * Reciprocal(den);
    if (!(std::fabs(s - 0.5f) <= 0.5f))
        return 0;
    *outDistance = length * s;
    *outNormal = sideAxis;
    return 1;
}

void SetupFatLineDelta(__m128* outInverseDelta, __m128* outLow, __m128* outHigh, __m128 start,
                       __m128 delta, float radius, float epsilon)
{
    const __m128 end = Add(start, delta);
    const __m128 eps = Splat(epsilon);
    const __m128 tiny = _mm_cmple_ps(Abs(delta), eps);
    const __m128 forward = _mm_cmple_ps(start, end);
    const __m128 replaced = Select(forward, eps, Sub(Zero(), eps));
    *outInverseDelta = ReciprocalRefined(Select(tiny, replaced, delta));
    const __m128 pad = Add(Mul(Splat(1.0e-6f), Max(Abs(start), Abs(end))), Splat(radius + epsilon));
    *outLow = Sub(start, pad);
    *outHigh = Add(start, pad);
}

void ClipSlabs(float* enter, float* leave, __m128 inverseDelta, __m128 low, __m128 high,
               __m128 boxMin, __m128 boxMax)
{
    alignas(16) float t1[4], t2[4];
    _mm_store_ps(t1, Mul(Sub(boxMin, high), inverseDelta));
    _mm_store_ps(t2, Mul(Sub(boxMax, low), inverseDelta));
    for (int i = 0; i < 3; ++i)
    {
        // A NaN parameter poisons both bounds, so no enter < leave test can pass.
        if (std::isnan(t1[i]) || std::isnan(t2[i]))
        {
            *enter = NAN;
            *leave = NAN;
            return;
        }
        const float lo = t1[i] < t2[i] ? t1[i] : t2[i];
        const float hi = t1[i] < t2[i] ? t2[i] : t1[i];
        *enter = lo > *enter ? lo : *enter;
        *leave = hi < *leave ? hi : *leave;
    }
}

bool SegmentReachesBox(float* enter, bool* inside, __m128 start, __m128 delta, __m128 boxMin,
                       __m128 boxMax, float epsilon)
{
    const int within =
        _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(start, boxMin), _mm_cmple_ps(start, boxMax)));
    if ((within & 7) == 7)
    {
        *enter = 0.0f;
        *inside = true;
        return true;
    }
    *inside = false;
    __m128 inverse, low, high;
    SetupFatLineDelta(&inverse, &low, &high, start, delta, 0.0f, epsilon);
    float leave = 1.0f;
    *enter = 0.0f;
    ClipSlabs(enter, &leave, inverse, low, high, boxMin, boxMax);
    return leave >= *enter;
}

} // namespace zw::collision::detail
