// Stateless intersection and proximity tests between rays, segments, lines, planes, spheres,
// boxes, triangles and polygons. Planes have their positive side where n.p + w > 0. A ray's
// direction is expected to have unit length wherever a distance is returned.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

struct Ray
{
    Vec3 origin;
    Vec3 direction;
};

// Hit when the sphere is met at a distance < maxDistance; distance is written only then.
bool raySphereIntersect(const Ray& ray, float maxDistance, const Vec3& centre, float radius,
                        float& distance);
bool raySphereHitWithin(const Ray& ray, float maxDistance, const Vec3& centre, float radius);
bool raySphereDistance(const Ray& ray, const Vec3& centre, float radius, float& distance);
bool rayHitsSphere(const Ray& ray, const Vec3& centre, float radius);

bool rayBoxIntersect(const Ray& ray, const AxisAlignedBox& box, Vec3& hitPoint);
bool rayHitsBox(const Ray& ray, const AxisAlignedBox& box);

// Both faces count; t is not range-checked (a triangle behind the origin gives t < 0).
bool rayTriangleIntersect(const Ray& ray, const Vec3& a, const Vec3& b, const Vec3& c, float& t,
                          float& u, float& v);
bool rayTriangleHitPoint(const Ray& ray, const Vec3& a, const Vec3& b, const Vec3& c, Vec3& point);

bool linePlaneParameter(const Plane& plane, const Vec3& p, const Vec3& q, float& t);
bool segmentPlaneIntersect(const Plane& plane, const Vec3& p, const Vec3& q, Vec3& point,
                           bool& onSegment);
bool rayPlaneParameter(const Plane& plane, const Ray& ray, float& t);
// No test for a zero denominator.
void threePlaneIntersection(Vec3& point, const Plane& p, const Plane& q, const Plane& r);

// Returns the squared distance between the lines p1 + s*d1 and p2 + t*d2.
float closestPointsOfLines(const Vec3& p1, const Vec3& d1, const Vec3& p2, const Vec3& d2, float& s,
                           float& t);
bool segmentsWithinDistance(const Vec3& a1, const Vec3& b1, const Vec3& a2, const Vec3& b2,
                            float distance, float& s, float& t);
bool raysWithinDistance(const Ray& ray1, const Ray& ray2, float distance, float& s, float& t);

// Akenine-Moeller's separating-axis test; the triangle is nine packed floats.
bool triangleBoxOverlap(const Vec3& centre, const Vec3& halfExtents, const float triangle[9]);
bool planeBoxOverlap(const Vec3& normal, float d, const Vec3& halfExtents);
// Separating axes after Gottschalk; transform rows are the box axes, trans its centre.
bool orientedBoxesOverlap(const Vec3& halfA, const LinearTransform& transA, const Vec3& halfB,
                          const LinearTransform& transB);

bool segmentsIntersect2D(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d);
// The x-z segment p-q against the box's x-z rectangle edges; wholly inside gives false.
bool segmentCrossesBoxXZ(const AxisAlignedBox& box, const Vec3& p, const Vec3& q);
// Even-odd rule with a horizontal ray; fewer than 3 points give false.
bool pointInPolygon2D(const Vec2& point, const Vec2* polygon, uint32_t count);
// The same over packed float pairs (x, z), as polygons are stored in level data.
bool isPointInPolygon(float x, float z, const float* points, uint32_t count);
// The same on the x and y of 16-byte points; the array holds count + 1 points (the first
// repeated at the end).
bool pointInPolygonSimd(const Vec3& point, const Vec3* polygon, uint32_t count);

} // namespace km
