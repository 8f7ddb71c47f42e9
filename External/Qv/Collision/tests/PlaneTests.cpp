// Plane and frustum tests: sides of points and spheres, transformed planes, and the
// conservative frustum tests for spheres and box corners.
#include "External/Qv/Collision/volumes/Plane.h"

#include <gtest/gtest.h>

namespace
{

using namespace zw::collision;

Plane MakePlane(float x, float y, float z, float d)
{
    return Plane{Vector4(x, y, z, d)};
}

void ExpectPlane(const Plane& p, float x, float y, float z, float d)
{
    EXPECT_NEAR(p.m_plane.X(), x, 1e-6f);
    EXPECT_NEAR(p.m_plane.Y(), y, 1e-6f);
    EXPECT_NEAR(p.m_plane.Z(), z, 1e-6f);
    EXPECT_NEAR(p.GetDistance(), d, 1e-6f);
}

// The cube [-1, 1]^3 with inward normals.
Frustum UnitCube()
{
    Frustum f;
    f.m_planes[0] = MakePlane(1, 0, 0, -1);
    f.m_planes[1] = MakePlane(-1, 0, 0, -1);
    f.m_planes[2] = MakePlane(0, 1, 0, -1);
    f.m_planes[3] = MakePlane(0, -1, 0, -1);
    f.m_planes[4] = MakePlane(0, 0, 1, -1);
    f.m_planes[5] = MakePlane(0, 0, -1, -1);
    return f;
}

Matrix44Affine Translation(float x, float y, float z)
{
    Matrix44Affine m = Matrix44Affine::Identity();
    m.row[3] = Vector4(x, y, z, 0);
    return m;
}

TEST(Plane, SidesOfPointsAndSpheres)
{
    Plane p = MakePlane(0, 0, 1, 5);
    EXPECT_FLOAT_EQ(p.GetDistance(), 5.0f);
    EXPECT_TRUE(p.IsInFront(Vector3(0, 0, 5.5f)));
    EXPECT_FALSE(p.IsInFront(Vector3(3, 4, 5))); // on the plane
    EXPECT_FALSE(p.IsInFront(Vector3(0, 0, 4)));
    EXPECT_TRUE(p.IsSphereInFront(Vector3(0, 0, 4), 1.5f));
    EXPECT_FALSE(p.IsSphereInFront(Vector3(0, 0, 4), 1.0f)); // touching from behind
    p.SetDistance(-2);
    ExpectPlane(p, 0, 0, 1, -2);
}

TEST(Plane, Transform)
{
    Plane p = MakePlane(0, 0, 1, 5);
    const Matrix44Affine up = Translation(0, 0, 2);
    p.Transform(&up);
    ExpectPlane(p, 0, 0, 1, 7);

    // z to -y, then up by 3 along y.
    Matrix44Affine m = Matrix44Affine::Identity();
    m.row[1] = Vector4(0, 0, 1, 0);
    m.row[2] = Vector4(0, -1, 0, 0);
    m.row[3] = Vector4(0, 3, 0, 0);
    Plane q = MakePlane(0, 0, 1, 5);
    q.Transform(&m);
    ExpectPlane(q, 0, -1, 0, 2);

    // Scaling is not renormalised.
    Matrix44Affine s = Matrix44Affine::Identity();
    s.row[2] = Vector4(0, 0, 2, 0);
    Plane r = MakePlane(0, 0, 1, 1);
    r.Transform(&s);
    ExpectPlane(r, 0, 0, 2, 4);
}

TEST(Frustum, Spheres)
{
    const Frustum f = UnitCube();
    const struct
    {
        Vector3 centre;
        float radius;
        bool expected;
    } cases[] = {
        {Vector3(0, 0, 0), 0.1f, true},
        {Vector3(0, 0, 0), 100.0f, true}, // contains the frustum
        {Vector3(3, 0, 0), 1.5f, false},  // wholly behind x < 1
        {Vector3(0, 0, -2.5f), 1.0f, false},
        {Vector3(0, 0, -2.0f), 1.0f, false}, // touches the plane from behind
        {Vector3(0, 0, -2.0f), 1.01f, true},
        {Vector3(1.5f, 1.5f, 0), 0.6f, true}, // beside a corner: accepted
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.IntersectsSphere(c.centre, c.radius), c.expected)
            << c.centre.X() << " " << c.centre.Y() << " " << c.centre.Z() << " r " << c.radius;
}

TEST(Frustum, BoxCorners)
{
    const Frustum f = UnitCube();
    auto corners = [](float lo, float hi, float zlo, float zhi, Vector3 out[8])
    {
        for (int i = 0; i < 8; ++i)
            out[i] = Vector3((i & 1) ? hi : lo, (i & 2) ? hi : lo, (i & 4) ? zhi : zlo);
    };
    Vector3 c[8];
    corners(-0.5f, 0.5f, -0.5f, 0.5f, c);
    EXPECT_TRUE(f.IntersectsBoxCorners(c));
    corners(-5, 5, -5, 5, c);
    EXPECT_TRUE(f.IntersectsBoxCorners(c));
    // All behind plane 5 (z < 1), in front of the other five.
    corners(-0.5f, 0.5f, 2, 3, c);
    EXPECT_FALSE(f.IntersectsBoxCorners(c));
    // Corners on a plane are not in front of it.
    corners(-0.5f, 0.5f, 1, 1, c);
    EXPECT_FALSE(f.IntersectsBoxCorners(c));
    // Outside the frustum but not wholly behind any single plane: accepted.
    for (int i = 0; i < 8; ++i)
        c[i] = (i & 1) ? Vector3(2, 0.9f, 0) : Vector3(0.9f, 2, 0);
    EXPECT_TRUE(f.IntersectsBoxCorners(c));
}

TEST(Frustum, TransformedByMatrix)
{
    Frustum f = UnitCube();
    const Matrix44Affine m = Translation(10, 0, 0);
    EXPECT_EQ(f.Transform(&m), &m);
    EXPECT_TRUE(f.IntersectsSphere(Vector3(10, 0, 0), 0.5f));
    EXPECT_FALSE(f.IntersectsSphere(Vector3(0, 0, 0), 0.5f));
    ExpectPlane(f.m_planes[0], 1, 0, 0, 9);
    ExpectPlane(f.m_planes[1], -1, 0, 0, -11);
    Vector3 c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = Vector3(9.5f + float(i & 1), float((i >> 1) & 1) - 0.5f, float((i >> 2) & 1) - 0.5f);
    EXPECT_TRUE(f.IntersectsBoxCorners(c));
}

} // namespace
