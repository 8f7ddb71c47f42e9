// Transforms, matrices and projections. Row vectors throughout: a point p maps to
// p.x*right + p.y*up + p.z*forward + trans, and (p, 1)*M for a Mat4. Projections map depth to
// 0 (near) .. 1 (far) after the divide by w. The fourth components of LinearTransform rows are
// not part of the value. No inverse screens for a singular input: callers check validity.
//
// Transform.h (rotation and projection builders, inverses, transformPoint, transformPlane); frame
// builders and inverses are members of LinearTransform / Mat4.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstddef>
#include <cstdint>

namespace km
{

// Array conversions; strides in bytes.
void convertTransformsToMat4(const void* source, void* destination, uint32_t count,
                             size_t sourceStride, size_t destinationStride);
void convertTransformsToTransposed3x4(const LinearTransform* source, Transposed3x4* destination,
                                      uint32_t count);

// With row vectors a positive angle turns +y towards +z (X), +z towards +x (Y), +x towards +y (Z).
Mat4 makeRotationXMatrix(float angle);
Mat4 makeRotationYMatrix4(float angle);
Mat4 makeRotationZMatrix(float angle);
// Heading rotation as a LinearTransform; its fourth row (trans) is zero.
LinearTransform makeRotationYMatrix(float angle);
// axis of unit length.
Mat4 makeRotationAxisMatrix(const Vec3& axis, float angle);

Mat4 makePerspectiveProjection(float fovY, float aspect, float nearZ, float farZ, bool rightHanded);
Mat4 makeOrthoProjection(float width, float height, float nearZ, float farZ, bool rightHanded);

// 3x3 part a rotation times a uniform scale (taken from the first row). The fourth components
// of the output rows are not meaningful.
void invertScaledRigidTransform(const LinearTransform& in, LinearTransform& out);

// v.x*row0 + v.y*row1 + v.z*row2 over all four lanes.
Vec3 rotateVector(const Vec3& v, const LinearTransform& m);
// (p.x*right + trans) + p.y*up + p.z*forward over all four lanes.
Vec3 transformPoint(const Vec3& p, const LinearTransform& m);
Plane planeFromNormalAndPoint(const Vec3& n, const Vec3& p);
// The normal is assumed unit length; a scaled transform does not renormalise it.
Plane transformPlane(const Plane& plane, const LinearTransform& m);

} // namespace km
