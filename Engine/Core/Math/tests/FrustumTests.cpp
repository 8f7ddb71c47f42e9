// Frustum builders, corners and bounds, box tests and the structure-of-arrays form.
#include "TestUtil.h"

using namespace km;
using namespace km::test;

namespace
{
const float kPi = 3.14159265358979f;
AxisAlignedBox box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return {v3(x0, y0, z0), v3(x1, y1, z1)};
}
} // namespace

TEST(MathFrustum, PerspectiveCornersCentreBounds)
{
    Frustum f;
    f.setPerspective(kPi / 2, 1.0f, 1.0f, 100.0f, LinearTransform::identity(), false);
    EXPECT_TRUE(f.isStale());
    const AxisAlignedBox& b = f.getBounds();
    EXPECT_FALSE(f.isStale());
    for (uint32_t i = 0; i < 8; ++i)
    {
        const float d = (i & 1) ? 100.0f : 1.0f;
        const Vec3 expected = v3((i & 4) ? d : -d, (i & 2) ? d : -d, d);
        expectVec3Near(f.corners()[i], expected, 1e-4f * d);
    }
    expectVec3Near(f.centre(), v3(0, 0, 50.5f), 1e-3f);
    expectVec3Near(b.min, v3(-100, -100, 1), 1e-2f);
    expectVec3Near(b.max, v3(100, 100, 100), 1e-2f);
    EXPECT_NEAR(f.radiusSquared(), 100.0f * 100 * 2 + 49.5f * 49.5f, 0.1f);
    EXPECT_NEAR(f.radius(), std::sqrt(f.radiusSquared()), 1e-3f);
    EXPECT_FALSE(f.isRightHanded());

    // Right-handed looks along -z.
    Frustum rh;
    rh.setPerspective(kPi / 2, 1.0f, 1.0f, 100.0f, LinearTransform::identity(), true);
    expectVec3Near(rh.getBounds().min, v3(-100, -100, -100), 1e-2f);
    expectVec3Near(rh.getBounds().max, v3(100, 100, -1), 1e-2f);
}

TEST(MathFrustum, ProjectionBuilderMatchesParametric)
{
    LinearTransform cam = LinearTransform::lookAtDefaultUp(v3(3, 4, 5), v3(10, 2, -7));
    for (bool rh : {false, true})
    {
        Frustum a, b;
        a.setPerspective(1.1f, 1.6f, 0.5f, 300.0f, cam, rh);
        b.setFromProjection(cam, makePerspectiveProjection(1.1f, 1.6f, 0.5f, 300.0f, rh));
        EXPECT_TRUE(b.isRightHanded());
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_NEAR(a.plane(i).x, b.plane(i).x, 1e-5f) << i;
            EXPECT_NEAR(a.plane(i).y, b.plane(i).y, 1e-5f) << i;
            EXPECT_NEAR(a.plane(i).z, b.plane(i).z, 1e-5f) << i;
            EXPECT_NEAR(a.plane(i).w, b.plane(i).w, 1e-3f * std::max(1.0f, std::fabs(a.plane(i).w)))
                << i;
        }
        Frustum o, p;
        o.setOrthographic(20, 10, 1, 50, cam, rh);
        p.setFromProjection(cam, makeOrthoProjection(20, 10, 1, 50, rh));
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_NEAR(o.plane(i).z, p.plane(i).z, 1e-5f) << i;
            EXPECT_NEAR(o.plane(i).w, p.plane(i).w, 1e-4f * std::max(1.0f, std::fabs(o.plane(i).w)))
                << i;
        }
        EXPECT_EQ(o.transform().trans.x, 3.0f);
    }
    Plane view[6];
    Frustum ref;
    ref.setPerspective(1.0f, 1.0f, 1.0f, 10.0f, LinearTransform::identity(), false);
    for (int i = 0; i < 6; ++i)
        view[i] = ref.plane(i);
    Frustum moved;
    moved.setPlanes(view, cam);
    Frustum direct;
    direct.setPerspective(1.0f, 1.0f, 1.0f, 10.0f, cam, false);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(moved.plane(i).w, direct.plane(i).w, 1e-5f);
}

TEST(MathFrustum, BoundsCachedBehindStaleFlag)
{
    Frustum f;
    f.setOrthographic(10, 10, 0, 10, LinearTransform::identity(), false);
    const AxisAlignedBox first = f.getBounds();
    expectVec3Near(first.min, v3(-5, -5, 0), 1e-5f);
    expectVec3Near(first.max, v3(5, 5, 10), 1e-5f);
    const AxisAlignedBox* cached = &f.getBounds();
    EXPECT_EQ(cached, &f.getBounds());
    EXPECT_FALSE(f.isStale());
    LinearTransform t = LinearTransform::identity();
    t.trans = v3(100, 0, 0);
    f.setOrthographic(10, 10, 0, 10, t, false);
    EXPECT_TRUE(f.isStale());
    expectVec3Near(f.getBounds().min, v3(95, -5, 0), 1e-4f);
}

