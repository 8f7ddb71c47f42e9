// Contacts from closest-point pairs: the normal replacement, the choice between two pairs, the
// distance limit, three pairs, refused and non-finite normals.
#include "External/Qv/Collision/kernels/PointPairContacts.h"

#include "KernelTestSupport.h"

#include <limits>

using namespace zw::collision;
using namespace zw::collision::test;

namespace
{

void RunPairs(Sink* s, const Vector3& normal, float distance, float maxDistance,
              const Vector3* pointsA, const Vector3* pointsB, uint32_t count)
{
    const VecFloat d(distance), minimum(1e-8f), limit(maxDistance), ra(0.1f), rb(0.2f);
    AddContactsFromPointPairs(&s->out, &normal, &d, &minimum, &limit, &ra, &rb, pointsA, pointsB,
                              count);
}

TEST(AddContactsFromPointPairs, OnePairAlongTheNormalKeepsIt)
{
    Sink s;
    const Vector3 a[] = {Vector3(0, 0, 0.5f)}, b[] = {Vector3(0, 0, 0)};
    RunPairs(&s, Vector3(0, 0, 1), 0.5f, 1.0f, a, b, 1);
    ASSERT_EQ(s.Count(), 1u);
    ExpectVector(s.normal, 0, 0, 1, "normal");
    ExpectVector(s.onA[0], 0, 0, 0.4f, "point on A");
    ExpectVector(s.onB[0], 0, 0, 0.2f, "point on B");
}

TEST(AddContactsFromPointPairs, OnePairOffTheNormalReplacesIt)
{
    Sink s;
    const Vector3 a[] = {Vector3(0.3f, 0, 0.5f)}, b[] = {Vector3(0, 0, 0)};
    RunPairs(&s, Vector3(0, 0, 1), 0.5f, 1.0f, a, b, 1);
    ASSERT_EQ(s.Count(), 1u);
    const float l = std::sqrt(0.34f), nx = 0.3f / l, nz = 0.5f / l;
    ExpectVector(s.normal, nx, 0, nz, "normal");
    EXPECT_NEAR(nx, 0.514f, 1e-3f);
    EXPECT_NEAR(nz, 0.857f, 1e-3f);
    ExpectVector(s.onA[0], 0.3f - 0.1f * nx, 0, 0.5f - 0.1f * nz, "point on A");
    ExpectVector(s.onB[0], 0.2f * nx, 0, 0.2f * nz, "point on B");

    // The replaced distance is |e|: 0.583 passes a limit of 0.55 although g = 0.5 would not.
    Sink t;
    RunPairs(&t, Vector3(0, 0, 1), 0.5f, 0.55f, a, b, 1);
    EXPECT_EQ(t.Count(), 0u);
}

TEST(AddContactsFromPointPairs, TwoPairsTheNearerAlongTheNormalDecides)
{
    struct Row
    {
        float firstZ, secondZ;
        Vector3 normal;
    } rows[] = {
        // The second pair is nearer along +z and tilted: its direction becomes the normal.
        {0.5f, 0.4f, Vector3(0.6f, 0, 0.8f)},
        // The first pair is nearer and straight: the normal stays.
        {0.4f, 0.5f, Vector3(0, 0, 1)},
        // A tie keeps the first pair.
        {0.4f, 0.4f, Vector3(0, 0, 1)},
    };
    for (const Row& row : rows)
    {
        Sink s;
        const Vector3 a[] = {Vector3(0, 0, row.firstZ), Vector3(1.3f, 0, row.secondZ)};
        const Vector3 b[] = {Vector3(0, 0, 0), Vector3(1, 0, 0)};
        RunPairs(&s, Vector3(0, 0, 1), 0.5f, 1.0f, a, b, 2);
        ASSERT_EQ(s.Count(), 2u);
        ExpectVector(s.normal, row.normal.X(), row.normal.Y(), row.normal.Z(), "normal");
        for (uint32_t i = 0; i < 2; ++i)
            ExpectVector(s.onB[i], b[i].X() + 0.2f * row.normal.X(), 0, 0.2f * row.normal.Z(),
                         "point on B");
    }
}

TEST(AddContactsFromPointPairs, OverlappingCoresUseTheGivenDistance)
{
    const Vector3 a[] = {Vector3(0, 0, -0.1f)}, b[] = {Vector3(0, 0, 0)};
    Sink far, near;
    RunPairs(&far, Vector3(0, 0, 1), 2.0f, 1.0f, a, b, 1);
    EXPECT_EQ(far.Count(), 0u);
    RunPairs(&near, Vector3(0, 0, 1), 0.5f, 1.0f, a, b, 1);
    ASSERT_EQ(near.Count(), 1u);
    ExpectVector(near.normal, 0, 0, 1, "normal");
}

TEST(AddContactsFromPointPairs, ThreePairsShareTheNormalAndTheDistance)
{
    // The points are not looked at: a pair far off the normal changes nothing.
    const Vector3 a[] = {Vector3(0, 0, 0.5f), Vector3(5, 0, 0.5f), Vector3(0, 5, 3)};
    const Vector3 b[] = {Vector3(0, 0, 0), Vector3(5, 0, 0), Vector3(0, 5, 0)};
    Sink s, far;
    RunPairs(&s, Vector3(0, 0, 1), 0.5f, 1.0f, a, b, 3);
    ASSERT_EQ(s.Count(), 3u);
    ExpectVector(s.normal, 0, 0, 1, "normal");
    ExpectVector(s.onA[2], 0, 5, 2.9f, "third point on A");
    RunPairs(&far, Vector3(0, 0, 1), 1.5f, 1.0f, a, b, 3);
    EXPECT_EQ(far.Count(), 0u);
}

TEST(AddContactsFromPointPairs, DistanceAtTheLimitStillWrites)
{
    const Vector3 a[] = {Vector3(0, 0, 0.5f)}, b[] = {Vector3(0, 0, 0)};
    Sink at, past;
    RunPairs(&at, Vector3(0, 0, 1), 0.5f, 0.5f, a, b, 1);
    EXPECT_EQ(at.Count(), 1u);
    RunPairs(&past, Vector3(0, 0, 1), 0.5f, 0.4999f, a, b, 1);
    EXPECT_EQ(past.Count(), 0u);
}

TEST(AddContactsFromPointPairs, RefusedNormalWritesNone)
{
    const WorldPrimitive triangle = RefusingTriangle();
    const VecFloat r(0.2f);
    const Vector3 a[] = {Vector3(0.2f, 0.2f, 0.5f)}, b[] = {Vector3(0.2f, 0.2f, 0)};
    Sink s;
    s.out.SetTriangleFilterA(&triangle, &r);
    RunPairs(&s, Vector3(0, 0, 1), 0.5f, 1.0f, a, b, 1);
    EXPECT_EQ(s.Count(), 0u);
}

TEST(AddContactsFromPointPairs, NothingWithoutPairsOrWithoutAFiniteNormal)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector3 a[] = {Vector3(0, 0, -0.1f), Vector3(0, 0, -0.1f), Vector3(0, 0, -0.1f)};
    const Vector3 b[] = {Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(0, 0, 0)};
    Sink none;
    RunPairs(&none, Vector3(0, 0, 1), 0.5f, 1.0f, a, b, 0);
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_TRUE(none.NormalUntouched());
    for (uint32_t count : {1u, 3u})
    {
        Sink s;
        RunPairs(&s, Vector3(nan, 0, 1), 0.5f, 1.0f, a, b, count);
        EXPECT_EQ(s.Count(), 0u);
        EXPECT_TRUE(s.NormalUntouched());
    }
}

} // namespace

