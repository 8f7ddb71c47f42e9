// The six volume type records and the bounding operations of each type.
#include "External/Qv/Collision/linetests/VolumeLineTests.h"
#include "External/Qv/Collision/volumes/PartProvider.h"
#include "External/Qv/Collision/volumes/detail/VolumeOperations.h"

namespace zw::collision
{

using namespace zw::math::vpu;

namespace detail
{

namespace
{

// Position in the wanted frame and the wanted frame's rotation of the axis rows.
struct Placement
{
    __m128 centre;
    __m128 axis[3];
};

Placement Place(const Volume* volume, const Matrix44Affine* frame)
{
    const Matrix44Affine& own = volume->transform;
    Placement p;
    if (frame == nullptr)
    {
        p.centre = own.row[3].v;
        for (int i = 0; i < 3; ++i)
            p.axis[i] = own.row[i].v;
    }
    else
    {
        p.centre = TransformPoint(*frame, own.row[3].v);
        for (int i = 0; i < 3; ++i)
            p.axis[i] = Rotate(*frame, own.row[i].v);
    }
    return p;
}

bool CentredBox(__m128 centre, __m128 halfExtent, BoundingBox* out)
{
    out->m_min.v = Sub(centre, halfExtent);
    out->m_max.v = Add(centre, halfExtent);
    return true;
}

__m128 CapsuleExtent(const __m128* axis, float halfHeight, float radius)
{
    return Add(Mul(Abs(axis[2]), Splat(halfHeight)), Splat(radius));
}

__m128 BoxExtent(const __m128* axis, const float* halfExtents, float radius)
{
    return Add(
        Add(Add(Mul(Abs(axis[0]), Splat(halfExtents[0])), Mul(Abs(axis[1]), Splat(halfExtents[1]))),
            Mul(Abs(axis[2]), Splat(halfExtents[2]))),
        Splat(radius));
}

void TriangleCorners(const Volume* volume, const Matrix44Affine* frame, __m128* lo, __m128* hi)
{
    __m128 p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = frame != nullptr ? TransformPoint(*frame, volume->transform.row[i].v)
                                : volume->transform.row[i].v;
    *lo = Sub(Min(Min(p[0], p[1]), p[2]), Splat(volume->radius));
    *hi = Add(Max(Max(p[0], p[1]), p[2]), Splat(volume->radius));
}

// The aggregate's own transform carried into the wanted frame.
Matrix44Affine AggregateFrame(const Volume* volume, const Matrix44Affine* frame)
{
    if (frame == nullptr)
        return volume->transform;
    Placement p = Place(volume, frame);
    Matrix44Affine t;
    for (int i = 0; i < 3; ++i)
        t.row[i].v = p.axis[i];
    t.row[3].v = p.centre;
    return t;
}

} // namespace

bool SphereBoundingBox(const Volume* volume, const Matrix44Affine* frame, const void*,
                       BoundingBox* out)
{
    Placement p = Place(volume, frame);
    return CentredBox(p.centre, Splat(volume->radius), out);
}

bool CapsuleBoundingBox(const Volume* volume, const Matrix44Affine* frame, const void*,
                        BoundingBox* out)
{
    Placement p = Place(volume, frame);
    return CentredBox(p.centre, CapsuleExtent(p.axis, volume->typeWords.words[0], volume->radius),
                      out);
}

bool BoxBoundingBox(const Volume* volume, const Matrix44Affine* frame, const void*,
                    BoundingBox* out)
{
    Placement p = Place(volume, frame);
    return CentredBox(p.centre, BoxExtent(p.axis, volume->typeWords.words, volume->radius), out);
}

bool CylinderBoundingBox(const Volume* volume, const Matrix44Affine* frame, const void*,
                         BoundingBox* out)
{
    Placement p = Place(volume, frame);
    const __m128 a = p.axis[2];
    // The disc spans sqrt(1 - a*a) of discRadius across each world axis.
    __m128 disc = Mul(Sqrt(Abs(Sub(Splat(1.0f), Mul(a, a)))), Splat(volume->typeWords.words[1]));
    __m128 e =
        Add(Add(disc, Mul(Abs(a), Splat(volume->typeWords.words[0]))), Splat(volume->radius));
    return CentredBox(p.centre, e, out);
}

bool TriangleBoundingBox(const Volume* volume, const Matrix44Affine* frame, const void*,
                         BoundingBox* out)
{
    TriangleCorners(volume, frame, &out->m_min.v, &out->m_max.v);
    return true;
}

bool AggregateBoundingBox(const Volume* volume, const Matrix44Affine* frame, const void*,
                          BoundingBox* out)
{
    const PartProvider* provider = volume->typeWords.aggregate;
    Matrix44Affine t = AggregateFrame(volume, frame);
    provider->m_bbox.Transform(out, &t);
    return true;
}

Vector3* SphereBoundingSize(const Volume* volume, Vector3* out)
{
    out->v = Splat(2.0f * volume->radius);
    return out;
}

Vector3* CapsuleBoundingSize(const Volume* volume, Vector3* out)
{
    Placement p = Place(volume, nullptr);
    out->v = Mul(Splat(2.0f), CapsuleExtent(p.axis, volume->typeWords.words[0], volume->radius));
    return out;
}

Vector3* BoxBoundingSize(const Volume* volume, Vector3* out)
{
    Placement p = Place(volume, nullptr);
    out->v = Mul(Splat(2.0f), BoxExtent(p.axis, volume->typeWords.words, volume->radius));
    return out;
}

Vector3* CylinderBoundingSize(const Volume* volume, Vector3* out)
{
    const float disc = 2.0f * volume->typeWords.words[1];
    *out = Vector3(disc, disc, 2.0f * volume->typeWords.words[0], disc);
    return out;
}

Vector3* TriangleBoundingSize(const Volume* volume, Vector3* out)
{
    __m128 lo, hi;
    TriangleCorners(volume, nullptr, &lo, &hi);
    out->v = Sub(hi, lo);
    return out;
}

Vector3* AggregateBoundingSize(const Volume* volume, Vector3* out)
{
    BoundingBox box;
    volume->typeWords.aggregate->m_bbox.Transform(&box, &volume->transform);
    out->v = Sub(box.m_max.v, box.m_min.v);
    return out;
}

namespace
{

void ReservedOperation(Volume*) {}

constexpr VolumeTypeRecord MakeRecord(uint32_t typeId, VolumeTypeRecord::GetBoundingBoxFn box,
                                      VolumeTypeRecord::GetBoundingSizeFn size,
                                      VolumeTypeRecord::FillPrimitiveFn fill,
                                      VolumeTypeRecord::IntersectLineSegmentFn line,
                                      const char* name, VolumeTypeRecord::ClearScaleMarkersFn clear,
                                      VolumeTypeRecord::ScaleUniformlyFn scale)
{
    return VolumeTypeRecord{
        typeId,    box,   size, {nullptr, nullptr}, fill, line, &ReservedOperation, name,
        {0, 0, 0}, clear, scale};
}

constexpr VolumeTypeRecord s_sphere =
    MakeRecord(VolumeType_Sphere, &SphereBoundingBox, &SphereBoundingSize, &SphereFillPrimitive,
               &SphereIntersectLineSegment, "SphereVolume", nullptr, &SphereScaleUniformly);
constexpr VolumeTypeRecord s_capsule =
    MakeRecord(VolumeType_Capsule, &CapsuleBoundingBox, &CapsuleBoundingSize, &CapsuleFillPrimitive,
               &CapsuleIntersectLineSegment, "CapsuleVolume", nullptr, &CapsuleScaleUniformly);
constexpr VolumeTypeRecord s_triangle = MakeRecord(
    VolumeType_Triangle, &TriangleBoundingBox, &TriangleBoundingSize, &TriangleFillPrimitive,
    &TriangleIntersectLineSegment, "TriangleVolume", nullptr, &TriangleScaleUniformly);
constexpr VolumeTypeRecord s_box =
    MakeRecord(VolumeType_Box, &BoxBoundingBox, &BoxBoundingSize, &BoxFillPrimitive,
               &BoxIntersectLineSegment, "BoxVolume", nullptr, &BoxScaleUniformly);
constexpr VolumeTypeRecord s_cylinder = MakeRecord(
    VolumeType_Cylinder, &CylinderBoundingBox, &CylinderBoundingSize, &CylinderFillPrimitive,
    &CylinderIntersectLineSegment, "CylinderVolume", nullptr, &CylinderScaleUniformly);
constexpr VolumeTypeRecord s_aggregate = MakeRecord(
    VolumeType_Aggregate, &AggregateBoundingBox, &AggregateBoundingSize, &AggregateFillPrimitive,
    nullptr, "AggregateVolume", &AggregateClearScaleMarkers, &AggregateScaleUniformly);

} // namespace

} // namespace detail

const VolumeTypeRecord* const VolumeTypeRecords[VolumeType_Count] = {
    nullptr,        &detail::s_sphere,   &detail::s_capsule,   &detail::s_triangle,
    &detail::s_box, &detail::s_cylinder, &detail::s_aggregate,
};

} // namespace zw::collision
