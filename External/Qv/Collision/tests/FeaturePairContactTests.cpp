// The feature-pair routine: every cell of its dispatch, direct and exchanged, against a standard
// scene (A's features in the plane z = 1, B's in z = 0, n = +z from B towards A), then the worked
// cases of the single routines and the capacity bound.
#include "External/Qv/Collision/kernels/FeaturePairContacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace zw::collision
{
namespace
{

constexpr float Tol = 1e-4f;
const Vector3 Up(0, 0, 1);
const VecFloat Parallel(0.9999f);

struct Result
{
    std::vector<Vector3> a, b;
};

// Runs the first form over two guarded arrays; checks that nothing lands past capacity.
Result Pairs(const Vector3& n, const Vector3* fa, uint32_t ka, const Vector3* fb, uint32_t kb,
             uint32_t capacity = 24)
{
    constexpr uint32_t Size = 32;
    alignas(16) Vector3 pa[Size], pb[Size];
    for (uint32_t i = 0; i < Size; ++i)
        pa[i] = pb[i] = Vector3(77, 77, 77);
    ContactPointPairs out{pa, pb, capacity, 0};
    ComputeFeatureContactPoints(out, n, fa, ka, fb, kb, Parallel);
    EXPECT_LE(out.mCount, capacity);
    for (uint32_t i = capacity; i < Size; ++i)
    {
        EXPECT_EQ(pa[i].X(), 77.0f);
        EXPECT_EQ(pb[i].X(), 77.0f);
    }
    Result r;
    for (uint32_t i = 0; i < out.mCount && i < capacity; ++i)
    {
        r.a.push_back(pa[i]);
        r.b.push_back(pb[i]);
    }
    return r;
}

// Feature data of every kind for a body whose touching side faces `towards` (+1: up, -1: down),
// lying in the plane z = height. Faces are wound counterclockwise about the outward normal.
struct Features
{
    alignas(16) Vector3 disc[3], point[1], segment[2], triangle[3], quad[4], pentagon[5],
        hexagon[6];

    Features(float height, float towards, bool rotated)
    {
        const float k = rotated ? 1.0f : 0.0f;
        disc[0] = Vector3(0.1f, 0, height);
        disc[1] = Vector3(0, 0, towards);
        disc[2] = Vector3(0.5f, 0.5f, 0.5f);
        point[0] = Vector3(0.1f, 0.1f, height);
        segment[0] = Vector3(-0.4f * (1 - k), -0.4f * k, height);
        segment[1] = Vector3(0.4f * (1 - k), 0.4f * k, height);
        auto ring = [&](Vector3* v, int count, float radius)
        {
            for (int i = 0; i < count; ++i)
            {
                // Counterclockwise seen from +z for an upward outward normal.
                const int j = towards > 0 ? i : count - 1 - i;
                const float angle = 6.2831853f * float(j) / float(count) + 0.3f * k;
                v[i] = Vector3(radius * std::cos(angle), radius * std::sin(angle), height);
            }
        };
        ring(triangle, 3, 1.0f);
        ring(quad, 4, 1.0f);
        ring(pentagon, 5, 1.0f);
        ring(hexagon, 6, 1.0f);
    }
    const Vector3* Of(uint32_t kind) const
    {
        switch (kind)
        {
        case 0:
            return disc;
        case 1:
            return point;
        case 2:
            return segment;
        case 3:
            return triangle;
        case 4:
            return quad;
        case 5:
            return pentagon;
        default:
            return hexagon;
        }
    }
};

uint32_t CellMaximum(uint32_t a, uint32_t b)
{
    if (a > b)
        return CellMaximum(b, a);
    if (a == 0)
        return b == 0 ? 4 : (b == 1 ? 1 : (b == 2 ? 2 : 2 * b + 4));
    if (a == 1)
        return 1;
    if (a == 2)
        return 2;
    return a + b;
}

TEST(FeaturePairContacts, EveryCellDirectAndExchanged)
{
    const Features A(1.0f, -1.0f, false), B(0.0f, 1.0f, true);
    for (uint32_t ka = 0; ka <= 6; ++ka)
    {
        for (uint32_t kb = 0; kb <= 6; ++kb)
        {
            const Result r = Pairs(Up, A.Of(ka), ka, B.Of(kb), kb);
            const std::string cell = std::to_string(ka) + "," + std::to_string(kb);
            EXPECT_GE(r.a.size(), 1u) << cell;
            EXPECT_LE(r.a.size(), CellMaximum(ka, kb)) << cell;
            for (size_t i = 0; i < r.a.size(); ++i)
            {
                // Points land in their own body's array: A's at z = 1, B's at z = 0.
                EXPECT_NEAR(r.a[i].Z(), 1.0f, Tol) << cell << " pair " << i;
                EXPECT_NEAR(r.b[i].Z(), 0.0f, Tol) << cell << " pair " << i;
                EXPECT_TRUE(std::isfinite(r.a[i].X()) && std::isfinite(r.b[i].Y())) << cell;
            }
        }
    }
}

TEST(FeaturePairContacts, ExchangedDispatchLeavesTheRecordPointersExchanged)
{
    const Features A(1.0f, -1.0f, false), B(0.0f, 1.0f, false);
    alignas(16) Vector3 pa[4], pb[4];
    ContactPointPairs out{pa, pb, 4, 0};
    ComputeFeatureContactPoints(out, Up, A.point, FeatureKind_Point, B.triangle,
                                FeatureKind_Triangle, Parallel);
    ASSERT_EQ(out.mCount, 1u);
    EXPECT_EQ(out.mPointsA, pb);
    EXPECT_EQ(out.mPointsB, pa);
    EXPECT_NEAR(pa[0].Z(), 1.0f, Tol);
    EXPECT_NEAR(pb[0].Z(), 0.0f, Tol);

    // (1, 3) gives the pairs of (3, 1) with the arrays' roles exchanged.
    const Vector3 down(0, 0, -1);
    const Result direct = Pairs(Up, A.point, 1, B.triangle, 3);
    const Result reverse = Pairs(down, B.triangle, 3, A.point, 1);
    ASSERT_EQ(direct.a.size(), reverse.b.size());
    EXPECT_NEAR(direct.a[0].X(), reverse.b[0].X(), Tol);
    EXPECT_NEAR(direct.b[0].Y(), reverse.a[0].Y(), Tol);
}

TEST(FeaturePairContacts, SecondFormCountsIntoTheCallersArrays)
{
    const Features A(1.0f, -1.0f, false), B(0.0f, 1.0f, false);
    alignas(16) Vector3 pa[8], pb[8];
    const uint32_t count =
        ComputeFeatureContactPoints(pa, pb, 8, Up, A.quad, 4, B.quad, 4, Parallel);
    EXPECT_EQ(count, 4u);
    for (uint32_t i = 0; i < count; ++i)
    {
        EXPECT_NEAR(pa[i].Z(), 1.0f, Tol);
        EXPECT_NEAR(pb[i].Z(), 0.0f, Tol);
    }
}

void ExpectPoint(const Vector3& v, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(v.X(), x, Tol) << what;
    EXPECT_NEAR(v.Y(), y, Tol) << what;
    EXPECT_NEAR(v.Z(), z, Tol) << what;
}

TEST(FeaturePairContacts, TrianglePointEitherWinding)
{
    // The triangle (0,0,0), (2,0,0), (0,2,0) as B's face with n = +z (first feature, so n is
    // passed as is), given in both windings.
    alignas(16) const Vector3 ccw[3] = {Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0)};
    alignas(16) const Vector3 cw[3] = {Vector3(0, 0, 0), Vector3(0, 2, 0), Vector3(2, 0, 0)};
    const struct
    {
        Vector3 p;
        float x, y;
        const char* name;
    } cases[] = {
        {Vector3(0.5f, 0.5f, 1), 0.5f, 0.5f, "inside"},
        {Vector3(3, -1, 1), 2, 0, "beyond a vertex"},
        {Vector3(1, -1, 1), 1, 0, "beyond an edge's middle"},
        {Vector3(2, 2, 1), 1, 1, "beyond the long edge"},
    };
    for (const auto& c : cases)
    {
        for (const Vector3* face : {ccw, cw})
        {
            alignas(16) Vector3 pa[2], pb[2];
            ContactPointPairs out{pa, pb, 2, 0};
            ContactPointsTrianglePoint(out, Up, face, c.p);
            ASSERT_EQ(out.mCount, 1u);
            ExpectPoint(pa[0], c.x, c.y, 0, c.name);
            ExpectPoint(pb[0], c.p.X(), c.p.Y(), c.p.Z(), c.name);
        }
    }
}

TEST(FeaturePairContacts, QuadPointWoundByTheRule)
{
    // A unit square whose (V1 - V0) x (V2 - V1) points against n = +z.
    alignas(16) const Vector3 quad[4] = {Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0),
                                         Vector3(1, 0, 0)};
    const struct
    {
        Vector3 p;
        float x, y;
    } cases[] = {{Vector3(0.25f, 0.75f, 1), 0.25f, 0.75f},
                 {Vector3(2, 2, 1), 1, 1},
                 {Vector3(0.5f, -3, 1), 0.5f, 0},
                 {Vector3(-1, 0.5f, 1), 0, 0.5f}};
    for (const auto& c : cases)
    {
        alignas(16) Vector3 pa[2], pb[2];
        ContactPointPairs out{pa, pb, 2, 0};
        ContactPointsQuadPoint(out, Up, quad, c.p);
        ASSERT_EQ(out.mCount, 1u);
        ExpectPoint(pa[0], c.x, c.y, 0, "quad");
    }
}

