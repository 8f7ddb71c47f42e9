// Stream forms of the math value types. Binary: each float as its 4 raw bytes (machine order,
// little-endian here), no header or separator. Text: each float through the writer's float
// format ("%g" by default) with one space between components, read back with "%f". Vec3
// never streams its w lane.
//
// The forms are templates over the writer or reader, which needs only the primitive
// operations they call: binary writeFloat / writeUInt32 and readFloat / readUInt32; text
// write(const char*), writeFloat, writeUInt8 and readFloat, readUInt8. The engine's stream
// writers and readers plug in directly; MathStreamBuffers.h holds small byte-buffer forms.
//
// Entry points: binary and text stream forms as templates over any writer/reader with
// writeFloat/readFloat/writeUInt32/... ; MathStreamBuffers.h holds memory-backed writers and
// readers until the engine's byte streams exist (they plug in unchanged).
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{
namespace detail
{

template <class W> inline void writeFloatsBinary(W& w, const float* f, int n)
{
    for (int i = 0; i < n; ++i)
        w.writeFloat(f[i]);
}
template <class R> inline void readFloatsBinary(R& r, float* f, int n)
{
    for (int i = 0; i < n; ++i)
        r.readFloat(f[i]);
}
template <class W> inline void writeFloatsText(W& w, const float* f, int n, bool first)
{
    for (int i = 0; i < n; ++i)
    {
        if (!first || i > 0)
            w.write(" ");
        w.writeFloat(f[i]);
    }
}
template <class R> inline void readFloatsText(R& r, float* f, int n)
{
    for (int i = 0; i < n; ++i)
        r.readFloat(f[i]);
}

} // namespace detail

// Binary writes.
template <class W> W& writeBinary(W& w, const Vec2& v)
{
    return detail::writeFloatsBinary(w, &v.x, 2), w;
}
template <class W> W& writeBinary(W& w, const Vec3& v)
{
    return detail::writeFloatsBinary(w, &v.x, 3), w;
}
template <class W> W& writeBinary(W& w, const Vec4& v)
{
    return detail::writeFloatsBinary(w, &v.x, 4), w;
}
template <class W> W& writeBinary(W& w, const Quat& v)
{
    return detail::writeFloatsBinary(w, &v.x, 4), w;
}
template <class W> W& writeBinary(W& w, const Plane& v)
{
    return detail::writeFloatsBinary(w, &v.x, 4), w;
}
template <class W> W& writeBinary(W& w, const AxisAlignedBox& b)
{
    writeBinary(w, b.min);
    return writeBinary(w, b.max);
}
template <class W> W& writeBinary(W& w, const LinearTransform& t)
{
    writeBinary(w, t.right);
    writeBinary(w, t.up);
    writeBinary(w, t.forward);
    return writeBinary(w, t.trans);
}
template <class W> W& writeBinary(W& w, const Mat4& m)
{
    return detail::writeFloatsBinary(w, m.data(), 16), w;
}
template <class W> W& writeBinary(W& w, const QuatTransform& q)
{
    detail::writeFloatsBinary(w, q.transAndScale, 4);
    detail::writeFloatsBinary(w, q.rotation, 4);
    return w;
}
template <class W> W& writeBinaryUInt32(W& w, uint32_t v)
{
    return w.writeUInt32(v), w;
}

// Binary reads.
template <class R> R& readBinary(R& r, Vec2& v)
{
    return detail::readFloatsBinary(r, &v.x, 2), r;
}
template <class R> R& readBinary(R& r, Vec3& v)
{
    return detail::readFloatsBinary(r, &v.x, 3), r;
}
template <class R> R& readBinary(R& r, Vec4& v)
{
    return detail::readFloatsBinary(r, &v.x, 4), r;
}
template <class R> R& readBinary(R& r, Quat& v)
{
    return detail::readFloatsBinary(r, &v.x, 4), r;
}
template <class R> R& readBinary(R& r, Plane& v)
{
    return detail::readFloatsBinary(r, &v.x, 4), r;
}
template <class R> R& readBinary(R& r, AxisAlignedBox& b)
{
    readBinary(r, b.min);
    return readBinary(r, b.max);
}
template <class R> R& readBinary(R& r, LinearTransform& t)
{
    readBinary(r, t.right);
    readBinary(r, t.up);
    readBinary(r, t.forward);
    return readBinary(r, t.trans);
}
template <class R> R& readBinary(R& r, Mat4& m)
{
    return detail::readFloatsBinary(r, m.data(), 16), r;
}
template <class R> R& readBinary(R& r, QuatTransform& q)
{
    detail::readFloatsBinary(r, q.transAndScale, 4);
    detail::readFloatsBinary(r, q.rotation, 4);
    return r;
}
template <class R> R& readBinaryUInt32(R& r, uint32_t& v)
{
    return r.readUInt32(v), r;
}

// Text writes: components separated by one space, nothing before the first or after the last.
template <class W> W& writeText(W& w, const Vec2& v)
{
    return detail::writeFloatsText(w, &v.x, 2, true), w;
}
template <class W> W& writeText(W& w, const Vec3& v)
{
    return detail::writeFloatsText(w, &v.x, 3, true), w;
}
template <class W> W& writeText(W& w, const Vec4& v)
{
    return detail::writeFloatsText(w, &v.x, 4, true), w;
}
template <class W> W& writeText(W& w, const Quat& v)
{
    return detail::writeFloatsText(w, &v.x, 4, true), w;
}
template <class W> W& writeText(W& w, const Plane& v)
{
    return detail::writeFloatsText(w, &v.x, 4, true), w;
}
template <class W> W& writeText(W& w, const AxisAlignedBox& b)
{
    detail::writeFloatsText(w, &b.min.x, 3, true);
    detail::writeFloatsText(w, &b.max.x, 3, false);
    return w;
}
template <class W> W& writeText(W& w, const LinearTransform& t)
{
    detail::writeFloatsText(w, &t.right.x, 3, true);
    detail::writeFloatsText(w, &t.up.x, 3, false);
    detail::writeFloatsText(w, &t.forward.x, 3, false);
    detail::writeFloatsText(w, &t.trans.x, 3, false);
    return w;
}
template <class W> W& writeText(W& w, const Mat4& m)
{
    for (int row = 0; row < 4; ++row)
        detail::writeFloatsText(w, m.data() + row * 4, 4, row == 0);
    return w;
}
template <class W> W& writeText(W& w, const QuatTransform& q)
{
    detail::writeFloatsText(w, q.transAndScale, 4, true);
    detail::writeFloatsText(w, q.rotation, 4, false);
    return w;
}
// A four-byte value of four 8-bit components, in memory order.
template <class W> W& writeTextBytes4(W& w, const uint8_t (&c)[4])
{
    for (int i = 0; i < 4; ++i)
    {
        if (i > 0)
            w.write(" ");
        w.writeUInt8(c[i]);
    }
    return w;
}

// Text reads.
template <class R> R& readText(R& r, Vec2& v)
{
    return detail::readFloatsText(r, &v.x, 2), r;
}
template <class R> R& readText(R& r, Vec3& v)
{
    return detail::readFloatsText(r, &v.x, 3), r;
}
template <class R> R& readText(R& r, Vec4& v)
{
    return detail::readFloatsText(r, &v.x, 4), r;
}
template <class R> R& readText(R& r, Quat& v)
{
    return detail::readFloatsText(r, &v.x, 4), r;
}
template <class R> R& readText(R& r, Plane& v)
{
    return detail::readFloatsText(r, &v.x, 4), r;
}
template <class R> R& readText(R& r, AxisAlignedBox& b)
{
    detail::readFloatsText(r, &b.min.x, 3);
    detail::readFloatsText(r, &b.max.x, 3);
    return r;
}
template <class R> R& readText(R& r, LinearTransform& t)
{
    detail::readFloatsText(r, &t.right.x, 3);
    detail::readFloatsText(r, &t.up.x, 3);
    detail::readFloatsText(r, &t.forward.x, 3);
    detail::readFloatsText(r, &t.trans.x, 3);
    return r;
}
template <class R> R& readText(R& r, Mat4& m)
{
    Mat4 tmp = m; // read row by row into an aligned temporary, then copied
    for (int row = 0; row < 4; ++row)
        detail::readFloatsText(r, tmp.data() + row * 4, 4);
    m = tmp;
    return r;
}
template <class R> R& readText(R& r, QuatTransform& q)
{
    detail::readFloatsText(r, q.transAndScale, 4);
    detail::readFloatsText(r, q.rotation, 4);
    return r;
}
template <class R> R& readTextBytes4(R& r, uint8_t (&c)[4])
{
    for (int i = 0; i < 4; ++i)
        r.readUInt8(c[i]);
    return r;
}

} // namespace km
