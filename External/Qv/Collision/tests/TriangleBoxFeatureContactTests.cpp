// The triangle-box contact by feature cases: the worked placements on a unit box, the pre-test,
// empty clipped pieces and degenerate triangles.
#include "External/Qv/Collision/kernels/TriangleBoxFeatureContact.h"

#include "KernelTestSupport.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using namespace zw::collision;
using namespace zw::collision::test;

struct Params
{
    float triangleRadius = 0.1f, boxRadius = 0.1f, tolerance = 0.0f, k = 0.99f, eps = 1e-12f,
          margin = 0.0f;
};

struct Result
{
    int32_t result;
    bool normalWritten;
    Vector3 normal;
    std::vector<std::pair<Vector3, Vector3>> contacts;
};

Result Feature(Vector3 p0, Vector3 p1, Vector3 p2, const Params& q = {})
{
    Sink s;
    const Vector3 c(0, 0, 0), ax(1, 0, 0), ay(0, 1, 0), az(0, 0, 1);
    const VecFloat h(1.0f), tr(q.triangleRadius), br(q.boxRadius), tol(q.tolerance), k(q.k),
        eps(q.eps), m(q.margin);
    Result r;
    r.result = TriangleBoxFeatureContact(&s.out, &p0, &p1, &p2, &tr, &c, &ax, &ay, &az, &h, &h, &h,
                                         &br, &tol, &k, &eps, &m);
    r.normalWritten = !s.NormalUntouched();
    r.normal = s.normal;
    for (uint32_t i = 0; i < s.Count(); ++i)
        r.contacts.push_back({s.onA[i], s.onB[i]});
    ExpectNothingNonFinite(s, "feature contact");
    return r;
}

TEST(TriangleBoxFeatureContact, FaceOverFace)
{
    const Result r =
        Feature(Vector3(-0.5f, -0.5f, 1.15f), Vector3(0.5f, -0.5f, 1.15f), Vector3(0, 0.5f, 1.15f));
    EXPECT_EQ(r.result, -1);
    ExpectVector(r.normal, 0, 0, 1, "normal");
    ASSERT_EQ(r.contacts.size(), 3u);
    const float xs[3][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0, 0.5f}};
    for (size_t i = 0; i < 3; ++i)
    {
        ExpectVector(r.contacts[i].first, xs[i][0], xs[i][1], 1.05f, "triangle point");
        ExpectVector(r.contacts[i].second, xs[i][0], xs[i][1], 1.1f, "box point");
    }
}

TEST(TriangleBoxFeatureContact, OverhangingFaceGivesSevenContacts)
{
    const Result r =
        Feature(Vector3(-1.5f, -0.2f, 1.1f), Vector3(0.3f, -1.6f, 1.1f), Vector3(1.4f, 1.5f, 1.1f));
    ExpectVector(r.normal, 0, 0, 1, "normal");
    ASSERT_EQ(r.contacts.size(), 7u);
    int onSide[4] = {}; // x = 1, x = -1, y = 1, y = -1
    bool corner = false;
    for (const auto& c : r.contacts)
    {
        const float x = c.second.X(), y = c.second.Y();
        EXPECT_LE(std::fabs(x), 1.0f + 1e-5f);
        EXPECT_LE(std::fabs(y), 1.0f + 1e-5f);
        onSide[0] += std::fabs(x - 1) < 1e-4f;
        onSide[1] += std::fabs(x + 1) < 1e-4f;
        onSide[2] += std::fabs(y - 1) < 1e-4f;
        onSide[3] += std::fabs(y + 1) < 1e-4f;
        corner = corner || (std::fabs(x - 1) < 1e-4f && std::fabs(y - 1) < 1e-4f);
        EXPECT_NEAR(c.first.Z(), 1.0f, 1e-5f);
        EXPECT_NEAR(c.second.Z(), 1.1f, 1e-5f);
    }
    for (int s : onSide)
        EXPECT_GE(s, 1);
    EXPECT_TRUE(corner);
}

TEST(TriangleBoxFeatureContact, EdgeOverFaceWithAndWithoutMargin)
{
    const Vector3 p0(-1.05f, 0, 1.05f), p1(1.05f, 0, 1.05f), p2(0, 0.3f, 2.0f);
    struct Case
    {
        float margin, x;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{0.1f, 1.05f}})
    {
        Params q;
        q.triangleRadius = q.boxRadius = 0.05f;
        q.margin = c.margin;
        const Result r = Feature(p0, p1, p2, q);
        ExpectVector(r.normal, 0, 0, 1, "normal");
        ASSERT_EQ(r.contacts.size(), 2u);
        std::vector<float> xs = {r.contacts[0].second.X(), r.contacts[1].second.X()};
        std::sort(xs.begin(), xs.end());
        EXPECT_NEAR(xs[0], -c.x, 1e-4f);
        EXPECT_NEAR(xs[1], c.x, 1e-4f);
    }
}

TEST(TriangleBoxFeatureContact, CornerEdgeAxisWins)
{
    Params q;
    q.triangleRadius = q.boxRadius = 0.3f;
    const Result r =
        Feature(Vector3(0.3f, 2.3f, 1.3f), Vector3(2.3f, 0.3f, 1.3f), Vector3(2.5f, 2.5f, 3.0f), q);
    const float s = 1.0f / std::sqrt(3.0f);
    ExpectVector(r.normal, s, s, s, "normal", 1e-3f);
    ASSERT_EQ(r.contacts.size(), 1u);
    // The edge point (1.3, 1.3, 1.3) and the corner (1, 1, 1), each moved by its radius.
    ExpectVector(r.contacts[0].first, 1.3f - 0.3f * s, 1.3f - 0.3f * s, 1.3f - 0.3f * s,
                 "triangle point", 1e-3f);
    ExpectVector(r.contacts[0].second, 1 + 0.3f * s, 1 + 0.3f * s, 1 + 0.3f * s, "box point",
                 1e-3f);
}

