#include "Engine/Physics/Math/LineGeometry.h"

#include "Engine/Core/Math/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace km;

namespace
{

Vec4 v4(float x, float y, float z)
{
    return {x, y, z, 0.0f};
}

// The plane y = 0 with its normal up: side(p) = p.y.
const Vec4 kGround = {0.0f, 1.0f, 0.0f, 0.0f};

} // namespace

TEST(PlaneCrossing, FromFrontWorkedExample)
{
    // Side +1 to side -3 against the normal: t = 0.25, value -|m| * 0.75.
    const Vec4 p0 = v4(2, 1, 0), p1 = v4(2, -3, 0), m = v4(0, -4, 0);
    Vec4 hit{};
    float value = 0;
    ASSERT_TRUE(crossPlaneFromFront(p0, p1, m, kGround, hit, value));
    EXPECT_FLOAT_EQ(value, -4.0f * 0.75f);
    EXPECT_FLOAT_EQ(hit.y, 0.0f);
    EXPECT_FLOAT_EQ(hit.x, 2.0f);

    float t = 7;
    ASSERT_TRUE(crossPlaneFromFrontParam(p0, p1, m, kGround, hit, t));
    EXPECT_FLOAT_EQ(t, 0.25f);
    ASSERT_TRUE(crossPlaneEitherWay(p0, p1, m, kGround, hit, value));
    EXPECT_FLOAT_EQ(value, -3.0f);
    EXPECT_TRUE(crossPlane(p0, p1, m, kGround, hit));
    EXPECT_FALSE(crossPlaneFromBack(p0, p1, m, kGround, hit, value));
}

TEST(PlaneCrossing, FromBackGivesMinusLengthTimesT)
{
    const Vec4 p0 = v4(0, -1, 0), p1 = v4(0, 3, 0), m = v4(0, 4, 0);
    Vec4 hit{};
    float value = 0;
    ASSERT_TRUE(crossPlaneFromBack(p0, p1, m, kGround, hit, value));
    EXPECT_FLOAT_EQ(value, -4.0f * 0.25f);
    ASSERT_TRUE(crossPlaneEitherWay(p0, p1, m, kGround, hit, value));
    EXPECT_FLOAT_EQ(value, -1.0f);
    EXPECT_FALSE(crossPlaneFromFront(p0, p1, m, kGround, hit, value));
}

TEST(PlaneCrossing, NoCrossingCases)
{
    struct Case
    {
        Vec4 p0, p1, m;
    };
    const Case cases[] = {
        {v4(0, 1, 0), v4(0, 2, 0), v4(0, -1, 0)},  // same side, moving towards
        {v4(0, 2, 0), v4(0, 1, 0), v4(0, -1, 0)},  // same side
        {v4(0, -1, 0), v4(0, 1, 0), v4(1, 0, 0)},  // parallel motion (dot 0)
        {v4(0, 1, 0), v4(0, -1, 0), v4(0, 2, 0)},  // motion away from the front
        {v4(0, 0, 0), v4(0, -1, 0), v4(0, -1, 0)}, // starting on the plane: product 0
    };
    for (const Case& c : cases)
    {
        Vec4 hit = v4(9, 9, 9);
        float value = 5.0f;
        EXPECT_FALSE(crossPlaneFromFront(c.p0, c.p1, c.m, kGround, hit, value));
        float t = 5.0f;
        EXPECT_FALSE(crossPlaneFromFrontParam(c.p0, c.p1, c.m, kGround, hit, t));
        EXPECT_EQ(t, 0.0f); // written first, whatever the outcome
    }
    Vec4 hit{};
    float value = 0;
    EXPECT_FALSE(crossPlaneEitherWay(v4(0, -1, 0), v4(0, 1, 0), v4(1, 0, 0), kGround, hit, value));
    EXPECT_FALSE(crossPlane(v4(0, -1, 0), v4(0, 1, 0), v4(1, 0, 0), kGround, hit));
}

