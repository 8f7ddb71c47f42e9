// The shared cores of the line tests, on raw lanes: each piece is written once here and used by
// the volume tests, the triangle kernels and the public building blocks alike.
#pragma once

#include "External/Qv/Math/Vpu.h"

namespace zw::collision::detail
{

namespace vpu = zw::math::vpu;

inline float Lane0(__m128 a)
{
    return _mm_cvtss_f32(a);
}
inline float Dot(__m128 a, __m128 b)
{
    return Lane0(vpu::Dot3(a, b));
}
// The refined reciprocal estimate (one Newton step); 0 gives a non-finite value.
inline float Reciprocal(float d)
{
    return Lane0(vpu::ReciprocalRefined(_mm_set_ss(d)));
}
inline float ReciprocalSqrt(float s)
{
    return Lane0(vpu::ReciprocalSqrtRefined(_mm_set_ss(s)));
}
inline __m128 Scale(__m128 a, float s)
{
    return _mm_mul_ps(a, _mm_set1_ps(s));
}
inline __m128 Zero()
{
    return _mm_setzero_ps();
}

enum LineState : int
{
    Line_Miss = 0,
    Line_Entered = 1,
    Line_Inside = 2,
};

struct LineAnswer
{
    int state = Line_Miss;
    // Distance travelled along the segment (0 for an inside start).
    float distance = 0.0f;
    __m128 normal = _mm_setzero_ps();
    // Capsules: the clamped axial coordinate of the touched core point.
    float axial = 0.0f;
};

// The segment start + d*u, d in [0, length], against the ball of radius r about centre.
LineAnswer SphereLine(__m128 start, __m128 u, float length, __m128 centre, float r);

// The side of the infinite cylinder; the distance form of SegmentCylinderSideStep.
int CylinderSideStep(float* outDistance, __m128* outNormal, bool* outInside, __m128 start, __m128 u,
                     float length, __m128 centre, __m128 axis, float radius);

// The capsule about centre - h*axis .. centre + h*axis (axis unit) with radius r.
LineAnswer CapsuleLine(__m128 start, __m128 u, float length, __m128 centre, __m128 axis, float h,
                       float r);

// The slab step of SegmentSlabStep: 1 on a crossing, inside set for a start within the slab.
int SlabStep(float* outDistance, __m128* outNormal, bool* outInside, __m128 start, __m128 u,
             float length, __m128 centre, __m128 axis, float halfWidth);

// SetupFatLine over the full delta D and ClipToSlabs from [enter, leave].
void SetupFatLineDelta(__m128* outInverseDelta, __m128* outLow, __m128* outHigh, __m128 start,
                       __m128 delta, float radius, float epsilon);
void ClipSlabs(float* enter, float* leave, __m128 inverseDelta, __m128 low, __m128 high,
               __m128 boxMin, __m128 boxMax);
// The padded segment start + s*delta against [boxMin, boxMax]: true when it reaches the box
// (a start inside counts); *enter receives the entry parameter (0 inside).
bool SegmentReachesBox(float* enter, bool* inside, __m128 start, __m128 delta, __m128 boxMin,
                       __m128 boxMax, float epsilon);

// The triangle kernels' answer before FinishTriangleLineHit.
struct TriangleAnswer
{
    bool entered = false;
    bool inside = false;
    // Thin case: the segment crosses the plane within its ends (the outputs describe the
    // crossing even when it lies outside the edge tolerance).
    bool crossed = false;
    float distance = 0.0f;
    __m128 normal = _mm_setzero_ps();
    __m128 weights = _mm_setzero_ps();
};

// Thin case (radius 0): one-sided needs the segment to move against the front normal.
TriangleAnswer ThinTriangle(__m128 start, __m128 delta, float length, const __m128 v[3],
                            bool oneSided);
// Fat cases (radius r != 0).
TriangleAnswer FatTriangleOneSided(__m128 start, __m128 delta, __m128 u, float length,
                                   const __m128 v[3], float r);
TriangleAnswer FatTriangleTwoSided(__m128 start, __m128 delta, __m128 u, float length,
                                   const __m128 v[3], float r);

// The ways out of the capped cylinder sweep, in the order its steps reach them.
enum class CylinderWay : int
{
    OutsideCapSlab, // outside the cap slab, no crossing
    NoSideEntry,    // no side entry and the start outside the side radius
    SideEntry,      // the side entered between the caps
    InsideSide,     // started inside the side radius between the caps
    InsideCap,      // started inside a cap's slab within the disc radius
    CapDisc,        // the cap's disc crossed
    EmptyRimSlab,   // the segment misses the rim's slab box
    InsideTube,     // started inside the rim tube
    RimHit,         // the rim torus's root accepted
    RimRejected,    // no accepted rim root (also every undecidable, NaN case)
};

struct CylinderSweep
{
    CylinderWay way = CylinderWay::RimRejected;
    // Segment parameter of the touch (0 for the inside starts).
    float t = 0.0f;
    __m128 normal = _mm_setzero_ps();
    // The rim circle's point nearest the centre (rim ways only).
    __m128 rimPoint = _mm_setzero_ps();
};

// A ball of radius R whose centre moves from S along the unit u over length L (D = L*u, and
// inverseLength = 1/L) against the cylinder of disc radius rho about c0 along the unit axis a,
// capped at +-h: the flat caps at +-(h + R), the side of radius rho + R and the two rim tori.
CylinderSweep SweepCylinder(__m128 S, __m128 u, float L, float inverseLength, __m128 D, __m128 c0,
                            __m128 a, float h, float rho, float R, uint32_t* rimRootSearches);

} // namespace zw::collision::detail
