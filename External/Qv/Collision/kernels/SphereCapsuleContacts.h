// Contact kernels for spheres and capsules. A capsule is the segment centre +- halfHeight*axis
// (unit axis, not checked) swept by its radius; a sphere is a point swept by its radius. Each
// kernel reduces the pair to the closest points of the two cores, tests their distance against
// the reach (radius of A + radius of B + tolerance) and writes one contact, or two for nearly
// parallel capsules, with the normal pointing from B into A.
//
// Results: 0 when the first closest-point pair is closer than minDistanceSquared, or when the
// normal or a point it would give is not finite (nothing written, not even the normal); otherwise
// -1 (all bits set), whether or not a contact was written. The unfiltered capsule kernel answers
// 1 when it wrote, 0 otherwise.
#pragma once

#include "External/Qv/Collision/kernels/ContactOutput.h"

#include <cstdint>

namespace zw::collision
{

int32_t SphereSphereContact(ContactOutput* out, const Vector3* centerA, const VecFloat* radiusA,
                            const Vector3* centerB, const VecFloat* radiusB,
                            const VecFloat* tolerance, const VecFloat* minDistanceSquared);

// The capsule is A, the sphere B.
int32_t CapsuleSphereContact(ContactOutput* out, const Vector3* center, const Vector3* axis,
                             const VecFloat* halfHeight, const VecFloat* capsuleRadius,
                             const Vector3* sphereCenter, const VecFloat* sphereRadius,
                             const VecFloat* tolerance, const VecFloat* minDistanceSquared);

// Axes whose squared cosine passes parallelCosineSquared count as parallel and give the two ends
// of the overlap as contacts.
int32_t CapsuleCapsuleContact(ContactOutput* out, const Vector3* centerA, const Vector3* axisA,
                              const VecFloat* halfHeightA, const VecFloat* radiusA,
                              const Vector3* centerB, const Vector3* axisB,
                              const VecFloat* halfHeightB, const VecFloat* radiusB,
                              const VecFloat* tolerance, const VecFloat* parallelCosineSquared,
                              const VecFloat* minDistanceSquared);

// The same pair without the normal filter: the normal is stored as WriteNormal does and the
// points are added as they are. In the parallel case the second points are projected within the
// plane normal to the contact normal; where that projection has no finite answer (capsules end
// to end along one line) the single closest pair is written instead.
int32_t CapsuleCapsuleContactUnfiltered(ContactOutput* out, const Vector3* centerA,
                                        const Vector3* axisA, const VecFloat* halfHeightA,
                                        const VecFloat* radiusA, const Vector3* centerB,
                                        const Vector3* axisB, const VecFloat* halfHeightB,
                                        const VecFloat* radiusB, const VecFloat* tolerance,
                                        const VecFloat* parallelCosineSquared,
                                        const VecFloat* minDistanceSquared);

} // namespace zw::collision
