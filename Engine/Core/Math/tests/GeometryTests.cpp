// Geometry tests: edge cases, and brute-force sampling oracles for the triangle/box and
// oriented-box overlaps.
#include "TestUtil.h"

using namespace km;
using namespace km::test;

namespace
{
Ray ray(const Vec3& o, const Vec3& d)
{
    return {o, d};
}

float boxDistance(const Vec3& p, const Vec3& half, const LinearTransform& t)
{
    // Distance from a world point to an oriented box (rows are unit axes).
    const Vec3 d = toVec3(vecSubtract(vecLoad(p), vecLoad(t.trans)));
    const Vec3* axes[3] = {&t.right, &t.up, &t.forward};
    const float h[3] = {half.x, half.y, half.z};
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float c = std::fabs(vecGetX(vecDot3(vecLoad(d), vecLoad(*axes[i])))) - h[i];
        if (c > 0.0f)
            sum += c * c;
    }
    return std::sqrt(sum);
}
} // namespace

TEST(MathGeometry, RaySphere)
{
    const Vec3 c = v3(0, 0, 0);
    float d = 123.0f;
    // Origin inside.
    EXPECT_TRUE(raySphereDistance(ray(v3(0.5f, 0, 0), v3(1, 0, 0)), c, 1.0f, d));
    EXPECT_EQ(d, 0.0f);
    d = 123.0f;
    EXPECT_TRUE(raySphereIntersect(ray(v3(0.5f, 0, 0), v3(1, 0, 0)), 5.0f, c, 1.0f, d));
    EXPECT_EQ(d, 0.0f);
    // Pointing away from a sphere it does not contain.
    const Ray away = ray(v3(3, 0, 0), v3(1, 0, 0));
    d = 42.0f;
    EXPECT_FALSE(raySphereDistance(away, c, 1.0f, d));
    EXPECT_FALSE(raySphereIntersect(away, 100.0f, c, 1.0f, d));
    EXPECT_FALSE(raySphereHitWithin(away, 100.0f, c, 1.0f));
    EXPECT_FALSE(rayHitsSphere(away, c, 1.0f));
    EXPECT_EQ(d, 42.0f);
    // Hit at 7 beyond a maximum of 5: false, distance untouched; within 10: written.
    const Ray towards = ray(v3(-8, 0, 0), v3(1, 0, 0));
    d = 5.0f;
    EXPECT_FALSE(raySphereIntersect(towards, 5.0f, c, 1.0f, d));
    EXPECT_EQ(d, 5.0f);
    EXPECT_TRUE(raySphereIntersect(towards, 10.0f, c, 1.0f, d));
    EXPECT_EQ(d, 7.0f);
    EXPECT_TRUE(raySphereHitWithin(towards, 10.0f, c, 1.0f));
    EXPECT_TRUE(rayHitsSphere(towards, c, 1.0f));
    EXPECT_TRUE(rayHitsSphere(ray(v3(1, 0, 0), v3(1, 0, 0)), c, 1.0f)); // on the sphere
    EXPECT_FALSE(rayHitsSphere(ray(v3(-8, 2, 0), v3(1, 0, 0)), c, 1.0f));
    EXPECT_FALSE(raySphereDistance(ray(v3(-8, 2, 0), v3(1, 0, 0)), c, 1.0f, d));
}

