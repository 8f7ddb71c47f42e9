#include "TuningCar.h"

#include "Engine/Physics/Vehicle/Job/RaceCar.h"
#include "Engine/Physics/Vehicle/Tuning/TuningApplication.h"

#include <gtest/gtest.h>

#include <memory>

namespace tuningtest
{
namespace
{

struct FakeChassis final : TuningChassis
{
    bool fixed = false;
    float mass = 1000.0f;
    int setMassCalls = 0;
    struct Wheel
    {
        float radius = 0, a40 = 0, a32 = 0;
    } wheels[4];
    bool isKeyframedOrFixed() const override { return fixed; }
    void setMass(float m) override
    {
        mass = m;
        ++setMassCalls;
    }
    int32_t wheelCount() const override { return 4; }
    void setWheelTuning(int32_t i, float r, float a40, float a32) override
    {
        wheels[i] = {r, a40, a32};
    }
};

TEST(TuningInertia, BoxFormulaWithAndWithoutTheDrivingScale)
{
    auto block = std::make_unique<TuningData>();
    block->chassisMass = 1750.0f;
    block->inertiaBoxDriving = Vec3{2.0f, 0.95f, 4.5f, 2.0f};
    block->inertiaBoxNormal = Vec3{2.0f, 0.95f, 4.5f, 2.0f};
    block->inertiaBoxCrashed = Vec3{1.0f, 2.0f, 3.0f, 1.0f};
    block->vector868dffdd = Vec3{1.25f, 1.65f, 1.25f, 1.25f};
    const ChassisInertias in = chassisInertias(*block);
    const double k = 1750.0 / 12.0;
    EXPECT_FLOAT_EQ(in.driving.x, float(k * (0.9025 + 20.25) * 1.25));
    EXPECT_FLOAT_EQ(in.driving.y, float(k * (4 + 20.25) * 1.65));
    EXPECT_FLOAT_EQ(in.driving.z, float(k * (4 + 0.9025) * 1.25));
    EXPECT_EQ(in.driving.w, 0.0f);
    EXPECT_FLOAT_EQ(in.normal.x, float(k * (0.9025 + 20.25)));
    EXPECT_FLOAT_EQ(in.normal.y, float(k * (4 + 20.25)));
    EXPECT_FLOAT_EQ(in.normal.z, float(k * (4 + 0.9025)));
    EXPECT_FLOAT_EQ(in.crashed.x, float(k * 13));
    EXPECT_FLOAT_EQ(in.crashed.y, float(k * 10));
    EXPECT_FLOAT_EQ(in.crashed.z, float(k * 5));
    const Vec3 unit = boxInertia(Vec3{1, 1, 1, 1}, 12.0f);
    EXPECT_EQ(unit.x, 2.0f);
    EXPECT_EQ(unit.y, 2.0f);
    EXPECT_EQ(unit.z, 2.0f);
}

class RaceCarTuningTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        car = std::make_unique<RaceCar>();
        std::memset(static_cast<void*>(&car->m_tuning), 0, sizeof(TuningData));
    }
    std::unique_ptr<RaceCar> car;
    FakeChassis chassis;
};

TEST_F(RaceCarTuningTest, WithoutDataTheDefaultsApply)
{
    RaceCarTuning tuning(*car, TuningSources{kTuningKey, kPhysicsKey, kSteeringKey, kCommonKey},
                         &chassis);
    tuning.applyTuning();
    EXPECT_TRUE(tuning.tuningFailed());
    EXPECT_EQ(tuning.trimValue(), 0.3f);
    EXPECT_EQ(tuning.rpmHigh(), 8000.0f); // the defaults' layout144
    EXPECT_EQ(tuning.rpmLow(), 800.0f);
    EXPECT_EQ(tuning.gearCount(), 7);
    EXPECT_EQ(car->m_tuning.gearCount, 8u);
    // Applied to the car state at once, and flagged again for the next job run.
    EXPECT_NE(car->m_flags & kRaceCarTuningChanged, 0u);
}

