// Separating-axis searches between a sharp cylinder (A) and a second cylinder, a triangle or a
// box (B). Each kernel tries a fixed list of candidate axes, projects both shapes on every one
// and keeps the axis on which their projections lie farthest apart. No contact is written.
//
// A positive separation means the shapes are at least that far apart along the returned axis; a
// separation of 0 or less is the negated smallest overlap among the tried axes. The axis is a
// unit vector pointing from B towards A. A cylinder is a disc of `radius` swept along its unit
// direction over [-halfHeight, +halfHeight] about its centre. Two directions count as parallel
// when their cross product's squared length is below `parallelEpsilon` (compared in double).
// Each writes all four lanes of *outSeparation and *outAxis and returns outSeparation.
#pragma once

#include "External/Qv/Collision/kernels/VectorOps.h"

namespace zw::collision
{

// Parallel cylinders are tried on their two axes and the axis between their lines only.
VecFloat* CylinderCylinderSeparation(VecFloat* outSeparation, Vector3* outAxis,
                                     const Vector3* centreA, const Vector3* directionA,
                                     const VecFloat* halfHeightA, const VecFloat* radiusA,
                                     const Vector3* centreB, const Vector3* directionB,
                                     const VecFloat* halfHeightB, const VecFloat* radiusB,
                                     const VecFloat* parallelEpsilon);

VecFloat* TriangleCylinderSeparation(VecFloat* outSeparation, Vector3* outAxis,
                                     const Vector3* centre, const Vector3* direction,
                                     const VecFloat* halfHeight, const VecFloat* radius,
                                     const Vector3* v0, const Vector3* v1, const Vector3* v2,
                                     const VecFloat* parallelEpsilon);

// The box is given by its centre, three unit axes and the half extents along them.
VecFloat* BoxCylinderSeparation(VecFloat* outSeparation, Vector3* outAxis, const Vector3* centre,
                                const Vector3* direction, const VecFloat* halfHeight,
                                const VecFloat* radius, const Vector3* boxCentre,
                                const Vector3* boxAxis0, const Vector3* boxAxis1,
                                const Vector3* boxAxis2, const VecFloat* halfExtent0,
                                const VecFloat* halfExtent1, const VecFloat* halfExtent2,
                                const VecFloat* parallelEpsilon);

} // namespace zw::collision
