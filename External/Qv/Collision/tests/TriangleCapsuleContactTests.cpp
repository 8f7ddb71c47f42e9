// Triangle-capsule contact: the worked examples (standing on the face, passing through, lying
// flat, along an edge with either axis sign, past a vertex, longer than the edge, beyond a
// vertex), the tolerance limit, refused normals, degenerate triangles and zero axes, and a
// brute-force check of the single-pair configuration.
#include "External/Qv/Collision/kernels/TriangleCapsuleContact.h"

#include "KernelTestSupport.h"

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

using namespace zw::collision;
using namespace zw::collision::test;

namespace
{

const Vector3 A(0, 0, 0), B(4, 0, 0), C(0, 4, 0);

struct Capsule
{
    Vector3 center, axis;
    float h, r;
};

int32_t RunCapsule(Sink* s, const Capsule& cap, float tolerance = 0.01f, const Vector3& a = A,
                   const Vector3& b = B, const Vector3& c = C, float triangleRadius = 0.0f)
{
    const VecFloat rt(triangleRadius), h(cap.h), rc(cap.r), tol(tolerance), e(0.9999f), m(1e-8f);
    return TriangleCapsuleContact(&s->out, &a, &b, &c, &rt, &cap.center, &cap.axis, &h, &rc, &tol,
                                  &e, &m);
}

Vector3 Unit(float x, float y, float z)
{
    const float l = std::sqrt(x * x + y * y + z * z);
    return Vector3(x / l, y / l, z / l);
}

// The triangle points of the contacts, sorted by x then y.
std::vector<Vector3> TrianglePoints(const Sink& s)
{
    std::vector<Vector3> points(s.onA, s.onA + s.Count());
    std::sort(points.begin(), points.end(),
              [](const Vector3& p, const Vector3& q)
              { return p.X() != q.X() ? p.X() < q.X() : p.Y() < q.Y(); });
    return points;
}

TEST(TriangleCapsuleContact, WorkedExamples)
{
    const float cs = std::cos(0.35f), sn = std::sin(0.35f);
    struct Row
    {
        const char* what;
        Capsule capsule;
        Vector3 normal;
        std::vector<Vector3> trianglePoints; // sorted by x
    } rows[] = {
        {"standing on the face",
         {Vector3(1, 1, 0.8f), Vector3(0, 0, 1), 0.5f, 0.4f},
         Vector3(0, 0, -1),
         {Vector3(1, 1, 0)}},
        {"lying flat over the face",
         {Vector3(1.5f, 1, 0.5f), Vector3(cs, sn, 0), 0.5f, 0.6f},
         Vector3(0, 0, -1),
         {Vector3(1.5f - 0.5f * cs, 1 - 0.5f * sn, 0),
          Vector3(1.5f + 0.5f * cs, 1 + 0.5f * sn, 0)}},
        {"along edge a-b",
         {Vector3(2, -0.3f, 0.2f), Vector3(1, 0, 0), 1, 0.6f},
         Unit(0, 0.3f, -0.2f),
         {Vector3(1, 0, 0), Vector3(3, 0, 0)}},
        {"along edge a-b, reversed axis",
         {Vector3(2, -0.3f, 0.2f), Vector3(-1, 0, 0), 1, 0.6f},
         Unit(0, 0.3f, -0.2f),
         {Vector3(1, 0, 0), Vector3(3, 0, 0)}},
        {"past vertex b",
         {Vector3(4.2f, -0.2f, 0.2f), Vector3(1, 0, 0), 1, 0.7f},
         Unit(0, 1, -1),
         {Vector3(3.2f, 0, 0), Vector3(4, 0, 0)}},
        {"longer than the edge",
         {Vector3(2, -0.3f, 0.2f), Vector3(1, 0, 0), 3, 0.6f},
         Unit(0, 0.3f, -0.2f),
         {Vector3(0, 0, 0), Vector3(4, 0, 0)}},
        {"beyond vertex b along the edge",
         {Vector3(6, -0.5f, 0.3f), Vector3(1, 0, 0), 1, 2},
         Unit(-1, 0.5f, -0.3f),
         {Vector3(4, 0, 0)}},
        {"beyond vertex a, standing",
         {Vector3(-1, -1, 0.2f), Vector3(0, 0, 1), 0.5f, 2},
         Unit(1, 1, 0),
         {Vector3(0, 0, 0)}},
        {"beside edge b-c, tilted", {Vector3(3, 3, 0.5f), Unit(1, 1, 1), 0.25f, 2}, Vector3(), {}},
    };
    for (const Row& row : rows)
    {
        Sink s;
        EXPECT_EQ(RunCapsule(&s, row.capsule), -1) << row.what;
        if (row.trianglePoints.empty())
        {
            // Only the pair rule is checked: the triangle point lies on edge b-c.
            ASSERT_EQ(s.Count(), 1u) << row.what;
            EXPECT_NEAR(s.onA[0].X() + s.onA[0].Y(), 4.0f, 1e-4f) << row.what;
            EXPECT_NEAR(s.onA[0].Z(), 0.0f, 1e-4f) << row.what;
            continue;
        }
        ASSERT_EQ(s.Count(), row.trianglePoints.size()) << row.what;
        ExpectVector(s.normal, row.normal.X(), row.normal.Y(), row.normal.Z(), row.what);
        const std::vector<Vector3> points = TrianglePoints(s);
        for (size_t i = 0; i < points.size(); ++i)
            ExpectVector(points[i], row.trianglePoints[i].X(), row.trianglePoints[i].Y(),
                         row.trianglePoints[i].Z(), row.what);
        // The pair rule: each capsule point is its axis point moved by the radius along the
        // normal, and the axis point lies on the far side of the normal from the triangle point.
        for (uint32_t i = 0; i < s.Count(); ++i)
        {
            const Vector4 onB = s.onB[i];
            const Vector3 axisPoint(onB.X() - row.capsule.r * row.normal.X(),
                                    onB.Y() - row.capsule.r * row.normal.Y(),
                                    onB.Z() - row.capsule.r * row.normal.Z());
            const float dx = axisPoint.X() - row.capsule.center.X(),
                        dy = axisPoint.Y() - row.capsule.center.Y(),
                        dz = axisPoint.Z() - row.capsule.center.Z();
            const float along =
                dx * row.capsule.axis.X() + dy * row.capsule.axis.Y() + dz * row.capsule.axis.Z();
            EXPECT_LE(std::fabs(along), row.capsule.h + 1e-4f) << row.what;
            EXPECT_NEAR(dx * dx + dy * dy + dz * dz, along * along, 1e-4f) << row.what;
        }
    }
}

TEST(TriangleCapsuleContact, StandingOnTheFaceHasTheWorkedPoints)
{
    Sink s;
    EXPECT_EQ(RunCapsule(&s, {Vector3(1, 1, 0.8f), Vector3(0, 0, 1), 0.5f, 0.4f}), -1);
    ASSERT_EQ(s.Count(), 1u);
    ExpectVector(s.onA[0], 1, 1, 0, "triangle point");
    ExpectVector(s.onB[0], 1, 1, -0.1f, "capsule point");
}

TEST(TriangleCapsuleContact, SegmentThroughTheTriangleWritesNothing)
{
    const Capsule rows[] = {
        {Vector3(1, 1, 0), Unit(0.3f, 0.2f, 1), 0.5f, 0.4f},
        {Vector3(1, 1, 0.2f), Vector3(0, 0, 1), 0.5f, 0.4f},
        // Parallel to the face alone, crossing its plane over the triangle at a shallow angle.
        {Vector3(1.5f, 1, 0), Unit(std::cos(0.35f), std::sin(0.35f), 0.002f), 0.5f, 0.4f},
    };
    for (const Capsule& cap : rows)
    {
        Sink s;
        EXPECT_EQ(RunCapsule(&s, cap), 0);
        EXPECT_EQ(s.Count(), 0u);
        EXPECT_TRUE(s.NormalUntouched());
    }
}

TEST(TriangleCapsuleContact, GapExactlyAtTheToleranceWritesNothing)
{
    // Beside vertex a at distance 0.75 = capsule radius 0.5 + tolerance 0.25.
    const Capsule cap{Vector3(-0.75f, 0, 0), Vector3(0, 0, 1), 0.5f, 0.5f};
    Sink at, within;
    EXPECT_EQ(RunCapsule(&at, cap, 0.25f), -1);
    EXPECT_EQ(at.Count(), 0u);
    EXPECT_EQ(RunCapsule(&within, cap, 0.2501f), -1);
    ASSERT_EQ(within.Count(), 1u);
    ExpectVector(within.normal, 1, 0, 0, "normal");
    ExpectVector(within.onB[0], -0.25f, 0, 0, "capsule point");
}

TEST(TriangleCapsuleContact, TriangleRadiusFattensTheTriangle)
{
    Sink s;
    EXPECT_EQ(
        RunCapsule(&s, {Vector3(1, 1, 0.8f), Vector3(0, 0, 1), 0.5f, 0.4f}, 0.01f, A, B, C, 0.05f),
        -1);
    ASSERT_EQ(s.Count(), 1u);
    ExpectVector(s.onA[0], 1, 1, 0.05f, "triangle point");
}

TEST(TriangleCapsuleContact, RefusedNormalIsStillHandled)
{
    const WorldPrimitive triangle = RefusingTriangle();
    const VecFloat r(0.6f);
    const Capsule below[] = {{Vector3(1, 1, -0.5f), Vector3(1, 0, 0), 0.5f, 0.6f},
                             {Vector3(1, 1, -0.8f), Vector3(0, 0, 1), 0.5f, 0.4f}};
    for (const Capsule& cap : below)
    {
        Sink s;
        s.out.SetTriangleFilterA(&triangle, &r);
        EXPECT_EQ(RunCapsule(&s, cap), -1);
        EXPECT_EQ(s.Count(), 0u);
        ExpectVector(s.normal, 0, 0, 1, "stored normal");
    }
}

TEST(TriangleCapsuleContact, DegenerateTrianglesAndZeroAxesNeverWriteNonFiniteValues)
{
    struct Row
    {
        const char* what;
        Vector3 a, b, c;
        Capsule capsule;
        int32_t result; // 1 = either answer
    } rows[] = {
        // Collinear vertices whose vertex and edge tests all fail: the face step divides by a
        // zero normal.
        {"collinear, face step",
         Vector3(1, 0, 0),
         Vector3(-0.5f, 0, 0),
         Vector3(1.5f, 0, 0),
         {Vector3(0.5f, -2, 2), Vector3(0, 0.28f, -0.96f), 0.5f, 5},
         0},
        {"collinear",
         Vector3(0, 0, 0),
         Vector3(1, 0, 0),
         Vector3(2, 0, 0),
         {Vector3(1, 1, 0), Vector3(0, 0, 1), 0.5f, 2},
         1},
        {"one point",
         Vector3(1, 1, 1),
         Vector3(1, 1, 1),
         Vector3(1, 1, 1),
         {Vector3(1, 1, 2), Unit(1, 1, 0), 0.5f, 2},
         1},
        {"two coincident vertices",
         Vector3(0, 0, 0),
         Vector3(0, 0, 0),
         Vector3(1, 0, 0),
         {Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 0, 1), 0.25f, 2},
         1},
        {"zero axis over the face", A, B, C, {Vector3(1, 1, 0.5f), Vector3(0, 0, 0), 1, 0.6f}, -1},
        {"zero axis beside an edge",
         A,
         B,
         C,
         {Vector3(1, -0.5f, 0), Vector3(0, 0, 0), 1, 0.6f},
         -1},
        {"zero axis on the face", A, B, C, {Vector3(1, 1, 0), Vector3(0, 0, 0), 1, 0.6f}, 0},
    };
    for (const Row& row : rows)
    {
        Sink s;
        const int32_t result = RunCapsule(&s, row.capsule, 0.01f, row.a, row.b, row.c);
        if (row.result != 1)
        {
            EXPECT_EQ(result, row.result) << row.what;
        }
        EXPECT_TRUE(result == 0 || result == -1) << row.what;
        ExpectNothingNonFinite(s, row.what);
        if (result == 0)
        {
            EXPECT_EQ(s.Count(), 0u) << row.what;
            EXPECT_TRUE(s.NormalUntouched()) << row.what;
        }
    }
    // A zero axis acts as a sphere at the centre: one contact.
    Sink s;
    EXPECT_EQ(RunCapsule(&s, {Vector3(1, 1, 0.5f), Vector3(0, 0, 0), 1, 0.6f}), -1);
    ASSERT_EQ(s.Count(), 1u);
    ExpectVector(s.onA[0], 1, 1, 0, "triangle point");
    ExpectVector(s.onB[0], 1, 1, -0.1f, "capsule point");
}

