// The collision library's one box type and the small lane operations that go with the volume code.
// A box is valid when m_min <= m_max in x, y and z; only IsValid checks this. Fourth lanes carry
// no meaning.
#pragma once

#include "External/Qv/Collision/trees/EntryBox.h"
#include "External/Qv/Math/Vpu.h"

#include <cstdint>

namespace zw::collision
{

using zw::math::vpu::Matrix44Affine;
using zw::math::vpu::VecFloat;
using zw::math::vpu::Vector3;
using zw::math::vpu::Vector4;

struct alignas(16) BoundingBox
{
    Vector3 m_min;
    Vector3 m_max;

    BoundingBox() = default;
    BoundingBox(const Vector3& min, const Vector3& max) : m_min(min), m_max(max) {}
    BoundingBox(const BoundingBox& other) = default;
    BoundingBox& operator=(const BoundingBox& other) = default;

    // The box of this box after a transform (centre and half-extent method; exact for
    // translations, enclosing otherwise). A null transform copies the box. Returns out.
    BoundingBox* Transform(BoundingBox* out, const Matrix44Affine* transform) const;
    void Grow(const Vector3& point);
    // m_max >= m_min in x, y and z after widening to double; a NaN makes it false.
    bool IsValid() const;
};

// A packed record of three floats.
struct Float3
{
    float x, y, z;
};

// (x, y, z, x) from three packed floats.
inline Vector3 VectorFromFloat3(const Float3& f)
{
    return Vector3(f.x, f.y, f.z, f.x);
}
// Clears the sign bits of the three floats.
Float3 AbsFloat3(const Float3& f);
// An entry box from two packed corners, minimum first.
EntryBox EntryBoxFromCorners(const Float3& min, const Float3& max);
// Replaces lane x (or z) of v by the same lane of other.
void SetXLane(Vector4* v, const Vector4& other);
void SetZLane(Vector4* v, const Vector4& other);
// Stores f into lane i (0..3) of v.
void SetElement(Vector4* v, uint32_t i, float f);
Vector4 LaneSqrt(const Vector4& v);

// Lane comparisons, each widened to double; a NaN operand makes each false.
bool XLessEqualY(const Vector4& a, const Vector4& b); // a.x <= b.y
bool XLessEqualZ(const Vector4& a, const Vector4& b); // a.x <= b.z
bool YLessEqualZ(const Vector4& a, const Vector4& b); // a.y <= b.z
bool XLess(const Vector4& a, const Vector4& b);       // a.x < b.x
bool YGreater(const Vector4& a, const Vector4& b);    // a.y > b.y
bool YLess(const Vector4& a, const Vector4& b);       // a.y < b.y
bool ZGreater(const Vector4& a, const Vector4& b);    // a.z > b.z
bool ZLess(const Vector4& a, const Vector4& b);       // a.z < b.z

inline uint32_t ReadWord(const uint32_t* p)
{
    return *p;
}
// Writes the first value to out and returns the second.
inline uint32_t StoreAndPass(uint16_t* out, uint16_t value, uint32_t pass)
{
    *out = value;
    return pass;
}
inline uint32_t StoreAndPass(uint32_t* out, uint32_t value, uint32_t pass)
{
    *out = value;
    return pass;
}

} // namespace zw::collision
