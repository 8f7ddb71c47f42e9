// The geometry of a character's pose shapes: the end points and collision spheres of a capsule
// pose, and the pencil points of a pencil pose (a point on top, eight points around the top
// ring and eight around the step ring, a point at the feet), from which the convex hull of the
// pencil is built.
//
// Invariants: the pencil points of a pose type are built once for the whole process, from the
// data of the first character that asks, and never change afterwards.
//
// Entry points: capsuleEndPoints, capsuleCollisionSpheres, pencilPoints, kPencilPointCount,
// kCapsuleSphereCount.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Data/PhysicsData.h"

#include <cstdint>

namespace km
{

constexpr int32_t kCapsuleSphereCount = 7;
constexpr int32_t kPencilPointCount = 18;

// A = (0, r, 0), B = (0, max(r + 0.001, height - r), 0).
void capsuleEndPoints(float radius, float height, Vec4& a, Vec4& b);

// The lowest point of the capsule (A lowered by r), then six points around A at radius r in the
// horizontal plane; each with radius 0.01 in w.
void capsuleCollisionSpheres(const Vec4& a, float radius, Vec4 out[kCapsuleSphereCount]);

// The pencil points of the pose type, built on the first call for that type (later calls get
// the same points whatever their data). Null for a type outside the three poses.
const Vec4* pencilPoints(int32_t poseType, const CharacterPoseData& pose, float physicalRadius,
                         float maxAscendAngleDegrees);

} // namespace km
