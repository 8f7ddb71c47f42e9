#include "External/Qv/Collision/volumes/BoundingBox.h"

#include <cmath>
#include <cstring>

namespace zw::collision
{

using namespace zw::math::vpu;

BoundingBox* BoundingBox::Transform(BoundingBox* out, const Matrix44Affine* transform) const
{
    if (transform == nullptr)
    {
        *out = *this;
        return out;
    }
    const __m128 half = Splat(0.5f);
    __m128 c = Mul(Add(m_min.v, m_max.v), half);
    __m128 e = Mul(Sub(m_max.v, m_min.v), half);
    __m128 cw = TransformPoint(*transform, c);
    __m128 ew =
        Add(Add(Mul(Abs(transform->row[0].v), SplatX(e)), Mul(Abs(transform->row[1].v), SplatY(e))),
            Mul(Abs(transform->row[2].v), SplatZ(e)));
    out->m_min.v = Sub(cw, ew);
    out->m_max.v = Add(cw, ew);
    return out;
}

void BoundingBox::Grow(const Vector3& point)
{
    m_min.v = Min(m_min.v, point.v);
    m_max.v = Max(m_max.v, point.v);
}

bool BoundingBox::IsValid() const
{
    return double(m_max.X()) >= double(m_min.X()) && double(m_max.Y()) >= double(m_min.Y()) &&
           double(m_max.Z()) >= double(m_min.Z());
}

Float3 AbsFloat3(const Float3& f)
{
    Float3 r;
    uint32_t w[3];
    std::memcpy(w, &f, sizeof w);
    for (uint32_t& x : w)
        x &= 0x7FFFFFFFu;
    std::memcpy(&r, w, sizeof w);
    return r;
}

EntryBox EntryBoxFromCorners(const Float3& min, const Float3& max)
{
    return EntryBox{{min.x, min.y, min.z}, {max.x, max.y, max.z}};
}

void SetXLane(Vector4* v, const Vector4& other)
{
    v->v = _mm_move_ss(v->v, other.v);
}

void SetZLane(Vector4* v, const Vector4& other)
{
    // (v.x, v.y, other.z, v.w)
    __m128 zw = _mm_shuffle_ps(other.v, v->v, _MM_SHUFFLE(3, 3, 2, 2));
    v->v = _mm_shuffle_ps(v->v, zw, _MM_SHUFFLE(2, 0, 1, 0));
}

void SetElement(Vector4* v, uint32_t i, float f)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v->v);
    lanes[i & 3u] = f;
    v->v = _mm_load_ps(lanes);
}

Vector4 LaneSqrt(const Vector4& v)
{
    return Vector4(Sqrt(v.v));
}

bool XLessEqualY(const Vector4& a, const Vector4& b)
{
    return double(a.X()) <= double(b.Y());
}
bool XLessEqualZ(const Vector4& a, const Vector4& b)
{
    return double(a.X()) <= double(b.Z());
}
bool YLessEqualZ(const Vector4& a, const Vector4& b)
{
    return double(a.Y()) <= double(b.Z());
}
bool XLess(const Vector4& a, const Vector4& b)
{
    return double(a.X()) < double(b.X());
}
bool YGreater(const Vector4& a, const Vector4& b)
{
    return double(a.Y()) > double(b.Y());
}
bool YLess(const Vector4& a, const Vector4& b)
{
    return double(a.Y()) < double(b.Y());
}
bool ZGreater(const Vector4& a, const Vector4& b)
{
    return double(a.Z()) > double(b.Z());
}
bool ZLess(const Vector4& a, const Vector4& b)
{
    return double(a.Z()) < double(b.Z());
}

} // namespace zw::collision
