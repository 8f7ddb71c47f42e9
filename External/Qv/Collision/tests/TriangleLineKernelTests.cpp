// The one-sided and two-sided triangle line segment kernels and the triangle's line test.
#include "External/Qv/Collision/linetests/TriangleLineKernels.h"
#include "External/Qv/Collision/linetests/VolumeLineTests.h"

#include "LineTestSupport.h"

#include <cmath>

using namespace zw::collision;
using namespace linetest;

namespace
{

const Vector3 V0(0, 0, 0), V1(1, 0, 0), V2(0, 1, 0);

enum Sides
{
    OneSided,
    TwoSided
};

LineSegmentHit RunKernel(Sides sides, Vector3 start, Vector3 end, float fatness, float radius,
                         int* answer)
{
    LineSegmentHit hit = Poisoned();
    const Vector3 delta(end.X() - start.X(), end.Y() - start.Y(), end.Z() - start.Z());
    *answer = sides == OneSided ? IntersectFatLineTriangleOneSided(&hit, &start, &delta, &V0, &V1,
                                                                   &V2, fatness, radius)
                                : IntersectFatLineTriangleTwoSided(&hit, &start, &delta, &V0, &V1,
                                                                   &V2, fatness, radius);
    return hit;
}

struct Case
{
    const char* name;
    Sides sides;
    Vector3 start, end;
    float fatness, radius;
    bool hit;
    float t;
    Vector3 normal;
    float b1, b2;
};

const float Rim = std::sqrt(0.25f - 0.08f); // height over a vertex at distance sqrt(0.08)

const Case Cases[] = {
    {"thin face",
     OneSided,
     {0.25f, 0.25f, 1},
     {0.25f, 0.25f, -1},
     0,
     0,
     true,
     0.5f,
     {0, 0, 1},
     0.25f,
     0.25f},
    {"thin from behind", OneSided, {0.25f, 0.25f, -1}, {0.25f, 0.25f, 1}, 0, 0, false, 0, {}, 0, 0},
    {"thin just outside an edge",
     OneSided,
     {0.5f, -0.0004f, 1},
     {0.5f, -0.0004f, -1},
     0,
     0,
     true,
     0.5f,
     {0, 0, 1},
     0.5f,
     -0.0004f},
    {"thin farther outside",
     OneSided,
     {0.5f, -0.001f, 1},
     {0.5f, -0.001f, -1},
     0,
     0,
     false,
     0,
     {},
     0,
     0},
    {"thin ending on the plane",
     OneSided,
     {0.25f, 0.25f, 1},
     {0.25f, 0.25f, 0},
     0,
     0,
     false,
     0,
     {},
     0,
     0},
    {"thin starting on the plane",
     OneSided,
     {0.25f, 0.25f, 0},
     {0.25f, 0.25f, -1},
     0,
     0,
     false,
     0,
     {},
     0,
     0},
    {"fat face",
     OneSided,
     {0.25f, 0.25f, 2},
     {0.25f, 0.25f, -2},
     0.5f,
     0,
     true,
     0.375f,
     {0, 0, 1},
     0.25f,
     0.25f},
    {"fat face split radius",
     OneSided,
     {0.25f, 0.25f, 2},
     {0.25f, 0.25f, -2},
     0.25f,
     0.25f,
     true,
     0.375f,
     {0, 0, 1},
     0.25f,
     0.25f},
    {"fat from behind",
     OneSided,
     {0.25f, 0.25f, -2},
     {0.25f, 0.25f, 2},
     0.5f,
     0,
     false,
     0,
     {},
     0,
     0},
    {"fat start inside",
     OneSided,
     {0.25f, 0.25f, 0.3f},
     {0.25f, 0.25f, -2},
     0.5f,
     0,
     true,
     0,
     {0, 0, 1},
     0.25f,
     0.25f},
    {"fat beside edge 0.4",
     OneSided,
     {0.5f, -0.4f, 2},
     {0.5f, -0.4f, -2},
     0.5f,
     0,
     true,
     0.425f,
     {0, -0.8f, 0.6f},
     0.5f,
     0},
    {"fat beside edge 0.6",
     OneSided,
     {0.5f, -0.6f, 2},
     {0.5f, -0.6f, -2},
     0.5f,
     0,
     false,
     0,
     {},
     0,
     0},
    {"fat acute corner",
     OneSided,
     {1.2f, -0.2f, 2},
     {1.2f, -0.2f, -2},
     0.5f,
     0,
     true,
     (2 - Rim) / 4,
     {0.4f, -0.4f, 2 * Rim},
     1,
     0},
    {"fat right corner",
     OneSided,
     {-0.2f, -0.2f, 2},
     {-0.2f, -0.2f, -2},
     0.5f,
     0,
     true,
     (2 - Rim) / 4,
     {-0.4f, -0.4f, 2 * Rim},
     0,
     0},
    {"thin from below",
     TwoSided,
     {0.25f, 0.25f, -1},
     {0.25f, 0.25f, 1},
     0,
     0,
     true,
     0.5f,
     {0, 0, -1},
     0.25f,
     0.25f},
    {"thin from above",
     TwoSided,
     {0.25f, 0.25f, 1},
     {0.25f, 0.25f, -1},
     0,
     0,
     true,
     0.5f,
     {0, 0, 1},
     0.25f,
     0.25f},
    {"thin in the plane", TwoSided, {-1, 0.25f, 0}, {2, 0.25f, 0}, 0, 0, false, 0, {}, 0, 0},
    {"thin just outside an edge",
     TwoSided,
     {0.5f, -0.0004f, -1},
     {0.5f, -0.0004f, 1},
     0,
     0,
     true,
     0.5f,
     {0, 0, -1},
     0.5f,
     -0.0004f},
    {"thin farther outside",
     TwoSided,
     {0.5f, -0.001f, -1},
     {0.5f, -0.001f, 1},
     0,
     0,
     false,
     0,
     {},
     0,
     0},
    {"thin ending on the plane",
     TwoSided,
     {0.25f, 0.25f, -1},
     {0.25f, 0.25f, 0},
     0,
     0,
     false,
     0,
     {},
     0,
     0},
    {"fat from below",
     TwoSided,
     {0.25f, 0.25f, -2},
     {0.25f, 0.25f, 2},
     0.5f,
     0,
     true,
     0.375f,
     {0, 0, -1},
     0.25f,
     0.25f},
    {"fat start at the offset plane",
     TwoSided,
     {0.25f, 0.25f, 0.5f},
     {0.25f, 0.25f, 3},
     0.5f,
     0,
     true,
     0,
     {0, 0, 1},
     0.25f,
     0.25f},
    {"fat ending on the offset plane",
     TwoSided,
     {0.25f, 0.25f, 2.5f},
     {0.25f, 0.25f, 0.5f},
     0.25f,
     0.25f,
     true,
     1,
     {0, 0, 1},
     0.25f,
     0.25f},
    {"fat ending short of it",
     TwoSided,
     {0.25f, 0.25f, 2.5f},
     {0.25f, 0.25f, 0.5001f},
     0.25f,
     0.25f,
     false,
     0,
     {},
     0,
     0},
    {"fat beside edge from below",
     TwoSided,
     {0.5f, -0.4f, -2},
     {0.5f, -0.4f, 2},
     0.5f,
     0,
     true,
     0.425f,
     {0, -0.8f, -0.6f},
     0.5f,
     0},
    {"fat beside the long edge",
     TwoSided,
     {0.8f, 0.8f, 2},
     {0.8f, 0.8f, -2},
     0.5f,
     0,
     true,
     (2 - std::sqrt(0.25f - 0.18f)) / 4,
     {0.6f, 0.6f, 2 * std::sqrt(0.25f - 0.18f)},
     0.5f,
     0.5f},
    {"fat acute corner",
     TwoSided,
     {1.2f, -0.2f, -2},
     {1.2f, -0.2f, 2},
     0.5f,
     0,
     true,
     (2 - Rim) / 4,
     {0.4f, -0.4f, -2 * Rim},
     1,
     0},
    {"fat right corner",
     TwoSided,
     {-0.2f, -0.2f, 2},
     {-0.2f, -0.2f, -2},
     0.5f,
     0,
     true,
     (2 - Rim) / 4,
     {-0.4f, -0.4f, 2 * Rim},
     0,
     0},
    {"fat passing the corner",
     TwoSided,
     {-0.5f, -0.5f, 2},
     {-0.5f, -0.5f, -2},
     0.5f,
     0,
     false,
     0,
     {},
     0,
     0},
};

TEST(TriangleLineKernels, WorkedExamples)
{
    for (const Case& c : Cases)
    {
        SCOPED_TRACE(c.name);
        int answer = -1;
        const LineSegmentHit hit = RunKernel(c.sides, c.start, c.end, c.fatness, c.radius, &answer);
        EXPECT_EQ(answer, c.hit ? 1 : 0);
        if (!c.hit)
        {
            // A miss writes the front normal and zeroes the rest.
            ExpectVector(hit.normal, 0, 0, 1, 1e-6f);
            EXPECT_EQ(hit.t, 0.0f);
            ExpectZero(hit.position);
            ExpectZero(hit.feature);
            continue;
        }
        EXPECT_NEAR(hit.t, c.t, 1e-5f);
        ExpectVector(hit.normal, c.normal.X(), c.normal.Y(), c.normal.Z(), 1e-4f);
        EXPECT_NEAR(hit.feature.X(), c.b1, 1e-4f);
        EXPECT_NEAR(hit.feature.Y(), c.b2, 1e-4f);
        // The position lies on the fat line's surface: its centre minus fatness times the normal.
        const float t = hit.t;
        ExpectVector(
            hit.position, c.start.X() + t * (c.end.X() - c.start.X()) - c.fatness * hit.normal.X(),
            c.start.Y() + t * (c.end.Y() - c.start.Y()) - c.fatness * hit.normal.Y(),
            c.start.Z() + t * (c.end.Z() - c.start.Z()) - c.fatness * hit.normal.Z(), 1e-4f);
    }
}

TEST(TriangleLineKernels, FeatureCarriesTheSquaredDistanceTerm)
{
    int answer = 0;
    // Fatness 0.25 and rounding 0.25: the fat line's surface touches the rounded triangle's
    // surface, 0.25 above the core point, so the term (radius - x)^2 is 0.
    LineSegmentHit hit =
        RunKernel(TwoSided, {0.25f, 0.25f, 2}, {0.25f, 0.25f, -2}, 0.25f, 0.25f, &answer);
    ASSERT_EQ(answer, 1);
    EXPECT_NEAR(hit.feature.Z(), 0.0f, 1e-10f);
    EXPECT_EQ(hit.feature.Z(), hit.feature.W());
    // All of the radius on the fat line: the touching point is the core point, x = 0.
    hit = RunKernel(TwoSided, {0.25f, 0.25f, 2}, {0.25f, 0.25f, -2}, 0.5f, 0.0f, &answer);
    ASSERT_EQ(answer, 1);
    EXPECT_NEAR(hit.feature.Z(), 0.0f, 1e-10f);
    // All of it on the triangle: the touching point lies 0.5 above, x = 0.5.
    hit = RunKernel(TwoSided, {0.25f, 0.25f, 2}, {0.25f, 0.25f, -2}, 0.0f, 0.5f, &answer);
    ASSERT_EQ(answer, 1);
    EXPECT_NEAR(hit.feature.Z(), 0.0f, 1e-10f);
    EXPECT_NEAR(hit.position.Z(), 0.5f, 1e-5f);
}

TEST(TriangleLineKernels, TriangleVolumeChoosesTheKernelByItsFlag)
{
    RegisterVolumeTypes();
    TriangleVolume triangle(V0, V1, V2, 0.0f);
    const Vector3 below(0.25f, 0.25f, -1), above(0.25f, 0.25f, 1);
    LineSegmentHit hit = Poisoned();
    ASSERT_TRUE(triangle.IntersectLineSegment(&below, &above, nullptr, &hit, 0.0f));
    EXPECT_EQ(hit.volume, &triangle);
    ExpectVector(hit.normal, 0, 0, -1);
    triangle.SetFlags(triangle.GetFlags() | VolumeFlag_OneSided);
    hit = Poisoned();
    EXPECT_FALSE(triangle.IntersectLineSegment(&below, &above, nullptr, &hit, 0.0f));
    EXPECT_EQ(hit.volume, &triangle);
    ExpectVector(hit.normal, 0, 0, 1, 1e-6f);
    EXPECT_TRUE(triangle.IntersectLineSegment(&above, &below, nullptr, &hit, 0.0f));
    EXPECT_NEAR(hit.t, 0.5f, 1e-6f);
}

TEST(TriangleLineKernels, DegenerateInputsMiss)
{
    const float nan = std::nanf("");
    const Vector3 points[][2] = {{{0.25f, 0.25f, 1}, {0.25f, 0.25f, 1}},
                                 {{nan, 0.25f, 1}, {0.25f, 0.25f, -1}},
                                 {{0.25f, 0.25f, 1}, {0.25f, nan, -1}}};
    for (Sides sides : {OneSided, TwoSided})
        for (float r : {0.0f, 0.5f})
            for (const auto& p : points)
            {
                int answer = -1;
                RunKernel(sides, p[0], p[1], r, 0.0f, &answer);
                EXPECT_EQ(answer, 0) << sides << " " << r;
            }
    // A triangle without area.
    const Vector3 a(0, 0, 0), b(1, 0, 0), start(0.5f, 0, 1), delta(0, 0, -2);
    for (float r : {0.0f, 0.5f})
    {
        LineSegmentHit hit = Poisoned();
        EXPECT_EQ(IntersectFatLineTriangleOneSided(&hit, &start, &delta, &a, &b, &b, r, 0.0f), 0);
    }
}

} // namespace
