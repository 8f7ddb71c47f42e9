// Closest point on a triangle, triangle-sphere proximity and the triangle-sphere kernels: the
// region table, the proximity masks at equality, the inclusive limits of the in-range form,
// refused normals and degenerate triangles.
#include "External/Qv/Collision/kernels/TriangleSphereContacts.h"

#include "KernelTestSupport.h"

#include <limits>
#include <random>

using namespace zw::collision;
using namespace zw::collision::test;

namespace
{

const Vector3 A(0, 0, 0), B(1, 0, 0), C(0, 1, 0);

// The closest point by brute force over a fine grid of barycentric coordinates.
Vector3 GridClosest(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    constexpr int Steps = 400;
    float best = std::numeric_limits<float>::max();
    Vector3 bestPoint(0, 0, 0);
    for (int i = 0; i <= Steps; ++i)
        for (int j = 0; i + j <= Steps; ++j)
        {
            const float u = float(i) / Steps, v = float(j) / Steps, w = 1.0f - u - v;
            const Vector3 q(w * a.X() + u * b.X() + v * c.X(), w * a.Y() + u * b.Y() + v * c.Y(),
                            w * a.Z() + u * b.Z() + v * c.Z());
            const float dx = q.X() - p.X(), dy = q.Y() - p.Y(), dz = q.Z() - p.Z();
            const float d = dx * dx + dy * dy + dz * dz;
            if (d < best)
                best = d, bestPoint = q;
        }
    return bestPoint;
}

TEST(ClosestPointOnTriangle, Regions)
{
    struct Row
    {
        const char* what;
        Vector3 point, expected;
    } rows[] = {
        {"face", Vector3(0.2f, 0.2f, 5), Vector3(0.2f, 0.2f, 0)},
        {"vertex B", Vector3(2, -1, 0), Vector3(1, 0, 0)},
        {"edge BC", Vector3(1, 1, 0), Vector3(0.5f, 0.5f, 0)},
        {"edge CA", Vector3(-1, 0.5f, 0), Vector3(0, 0.5f, 0)},
        {"edge AB", Vector3(0.25f, -2, 1), Vector3(0.25f, 0, 0)},
        {"vertex A", Vector3(-1, -1, -1), Vector3(0, 0, 0)},
        {"vertex C", Vector3(-0.5f, 3, 0.5f), Vector3(0, 1, 0)},
    };
    for (const Row& row : rows)
    {
        Vector3 q;
        EXPECT_EQ(ClosestPointOnTriangle(&q, &row.point, &A, &B, &C), &q);
        ExpectVector(q, row.expected.X(), row.expected.Y(), row.expected.Z(), row.what);
    }
}

TEST(ClosestPointOnTriangle, AgreesWithABruteForceSearch)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (int i = 0; i < 40; ++i)
    {
        const Vector3 a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng)),
            c(u(rng), u(rng), u(rng)), p(u(rng), u(rng), u(rng));
        Vector3 q;
        ClosestPointOnTriangle(&q, &p, &a, &b, &c);
        const Vector3 g = GridClosest(p, a, b, c);
        ExpectVector(q, g.X(), g.Y(), g.Z(), "random triangle " + std::to_string(i), 0.02f);
    }
}

TEST(TriangleSphereProximity, WorkedExample)
{
    Vector4 separated, withinReach;
    Vector3 normal, trianglePoint, spherePoint;
    const Vector3 centre(0.2f, 0.2f, 0.5f);
    const VecFloat rt(0.1f), rs(0.3f), tol(0.05f), minimum(1e-6f);
    EXPECT_EQ(TriangleSphereProximity(&separated, &normal, &withinReach, &trianglePoint,
                                      &spherePoint, &A, &B, &C, &rt, &centre, &rs, &tol, &minimum),
              &separated);
    EXPECT_EQ(_mm_movemask_ps(separated.v), 0xF);
    EXPECT_EQ(_mm_movemask_ps(withinReach.v), 0x0);
    ExpectVector(normal, 0, 0, -1, "normal");
    ExpectVector(trianglePoint, 0.2f, 0.2f, 0.1f, "triangle point");
    ExpectVector(spherePoint, 0.2f, 0.2f, 0.2f, "sphere point");
}

