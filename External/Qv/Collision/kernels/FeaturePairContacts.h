// The feature-pair routine: once a contact normal n (pointing from body B towards body A) and the
// touching feature of each body are chosen, it finds the pairs of points at which the two
// features meet and appends them to a ContactPointPairs record: a point on A's feature and the
// matching point on B's feature.
//
// A feature is given by consecutive Vector3 and its FeatureKind: 0 a disc (centre, unit normal,
// radius in the first lane of the third vector), otherwise its number of vertices (1 a point,
// 2 a segment, 3 a triangle, 4 a quadrilateral, 5 or more a convex polygon). Faces are wound so
// that (V1 - V0) x (V2 - V1) points against the normal their routine is given (counterclockwise
// about the body's outward normal); only the triangle-against-point routine accepts either
// winding. A disc's normal is its body's outward normal of the flat end.
//
// The dispatch hands disc features first, otherwise the feature with more vertices first; two
// faces go to the polygon-polygon routine as given. A pair handled in the exchanged order negates
// n and exchanges the record's two array pointers, so points still land in their own body's
// array; the pointers stay exchanged afterwards, so callers keep their own array addresses.
//
// Every routine appends at index m_count onwards and stops at m_capacity: a pair that does not
// fit is dropped. The largest number of pairs per kind pair is 4 (disc-disc), 2 (disc-segment,
// segment cases), 1 (point cases), 2N + 4 (disc against an N-gon) and M + N (two faces).
#pragma once

#include "External/Qv/Math/Vpu.h"

#include <cstdint>

namespace zw::collision
{

using zw::math::vpu::VecFloat;
using zw::math::vpu::Vector3;

enum FeatureKind : uint32_t
{
    FeatureKind_Disc = 0,
    FeatureKind_Point = 1,
    FeatureKind_Segment = 2,
    FeatureKind_Triangle = 3,
    FeatureKind_Quad = 4,
};

struct ContactPointPairs
{
    Vector3* mPointsA;
    Vector3* mPointsB;
    uint32_t mCapacity;
    uint32_t mCount;
};

// The collision library's own name of the record.
using FeaturePairOutput = ContactPointPairs;

// The parallel threshold is a squared cosine at or above which two directions count as parallel.
void ComputeFeatureContactPoints(ContactPointPairs& out, const Vector3& n, const Vector3* featureA,
                                 uint32_t kindA, const Vector3* featureB, uint32_t kindB,
                                 const VecFloat& parallelThreshold);
// The same over a fresh record on the caller's two arrays; returns the number of pairs written.
uint32_t ComputeFeatureContactPoints(Vector3* pointsA, Vector3* pointsB, uint32_t capacity,
                                     const Vector3& n, const Vector3* featureA, uint32_t kindA,
                                     const Vector3* featureB, uint32_t kindB,
                                     const VecFloat& parallelThreshold);

// The collision library's call form: direction n from the second body towards the first.
inline void FeaturePairContacts(FeaturePairOutput* out, const Vector3* n, const Vector3* featureA,
                                uint32_t kindA, const Vector3* featureB, uint32_t kindB,
                                const VecFloat* tolerance)
{
    ComputeFeatureContactPoints(*out, *n, featureA, kindA, featureB, kindB, *tolerance);
}

// The per-kind routines, each writing its first feature's points to m_pointsA.
void ContactPointsPointPoint(ContactPointPairs& out, const Vector3& n, const Vector3& a,
                             const Vector3& b);
void ContactPointsSegmentPoint(ContactPointPairs& out, const Vector3& n, const Vector3& s0,
                               const Vector3& s1, const Vector3& p);
void ContactPointsDiscPoint(ContactPointPairs& out, const Vector3& n, const Vector3& centre,
                            const Vector3& discNormal, const VecFloat& radius, const Vector3& p);
void ContactPointsDiscSegment(ContactPointPairs& out, const Vector3& n, const Vector3& centre,
                              const Vector3& discNormal, const VecFloat& radius, const Vector3& s0,
                              const Vector3& s1);
void ContactPointsSegmentSegment(ContactPointPairs& out, const Vector3& n, const Vector3& a0,
                                 const Vector3& a1, const Vector3& b0, const Vector3& b1,
                                 const VecFloat& parallelThreshold);
void ContactPointsTrianglePoint(ContactPointPairs& out, const Vector3& n, const Vector3* v,
                                const Vector3& p);
void ContactPointsQuadPoint(ContactPointPairs& out, const Vector3& n, const Vector3* v,
                            const Vector3& p);
void ContactPointsPolygonPoint(ContactPointPairs& out, const Vector3& n, const Vector3* v,
                               uint32_t count, const Vector3& p);
void ContactPointsTriangleSegment(ContactPointPairs& out, const Vector3& n, const Vector3* v,
                                  const Vector3& s0, const Vector3& s1,
                                  const VecFloat& parallelThreshold);
void ContactPointsQuadSegment(ContactPointPairs& out, const Vector3& n, const Vector3* v,
                              const Vector3& s0, const Vector3& s1,
                              const VecFloat& parallelThreshold);
void ContactPointsPolygonSegment(ContactPointPairs& out, const Vector3& n, const Vector3* v,
                                 uint32_t count, const Vector3& s0, const Vector3& s1,
                                 const VecFloat& parallelThreshold);
void ContactPointsDiscDisc(ContactPointPairs& out, const Vector3& n, const Vector3* discA,
                           const Vector3* discB);
void ContactPointsDiscTriangle(ContactPointPairs& out, const Vector3& n, const Vector3* disc,
                               const Vector3* v);
void ContactPointsDiscPolygon(ContactPointPairs& out, const Vector3& n, const Vector3* disc,
                              const Vector3* v, uint32_t count);
void ContactPointsPolygonPolygon(ContactPointPairs& out, const Vector3& n, const Vector3* p,
                                 uint32_t countP, const Vector3* q, uint32_t countQ,
                                 const VecFloat& parallelThreshold);
// The overlap of two faces seen along n: Q's vertices inside P, P's inside Q, then the crossings
// of their boundaries. Returns the number of pairs appended, 0 when they do not overlap.
uint32_t ClipPolygonPolygon(ContactPointPairs& out, const Vector3& n, const Vector3* p,
                            uint32_t countP, const Vector3* q, uint32_t countQ);
// The closest boundary points of two faces that do not overlap seen along n: one pair, or two
// where the nearest edges run parallel within the threshold.
void ClosestPointsPolygonPolygon(ContactPointPairs& out, const Vector3& n, const Vector3* p,
                                 uint32_t countP, const Vector3* q, uint32_t countQ,
                                 const VecFloat& parallelThreshold);

} // namespace zw::collision