// The nearest distance of a segment and a triangle by sampling the segment finely and taking each
// sample's nearest triangle point exactly (in double precision).
double BruteDistance(const Capsule& cap, const Vector3& a, const Vector3& b, const Vector3& c)
{
    auto nearest = [&](double px, double py, double pz)
    {
        // Minimise over a fine barycentric grid; good to about 1e-3 for these sizes.
        double best = 1e30;
        constexpr int Steps = 120;
        for (int i = 0; i <= Steps; ++i)
            for (int j = 0; i + j <= Steps; ++j)
            {
                const double u = double(i) / Steps, v = double(j) / Steps, w = 1 - u - v;
                const double qx = w * a.X() + u * b.X() + v * c.X();
                const double qy = w * a.Y() + u * b.Y() + v * c.Y();
                const double qz = w * a.Z() + u * b.Z() + v * c.Z();
                best = std::min(best, (qx - px) * (qx - px) + (qy - py) * (qy - py) +
                                          (qz - pz) * (qz - pz));
            }
        return best;
    };
    double best = 1e30;
    constexpr int Samples = 40;
    for (int k = 0; k <= Samples; ++k)
    {
        const double s = -cap.h + 2.0 * cap.h * k / Samples;
        best = std::min(best, nearest(cap.center.X() - s * cap.axis.X(),
                                      cap.center.Y() - s * cap.axis.Y(),
                                      cap.center.Z() - s * cap.axis.Z()));
    }
    return std::sqrt(best);
}

