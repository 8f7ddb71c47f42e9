// Sphere and capsule contact kernels: the worked examples, the parallel-capsule table with either
// axis sign (filtered and unfiltered), degenerate pairs, refused normals and non-finite input.
#include "External/Qv/Collision/kernels/SphereCapsuleContacts.h"

#include "KernelTestSupport.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace zw::collision;
using namespace zw::collision::test;

namespace
{

const VecFloat Zero(0.0f);
const VecFloat MinDistanceSquared(1e-8f);
const VecFloat ParallelCosineSquared(0.9999f);

TEST(SphereSphereContact, WorkedExample)
{
    Sink s;
    const Vector3 ca(0, 0, 0), cb(1.5f, 0, 0);
    const VecFloat r(1.0f);
    EXPECT_EQ(SphereSphereContact(&s.out, &ca, &r, &cb, &r, &Zero, &MinDistanceSquared), -1);
    ASSERT_EQ(s.Count(), 1u);
    ExpectVector(s.normal, -1, 0, 0, "normal");
    ExpectVector(s.onA[0], 1, 0, 0, "point on A");
    ExpectVector(s.onB[0], 0.5f, 0, 0, "point on B");
}

TEST(SphereSphereContact, ReachIsInclusiveAndToleranceCounts)
{
    struct Row
    {
        float distance, tolerance;
        uint32_t count;
    } rows[] = {{1.0f, 0.0f, 1}, {1.25f, 0.25f, 1}, {1.25f, 0.0f, 0}, {1.5f, 0.25f, 0}};
    for (const Row& row : rows)
    {
        Sink s;
        const Vector3 ca(0, 0, 0), cb(row.distance, 0, 0);
        const VecFloat r(0.5f), tol(row.tolerance);
        EXPECT_EQ(SphereSphereContact(&s.out, &ca, &r, &cb, &r, &tol, &MinDistanceSquared), -1);
        EXPECT_EQ(s.Count(), row.count) << row.distance << " " << row.tolerance;
    }
}

TEST(SphereSphereContact, CoincidentCentresWriteNothing)
{
    // Below the minimum distance no normal is formed; with a minimum of 0 the zero-length normal
    // has no finite value and the pair counts as degenerate all the same.
    for (float minimum : {1e-8f, 0.0f})
    {
        Sink s;
        const Vector3 c(1, 2, 3);
        const VecFloat r(1.0f), m(minimum);
        EXPECT_EQ(SphereSphereContact(&s.out, &c, &r, &c, &r, &Zero, &m), 0) << minimum;
        EXPECT_EQ(s.Count(), 0u);
        EXPECT_TRUE(s.NormalUntouched()) << minimum;
    }
}

TEST(SphereSphereContact, NonFiniteValuesWriteNothing)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        Vector3 cb;
        float ra;
        int32_t result;
    } rows[] = {{Vector3(1, 0, 0), inf, 0},
                {Vector3(nan, 0, 0), 1.0f, -1},
                {Vector3(inf, 0, 0), 1.0f, -1},
                {Vector3(1, 0, 0), nan, -1}};
    for (const Row& row : rows)
    {
        Sink s;
        const Vector3 ca(0, 0, 0);
        const VecFloat ra(row.ra), rb(1.0f);
        EXPECT_EQ(SphereSphereContact(&s.out, &ca, &ra, &row.cb, &rb, &Zero, &MinDistanceSquared),
                  row.result);
        EXPECT_EQ(s.Count(), 0u);
        EXPECT_TRUE(s.NormalUntouched());
    }
}