TEST(FeaturePairContacts, SegmentPointAlongTheNormal)
{
    alignas(16) Vector3 pa[2], pb[2];
    ContactPointPairs out{pa, pb, 2, 0};
    ContactPointsSegmentPoint(out, Up, Vector3(1, 2, 0), Vector3(1, 2, 5), Vector3(3, 3, 3));
    ASSERT_EQ(out.mCount, 1u);
    ExpectPoint(pa[0], 1, 2, 0, "s0");
    ExpectPoint(pb[0], 3, 3, 3, "p");
}

TEST(FeaturePairContacts, FaceAgainstSegment)
{
    // The square [0, 2]^2 in z = 0, wound against n = +z; segments above it.
    alignas(16) const Vector3 quad[4] = {Vector3(0, 0, 0), Vector3(0, 2, 0), Vector3(2, 2, 0),
                                         Vector3(2, 0, 0)};
    alignas(16) const Vector3 tri[3] = {Vector3(0, 0, 0), Vector3(0, 2, 0), Vector3(2, 0, 0)};
    struct Case
    {
        const char* name;
        Vector3 s0, s1;
        uint32_t count;
        float face[2][3];
    };
    const Case cases[] = {
        {"inside",
         Vector3(0.5f, 0.5f, 1),
         Vector3(1.5f, 1.2f, 1),
         2,
         {{0.5f, 0.5f, 0}, {1.5f, 1.2f, 0}}},
        {"across", Vector3(-1, 1, 1), Vector3(3, 1.5f, 1), 2, {{0, 1.125f, 0}, {2, 1.375f, 0}}},
        {"parallel outside an edge",
         Vector3(-0.5f, 2.2f, 1),
         Vector3(1, 2.2f, 1),
         2,
         {{0, 2, 0}, {1, 2, 0}}},
        {"along n", Vector3(1, 1, 1), Vector3(1, 1, 3), 2, {{1, 1, 0}, {1, 1, 0}}},
    };
    for (const Case& c : cases)
    {
        alignas(16) Vector3 pa[4], pb[4];
        ContactPointPairs out{pa, pb, 4, 0};
        ContactPointsQuadSegment(out, Up, quad, c.s0, c.s1, Parallel);
        ASSERT_EQ(out.mCount, c.count) << c.name;
        for (uint32_t i = 0; i < c.count; ++i)
            ExpectPoint(pa[i], c.face[i][0], c.face[i][1], c.face[i][2], c.name);
    }
    // Wholly outside and not parallel: one pair.
    alignas(16) Vector3 pa[4], pb[4];
    ContactPointPairs out{pa, pb, 4, 0};
    ContactPointsTriangleSegment(out, Up, tri, Vector3(3, 3, 1), Vector3(4, 2.5f, 1), Parallel);
    EXPECT_EQ(out.mCount, 1u);
}

