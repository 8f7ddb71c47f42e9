// Rim searches of the cylinder kernels and the reduction of a contact manifold.
//
// A cylinder's rims are circles, so its separating-axis tests cannot list their candidate axes in
// advance: CircleSegmentDirection and CircleCircleDirection search for the direction between
// (locally) nearest points of a circle and a segment, or of two circles, by bounded iterations
// (at most 20 alternation or 10 false-position steps). Three small tests use them against a box
// or a segment. ReduceContactManifold picks at most four representative point pairs.
//
// A circle is {centre c, unit axis a, radius r}; its point nearest p is c + r*q/|q| with
// q = (p - c) - ((p - c).a)a, or c + r*q (the centre) when |q|^2 < SmallLengthSquared.
#pragma once

#include "External/Qv/Collision/kernels/VectorOps.h"

#include <cstdint>

namespace zw::collision
{

// A unit vector from the circle's point nearest the segment S-E to the segment's point nearest
// the circle (a local minimum of their distance); returns out.
Vector3* CircleSegmentDirection(Vector3* out, const Vector3* centre, const Vector3* axis,
                                const VecFloat* radius, const Vector3* segmentStart,
                                const Vector3* segmentEnd);

// true with *out = a unit vector from a point of circle A to a point of circle B, the two being
// (nearly) mutually nearest; false when the search gives up, and then *out is not written. The
// hint chooses where the search starts.
bool CircleCircleDirection(const Vector3* centreA, const Vector3* axisA, const VecFloat* radiusA,
                           const Vector3* centreB, const Vector3* axisB, const VecFloat* radiusB,
                           const Vector3* hint, Vector3* out);

// For a cylinder centred at the origin: the circle-segment direction against the cap on the side
// of the foot of the perpendicular from the origin to the segment's line.
Vector3* CylinderCapSegmentDirection(Vector3* out, const Vector3* axis, const VecFloat* halfLength,
                                     const VecFloat* radius, const Vector3* segmentStart,
                                     const Vector3* segmentEnd);

// The rim axes of a cylinder (centred at the origin) against three edges of a box through one
// corner: for each edge, the circle-segment direction from the +axis cap rim, then the gap of the
// cylinder's interval (A) against the box's (B) on it; the best gap and axis are kept.
void TestCylinderBoxCornerEdges(const Vector3* cylinderAxis, const Vector3* boxHalfX,
                                const Vector3* boxHalfY, const Vector3* boxHalfZ,
                                const Vector3* boxCentre, const Vector3* cylinderDirection,
                                const VecFloat* cylinderHalfLength, const VecFloat* cylinderRadius,
                                const Vector3 boxUnitAxes[3], const VecFloat boxExtents[3],
                                VecFloat* bestGap, Vector3* bestAxis);

// Separating-axis test of a capsule core (segment) against a cylinder over three candidate axes
// (the cylinder axis, the one across both, the rim direction). The cylinder is interval A of every
// gap, so a positive gap's axis points from the segment towards the cylinder. Returns bestGap.
VecFloat* TestCylinderSegmentAxes(VecFloat* bestGap, Vector3* bestAxis,
                                  const Vector3* cylinderCentre, const Vector3* cylinderAxis,
                                  const VecFloat* halfLength, const VecFloat* radius,
                                  const Vector3* segmentCentre, const Vector3* segmentDirection,
                                  const VecFloat* segmentHalfLength,
                                  const VecFloat* parallelThreshold);

// Picks at most four of count point pairs: the deepest along the normal first, then the farthest
// from it, the farthest from their line, and the one that widens the area most. Writes the chosen
// indexes to out and returns how many (1 to 4); returns 0 for a count of 0.
uint32_t ReduceContactManifold(const Vector3* pointsOnA, const Vector3* pointsOnB, uint32_t count,
                               const Vector3* normal, uint32_t out[4]);

} // namespace zw::collision