TEST(MathFrustum, Classification)
{
    Frustum f;
    f.setOrthographic(10, 10, 0, 10, LinearTransform::identity(), false); // [-5,5]x[-5,5]x[0,10]
    const FrustumPlanesSoA soa = FrustumPlanesSoA::fromFrustum(f);
    struct Case
    {
        AxisAlignedBox b;
        uint32_t code;
    } cases[] = {
        {box(-1, -1, 1, 1, 1, 2), FrustumInside},
        {box(4, -1, 1, 5, 1, 2), FrustumInside}, // sharing the right face: distance 0 is inside
        {box(-1, -1, -1, 1, 1, 1), FrustumIntersecting}, // across the near plane
        {box(-1, -1, -3, 1, 1, -1), FrustumOutside},     // behind the near plane
        {box(6, 6, 1, 7, 7, 2), FrustumOutside},
        {box(-20, -20, -20, 20, 20, 20), FrustumIntersecting},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(soa.classifyBox(c.b), c.code);
        EXPECT_EQ(f.classifyBox(c.b), c.code);
    }
    LinearTransform move = makeRotationYMatrix(0.3f);
    move.trans = v3(0, 0, 5);
    EXPECT_EQ(f.classifyTransformedBox(box(-1, -1, -1, 1, 1, 1), move), FrustumInside);
    move.trans = v3(0, 0, -5);
    EXPECT_EQ(soa.classifyTransformedBox(box(-1, -1, -1, 1, 1, 1), move), FrustumOutside);
    EXPECT_FALSE(soa.isTransformedBoxVisible(box(-1, -1, -1, 1, 1, 1), move));
    EXPECT_FALSE(f.isTransformedBoxVisible(box(-1, -1, -1, 1, 1, 1), move));
    move.trans = v3(0, 0, 0);
    EXPECT_TRUE(f.isTransformedBoxVisible(box(-1, -1, -1, 1, 1, 1), move));

    // The SoA layout: planes 0-3, then 4, 5, 4, 5.
    EXPECT_EQ(soa.v[0][2], f.plane(2).x);
    EXPECT_EQ(soa.v[7][1], f.plane(5).w);
    EXPECT_EQ(soa.v[7][3], f.plane(5).w);
    EXPECT_EQ(soa.v[5][2], f.plane(4).y);
}

TEST(MathFrustum, SoaEqualsObjectFormAndBruteForce)
{
    TestRandom rnd;
    Frustum f;
    f.setPerspective(1.2f, 1.5f, 0.5f, 40.0f,
                     LinearTransform::lookAtDefaultUp(v3(1, 2, 3), v3(5, 0, 20)), false);
    const FrustumPlanesSoA soa = FrustumPlanesSoA::fromPlanes(f.planes());
    int counts[3] = {};
    for (int i = 0; i < 3000; ++i)
    {
        const Vec3 c = rnd.vec(-40, 40), h = rnd.vec(0.1f, 6.0f);
        const AxisAlignedBox b = {toVec3(vecSubtract(vecLoad(c), vecLoad(h))),
                                  toVec3(vecAdd(vecLoad(c), vecLoad(h)))};
        const uint32_t code = soa.classifyBox(b);
        EXPECT_EQ(code, f.classifyBox(b));
        // Scalar reference of the classification rule.
        bool anyOut = false, someAllOut = false;
        for (int p = 0; p < 6; ++p)
        {
            bool allOut = true;
            for (uint32_t k = 0; k < 8; ++k)
            {
                const Vec3 q = b.getCorner(k);
                const Plane& pl = f.plane(p);
                const bool out = pl.x * q.x + pl.y * q.y + pl.z * q.z + pl.w > 0.0f;
                allOut = allOut && out;
                anyOut = anyOut || out;
            }
            someAllOut = someAllOut || allOut;
        }
        const uint32_t expected = someAllOut ? 2u : (anyOut ? 0u : 1u);
        EXPECT_EQ(code, expected);
        // The visibility test adds the bounds check to the same plane rule.
        const bool visible = f.intersectsBox(b);
        if (visible)
        {
            EXPECT_NE(code, FrustumOutside);
        }
        if (code == FrustumInside)
        {
            EXPECT_TRUE(visible);
        }
        counts[code]++;
    }
    EXPECT_GT(counts[0], 50);
    EXPECT_GT(counts[1], 10);
    EXPECT_GT(counts[2], 50);
}

TEST(MathFrustum, IntersectsBoxAndFaceTable)
{
    Frustum f;
    f.setOrthographic(10, 10, 0, 10, LinearTransform::identity(), false);
    EXPECT_TRUE(f.intersectsBox(box(-1, -1, 1, 1, 1, 2)));
    EXPECT_FALSE(f.intersectsBox(box(5, -1, 1, 6, 1, 2))); // only touches the bounds
    EXPECT_TRUE(f.intersectsBox(box(4.9f, -1, 1, 6, 1, 2)));
    EXPECT_FALSE(f.intersectsBox(box(-1, -1, 11, 1, 1, 12)));
    // Conservative near a corner of a perspective frustum.
    Frustum p;
    p.setPerspective(kPi / 2, 1.0f, 1.0f, 100.0f, LinearTransform::identity(), false);
    EXPECT_TRUE(p.intersectsBox(box(-1, -1, 5, 1, 1, 6)));
    EXPECT_FALSE(p.intersectsBox(box(-1, -1, -6, 1, 1, -5)));

    // Every face of the table lies on one plane of the frustum.
    const int facePlane[6] = {5, 4, 3, 2, 1, 0};
    for (int face = 0; face < 6; ++face)
        for (int k = 0; k < 4; ++k)
        {
            const Vec3& c = p.corners()[frustumFaceCorners[face][k]];
            const Plane& pl = p.plane(facePlane[face]);
            EXPECT_NEAR(pl.x * c.x + pl.y * c.y + pl.z * c.z + pl.w, 0.0f, 1e-3f) << face;
        }
    Vec3 corners[8];
    computeFrustumCorners(p.planes(), corners);
    expectVec3Near(corners[7], v3(100, 100, 100), 1e-2f);
}
