// Geometric questions about shape data objects: inside tests, distances, random points inside
// and bounding radii. Every function dispatches on the shape's reflected class (sphere, box,
// oriented box, then vector shapes, subclasses included) and answers neutrally (false, 0, the
// zero vector) for a class it does not know. A vector shape without points answers false, 0 and
// its centre without reading the empty array.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Game/Logic/ShapeData.h"

namespace km
{

class Random;

// With a transform, the point is first taken into its frame (orthogonal, scale from the right
// row). Sphere surfaces are outside; box faces are inside.
bool pointInsideShape(const Vec3& point, const BaseShapeData* shape,
                      const LinearTransform* transform);
// 0 inside; the point is taken as already in the shape's frame.
float distanceToShape(const Vec3& point, const BaseShapeData* shape);
Vec3 randomPointInShape(const BaseShapeData* shape, Random& random);
float boundingRadius(const BaseShapeData* shape);

// The height band of a volume shape with Height above 0 runs from the centre's y (excluded) to
// centre y + Height (included), unless ignoreHeight.
bool pointInsideVectorShape(const Vec3& point, const VectorShapeData* shape, bool ignoreHeight);
// The vertical part is measured from the first point's y up to that plus Height.
float distanceToVectorShape(const Vec3& point, const VectorShapeData* shape);
Vec3 randomPointInVectorShape(const VectorShapeData* shape, Random& random);
float vectorShapeRadius(const VectorShapeData* shape);

// The point in the frame: (right, up, forward) . (point - translation) / |right|^2.
Vec3 pointInFrame(const Vec3& point, const LinearTransform& frame);

} // namespace km
