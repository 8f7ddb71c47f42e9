// The race car's state: construction, the reset to rest, the tuning application and its copies,
// the output summary, and the step's own stages.
#include "Engine/Physics/Vehicle/Job/JobRecords.h"
#include "JobTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace km
{
namespace
{

void expectResetSummary(const RaceCar& car)
{
    std::vector<uint8_t> expected(912, 0);
    auto put = [&](size_t offset, const void* value) { std::memcpy(&expected[offset], value, 4); };
    const float one = 1.0f;
    const float quarterPi = 0.7853982f;
    const int32_t intOne = 1;
    for (size_t i = 0; i < 4; ++i)
        put(592 + 4 * i, &one);
    put(760, &quarterPi);
    put(764, &quarterPi);
    put(808, &intOne);
    put(880, &intOne);
    EXPECT_EQ(0, std::memcmp(expected.data(), car.m_output.data(), 912));
}

TEST(RaceCarConstruction, FlagSetAndSummaryAtItsResetValues)
{
    test::CarFixture f;
    const RaceCar& car = *f.car;
    EXPECT_EQ(kRaceCarTuningChanged, car.m_flags);
    expectResetSummary(car);
    EXPECT_EQ(0u, car.m_reserved);
    // The controller output and result at their defaults.
    EXPECT_EQ(200.0f, car.m_controllerOutput.getFloat(52));
    EXPECT_EQ(2, car.m_controllerOutput.getInt(80));
    EXPECT_EQ(200.0f, car.m_controllerOutput.getFloat(92));
    EXPECT_EQ(2, car.m_controllerResult.getInt(16));
    EXPECT_EQ(200.0f, car.m_controllerResult.getFloat(28));
    // Drift assist parameters: the curve header's (1, 1) and zeros.
    EXPECT_EQ(1.0f, car.m_driftAssistParams.getFloat(48));
    EXPECT_EQ(1.0f, car.m_driftAssistParams.getFloat(52));
    EXPECT_EQ(0.0f, car.m_driftAssistParams.getFloat(44));
    // The drivetrain's shared values and the feedback's wheels in contact.
    EXPECT_EQ(1, car.m_drivetrainShared.getInt(0));
    EXPECT_EQ(1, car.m_drivetrainShared.getInt(4));
    EXPECT_EQ(0.016f, car.m_drivetrainShared.getFloat(112));
    EXPECT_EQ(4, car.m_chassisFeedback.getInt(176));
    // The steering snapshot's limits.
    EXPECT_EQ(0.7853982f, car.m_steeringSnapshot.getFloat(12));
    EXPECT_EQ(0.7853982f, car.m_steeringSnapshot.getFloat(16));
    EXPECT_EQ(1.0f, car.m_steeringSnapshot.getFloat(120));
}

TEST(RaceCarConstruction, LeavesTheTuningAndParameterRegions)
{
    alignas(16) static uint8_t storage[sizeof(RaceCar)];
    std::memset(storage, 0x77, sizeof(storage));
    auto* car = new (storage) RaceCar;
    for (size_t i = 0; i < sizeof(TuningData); ++i)
    {
        ASSERT_EQ(0x77, storage[offsetof(RaceCar, m_tuning) + i]);
    }
    EXPECT_EQ(0x77, storage[offsetof(RaceCar, m_chassisParams)]);
    EXPECT_EQ(0x77, storage[offsetof(RaceCar, m_drivetrainParams) + 1291]);
    EXPECT_EQ(0x77, storage[offsetof(RaceCar, m_steering) + 100]);
    // The drift assist state keeps its first word.
    EXPECT_EQ(0x77777777u, car->m_driftAssistState.getWord(0));
    EXPECT_EQ(0u, car->m_driftAssistState.getWord(4));
    EXPECT_EQ(0x77777777u, car->m_driftAssistSnapshot.getWord(0));
    EXPECT_EQ(kRaceCarTuningChanged, car->m_flags);
}

TEST(RaceCarReset, NotAsNewKeepsTheBoostAndRewritesTheSummary)
{
    test::CarFixture f;
    RaceCar& car = *f.car;
    car.m_flags = 0;
    car.m_output.setFloat(kOutputBoostAmount, 3.25f);
    car.m_drivetrainShared.setFloat(kDrivetrainSharedBoostAmount, 9.0f);
    car.m_controllerOutput.setVec(16, Vec4{1.0f, 2.0f, 3.0f, 4.0f});
    car.resetKeepingOutput();
    EXPECT_EQ(3.25f, car.m_drivetrainShared.getFloat(kDrivetrainSharedBoostAmount));
    EXPECT_EQ(0u, car.m_flags);
    // The summary was written from the state: the controller's lateral force is at 144.
    EXPECT_EQ(2.0f, car.m_output.getFloat(148));
    // ...and from the wheel output at rest (all zero until the next step starts it).
    EXPECT_EQ(0.0f, car.m_output.getFloat(592));
    EXPECT_EQ(1, car.m_output.getInt(kOutputGear));
}

TEST(RaceCarReset, AsNewSetsTheFlagAndLeavesTheSummaryAtReset)
{
    test::CarFixture f;
    RaceCar& car = *f.car;
    car.m_flags = 0;
    car.m_output.setFloat(kOutputBoostAmount, 3.25f);
    car.m_drivetrainShared.setFloat(kDrivetrainSharedBoostAmount, 9.0f);
    car.m_controllerOutput.setVec(16, Vec4{1.0f, 2.0f, 3.0f, 4.0f});
    car.m_steeringSnapshot.setFloat(4, 0.5f);
    car.m_steeringSnapshot.setFloat(140, 0.5f);
    car.reset(true);
    EXPECT_EQ(kRaceCarTuningChanged, car.m_flags);
    EXPECT_EQ(0.0f, car.m_drivetrainShared.getFloat(kDrivetrainSharedBoostAmount));
    expectResetSummary(car);
    // The snapshot's rate is kept, the rest of it reset.
    EXPECT_EQ(0.5f, car.m_steeringSnapshot.getFloat(4));
    EXPECT_EQ(0.0f, car.m_steeringSnapshot.getFloat(140));
}

TEST(RaceCarTuning, ApplyingTwiceGivesTheSameParameterRegions)
{
    test::CarFixture f;
    RaceCar& car = *f.car;
    car.applyTuningChange();
    EXPECT_EQ(0u, car.m_flags & kRaceCarTuningChanged);
    std::vector<uint8_t> first(reinterpret_cast<uint8_t*>(&car),
                               reinterpret_cast<uint8_t*>(&car) + sizeof(RaceCar));
    car.applyTuningChange();
    EXPECT_EQ(0, std::memcmp(first.data(), &car, sizeof(RaceCar)));
}

struct MountCase
{
    float track[2];
    float width[2];
    float front;
    float wheelbase;
    float x[4];
    float z[4];
};

class WheelMountTest : public ::testing::TestWithParam<MountCase>
{
};

TEST_P(WheelMountTest, FromTheAxleAndTyreFields)
{
    const MountCase& c = GetParam();
    test::CarFixture f;
    RaceCar& car = *f.car;
    car.m_tuning.axle64[0] = c.track[0];
    car.m_tuning.axle64[1] = c.track[1];
    car.m_tuning.tyreSectionWidth[0] = c.width[0];
    car.m_tuning.tyreSectionWidth[1] = c.width[1];
    car.m_tuning.layout152 = c.front;
    car.m_tuning.layout132 = c.wheelbase;
    car.applyTuningChange();
    for (size_t wheel = 0; wheel < 4; ++wheel)
    {
        const Vec4 mount = car.m_chassisParams.getVec(kChassisParamsWheelMounts + 16 * wheel);
        EXPECT_EQ(c.x[wheel], mount.x) << wheel;
        EXPECT_EQ(0.0f, mount.y);
        EXPECT_EQ(c.z[wheel], mount.z) << wheel;
        EXPECT_EQ(mount.x, mount.w);
        // The summary carries them too.
        EXPECT_EQ(mount.x, car.m_output.getFloat(480 + 16 * wheel));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WheelMountTest,
                         ::testing::Values(MountCase{{1.6f, 1.6f},
                                                     {200.0f, 200.0f},
                                                     1.0f,
                                                     2.0f,
                                                     {-0.7f, 0.7f, -0.7f, 0.7f},
                                                     {1.0f, 1.0f, -1.0f, -1.0f}},
                                           MountCase{
                                               {1.59f, 1.6f},
                                               {255.0f, 285.0f},
                                               1.39f,
                                               2.78f,
                                               {-0.6675f, 0.6675f, -0.6575f, 0.6575f},
                                               {1.39f, 1.39f, 1.39f - 2.78f, 1.39f - 2.78f}}));

TEST(RaceCarTuning, GearCountsAreBoundedByTheArrays)
{
    test::CarFixture f;
    RaceCar& car = *f.car;
    car.m_tuning.gearCount = 12;
    car.m_tuning.gearFactorCount = 40;
    car.m_tuning.lastGearIndex = 11;
    car.m_tuning.gearCountB = 12;
    car.m_tuning.gearCountC = 0x7fffffff;
    car.applyTuningChange();
    EXPECT_EQ(10, car.m_drivetrainParams.getInt(kDrivetrainParamsGearCount));
    EXPECT_EQ(10, car.m_drivetrainParams.getInt(kDrivetrainParamsGearFactorCount));
    EXPECT_EQ(9, car.m_drivetrainParams.getInt(kDrivetrainParamsLastGearIndex));
    EXPECT_EQ(10, car.m_drivetrainParams.getInt(kDrivetrainParamsGearCountB));
    EXPECT_EQ(10, car.m_drivetrainParams.getInt(kDrivetrainParamsGearCountC));
    // Counts within the arrays are copied as they are.
    car.m_tuning.gearCount = 6;
    car.applyTuningChange();
    EXPECT_EQ(6, car.m_drivetrainParams.getInt(kDrivetrainParamsGearCount));
}

// The tuning copies byte for byte: fill the tuning with distinct bytes and check sample rows of
// every region against the tuning offsets they come from.
struct CopyCase
{
    size_t regionOffset; // offset of the region in RaceCar
    size_t destination;
    size_t source; // offset in TuningData
    size_t length;
};

class TuningCopyTest : public ::testing::TestWithParam<CopyCase>
{
};

TEST_P(TuningCopyTest, CopiesTheRange)
{
    const CopyCase& c = GetParam();
    test::CarFixture f;
    RaceCar& car = *f.car;
    auto* tuning = reinterpret_cast<uint8_t*>(&car.m_tuning);
    for (size_t i = 0; i < sizeof(TuningData); ++i)
        tuning[i] = static_cast<uint8_t>(i * 7 + i / 251);
    car.applyTuningChange();
    const auto* self = reinterpret_cast<const uint8_t*>(&car);
    EXPECT_EQ(0, std::memcmp(self + c.regionOffset + c.destination, tuning + c.source, c.length));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TuningCopyTest,
    ::testing::Values(CopyCase{offsetof(RaceCar, m_steering), 0, 80, 4},
                      CopyCase{offsetof(RaceCar, m_steering), 244, 6724, 640},
                      CopyCase{offsetof(RaceCar, m_steering), 1864, 4288, 80},
                      CopyCase{offsetof(RaceCar, m_steering), 1952, 9904, 160},
                      CopyCase{offsetof(RaceCar, m_driftAssistParams), 0, 8844, 40},
                      CopyCase{offsetof(RaceCar, m_driftAssistParams), 40, 10312, 80},
                      CopyCase{offsetof(RaceCar, m_controllerParams), 180, 84, 1284},
                      CopyCase{offsetof(RaceCar, m_drivetrainParams), 8, 4880, 24},
                      CopyCase{offsetof(RaceCar, m_drivetrainParams), 316, 5268, 80},
                      CopyCase{offsetof(RaceCar, m_drivetrainParams), 396, 5188, 80},
                      CopyCase{offsetof(RaceCar, m_drivetrainParams), 1212, 6084, 80},
                      CopyCase{offsetof(RaceCar, m_chassisParams), 0, 8896, 16},
                      CopyCase{offsetof(RaceCar, m_chassisParams), 2888, 3916, 80},
                      CopyCase{offsetof(RaceCar, m_chassisParams), 2968, 3836, 80},
                      CopyCase{offsetof(RaceCar, m_chassisParams), 3068, 10064, 8},
                      CopyCase{offsetof(RaceCar, m_chassisParams), 4180, 8324, 80}));

TEST(RaceCarTuning, SteeringAngleIsConvertedToRadians)
{
    test::CarFixture f;
    f.car->m_tuning.value965385b4 = 30.0f;
    f.car->applyTuningChange();
    EXPECT_EQ(30.0f * 0.017453f, f.car->m_steering.getFloat(1948));
}

TEST(RaceCarSummary, SumsTheWheelAndKickVectorsAndCopiesTheRows)
{
    test::CarFixture f;
    RaceCar& car = *f.car;
    car.m_wheelOutput.setVec(0, Vec4{1.0f, 2.0f, 3.0f, 0.0f});
    car.m_wheelOutput.setVec(16, Vec4{10.0f, 20.0f, 30.0f, 0.0f});
    car.m_driftKick.setVec(0, Vec4{0.5f, 0.0f, 0.0f, 0.0f});   // yaw impulse
    car.m_driftKick.setVec(16, Vec4{0.0f, 0.25f, 0.0f, 0.0f}); // boost force
    car.m_wheelOutput.setFloat(656 + 12, 0.5f);                // grip remaining, wheel 3
    car.m_wheelOutput.setByte(477 + 2, 1);                     // brake modulated, wheel 2
    car.m_drivetrainOutput.setFloat(72, 6.0f);                 // boost amount
    car.m_steeringOutput.setFloat(4, -0.125f);
    car.writeOutputSummary();
    EXPECT_EQ(2.25f, car.m_output.getFloat(4));
    EXPECT_EQ(10.5f, car.m_output.getFloat(16));
    EXPECT_EQ(0.5f, car.m_output.getFloat(604));
    EXPECT_EQ(1, car.m_output.getByte(722));
    EXPECT_EQ(6.0f, car.m_output.getFloat(kOutputBoostAmount));
    EXPECT_EQ(-0.125f, car.m_output.getFloat(768));
}

// ---- The step --------------------------------------------------------------------------------

void logStage(int32_t stage, const RaceCar&, const InputState&, const RacingLineBlock*, void* user)
{
    static_cast<std::vector<int32_t>*>(user)->push_back(stage);
}

TEST(RaceCarStep, StagesRunInTheirOrder)
{
    test::CarFixture f;
    f.car->applyTuningChange();
    for (uint8_t suspended : {0, 1})
    {
        f.input.controllerSuspended = suspended;
        f.input.assistsActive = 1;
        std::vector<int32_t> log;
        setRaceCarStageTrace(logStage, &log);
        f.car->update(0.016f, f.input, f.blocks.get());
        setRaceCarStageTrace(nullptr, nullptr);
        EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), log);
    }
}

struct SetSpeedCase
{
    float speed;
};

class SetSpeedTest : public ::testing::TestWithParam<float>
{
};

TEST_P(SetSpeedTest, SetsEveryWheelFromItsAxleRadius)
{
    const float speed = GetParam();
    test::CarFixture f;
    RaceCar& car = *f.car;
    car.applyTuningChange();
    for (size_t wheel = 0; wheel < 4; ++wheel)
    {
        car.m_chassisFeedback.setFloat(196 + 24 * wheel, 55.0f);
        car.m_chassisFeedback.setFloat(424 + 4 * wheel, 55.0f);
    }
    f.input.setSpeedRequested = 1;
    f.input.setSpeed = speed;
    car.update(0.016f, f.input, f.blocks.get());
    for (size_t wheel = 0; wheel < 4; ++wheel)
    {
        const double radius = wheel < 2 ? 0.356f : 0.35375f;
        const float spin = static_cast<float>(static_cast<double>(speed) / radius);
        EXPECT_EQ(spin, car.m_chassisFeedback.getFloat(196 + 24 * wheel)) << wheel;
        EXPECT_EQ(spin, car.m_chassisFeedback.getFloat(424 + 4 * wheel)) << wheel;
        EXPECT_EQ(speed, car.m_chassisFeedback.getFloat(196 + 24 * wheel + 16)) << wheel;
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, SetSpeedTest, ::testing::Values(0.0f, 10.0f, -3.5f));

TEST(RaceCarStep, WithoutARequestTheSpinsStay)
{
    test::CarFixture f;
    f.car->m_chassisFeedback.setFloat(196, 55.0f);
    f.car->update(0.016f, f.input, f.blocks.get());
    EXPECT_EQ(55.0f, f.car->m_chassisFeedback.getFloat(196));
}

struct DriftStateSeen
{
    uint32_t words[24];
};

void captureDriftState(int32_t stage, const RaceCar& car, const InputState&, const RacingLineBlock*,
                       void* user)
{
    if (stage == 3)
        std::memcpy(user, car.m_driftAssistState.data(), 96);
}

TEST(RaceCarStep, ClearsTheDriftWordsButNotTheFirst)
{
    test::CarFixture f;
    std::memset(f.car->m_driftAssistState.data(), 0xee, 96);
    DriftStateSeen seen{};
    setRaceCarStageTrace(captureDriftState, &seen);
    f.car->update(0.016f, f.input, f.blocks.get());
    setRaceCarStageTrace(nullptr, nullptr);
    EXPECT_EQ(0xeeeeeeeeu, seen.words[0]);
    for (int i = 1; i <= 21; ++i)
        EXPECT_EQ(0u, seen.words[i]) << i;
    EXPECT_EQ(0xeeeeeeeeu, seen.words[22]);
    EXPECT_EQ(0xeeeeeeeeu, seen.words[23]);
    // The snapshot gets the state's first 80 bytes.
    EXPECT_EQ(0xeeeeeeeeu, f.car->m_driftAssistSnapshot.getWord(0));
    EXPECT_EQ(0u, f.car->m_driftAssistSnapshot.getWord(4));
}

TEST(RaceCarStep, ASuspendedControllerGetsItsResetValues)
{
    test::CarFixture f;
    RaceCar& car = *f.car;
    std::memset(car.m_controllerOutput.data(), 0x5c, 96);
    std::memset(car.m_driftAssistState.data(), 0x3d, 96);
    car.m_controllerResult.setFloat(28, 77.0f);
    f.input.controllerSuspended = 1;
    std::vector<uint8_t> after(96);
    setRaceCarStageTrace(
        [](int32_t stage, const RaceCar& c, const InputState&, const RacingLineBlock*, void* user)
        {
            if (stage == 11)
                std::memcpy(static_cast<std::vector<uint8_t>*>(user)->data(),
                            c.m_driftAssistState.data(), 96);
        },
        &after);
    car.update(0.016f, f.input, f.blocks.get());
    setRaceCarStageTrace(nullptr, nullptr);

    ByteRegion<96> expected{};
    expected.setFloat(52, 200.0f);
    expected.setInt(80, 2);
    expected.setFloat(92, 200.0f);
    EXPECT_EQ(0, std::memcmp(expected.data(), car.m_controllerOutput.data(), 96));
    // The region after it is not touched by the reset (the step cleared words 1 to 21 earlier).
    EXPECT_EQ(0x3d3d3d3du, *reinterpret_cast<const uint32_t*>(after.data()));
    EXPECT_EQ(0x3d3d3d3du, *reinterpret_cast<const uint32_t*>(after.data() + 88));
    // The previous controller result is kept.
    EXPECT_EQ(77.0f, car.m_controllerResult.getFloat(28));
}

TEST(RaceCarStep, BoostGrowsToItsCapacityOrIsSet)
{
    test::CarFixture f;
    RaceCar& car = *f.car;
    car.m_drivetrainParams.setFloat(kDrivetrainParamsBoostCapacity, 10.0f);
    car.m_drivetrainShared.setFloat(kDrivetrainSharedBoostAmount, 4.0f);
    f.input.boostGain = 0.25f;
    car.updateBoostAmount(f.input);
    EXPECT_EQ(6.5f, car.m_drivetrainShared.getFloat(kDrivetrainSharedBoostAmount));
    f.input.boostGain = 1.0f;
    car.updateBoostAmount(f.input);
    EXPECT_EQ(10.0f, car.m_drivetrainShared.getFloat(kDrivetrainSharedBoostAmount));
    f.input.setBoostRequested = 1;
    f.input.boostValue = 2.0f;
    car.updateBoostAmount(f.input);
    EXPECT_EQ(2.0f, car.m_drivetrainShared.getFloat(kDrivetrainSharedBoostAmount));
}

TEST(RaceCarStep, DriveSplitBlendsOnLowGripAboveFiveMetresPerSecond)
{
    test::CarFixture f;
    RaceCar& car = *f.car;
    car.m_tuning.driveSplit = 0.5f;
    car.m_tuning.value02e3ddbb = 1.0f;
    for (float& friction : f.input.surfaceFriction)
        friction = 1.0f;
    f.input.speed = 20.0f;
    EXPECT_EQ(0.5f, car.stepDriveSplit(f.input));
    f.input.surfaceFriction[2] = 0.5f;
    EXPECT_EQ(1.0f, car.stepDriveSplit(f.input));
    f.input.speed = 7.5f;
    EXPECT_EQ(0.75f, car.stepDriveSplit(f.input));
    f.input.speed = 5.0f;
    EXPECT_EQ(0.5f, car.stepDriveSplit(f.input));
}

TEST(RaceCarStep, ChassisStepRecordsStartEachStep)
{
    ChassisInput input;
    std::memset(input.data(), 0x11, sizeof(input.m_bytes));
    ByteRegion<880> wheelOutput;
    std::memset(wheelOutput.data(), 0x22, 880);
    RaceCar::resetChassisStepRecords(input, wheelOutput);
    EXPECT_EQ(4, input.getInt(176));
    EXPECT_EQ(1.0f, input.getFloat(464));
    EXPECT_EQ(1.0f, input.getFloat(484));
    EXPECT_EQ(1.0f, input.getFloat(504));
    EXPECT_EQ(0.0f, input.getFloat(508 + 12));
    EXPECT_EQ(0.016f, input.getFloat(940));
    EXPECT_EQ(1, input.getInt(1152));
    for (size_t wheel = 0; wheel < 4; ++wheel)
        EXPECT_EQ(1.0f, wheelOutput.getFloat(656 + 4 * wheel));
    EXPECT_EQ(0.0f, wheelOutput.getFloat(0));
    EXPECT_EQ(0, wheelOutput.getByte(879));
}

} // namespace
} // namespace km
