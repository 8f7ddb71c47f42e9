// The shape data objects levels place (spheres, boxes, polygons and prisms) and the centre each
// shape reports. Vector shapes are closed polygons in the horizontal plane (x and z of the
// points); a volume vector shape is the vertical prism of Height over its polygon.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Entity/EntityData.h"

namespace km
{

KM_DECLARE_REFLECTION_MODULE(GameLogic)

class BaseShapeData : public GameObjectData
{
    KM_REFLECTED_CLASS(BaseShapeData)
public:
    virtual Vec3 getCenter() const { return Vec3{}; }
};

class SphereData : public BaseShapeData
{
    KM_REFLECTED_CLASS(SphereData)
public:
    Vec3 getCenter() const override { return Position; }
    Vec3 Position{};
    float Radius = 0.0f;
};

class AABBData : public BaseShapeData
{
    KM_REFLECTED_CLASS(AABBData)
public:
    Vec3 getCenter() const override { return Position; }
    Vec3 Position{};
    Vec3 HalfExtents{};
};

class OBBData : public BaseShapeData
{
    KM_REFLECTED_CLASS(OBBData)
public:
    Vec3 getCenter() const override { return Transform.trans; }
    LinearTransform Transform = LinearTransform::identity();
    Vec3 HalfExtents{};
};

// Normals, Tension, IsClosed and AllowRoll belong to the spline users; the queries treat every
// polygon as closed.
class VectorShapeData : public BaseShapeData
{
    KM_REFLECTED_CLASS(VectorShapeData)
public:
    // The mean of the points (all four lanes) for three or more points, else zero.
    Vec3 getCenter() const override;
    Array<Vec3> Points;
    Array<Vec3> Normals;
    float Tension = 0.0f;
    bool IsClosed = true;
    bool AllowRoll = false;
};

class VolumeVectorShapeData : public VectorShapeData
{
    KM_REFLECTED_CLASS(VolumeVectorShapeData)
public:
    float Height = 0.0f;
};

class CustomSplineData : public VectorShapeData
{
    KM_REFLECTED_CLASS(CustomSplineData)
};

class VisualVectorShapeData : public VectorShapeData
{
    KM_REFLECTED_CLASS(VisualVectorShapeData)
};

class WaypointsShapeData : public VectorShapeData
{
    KM_REFLECTED_CLASS(WaypointsShapeData)
};

} // namespace km
