// The public building blocks of the line tests; the distance-form steps, the box step and the
// triangle steps are the same cores the volume tests and triangle kernels run (detail/LineCore.h).
#include "External/Qv/Collision/linetests/LineTestBlocks.h"

#include "External/Qv/Collision/linetests/detail/LineCore.h"

#include <cmath>

namespace zw::collision
{

using namespace zw::math::vpu;
using namespace zw::collision::detail;

namespace
{

double DotDouble(__m128 a, __m128 b)
{
    alignas(16) float x[4], y[4];
    _mm_store_ps(x, a);
    _mm_store_ps(y, b);
    return double(x[0]) * y[0] + double(x[1]) * y[1] + double(x[2]) * y[2];
}

int Fraction(float out[2], float numerator, float denominator, int answer)
{
    out[0] = numerator;
    out[1] = denominator;
    return answer;
}

} // namespace

int SegmentPlaneFraction(float out[2], const Vector3* a, const Vector3* b, const Vector3* c,
                         const VecFloat* d)
{
    const float x = float(DotDouble(a->v, c->v) - double(d->Get()));
    const float y = float(-DotDouble(b->v, c->v));
    if (x <= 0.0f)
        return Fraction(out, 0.0f, 1.0f, 1);
    out[0] = x;
    out[1] = y;
    const float tiny = 0x1p-128f;
    if (y < tiny || x * tiny > y)
        return -1;
    return y > x ? 1 : 0;
}

int SegmentSphereFraction(float out[2], const Vector3* start, const Vector3* delta,
                          const Vector3* centre, const VecFloat* r)
{
    const __m128 w = Sub(centre->v, start->v);
    const float rr = r->Get() * r->Get();
    if (rr > Dot(w, w))
        return Fraction(out, 0.0f, 1.0f, 1);
    const float b = Dot(delta->v, w);
    if (!(b > 0.0f))
        return std::isnan(b) ? 0 : -1;
    const float a = Dot(delta->v, delta->v);
    const __m128 cross = Cross(delta->v, w);
    const float disc = a * rr - Dot(cross, cross);
    if (!(disc >= 0.0f))
        return 0;
    // The entry lies beyond the end.
    if (b - a > 0.0f && (b - a) * (b - a) > disc)
        return 0;
    return Fraction(out, b - std::sqrt(disc), a, 1);
}

int SegmentCylinderFraction(float out[2], const Vector3* start, const Vector3* delta,
                            const Vector3* axisPoint, const Vector3* axis,
                            const VecFloat* axisLengthSquared, const VecFloat* r, bool exit,
                            bool skipInsideTest)
{
    const __m128 w = Sub(axisPoint->v, start->v);
    const __m128 g = Cross(w, axis->v);
    const double l = DotDouble(g, g);
    const double d = double(axisLengthSquared->Get()) * double(r->Get()) * double(r->Get());
    if (d > l && !skipInsideTest)
        return Fraction(out, 0.0f, 1.0f, 1);
    const __m128 o = Cross(delta->v, axis->v);
    const float t = Dot(o, g);
    if (!exit && !(t > 0.0f))
        return std::isnan(t) ? 0 : -1;
    const float A = Dot(o, o);
    const float B = t * t - A * float(l) + A * float(d);
    if (!(B >= 0.0f))
        return 0;
    const float e = t - A;
    if (!exit)
    {
        if (!(e < 0.0f || e * e < B))
            return 0;
        return Fraction(out, t - std::sqrt(B), A, 1);
    }
    if (!(e < 0.0f && B < e * e))
        return 0;
    return Fraction(out, t + std::sqrt(B), A, 1);
}

int SegmentSlabStep(VecFloat* outDistance, Vector3* outNormal, int32_t* outInside,
                    const Vector3* start, const Vector3* direction, const VecFloat* length,
                    const Vector3* centre, const Vector3* axis, const VecFloat* halfWidth)
{
    float distance;
    bool inside;
    const int result = SlabStep(&distance, &outNormal->v, &inside, start->v, direction->v,
                                length->Get(), centre->v, axis->v, halfWidth->Get());
    outDistance->v = Splat(distance);
    *outInside = inside ? 1 : 0;
    return result;
}

void SegmentSlabStep4(Vector4* outHit, VecFloat* outDistance, Vector3* outNormal,
                      Vector4* outInside, const Vector3* start, const Vector3* direction,
                      const VecFloat* length, const Vector3* centre, const Vector3* axis,
                      const VecFloat* halfWidth)
{
    const __m128 zero = Zero();
    const __m128 x = Dot3(Sub(start->v, centre->v), axis->v);
    const __m128 sideAxis = Select(_mm_cmpge_ps(x, zero), axis->v, Mul(axis->v, Splat(-1.0f)));
    const __m128 inside = _mm_cmpge_ps(halfWidth->v, ClearSign(x));
    const __m128 k = Sub(zero, Dot3(axis->v, direction->v));
    const __m128 den = Mul(length->v, k);
    const __m128 plane = Select(_mm_cmpge_ps(k, zero), halfWidth->v, Sub(zero, halfWidth->v));
    const __m128 s = Mul(Sub(x, plane), ReciprocalRefined(den));
    const __m128 within = _mm_cmple_ps(ClearSign(Sub(s, Splat(0.5f))), Splat(0.5f));
    const __m128 hit = _mm_andnot_ps(inside, _mm_and_ps(within, _mm_cmpneq_ps(den, zero)));
    outHit->v = hit;
    outInside->v = inside;
    outDistance->v = Select(hit, Mul(length->v, s), Select(inside, zero, length->v));
    outNormal->v = Select(_mm_or_ps(hit, inside), sideAxis, zero);
}

int SegmentCylinderSideStep(VecFloat* outDistance, Vector3* outNormal, int32_t* outInside,
                            const Vector3* start, const Vector3* direction, const VecFloat* length,
                            const Vector3* centre, const Vector3* axis, const VecFloat* radius)
{
    float distance;
    bool inside;
    const int result = CylinderSideStep(&distance, &outNormal->v, &inside, start->v, direction->v,
                                        length->Get(), centre->v, axis->v, radius->Get());
    outDistance->v = Splat(distance);
    *outInside = inside ? 1 : 0;
    return result;
}

int SegmentBoxStep(VecFloat* outDistance, int32_t* outInside, const Vector3* start,
                   const Vector3* direction, const VecFloat* length, const Vector3* boxMin,
                   const Vector3* boxMax, const VecFloat* epsilon)
{
    float enter;
    bool inside;
    const bool reached = SegmentReachesBox(&enter, &inside, start->v, Mul(direction->v, length->v),
                                           boxMin->v, boxMax->v, epsilon->Get());
    *outInside = inside ? 1 : 0;
    if (inside)
    {
        outDistance->v = Zero();
        return 0;
    }
    outDistance->v = reached ? Splat(enter * length->Get()) : length->v;
    return reached ? 1 : 0;
}

int SegmentTriangleStep(VecFloat* outDistance, Vector3* outBarycentric, Vector3* outNormal,
                        const Vector3* start, const Vector3* direction, const VecFloat* length,
                        const Vector3* vertex0, const Vector3* vertex1, const Vector3* vertex2)
{
    const __m128 v[3] = {vertex0->v, vertex1->v, vertex2->v};
    const float l = length->Get();
    const TriangleAnswer answer = ThinTriangle(start->v, Mul(direction->v, length->v), l, v, false);
    outBarycentric->v = answer.weights;
    outNormal->v = answer.normal;
    outDistance->v = answer.crossed ? Splat(answer.distance) : length->v;
    return answer.entered ? 1 : 0;
}

int SegmentFatTriangleStep(VecFloat* outDistance, Vector3* outBarycentric, Vector3* outNormal,
                           int32_t* outInside, const Vector3* start, const Vector3* direction,
                           const VecFloat* length, const Vector3* vertex0, const Vector3* vertex1,
                           const Vector3* vertex2, const VecFloat* radius)
{
    const __m128 v[3] = {vertex0->v, vertex1->v, vertex2->v};
    const float l = length->Get();
    const TriangleAnswer answer = FatTriangleTwoSided(start->v, Mul(direction->v, length->v),
                                                      direction->v, l, v, radius->Get());
    *outInside = answer.inside ? 1 : 0;
    outBarycentric->v = answer.weights;
    if (!answer.entered && !answer.inside)
    {
        outDistance->v = length->v;
        outNormal->v = Zero();
        return 0;
    }
    outDistance->v = Splat(answer.inside ? 0.0f : answer.distance);
    outNormal->v = answer.normal;
    return answer.entered ? 1 : 0;
}

void SegmentTriangleParameters(VecFloat* outDet, VecFloat* outDistance, VecFloat* outU,
                               VecFloat* outV, const Vector3* start, const Vector3* edgeA,
                               const Vector3* vertex0, const Vector3* direction,
                               const Vector3* edgeB)
{
    const __m128 n = Cross(edgeA->v, edgeB->v);
    const __m128 det = Dot3(direction->v, n);
    const __m128 sigma = _mm_cvtss_f32(det) >= 0.0f ? Splat(1.0f) : Splat(-1.0f);
    const __m128 d = Sub(start->v, vertex0->v);
    const __m128 dxu = Cross(d, direction->v);
    outDet->v = det;
    outDistance->v = Mul(sigma, Dot3(d, n));
    outU->v = Mul(sigma, Dot3(edgeA->v, dxu));
    outV->v = Mul(sigma, Dot3(edgeB->v, dxu));
}

void TriangleBarycentricFromAreas(Vector3* out, const Vector3* point, const Vector3* vertex0,
                                  const Vector3* edgeA, const Vector3* edgeB, const Vector3* normal,
                                  const VecFloat* area, const VecFloat* scale)
{
    const __m128 n = normal->v;
    const __m128 c = Sub(Sub(point->v, Mul(Dot3(Sub(point->v, vertex0->v), n), n)), vertex0->v);
    auto signedArea = [&](__m128 edge)
    {
        const __m128 x = Cross(edge, c);
        const float length = std::sqrt(Dot(x, x));
        return Dot(n, x) >= 0.0f ? length : -length;
    };
    const float m = signedArea(edgeB->v), k = signedArea(edgeA->v);
    const float a = area->Get();
    out->v = Mul(_mm_setr_ps(a - m - k, m, k, k), scale->v);
}

void SetupFatLine(Vector3* outInverseDelta, Vector3* outLow, Vector3* outHigh, const Vector3* start,
                  const Vector3* direction, const VecFloat* length, const VecFloat* radius,
                  const VecFloat* epsilon)
{
    SetupFatLineDelta(&outInverseDelta->v, &outLow->v, &outHigh->v, start->v,
                      Mul(direction->v, length->v), radius->Get(), epsilon->Get());
}

void ClipToSlabs(VecFloat* inOutEnter, VecFloat* inOutLeave, const Vector3* inverseDelta,
                 const Vector3* low, const Vector3* high, const Vector3* boxMin,
                 const Vector3* boxMax)
{
    float enter = inOutEnter->Get(), leave = inOutLeave->Get();
    ClipSlabs(&enter, &leave, inverseDelta->v, low->v, high->v, boxMin->v, boxMax->v);
    inOutEnter->v = Splat(enter);
    inOutLeave->v = Splat(leave);
}

} // namespace zw::collision
