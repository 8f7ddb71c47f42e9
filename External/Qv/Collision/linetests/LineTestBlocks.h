// Small stand-alone steps from which the line segment tests are made: first hits of a segment with
// a plane, a sphere, an infinite cylinder, a slab pair, a box and a triangle, and the set-up and
// clipping of a padded segment for slab tests. None keeps state.
//
// Three result conventions:
// - Fraction form: out = (numerator, denominator), the hit parameter being their quotient in
//   [0, 1]; 1 = hit, 0 = no hit, -1 = the segment does not approach. A start inside gives (0, 1)
//   and 1.
// - Distance form: out distance (all lanes equal), out normal, out inside flag; 1 for an entry
//   hit, else 0, the inside flag being set (and the result 0) when the start lies inside.
// - Mask form: the distance form over four lanes without branches.
// Reciprocals are the refined estimates of zw::math::vpu; dot products sum x, y and z. Every hit
// decision is written so that a NaN answers "no hit".
#pragma once

#include "External/Qv/Math/Vpu.h"

#include <cstdint>

namespace zw::collision
{

using zw::math::vpu::VecFloat;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

// Fraction form; the segment is start + s*delta.

// Plane n.p = d against start a and delta b: x = a.c - d, y = -b.c (formed in double).
int SegmentPlaneFraction(float out[2], const Vector3* a, const Vector3* b, const Vector3* c,
                         const VecFloat* d);
int SegmentSphereFraction(float out[2], const Vector3* start, const Vector3* delta,
                          const Vector3* centre, const VecFloat* r);
// The infinite cylinder of radius r about axisPoint + k*axis (axis not necessarily unit). exit
// asks for the leaving parameter instead of the entry; skipInsideTest skips the (strict) inside
// test of the start.
int SegmentCylinderFraction(float out[2], const Vector3* start, const Vector3* delta,
                            const Vector3* axisPoint, const Vector3* axis,
                            const VecFloat* axisLengthSquared, const VecFloat* r, bool exit,
                            bool skipInsideTest);

// Distance form; direction is unit, length the segment's length (splatted).

// The slab |(p - centre).axis| <= halfWidth. A hit's normal is sign(start side)*axis.
int SegmentSlabStep(VecFloat* outDistance, Vector3* outNormal, int32_t* outInside,
                    const Vector3* start, const Vector3* direction, const VecFloat* length,
                    const Vector3* centre, const Vector3* axis, const VecFloat* halfWidth);
// The same per lane (length and halfWidth may differ between lanes); outHit and outInside are
// masks.
void SegmentSlabStep4(Vector4* outHit, VecFloat* outDistance, Vector3* outNormal,
                      Vector4* outInside, const Vector3* start, const Vector3* direction,
                      const VecFloat* length, const Vector3* centre, const Vector3* axis,
                      const VecFloat* halfWidth);
// The side of the infinite cylinder of the given radius about the unit axis through centre. A
// segment exactly parallel or anti-parallel to the axis never enters the side.
int SegmentCylinderSideStep(VecFloat* outDistance, Vector3* outNormal, int32_t* outInside,
                            const Vector3* start, const Vector3* direction, const VecFloat* length,
                            const Vector3* centre, const Vector3* axis, const VecFloat* radius);
// An axis-aligned box, the segment padded by 1e-6 of its coordinates plus epsilon.
int SegmentBoxStep(VecFloat* outDistance, int32_t* outInside, const Vector3* start,
                   const Vector3* direction, const VecFloat* length, const Vector3* boxMin,
                   const Vector3* boxMax, const VecFloat* epsilon);
// A thin two-sided triangle; a hit tolerates barycentric weights down to -0.0005. The normal
// faces the start.
int SegmentTriangleStep(VecFloat* outDistance, Vector3* outBarycentric, Vector3* outNormal,
                        const Vector3* start, const Vector3* direction, const VecFloat* length,
                        const Vector3* vertex0, const Vector3* vertex1, const Vector3* vertex2);
// The fat case of the two-sided triangle kernel with one radius; a start inside gives 0 with the
// inside flag, distance 0, the normal of its side and the weights of its projection.
int SegmentFatTriangleStep(VecFloat* outDistance, Vector3* outBarycentric, Vector3* outNormal,
                           int32_t* outInside, const Vector3* start, const Vector3* direction,
                           const VecFloat* length, const Vector3* vertex0, const Vector3* vertex1,
                           const Vector3* vertex2, const VecFloat* radius);

// Triangle pieces.

// det = direction.(edgeA x edgeB); with sigma its sign (+1 for 0) and d = start - vertex0:
// distance = sigma*d.(edgeA x edgeB), u = sigma*edgeA.(d x direction),
// v = sigma*edgeB.(d x direction); all splatted.
void SegmentTriangleParameters(VecFloat* outDet, VecFloat* outDistance, VecFloat* outU,
                               VecFloat* outV, const Vector3* start, const Vector3* edgeA,
                               const Vector3* vertex0, const Vector3* direction,
                               const Vector3* edgeB);
// Barycentric weights from signed sub-triangle areas of point projected onto the plane through
// vertex0 with the unit normal: (area - m - k, m, k, -)*scale.
void TriangleBarycentricFromAreas(Vector3* out, const Vector3* point, const Vector3* vertex0,
                                  const Vector3* edgeA, const Vector3* edgeB, const Vector3* normal,
                                  const VecFloat* area, const VecFloat* scale);

// Set-up and clipping.

// D = direction*length with components of magnitude <= epsilon replaced by +-epsilon;
// outInverseDelta = 1/D; the padding 1e-6*max(|start|, |start + D|) + (radius + epsilon) gives
// outLow = start - pad and outHigh = start + pad.
void SetupFatLine(Vector3* outInverseDelta, Vector3* outLow, Vector3* outHigh, const Vector3* start,
                  const Vector3* direction, const VecFloat* length, const VecFloat* radius,
                  const VecFloat* epsilon);
// Narrows [enter, leave] to the padded segment's parameters inside [boxMin, boxMax].
void ClipToSlabs(VecFloat* inOutEnter, VecFloat* inOutLeave, const Vector3* inverseDelta,
                 const Vector3* low, const Vector3* high, const Vector3* boxMin,
                 const Vector3* boxMax);

} // namespace zw::collision
