// The triangle feature-walk line test and its closest-point regions on the triangle (0,0,0),
// (1,0,0), (0,1,0) with normal +z.
#include "External/Qv/Collision/linetests/TriangleWalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace zw::collision
{
namespace
{

constexpr float Tol = 1e-4f;
const Vector3 V0(0, 0, 0), V1(1, 0, 0), V2(0, 1, 0);

void ExpectVector(const Vector3& v, float x, float y, float z, float w, const char* what)
{
    EXPECT_NEAR(v.X(), x, Tol) << what;
    EXPECT_NEAR(v.Y(), y, Tol) << what;
    EXPECT_NEAR(v.Z(), z, Tol) << what;
    EXPECT_NEAR(v.W(), w, Tol) << what;
}

TEST(TriangleWalk, ClosestPointRegions)
{
    const struct
    {
        Vector3 p;
        int32_t region;
        float g, h;
    } cases[] = {
        {Vector3(0.2f, 0.2f, 5), TriangleRegion_Interior, 0.2f, 0.2f},
        {Vector3(2, -1, 0), TriangleRegion_Vertex1, 1, 0},
        {Vector3(1, 1, 0), TriangleRegion_Edge12, 0.5f, 0.5f},
        {Vector3(-1, 0.5f, 0), TriangleRegion_Edge02, 0, 0.5f},
        {Vector3(-1, -1, 3), TriangleRegion_Vertex0, 0, 0},
        {Vector3(-1, 2, 0), TriangleRegion_Vertex2, 0, 1},
        {Vector3(0.5f, -2, 1), TriangleRegion_Edge01, 0.5f, 0},
    };
    for (const auto& c : cases)
    {
        Vector3 point;
        float g = -1, h = -1;
        EXPECT_EQ(ClosestPointOnTriangleRegion(&point, &g, &h, &c.p, &V0, &V1, &V2), c.region);
        EXPECT_NEAR(g, c.g, Tol);
        EXPECT_NEAR(h, c.h, Tol);
        EXPECT_NEAR(point.X(), c.g, Tol);
        EXPECT_NEAR(point.Y(), c.h, Tol);
        EXPECT_NEAR(point.Z(), 0.0f, Tol);
    }
}

TEST(TriangleWalk, DegenerateTriangleTakesItsLongestEdge)
{
    // All three on one line: the nearest point lies on the line's span.
    const Vector3 a(0, 0, 0), b(2, 0, 0), c(1, 0, 0), p(1.5f, 1, 0);
    Vector3 point;
    float g, h;
    ClosestPointOnTriangleRegion(&point, &g, &h, &p, &a, &b, &c);
    EXPECT_TRUE(std::isfinite(point.X()));
    EXPECT_NEAR(point.Y(), 0.0f, Tol);
}

LineSegmentHit Fresh()
{
    LineSegmentHit hit{};
    hit.normal = Vector3(0, 0, 1);
    hit.position = Vector3(9, 9, 9);
    hit.feature = Vector3(9, 9, 9, 9);
    hit.t = -1.0f;
    return hit;
}

TEST(TriangleWalk, FaceHitThroughTheOffsetPlane)
{
    LineSegmentHit hit = Fresh();
    const Vector3 s(0.25f, 0.25f, 2), d(0, 0, -4);
    const VecFloat r(0.5f);
    ASSERT_EQ(IntersectFatLineTriangleWalk(&hit, &s, &d, &V0, &V1, &V2, &r), 1);
    EXPECT_NEAR(hit.t, 0.375f, Tol);
    ExpectVector(hit.position, 0.25f, 0.25f, 0.5f, 0, "position");
    ExpectVector(hit.normal, 0, 0, 1, 0, "normal");
    ExpectVector(hit.feature, 0.25f, 0.25f, 0, 0.25f, "feature");
}

TEST(TriangleWalk, FaceHitFromBehindTurnsTheNormal)
{
    LineSegmentHit hit = Fresh();
    const Vector3 s(0.25f, 0.25f, -2), d(0, 0, 4);
    const VecFloat r(0.5f);
    ASSERT_EQ(IntersectFatLineTriangleWalk(&hit, &s, &d, &V0, &V1, &V2, &r), 1);
    EXPECT_NEAR(hit.t, 0.375f, Tol);
    ExpectVector(hit.normal, 0, 0, -1, 0, "normal");
}

TEST(TriangleWalk, StartWithinReach)
{
    LineSegmentHit hit = Fresh();
    const Vector3 s(0.25f, 0.25f, 0.3f), d(0, 0, -1);
    const VecFloat r(0.5f);
    ASSERT_EQ(IntersectFatLineTriangleWalk(&hit, &s, &d, &V0, &V1, &V2, &r), 1);
    EXPECT_EQ(hit.t, 0.0f);
    ExpectVector(hit.position, 0.25f, 0.25f, 0.3f, 0, "position");
    ExpectVector(hit.normal, 0, 0, 1, 0, "normal");
    ExpectVector(hit.feature, 0.25f, 0.25f, 0.16f, 0.25f, "feature");
}

TEST(TriangleWalk, WalkEndsOnAVertexWithItsFeatureWord)
{
    LineSegmentHit hit = Fresh();
    const Vector3 s(1.3f, -0.3f, 2), d(0, 0, -4);
    const VecFloat r(0.5f);
    uint32_t tests = 0;
    ASSERT_EQ(IntersectFatLineTriangleWalk(&hit, &s, &d, &V0, &V1, &V2, &r, &tests), 1);
    const float root = std::sqrt(0.07f);
    EXPECT_NEAR(hit.t, (2.0f - root) / 4.0f, Tol);
    ExpectVector(hit.position, 1.3f, -0.3f, root, 0, "position");
    ExpectVector(hit.normal, 0.6f, -0.6f, 2.0f * root, 0, "normal");
    ExpectVector(hit.feature, 1, 0, 0, 1, "feature");
    EXPECT_EQ(tests, 1u);
}

TEST(TriangleWalk, EdgeHitGivesTheEdgeWeights)
{
    // Down past the middle of edge V1-V2, outside the face.
    LineSegmentHit hit = Fresh();
    const Vector3 s(0.7f, 0.7f, 2), d(0, 0, -4);
    const VecFloat r(0.5f);
    ASSERT_EQ(IntersectFatLineTriangleWalk(&hit, &s, &d, &V0, &V1, &V2, &r), 1);
    // The centre is sqrt(0.08) from the edge line across, so it meets the cylinder at
    // z = sqrt(0.25 - 0.08).
    const float z = std::sqrt(0.17f);
    EXPECT_NEAR(hit.position.Z(), z, Tol);
    EXPECT_NEAR(hit.t, (2.0f - z) / 4.0f, Tol);
    ExpectVector(hit.feature, 0.5f, 0.5f, 0, 0.5f, "feature");
    const float across = 0.2f; // sqrt(0.08) along (1, 1)/sqrt(2)
    ExpectVector(hit.normal, across / 0.5f, across / 0.5f, z / 0.5f, 0, "normal");
}

TEST(TriangleWalk, CrossingTiedWithTheSphereHitIsTaken)
{
    // Along -x at height R past V1: the path grazes V1's sphere at x = 1, exactly where it crosses
    // V1's planes towards both other vertices. The crossings win the tie (the later-tested one,
    // towards V2, over the earlier), so the walk moves on to edge V1-V2, which the path leaves
    // behind: a miss with t at the crossing rather than the grazing hit.
    LineSegmentHit hit = Fresh();
    const Vector3 s(1.5f, 0, 0.5f), d(-1, 0, 0);
    const VecFloat r(0.5f);
    uint32_t tests = 0;
    EXPECT_EQ(IntersectFatLineTriangleWalk(&hit, &s, &d, &V0, &V1, &V2, &r, &tests), 0);
    EXPECT_EQ(tests, 2u);
    EXPECT_NEAR(hit.t, 0.5f, Tol);
    ExpectVector(hit.position, 9, 9, 9, 0, "position");
}

TEST(TriangleWalk, MissesLeaveTheRecord)
{
    const VecFloat r(0.5f);
    const struct
    {
        Vector3 s, d;
    } cases[] = {
        {Vector3(3, 3, 2), Vector3(0, 0, -4)},         // beside the triangle
        {Vector3(0.25f, 0.25f, 5), Vector3(0, 0, 1)},  // moving away
        {Vector3(0.25f, 0.25f, 5), Vector3(0, 0, -1)}, // stopping short
    };
    for (const auto& c : cases)
    {
        LineSegmentHit hit = Fresh();
        EXPECT_EQ(IntersectFatLineTriangleWalk(&hit, &c.s, &c.d, &V0, &V1, &V2, &r), 0);
        ExpectVector(hit.position, 9, 9, 9, 0, "position");
        ExpectVector(hit.feature, 9, 9, 9, 9, "feature");
        ExpectVector(hit.normal, 0, 0, 1, 0, "normal");
    }
}

// Random searches over paths near the triangle, for the walk's longer cases.
struct WalkCase
{
    Vector3 s, d;
};

template <typename Predicate> bool FindWalk(Predicate wanted, WalkCase* found, float radius)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> pos(-1.5f, 2.5f), dir(-3.0f, 3.0f);
    const VecFloat r(radius);
    for (int i = 0; i < 2000000; ++i)
    {
        const WalkCase c{Vector3(pos(rng), pos(rng), pos(rng) * 0.5f),
                         Vector3(dir(rng), dir(rng), dir(rng) * 0.3f)};
        LineSegmentHit hit = Fresh();
        uint32_t tests = 0;
        const int32_t answer =
            IntersectFatLineTriangleWalk(&hit, &c.s, &c.d, &V0, &V1, &V2, &r, &tests);
        if (wanted(answer, tests, hit))
        {
            *found = c;
            return true;
        }
    }
    return false;
}

TEST(TriangleWalk, MissAfterAChangeOfFeatureKeepsTheLastCrossing)
{
    WalkCase c;
    ASSERT_TRUE(FindWalk([](int32_t answer, uint32_t tests, const LineSegmentHit& hit)
                         { return answer == 0 && tests >= 2 && hit.t > 0.0f; },
                         &c, 0.3f));
    LineSegmentHit hit = Fresh();
    const VecFloat r(0.3f);
    EXPECT_EQ(IntersectFatLineTriangleWalk(&hit, &c.s, &c.d, &V0, &V1, &V2, &r), 0);
    EXPECT_GT(hit.t, 0.0f);
    EXPECT_LE(hit.t, 1.0f);
    ExpectVector(hit.position, 9, 9, 9, 0, "position");
}

TEST(TriangleWalk, LongestWalkMissesWithTheLastCrossing)
{
    // A flat path past a thin triangle that changes feature four times and misses in its fifth
    // feature test (a straight path meets at most five of a triangle's outer regions, so the walk
    // never has to go on after a fifth test).
    const Vector3 v2(0x1.6fe79p-2f, 0x1.6a59a8p-14f, 0);
    const Vector3 s(0x1.f1302cp+0f, 0x1.be63fcp+0f, 0x1.f4d7d4p-6f);
    const Vector3 d(-0x1.7a249p+1f, -0x1.4712e4p+0f, -0x1.36e91ep-13f);
    const VecFloat r(0x1.2755aap-2f);
    LineSegmentHit hit = Fresh();
    uint32_t tests = 0;
    EXPECT_EQ(IntersectFatLineTriangleWalk(&hit, &s, &d, &V0, &V1, &v2, &r, &tests), 0);
    EXPECT_EQ(tests, 5u);
    EXPECT_NEAR(hit.t, 0.657481f, 1e-5f);
    ExpectVector(hit.position, 9, 9, 9, 0, "position");
    ExpectVector(hit.feature, 9, 9, 9, 9, "feature");
    ExpectVector(hit.normal, 0, 0, 1, 0, "normal");
}

} // namespace
} // namespace zw::collision
