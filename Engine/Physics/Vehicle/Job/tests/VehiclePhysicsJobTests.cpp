// The job boundary: transfers, waits and tags in order, the tuning applied only when flagged,
// the local input state, bounded racing-line counts, no allocation, a run on a worker thread and
// a regression golden of one step.
#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Memory/GlobalNew.h"
#include "Engine/Core/Memory/JobMemory.h"
#include "Engine/Physics/Vehicle/Job/JobRecords.h"
#include "JobTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace km
{
namespace
{

struct Event
{
    std::string name; // empty for a wait
    size_t length;
    int64_t tag;
    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << (e.name.empty() ? "wait" : e.name) << " " << e.length << " " << e.tag;
}

class Recorder : public JobTransferRecorder
{
public:
    std::vector<Event> events;
    Recorder() { setJobTransferRecorder(this); }
    ~Recorder() override { setJobTransferRecorder(nullptr); }
    void onTransfer(const char* name, size_t length, uint32_t tag) override
    {
        events.push_back({name, length, tag});
    }
    void onWait(int32_t tag) override { events.push_back({"", 0, tag}); }
};

std::vector<Event> expectedEvents(bool withTuning)
{
    std::vector<Event> e = {
        {"VehiclePhysicsJob_Input", sizeof(VehiclePhysicsJobInput), 22},
        {"RaceCar_vehiclePhysicsJob", 26112, 2},
        {"InputState_vehiclePhysicsJob", 704, 1},
        {"", 0, 2},
    };
    if (withTuning)
        e.push_back({"TuningData_vehiclePhysicsJob", 10400, 22});
    for (int64_t tag = 4; tag <= 7; ++tag)
        e.push_back({"racingLine_vehiclePhysicsJob", 2064, tag});
    e.push_back({"", 0, -1});
    e.push_back({"Output_vehiclePhysicsJob", 26112, 24});
    return e;
}

TEST(VehiclePhysicsJob, TransfersInTabledOrderWithTheTuningWhenFlagged)
{
    test::CarFixture f;
    ASSERT_TRUE(f.car->m_flags & kRaceCarTuningChanged);
    {
        Recorder recorder;
        EXPECT_EQ(0, VehiclePhysicsJob::run(&f.jobInput));
        EXPECT_EQ(expectedEvents(true), recorder.events);
    }
    // Applied once: the bit comes back clear, and the next run moves no tuning.
    EXPECT_FALSE(f.car->m_flags & kRaceCarTuningChanged);
    Recorder recorder;
    VehiclePhysicsJob::run(&f.jobInput);
    EXPECT_EQ(expectedEvents(false), recorder.events);
}

TEST(VehiclePhysicsJob, AClearFlagLeavesTheParametersAlone)
{
    test::CarFixture f;
    f.car->m_flags = 0;
    f.car->m_tuning.driveSplit = 0.25f; // would reach the drivetrain parameters if applied
    f.car->m_drivetrainParams.setFloat(kDrivetrainParamsBoostCapacity, 7.0f);
    VehiclePhysicsJob::run(&f.jobInput);
    EXPECT_EQ(0.0f, f.car->m_drivetrainParams.getFloat(kDrivetrainParamsGearRatios));
    EXPECT_EQ(7.0f, f.car->m_drivetrainParams.getFloat(kDrivetrainParamsBoostCapacity));
}

TEST(VehiclePhysicsJob, TheTuningRegionComesFromTheTuningAddress)
{
    test::CarFixture f;
    // A separate tuning block stands for the owner's refilled one.
    auto* tuning = test::zeroedNew<TuningData>();
    setTuningDefaults(*tuning);
    tuning->gearRatios[2] = 3.5f;
    f.jobInput.tuningData = tuning;
    VehiclePhysicsJob::run(&f.jobInput);
    EXPECT_EQ(3.5f, f.car->m_tuning.gearRatios[2]);
    EXPECT_EQ(3.5f, f.car->m_drivetrainParams.getFloat(kDrivetrainParamsGearRatios + 8));
    ::operator delete(tuning, std::align_val_t(16));
}

struct SeenByStages
{
    InputState input;
    uint32_t counts[4];
};

void captureAtStageOne(int32_t stage, const RaceCar&, const InputState& input,
                       const RacingLineBlock* blocks, void* user)
{
    if (stage != 1)
        return;
    auto* seen = static_cast<SeenByStages*>(user);
    std::memcpy(static_cast<void*>(&seen->input), &input, sizeof(InputState));
    for (int i = 0; i < 4; ++i)
        seen->counts[i] = blocks[i].count;
}

TEST(VehiclePhysicsJob, StagesSeeTheOwnersInputStateAndBoundedCounts)
{
    test::CarFixture f;
    std::memset(static_cast<void*>(&f.input), 0x41, sizeof(InputState));
    f.input.setSpeedRequested = 0;
    f.input.assistsActive = 0;
    const uint32_t counts[4] = {0, 5, 128, 500000};
    for (int i = 0; i < 4; ++i)
        f.blocks[i].count = counts[i];
    SeenByStages seen{};
    setRaceCarStageTrace(captureAtStageOne, &seen);
    VehiclePhysicsJob::run(&f.jobInput);
    setRaceCarStageTrace(nullptr, nullptr);
    EXPECT_EQ(0, std::memcmp(&seen.input, &f.input, sizeof(InputState)));
    EXPECT_EQ(0u, seen.counts[0]);
    EXPECT_EQ(5u, seen.counts[1]);
    EXPECT_EQ(128u, seen.counts[2]);
    EXPECT_EQ(128u, seen.counts[3]);
    // The owner's block is not changed.
    EXPECT_EQ(500000u, f.blocks[3].count);
}

TEST(VehiclePhysicsJob, AllocatesNothing)
{
    test::CarFixture f;
    VehiclePhysicsJob::run(&f.jobInput); // with the tuning change
    const uint64_t before = threadGlobalAllocationCount();
    f.car->m_flags |= kRaceCarTuningChanged;
    VehiclePhysicsJob::run(&f.jobInput);
    VehiclePhysicsJob::run(&f.jobInput);
    EXPECT_EQ(before, threadGlobalAllocationCount());
}

TEST(VehiclePhysicsJob, RunsOnAWorkerStack)
{
    test::CarFixture f;
    test::CarFixture reference;
    VehiclePhysicsJob::run(&reference.jobInput);

    setJobProcessorCountOverride(4);
    startJobScheduler(0);
    ASSERT_NE(nullptr, g_jobScheduler);
    Qv::Jobs::JobDeclaration declaration(kVehiclePhysicsJobName, &VehiclePhysicsJob::entry);
    std::thread::id stepThread;
    setRaceCarStageTrace(
        [](int32_t stage, const RaceCar&, const InputState&, const RacingLineBlock*, void* user)
        {
            if (stage == 13)
                *static_cast<std::thread::id*>(user) = std::this_thread::get_id();
        },
        &stepThread);
    Qv::Jobs::JobInstanceHandle handle =
        g_jobScheduler->AddJobAfter(declaration, reinterpret_cast<uintptr_t>(&f.jobInput));
    // Blocks without running jobs here, so a worker runs it.
    handle.WaitBlocking();
    EXPECT_TRUE(handle.IsDone());
    stopJobScheduler();
    setJobProcessorCountOverride(0);
    setRaceCarStageTrace(nullptr, nullptr);
    EXPECT_NE(std::this_thread::get_id(), stepThread);

    EXPECT_EQ(0, std::memcmp(f.car.get(), reference.car.get(), sizeof(RaceCar)));
}

uint64_t fnv1a(const void* data, size_t size)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

// Regression golden: one step of a new car with the built-in tuning and a driver on the throttle.
// Generated by this code and reviewed (the summary's reset values, the wheel mount points, the
// neutral gear with the shift into first gear started, the engine at or above idle); it is not
// an oracle, and changes whenever a stage model starts to act.
TEST(VehiclePhysicsJob, OneStepFromTheDefaultTuningMatchesTheGolden)
{
    test::CarFixture f;
    f.input.throttle = 1.0f;
    f.input.speed = 12.0f;
    f.input.boostGain = 0.5f;
    VehiclePhysicsJob::run(&f.jobInput);
    const RaceCar& car = *f.car;
    EXPECT_EQ(-0.6675f, car.m_output.getFloat(480));
    EXPECT_EQ(1.39f, car.m_output.getFloat(488));
    EXPECT_EQ(1, car.m_output.getInt(kOutputGear));
    EXPECT_EQ(kControllerDefaultSpeed, car.m_output.getFloat(192));
    EXPECT_EQ(2, car.m_drivetrainOutput.getInt(132));           // the gear being shifted into
    EXPECT_GE(car.m_output.getFloat(828), car.m_tuning.rpmLow); // the engine speed
    EXPECT_LE(car.m_output.getFloat(828), car.m_tuning.rpmHigh * 1.01f);
    // The steering model ran on a centred input: a finite angle inside its limits, saved.
    const float angle = car.m_steeringOutput.getFloat(0);
    EXPECT_TRUE(std::isfinite(angle)) << angle;
    EXPECT_LE(std::fabs(angle), kQuarterPi) << angle;
    EXPECT_EQ(0, std::memcmp(car.m_steeringSnapshot.data(), car.m_steeringOutput.data(), 152));
    // The controller ran but did not drive: the body is at rest (below 10 m/s).
    EXPECT_EQ(0, car.m_controllerOutput.getByte(57));
    EXPECT_EQ(0, car.m_controllerOutput.getByte(56));
    const uint64_t golden = fnv1a(&car, sizeof(RaceCar));
    EXPECT_EQ(0x10cde62e6129170ull, golden) << std::hex << golden;
}

// Every float of a region is finite.
template <size_t N> bool allFinite(const ByteRegion<N>& region)
{
    for (size_t at = 0; at + 4 <= N; at += 4)
        if (!std::isfinite(region.getFloat(at)))
            return false;
    return true;
}

// Regression golden of one step with the chassis stage active: a car rolling at 12 m/s on four
// touching wheels on flat ground, the driver on the throttle. Reviewed: every wheel in contact
// and stepped, the forces finite, the drive reaching the driven wheels, the body held up by its
// suspension and pushed forward by its tyres; generated by this code, not an oracle.
TEST(VehiclePhysicsJob, OneActiveChassisStepMatchesTheGolden)
{
    test::CarFixture f;
    f.input.throttle = 1.0f;
    f.input.speed = 12.0f;
    f.input.forwardSpeed = 12.0f;
    f.input.mass = 1750.0f;
    f.input.fillFlag304 = 1; // the chassis stage runs
    // Tyre grip and longitudinal stiffness, which the built-in tuning leaves unset.
    for (int axle = 0; axle < 2; ++axle)
    {
        TuningCurve grip{};
        grip.header[2] = 200.0f;
        grip.header[3] = 20.0f;
        for (int i = 0; i < 8; ++i)
        {
            grip.x[i] = 25.0f * static_cast<float>(i);
            grip.y[i] = 1.1f;
        }
        f.car->m_tuning.axleCurve13e1702a[axle] = grip;
        for (float& y : grip.y)
            y = 12.0f;
        f.car->m_tuning.axleCurvee1625a96[axle] = grip;
    }
    f.input.linearVelocity = Vec3{0.0f, 0.0f, 12.0f, 0.0f};
    f.input.localVelocity = Vec3{0.0f, 0.0f, 12.0f, 0.0f};
    f.input.chassisGather312[2] = 4.0f; // wheels in contact
    for (int w = 0; w < 4; ++w)
    {
        f.input.wheelMountVelocity[w] = Vec3{0.0f, 0.0f, 12.0f, 0.0f};
        f.input.wheelValues104[w] = 0.05f;
        f.input.wheelSuspension416[w] = 0.2f; // 6 cm of travel
        f.input.surfaceFriction[w] = 1.0f;
    }
    VehiclePhysicsJob::run(&f.jobInput);
    const RaceCar& car = *f.car;
    EXPECT_TRUE(allFinite(car.m_output));
    EXPECT_TRUE(allFinite(car.m_chassisFeedback));
    EXPECT_EQ(1, car.m_chassis.getByte(kChassisHeaderRecord + 48)); // the wheels were stepped
    EXPECT_EQ(4, car.m_wheelOutput.getInt(808));                    // wheels in contact
    const Vec4 force = car.m_wheelOutput.getVec(0);
    EXPECT_GT(force.y, 0.0f); // the suspension carries the body
    const uint64_t golden = fnv1a(&car, sizeof(RaceCar));
    EXPECT_EQ(0xb94842012dd46c58ull, golden) << std::hex << golden;
}

} // namespace
} // namespace km
