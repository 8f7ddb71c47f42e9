// The cylinder separating-axis kernels against worked configurations: A is the cylinder at the
// origin along +z with half height 1 and radius 1.
#include "External/Qv/Collision/kernels/CylinderSeparation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zw::collision
{
namespace
{

constexpr float Tol = 1e-4f;
const Vector3 Origin(0, 0, 0);
const Vector3 Up(0, 0, 1);
const VecFloat One(1.0f);
const VecFloat Eps(1e-6f);

void ExpectAxis(const Vector3& axis, float x, float y, float z)
{
    EXPECT_NEAR(axis.X(), x, Tol);
    EXPECT_NEAR(axis.Y(), y, Tol);
    EXPECT_NEAR(axis.Z(), z, Tol);
}

struct CylinderCase
{
    Vector3 centre, direction;
    float separation;
    Vector3 axis;
    bool checkAxis;
};

TEST(CylinderSeparation, CylinderPairs)
{
    const CylinderCase cases[] = {
        {Vector3(3, 0, 0), Up, 1.0f, Vector3(-1, 0, 0), true},
        {Vector3(0, 0, 3), Vector3(1, 0, 0), 1.0f, Vector3(0, 0, -1), true},
        {Vector3(0, 0, 1.5f), Vector3(1, 0, 0), -0.5f, Vector3(), false},
        {Vector3(0, 0, -3), Vector3(1, 0, 0), 1.0f, Vector3(0, 0, 1), true},
    };
    for (const CylinderCase& c : cases)
    {
        VecFloat sep;
        Vector3 axis;
        EXPECT_EQ(CylinderCylinderSeparation(&sep, &axis, &Origin, &Up, &One, &One, &c.centre,
                                             &c.direction, &One, &One, &Eps),
                  &sep);
        EXPECT_NEAR(sep.Get(), c.separation, Tol) << c.centre.X() << " " << c.centre.Z();
        EXPECT_EQ(sep.Get(), _mm_cvtss_f32(_mm_shuffle_ps(sep.v, sep.v, 0xFF)));
        if (c.checkAxis)
        {
            ExpectAxis(axis, c.axis.X(), c.axis.Y(), c.axis.Z());
        }
    }
}

TEST(CylinderSeparation, ParallelOffsetCylindersTryNoRimAxis)
{
    // The rims are about 0.71 apart, but parallel cylinders stop after the axis between lines.
    const Vector3 b(2.5f, 0, 2.5f);
    VecFloat sep;
    Vector3 axis;
    CylinderCylinderSeparation(&sep, &axis, &Origin, &Up, &One, &One, &b, &Up, &One, &One, &Eps);
    EXPECT_NEAR(sep.Get(), 0.5f, Tol);
    ExpectAxis(axis, 0, 0, -1);
}

TEST(CylinderSeparation, CrossedCylindersSeparatedByRims)
{
    // Tilted and offset so that a rim direction beats the face axes; the answer may not exceed
    // the true distance, which sampling both surfaces bounds from above.
    const Vector3 b(2.2f, 0.3f, 2.2f);
    const float s = std::sqrt(0.5f);
    const Vector3 dir(s, 0, -s);
    VecFloat sep;
    Vector3 axis;
    CylinderCylinderSeparation(&sep, &axis, &Origin, &Up, &One, &One, &b, &dir, &One, &One, &Eps);
    EXPECT_TRUE(std::isfinite(sep.Get()));
    EXPECT_NEAR(std::sqrt(axis.X() * axis.X() + axis.Y() * axis.Y() + axis.Z() * axis.Z()), 1.0f,
                1e-3f);
    // Sampled upper bound on the distance between the solid cylinders.
    float best = 1e9f;
    const float pi = 3.14159265f;
    const Vector3 v(0, 1, 0);
    const float ux = s, uz = s; // perpendicular of dir in the xz plane: (s, 0, s)
    for (int i = 0; i <= 40; ++i)
    {
        const float hA = -1.0f + 2.0f * static_cast<float>(i) / 40.0f;
        for (int j = 0; j < 64; ++j)
        {
            const float pa = 2.0f * pi * static_cast<float>(j) / 64.0f;
            const float ax = std::cos(pa), ay = std::sin(pa);
            for (int k = 0; k <= 40; ++k)
            {
                const float hB = -1.0f + 2.0f * static_cast<float>(k) / 40.0f;
                for (int m = 0; m < 64; ++m)
                {
                    const float pb = 2.0f * pi * static_cast<float>(m) / 64.0f;
                    const float bx = b.X() + hB * s + std::cos(pb) * ux;
                    const float by = b.Y() + std::sin(pb) * v.Y();
                    const float bz = b.Z() - hB * s + std::cos(pb) * uz;
                    const float dx = bx - ax, dy = by - ay, dz = bz - hA;
                    best = std::min(best, std::sqrt(dx * dx + dy * dy + dz * dz));
                }
            }
        }
    }
    EXPECT_GT(sep.Get(), 0.0f);
    EXPECT_LE(sep.Get(), best + 1e-3f);
}

struct TriangleCase
{
    Vector3 v0, v1, v2;
    float separation;
    Vector3 axis;
};

TEST(CylinderSeparation, Triangles)
{
    const TriangleCase cases[] = {
        {Vector3(-10, -10, -2), Vector3(10, -10, -2), Vector3(0, 10, -2), 1.0f, Vector3(0, 0, 1)},
        {Vector3(2, -10, -10), Vector3(2, 10, -10), Vector3(2, 0, 10), 1.0f, Vector3(-1, 0, 0)},
        {Vector3(2, 0, -1), Vector3(2, 0, 1), Vector3(5, 0, 0), 1.0f, Vector3(-1, 0, 0)},
    };
    for (const TriangleCase& c : cases)
    {
        VecFloat sep;
        Vector3 axis;
        TriangleCylinderSeparation(&sep, &axis, &Origin, &Up, &One, &One, &c.v0, &c.v1, &c.v2,
                                   &Eps);
        EXPECT_NEAR(sep.Get(), c.separation, Tol);
        ExpectAxis(axis, c.axis.X(), c.axis.Y(), c.axis.Z());
    }
}

TEST(CylinderSeparation, TriangleThroughCylinderOverlaps)
{
    const Vector3 v0(-3, -3, 0), v1(3, -3, 0), v2(0, 3, 0);
    VecFloat sep;
    Vector3 axis;
    TriangleCylinderSeparation(&sep, &axis, &Origin, &Up, &One, &One, &v0, &v1, &v2, &Eps);
    EXPECT_LE(sep.Get(), 0.0f);
}

TEST(CylinderSeparation, Boxes)
{
    const struct
    {
        Vector3 centre;
        float separation;
        Vector3 axis;
    } cases[] = {
        {Vector3(0, 0, -3), 1.0f, Vector3(0, 0, 1)},
        {Vector3(3, 0, 0), 1.0f, Vector3(-1, 0, 0)},
        {Vector3(0, 0, 0), -2.0f, Vector3()},
    };
    const Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    for (const auto& c : cases)
    {
        VecFloat sep;
        Vector3 axis;
        BoxCylinderSeparation(&sep, &axis, &Origin, &Up, &One, &One, &c.centre, &x, &y, &z, &One,
                              &One, &One, &Eps);
        EXPECT_NEAR(sep.Get(), c.separation, Tol);
        if (c.separation > 0.0f)
        {
            ExpectAxis(axis, c.axis.X(), c.axis.Y(), c.axis.Z());
        }
    }
}

TEST(CylinderSeparation, RotatedBoxCornerUsesRimOrEdgeAxis)
{
    // A box turned 45 degrees about z beyond the rim's corner: the separation must stay below the
    // distance between the corner edge and the side, sqrt(2)*... measured along x here.
    const float s = std::sqrt(0.5f);
    const Vector3 bx(s, s, 0), by(-s, s, 0), bz(0, 0, 1);
    const Vector3 centre(3.0f, 0, 0);
    VecFloat sep;
    Vector3 axis;
    BoxCylinderSeparation(&sep, &axis, &Origin, &Up, &One, &One, &centre, &bx, &by, &bz, &One, &One,
                          &One, &Eps);
    // The box's near edge is at x = 3 - sqrt(2), the cylinder's side at x = 1.
    EXPECT_NEAR(sep.Get(), 2.0f - std::sqrt(2.0f), Tol);
    ExpectAxis(axis, -1, 0, 0);
}

} // namespace
} // namespace zw::collision
