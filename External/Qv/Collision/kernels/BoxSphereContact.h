// The contact between an oriented, possibly fattened box (A) and a sphere (B): the box point
// nearest the sphere's centre, or, with the centre inside the box, the face of least
// penetration (ties go to the later axis: Y over X, Z over Y).
#pragma once

#include "External/Qv/Collision/kernels/ContactOutput.h"

#include <cstdint>

namespace zw::collision
{

// Writes at most one contact; the normal points from the sphere into the box. The axes are
// expected orthonormal (not checked). Answers 1 in every case, also when a normal or point
// without a finite value leaves the output untouched.
int32_t BoxSphereContact(ContactOutput* out, const Vector3* center, const Vector3* axisX,
                         const Vector3* axisY, const Vector3* axisZ, const VecFloat* halfX,
                         const VecFloat* halfY, const VecFloat* halfZ, const VecFloat* boxRadius,
                         const Vector3* sphereCenter, const VecFloat* sphereRadius,
                         const VecFloat* tolerance, const VecFloat* minDistanceSquared);

} // namespace zw::collision