TEST(TriangleSphereProximity, MasksAtEquality)
{
    // The centre beyond vertex A: q = A exactly and s = 0.25.
    const Vector3 centre(-0.5f, 0, 0);
    struct Row
    {
        float minimum, rt, rs, tol;
        int separated, within;
    } rows[] = {{0.25f, 0.25f, 0.25f, 0.0f, 0xF, 0xF},
                {0.2500001f, 0.25f, 0.25f, 0.0f, 0x0, 0xF},
                {0.0f, 0.25f, 0.2f, 0.0f, 0xF, 0x0},
                {0.0f, 0.0f, 0.25f, 0.25f, 0xF, 0xF}};
    for (const Row& row : rows)
    {
        Vector4 separated, withinReach;
        Vector3 normal, trianglePoint, spherePoint;
        const VecFloat rt(row.rt), rs(row.rs), tol(row.tol), minimum(row.minimum);
        TriangleSphereProximity(&separated, &normal, &withinReach, &trianglePoint, &spherePoint, &A,
                                &B, &C, &rt, &centre, &rs, &tol, &minimum);
        EXPECT_EQ(_mm_movemask_ps(separated.v), row.separated) << row.minimum;
        EXPECT_EQ(_mm_movemask_ps(withinReach.v), row.within) << row.rs;
        // Every lane of a mask is all bits set or all clear.
        for (const Vector4* mask : {&separated, &withinReach})
        {
            const __m128i bits = _mm_castps_si128(mask->v);
            const int full = _mm_movemask_epi8(_mm_cmpeq_epi32(bits, _mm_set1_epi32(-1)));
            const int empty = _mm_movemask_epi8(_mm_cmpeq_epi32(bits, _mm_setzero_si128()));
            EXPECT_EQ(full | empty, 0xFFFF);
        }
        ExpectVector(normal, 1, 0, 0, "normal");
    }
}

int32_t Contact(Sink* s, const Vector3& a, const Vector3& b, const Vector3& c,
                const Vector3& centre, float rt, float rs, float tol, float minimum,
                bool inRange = false)
{
    const VecFloat vt(rt), vs(rs), vtol(tol), vmin(minimum);
    return inRange
               ? TriangleSphereContactInRange(&s->out, &a, &b, &c, &vt, &centre, &vs, &vtol, &vmin)
               : TriangleSphereContact(&s->out, &a, &b, &c, &vt, &centre, &vs, &vtol, &vmin);
}

TEST(TriangleSphereContact, Regions)
{
    struct Row
    {
        const char* what;
        Vector3 centre, q;
    } rows[] = {
        {"above the face", Vector3(0.25f, 0.25f, 0.4f), Vector3(0.25f, 0.25f, 0)},
        {"below the face", Vector3(0.25f, 0.25f, -0.4f), Vector3(0.25f, 0.25f, 0)},
        {"beyond vertex A", Vector3(-0.3f, -0.2f, 0.1f), Vector3(0, 0, 0)},
        {"beside edge AB", Vector3(0.5f, -0.3f, 0.2f), Vector3(0.5f, 0, 0)},
    };
    for (const Row& row : rows)
        for (bool inRange : {false, true})
        {
            Sink s;
            EXPECT_EQ(Contact(&s, A, B, C, row.centre, 0.05f, 0.5f, 0.01f, 1e-8f, inRange), 1)
                << row.what;
            ASSERT_EQ(s.Count(), 1u) << row.what;
            const float dx = row.q.X() - row.centre.X(), dy = row.q.Y() - row.centre.Y(),
                        dz = row.q.Z() - row.centre.Z();
            const float l = std::sqrt(dx * dx + dy * dy + dz * dz);
            const float nx = dx / l, ny = dy / l, nz = dz / l;
            ExpectVector(s.normal, nx, ny, nz, row.what);
            ExpectVector(s.onA[0], row.q.X() - 0.05f * nx, row.q.Y() - 0.05f * ny,
                         row.q.Z() - 0.05f * nz, row.what);
            ExpectVector(s.onB[0], row.centre.X() + 0.5f * nx, row.centre.Y() + 0.5f * ny,
                         row.centre.Z() + 0.5f * nz, row.what);
        }
}

