// The front wheels' Ackermann angles, toe and rolling directions.
#include "Engine/Physics/Vehicle/Job/SteeringGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace km
{
namespace
{

const Vec4 kAxes[3] = {Vec4{1.0f, 0.0f, 0.0f, 0.0f}, Vec4{0.0f, 1.0f, 0.0f, 0.0f},
                       Vec4{0.0f, 0.0f, 1.0f, 0.0f}};

double reduced(double x)
{
    return x * 0.98 / (x * 1.02 + 0.98);
}

TEST(SteeringGeometry, ZeroSteeringGivesTheToeAngles)
{
    Vec4 dirs[2];
    float angles[2];
    ackermannWheelAngles(0.0f, kAxes, 0.98f, 1.02f, 0.01f, dirs, angles);
    EXPECT_FLOAT_EQ(angles[0], 0.01f);
    EXPECT_FLOAT_EQ(angles[1], -0.01f);
    EXPECT_NEAR(dirs[0].x, std::sin(0.01), 1e-6);
    EXPECT_NEAR(dirs[0].z, std::cos(0.01), 1e-6);
    EXPECT_NEAR(dirs[1].x, -std::sin(0.01), 1e-6);
    EXPECT_EQ(dirs[0].y, 0.0f);
}

TEST(SteeringGeometry, TheInnerWheelIsReduced)
{
    struct Case
    {
        float angle;
        double wheel0;
        double wheel1;
    };
    const Case cases[] = {{0.3f, reduced(0.3), 0.3},
                          {-0.3f, -0.3, -reduced(0.3)},
                          {0.7f, reduced(0.7), 0.7},
                          {6.0f, -(6.2831855 - 6.0), -reduced(6.2831855 - 6.0)}};
    for (const Case& c : cases)
    {
        Vec4 dirs[2];
        float angles[2];
        const float a = ackermannWheelAngles(c.angle, kAxes, 0.98f, 1.02f, 0.0f, dirs, angles);
        EXPECT_NEAR(angles[0], c.wheel0, 1e-6) << c.angle;
        EXPECT_NEAR(angles[1], c.wheel1, 1e-6) << c.angle;
        EXPECT_NEAR(dirs[0].x, std::sin(c.wheel0), 2e-6);
        EXPECT_NEAR(dirs[1].z, std::cos(c.wheel1), 2e-6);
        if (c.angle > 3.2f)
        {
            EXPECT_LT(a, 0.0f);
        }
    }
}

TEST(SteeringGeometry, ZeroConstantsLeaveTheAngleUnreduced)
{
    Vec4 dirs[2];
    float angles[2];
    ackermannWheelAngles(0.0f, kAxes, 0.0f, 0.0f, 0.0f, dirs, angles);
    EXPECT_EQ(angles[0], 0.0f);
    EXPECT_EQ(dirs[0].z, 1.0f);
    ackermannWheelAngles(0.2f, kAxes, 0.0f, 0.0f, 0.0f, dirs, angles);
    EXPECT_FLOAT_EQ(angles[0], 0.2f);
}

TEST(SteeringGeometry, DirectionsFollowTheBodyAxes)
{
    // A body yawed by 90 degrees: lateral -z, forward +x.
    const Vec4 axes[3] = {Vec4{0.0f, 0.0f, -1.0f, 0.0f}, Vec4{0.0f, 1.0f, 0.0f, 0.0f},
                          Vec4{1.0f, 0.0f, 0.0f, 0.0f}};
    Vec4 dirs[2];
    float angles[2];
    ackermannWheelAngles(0.2f, axes, 0.98f, 1.02f, 0.0f, dirs, angles);
    EXPECT_NEAR(dirs[1].x, std::cos(0.2), 1e-6);
    EXPECT_NEAR(dirs[1].z, -std::sin(0.2), 1e-6);
}

TuningCurve toeCurve()
{
    TuningCurve c{};
    c.header[0] = 10.0f;
    c.header[1] = -5.0f;
    c.header[2] = 100.0f;
    c.header[3] = 5.0f;
    for (int i = 0; i < 8; ++i)
    {
        c.x[i] = 10.0f + static_cast<float>(i) * 10.0f;
        c.y[i] = 1.0f - 0.1f * static_cast<float>(i);
    }
    return c;
}

TEST(SteeringGeometry, DirectSteeringIsLimitedAndTheToeReadsTheCurve)
{
    auto params = std::make_unique<CarParameters>();
    params->clearAll();
    params->setFloat(kParamsAckermannLength, 0.98f);
    params->setFloat(kParamsAckermannWidth, 1.02f);
    params->setRecord(kParamsToeCurve, toeCurve());
    auto in = std::make_unique<ChassisInput>();
    in->clearAll();
    for (int i = 0; i < 3; ++i)
        in->setVec(kChassisInputBodyAxes + 16 * static_cast<size_t>(i), kAxes[i]);
    in->setByte(kChassisInputDirectSteer, 1);
    in->setFloat(kChassisInputSteering, 1.0f);
    in->setFloat(kChassisInputSteerModelAngle, 0.1f);
    in->setFloat(kChassisInputSpeed, 0.0f); // below the curve: its value at the lowest x
    auto out = std::make_unique<WheelOutput>();
    out->clearAll();
    Vec4 dirs[2];
    steerFrontWheels(*params, *in, *out, dirs);
    const double toe = 1.0 * 0.017453;
    EXPECT_NEAR(out->getFloat(kWheelOutSteerAngles), reduced(0.7853982) + toe, 1e-6);
    EXPECT_NEAR(out->getFloat(kWheelOutSteerAngles + 4), 0.7853982 - toe, 1e-6);

    in->setByte(kChassisInputSteerHold, 1); // the steering model's angle instead
    steerFrontWheels(*params, *in, *out, dirs);
    EXPECT_NEAR(out->getFloat(kWheelOutSteerAngles + 4), 0.1 - toe, 1e-6);
}

} // namespace
} // namespace km
