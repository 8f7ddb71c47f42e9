// The triangle-triangle contact kernel on worked pairs: faces over faces, a vertex-edge pair,
// pairs out of reach, coplanar overlaps, degenerate triangles and random pairs.
#include "External/Qv/Collision/kernels/TriangleTriangleContact.h"

#include "KernelTestSupport.h"

#include <cmath>
#include <random>

namespace zw::collision
{
namespace
{

using test::ExpectVector;
using test::Sink;

const VecFloat Zero(0.0f), Cosine(0.99f), MinDistance(1e-8f);

int32_t Contact(Sink& s, const Vector3 a[3], float ra, const Vector3 b[3], float rb,
                float tolerance = 0.0f)
{
    const VecFloat radiusA(ra), radiusB(rb), tol(tolerance);
    return TriangleTriangleContact(&s.out, &a[0], &a[1], &a[2], &radiusA, &b[0], &b[1], &b[2],
                                   &radiusB, &tol, &Cosine, &MinDistance);
}

const Vector3 BigB[3] = {Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0)};

TEST(TriangleTriangleContact, FaceOverFace)
{
    const Vector3 a[3] = {Vector3(0.2f, 0.2f, 0.5f), Vector3(1.2f, 0.2f, 0.5f),
                          Vector3(0.2f, 1.2f, 0.5f)};
    Sink s;
    EXPECT_EQ(Contact(s, a, 0.3f, BigB, 0.3f), 1);
    ExpectVector(s.normal, 0, 0, 1, "normal");
    ASSERT_EQ(s.Count(), 3u);
    bool under[3] = {false, false, false};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(s.onA[i].Z(), 0.2f, 1e-4f);
        EXPECT_NEAR(s.onB[i].Z(), 0.3f, 1e-4f);
        EXPECT_NEAR(s.onA[i].X(), s.onB[i].X(), 1e-4f);
        for (int k = 0; k < 3; ++k)
        {
            if (std::fabs(s.onA[i].X() - a[k].X()) < 1e-4f &&
                std::fabs(s.onA[i].Y() - a[k].Y()) < 1e-4f)
                under[k] = true;
        }
    }
    EXPECT_TRUE(under[0] && under[1] && under[2]);

    // Out of reach: nothing at all, not even the normal.
    Sink far;
    EXPECT_EQ(Contact(far, a, 0.2f, BigB, 0.2f), 1);
    EXPECT_EQ(far.Count(), 0u);
    EXPECT_TRUE(far.NormalUntouched());
    // The tolerance brings it back in reach.
    Sink tolerant;
    Contact(tolerant, a, 0.2f, BigB, 0.2f, 0.2f);
    EXPECT_EQ(tolerant.Count(), 3u);
}

TEST(TriangleTriangleContact, EdgesSideBySideGiveTheDiagonalNormal)
{
    const Vector3 a[3] = {Vector3(-0.3f, -0.5f, 0.3f), Vector3(-0.3f, 0.5f, 0.3f),
                          Vector3(-1.3f, 0, 0.3f)};
    Sink s;
    Contact(s, a, 0.25f, BigB, 0.25f);
    const float h = std::sqrt(0.5f);
    ExpectVector(s.normal, -h, 0, h, "normal", 1e-3f);
    ASSERT_EQ(s.Count(), 2u);
    float ys[2];
    for (uint32_t i = 0; i < 2; ++i)
    {
        // Points on A's edge and on B's edge along y, moved by 0.25 along the normal.
        EXPECT_NEAR(s.onA[i].X(), -0.3f + 0.25f * h, 1e-3f);
        EXPECT_NEAR(s.onA[i].Z(), 0.3f - 0.25f * h, 1e-3f);
        EXPECT_NEAR(s.onB[i].X(), -0.25f * h, 1e-3f);
        EXPECT_NEAR(s.onB[i].Z(), 0.25f * h, 1e-3f);
        EXPECT_NEAR(s.onA[i].Y(), s.onB[i].Y(), 1e-4f);
        ys[i] = s.onA[i].Y();
    }
    EXPECT_NEAR(std::min(ys[0], ys[1]), 0.0f, 1e-4f);
    EXPECT_NEAR(std::max(ys[0], ys[1]), 0.5f, 1e-4f);
}