TEST(TriangleSphereContact, LimitsOfBothForms)
{
    // The centre beyond vertex A at distance 0.5 (s = 0.25 exactly).
    const Vector3 centre(-0.5f, 0, 0);
    struct Row
    {
        const char* what;
        float rs, tol, minimum;
        int32_t result, inRangeResult;
        uint32_t count, inRangeCount;
    } rows[] = {
        {"surfaces exactly tolerance apart", 0.25f, 0.25f, 1e-8f, 1, 1, 0, 1},
        {"within the tolerance", 0.25f, 0.2501f, 1e-8f, 1, 1, 1, 1},
        {"out of reach", 0.25f, 0.2f, 1e-8f, 1, 0, 0, 0},
        {"s equal to the minimum", 0.5f, 0.0f, 0.25f, 0, 1, 0, 1},
    };
    for (const Row& row : rows)
    {
        Sink s, r;
        EXPECT_EQ(Contact(&s, A, B, C, centre, 0.0f, row.rs, row.tol, row.minimum), row.result)
            << row.what;
        EXPECT_EQ(s.Count(), row.count) << row.what;
        EXPECT_EQ(Contact(&r, A, B, C, centre, 0.0f, row.rs, row.tol, row.minimum, true),
                  row.inRangeResult)
            << row.what;
        EXPECT_EQ(r.Count(), row.inRangeCount) << row.what;
    }
}

TEST(TriangleSphereContact, CentreOnTheTriangleWritesNothing)
{
    const Vector3 centre(0.25f, 0.25f, 0);
    for (float minimum : {0.0f, 1e-8f})
        for (bool inRange : {false, true})
        {
            Sink s;
            EXPECT_EQ(Contact(&s, A, B, C, centre, 0.0f, 0.5f, 0.0f, minimum, inRange), 0);
            EXPECT_EQ(s.Count(), 0u);
            EXPECT_TRUE(s.NormalUntouched());
        }
}

TEST(TriangleSphereContact, RefusedNormalIsStillHandled)
{
    const WorldPrimitive triangle = RefusingTriangle();
    const VecFloat r(0.5f);
    const Vector3 below(0.2f, 0.2f, -0.4f);
    for (bool inRange : {false, true})
    {
        Sink s;
        s.out.SetTriangleFilterA(&triangle, &r);
        EXPECT_EQ(Contact(&s, A, B, C, below, 0.0f, 0.5f, 0.0f, 1e-8f, inRange), 1);
        EXPECT_EQ(s.Count(), 0u);
        // From above the same filter lets the contact through.
        Sink t;
        t.out.SetTriangleFilterA(&triangle, &r);
        const Vector3 above(0.2f, 0.2f, 0.4f);
        EXPECT_EQ(Contact(&t, A, B, C, above, 0.0f, 0.5f, 0.0f, 1e-8f, inRange), 1);
        EXPECT_EQ(t.Count(), 1u);
    }
}

TEST(TriangleSphereContact, DegenerateTrianglesNeverWriteNonFiniteValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        Vector3 a, b, c, centre;
    } rows[] = {
        {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(0.5f, 0.3f, 0)},
        {Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(1, 0, 0), Vector3(1, 0.3f, 0.2f)},
        {Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(1, 1.3f, 1)},
        {Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0.5f, 0, 0.3f)},
        {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(nan, 0, 0.3f)},
    };
    for (const Row& row : rows)
        for (float minimum : {0.0f, 1e-8f})
            for (bool inRange : {false, true})
            {
                Sink s;
                const int32_t result = Contact(&s, row.a, row.b, row.c, row.centre, 0.0f, 0.5f,
                                               0.0f, minimum, inRange);
                EXPECT_TRUE(result == 0 || result == 1);
                EXPECT_LE(s.Count(), 1u);
                ExpectNothingNonFinite(s, "degenerate triangle");
                if (result == 0)
                {
                    EXPECT_EQ(s.Count(), 0u);
                    EXPECT_TRUE(s.NormalUntouched());
                }
            }
}

} // namespace
