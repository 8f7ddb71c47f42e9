// Property test of the line segment tests against a double-precision reference: for random
// segments against each volume type, hit or miss and t agree with the first parameter at which
// the distance from the segment's point to the core shape falls to the grown radius. The distance
// along a line to a convex shape is convex, so the reference finds its minimum by golden-section
// search and the first crossing by bisection. Configurations that graze the surface (the minimum,
// the start or the end within 1e-4 of the radius) are left out.
#include "External/Qv/Collision/linetests/TriangleLineKernels.h"
#include "External/Qv/Collision/linetests/VolumeLineTests.h"

#include "LineTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>

using namespace zw::collision;
using namespace linetest;

namespace
{

using V = std::array<double, 3>;

V operator+(V a, V b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
V operator-(V a, V b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
V operator*(double s, V a)
{
    return {s * a[0], s * a[1], s * a[2]};
}
double Dot(V a, V b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
V Cross(V a, V b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Length(V a)
{
    return std::sqrt(Dot(a, a));
}
V Of(const Vector4& v)
{
    return {v.X(), v.Y(), v.Z()};
}

double SegmentDistance(V p, V a, V b)
{
    const V ab = b - a;
    double t = Dot(p - a, ab) / Dot(ab, ab);
    t = std::clamp(t, 0.0, 1.0);
    return Length(p - (a + t * ab));
}

// Closest point on a triangle by its Voronoi regions.
double TriangleDistance(V p, V a, V b, V c)
{
    const V ab = b - a, ac = c - a, ap = p - a;
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return Length(p - a);
    const V bp = p - b;
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return Length(p - b);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return Length(p - (a + (d1 / (d1 - d3)) * ab));
    const V cp = p - c;
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return Length(p - c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return Length(p - (a + (d2 / (d2 - d6)) * ac));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return Length(p - (b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b)));
    const double denom = 1.0 / (va + vb + vc);
    return Length(p - (a + (vb * denom) * ab + (vc * denom) * ac));
}

struct Reference
{
    bool grazing = false;
    bool hit = false;
    double t = 0.0;
};

Reference FirstHit(const std::function<double(V)>& distance, V s, V d, double r, double eps)
{
    auto f = [&](double t) { return distance(s + t * d) - r; };
    Reference ref;
    const double f0 = f(0.0), f1 = f(1.0);
    if (std::fabs(f0) < eps || std::fabs(f1) < eps)
    {
        ref.grazing = true;
        return ref;
    }
    if (f0 < 0)
    {
        ref.hit = true;
        return ref;
    }
    // Golden-section search for the minimum of the convex f on [0, 1].
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double lo = 0.0, hi = 1.0;
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    double y1 = f(x1), y2 = f(x2);
    for (int i = 0; i < 200 && hi - lo > 1e-13; ++i)
    {
        if (y1 < y2)
        {
            hi = x2;
            x2 = x1;
            y2 = y1;
            x1 = hi - g * (hi - lo);
            y1 = f(x1);
        }
        else
        {
            lo = x1;
            x1 = x2;
            y1 = y2;
            x2 = lo + g * (hi - lo);
            y2 = f(x2);
        }
    }
    const double tMin = 0.5 * (lo + hi);
    const double fMin = std::min(f(tMin), f1);
    if (std::fabs(fMin) < eps)
    {
        ref.grazing = true;
        return ref;
    }
    if (fMin > 0)
        return ref;
    double a = 0.0, b = f1 < 0 && f(tMin) > f1 ? 1.0 : tMin;
    for (int i = 0; i < 100; ++i)
    {
        const double m = 0.5 * (a + b);
        (f(m) > 0 ? a : b) = m;
    }
    ref.hit = true;
    ref.t = 0.5 * (a + b);
    return ref;
}

// A random proper rotation as three rows.
std::array<V, 3> RandomFrame(std::mt19937& rng)
{
    std::normal_distribution<double> n;
    V x{n(rng), n(rng), n(rng)};
    x = (1.0 / Length(x)) * x;
    V y{n(rng), n(rng), n(rng)};
    y = y - Dot(y, x) * x;
    y = (1.0 / Length(y)) * y;
    return {x, y, Cross(x, y)};
}

void Place(Volume& v, const std::array<V, 3>& rows, V centre)
{
    for (int i = 0; i < 3; ++i)
        v.transform.row[i] = Vector4(float(rows[i][0]), float(rows[i][1]), float(rows[i][2]), 0.0f);
    v.transform.row[3] = Vector4(float(centre[0]), float(centre[1]), float(centre[2]), 0.0f);
}

struct Tally
{
    int compared = 0, hits = 0, grazing = 0;
};

constexpr int Segments = 10000;

// Runs the property over random segments; shape() places the volume and returns its distance
// function (in the placed, float-rounded geometry) and its rounding.
void RunProperty(
    const char* name, Volume& volume,
    const std::function<std::function<double(V)>(std::mt19937&, double*, double*)>& shape,
    uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-4.0, 4.0), fat(0.0, 0.6);
    std::bernoulli_distribution thin(0.25);
    Tally tally;
    for (int i = 0; i < Segments; ++i)
    {
        double radius = 0.0, band = 1e-4;
        const auto distance = shape(rng, &radius, &band);
        const double fatness = thin(rng) ? 0.0 : fat(rng);
        const Vector3 a(float(u(rng)), float(u(rng)), float(u(rng)));
        // Aim near the shape half of the time.
        const bool aim = (i & 1) != 0;
        const Vector3 b = aim ? Vector3(float(-a.X() + 0.5 * u(rng)), float(-a.Y() + 0.5 * u(rng)),
                                        float(-a.Z() + 0.5 * u(rng)))
                              : Vector3(float(u(rng)), float(u(rng)), float(u(rng)));
        const V s = Of(a), d = Of(b) - Of(a);
        if (Length(d) < 1e-3)
            continue;
        const Reference ref = FirstHit(distance, s, d, radius + double(float(fatness)),
                                       radius == 0.0 && fatness == 0.0 ? band : 1e-4);
        if (ref.grazing)
        {
            ++tally.grazing;
            continue;
        }
        LineSegmentHit hit = Poisoned();
        const bool answer = volume.IntersectLineSegment(&a, &b, nullptr, &hit, float(fatness));
        ++tally.compared;
        ASSERT_EQ(answer, ref.hit)
            << name << " segment " << i << " from (" << a.X() << ", " << a.Y() << ", " << a.Z()
            << ") to (" << b.X() << ", " << b.Y() << ", " << b.Z() << ") fatness " << fatness;
        if (answer)
        {
            ++tally.hits;
            ASSERT_NEAR(hit.t, ref.t, 1e-4) << name << " segment " << i;
            ASSERT_GE(hit.t, 0.0f);
            ASSERT_LE(hit.t, 1.0f);
        }
    }
    // The sample must exercise both answers.
    EXPECT_GT(tally.hits, Segments / 10) << name;
    EXPECT_GT(tally.compared - tally.hits, Segments / 10) << name;
    EXPECT_LT(tally.grazing, Segments / 20) << name;
}

class LineReference : public RegisteredTypes
{
};

TEST_F(LineReference, Sphere)
{
    SphereVolume sphere(1.0f);
    RunProperty(
        "sphere", sphere,
        [&](std::mt19937& rng, double* radius, double*)
        {
            std::uniform_real_distribution<double> r(0.1, 2.0), c(-1.0, 1.0);
            sphere.radius = float(r(rng));
            const V centre{float(c(rng)), float(c(rng)), float(c(rng))};
            Place(sphere, RandomFrame(rng), centre);
            *radius = sphere.radius;
            return [centre](V p) { return Length(p - centre); };
        },
        1);
}

TEST_F(LineReference, Capsule)
{
    CapsuleVolume capsule(1.0f, 1.0f);
    RunProperty(
        "capsule", capsule,
        [&](std::mt19937& rng, double* radius, double*)
        {
            std::uniform_real_distribution<double> r(0.05, 1.2), h(0.1, 2.0);
            capsule.radius = float(r(rng));
            capsule.GetHalfHeightRef() = float(h(rng));
            Place(capsule, RandomFrame(rng), {0, 0, 0});
            *radius = capsule.radius;
            const V axis = Of(capsule.transform.row[2]);
            const double half = capsule.GetHalfHeight() / Length(axis);
            const V e = half * axis;
            return [e](V p) { return SegmentDistance(p, -1.0 * e, e); };
        },
        2);
}

TEST_F(LineReference, Box)
{
    BoxVolume box(Vector3(1, 1, 1), 0.0f);
    RunProperty(
        "box", box,
        [&](std::mt19937& rng, double* radius, double*)
        {
            std::uniform_real_distribution<double> r(0.0, 0.8), e(0.1, 2.0);
            std::bernoulli_distribution sharp(0.2);
            box.radius = sharp(rng) ? 0.0f : float(r(rng));
            box.SetHalfExtents(Vector3(float(e(rng)), float(e(rng)), float(e(rng))));
            const std::array<V, 3> rows = RandomFrame(rng);
            Place(box, rows, {0, 0, 0});
            *radius = box.radius;
            std::array<V, 3> frame;
            for (int i = 0; i < 3; ++i)
            {
                const V row = Of(box.transform.row[i]);
                frame[i] = (1.0 / Length(row)) * row;
            }
            const V half{box.typeWords.words[0], box.typeWords.words[1], box.typeWords.words[2]};
            return [frame, half](V p)
            {
                double sum = 0.0;
                for (int i = 0; i < 3; ++i)
                {
                    const double q = std::fabs(Dot(p, frame[i])) - half[i];
                    sum += q > 0 ? q * q : 0.0;
                }
                return std::sqrt(sum);
            };
        },
        3);
}

TEST_F(LineReference, Triangle)
{
    TriangleVolume triangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 0.0f);
    RunProperty(
        "triangle", triangle,
        [&](std::mt19937& rng, double* radius, double* band)
        {
            std::uniform_real_distribution<double> c(-2.5, 2.5), r(0.0, 0.5);
            std::bernoulli_distribution sharp(0.3);
            V p[3];
            for (;;)
            {
                for (V& q : p)
                    q = {float(c(rng)), float(c(rng)), float(c(rng))};
                if (Length(Cross(p[1] - p[0], p[2] - p[0])) > 0.5)
                    break;
            }
            triangle.SetVertices(Vector3(float(p[0][0]), float(p[0][1]), float(p[0][2])),
                                 Vector3(float(p[1][0]), float(p[1][1]), float(p[1][2])),
                                 Vector3(float(p[2][0]), float(p[2][1]), float(p[2][2])));
            triangle.radius = sharp(rng) ? 0.0f : float(r(rng));
            *radius = triangle.radius;
            // A thin segment counts barycentric weights down to -0.0005 as inside: that band, at
            // most 0.0005 of the longest edge wide, is grazing.
            *band =
                0.0005 * std::max({Length(p[1] - p[0]), Length(p[2] - p[1]), Length(p[0] - p[2])});
            return [p](V q) { return TriangleDistance(q, p[0], p[1], p[2]); };
        },
        4);
}

TEST_F(LineReference, Cylinder)
{
    CylinderHolder holder(1.0f, 1.0f, 0.0f);
    CylinderVolume& cylinder = *holder.volume;
    RunProperty(
        "cylinder", cylinder,
        [&](std::mt19937& rng, double* radius, double*)
        {
            std::uniform_real_distribution<double> r(0.0, 0.8), h(0.1, 2.0), d(0.2, 2.0);
            std::bernoulli_distribution sharp(0.2);
            cylinder.radius = sharp(rng) ? 0.0f : float(r(rng));
            cylinder.typeWords.words[0] = float(h(rng));
            cylinder.typeWords.words[1] = float(d(rng));
            Place(cylinder, RandomFrame(rng), {0, 0, 0});
            *radius = cylinder.radius;
            const V axisRow = Of(cylinder.transform.row[2]);
            const V axis = (1.0 / Length(axisRow)) * axisRow;
            const double half = cylinder.GetHalfHeight(), disc = cylinder.GetDiscRadius();
            return [axis, half, disc](V p)
            {
                const double z = Dot(p, axis);
                const double radial = Length(p - z * axis);
                const double dr = std::max(radial - disc, 0.0);
                const double dz = std::max(std::fabs(z) - half, 0.0);
                return std::sqrt(dr * dr + dz * dz);
            };
        },
        5);
}

} // namespace

namespace
{

// The one-sided kernel: a segment moving with the front normal (or along the plane) never hits;
// one moving against it from the front, farther than the radius from the plane, meets the triangle
// exactly as the two-sided reference says.
TEST(LineReferenceOneSided, AgreesWithTheReferenceFromTheFront)
{
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> c(-2.5, 2.5), u(-4.0, 4.0), r(0.0, 0.5);
    std::bernoulli_distribution thin(0.3);
    int compared = 0, hits = 0;
    for (int i = 0; i < Segments; ++i)
    {
        V p[3];
        for (;;)
        {
            for (V& q : p)
                q = {float(c(rng)), float(c(rng)), float(c(rng))};
            if (Length(Cross(p[1] - p[0], p[2] - p[0])) > 0.5)
                break;
        }
        const double radius = thin(rng) ? 0.0 : double(float(r(rng)));
        const Vector3 a(float(u(rng)), float(u(rng)), float(u(rng)));
        const Vector3 b(float(-a.X() + 0.5 * u(rng)), float(-a.Y() + 0.5 * u(rng)),
                        float(-a.Z() + 0.5 * u(rng)));
        const V s = Of(a), d = Of(b) - Of(a);
        const V n = Cross(p[1] - p[0], p[2] - p[0]);
        const Vector3 v0{float(p[0][0]), float(p[0][1]), float(p[0][2])};
        const Vector3 v1{float(p[1][0]), float(p[1][1]), float(p[1][2])};
        const Vector3 v2{float(p[2][0]), float(p[2][1]), float(p[2][2])};
        const Vector3 delta(b.X() - a.X(), b.Y() - a.Y(), b.Z() - a.Z());
        LineSegmentHit hit = Poisoned();
        const int answer =
            IntersectFatLineTriangleOneSided(&hit, &a, &delta, &v0, &v1, &v2, float(radius), 0.0f);
        if (Dot(n, d) >= 0)
        {
            ASSERT_EQ(answer, 0) << i;
            continue;
        }
        if (Dot(n, s - p[0]) / Length(n) < radius + 1e-3)
            continue;
        double longest = 0.0;
        for (int k = 0; k < 3; ++k)
            longest = std::max(longest, Length(p[(k + 1) % 3] - p[k]));
        const Reference ref = FirstHit([p](V q) { return TriangleDistance(q, p[0], p[1], p[2]); },
                                       s, d, radius, radius == 0.0 ? 0.0005 * longest : 1e-4);
        if (ref.grazing)
            continue;
        ++compared;
        ASSERT_EQ(answer != 0, ref.hit) << i;
        if (answer != 0)
        {
            ++hits;
            ASSERT_NEAR(hit.t, ref.t, 1e-4) << i;
        }
    }
    EXPECT_GT(hits, Segments / 20);
    EXPECT_GT(compared - hits, Segments / 20);
}

} // namespace