namespace
{

TEST(AddContactsFromPointPairs, MorePairsThanOneOfferAllShareTheNormal)
{
    Vector3 a[6], b[6];
    for (int i = 0; i < 6; ++i)
    {
        a[i] = Vector3(float(i), 0, 0.5f);
        b[i] = Vector3(float(i), 0, 0);
    }
    Sink s;
    RunPairs(&s, Vector3(0, 0, 1), 0.5f, 1.0f, a, b, 6);
    ASSERT_EQ(s.Count(), 6u);
    for (uint32_t i = 0; i < 6; ++i)
    {
        ExpectVector(s.onA[i], float(i), 0, 0.4f, "point on A");
        ExpectVector(s.onB[i], float(i), 0, 0.2f, "point on B");
    }
}

TEST(OfferContactPairs, ChecksEveryPointBeforeTheNormalIsStored)
{
    const float inf = std::numeric_limits<float>::infinity();
    const VecFloat ra(0.1f), rb(0.2f), huge(inf);
    const Vector3 n(0, 0, 1);
    const Vector3 coreA[] = {Vector3(0, 0, 1), Vector3(1, 0, 1)};
    const Vector3 coreB[] = {Vector3(0, 0, 0), Vector3(1, 0, 0)};
    {
        Sink s;
        EXPECT_EQ(OfferContactPairs(&s.out, &n, &ra, &rb, coreA, coreB, 2), ContactOffer::Added);
        ASSERT_EQ(s.Count(), 2u);
        ExpectVector(s.onA[1], 1, 0, 0.9f, "second point on A");
        ExpectVector(s.onB[1], 1, 0, 0.2f, "second point on B");
    }
    {
        // The second pair's point on B would be infinite: nothing at all is written.
        const Vector3 badB[] = {Vector3(0, 0, 0), Vector3(inf, 0, 0)};
        Sink s;
        EXPECT_EQ(OfferContactPairs(&s.out, &n, &ra, &rb, coreA, badB, 2), ContactOffer::NotFinite);
        EXPECT_EQ(s.Count(), 0u);
        EXPECT_TRUE(s.NormalUntouched());
    }
    {
        Sink s;
        EXPECT_EQ(OfferContactPairs(&s.out, &n, &huge, &rb, coreA, coreB, 1),
                  ContactOffer::NotFinite);
        EXPECT_TRUE(s.NormalUntouched());
    }
    {
        const WorldPrimitive triangle = RefusingTriangle();
        Sink s;
        s.out.SetTriangleFilterA(&triangle, &rb);
        EXPECT_EQ(OfferContactPairs(&s.out, &n, &ra, &rb, coreA, coreB, 2), ContactOffer::Refused);
        EXPECT_EQ(s.Count(), 0u);
        ExpectVector(s.normal, 0, 0, 1, "stored normal");
    }
}

} // namespace
