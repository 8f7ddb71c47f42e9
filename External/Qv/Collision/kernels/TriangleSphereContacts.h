// The point of a triangle nearest a given point, and what the triangle-sphere pair builds on it:
// the proximity outputs (direction, surface points and two threshold masks) and the contact
// kernels. The triangle (possibly fattened) is A, the sphere B; the normal points from the
// sphere's centre towards the triangle.
//
// The nearest point is found by regions in a fixed order (face, edge AB, edge BC, edge CA, vertex
// A, vertex B, otherwise vertex C) from three strict inside tests, one per edge.
#pragma once

#include "External/Qv/Collision/kernels/ContactOutput.h"

#include <cstdint>

namespace zw::collision
{

// Writes the point of triangle abc nearest to point; returns out.
Vector3* ClosestPointOnTriangle(Vector3* out, const Vector3* point, const Vector3* a,
                                const Vector3* b, const Vector3* c);

// With q the point of abc nearest centre, v = q - centre and s = |v|^2: outSeparated = mask
// minDistanceSquared <= s, outWithinReach = mask s <= (triangleRadius + sphereRadius +
// tolerance)^2, outNormal = v / |v|, outTrianglePoint = q - outNormal * triangleRadius,
// outSpherePoint = centre + outNormal * sphereRadius. All five are written in every case; the
// three vectors carry no usable direction when s is 0. Returns outSeparated.
Vector4* TriangleSphereProximity(Vector4* outSeparated, Vector3* outNormal, Vector4* outWithinReach,
                                 Vector3* outTrianglePoint, Vector3* outSpherePoint,
                                 const Vector3* a, const Vector3* b, const Vector3* c,
                                 const VecFloat* triangleRadius, const Vector3* centre,
                                 const VecFloat* sphereRadius, const VecFloat* tolerance,
                                 const VecFloat* minDistanceSquared);

// 0 when s is not above minDistanceSquared, or the normal or a point would not be finite (a
// degenerate triangle): nothing written. Otherwise 1, with one contact when the surfaces are
// closer than the tolerance (strictly) and the output accepts the normal.
int32_t TriangleSphereContact(ContactOutput* out, const Vector3* a, const Vector3* b,
                              const Vector3* c, const VecFloat* triangleRadius,
                              const Vector3* center, const VecFloat* sphereRadius,
                              const VecFloat* tolerance, const VecFloat* minDistanceSquared);

// The same contact within inclusive limits: 0 unless minDistanceSquared <= s <= reach^2 and the
// normal and points are finite (s = 0 has no normal and answers 0); otherwise 1, with the
// contact when the output accepts the normal.
int32_t TriangleSphereContactInRange(ContactOutput* out, const Vector3* a, const Vector3* b,
                                     const Vector3* c, const VecFloat* triangleRadius,
                                     const Vector3* center, const VecFloat* sphereRadius,
                                     const VecFloat* tolerance, const VecFloat* minDistanceSquared);

} // namespace zw::collision
