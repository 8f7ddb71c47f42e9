// The moving sphere against a ring: a ring of radius 2 about the z axis at the origin, a sphere of
// radius 0.5, the worked paths and the start that already touches.
#include "External/Qv/Collision/linetests/SweptSphereTests.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zw::collision
{
namespace
{

constexpr float Tol = 2e-3f;

struct RingCase
{
    const char* name;
    Vector3 start, direction;
    float distance, minFraction;
    bool result;
    int32_t touching;
    float travel;
    Vector3 point, normal;
};

void ExpectVector(const Vector3& v, const Vector3& e, const char* name)
{
    EXPECT_NEAR(v.X(), e.X(), Tol) << name;
    EXPECT_NEAR(v.Y(), e.Y(), Tol) << name;
    EXPECT_NEAR(v.Z(), e.Z(), Tol) << name;
}

TEST(SweptSphereRing, WorkedPaths)
{
    const Vector3 zero(0, 0, 0);
    const RingCase cases[] = {
        {"side", Vector3(5, 0, 0), Vector3(-1, 0, 0), 10, 0, true, 0, 2.5f, Vector3(2, 0, 0),
         Vector3(1, 0, 0)},
        {"through the hole", Vector3(0, 0, 3), Vector3(0, 0, -1), 6, 0, false, 0, 6, zero, zero},
        {"inside the radius", Vector3(1.8f, 0, 3), Vector3(0, 0, -1), 6, 0, true, 0, 2.5417f,
         Vector3(2, 0, 0), Vector3(-0.4f, 0, 0.9165f)},
        {"touching start", Vector3(2, 0, 0.2f), Vector3(0, 0, -1), 6, 0, false, 1, 0,
         Vector3(2, 0, 0), Vector3(0, 0, 1)},
        {"too short", Vector3(5, 0, 0), Vector3(-1, 0, 0), 2, 0, false, 0, 2, zero, zero},
        {"near side skipped", Vector3(5, 0, 0), Vector3(-1, 0, 0), 10, 0.5f, true, 0, 6.5f,
         Vector3(-2, 0, 0), Vector3(1, 0, 0)},
        {"nothing after the box", Vector3(5, 0, 0), Vector3(-1, 0, 0), 10, 0.9f, false, 0, 10, zero,
         zero},
    };
    const Vector3 centre(0, 0, 0), axis(0, 0, 1);
    const VecFloat R(2.0f), rho(0.5f);
    for (const RingCase& c : cases)
    {
        VecFloat travel(-1.0f);
        Vector3 point(9, 9, 9), normal(9, 9, 9);
        int32_t touching = 7;
        const VecFloat distance(c.distance), minFraction(c.minFraction);
        const bool hit =
            SweptSphereRingImpact(&travel, &point, &normal, &touching, &c.start, &c.direction,
                                  &distance, &centre, &axis, &R, &rho, &minFraction);
        EXPECT_EQ(hit, c.result) << c.name;
        EXPECT_EQ(touching, c.touching) << c.name;
        EXPECT_NEAR(travel.Get(), c.travel, Tol) << c.name;
        ExpectVector(point, c.point, c.name);
        ExpectVector(normal, c.normal, c.name);
    }
}

TEST(SweptSphereRing, TiltedRingMatchesTheAxisAlignedOne)
{
    // The same side impact with the ring turned to axis x and moved: travel is unchanged, point
    // and normal turn with it.
    const Vector3 centre(1, 2, 3), axis(1, 0, 0);
    const Vector3 start(1, 2, 8), direction(0, 0, -1);
    const VecFloat R(2.0f), rho(0.5f), distance(10.0f), minFraction(0.0f);
    VecFloat travel;
    Vector3 point, normal;
    int32_t touching = 0;
    ASSERT_TRUE(SweptSphereRingImpact(&travel, &point, &normal, &touching, &start, &direction,
                                      &distance, &centre, &axis, &R, &rho, &minFraction));
    EXPECT_NEAR(travel.Get(), 2.5f, Tol);
    ExpectVector(point, Vector3(1, 2, 5), "tilted");
    ExpectVector(normal, Vector3(0, 0, 1), "tilted");
}

TEST(SweptSphereRing, NonFiniteInputsMiss)
{
    const Vector3 centre(0, 0, 0), axis(0, 0, 1), direction(-1, 0, 0);
    const Vector3 start(NAN, 0, 0);
    const VecFloat R(2.0f), rho(0.5f), distance(10.0f), minFraction(0.0f);
    VecFloat travel;
    Vector3 point, normal;
    int32_t touching = 5;
    EXPECT_FALSE(SweptSphereRingImpact(&travel, &point, &normal, &touching, &start, &direction,
                                       &distance, &centre, &axis, &R, &rho, &minFraction));
    EXPECT_EQ(touching, 0);
    EXPECT_EQ(travel.Get(), 10.0f);
    EXPECT_EQ(point.X(), 0.0f);
    EXPECT_EQ(normal.X(), 0.0f);
}

} // namespace
} // namespace zw::collision