TEST(Projection, AxisRayAndSegment)
{
    Vec4 out{};
    float t = 0;
    projectOnAxis(out, v4(3, 4, 0), v4(2, 0, 0), &t);
    EXPECT_FLOAT_EQ(t, 1.5f);
    EXPECT_FLOAT_EQ(out.x, 3.0f);
    EXPECT_FLOAT_EQ(out.y, 0.0f);

    closestPointOnRay(out, v4(-5, 1, 0), v4(1, 0, 0), v4(1, 0, 0), &t);
    EXPECT_LT(t, 0.0f);
    EXPECT_FLOAT_EQ(out.x, 1.0f);
    closestPointOnRay(out, v4(4, 1, 0), v4(1, 0, 0), v4(1, 0, 0), nullptr);
    EXPECT_FLOAT_EQ(out.x, 4.0f);

    // Behind the start: the start and t < 0; beyond the end: the end.
    closestPointOnSegment(out, v4(-1, 2, 0), v4(0, 0, 0), v4(2, 0, 0), &t);
    EXPECT_LT(t, 0.0f);
    EXPECT_FLOAT_EQ(out.x, 0.0f);
    closestPointOnSegment(out, v4(5, 2, 0), v4(0, 0, 0), v4(2, 0, 0), &t);
    EXPECT_GT(t, 1.0f);
    EXPECT_FLOAT_EQ(out.x, 2.0f);
    closestPointOnSegment(out, v4(1.5f, 2, 0), v4(0, 0, 0), v4(2, 0, 0), &t);
    EXPECT_FLOAT_EQ(t, 0.75f);
    EXPECT_FLOAT_EQ(out.x, 1.5f);

    closestPointOnUnitLine(out, v4(0, 1, 0), v4(0, 0, 1), v4(3, 5, 7));
    EXPECT_FLOAT_EQ(out.x, 0.0f);
    EXPECT_FLOAT_EQ(out.y, 1.0f);
    EXPECT_FLOAT_EQ(out.z, 7.0f);
}

TEST(Distance, ToSegmentIncludingDegenerate)
{
    Vec4 closest{};
    EXPECT_FLOAT_EQ(distanceToSegment(v4(1, 3, 0), v4(0, 0, 0), v4(2, 0, 0), &closest), 3.0f);
    EXPECT_FLOAT_EQ(closest.x, 1.0f);
    EXPECT_FLOAT_EQ(distanceToSegment(v4(-3, 4, 0), v4(0, 0, 0), v4(2, 0, 0), nullptr), 5.0f);
    EXPECT_FLOAT_EQ(distanceToSegment(v4(5, 4, 0), v4(0, 0, 0), v4(2, 0, 0), &closest), 5.0f);
    EXPECT_FLOAT_EQ(closest.x, 2.0f);
    // Start = end: the distance to the start.
    EXPECT_FLOAT_EQ(distanceToSegment(v4(4, 4, 2), v4(1, 0, 2), v4(1, 0, 2), &closest), 5.0f);
    EXPECT_FLOAT_EQ(closest.x, 1.0f);
}

TEST(Distance, SquaredToLineRayAndSegment)
{
    float t = 0;
    EXPECT_FLOAT_EQ(squaredDistanceToLine(v4(-2, 3, 0), v4(0, 0, 0), v4(1, 0, 0), &t), 9.0f);
    EXPECT_FLOAT_EQ(t, -2.0f);
    EXPECT_FLOAT_EQ(squaredDistanceToRay(v4(-2, 3, 0), v4(0, 0, 0), v4(1, 0, 0), &t), 13.0f);
    EXPECT_FLOAT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(squaredDistanceToRay(v4(2, 3, 0), v4(0, 0, 0), v4(1, 0, 0), &t), 9.0f);
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_FLOAT_EQ(squaredDistanceToSegment(v4(4, 3, 0), v4(0, 0, 0), v4(2, 0, 0), &t), 13.0f);
    EXPECT_FLOAT_EQ(t, 1.0f);
}

namespace
{

// Independent oracle: a dense grid over the parameter square in double precision.
double bruteForceSquared(const LineSegment& a, const LineSegment& b)
{
    double best = 1e300;
    const int n = 400;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
        {
            const double s = double(i) / n, t = double(j) / n;
            const double dx = a.base.x + s * a.direction.x - b.base.x - t * b.direction.x;
            const double dy = a.base.y + s * a.direction.y - b.base.y - t * b.direction.y;
            const double dz = a.base.z + s * a.direction.z - b.base.z - t * b.direction.z;
            best = std::min(best, dx * dx + dy * dy + dz * dz);
        }
    return best;
}

} // namespace