TEST(TriangleTriangleContact, VertexBesideAnEdgeGivesTheExactDistance)
{
    // B's vertex (0.5, -0.3, -0.1) beside A's edge along x, B reaching away from A.
    const Vector3 a[3] = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};
    const Vector3 b[3] = {Vector3(0.5f, -0.3f, -0.1f), Vector3(0.4f, -1.5f, -0.6f),
                          Vector3(1.2f, -1.2f, -0.4f)};
    Sink s;
    Contact(s, a, 0.2f, b, 0.2f);
    const float l = std::sqrt(0.1f);
    ASSERT_GE(s.Count(), 1u);
    ExpectVector(s.normal, 0, 0.3f / l, 0.1f / l, "normal", 1e-3f);
    // The gap between the written points is the exact distance less both radii.
    const float gap =
        (s.onA[0].Y() - s.onB[0].Y()) * 0.3f / l + (s.onA[0].Z() - s.onB[0].Z()) * 0.1f / l;
    EXPECT_NEAR(gap, l - 0.4f, 1e-3f);
}

TEST(TriangleTriangleContact, CoplanarOverlapGivesTheOverlapPolygon)
{
    // Two triangles forming a six-pointed star, A a hair above B.
    Vector3 a[3], b[3];
    for (int i = 0; i < 3; ++i)
    {
        const float t = 6.2831853f * float(i) / 3.0f;
        a[i] = Vector3(std::cos(t), std::sin(t), 0.01f);
        b[i] = Vector3(std::cos(t + 3.14159265f), std::sin(t + 3.14159265f), 0.0f);
    }
    Sink s;
    Contact(s, a, 0.1f, b, 0.1f);
    ExpectVector(s.normal, 0, 0, 1, "normal", 1e-3f);
    EXPECT_EQ(s.Count(), 6u);
}

TEST(TriangleTriangleContact, RefusedNormalWritesNoContacts)
{
    // A is the one-sided mesh triangle with front +z; B lies behind it, so the normal +z is
    // refused: the normal slot is written, no contact is counted.
    const Vector3 a[3] = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};
    const Vector3 b[3] = {Vector3(-1, -1, -0.5f), Vector3(3, -1, -0.5f), Vector3(-1, 3, -0.5f)};
    const WorldPrimitive triangle = test::RefusingTriangle();
    const VecFloat r(0.3f);
    Sink s;
    s.out.SetTriangleFilterA(&triangle, &r);
    EXPECT_EQ(Contact(s, a, 0.3f, b, 0.3f), 1);
    EXPECT_EQ(s.Count(), 0u);
    ExpectVector(s.normal, 0, 0, 1, "stored normal");
}

TEST(TriangleTriangleContact, DegenerateTrianglesWriteNothing)
{
    // Zero area (collinear, or a point): no finite normal, so no contact and no normal.
    const Vector3 line[3] = {Vector3(0.2f, 0.2f, 0.4f), Vector3(0.6f, 0.2f, 0.4f),
                             Vector3(1.0f, 0.2f, 0.4f)};
    const Vector3 point[3] = {Vector3(0.3f, 0.3f, 0.4f), Vector3(0.3f, 0.3f, 0.4f),
                              Vector3(0.3f, 0.3f, 0.4f)};
    for (const Vector3* a : {line, point})
    {
        Sink s;
        EXPECT_EQ(Contact(s, a, 0.3f, BigB, 0.3f), 1);
        test::ExpectNothingNonFinite(s, "degenerate A");
        Sink t;
        EXPECT_EQ(Contact(t, BigB, 0.3f, a, 0.3f), 1);
        test::ExpectNothingNonFinite(t, "degenerate B");
    }
    for (const Vector3* a : {point})
    {
        Sink s;
        Contact(s, a, 0.3f, a, 0.3f);
        EXPECT_EQ(s.Count(), 0u);
        EXPECT_TRUE(s.NormalUntouched());
    }
}

TEST(TriangleTriangleContact, RandomPairsStayWithinSixFiniteContacts)
{
    std::mt19937 rng(127);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    for (int i = 0; i < 3000; ++i)
    {
        Vector3 a[3], b[3];
        for (int k = 0; k < 3; ++k)
        {
            a[k] = Vector3(coordinate(rng), coordinate(rng), coordinate(rng) + 0.3f);
            b[k] = Vector3(coordinate(rng), coordinate(rng), coordinate(rng) - 0.3f);
        }
        Sink s;
        EXPECT_EQ(Contact(s, a, 0.1f, b, 0.1f), 1);
        EXPECT_LE(s.Count(), 6u);
        test::ExpectNothingNonFinite(s, "random pair");
    }
}

} // namespace
} // namespace zw::collision