TEST(TriangleCapsuleContact, SinglePairAgreesWithABruteForceDistance)
{
    // Short segments wholly above the plane, tilted well away from it: the pair found is the
    // nearest pair, so its length matches the sampled distance.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), position(-0.5f, 4.5f), height(0.4f, 1.5f);
    int checked = 0;
    for (int i = 0; i < 60; ++i)
    {
        const Vector3 axis = Unit(u(rng) * 0.6f, u(rng) * 0.6f, 1.0f);
        const Capsule cap{Vector3(position(rng), position(rng), height(rng)), axis, 0.3f, 5.0f};
        Sink s;
        ASSERT_EQ(RunCapsule(&s, cap, 0.0f), -1);
        ASSERT_EQ(s.Count(), 1u);
        const Vector4 n = s.normal;
        // Back from the surface points to the core points.
        const float tx = s.onA[0].X(), ty = s.onA[0].Y(), tz = s.onA[0].Z();
        const float sx = s.onB[0].X() - 5.0f * n.X(), sy = s.onB[0].Y() - 5.0f * n.Y(),
                    sz = s.onB[0].Z() - 5.0f * n.Z();
        const double found = std::sqrt(double(tx - sx) * (tx - sx) + double(ty - sy) * (ty - sy) +
                                       double(tz - sz) * (tz - sz));
        EXPECT_NEAR(found, BruteDistance(cap, A, B, C), 0.02) << "case " << i;
        ++checked;
    }
    EXPECT_EQ(checked, 60);
}

} // namespace