TEST(SegmentSegment, ParallelSegmentsGiveTheTrueMinimum)
{
    // Overlapping parallel segments one unit apart.
    const LineSegment a{v4(0, 0, 0), v4(4, 0, 0)};
    const LineSegment b{v4(1, 1, 0), v4(2, 0, 0)};
    float s = -1, t = -1;
    EXPECT_NEAR(segmentSegmentSquaredDistance(a, b, &s, &t), 1.0f, 1e-5f);
    EXPECT_NEAR(segmentSegmentDistance(a, b, nullptr, nullptr), 1.0f, 1e-5f);
    // Disjoint collinear-ish parallel segments: end to start.
    const LineSegment c{v4(10, 1, 0), v4(2, 0, 0)};
    EXPECT_NEAR(segmentSegmentSquaredDistance(a, c, &s, &t), 36.0f + 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_FLOAT_EQ(t, 0.0f);
    // Anti-parallel.
    const LineSegment d{v4(6, 2, 0), v4(-1, 0, 0)};
    EXPECT_NEAR(segmentSegmentSquaredDistance(a, d, nullptr, nullptr), 1.0f + 4.0f, 1e-4f);
}

TEST(SegmentSegment, CrossingAndDegenerateSegments)
{
    const LineSegment a{v4(-1, 0, 0), v4(2, 0, 0)};
    const LineSegment b{v4(0, -1, 2), v4(0, 2, 0)};
    float s = 0, t = 0;
    EXPECT_NEAR(segmentSegmentSquaredDistance(a, b, &s, &t), 4.0f, 1e-5f);
    EXPECT_NEAR(s, 0.5f, 1e-6f);
    EXPECT_NEAR(t, 0.5f, 1e-6f);
    const LineSegment point{v4(5, 3, 0), v4(0, 0, 0)};
    EXPECT_NEAR(segmentSegmentSquaredDistance(a, point, nullptr, nullptr), 16.0f + 9.0f, 1e-4f);
    EXPECT_NEAR(segmentSegmentSquaredDistance(point, point, nullptr, nullptr), 0.0f, 1e-6f);
}

TEST(SegmentSegment, MatchesBruteForceOnRandomSegments)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (int i = 0; i < 40; ++i)
    {
        LineSegment a{v4(u(rng), u(rng), u(rng)), v4(u(rng), u(rng), u(rng))};
        LineSegment b{v4(u(rng), u(rng), u(rng)), v4(u(rng), u(rng), u(rng))};
        if (i % 4 == 0) // nearly parallel
            b.direction = {a.direction.x * 0.5f, a.direction.y * 0.5f, a.direction.z * 0.5f, 0};
        float s = 0, t = 0;
        const float got = segmentSegmentSquaredDistance(a, b, &s, &t);
        const double oracle = bruteForceSquared(a, b);
        EXPECT_LE(got, oracle + 1e-3) << i;
        EXPECT_GE(got, oracle - 0.05 * std::max(1.0, oracle)) << i;
        EXPECT_GE(s, 0.0f);
        EXPECT_LE(s, 1.0f);
        EXPECT_GE(t, 0.0f);
        EXPECT_LE(t, 1.0f);
    }
}

TEST(PivotRotation, PivotStaysAndPointsTurnAboutIt)
{
    LinearTransform m{};
    const Vec3 axis{0, 0, 1, 0}, pivot{1, 1, 0, 0};
    rotationAboutAxisThroughPivot(m, axis, pivot, 3.1415927f / 2.0f);
    const Vec3 p = transformPoint(pivot, m);
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
    // (2, 1) is one unit along +x from the pivot: a quarter turn about z brings it to (1, 2).
    const Vec3 q = transformPoint(Vec3{2, 1, 0, 0}, m);
    EXPECT_NEAR(q.x, 1.0f, 1e-6f);
    EXPECT_NEAR(q.y, 2.0f, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);
}
