// Fuzzes the cylinder separating-axis kernels with arbitrary cylinders, triangles and boxes
// (non-finite values included). The rim searches inside are step-capped, so every input returns
// at once; for moderate finite shapes with proper directions the separation must be finite.
#include "External/Qv/Collision/fuzz/FuzzInput.h"
#include "External/Qv/Collision/kernels/CylinderSeparation.h"

#include <cmath>
#include <cstdlib>

using namespace zw::collision;
using zw::collision::fuzz::FuzzInput;

namespace
{

bool Moderate(float f)
{
    return std::isfinite(f) && std::fabs(f) < 1e4f;
}

bool Moderate(const Vector3& v)
{
    return Moderate(v.X()) && Moderate(v.Y()) && Moderate(v.Z());
}

// v normalised when it is moderate and not too short; else v as given, and *proper is cleared.
Vector3 Direction(const Vector3& v, bool* proper)
{
    const float l = std::sqrt(v.X() * v.X() + v.Y() * v.Y() + v.Z() * v.Z());
    if (!Moderate(v) || !(l > 0.1f))
    {
        *proper = false;
        return v;
    }
    return Vector3(v.X() / l, v.Y() / l, v.Z() / l);
}

float Size(float f, bool* proper)
{
    if (!Moderate(f) || f < 0.0f)
        *proper = false;
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    bool proper = true;
    const Vector3 centreA = in.Vector(), centreB = in.Vector();
    const Vector3 a = Direction(in.Vector(), &proper), b = Direction(in.Vector(), &proper);
    const VecFloat hA(Size(in.Float(), &proper)), rA(Size(in.Float(), &proper));
    const VecFloat hB(Size(in.Float(), &proper)), rB(Size(in.Float(), &proper));
    const VecFloat eps(1e-6f);
    proper = proper && Moderate(centreA) && Moderate(centreB);

    VecFloat sep;
    Vector3 axis;
    CylinderCylinderSeparation(&sep, &axis, &centreA, &a, &hA, &rA, &centreB, &b, &hB, &rB, &eps);
    if (proper && !std::isfinite(sep.Get()))
        abort();

    const Vector3 v0 = in.Vector(), v1 = in.Vector(), v2 = in.Vector();
    TriangleCylinderSeparation(&sep, &axis, &centreA, &a, &hA, &rA, &v0, &v1, &v2, &eps);
    if (proper && Moderate(v0) && Moderate(v1) && Moderate(v2) && !std::isfinite(sep.Get()))
        abort();

    // A box with orthonormal axes made from b and a second direction.
    const Vector3 other = in.Vector();
    const __m128 u0 = b.v;
    __m128 u1 = zw::math::vpu::Cross(u0, other.v);
    const float l1 = std::sqrt(_mm_cvtss_f32(zw::math::vpu::Dot3(u1, u1)));
    bool boxProper = proper && Moderate(other) && l1 > 0.1f;
    u1 = _mm_div_ps(u1, _mm_set1_ps(l1));
    const Vector3 x(u0), y(u1), z(zw::math::vpu::Cross(u0, u1));
    const VecFloat e0(Size(in.Float(), &boxProper)), e1(Size(in.Float(), &boxProper)),
        e2(Size(in.Float(), &boxProper));
    BoxCylinderSeparation(&sep, &axis, &centreA, &a, &hA, &rA, &centreB, &x, &y, &z, &e0, &e1, &e2,
                          &eps);
    if (boxProper && !std::isfinite(sep.Get()))
        abort();
    return 0;
}
