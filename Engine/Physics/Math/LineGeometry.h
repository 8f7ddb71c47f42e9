// Line, ray, segment and plane routines on 4-float vectors (w is ignored unless stated).
//
// A plane is (n.x, n.y, n.z, d); the signed side of a point p is dot(plane, (p, 1)). The crossing
// tests take a start p0, an end p1, the motion m (usually p1 - p0) and a plane; they report a
// crossing only when the sides of p0 and p1 have opposite signs, with
// t = side(p0) / (side(p0) - side(p1)) and the crossing point p0 + t * m. Each first checks the
// direction of the motion against the normal; a motion parallel to the plane never crosses.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

namespace km
{

// dot(n, m) < 0; value = -|m| * (1 - t).
bool crossPlaneFromFront(const Vec4& p0, const Vec4& p1, const Vec4& m, const Vec4& plane,
                         Vec4& outPoint, float& outValue);
// dot(n, m) < 0; value = t (written as 0 first, also when the direction test fails).
bool crossPlaneFromFrontParam(const Vec4& p0, const Vec4& p1, const Vec4& m, const Vec4& plane,
                              Vec4& outPoint, float& outT);
// dot(n, m) > 0; value = -|m| * t.
bool crossPlaneFromBack(const Vec4& p0, const Vec4& p1, const Vec4& m, const Vec4& plane,
                        Vec4& outPoint, float& outValue);
// Either direction, each with its own value; a parallel motion does not cross.
bool crossPlaneEitherWay(const Vec4& p0, const Vec4& p1, const Vec4& m, const Vec4& plane,
                         Vec4& outPoint, float& outValue);
// Either direction, no value.
bool crossPlane(const Vec4& p0, const Vec4& p1, const Vec4& m, const Vec4& plane, Vec4& outPoint);

// With t = dot(v, a) / dot(a, a): out = t * a. outT may be null.
void projectOnAxis(Vec4& out, const Vec4& v, const Vec4& axis, float* outT);
// The point of the ray base + t * direction (t >= 0) nearest to point.
void closestPointOnRay(Vec4& out, const Vec4& point, const Vec4& base, const Vec4& direction,
                       float* outT);
// The point of the segment nearest to point; t is the unclamped parameter.
void closestPointOnSegment(Vec4& out, const Vec4& point, const Vec4& start, const Vec4& end,
                           float* outT);
// Distance from point to the segment; a degenerate segment (start = end) gives the distance to
// start. outClosest may be null.
float distanceToSegment(const Vec4& point, const Vec4& start, const Vec4& end, Vec4* outClosest);
float squaredDistanceToLine(const Vec4& point, const Vec4& base, const Vec4& direction,
                            float* outT);
// As the line, but t < 0 gives |point - base|^2 and t = 0.
float squaredDistanceToRay(const Vec4& point, const Vec4& base, const Vec4& direction, float* outT);
// As the line with direction end - start and t clamped to [0, 1].
float squaredDistanceToSegment(const Vec4& point, const Vec4& start, const Vec4& end, float* outT);
// base + dot(point - base, unitDirection) * unitDirection.
void closestPointOnUnitLine(Vec4& out, const Vec4& base, const Vec4& unitDirection,
                            const Vec4& point);

// A segment: the points base + u * direction for u in [0, 1].
struct LineSegment
{
    Vec4 base;
    Vec4 direction;
};

// Minimum squared distance between two segments with the parameters of the closest pair. Also
// parallel and degenerate segments get the true minimum.
float segmentSegmentSquaredDistance(const LineSegment& a, const LineSegment& b, float* outS,
                                    float* outT);
float segmentSegmentDistance(const LineSegment& a, const LineSegment& b, float* outS, float* outT);

// out = translate(-pivot) * rotate(axis, angle) * translate(pivot) in row-vector order: a
// rotation about the line through pivot along axis (of unit length).
void rotationAboutAxisThroughPivot(LinearTransform& out, const Vec3& axis, const Vec3& pivot,
                                   float angle);

} // namespace km
