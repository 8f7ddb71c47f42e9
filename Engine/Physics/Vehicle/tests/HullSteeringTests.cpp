// The hull steering torque: worked examples with exact products, the throttle sign and the
// rotation of the body-space torque into the world.
#include "Engine/Physics/Vehicle/HullSteering.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km
{
namespace
{

HullSteeringChassis identityChassis(float mass, float yawRate)
{
    HullSteeringChassis c{};
    c.rotation[0] = Vec4{1, 0, 0, 0};
    c.rotation[1] = Vec4{0, 1, 0, 0};
    c.rotation[2] = Vec4{0, 0, 1, 0};
    c.angularVelocity = Vec4{0.25f, yawRate, -3.0f, 0};
    c.mass = mass;
    return c;
}

struct TorqueCase
{
    const char* name;
    float handbrake, throttle, yawRate, strength, factor;
    bool reverse;
    float expectedY;
};

TEST(HullSteeringTorque, WorkedExamples)
{
    // mass 100 throughout: y = 100 x (2h + 1) x strength x max(1 - |yaw| / 2, 0) x factor x s
    const TorqueCase cases[] = {
        {"plain forward", 0.0f, 1.0f, 0.0f, 3.0f, 2.0f, false, 600.0f},
        {"handbrake doubles and more", 0.5f, 0.5f, 0.0f, 3.0f, 2.0f, false, 1200.0f},
        {"yaw rate halves", 0.0f, 1.0f, 1.0f, 3.0f, 2.0f, false, 300.0f},
        {"negative yaw rate halves too", 0.0f, 1.0f, -1.0f, 3.0f, 2.0f, false, 300.0f},
        {"fast yaw gives none", 0.0f, 1.0f, 2.5f, 3.0f, 2.0f, false, 0.0f},
        {"braking turns the other way", 0.0f, -0.5f, 0.0f, 3.0f, 2.0f, false, -600.0f},
        {"reversing flips the sign", 0.0f, 1.0f, 0.0f, 3.0f, 2.0f, true, -600.0f},
        {"reversing on the brake", 0.0f, -1.0f, 0.0f, 3.0f, 2.0f, true, 600.0f},
        {"no throttle counts as forward", 0.0f, 0.0f, 0.0f, 3.0f, 2.0f, false, 600.0f},
        {"no throttle reversing still forward", 0.0f, -0.0f, 0.0f, 3.0f, 2.0f, true, 600.0f},
        {"negative strength", 0.0f, 1.0f, 0.0f, -3.0f, 2.0f, false, -600.0f},
    };
    for (const TorqueCase& t : cases)
    {
        SCOPED_TRACE(t.name);
        Vec4 out{9, 9, 9, 9};
        hullSteeringTorque(out, identityChassis(100.0f, t.yawRate), 0.016f, t.strength,
                           HullSteeringInput{t.handbrake, t.throttle}, t.factor, t.reverse);
        EXPECT_EQ(out.x, 0.0f);
        EXPECT_EQ(out.y, t.expectedY);
        EXPECT_EQ(out.z, 0.0f);
        EXPECT_EQ(out.w, 0.0f);
    }
}

TEST(HullSteeringTorque, ZeroMagnitudeGivesPositiveZero)
{
    Vec4 out{9, 9, 9, 9};
    hullSteeringTorque(out, identityChassis(100.0f, 0.0f), 0.016f, 0.0f,
                       HullSteeringInput{0.0f, -1.0f}, 2.0f, false);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_FALSE(std::signbit(out.y));
}

TEST(HullSteeringTorque, StepTimeIsIgnored)
{
    Vec4 a{}, b{};
    hullSteeringTorque(a, identityChassis(50.0f, 0.5f), 0.016f, 1.5f,
                       HullSteeringInput{0.25f, 0.75f}, 1.25f, false);
    hullSteeringTorque(b, identityChassis(50.0f, 0.5f), 1.0f, 1.5f, HullSteeringInput{0.25f, 0.75f},
                       1.25f, false);
    EXPECT_EQ(a.y, b.y);
}

TEST(HullSteeringTorque, RotatesIntoTheWorldAndReadsYawAboutTheUpAxis)
{
    // Body up axis lies along world x: the torque points along x, and the yaw rate is the
    // angular velocity's x component (1.0 halves the torque).
    HullSteeringChassis c{};
    c.rotation[0] = Vec4{0, -1, 0, 0};
    c.rotation[1] = Vec4{1, 0, 0, 0};
    c.rotation[2] = Vec4{0, 0, 1, 0};
    c.angularVelocity = Vec4{1.0f, 4.0f, 0.0f, 0.0f};
    c.mass = 100.0f;
    Vec4 out{};
    hullSteeringTorque(out, c, 0.016f, 3.0f, HullSteeringInput{0.0f, 1.0f}, 2.0f, false);
    EXPECT_EQ(out.x, 300.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
}

} // namespace
} // namespace km