TEST(CapsuleSphereContact, FootPointOrEnd)
{
    struct Row
    {
        Vector3 sphere;
        Vector3 core; // the capsule's core point
    } rows[] = {{Vector3(0.3f, 1, 0), Vector3(0.3f, 0, 0)},
                {Vector3(2, 0.5f, 0), Vector3(1, 0, 0)},
                {Vector3(-1.5f, 0, 0.5f), Vector3(-1, 0, 0)}};
    for (const Row& row : rows)
    {
        Sink s;
        const Vector3 c(0, 0, 0), axis(1, 0, 0);
        const VecFloat h(1.0f), rc(0.5f), rs(0.75f), tol(0.1f);
        EXPECT_EQ(CapsuleSphereContact(&s.out, &c, &axis, &h, &rc, &row.sphere, &rs, &tol,
                                       &MinDistanceSquared),
                  -1);
        ASSERT_EQ(s.Count(), 1u);
        const float dx = row.core.X() - row.sphere.X(), dy = row.core.Y() - row.sphere.Y(),
                    dz = row.core.Z() - row.sphere.Z();
        const float l = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float nx = dx / l, ny = dy / l, nz = dz / l;
        ExpectVector(s.normal, nx, ny, nz, "normal");
        ExpectVector(s.onA[0], row.core.X() - 0.5f * nx, row.core.Y() - 0.5f * ny,
                     row.core.Z() - 0.5f * nz, "point on A");
        ExpectVector(s.onB[0], row.sphere.X() + 0.75f * nx, row.sphere.Y() + 0.75f * ny,
                     row.sphere.Z() + 0.75f * nz, "point on B");
    }
}

TEST(CapsuleSphereContact, ZeroAxisActsAsSphereAndCentreOnAxisWritesNothing)
{
    const Vector3 c(0, 0, 0), axis(0, 0, 0), beside(1, 0, 0);
    const VecFloat h(1.0f), r(0.5f);
    Sink s;
    EXPECT_EQ(
        CapsuleSphereContact(&s.out, &c, &axis, &h, &r, &beside, &r, &Zero, &MinDistanceSquared),
        -1);
    ASSERT_EQ(s.Count(), 1u);
    ExpectVector(s.normal, -1, 0, 0, "normal");
    ExpectVector(s.onA[0], 0.5f, 0, 0, "point on A");

    for (const Vector3& zeroAxis : {Vector3(0, 0, 0), Vector3(1, 0, 0)})
    {
        Sink t;
        const Vector3 onAxis(0.25f, 0, 0);
        EXPECT_EQ(CapsuleSphereContact(&t.out, &c, &zeroAxis, &h, &r, &onAxis, &r, &Zero,
                                       &MinDistanceSquared),
                  zeroAxis.X() == 0.0f ? -1 : 0);
        if (zeroAxis.X() != 0.0f)
        {
            EXPECT_EQ(t.Count(), 0u);
            EXPECT_TRUE(t.NormalUntouched());
        }
    }
}

// Parallel capsules along x: A centred at 0 with half height 1, B at (cx, 0, 0.5), radii 0.3.
struct ParallelRow
{
    float halfB, cx;
    std::vector<float> xs; // the contacts' x, sorted; empty = no contact
};

const ParallelRow ParallelRows[] = {
    {2.0f, 0.3f, {-1.0f, 1.0f}},
    {0.5f, 0.3f, {-0.2f, 0.8f}},
    {0.5f, 1.2f, {0.7f, 1.0f}},
    {0.5f, -1.2f, {-1.0f, -0.7f}},
    {0.5f, 2.0f, {}},
    {0.5f, -0.3f, {-0.8f, 0.2f}},
    {2.0f, -0.3f, {-1.0f, 1.0f}},
};

std::vector<float> SortedXs(const Sink& s)
{
    std::vector<float> xs;
    for (uint32_t i = 0; i < s.Count(); ++i)
        xs.push_back(s.onA[i].X());
    std::sort(xs.begin(), xs.end());
    return xs;
}

void ExpectParallelContacts(const Sink& s, const ParallelRow& row, const std::string& what)
{
    ASSERT_EQ(s.Count(), row.xs.size()) << what;
    const std::vector<float> xs = SortedXs(s);
    for (size_t i = 0; i < xs.size(); ++i)
    {
        EXPECT_NEAR(xs[i], row.xs[i], 1e-4f) << what;
        EXPECT_NEAR(s.onA[i].Z(), 0.3f, 1e-4f) << what;
        EXPECT_NEAR(s.onB[i].Z(), 0.2f, 1e-4f) << what;
        EXPECT_NEAR(s.onA[i].X(), s.onB[i].X(), 1e-4f) << what;
    }
    if (!row.xs.empty())
        ExpectVector(s.normal, 0, 0, -1, what + " normal");
}

