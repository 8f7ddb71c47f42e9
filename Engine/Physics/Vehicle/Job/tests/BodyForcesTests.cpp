// The body forces: drag and charge, downforce and side force, air torques, jump and crash holds.
#include "Engine/Physics/Vehicle/Job/BodyForces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace km
{
namespace
{

TuningCurve flat(float value)
{
    TuningCurve c{};
    for (int i = 0; i < 8; ++i)
    {
        c.x[i] = static_cast<float>(i) * 30.0f;
        c.y[i] = value;
    }
    return c;
}

SuspensionSetup defaultSetup()
{
    SuspensionSetup s{};
    s.halfExtents = Vec4{0.983936f, 0.615955f, 2.310807f, 0.0f};
    s.driftCurve = flat(1.0f);
    s.speedCurve = flat(1.0f);
    s.travelMax = 0.2f;
    s.travelMin = 0.15f;
    s.spreadFloats[0] = 30.0f;
    s.spreadFloats[1] = 99.0f;
    s.spreadFloats[3] = -1.0f;
    s.jumpDownforce = -1.0f;
    s.airDownforce = 3.0f;
    return s;
}

BodyForceQuery onGround(float speed)
{
    BodyForceQuery q{};
    q.right = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    q.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    q.forward = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    q.linearVelocity = Vec4{0.0f, 0.0f, speed, 0.0f};
    q.speed = speed;
    q.contactShare = 1.0f;
    q.timeStep = 0.016f;
    q.downforceCoefficient = 1.0f;
    q.pointShare = 50.0f;
    q.dragDrive = 0.27f;
    q.dragCoast = 0.5f;
    q.frontMountZ = 1.39f;
    q.rearMountZ = -1.39f;
    return q;
}

SuspensionResult compute(const BodyForceQuery& q)
{
    SuspensionResult r{};
    computeBodyForces(defaultSetup(), q, r);
    return r;
}

bool allZero(const SuspensionResult& r)
{
    const SuspensionResult zero{};
    return std::memcmp(&r, &zero, sizeof(r)) == 0;
}

TEST(BodyForces, BelowFourMetresPerSecondEverythingIsZero)
{
    BodyForceQuery q = onGround(3.9f);
    q.previousCharge = 2.0f;
    q.previousHolding = 1;
    q.previousAirTime = 1.0f;
    q.throttle = 1.0f;
    EXPECT_TRUE(allZero(compute(q)));
    q.speed = 4.0f;
    EXPECT_FALSE(allZero(compute(q)));
}

TEST(BodyForces, DragFollowsTheThrottle)
{
    struct Case
    {
        float throttle;
        float factor;
    };
    for (const Case& c : {Case{0.0f, 0.5f}, Case{1.0f, 0.27f}, Case{0.5f, 0.385f}})
    {
        BodyForceQuery q = onGround(20.0f);
        q.throttle = c.throttle;
        const SuspensionResult r = compute(q);
        EXPECT_NEAR(r.dragForce.z, -20.0f * c.factor * 20.0f, 1e-3) << c.throttle;
        EXPECT_EQ(r.charge, 0.0f);
    }
}

TEST(BodyForces, DownforceAlongMinusUpOnTheGroundAndWorldDownInTheAir)
{
    BodyForceQuery q = onGround(30.0f);
    q.up = Vec4{0.0f, 0.8f, 0.6f, 0.0f}; // on a slope
    SuspensionResult r = compute(q);
    EXPECT_NEAR(r.downForce.y, -2100.0f * 0.8f, 1e-2);
    EXPECT_NEAR(r.downForce.z, -2100.0f * 0.6f, 1e-2);
    q.contactShare = 0.0f;
    r = compute(q);
    EXPECT_EQ(r.downForce.x, 0.0f);
    EXPECT_NEAR(r.downForce.y, -6300.0f, 1e-2);
    EXPECT_EQ(r.downForce.z, 0.0f);
    EXPECT_EQ(r.sideForce.x, 0.0f);
}

TEST(BodyForces, JumpHoldTurnsDownforceIntoLiftUntilItEnds)
{
    BodyForceQuery q = onGround(30.0f);
    q.jumpActive = 1;
    q.assistsActive = 1;
    SuspensionResult r = compute(q);
    EXPECT_EQ(r.holding, 1);
    EXPECT_NEAR(r.downForce.y, 2100.0f, 1e-2);
    q.contactShare = 0.0f; // in the air as well
    r = compute(q);
    EXPECT_NEAR(r.downForce.y, 2100.0f, 1e-2);
    // Past 0.25 s since the jump was last seen, the first step on the ground ends the hold.
    q = onGround(30.0f);
    q.previousHolding = 1;
    q.previousHoldTime = 0.24f;
    r = compute(q);
    EXPECT_EQ(r.holding, 0);
    EXPECT_NEAR(r.downForce.y, -2100.0f, 1e-2);
    q.previousHoldTime = 0.2f;
    EXPECT_EQ(compute(q).holding, 1);
}

TEST(BodyForces, CrashHoldWhileFallingGivesNoDownforce)
{
    BodyForceQuery q = onGround(30.0f);
    q.crashHold = 1;
    q.driftAngle = 0.4f;
    q.linearVelocity.y = -2.0f;
    SuspensionResult r = compute(q);
    EXPECT_EQ(r.downForce.y, 0.0f);
    EXPECT_EQ(r.sideForce.x, 0.0f);
    q.linearVelocity.y = 1.0f;
    EXPECT_EQ(compute(q).downForce.y, -8000.0f);
    q.assistsActive = 1;
    EXPECT_EQ(compute(q).downForce.y, -1000.0f);
}

TEST(BodyForces, NoAirTorquePastTheTiltLimit)
{
    BodyForceQuery q = onGround(30.0f);
    q.contactShare = 0.0f;
    q.angularVelocity = Vec4{0.3f, 0.2f, 0.1f, 0.0f};
    q.right = Vec4{0.0f, 0.8f, 0.6f, 0.0f};
    SuspensionResult r = compute(q);
    EXPECT_EQ(r.airTorque.x, 0.0f);
    EXPECT_EQ(r.airTorque.y, 0.0f);
    EXPECT_EQ(r.airTorque.z, 0.0f);
    // A slightly rolled car within the limit gets a levelling torque.
    q.right = Vec4{0.9950042f, 0.0998334f, 0.0f, 0.0f};
    q.up = Vec4{-0.0998334f, 0.9950042f, 0.0f, 0.0f};
    q.angularVelocity = Vec4{};
    r = compute(q);
    EXPECT_GT(std::fabs(r.airTorque.z), 100.0f);
}

TEST(BodyForces, ChargeBuildsAndReleasesAsAPush)
{
    BodyForceQuery q = onGround(20.0f);
    q.extra0 = 1.0f;
    q.throttle = 1.0f;
    SuspensionResult r{};
    float time = 0.0f;
    while (time < 3.1f)
    {
        computeBodyForces(defaultSetup(), q, r);
        q.previousCharge = r.charge;
        q.previousCharged = r.charged;
        time += q.timeStep;
    }
    EXPECT_EQ(r.charged, 1);
    EXPECT_EQ(r.charge, 3.0f);
    q.extra0 = 0.5f; // below full: the release starts at once
    computeBodyForces(defaultSetup(), q, r);
    EXPECT_NEAR(r.dragForce.z, 3750.0f, 1e-2);
    EXPECT_EQ(r.releaseFactor, 0.0f);
    q.previousCharge = 0.5f;
    q.previousCharged = 1;
    computeBodyForces(defaultSetup(), q, r);
    EXPECT_FLOAT_EQ(r.releaseFactor, 0.75f);
    EXPECT_NEAR(r.dragForce.z, -20.0f * 0.27f * 0.5f * 20.0f + 0.5f * 2500.0f * 1.5f, 1e-2);
}

TEST(BodyForces, ReleaseWithoutVelocityStaysFinite)
{
    // The speed handed in and the velocity can disagree; a release push needs a direction.
    BodyForceQuery q = onGround(10.0f);
    q.linearVelocity = Vec4{};
    q.previousCharge = 0.5f;
    q.throttle = 1.0f;
    const SuspensionResult r = compute(q);
    EXPECT_TRUE(std::isfinite(r.dragForce.x) && std::isfinite(r.dragForce.y) &&
                std::isfinite(r.dragForce.z));
}

TEST(BodyForces, SteeringHoldRaisesTheDownforce)
{
    auto chassis = std::make_unique<ChassisStateRegion>();
    chassis->clearAll();
    auto params = std::make_unique<CarParameters>();
    params->clearAll();
    params->setRecord(kParamsPointShareCurve, flat(50.0f));
    params->setRecord(kParamsDownforceCurve, flat(1.0f));
    params->setFloat(kParamsSteerHoldDownforce, 1.0f);
    auto in = std::make_unique<ChassisInput>();
    in->clearAll();
    in->setVec(kChassisInputBodyAxes, Vec4{1.0f, 0.0f, 0.0f, 0.0f});
    in->setVec(kChassisInputBodyAxes + 16, Vec4{0.0f, 1.0f, 0.0f, 0.0f});
    in->setVec(kChassisInputBodyAxes + 32, Vec4{0.0f, 0.0f, 1.0f, 0.0f});
    in->setFloat(kChassisInputSpeed, 30.0f);
    in->setFloat(kChassisInputContactCount, 4.0f);
    in->setFloat(kChassisInputTimeStep, 0.1f);
    in->setByte(kChassisInputAssistsActive, 1);
    in->setFloat(kChassisInputSteering, 1.0f);
    SuspensionResult r{};
    const SuspensionSetup setup = defaultSetup();
    prepareBodyForceQuery(*chassis, *params, *in, 0.0f, 1.0f, 1.39f, -1.39f, setup, r);
    EXPECT_NEAR(r.downForce.y, -2100.0f, 1e-2); // 0.1 s held: not yet
    prepareBodyForceQuery(*chassis, *params, *in, 0.0f, 1.0f, 1.39f, -1.39f, setup, r);
    prepareBodyForceQuery(*chassis, *params, *in, 0.0f, 1.0f, 1.39f, -1.39f, setup, r);
    EXPECT_NEAR(r.downForce.y, -4200.0f, 1e-2); // past 0.2 s at zero throttle: doubled
    in->setFloat(kChassisInputSteering, 0.0f);
    prepareBodyForceQuery(*chassis, *params, *in, 0.0f, 1.0f, 1.39f, -1.39f, setup, r);
    EXPECT_EQ(chassis->getFloat(kChassisHeaderRecord + kHeaderSteerHoldTime), 0.0f);
}

} // namespace
} // namespace km