namespace
{

TEST(TriangleCapsuleContact, ParallelConfigurations)
{
    const float cs = std::cos(0.35f), sn = std::sin(0.35f);
    const Vector3 turned(cs, sn, 0);
    struct Row
    {
        const char* what;
        Capsule capsule;
        std::vector<Vector3> trianglePoints; // sorted by x
    } rows[] = {
        // Along edge a-b over the face: the ends project onto the face.
        {"along an edge, over the face",
         {Vector3(1.5f, 1, 0.5f), Vector3(1, 0, 0), 0.5f, 0.6f},
         {Vector3(1, 1, 0), Vector3(2, 1, 0)}},
        // ... and cut to the triangle's width where it is longer.
        {"along an edge, over the face, cut",
         {Vector3(1.5f, 1, 0.5f), Vector3(1, 0, 0), 3, 0.6f},
         {Vector3(0, 1, 0), Vector3(3, 1, 0)}},
        // Parallel to the face alone, crossing over edge c-a: the crossing and the inner end.
        {"across an edge",
         {Vector3(0.1f, 1, 0.5f), turned, 0.5f, 0.6f},
         {Vector3(0, 1 - 0.1f * sn / cs, 0), Vector3(0.1f + 0.5f * cs, 1 + 0.5f * sn, 0)}},
        // Parallel to the face alone, beside edge a-b: the end nearer the edge and its foot.
        {"beside an edge",
         {Vector3(2, -1, 0.2f), turned, 0.5f, 1.2f},
         {Vector3(2 + 0.5f * cs, 0, 0)}},
    };
    for (const Row& row : rows)
    {
        Sink s;
        EXPECT_EQ(RunCapsule(&s, row.capsule), -1) << row.what;
        ASSERT_EQ(s.Count(), row.trianglePoints.size()) << row.what;
        const std::vector<Vector3> points = TrianglePoints(s);
        for (size_t i = 0; i < points.size(); ++i)
            ExpectVector(points[i], row.trianglePoints[i].X(), row.trianglePoints[i].Y(),
                         row.trianglePoints[i].Z(), row.what);
    }
}

} // namespace