TEST(CapsuleCapsuleContact, ParallelTableWithEitherAxisSign)
{
    for (const ParallelRow& row : ParallelRows)
        for (float sign : {1.0f, -1.0f})
        {
            const std::string what = "b " + std::to_string(row.halfB) + " cx " +
                                     std::to_string(row.cx) + " sign " + std::to_string(sign);
            const Vector3 ca(0, 0, 0), axisA(1, 0, 0), cb(row.cx, 0, 0.5f), axisB(sign, 0, 0);
            const VecFloat ha(1.0f), hb(row.halfB), r(0.3f), tol(0.01f);
            Sink s;
            EXPECT_EQ(CapsuleCapsuleContact(&s.out, &ca, &axisA, &ha, &r, &cb, &axisB, &hb, &r,
                                            &tol, &ParallelCosineSquared, &MinDistanceSquared),
                      -1)
                << what;
            ExpectParallelContacts(s, row, what);

            Sink u;
            EXPECT_EQ(CapsuleCapsuleContactUnfiltered(&u.out, &ca, &axisA, &ha, &r, &cb, &axisB,
                                                      &hb, &r, &tol, &ParallelCosineSquared,
                                                      &MinDistanceSquared),
                      row.xs.empty() ? 0 : 1)
                << what;
            ExpectParallelContacts(u, row, what + " unfiltered");
        }
}

TEST(CapsuleCapsuleContact, CrossingAndClampedAgreeWithUnfiltered)
{
    struct Row
    {
        Vector3 cb, axisB;
        Vector3 normal, onA, onB;
    } rows[] = {
        // Crossing: B along y above A's middle.
        {Vector3(0, 0, 0.8f), Vector3(0, 1, 0), Vector3(0, 0, -1), Vector3(0, 0, 0.5f),
         Vector3(0, 0, 0.3f)},
        // B along y beyond A's upper end: A's end against B's foot point.
        {Vector3(1.5f, 0, 0.2f), Vector3(0, 1, 0), Vector3(-0.9285f, 0, -0.3714f),
         Vector3(1.4642f, 0, 0.1857f), Vector3(1.0358f, 0, 0.0143f)},
    };
    for (const Row& row : rows)
    {
        const Vector3 ca(0, 0, 0), axisA(1, 0, 0);
        const VecFloat h(1.0f), r(0.5f);
        Sink s, u;
        EXPECT_EQ(CapsuleCapsuleContact(&s.out, &ca, &axisA, &h, &r, &row.cb, &row.axisB, &h, &r,
                                        &Zero, &ParallelCosineSquared, &MinDistanceSquared),
                  -1);
        EXPECT_EQ(CapsuleCapsuleContactUnfiltered(&u.out, &ca, &axisA, &h, &r, &row.cb, &row.axisB,
                                                  &h, &r, &Zero, &ParallelCosineSquared,
                                                  &MinDistanceSquared),
                  1);
        for (const Sink* sink : {&s, &u})
        {
            ASSERT_EQ(sink->Count(), 1u);
            ExpectVector(sink->normal, row.normal.X(), row.normal.Y(), row.normal.Z(), "normal");
            ExpectVector(sink->onA[0], row.onA.X(), row.onA.Y(), row.onA.Z(), "point on A");
            ExpectVector(sink->onB[0], row.onB.X(), row.onB.Y(), row.onB.Z(), "point on B");
        }
    }
}

