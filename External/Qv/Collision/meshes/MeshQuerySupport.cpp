#include "External/Qv/Collision/meshes/MeshQuerySupport.h"

#include "External/Qv/Collision/linetests/TriangleLineKernels.h"

namespace zw::collision
{

using namespace zw::math::vpu;

Vector3 InverseTransformPoint(const Matrix44Affine& m, const Vector3& point)
{
    const __m128 d = Sub(point.v, m.row[3].v);
    return Vector3(_mm_cvtss_f32(Dot3(d, m.row[0].v)), _mm_cvtss_f32(Dot3(d, m.row[1].v)),
                   _mm_cvtss_f32(Dot3(d, m.row[2].v)), 0.0f);
}

BoundingBox InverseTransformBox(const BoundingBox& box, const Matrix44Affine& m)
{
    const __m128 half = _mm_set1_ps(0.5f);
    const Vector3 centre(Mul(Add(box.m_min.v, box.m_max.v), half));
    const __m128 extent = Mul(Sub(box.m_max.v, box.m_min.v), half);
    const Vector3 c = InverseTransformPoint(m, centre);
    const __m128 e = _mm_setr_ps(_mm_cvtss_f32(Dot3(extent, Abs(m.row[0].v))),
                                 _mm_cvtss_f32(Dot3(extent, Abs(m.row[1].v))),
                                 _mm_cvtss_f32(Dot3(extent, Abs(m.row[2].v))), 0.0f);
    return BoundingBox(Vector3(Sub(c.v, e)), Vector3(Add(c.v, e)));
}

BoundingBox TriangleBox(const Vector3& v0, const Vector3& v1, const Vector3& v2,
                        const Matrix44Affine* transform)
{
    __m128 p0 = v0.v, p1 = v1.v, p2 = v2.v;
    if (transform != nullptr)
    {
        p0 = TransformPoint(*transform, p0);
        p1 = TransformPoint(*transform, p1);
        p2 = TransformPoint(*transform, p2);
    }
    return BoundingBox(Vector3(Min(Min(p0, p1), p2)), Vector3(Max(Max(p0, p1), p2)));
}

bool TestLineTriangle(LineSegmentHit* hit, const Vector3& start, const Vector3& delta,
                      const Vector3& v0, const Vector3& v1, const Vector3& v2, float fatness,
                      bool oneSided)
{
    if (oneSided)
        return IntersectFatLineTriangleOneSided(hit, &start, &delta, &v0, &v1, &v2, fatness,
                                                0.0f) != 0;
    return IntersectFatLineTriangleTwoSided(hit, &start, &delta, &v0, &v1, &v2, fatness, 0.0f) != 0;
}

bool CompleteLineHit(VolumeLineQuery* query, Volume* primitive, const Matrix44Affine* transform,
                     uint32_t tag, uint32_t tagBits)
{
    VolumeLineQueryResult& result = query->m_results[query->m_resultCount++];
    bool lowered = false;
    if (query->m_mode != LineQueryMode_All && query->m_closestT > result.hit.t)
    {
        query->m_closestT = result.hit.t;
        lowered = true;
    }
    result.hit.volume = query->GetCurrentInput();
    result.m_primitive = primitive;
    result.SetTransform(transform);
    result.hit.position = Vector3(TransformPoint(*transform, result.hit.position.v));
    static_cast<TriangleVolume*>(primitive)->GetNormal(&result.hit.normal, transform);
    result.m_tag = tag;
    result.m_tagBits = static_cast<uint8_t>(tagBits);
    return lowered;
}

} // namespace zw::collision
