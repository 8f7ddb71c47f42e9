// The ring test works in the ring's frame (x = axis x helper normalised, y = axis x x, z = axis),
// where the sphere centres that touch the ring form the torus about z with major radius R and
// minor radius rho. The path is clipped to the torus's padded box first; the first root of the
// torus quartic over the clipped interval is the impact.
#include "External/Qv/Collision/linetests/SweptSphereTests.h"

#include "External/Qv/Collision/linetests/QuarticSolvers.h"
#include "External/Qv/Collision/linetests/detail/LineCore.h"

#include <cmath>

namespace zw::collision
{

using namespace zw::math::vpu;
using namespace zw::collision::detail;

namespace
{

struct RingFrame
{
    __m128 x, y, z;

    __m128 ToLocal(__m128 w) const { return _mm_setr_ps(Dot(w, x), Dot(w, y), Dot(w, z), 0.0f); }
    __m128 ToWorld(__m128 l) const
    {
        return Add(Add(Scale(x, Lane0(l)), Scale(y, Lane0(SplatY(l)))), Scale(z, Lane0(SplatZ(l))));
    }
};

bool IsFinite3(__m128 v)
{
    return std::isfinite(Lane0(v)) && std::isfinite(Lane0(SplatY(v))) &&
           std::isfinite(Lane0(SplatZ(v)));
}

} // namespace

bool SweptSphereRingImpact(VecFloat* travel, Vector3* contactPoint, Vector3* normal,
                           int32_t* initiallyTouching, const Vector3* start,
                           const Vector3* direction, const VecFloat* distance,
                           const Vector3* ringCenter, const Vector3* ringAxis,
                           const VecFloat* ringRadius, const VecFloat* sphereRadius,
                           const VecFloat* minFraction)
{
    const float R = ringRadius->Get();
    const float rho = sphereRadius->Get();
    RingFrame frame;
    frame.z = ringAxis->v;
    const __m128 helper =
        std::fabs(Lane0(frame.z)) < 0.5f ? _mm_setr_ps(1, 0, 0, 0) : _mm_setr_ps(0, 1, 0, 0);
    frame.x = NormalizeRefined(Cross(frame.z, helper));
    frame.y = Cross(frame.z, frame.x);

    const __m128 o = frame.ToLocal(Sub(start->v, ringCenter->v));
    const __m128 v = frame.ToLocal(Mul(direction->v, distance->v));

    auto miss = [&]()
    {
        travel->v = distance->v;
        contactPoint->v = Zero();
        normal->v = Zero();
        return false;
    };
    *initiallyTouching = 0;

    // The torus's box, padded as a fattened segment is.
    __m128 inverse, low, high;
    SetupFatLineDelta(&inverse, &low, &high, o, v, 0.001f, 1.0e-6f);
    const __m128 F = _mm_setr_ps(R + rho, R + rho, rho, 0.0f);
    float entry = 0.0f, exit = 1.0f;
    ClipSlabs(&entry, &exit, inverse, low, high, Sub(Zero(), F), F);
    if (!(exit > entry))
        return miss();

    // The ring point nearest a local centre c and the unit normal from it towards c, in world.
    auto writeContact = [&](__m128 c)
    {
        const __m128 g = _mm_and_ps(c, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0)));
        const __m128 q = Scale(g, R * ReciprocalSqrt(Dot(g, g)));
        const __m128 point = Add(ringCenter->v, frame.ToWorld(q));
        const __m128 n = frame.ToWorld(NormalizeRefined(Sub(c, q)));
        if (!IsFinite3(point) || !IsFinite3(n))
            return false;
        contactPoint->v = point;
        normal->v = n;
        return true;
    };

    {
        const __m128 g = _mm_and_ps(o, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0)));
        const __m128 q = Scale(g, R * ReciprocalSqrt(Dot(g, g)));
        const __m128 w = Sub(o, q);
        if (Dot(w, w) <= rho * rho)
        {
            if (!writeContact(o))
                return miss();
            *initiallyTouching = 1;
            travel->v = Zero();
            return false;
        }
    }

    const float minimum = minFraction->Get();
    const float u0 = minimum > entry ? minimum : entry;
    // A search that would start past the box's exit could only find touches behind minFraction.
    if (!(exit > u0))
        return miss();
    const float span = exit - u0;
    Vector3 m, d;
    m.v = Add(o, Scale(v, u0));
    d.v = Scale(v, span);
    Vector4 k0, k1, k2, k3, k4;
    const Vector4 major(Splat(R)), minor(Splat(rho));
    TorusQuarticCoefficients4(&k0, &k1, &k2, &k3, &k4, &m, &d, &major, &minor);
    const VecFloat c[5] = {VecFloat(k0.v), VecFloat(k1.v), VecFloat(k2.v), VecFloat(k3.v),
                           VecFloat(k4.v)};
    Vector4 root;
    int found;
    const float mx = m.X(), my = m.Y();
    if (mx * mx + my * my > R * R)
        found = FirstQuarticRootNewton(&c[0], &c[1], &c[2], &c[3], &c[4], &root);
    else
    {
        const VecFloat tolerance(0.005f);
        found = SmallestRealQuarticRoot(&root, &c[0], &c[1], &c[2], &c[3], &c[4], &tolerance);
    }
    float u = u0 + root.X() * span;
    if (!(found != 0 && std::fabs(u - 0.5f) < 0.5f + 0.005f * span))
        return miss();
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    if (!writeContact(Add(o, Scale(v, u))))
        return miss();
    travel->v = Mul(Splat(u), distance->v);
    return true;
}

} // namespace zw::collision
