// Small stand-alone geometric routines of the pair kernels: three round-shape contact kernels
// that write straight into the contact output without the triangle filter, the support feature
// of a cylinder, cylinder direction and separation steps, the vertex-region test of a triangle
// against a box, a closest-point step over two segments, the two classifiers that read the slab
// clipper's case tables, vector reflections and a bit-matrix test. Each is a single pass without
// state. Masks are four-lane values whose lanes are all bits set or all clear.
#pragma once

#include "External/Qv/Collision/kernels/ContactOutput.h"

#include <cstdint>

namespace zw::collision
{

// Unfiltered kernels: the normal is stored as WriteNormal does and the pair added as it is (no
// SetNormal, no snapping). They answer 1 when they wrote, else 0 (out of reach, too close, or a
// normal or point without a finite value: nothing written).

// A is the first sphere. Reach: (radiusA + radiusB + tolerance)^2; closer than
// minDistanceSquared writes nothing.
int32_t SphereSphereContactUnfiltered(ContactOutput* out, const Vector3* centreA,
                                      const VecFloat* radiusA, const Vector3* centreB,
                                      const VecFloat* radiusB, const VecFloat* tolerance,
                                      const VecFloat* minDistanceSquared);

// The capsule (centre +- halfLength*axis, unit axis) is A, the sphere B.
int32_t CapsuleSphereContactUnfiltered(ContactOutput* out, const Vector3* capsuleCentre,
                                       const Vector3* axis, const VecFloat* halfLength,
                                       const VecFloat* capsuleRadius, const Vector3* sphereCentre,
                                       const VecFloat* sphereRadius, const VecFloat* tolerance,
                                       const VecFloat* minDistanceSquared);

// The sphere is A, the box B; the normal points from the box towards the sphere. With the centre
// inside the box (squared distance not above minDistanceSquared) the face of least depth is
// taken: X when smaller than both others, else Y when smaller than Z, else Z.
int32_t BoxSphereContactUnfiltered(ContactOutput* out, const Vector3* sphereCentre,
                                   const Vector3* axisX, const Vector3* axisY, const Vector3* axisZ,
                                   const VecFloat* halfX, const VecFloat* halfY,
                                   const VecFloat* halfZ, const VecFloat* sphereRadius,
                                   const Vector3* boxCentre, const VecFloat* boxRadius,
                                   const VecFloat* tolerance, const VecFloat* minDistanceSquared);

// A support feature: a point, a second vector (the cap normal of a face, the second end of a
// segment) and a vector whose lane 0 carries a radius.
struct alignas(16) SupportFeature
{
    Vector3 m_point;
    Vector3 m_second;
    Vector4 m_radius;
};

// The feature of a cylinder (centre, unit axis, half-length, radius) farthest along the unit
// direction d. Answers 0 for the cap face (c^2 >= threshold, c = axis.d: point the cap centre,
// second the cap normal, radius in lane 0), 2 for the side segment (c^2 <= 1 - threshold) and 1
// for a rim point. The comparisons are made in double precision.
int32_t CylinderSupportFeature(SupportFeature* out, const Vector3* d, const Vector3* centre,
                               const Vector3* axis, const VecFloat* halfLength,
                               const VecFloat* radius, const VecFloat* threshold);
// A point is its own support feature: writes p to the point, answers 1.
int32_t PointSupportFeature(SupportFeature* out, const Vector3* ignored, const Vector3* p);

// The separation of a point from a cylinder: the axial gap |g| - h (direction -axis when the
// point lies on the +axis side, else +axis) or the radial gap |t| - r with t the vector from the
// point towards the axis line (a fixed perpendicular when t is shorter than the threshold),
// whichever is larger (the axial one on ties).
void PointCylinderSeparation(VecFloat* gap, Vector3* direction, const Vector3* centre,
                             const Vector3* axis, const VecFloat* halfLength,
                             const VecFloat* radius, const Vector3* p,
                             const VecFloat* parallelThreshold);

// c x (a x b) normalised, or k x c (k = x when |c.x| < 0.5, else y) when that is shorter than
// the threshold.
Vector3* PerpendicularToAxis(Vector3* out, const Vector3* c, const Vector3* b, const Vector3* a,
                             const VecFloat* parallelThreshold);

// A direction across the axis line through the origin towards the segment [a, c]: u x d where
// the segment's point nearest the line lies inside it, else the part of the nearer end across
// the axis; fallbacks for a segment along the axis. Normalised.
Vector3* AxisSegmentPerpendicular(Vector3* out, const Vector3* u, const Vector3* a,
                                  const Vector3* c, const VecFloat* parallelThreshold);

// For an axis-aligned box of half extents d at the origin: the outside offset of the first
// triangle vertex whose offset points away from both of its edges (else of v2), and a mask set
// when any vertex does.
void TriangleBoxVertexSeparation(Vector3* outVector, Vector4* outMask, const Vector3* v0,
                                 const Vector3* v1, const Vector3* v2, const Vector3* d);

// One step over the two edges {p + t*e} and {p - t*w}, t in [0, 1]: each edge's point nearest
// the origin replaces *best (and *bestVector) when its squared length is larger and it passes
// the edge's side tests (see the source).
void SegmentsClosestToZeroStep(const Vector3* e, const Vector3* s1, const Vector3* s2,
                               const Vector3* w, const Vector3* s3, const Vector3* s4,
                               const Vector3* p, VecFloat* best, Vector3* bestVector);

// The case of the slab clipper's case index table for five masks (a lane counts as set when it
// is not equal to 0.0; m1 and m3 count as set when any lane is). A lane with both m4 and m5 set
// names no pattern: the answer is then case 0.
uint32_t ClassifyFeatureCombination(const Vector4* m1, const Vector4* m2, const Vector4* m3,
                                    const Vector4* m4, const Vector4* m5);

// The kinds of a case of the slab clipper as four masks: out1 = nibbles 7..4 nonzero, out2 =
// nibbles 3, 2, 1, 2 nonzero; out3 and out4 the same nibbles equal to 1 (nibble 7 the top one).
// A code whose low byte names no case clears all four masks. Answers 1.
int32_t DecodeFeatureWord(Vector4* out1, Vector4* out2, Vector4* out3, Vector4* out4,
                          uint32_t code);

// (-x, y, -z, w) and (-x, -y, z, w).
Vector4* ReflectXZ(Vector4* out, const Vector4* v);
Vector4* ReflectXY(Vector4* out, const Vector4* v);

// A bit matrix over caller words: bit i = row*stride + column is bit (i mod 32) of word i/32.
struct BitMatrix
{
    uint32_t m_reserved0;
    uint32_t m_stride; // bits per row
    uint32_t m_reserved1;
    const uint32_t* m_words;

    // The word masked to the bit: nonzero when set.
    uint32_t Test(uint32_t row, uint32_t column) const;
};

float ZeroResult();

} // namespace zw::collision
