// The control input filter: dead zones, the rate-limited approach worked by hand, the yaw clamp
// and the snapshot round trip.
#include "Engine/Physics/Vehicle/VehicleInputFilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace km
{
namespace
{

TEST(VehicleInputFilter, ZeroDurationsPassTheDeadZonedInput)
{
    VehicleInputData data;
    data.ThrottleDeadzone = 0.35f; // effective 0.2
    VehicleInputFilter filter(&data);
    const float inputs[] = {0.0f, 0.6f, 1.0f, 0.1f, 0.3f};
    for (float v : inputs)
    {
        filter.m_throttleInput = v;
        filter.m_yawInput = -v;
        filter.update(0.016f, true);
        const float e = float(0.35f - 0.15);
        const float expected = e >= v ? 0.0f : (v - e) / (1.0f - e);
        EXPECT_FLOAT_EQ(filter.m_throttleValue, expected) << v;
        EXPECT_FLOAT_EQ(filter.m_yawValue, -v) << v;
    }
}

TEST(VehicleInputFilter, DeadZoneAtOrBelowFloorMeansNone)
{
    const float settings[] = {0.0f, 0.1f, 0.15f, -1.0f};
    for (float setting : settings)
    {
        EXPECT_EQ(effectiveDeadZone(setting), 0.0f) << setting;
        VehicleInputData data;
        data.BrakeDeadzone = setting;
        data.PitchDeadzone = setting;
        VehicleInputFilter filter(&data);
        filter.m_brakeInput = 0.01f;
        filter.m_pitchInput = -0.01f;
        filter.update(0.1f, true);
        EXPECT_FLOAT_EQ(filter.m_brakeValue, 0.01f);
        EXPECT_FLOAT_EQ(filter.m_pitchValue, -0.01f);
    }
    EXPECT_FLOAT_EQ(effectiveDeadZone(0.25f), float(double(0.25f) - 0.15));
}

TEST(VehicleInputFilter, ThrottleAtDeadZoneIsZeroJustAboveIsScaled)
{
    VehicleInputData data;
    data.ThrottleDeadzone = 0.4f;
    const float e = effectiveDeadZone(0.4f);
    VehicleInputFilter filter(&data);
    filter.m_throttleInput = e;
    filter.update(0.1f, true);
    EXPECT_EQ(filter.m_throttleValue, 0.0f);
    filter.m_throttleInput = e + 0.01f;
    filter.update(0.1f, true);
    EXPECT_NEAR(filter.m_throttleValue, 0.01f / (1.0f - e), 1e-6f);
    // Without dead zones the raw value passes unchanged.
    filter.m_throttleInput = e;
    filter.update(0.1f, false);
    EXPECT_FLOAT_EQ(filter.m_throttleValue, e);
}

struct ApproachCase
{
    const char* name;
    float dt, target, current, in, out, f, expected;
};

TEST(VehicleInputFilter, ApproachWorkedExamples)
{
    const ApproachCase cases[] = {
        // No inertia at all: the target.
        {"no durations", 0.1f, 0.7f, 0.0f, 0.0f, 0.0f, 0.2f, 0.7f},
        {"at target", 0.1f, 0.5f, 0.5f, 1.0f, 1.0f, 0.2f, 0.5f},
        // From rest: jumps to the band edge f and on by dt / Out = 0.1.
        {"from rest", 0.1f, 1.0f, 0.0f, 1.0f, 1.0f, 0.2f, 0.3f},
        // Beyond the band moving away: dt / Out per step.
        {"away beyond band", 0.1f, 1.0f, 0.5f, 1.0f, 0.5f, 0.2f, 0.7f},
        // Released far from the band: falls by dt / In.
        {"release far", 0.1f, 0.0f, 0.8f, 0.5f, 1.0f, 0.2f, 0.6f},
        // Released within one step of the band: crosses to the target.
        {"release near band", 0.1f, 0.0f, 0.25f, 0.5f, 1.0f, 0.2f, 0.0f},
        // Two-sided: from rest to the negative side.
        {"negative from rest", 0.1f, -1.0f, 0.0f, 1.0f, 1.0f, 0.2f, -0.3f},
        // A small step within the band reaches its target.
        {"small inside band", 0.1f, 0.05f, 0.0f, 1.0f, 1.0f, 0.2f, 0.05f},
        // Only an in duration: out counts as 2.0, the value jumps outwards.
        {"only in duration", 0.1f, 1.0f, 0.0f, 1.0f, 0.0f, 0.2f, 1.0f},
    };
    for (const ApproachCase& c : cases)
        EXPECT_NEAR(approachInput(c.dt, c.target, c.current, c.in, c.out, c.f), c.expected, 1e-6f)
            << c.name;
}

TEST(VehicleInputFilter, YawClampedPitchAndRollNot)
{
    VehicleInputFilter filter(nullptr);
    filter.m_yawInput = 3.0f;
    filter.m_pitchInput = 3.0f;
    filter.m_rollInput = -4.0f;
    filter.update(0.016f, false);
    EXPECT_EQ(filter.m_yawValue, 1.0f);
    EXPECT_EQ(filter.m_yawInput, 1.0f);
    EXPECT_EQ(filter.m_pitchValue, 3.0f);
    EXPECT_EQ(filter.m_rollValue, -4.0f);
}

TEST(VehicleInputFilter, ResetValues)
{
    VehicleInputFilter filter(nullptr);
    filter.m_throttleValue = 1.0f;
    filter.m_stepCounter = 3;
    filter.m_flags = 0xFF;
    filter.m_flags2 = 0xFF;
    filter.reset();
    EXPECT_EQ(filter.m_throttleValue, 0.0f);
    EXPECT_EQ(filter.m_stepCounter, 10);
    EXPECT_EQ(filter.m_flags, 0);
    EXPECT_EQ(filter.m_flags2, 0xF8);
}

TEST(VehicleInputFilter, SnapshotRestoreContinuesFiltering)
{
    VehicleInputData data;
    data.ThrottleInertiaOutDuration = 1.0f;
    data.ThrottleInertiaInDuration = 1.0f;
    VehicleInputFilter a(&data);
    a.m_flags = VehicleInputFilter::FlagBoost;
    a.m_throttleInput = 1.0f;
    a.update(0.1f, false);
    a.m_throttleInput = 1.0f;
    a.update(0.1f, false);
    VehicleInputSnapshot snap;
    a.saveState(snap);
    EXPECT_NEAR(snap.throttle, 0.4f, 1e-6f);
    EXPECT_EQ(snap.bits, 1);

    VehicleInputFilter b(&data);
    b.m_throttleInput = 1.0f;
    b.restoreState(snap);
    EXPECT_EQ(b.m_throttleInput, 1.0f); // raw inputs untouched
    EXPECT_EQ(b.m_flags, VehicleInputFilter::FlagBoost);
    a.m_throttleInput = 1.0f;
    a.update(0.1f, false);
    b.update(0.1f, false);
    EXPECT_EQ(a.m_throttleValue, b.m_throttleValue);
    EXPECT_NEAR(b.m_throttleValue, 0.5f, 1e-6f);
}

} // namespace
} // namespace km
