// Plane and frustum tests and their transformation.
#include "External/Qv/Collision/volumes/Plane.h"

namespace zw::collision
{

using namespace zw::math::vpu;

namespace
{

float DotNormal(const Vector4& plane, const Vector3& p)
{
    return _mm_cvtss_f32(Dot3(plane.v, p.v));
}

} // namespace

void Plane::SetDistance(float d)
{
    m_plane = Vector4(m_plane.X(), m_plane.Y(), m_plane.Z(), d);
}

bool Plane::IsInFront(const Vector3& point) const
{
    return double(DotNormal(m_plane, point)) > double(GetDistance());
}

bool Plane::IsSphereInFront(const Vector3& centre, float radius) const
{
    return double(DotNormal(m_plane, centre)) + double(radius) > double(GetDistance());
}

void Plane::Transform(const Matrix44Affine* transform)
{
    const __m128 normal = Rotate(*transform, m_plane.v);
    // The plane's point nearest the origin, d.n, carried as a point.
    const __m128 nearest = TransformPoint(*transform, Mul(m_plane.v, Splat(GetDistance())));
    const float d = _mm_cvtss_f32(Dot3(normal, nearest));
    m_plane = Vector4(normal);
    SetDistance(d);
}

bool Frustum::IntersectsSphere(const Vector3& centre, float radius) const
{
    for (const Plane& plane : m_planes)
    {
        if (!plane.IsSphereInFront(centre, radius))
            return false;
    }
    return true;
}

bool Frustum::IntersectsBoxCorners(const Vector3* corners) const
{
    for (const Plane& plane : m_planes)
    {
        bool anyInFront = false;
        for (int i = 0; i < 8 && !anyInFront; ++i)
            anyInFront = plane.IsInFront(corners[i]);
        if (!anyInFront)
            return false;
    }
    return true;
}

const Matrix44Affine* Frustum::Transform(const Matrix44Affine* transform)
{
    for (Plane& plane : m_planes)
        plane.Transform(transform);
    return transform;
}

} // namespace zw::collision
