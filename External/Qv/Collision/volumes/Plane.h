// Planes and frustums for conservative culling: a plane is a unit normal n (lanes x, y, z) and a
// distance d (lane w), the set of points p with n.p = d; a point is in front when n.p > d. A
// frustum is six planes whose normals point into the enclosed region; its tests never reject
// what touches the region and may accept some things that do not.
//
// Dot products are formed in single precision and compared, with the radius added, in double.
#pragma once

#include "External/Qv/Math/Vpu.h"

namespace zw::collision
{

using zw::math::vpu::Matrix44Affine;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

struct alignas(16) Plane
{
    Vector4 m_plane;

    float GetDistance() const { return m_plane.W(); }
    void SetDistance(float d);
    bool IsInFront(const Vector3& point) const;
    // Some part of the sphere lies in front: n.c + radius > d.
    bool IsSphereInFront(const Vector3& centre, float radius) const;
    // The plane's image under transform; the normal is not renormalised.
    void Transform(const Matrix44Affine* transform);
};

struct alignas(16) Frustum
{
    Plane m_planes[6];

    // True when the sphere lies at least partly in front of every plane.
    bool IntersectsSphere(const Vector3& centre, float radius) const;
    // False when some plane has all eight corners not in front of it.
    bool IntersectsBoxCorners(const Vector3* corners) const;
    const Matrix44Affine* Transform(const Matrix44Affine* transform);
};

static_assert(sizeof(Plane) == 16 && sizeof(Frustum) == 96);

} // namespace zw::collision