TEST(MathGeometry, RayBoxAndTriangle)
{
    const AxisAlignedBox box = {v3(-1, -1, -1), v3(1, 1, 1)};
    Vec3 hit;
    EXPECT_TRUE(rayBoxIntersect(ray(v3(-5, 0, 0), v3(1, 0, 0)), box, hit));
    expectVec3Eq(hit, v3(-1, 0, 0));
    EXPECT_FALSE(rayBoxIntersect(ray(v3(5, 0, 0), v3(1, 0, 0)), box, hit));
    EXPECT_TRUE(rayBoxIntersect(ray(v3(0.5f, 0.5f, 0), v3(1, 0, 0)), box, hit)); // inside
    expectVec3Eq(hit, v3(0.5f, 0.5f, 0));
    EXPECT_FALSE(rayHitsBox(ray(v3(-5, 3, 0), v3(1, 0, 0)), box));
    EXPECT_TRUE(rayHitsBox(ray(v3(-5, -5, -5), v3(0.57735f, 0.57735f, 0.57735f)), box));

    const Vec3 a = v3(0, 0, 0), b = v3(1, 0, 0), c = v3(0, 1, 0);
    float t, u, v;
    EXPECT_TRUE(rayTriangleIntersect(ray(v3(0.25f, 0.25f, -2), v3(0, 0, 1)), a, b, c, t, u, v));
    EXPECT_EQ(t, 2.0f);
    EXPECT_EQ(u, 0.25f);
    EXPECT_EQ(v, 0.25f);
    EXPECT_TRUE(rayTriangleIntersect(ray(v3(0.25f, 0.25f, 2), v3(0, 0, 1)), a, b, c, t, u, v));
    EXPECT_EQ(t, -2.0f); // behind the origin: reported with t < 0
    EXPECT_FALSE(rayTriangleIntersect(ray(v3(0, 0, 0), v3(1, 0, 0)), a, b, c, t, u, v)); // in plane
    EXPECT_FALSE(rayTriangleIntersect(ray(v3(0.8f, 0.8f, -1), v3(0, 0, 1)), a, b, c, t, u, v));
    Vec3 p;
    EXPECT_TRUE(rayTriangleHitPoint(ray(v3(0.1f, 0.2f, 5), v3(0, 0, -1)), a, b, c, p));
    expectVec3Near(p, v3(0.1f, 0.2f, 0), 1e-7f);
}

TEST(MathGeometry, PlanesAndLines)
{
    const Plane ground = {0, 1, 0, -2}; // y = 2
    float t;
    EXPECT_TRUE(linePlaneParameter(ground, v3(0, 0, 0), v3(0, 4, 0), t));
    EXPECT_EQ(t, 0.5f);
    EXPECT_FALSE(linePlaneParameter(ground, v3(0, 0, 0), v3(5, 0, 0), t));
    Vec3 point;
    bool on = false;
    EXPECT_TRUE(segmentPlaneIntersect(ground, v3(1, 0, 0), v3(1, 1, 0), point, on));
    expectVec3Eq(point, v3(1, 2, 0));
    EXPECT_FALSE(on);
    EXPECT_TRUE(rayPlaneParameter(ground, ray(v3(0, 10, 0), v3(0, -1, 0)), t));
    EXPECT_EQ(t, 8.0f);
    threePlaneIntersection(point, {1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3});
    expectVec3Eq(point, v3(1, 2, 3));

    float s;
    // Crossing lines.
    float d2 = closestPointsOfLines(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 5), v3(0, 0, 1), s, t);
    EXPECT_NEAR(d2, 1.0f, 1e-6f);
    EXPECT_NEAR(s, 0.0f, 1e-6f);
    EXPECT_NEAR(t, -5.0f, 1e-6f);
    // Parallel lines: t = 0 and the squared distance from the second line's point.
    d2 = closestPointsOfLines(v3(0, 0, 0), v3(2, 0, 0), v3(3, 4, 0), v3(1, 0, 0), s, t);
    EXPECT_EQ(t, 0.0f);
    EXPECT_NEAR(s, 1.5f, 1e-6f);
    EXPECT_NEAR(d2, 16.0f, 1e-5f);
    EXPECT_TRUE(segmentsWithinDistance(v3(-1, 0, 0), v3(1, 0, 0), v3(0, -1, 0.5f), v3(0, 1, 0.5f),
                                       0.6f, s, t));
    EXPECT_FALSE(segmentsWithinDistance(v3(-1, 0, 0), v3(1, 0, 0), v3(0, -1, 0.5f), v3(0, 1, 0.5f),
                                        0.4f, s, t));
    EXPECT_FALSE(
        segmentsWithinDistance(v3(1, 0, 0), v3(2, 0, 0), v3(0, -1, 0), v3(0, 1, 0), 5.0f, s, t));
    EXPECT_TRUE(raysWithinDistance(ray(v3(-1, 0, 0), v3(1, 0, 0)),
                                   ray(v3(0, -1, 0.1f), v3(0, 1, 0)), 0.2f, s, t));
    EXPECT_FALSE(raysWithinDistance(ray(v3(1, 0, 0), v3(1, 0, 0)),
                                    ray(v3(0, -1, 0.1f), v3(0, 1, 0)), 0.2f, s, t));
}

