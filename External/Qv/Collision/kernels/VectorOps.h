// The small four-lane steps that the contact kernels share: clamps, sign transfers, comparison
// masks, magnitude selection, lane gathers, normalisations, and the separating-axis building
// blocks (projection intervals, the signed gap of two intervals, keep-the-best-axis updates).
//
// Every lane selection is a mask blend "x where condition, else y", so a lane whose comparison
// meets a NaN takes y. Comparisons are strict as named. None of these keeps state. Masks are
// four-lane values whose lanes are all bits set (true) or all clear (false).
#pragma once

#include "External/Qv/Collision/volumes/BoundingBox.h"

#include <cstdint>

namespace zw::collision
{

// A projection interval on an axis: each bound held in all four lanes, lower first.
struct alignas(16) Interval
{
    Vector4 m_lower;
    Vector4 m_upper;

    // {a, b}; returns this.
    Interval* StorePair(const Vector4* a, const Vector4* b);
    // The signed gap between this interval (A) and b: g1 = b.lower - A.upper,
    // g2 = A.lower - b.upper, gap = max(g1, g2); sign = +1 when g1 < g2 (A lies above b on the
    // axis), else -1. A positive gap with its axis times the sign points from b towards A.
    void IntervalGap(VecFloat* gap, const Interval* b, VecFloat* sign) const;
};

// Lane and vector operations: each writes *out and returns out.

// min(max(v, -limit), limit), the max first: a negative limit gives the limit.
Vector4* ClampSymmetric(Vector4* out, const Vector4* v, const Vector4* limit);
// b with its sign flipped in the lanes where a's sign bit is set.
Vector4* ApplySignOf(Vector4* out, const Vector4* a, const Vector4* b);
// c with its sign flipped in the lanes where a and b differ in their sign bits.
Vector4* ApplyRelativeSign(Vector4* out, const Vector4* a, const Vector4* b, const Vector4* c);
// Mask b < a.
Vector4* GreaterMask(Vector4* out, const Vector4* a, const Vector4* b);
// Mask b*c*|c| < d*a*|a|: compares c/sqrt(d) with a/sqrt(b) without roots when b, d > 0.
Vector4* SignedSquareLessMask(Vector4* out, const Vector4* a, const Vector4* b, const Vector4* c,
                              const Vector4* d);
// Mask v < 0.
Vector4* NegativeMask(Vector4* out, const Vector4* v);
// a where |b| < |a|, else b.
Vector4* SelectLargerMagnitude(Vector4* out, const Vector4* a, const Vector4* b);
// t = a where |b| < |a| else b; then t where |c| < |t| else c (ties go to the later argument).
Vector4* SelectLargestMagnitude3(Vector4* out, const Vector4* a, const Vector4* b,
                                 const Vector4* c);
// b where |b| < |a|, else a.
Vector4* SelectSmallerMagnitude(Vector4* out, const Vector4* a, const Vector4* b);
Vector4* AndMask(Vector4* out, const Vector4* a, const Vector4* b);
// -|v|: every sign bit set.
Vector4* NegativeAbs(Vector4* out, const Vector4* v);
// Lane 0: 0 <= x < y, widened to double.
bool IsInHalfOpenRange(const VecFloat* x, const VecFloat* y);
// Lane 0: x < 0.
bool IsNegative(const VecFloat* x);
// Exchanges *a and *b; returns a.
Vector4* SwapVectors(Vector4* a, Vector4* b);
// Exchanges two 32-bit words; returns p.
uint32_t* SwapWords(uint32_t* p, uint32_t* q);
// v *= splat(s.x), splat(s.y), splat(s.z); each returns v.
Vector4* ScaleByLaneX(Vector4* v, const Vector4* s);
Vector4* ScaleByLaneY(Vector4* v, const Vector4* s);
Vector4* ScaleByLaneZ(Vector4* v, const Vector4* s);
// splat(v.z) * (1 / x), the reciprocal formed in double precision.
VecFloat* LaneZOverScalar(VecFloat* out, const Vector4* v, const VecFloat* x);
// Lane-wise min(a, b, c).
Vector4* Min3(Vector4* out, const Vector4* a, const Vector4* b, const Vector4* c);
// out.min = min(a.min, b.min), out.max = max(a.max, b.max).
BoundingBox* MergeBoxes(BoundingBox* out, const BoundingBox* a, const BoundingBox* b);
// splat(a.x / a.y / a.z / a.w) * b.
Vector4* MultiplyByLaneX(Vector4* out, const Vector4* a, const Vector4* b);
Vector4* MultiplyByLaneY(Vector4* out, const Vector4* a, const Vector4* b);
Vector4* MultiplyByLaneZ(Vector4* out, const Vector4* a, const Vector4* b);
Vector4* MultiplyByLaneW(Vector4* out, const Vector4* a, const Vector4* b);
// The gathers of Vector4 (Math/Vpu.h) as values.
Vector4 GatherX4(const Vector4* a, const Vector4* b, const Vector4* c, const Vector4* d);
Vector4 GatherY4(const Vector4* a, const Vector4* b, const Vector4* c, const Vector4* d);
Vector4 GatherYZX(const Vector4* a, const Vector4* b, const Vector4* c);
Vector4 GatherZW(const Vector4* a, const Vector4* b);
// (a.y, a.z, a.x, a.x).
Vector4* RotateYZX(Vector4* out, const Vector4* a);
// Normalises a, b and c in place; out = (|a|, |b|, |c|, |c|), each length the refined reciprocal
// of the refined reciprocal root.
Vector4* NormalizeThree(Vector4* out, Vector4* a, Vector4* b, Vector4* c);
// e = d - dot(d, axis)*axis (axis of unit length); out = p + r*(e normalised), or p + r*e when
// |e|^2 < SmallLengthSquared.
Vector3* PerpendicularOffset(Vector3* out, const Vector3* d, const Vector3* p, const Vector3* axis,
                             const VecFloat* r);
// splat of (b x (c - a)) . (d - a).
VecFloat* TripleProduct(VecFloat* out, const Vector3* c, const Vector3* d, const Vector3* a,
                        const Vector3* b);
// b - a normalised when |b - a|^2 > SmallLengthSquared; else w = ((a - c) x d) x e normalised
// when |w|^2 > SmallLengthSquared; else d.
Vector3* SeparationDirection(Vector3* out, const Vector3* a, const Vector3* b, const Vector3* c,
                             const Vector3* d, const Vector3* e);

// Separating-axis operations. dot is over x, y, z.

// m = dot(axis, centre), r = |dot(axis, direction)|*halfLength; {m - r, m + r}.
Interval* ProjectSegment(Interval* out, const Vector3* axis, const Vector3* centre,
                         const Vector3* direction, const VecFloat* halfLength);
// {min, max} of the three vertices' dots.
Interval* ProjectTriangle(Interval* out, const Vector3* axis, const Vector3* v0, const Vector3* v1,
                          const Vector3* v2);
// m = dot(axis, centre), r = sum of |dot(axis, box axis)|*extent; {m - r, m + r}.
Interval* ProjectBox(Interval* out, const Vector3* axis, const Vector3* centre, const Vector3* x,
                     const Vector3* y, const Vector3* z, const VecFloat* ex, const VecFloat* ey,
                     const VecFloat* ez);
// c = |dot(axis, direction)|, r = sqrt(max(1 - c^2, 0))*radius + halfLength*c; the interval
// of extent r about dot(axis, centre).
Interval* ProjectCylinder(Interval* out, const Vector3* axis, const Vector3* centre,
                          const Vector3* direction, const VecFloat* halfLength,
                          const VecFloat* radius);
// The same extent about 0: {-r, r}.
Interval* ProjectCylinderCentred(Interval* out, const Vector3* axis, const Vector3* direction,
                                 const VecFloat* halfLength, const VecFloat* radius);
// The gap of a against b; when *best < gap: *best = gap and *bestAxis = axis * sign.
void UpdateBestAxisFromIntervals(const Vector3* axis, const Interval* a, const Interval* b,
                                 VecFloat* best, Vector3* bestAxis);
// When *best < candidate: *best = candidate and *bestAxis = -axis if s < 0, else axis.
void UpdateBestAxis(const VecFloat* candidate, const VecFloat* s, const Vector3* axis,
                    VecFloat* best, Vector3* bestAxis);
// Box-box edge axis a x b, taken only when |a x b|^2 > threshold: n = (a x b) normalised;
// gap = |dot(d, n)| - sum |dot(A_i, n)| - sum |dot(B_i, n)| over the half-axis vectors; when
// *best < gap: *best = gap, *bestAxis = n, negated when dot(d, n) < 0.
void TestBoxBoxEdgeAxis(const Vector3* a, const Vector3* b, const Vector3* d,
                        const Vector3 halfAxesA[3], const Vector3 halfAxesB[3], VecFloat* best,
                        Vector3* bestAxis, const VecFloat* threshold);
// Edge-edge axis e = a x b, taken only when |e|^2 > |a|^2*|b|^2*ParallelTolerance and
// dot(q, e)*dot(p, e) < 0: h = sign(dot(p, e) - dot(q, e))*e; v = dot(L, h)*|dot(L, h)| / |e|^2;
// when *best < v: *best = v, *bestAxis = h.
void TestEdgeEdgeAxis(const Vector3* a, const Vector3* p, const Vector3* b, const Vector3* q,
                      const Vector3* L, VecFloat* best, Vector3* bestAxis);

} // namespace zw::collision