TEST(FeaturePairContacts, SegmentSegment)
{
    struct Case
    {
        const char* name;
        Vector3 b0, b1;
        uint32_t count;
    };
    const Vector3 a0(0, 0, 1), a1(2, 0, 1);
    const Case cases[] = {
        {"crossing", Vector3(1, -1, 0), Vector3(1, 1, 0), 1},
        {"parallel overlapping", Vector3(1, 0, 0), Vector3(3, 0, 0), 2},
        {"parallel overlapping reversed", Vector3(3, 0, 0), Vector3(1, 0, 0), 2},
        {"parallel apart", Vector3(3, 0, 0), Vector3(4, 0, 0), 1},
    };
    for (const Case& c : cases)
    {
        alignas(16) Vector3 pa[4], pb[4];
        ContactPointPairs out{pa, pb, 4, 0};
        ContactPointsSegmentSegment(out, Up, a0, a1, c.b0, c.b1, Parallel);
        ASSERT_EQ(out.mCount, c.count) << c.name;
        if (c.count == 2)
        {
            ExpectPoint(pa[0], 1, 0, 1, c.name);
            ExpectPoint(pa[1], 2, 0, 1, c.name);
            ExpectPoint(pb[0], 1, 0, 0, c.name);
            ExpectPoint(pb[1], 2, 0, 0, c.name);
        }
    }
    alignas(16) Vector3 pa[4], pb[4];
    ContactPointPairs out{pa, pb, 4, 0};
    ContactPointsSegmentSegment(out, Up, a0, a1, Vector3(3, 0, 0), Vector3(4, 0, 0), Parallel);
    ExpectPoint(pa[0], 2, 0, 1, "facing ends");
    ExpectPoint(pb[0], 3, 0, 0, "facing ends");
}