TEST_F(RaceCarTuningTest, FilledTuningReachesTheCarAndTheChassis)
{
    TuningVault vault;
    TuningCar parts = makeCar(vault);
    TuningVault::setLayoutFloat(parts.tuning, 148, 1750.0f);
    RaceCarTuning tuning(*car, parts.sources, &chassis);
    tuning.applyTuning();
    tuning.applyChassisMass();
    EXPECT_FALSE(tuning.tuningFailed());
    EXPECT_EQ(tuning.trimValue(), 0.45f);
    EXPECT_EQ(tuning.rpmHigh(), 144.0f);
    EXPECT_EQ(tuning.rpmLow(), 1000.0f);
    EXPECT_EQ(tuning.gearCount(), 7);
    EXPECT_EQ(chassis.mass, 1750.0f);
    for (int i = 0; i < 4; ++i)
    {
        const int k = i / 2;
        EXPECT_EQ(chassis.wheels[i].radius, car->m_tuning.tyreRadius[k]) << i;
        EXPECT_EQ(chassis.wheels[i].a40, car->m_tuning.axle40[k]) << i;
        EXPECT_EQ(chassis.wheels[i].a32, car->m_tuning.axle32[k]) << i;
    }
    EXPECT_NE(car->m_flags & kRaceCarTuningChanged, 0u);
}

TEST_F(RaceCarTuningTest, MassZeroLeavesTheBodysMass)
{
    TuningVault vault;
    TuningCar parts = makeCar(vault);
    TuningVault::setLayoutFloat(parts.tuning, 148, 0.0f);
    RaceCarTuning tuning(*car, parts.sources, &chassis);
    tuning.applyTuning();
    tuning.applyChassisMass();
    EXPECT_EQ(chassis.setMassCalls, 0);
    EXPECT_EQ(chassis.mass, 1000.0f);
}

TEST_F(RaceCarTuningTest, FixedBodyTakesNothing)
{
    chassis.fixed = true;
    RaceCarTuning tuning(*car, TuningSources{}, &chassis);
    tuning.applyTuning();
    tuning.applyChassisMass();
    EXPECT_EQ(chassis.setMassCalls, 0);
    EXPECT_EQ(chassis.wheels[0].radius, 0.0f);
}

TEST_F(RaceCarTuningTest, SameVariantOrCollectionTwiceAppliesOnce)
{
    TuningVault vault;
    TuningCar parts = makeCar(vault);
    RaceCarTuning tuning(*car, parts.sources, &chassis);
    tuning.setTuningVariant(3);
    tuning.setTuningVariant(3);
    EXPECT_EQ(tuning.applyCount(), 1u);
    EXPECT_EQ(car->m_tuning.tuningVariant, 3u);
    tuning.setTuningCollection(0x555);
    tuning.setTuningCollection(0x555);
    EXPECT_EQ(tuning.applyCount(), 2u);
    EXPECT_EQ(tuning.tuningCollectionCopy(), 0x555u);
}

TEST_F(RaceCarTuningTest, ProxyNeverApplies)
{
    RaceCarTuning tuning(*car, TuningSources{}, &chassis, true);
    tuning.setTuningVariant(2);
    tuning.setTuningCollection(9);
    EXPECT_EQ(tuning.applyCount(), 0u);
}

TEST_F(RaceCarTuningTest, ChangeInsideTheJobWindowWaitsForFinishOnce)
{
    TuningVault vault;
    TuningCar parts = makeCar(vault);
    RaceCarTuning tuning(*car, parts.sources, &chassis);
    tuning.applyTuning();
    EXPECT_EQ(tuning.applyCount(), 1u);
    car->m_tuning.tuningVariant = 0xdead; // the job's view while it runs

    tuning.jobStarted();
    tuning.setTuningVariant(5);
    tuning.setTuningCollection(kTuningKey + 1);
    tuning.setTuningCollection(kTuningKey);
    EXPECT_EQ(tuning.applyCount(), 1u);
    EXPECT_TRUE(tuning.changePending());
    EXPECT_EQ(car->m_tuning.tuningVariant, 0xdeadu); // untouched inside the window

    tuning.jobFinished();
    EXPECT_EQ(tuning.applyCount(), 2u);
    EXPECT_FALSE(tuning.changePending());
    EXPECT_EQ(car->m_tuning.tuningVariant, 5u);
    tuning.jobStarted();
    tuning.jobFinished();
    EXPECT_EQ(tuning.applyCount(), 2u); // exactly once
}

} // namespace
} // namespace tuningtest
