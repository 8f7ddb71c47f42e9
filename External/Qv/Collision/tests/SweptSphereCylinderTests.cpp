// The swept sphere against a capped cylinder: the cylinder at the origin along z with half height
// 1 and radius 1, a sphere of radius 0.5; one row for each way the sweep can end.
#include "External/Qv/Collision/linetests/SweptSphereTests.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zw::collision
{
namespace
{

constexpr float Tol = 2e-3f;

struct SweepCase
{
    const char* name;
    Vector3 start, direction;
    float distance;
    bool result;
    int32_t touching;
    float travel;
    Vector3 normal, point;
};

void ExpectVector(const Vector3& v, const Vector3& e, const char* name, const char* what)
{
    EXPECT_NEAR(v.X(), e.X(), Tol) << name << " " << what;
    EXPECT_NEAR(v.Y(), e.Y(), Tol) << name << " " << what;
    EXPECT_NEAR(v.Z(), e.Z(), Tol) << name << " " << what;
}

TEST(SweptSphereCylinder, EveryWayOut)
{
    const Vector3 zero(0, 0, 0);
    const float s = std::sqrt(0.5f);
    const float tube = std::sqrt(0.13f);
    const SweepCase cases[] = {
        {"outside the cap slab", Vector3(0, 0, 5), Vector3(0, 0, 1), 10, false, 0, 10, zero, zero},
        {"no side entry", Vector3(5, 0, 0), Vector3(-1, 0, 0), 2, false, 0, 2, zero,
         Vector3(3, 0, 0)},
        {"side entry", Vector3(5, 0, 0), Vector3(-1, 0, 0), 10, true, 0, 3.5f, Vector3(1, 0, 0),
         Vector3(1, 0, 0)},
        {"inside the side", Vector3(1.2f, 0, 0), Vector3(0, 1, 0), 10, false, 1, 0,
         Vector3(1, 0, 0), Vector3(0.7f, 0, 0)},
        {"inside a cap", Vector3(0.2f, 0, 1.2f), Vector3(1, 0, 0), 10, false, 1, 0,
         Vector3(0, 0, 1), Vector3(0.2f, 0, 0.7f)},
        {"cap disc", Vector3(0, 0, 5), Vector3(0, 0, -1), 10, true, 0, 3.5f, Vector3(0, 0, 1),
         Vector3(0, 0, 1)},
        {"empty rim slab", Vector3(1.3f, 0, 5), Vector3(s, 0, -s), 10, false, 0, 10, zero, zero},
        {"inside the tube", Vector3(1.3f, 0, 1.2f), Vector3(0, 0, 1), 10, false, 1, 0,
         Vector3(0.3f / tube, 0, 0.2f / tube), Vector3(1, 0, 1)},
        {"rim hit", Vector3(1.3f, 0, 3), Vector3(0, 0, -1), 10, true, 0, 1.6f,
         Vector3(0.6f, 0, 0.8f), Vector3(1, 0, 1)},
        {"rim not reached", Vector3(5, 0, 1.45f), Vector3(-1, 0, 0), 3.6f, false, 0, 3.6f, zero,
         zero},
    };
    const Vector3 centre(0, 0, 0), axis(0, 0, 1);
    const VecFloat h(1.0f), rho(1.0f), R(0.5f);
    for (const SweepCase& c : cases)
    {
        VecFloat travel(-1.0f);
        Vector3 point(9, 9, 9), normal(9, 9, 9);
        int32_t touching = 7;
        const VecFloat distance(c.distance);
        const bool hit =
            SweptSphereCylinderHit(&travel, &point, &normal, &touching, &c.start, &c.direction,
                                   &distance, &centre, &axis, &h, &rho, &R);
        EXPECT_EQ(hit, c.result) << c.name;
        EXPECT_EQ(touching, c.touching) << c.name;
        EXPECT_NEAR(travel.Get(), c.travel, Tol) << c.name;
        ExpectVector(normal, c.normal, c.name, "normal");
        ExpectVector(point, c.point, c.name, "point");
    }
}

TEST(SweptSphereCylinder, TravelIsPerLaneAndAgreesWithTheLineTest)
{
    // A turned, moved cylinder: the side hit's travel is the gap between the surfaces.
    const Vector3 centre(2, 3, 4), axis(1, 0, 0);
    const Vector3 start(2, 3, 9), direction(0, 0, -1);
    const VecFloat h(1.0f), rho(1.0f), R(0.5f), distance(10.0f);
    VecFloat travel;
    Vector3 point, normal;
    int32_t touching = 0;
    ASSERT_TRUE(SweptSphereCylinderHit(&travel, &point, &normal, &touching, &start, &direction,
                                       &distance, &centre, &axis, &h, &rho, &R));
    EXPECT_NEAR(travel.Get(), 3.5f, Tol);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(travel.v[i], travel.Get());
    }
    ExpectVector(normal, Vector3(0, 0, 1), "turned", "normal");
    ExpectVector(point, Vector3(2, 3, 5), "turned", "point");
}

TEST(SweptSphereCylinder, NonFiniteInputsMiss)
{
    const Vector3 centre(0, 0, 0), axis(0, 0, 1), direction(-1, 0, 0);
    const VecFloat h(1.0f), rho(1.0f), R(0.5f), distance(10.0f);
    for (const Vector3& start : {Vector3(NAN, 0, 0), Vector3(INFINITY, 0, 0)})
    {
        VecFloat travel;
        Vector3 point, normal;
        int32_t touching = 5;
        EXPECT_FALSE(SweptSphereCylinderHit(&travel, &point, &normal, &touching, &start, &direction,
                                            &distance, &centre, &axis, &h, &rho, &R));
        EXPECT_EQ(touching, 0);
        EXPECT_EQ(normal.X(), 0.0f);
    }
}

} // namespace
} // namespace zw::collision