TEST(FeaturePairContacts, DiscDisc)
{
    // A: radius 2 at the origin facing down (its outward normal against n); B: radius 1 below.
    auto run = [](float d, float rA, float rB)
    {
        alignas(16) const Vector3 a[3] = {Vector3(0, 0, 1), Vector3(0, 0, -1), Vector3(rA, rA, rA)};
        alignas(16) const Vector3 b[3] = {Vector3(d, 0, 0), Vector3(0, 0, 1), Vector3(rB, rB, rB)};
        return Pairs(Up, a, 0, b, 0);
    };
    const Result coaxial = run(0, 2, 1);
    ASSERT_EQ(coaxial.a.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(std::hypot(coaxial.b[i].X(), coaxial.b[i].Y()), 1.0f, Tol);
        EXPECT_NEAR(coaxial.a[i].Z(), 1.0f, Tol);
    }
    EXPECT_EQ(run(3.0f, 2, 1).a.size(), 1u);
    const Result touching = run(3.0f, 2, 1);
    ExpectPoint(touching.a[0], 2, 0, 1, "touching A");
    ExpectPoint(touching.b[0], 2, 0, 0, "touching B");
    EXPECT_EQ(run(2.999f, 2, 1).a.size(), 2u);
    const Result chord = run(1.5f, 2, 1);
    ASSERT_EQ(chord.a.size(), 4u);
    // x = (2.25 - 4 + 1)/3 = -0.25 from B's centre along -e: the chord at x = 1.75.
    const float h = std::sqrt(1.0f - 0.0625f);
    EXPECT_NEAR(chord.a[0].X(), 1.75f, Tol);
    EXPECT_NEAR(std::fabs(chord.a[0].Y()), h, Tol);
    EXPECT_NEAR(chord.a[1].X(), 1.75f, Tol);
    EXPECT_NEAR(chord.a[0].Y(), -chord.a[1].Y(), Tol);
    // Equal radii make B the larger disc: A's extreme points, pulled onto B's rim where they
    // stick out of it (the one away from B moves from x = -1 to -0.9).
    const Result equal = run(0.1f, 1, 1);
    ASSERT_EQ(equal.a.size(), 4u);
    for (const Vector3& p : equal.a)
    {
        EXPECT_LE(std::hypot(p.X(), p.Y()), 1.0f + Tol);
        EXPECT_LE(std::hypot(p.X() - 0.1f, p.Y()), 1.0f + Tol);
    }
    ExpectPoint(equal.a[0], -0.9f, 0, 1, "pulled onto B's rim");
}