TEST(CapsuleCapsuleContact, EndToEndGivesOneContact)
{
    // Collinear capsules end to end: the overlap is a single point and the unfiltered projection
    // has no finite answer there, so both kernels give the single end pair.
    const Vector3 ca(0, 0, 0), axis(1, 0, 0), cb(2.5f, 0, 0);
    const VecFloat h(1.0f), r(0.3f);
    Sink s, u;
    EXPECT_EQ(CapsuleCapsuleContact(&s.out, &ca, &axis, &h, &r, &cb, &axis, &h, &r, &Zero,
                                    &ParallelCosineSquared, &MinDistanceSquared),
              -1);
    EXPECT_EQ(CapsuleCapsuleContactUnfiltered(&u.out, &ca, &axis, &h, &r, &cb, &axis, &h, &r, &Zero,
                                              &ParallelCosineSquared, &MinDistanceSquared),
              1);
    for (const Sink* sink : {&s, &u})
    {
        ASSERT_EQ(sink->Count(), 1u);
        ExpectVector(sink->normal, -1, 0, 0, "normal");
        ExpectVector(sink->onA[0], 1.3f, 0, 0, "point on A");
        ExpectVector(sink->onB[0], 1.2f, 0, 0, "point on B");
    }
}

TEST(CapsuleCapsuleContact, IntersectingAxesAreDegenerate)
{
    const Vector3 ca(0, 0, 0), axisA(1, 0, 0), cb(0, 0, 0), axisB(0, 1, 0);
    const VecFloat h(1.0f), r(0.5f);
    Sink s, u;
    EXPECT_EQ(CapsuleCapsuleContact(&s.out, &ca, &axisA, &h, &r, &cb, &axisB, &h, &r, &Zero,
                                    &ParallelCosineSquared, &MinDistanceSquared),
              0);
    EXPECT_EQ(s.Count(), 0u);
    EXPECT_TRUE(s.NormalUntouched());
    // Parallel and coincident: the clamped pair is degenerate.
    EXPECT_EQ(CapsuleCapsuleContactUnfiltered(&u.out, &ca, &axisA, &h, &r, &cb, &axisA, &h, &r,
                                              &Zero, &ParallelCosineSquared, &MinDistanceSquared),
              0);
    EXPECT_EQ(u.Count(), 0u);
    EXPECT_TRUE(u.NormalUntouched());
}

TEST(RoundKernels, RefusedNormalWritesNoPairButIsHandled)
{
    // A above B along +z: the normal +z points the way of the one-sided triangle's front.
    const WorldPrimitive triangle = RefusingTriangle();
    const VecFloat r(0.5f), h(1.0f);
    const Vector3 upper(0.2f, 0.2f, 0.8f), lower(0.2f, 0.2f, 0), axis(1, 0, 0);
    {
        Sink s;
        s.out.SetTriangleFilterA(&triangle, &r);
        EXPECT_EQ(SphereSphereContact(&s.out, &upper, &r, &lower, &r, &Zero, &MinDistanceSquared),
                  -1);
        EXPECT_EQ(s.Count(), 0u);
    }
    {
        Sink s;
        s.out.SetTriangleFilterA(&triangle, &r);
        EXPECT_EQ(CapsuleSphereContact(&s.out, &upper, &axis, &h, &r, &lower, &r, &Zero,
                                       &MinDistanceSquared),
                  -1);
        EXPECT_EQ(s.Count(), 0u);
    }
    {
        Sink s, u;
        s.out.SetTriangleFilterA(&triangle, &r);
        u.out.SetTriangleFilterA(&triangle, &r);
        EXPECT_EQ(CapsuleCapsuleContact(&s.out, &upper, &axis, &h, &r, &lower, &axis, &h, &r, &Zero,
                                        &ParallelCosineSquared, &MinDistanceSquared),
                  -1);
        EXPECT_EQ(s.Count(), 0u);
        // The unfiltered kernel never asks the filter.
        EXPECT_EQ(CapsuleCapsuleContactUnfiltered(&u.out, &upper, &axis, &h, &r, &lower, &axis, &h,
                                                  &r, &Zero, &ParallelCosineSquared,
                                                  &MinDistanceSquared),
                  1);
        EXPECT_EQ(u.Count(), 2u);
    }
}

} // namespace