TEST(TriangleBoxFeatureContact, PreTestRejectsAVertexBeyondReach)
{
    Params q;
    q.boxRadius = 0.2f;
    const Result r =
        Feature(Vector3(1.2f, 1.2f, 1.2f), Vector3(3, 1.5f, 1.5f), Vector3(1.5f, 3, 1.5f), q);
    EXPECT_EQ(r.result, -1);
    EXPECT_FALSE(r.normalWritten);
    EXPECT_TRUE(r.contacts.empty());
}

TEST(TriangleBoxFeatureContact, TriangleInsideTheBoxStillGetsANormal)
{
    const Result r =
        Feature(Vector3(-0.2f, -0.2f, 0.5f), Vector3(0.2f, -0.2f, 0.5f), Vector3(0, 0.2f, 0.5f));
    EXPECT_EQ(r.result, -1);
    EXPECT_TRUE(r.normalWritten);
    EXPECT_FALSE(r.contacts.empty());
}

TEST(TriangleBoxFeatureContact, EdgeCrossingABoxEdgeGivesOneContact)
{
    // The triangle edge runs along (-1, 1, 1), 0.1 above the box edge x = z = 1 (along y) in
    // the direction (1, 0, 1): they cross at an angle.
    const float g = 0.1f / std::sqrt(2.0f);
    const Vector3 mid(1 + g, 0, 1 + g);
    Params q;
    q.tolerance = 0.1f;
    const Result r =
        Feature(Vector3(mid.X() + 0.5f, -0.5f, mid.Z() - 0.5f),
                Vector3(mid.X() - 0.5f, 0.5f, mid.Z() + 0.5f), Vector3(2.07f, 0, 2.07f), q);
    EXPECT_EQ(r.result, -1);
    const float s = std::sqrt(0.5f);
    ExpectVector(r.normal, s, 0, s, "normal", 1e-4f);
    ASSERT_EQ(r.contacts.size(), 1u);
    ExpectVector(r.contacts[0].second, 1 + 0.1f * s, 0, 1 + 0.1f * s, "box point", 1e-4f);
    ExpectVector(r.contacts[0].first, mid.X() - 0.1f * s, 0, mid.Z() - 0.1f * s, "triangle point",
                 1e-4f);
}

// Placements whose clipped piece of an edge comes out empty (its minimum above its maximum):
// the two contacts it would give lie outside the piece, so nothing is added.
TEST(TriangleBoxFeatureContact, EmptyClippedPieceAddsNothing)
{
    struct Case
    {
        Vector3 p0, p1, p2;
        const char* what;
    };
    const Case cases[] = {
        {Vector3(1.59532845f, 0.975523829f, -0.655188084f),
         Vector3(0.303716302f, 1.27630794f, -1.48495996f),
         Vector3(0.749096274f, 1.15909684f, -1.43382645f), "triangle face, box edge"},
        {Vector3(1.47696674f, -1.00843954f, -0.93426168f),
         Vector3(-1.19598675f, -1.51569414f, -1.36118519f),
         Vector3(-0.273561716f, -1.58263886f, -1.3433404f), "triangle edge, box face"},
    };
    for (const Case& c : cases)
    {
        Params q;
        q.triangleRadius = q.boxRadius = 0.05f;
        q.tolerance = 0.1f;
        q.k = 0.95f;
        q.eps = 1e-9f;
        const Result r = Feature(c.p0, c.p1, c.p2, q);
        EXPECT_EQ(r.result, -1) << c.what;
        EXPECT_TRUE(r.normalWritten) << c.what;
        EXPECT_TRUE(r.contacts.empty()) << c.what;
    }
}

TEST(TriangleBoxFeatureContact, MinimumDistanceAboveTheAxisGivesZero)
{
    Params q;
    q.eps = 100.0f;
    const Result r =
        Feature(Vector3(-0.5f, -0.5f, 0.9f), Vector3(0.5f, -0.5f, 0.9f), Vector3(0, 0.5f, 0.9f), q);
    EXPECT_EQ(r.result, 0);
    EXPECT_FALSE(r.normalWritten);
}

TEST(TriangleBoxFeatureContact, DegenerateTrianglesGiveNoNonFiniteValues)
{
    // A point triangle closer than the pre-test's minimum: the search's corner-edge axes are of
    // zero length and are never taken.
    Params q;
    q.eps = 0.02f;
    q.tolerance = 0.2f;
    const Result point =
        Feature(Vector3(0.2f, 0.1f, 1.1f), Vector3(0.2f, 0.1f, 1.1f), Vector3(0.2f, 0.1f, 1.1f), q);
    EXPECT_EQ(point.result, -1);
    EXPECT_TRUE(point.normalWritten);
    EXPECT_TRUE(Finite3(point.normal));
    ExpectVector(point.normal, 0, 0, 1, "normal");

    // A collinear triangle over a box edge: no face to project onto.
    Params e;
    e.eps = 0.0f;
    e.tolerance = 0.5f;
    const Result line = Feature(Vector3(-0.5f, 1.2f, 1.2f), Vector3(0.5f, 1.2f, 1.2f),
                                Vector3(0.0f, 1.2f, 1.2f), e);
    if (line.normalWritten)
    {
        EXPECT_TRUE(Finite3(line.normal));
    }
}

} // namespace