TEST(FeaturePairContacts, DiscAgainstFaces)
{
    // A's disc of radius 0.5 at z = 1 facing down; B's faces in z = 0.
    alignas(16)
        const Vector3 disc[3] = {Vector3(0, 0, 1), Vector3(0, 0, -1), Vector3(0.5f, 0.5f, 0.5f)};
    alignas(16) const Vector3 big[3] = {Vector3(-5, -5, 0), Vector3(5, -5, 0), Vector3(0, 5, 0)};
    alignas(16) const Vector3 far[3] = {Vector3(3, 0, 0), Vector3(4, 0, 0), Vector3(3, 1, 0)};
    alignas(16) const Vector3 corner[3] = {Vector3(0.2f, 0.1f, 0), Vector3(3, 0.1f, 0),
                                           Vector3(0.2f, 3, 0)};
    alignas(16) const Vector3 bigQuad[4] = {Vector3(-5, -5, 0), Vector3(5, -5, 0), Vector3(5, 5, 0),
                                            Vector3(-5, 5, 0)};
    alignas(16) const Vector3 farQuad[4] = {Vector3(3, 0, 0), Vector3(4, 0, 0), Vector3(4, 1, 0),
                                            Vector3(3, 1, 0)};
    EXPECT_EQ(Pairs(Up, disc, 0, big, 3).a.size(), 4u);
    EXPECT_EQ(Pairs(Up, disc, 0, bigQuad, 4).a.size(), 4u);
    const Result apart = Pairs(Up, disc, 0, far, 3);
    ASSERT_EQ(apart.a.size(), 1u);
    ExpectPoint(apart.a[0], 0.5f, 0, 1, "rim towards the face");
    ExpectPoint(apart.b[0], 3, 0, 0, "face point");
    EXPECT_EQ(Pairs(Up, disc, 0, farQuad, 4).a.size(), 1u);
    // One vertex inside: it, the crossings of its two edges, and the extreme points over the face.
    const Result one = Pairs(Up, disc, 0, corner, 3);
    ASSERT_GE(one.a.size(), 3u);
    ExpectPoint(one.b[0], 0.2f, 0.1f, 0, "inside vertex");
    for (size_t i = 1; i < 3; ++i)
        EXPECT_NEAR(std::hypot(one.a[i].X(), one.a[i].Y()), 0.5f, Tol);
}

TEST(FeaturePairContacts, TrianglePairsStayWithinSixForCapacitySix)
{
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    for (int i = 0; i < 2000; ++i)
    {
        alignas(16) Vector3 a[3], b[3];
        for (int k = 0; k < 3; ++k)
        {
            a[k] = Vector3(coordinate(rng), coordinate(rng), 0.2f * coordinate(rng) + 1.0f);
            b[k] = Vector3(coordinate(rng), coordinate(rng), 0.2f * coordinate(rng));
        }
        EXPECT_LE(Pairs(Up, a, 3, b, 3, 24).a.size(), 6u);
        EXPECT_LE(Pairs(Up, a, 3, b, 3, 6).a.size(), 6u);
    }
    // Two identical triangles seen along n: their shared vertices and edges stay within six.
    const Features A(1.0f, -1.0f, false), B(0.0f, 1.0f, false);
    EXPECT_LE(Pairs(Up, A.triangle, 3, B.triangle, 3, 6).a.size(), 6u);
}

TEST(FeaturePairContacts, RoutinesStopAtTheCapacity)
{
    // A disc over a large face writes four extreme points; with room for two it writes two.
    alignas(16)
        const Vector3 disc[3] = {Vector3(0, 0, 1), Vector3(0, 0, -1), Vector3(0.5f, 0.5f, 0.5f)};
    alignas(16) const Vector3 big[3] = {Vector3(-5, -5, 0), Vector3(5, -5, 0), Vector3(0, 5, 0)};
    EXPECT_EQ(Pairs(Up, disc, 0, big, 3, 2).a.size(), 2u);
    const Features A(1.0f, -1.0f, false), B(0.0f, 1.0f, true);
    EXPECT_EQ(Pairs(Up, A.hexagon, 6, B.hexagon, 6, 3).a.size(), 3u);
    EXPECT_EQ(Pairs(Up, A.segment, 2, B.quad, 4, 1).a.size(), 1u);
}

} // namespace
} // namespace zw::collision