TEST(MathGeometry, BoxOverlapsAndSphere)
{
    const AxisAlignedBox unit = {v3(0, 0, 0), v3(1, 1, 1)};
    struct Case
    {
        AxisAlignedBox b;
        bool overlaps;
    } cases[] = {{{v3(1, 1, 1), v3(2, 2, 2)}, false},
                 {{v3(1, 0, 0), v3(2, 1, 1)}, false},
                 {{v3(0.99f, 0, 0), v3(2, 1, 1)}, true},
                 {{v3(0.2f, 0.2f, 0.2f), v3(0.3f, 0.3f, 0.3f)}, true},
                 {{v3(-1, -1, 1), v3(2, 2, 2)}, false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(unit.overlaps(c.b), c.overlaps);
        EXPECT_EQ(c.b.overlaps(unit), c.overlaps);
    }
    EXPECT_TRUE(unit.overlapsSphere(v3(2, 0.5f, 0.5f), 1.0f)); // touching counts
    EXPECT_FALSE(unit.overlapsSphere(v3(2, 2, 0.5f), 1.0f));
    EXPECT_TRUE(unit.overlapsSphere(v3(0.5f, 0.5f, 0.5f), 0.01f));
    EXPECT_TRUE(unit.overlapsTriangle(v3(-1, 0.5f, 0.5f), v3(2, 0.5f, 0.5f), v3(0.5f, 3, 0.5f)));
    EXPECT_FALSE(unit.overlapsTriangle(v3(2, 0, 0), v3(3, 0, 0), v3(2, 1, 0)));
    EXPECT_TRUE(planeBoxOverlap(v3(0, 1, 0), 0.0f, v3(1, 1, 1)));
    EXPECT_TRUE(planeBoxOverlap(v3(0, 1, 0), -1.0f, v3(1, 1, 1))); // touching the top face
    EXPECT_FALSE(planeBoxOverlap(v3(0, 1, 0), -1.5f, v3(1, 1, 1)));
}

TEST(MathGeometry, TriangleBoxAgainstSampling)
{
    TestRandom rnd;
    int overlaps = 0, separate = 0;
    for (int iter = 0; iter < 400; ++iter)
    {
        const Vec3 centre = rnd.vec(-1, 1), half = rnd.vec(0.2f, 1.0f);
        Vec3 vtx[3];
        const Vec3 base = rnd.vec(-1.8f, 1.8f);
        for (Vec3& v : vtx)
            v = toVec3(vecAdd(vecLoad(base), vecLoad(rnd.vec(-1.5f, 1.5f))));
        const float tri[9] = {vtx[0].x, vtx[0].y, vtx[0].z, vtx[1].x, vtx[1].y,
                              vtx[1].z, vtx[2].x, vtx[2].y, vtx[2].z};
        const bool sat = triangleBoxOverlap(centre, half, tri);
        // Sample the triangle on a barycentric grid; h bounds the distance from any triangle
        // point to the nearest sample.
        const int n = 48;
        float edge = 0.0f;
        for (int k = 0; k < 3; ++k)
            edge =
                std::max(edge, vecLength3(vecSubtract(vecLoad(vtx[k]), vecLoad(vtx[(k + 1) % 3]))));
        const float h = edge / n;
        bool strictlyInside = false, nearBox = false;
        const AxisAlignedBox box = {toVec3(vecSubtract(vecLoad(centre), vecLoad(half))),
                                    toVec3(vecAdd(vecLoad(centre), vecLoad(half)))};
        for (int i = 0; i <= n && !strictlyInside; ++i)
            for (int j = 0; i + j <= n; ++j)
            {
                const float a = float(i) / n, b = float(j) / n, c = 1.0f - a - b;
                const Vec3 p = v3(a * vtx[0].x + b * vtx[1].x + c * vtx[2].x,
                                  a * vtx[0].y + b * vtx[1].y + c * vtx[2].y,
                                  a * vtx[0].z + b * vtx[1].z + c * vtx[2].z);
                const float dist = box.distanceTo(p);
                if (box.signedDistanceTo(p) < -1e-4f)
                    strictlyInside = true;
                if (dist <= h + 1e-4f)
                    nearBox = true;
            }
        if (strictlyInside)
        {
            EXPECT_TRUE(sat) << iter;
        }
        if (sat)
        {
            EXPECT_TRUE(nearBox) << iter;
        }
        (sat ? overlaps : separate)++;
    }
    EXPECT_GT(overlaps, 50);
    EXPECT_GT(separate, 50);
}

TEST(MathGeometry, OrientedBoxesAgainstSampling)
{
    TestRandom rnd;
    int overlaps = 0, separate = 0;
    for (int iter = 0; iter < 300; ++iter)
    {
        LinearTransform ta = randomRotation(rnd), tb = randomRotation(rnd);
        ta.trans = rnd.vec(-1.5f, 1.5f);
        tb.trans = rnd.vec(-1.5f, 1.5f);
        const Vec3 ha = rnd.vec(0.2f, 1.0f), hb = rnd.vec(0.2f, 1.0f);
        const bool sat = orientedBoxesOverlap(ha, ta, hb, tb);
        EXPECT_EQ(sat, orientedBoxesOverlap(hb, tb, ha, ta)) << iter;
        const int n = 16;
        const float h = 2.0f * std::max(ha.x, std::max(ha.y, ha.z)) / n * 0.8660254f;
        bool inside = false, nearB = false;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                for (int k = 0; k <= n; ++k)
                {
                    const Vec3 local = v3(ha.x * (2.0f * i / n - 1), ha.y * (2.0f * j / n - 1),
                                          ha.z * (2.0f * k / n - 1));
                    const Vec3 p = transformPoint(local, ta);
                    const float d = boxDistance(p, hb, tb);
                    if (d <= h * 1.01f + 1e-4f)
                        nearB = true;
                    // Strictly inside B (shrunk a little).
                    const Vec3 shrunk = v3(hb.x - 1e-3f, hb.y - 1e-3f, hb.z - 1e-3f);
                    if (boxDistance(p, shrunk, tb) == 0.0f)
                        inside = true;
                }
        if (inside)
        {
            EXPECT_TRUE(sat) << iter;
        }
        if (sat)
        {
            EXPECT_TRUE(nearB) << iter;
        }
        (sat ? overlaps : separate)++;
    }
    EXPECT_GT(overlaps, 30);
    EXPECT_GT(separate, 30);
    // Identical boxes overlap through the near-parallel shortcut.
    const LinearTransform same = randomRotation(rnd);
    EXPECT_TRUE(orientedBoxesOverlap(v3(1, 1, 1), same, v3(1, 1, 1), same));
}

TEST(MathGeometry, TwoDimensionalTests)
{
    EXPECT_TRUE(segmentsIntersect2D({0, 0}, {2, 2}, {0, 2}, {2, 0}));
    EXPECT_FALSE(segmentsIntersect2D({0, 0}, {1, 1}, {0, 2}, {0.9f, 1.1f}));
    EXPECT_FALSE(segmentsIntersect2D({0, 0}, {1, 0}, {0, 1}, {1, 1})); // parallel
    EXPECT_FALSE(segmentsIntersect2D({0, 0}, {1, 0}, {0, 0}, {1, 0})); // collinear: 0/0
    EXPECT_TRUE(segmentsIntersect2D({0, 0}, {1, 0}, {1, -1}, {1, 1})); // endpoint on segment

    const AxisAlignedBox box = {v3(0, -5, 0), v3(2, 5, 2)};
    EXPECT_TRUE(segmentCrossesBoxXZ(box, v3(-1, 0, 1), v3(1, 0, 1)));
    EXPECT_FALSE(segmentCrossesBoxXZ(box, v3(0.5f, 0, 0.5f), v3(1.5f, 9, 1.5f))); // wholly inside
    EXPECT_FALSE(segmentCrossesBoxXZ(box, v3(3, 0, 0), v3(4, 0, 4)));
    EXPECT_TRUE(segmentCrossesBoxXZ(box, v3(1, 0, 1), v3(1, 0, 7)));

    const Vec2 square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    struct Case
    {
        Vec2 p;
        bool inside;
    } cases[] = {{{0.5f, 0.5f}, true}, {{1.5f, 0.5f}, false},  {{0.5f, 0.0f}, false}, // bottom edge
                 {{0.5f, 1.0f}, true}, {{-0.1f, 0.5f}, false}, {{0.5f, -0.1f}, false}};
    alignas(16) Vec3 closed[5];
    for (int i = 0; i < 5; ++i)
        closed[i] = v3(square[i % 4].x, square[i % 4].y, 0);
    for (const Case& c : cases)
    {
        EXPECT_EQ(pointInPolygon2D(c.p, square, 4), c.inside) << c.p.x << "," << c.p.y;
        EXPECT_EQ(pointInPolygonSimd(v3(c.p.x, c.p.y, 0), closed, 4), c.inside)
            << c.p.x << "," << c.p.y;
    }
    EXPECT_FALSE(pointInPolygon2D({0.5f, 0.5f}, square, 2));

    // A star-shaped polygon with 11 edges (two full groups and a partial one): both forms agree.
    TestRandom rnd;
    Vec2 star[11];
    alignas(16) Vec3 starClosed[12];
    for (int i = 0; i < 11; ++i)
    {
        const float a = float(i) / 11 * 6.2831853f, r = (i % 2) ? 1.0f : 2.5f;
        star[i] = {r * std::cos(a), r * std::sin(a)};
        starClosed[i] = v3(star[i].x, star[i].y, 0);
    }
    starClosed[11] = starClosed[0];
    int inside = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const Vec2 p = {rnd.uniform(-3, 3), rnd.uniform(-3, 3)};
        const bool scalar = pointInPolygon2D(p, star, 11);
        EXPECT_EQ(pointInPolygonSimd(v3(p.x, p.y, 0), starClosed, 11), scalar) << p.x << "," << p.y;
        inside += scalar;
    }
    EXPECT_GT(inside, 200);
}

TEST(Geometry, IsPointInPolygonOverPackedPairs)
{
    // A concave "L": the notch at the top right is outside.
    const float ell[12] = {0, 0, 4, 0, 4, 2, 2, 2, 2, 4, 0, 4};
    struct Case
    {
        float x, z;
        bool inside;
    } cases[] = {
        {1, 1, true},   {3, 1, true},  {1, 3, true},
        {3, 3, false},                                // the notch
        {-1, 1, false}, {5, 1, false}, {1, 0, false}, // on the lower edge: not above it
        {1, 4, true},                                 // on the upper edge: at most the larger z
        {4, 1, true}, // on the right vertical edge: x at most the edge's x
        {2, 3, true},   {0, 2, false}, /* both vertical edges at z 2 count */ {1, -0.5f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPointInPolygon(c.x, c.z, ell, 6), c.inside) << c.x << "," << c.z;
    EXPECT_FALSE(isPointInPolygon(1, 1, ell, 2));
    EXPECT_FALSE(isPointInPolygon(1, 1, nullptr, 0));
}
