// Exact line tests against a cylinder volume in its local frame (axis z, centre at the origin):
// the thin segment against the flat-capped core cylinder, and the fat segment against the
// rounded cylinder (the core swept by radius + fatness: flat caps, a straight side, torus rims),
// with the torus root behind the rims. Both write the hit in the caller's frame.
#include "External/Qv/Collision/linetests/LineSegmentHit.h"
#include "External/Qv/Collision/linetests/QuarticSolvers.h"
#include "External/Qv/Collision/linetests/detail/LineCore.h"
#include "External/Qv/Collision/trees/FatLine.h"
#include "External/Qv/Collision/volumes/Volume.h"

#include <cmath>

namespace zw::collision
{

using namespace zw::math::vpu;
using namespace zw::collision::detail;

namespace
{

// The volume's placement followed by transform (or alone): three axis rows and a position.
struct Frame
{
    __m128 axis[3];
    __m128 position;
};

Frame VolumeFrame(const Volume& volume, const Matrix44Affine* transform)
{
    Frame f;
    for (int i = 0; i < 3; ++i)
        f.axis[i] = transform != nullptr ? Rotate(*transform, volume.transform.row[i].v)
                                         : volume.transform.row[i].v;
    f.position = transform != nullptr ? TransformPoint(*transform, volume.transform.row[3].v)
                                      : volume.transform.row[3].v;
    return f;
}

struct Local
{
    double x, y, z;
};

Local ToLocal(const Frame& f, const Vector3& p)
{
    const __m128 w = Sub(p.v, f.position);
    return Local{Dot(w, f.axis[0]), Dot(w, f.axis[1]), Dot(w, f.axis[2])};
}

// A local point or direction back in the caller's frame.
__m128 FromLocal(const Frame& f, const Local& p, bool point)
{
    const __m128 v = Add(Add(Scale(f.axis[0], float(p.x)), Scale(f.axis[1], float(p.y))),
                         Scale(f.axis[2], float(p.z)));
    return point ? Add(v, f.position) : v;
}

Local Along(const Local& a, const Local& d, double t)
{
    return Local{float(a.x + t * d.x), float(a.y + t * d.y), float(a.z + t * d.z)};
}

// (x, y, 0) normalised.
Local RadialNormal(const Local& p)
{
    const float inverse = ReciprocalSqrt(float(p.x * p.x + p.y * p.y));
    return Local{float(p.x) * inverse, float(p.y) * inverse, 0.0};
}

} // namespace

bool IntersectLineTorus(float* outParameter, const Vector3& base, const Vector3& direction,
                        float majorRadius, float minorRadius)
{
    *outParameter = 0.0f;
    Vector4 k[5];
    const Vector4 major(Splat(majorRadius)), minor(Splat(minorRadius));
    TorusQuarticCoefficients4(&k[0], &k[1], &k[2], &k[3], &k[4], &base, &direction, &major, &minor);
    const float coefficients[5] = {k[0].X(), k[1].X(), k[2].X(), k[3].X(), k[4].X()};
    return SolveQuarticNewtonDamped(coefficients, outParameter);
}

int CylinderVolume::IntersectLineSegmentCore(const Vector3& start, const Vector3& end,
                                             const Matrix44Affine* transform,
                                             LineSegmentHit* result)
{
    result->volume = this;
    const double r = GetDiscRadius();
    const double h = GetHalfHeight();
    const Frame frame = VolumeFrame(*this, transform);
    const Local A = ToLocal(frame, start);
    const Local B = ToLocal(frame, end);
    const Local D{float(B.x - A.x), float(B.y - A.y), float(B.z - A.z)};

    if ((A.z > h && B.z > h) || (A.z < -h && B.z < -h))
        return 0;
    const double k = float(A.x * A.x + A.y * A.y);
    const double g = float(-(A.x * D.x + A.y * D.y));
    if (k > r * r && g < 0.0)
        return 0;

    Local position{};
    Local normal{};
    double s = 0.0;
    bool hit = false;
    if (A.z > h || A.z < -h)
    {
        const double sigma = D.z > 0.0 ? -1.0 : 1.0;
        s = float(float(h - sigma * A.z) / float(sigma * D.z));
        const Local X = Along(A, D, s);
        if (X.x * X.x + X.y * X.y < r * r)
        {
            position = X;
            normal = Local{0.0, 0.0, sigma};
            hit = true;
        }
    }
    if (!hit)
    {
        if (k >= r * r)
        {
            const double m = float(D.x * D.x + D.y * D.y);
            if (g <= 0.0)
                return 0;
            const double disc = float(g * g - m * k + m * r * r);
            if (disc < 0.0)
                return 0;
            if (g - m >= 0.0 && disc <= (g - m) * (g - m))
                return 0;
            s = float(float(g - double(float(std::sqrt(disc)))) / m);
        }
        else
        {
            s = 0.0;
        }
        const Local X = Along(A, D, s);
        if (!(-h < X.z && X.z < h))
            return 0;
        position = X;
        normal = RadialNormal(X);
    }
    result->t = float(s);
    result->position.v = FromLocal(frame, position, true);
    result->normal.v = FromLocal(frame, normal, false);
    return 1;
}

int CylinderVolume::IntersectLineSegmentRounded(const Vector3& start, const Vector3& end,
                                                const Matrix44Affine* transform,
                                                LineSegmentHit* result, float fatness)
{
    result->volume = this;
    const double r = GetDiscRadius();
    const double hh = GetHalfHeight();
    const float fatRadius = float(double(radius) + double(fatness));
    const double R = fatRadius;
    const double capH = R + hh;
    const Frame frame = VolumeFrame(*this, transform);
    const Local L0 = ToLocal(frame, start);
    const Local L1 = ToLocal(frame, end);
    const Local d{float(L1.x - L0.x), float(L1.y - L0.y), float(L1.z - L0.z)};

    if ((L0.z > capH && L1.z > capH) || (L0.z < -hh - R && L1.z < -hh - R))
        return 0;

    bool hit = false;
    double bestT = 0.0;
    Local position{};
    Local normal{};

    // The rim round the cap at sign * hh: a torus of major radius r and minor radius R.
    auto testRim = [&](double sign)
    {
        const Local K{0.0, 0.0, sign * hh};
        const Local P{L0.x - K.x, L0.y - K.y, L0.z - K.z};
        const Vector3 from(float(P.x), float(P.y), float(P.z));
        const Vector3 to(float(P.x + d.x), float(P.y + d.y), float(P.z + d.z));
        const float side = float(1.5 * (r + R));
        const float depth = float(1.5 * R);
        FatLine line;
        line.InitThin(from, to,
                      BoundingBox(Vector3(-side, -side, -depth), Vector3(side, side, depth)));
        const float lo[3] = {-side, -side, -depth};
        const float hi[3] = {side, side, depth};
        double entry = -INFINITY;
        double exit = INFINITY;
        for (int a = 0; a < 3; ++a)
        {
            const float t0 = (lo[a] - line.margin[a] - line.base[a]) * line.inverseDelta[a];
            const float t1 = (hi[a] + line.margin[a] - line.base[a]) * line.inverseDelta[a];
            entry = std::fmax(entry, std::fmin(t0, t1));
            exit = std::fmin(exit, std::fmax(t0, t1));
        }
        entry = std::fmax(entry, 0.0);
        exit = std::fmin(exit, 1.0);
        if (!(entry < exit))
            return;
        const Vector3 pieceStart(float(P.x + entry * d.x), float(P.y + entry * d.y),
                                 float(P.z + entry * d.z));
        const double span = exit - entry;
        const Vector3 piece(float(span * d.x), float(span * d.y), float(span * d.z));
        float lambda = 0.0f;
        if (!IntersectLineTorus(&lambda, pieceStart, piece, float(r), fatRadius) ||
            !(lambda >= 0.0f && lambda <= 1.0f))
            return;
        const double t = entry + double(lambda) * span;
        if (hit && !(t < bestT))
            return;
        hit = true;
        bestT = t;
        position = Along(L0, d, t);
        const Local q{position.x - K.x, position.y - K.y, position.z - K.z};
        const Local flat = RadialNormal(q);
        const Local offset{float(q.x - r * flat.x), float(q.y - r * flat.y), q.z};
        const float inverse =
            ReciprocalSqrt(float(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z));
        normal = Local{offset.x * inverse, offset.y * inverse, offset.z * inverse};
    };

    // Cap facing the motion.
    const double sigma = d.z > 0.0 ? -1.0 : 1.0;
    const double capT = float(float(capH - sigma * L0.z) / float(sigma * d.z));
    const Local X3 = Along(L0, d, capT);
    if (capT >= 0.0 && capT <= 1.0 && X3.x * X3.x + X3.y * X3.y < 1.001 * r * r)
    {
        hit = true;
        bestT = capT;
        position = X3;
        normal = Local{0.0, 0.0, sigma};
    }
    else
    {
        // Side of radius r + R.
        const double rho2 = float(L0.x * L0.x + L0.y * L0.y);
        const double R2 = float((r + R) * (r + R));
        bool entered = false;
        double t = 0.0;
        if (rho2 < R2)
        {
            entered = true;
        }
        else
        {
            const double b = float(-(L0.x * d.x + L0.y * d.y));
            if (b > 0.0)
            {
                const double a = float(d.x * d.x + d.y * d.y);
                const double disc = float(b * b - a * rho2 + a * R2);
                if (disc >= 0.0)
                {
                    const double root = float(std::sqrt(disc));
                    if (b - root < a)
                    {
                        entered = true;
                        t = float(float(b - root) / a);
                    }
                }
            }
        }
        if (entered)
        {
            const Local X = Along(L0, d, t);
            const double z = std::fabs(X.z);
            if (-hh < X.z && X.z < hh)
            {
                hit = true;
                bestT = t;
                position = X;
                normal = RadialNormal(X);
            }
            else if (hh <= z && z < capH)
            {
                testRim(X.z > 0.0 ? 1.0 : -1.0);
            }
        }
        // The rim of the facing cap, when the cap plane is met within the fattened radius.
        if (X3.x * X3.x + X3.y * X3.y < R2)
            testRim(sigma);
    }
    if (!hit)
        return 0;
    result->t = float(bestT);
    const __m128 n = FromLocal(frame, normal, false);
    result->normal.v = n;
    result->position.v = Sub(FromLocal(frame, position, true), Scale(n, fatness));
    return 1;
}

} // namespace zw::collision
