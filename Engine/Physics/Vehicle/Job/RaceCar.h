// RaceCar: the whole persistent physics state of one race car, one flat block of 26,112 bytes
// without pointers. The owner constructs it once, refills its tuning and reads its output summary
// after every step; the vehicle physics job copies it whole into its own frame, steps it with
// update() and copies it whole back. Its layout is therefore a transfer format: the regions
// below lie at fixed offsets (asserted), every vector in them 16-byte aligned.
//
// Bit 0 of m_flags says that m_tuning has changed and is not yet applied; applyTuningChange()
// derives every parameter region from the tuning and clears it.
//
// Gears inside the job: 0 reverse, 1 neutral, 2 first gear and up. Wheels: 0 and 1 the front
// axle (left, right), 2 and 3 the rear.
#pragma once

#include "Engine/Physics/Vehicle/InputState.h"
#include "Engine/Physics/Vehicle/Job/ByteRegion.h"
#include "Engine/Physics/Vehicle/Job/RacingLineBlock.h"
#include "Engine/Physics/Vehicle/TuningData.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace km
{

struct SteeringInput;
struct TrackEdgeProbe;
struct ControllerInput;
struct ChassisInput;
struct DrivetrainInput;

constexpr uint32_t kRaceCarTuningChanged = 1u; // bit 0 of m_flags

struct alignas(16) RaceCar
{
    ByteRegion<912> m_output; // the output summary the owner reads after each step
    TuningData m_tuning;
    ByteRegion<2112> m_steering;
    ByteRegion<1664> m_chassis;
    ByteRegion<1024> m_drivetrain;
    ByteRegion<512> m_driveController;
    ByteRegion<16> m_driftAssist; // keeps no data of its own
    ByteRegion<880> m_wheelOutput;
    ByteRegion<160> m_steeringOutput;
    ByteRegion<48> m_driftKick;
    ByteRegion<176> m_drivetrainOutput;
    ByteRegion<96> m_controllerOutput;
    ByteRegion<96> m_driftAssistState;
    ByteRegion<4272> m_chassisParams;
    ByteRegion<1292> m_drivetrainParams;
    ByteRegion<1464> m_controllerParams;
    ByteRegion<120> m_driftAssistParams;
    ByteRegion<152> m_steeringSnapshot;
    ByteRegion<124> m_drivetrainShared;
    ByteRegion<464> m_chassisFeedback;
    ByteRegion<32> m_controllerResult;
    ByteRegion<80> m_driftAssistSnapshot;
    uint32_t m_flags;
    uint32_t m_reserved;
    uint8_t m_padding[8];

    // Construction: the simulation records at rest, the tuning-changed flag set. The tuning and
    // the parameter regions are left as they are: the owner fills m_tuning before the first step
    // and the pending tuning change derives the rest.
    RaceCar();
    RaceCar(const RaceCar&) = default;
    RaceCar& operator=(const RaceCar&) = default;

    // Region by region from m_tuning on, each field by field (floats by value, so a NaN makes a
    // state unequal to itself; vectors by x, y, z). The output summary and m_flags take no part.
    bool operator==(const RaceCar& other) const;

    // Returns the simulation to rest. asNew: also set the tuning-changed flag and leave the output
    // summary at its reset values; otherwise keep the boost amount and rewrite the summary.
    void reset(bool asNew);
    void resetKeepingOutput() { reset(false); }

    // Rebuilds every parameter region from m_tuning, then clears the tuning-changed flag.
    void applyTuningChange();
    void deriveFromTuning();

    // One physics step over dt seconds with this frame's input and the four racing-line blocks.
    void update(float dt, const InputState& input, const RacingLineBlock* blocks);

    // The output summary's reset values, and the summary gathered from the stage results.
    void resetOutputSummary();
    void writeOutputSummary();

    // The tuning copies, run in this order when the tuning is applied.
    void copySteeringTuning();
    void copyDriftAssistTuning();
    void copyControllerTuning();
    void copyDrivetrainTuning();
    void copyChassisTuning();

    // Steps of update() with behaviour of their own (others are stage models).
    void applySetSpeedRequest(const InputState& input);
    void resetControllerOutput();
    void saveControllerResult();
    void updateBoostAmount(const InputState& input);
    float stepDriveSplit(const InputState& input) const;
    void resetSteeringStepRecords(SteeringInput& work);
    static void resetChassisStepRecords(ChassisInput& chassisInput, ByteRegion<880>& wheelOutput);
    // The chassis stage's input of this step, from the frame's input, the tuning, the drivetrain
    // output, the steering angle and the previous step's chassis feedback.
    ChassisInput& gatherChassisInput(float dt, ChassisInput& chassisInput, const InputState& input);
    // The steering stage's work record from the frame's input, the track-edge probe, the previous
    // step's steering snapshot and the chassis feedback.
    void gatherSteeringInput(const InputState& input, const TrackEdgeProbe& probe,
                             SteeringInput& work) const;
    // The driving controller's input: the saved result, racing-line blocks 0 and 1 (counts
    // bounded by the slots), the probed edge on the side of the drift and the frame's input.
    void gatherControllerInput(const InputState& input, const TrackEdgeProbe& probe,
                               const RacingLineBlock* blocks,
                               ControllerInput& controllerInput) const;

private:
    // Stage models whose bodies belong to the drift, steering, drivetrain, chassis and controller
    // models; each keeps its place in the step.
    void runDriftAssist(float dt, const InputState& input);
    void runTrackEdgeProbe(const InputState& input, const RacingLineBlock* blocks,
                           TrackEdgeProbe& probe);
    void runSteering(const InputState& input, const TrackEdgeProbe& probe, SteeringInput& work);
    void runDrivetrainGather(float dt, const InputState& input, DrivetrainInput& drivetrainInput);
    void runDrivetrainStep(DrivetrainInput& drivetrainInput);
    void runChassisGather(float dt, const InputState& input, ChassisInput& chassisInput);
    void runController(float dt, const InputState& input, const RacingLineBlock* blocks,
                       const TrackEdgeProbe& probe);
    void runChassisUpdate(ChassisInput& chassisInput);
    void runDriftKick(const InputState& input, const ChassisInput& chassisInput);
    void constructSubModels();
    void applyDrivetrainParams();
    void applyChassisParams();
};

static_assert(sizeof(RaceCar) == 26112);
static_assert(std::is_trivially_copyable_v<RaceCar>);
static_assert(offsetof(RaceCar, m_output) == 0);
static_assert(offsetof(RaceCar, m_tuning) == 912);
static_assert(offsetof(RaceCar, m_steering) == 11312);
static_assert(offsetof(RaceCar, m_chassis) == 13424);
static_assert(offsetof(RaceCar, m_drivetrain) == 15088);
static_assert(offsetof(RaceCar, m_driveController) == 16112);
static_assert(offsetof(RaceCar, m_driftAssist) == 16624);
static_assert(offsetof(RaceCar, m_wheelOutput) == 16640);
static_assert(offsetof(RaceCar, m_steeringOutput) == 17520);
static_assert(offsetof(RaceCar, m_driftKick) == 17680);
static_assert(offsetof(RaceCar, m_drivetrainOutput) == 17728);
static_assert(offsetof(RaceCar, m_controllerOutput) == 17904);
static_assert(offsetof(RaceCar, m_driftAssistState) == 18000);
static_assert(offsetof(RaceCar, m_chassisParams) == 18096);
static_assert(offsetof(RaceCar, m_drivetrainParams) == 22368);
static_assert(offsetof(RaceCar, m_controllerParams) == 23660);
static_assert(offsetof(RaceCar, m_driftAssistParams) == 25124);
static_assert(offsetof(RaceCar, m_steeringSnapshot) == 25244);
static_assert(offsetof(RaceCar, m_drivetrainShared) == 25396);
static_assert(offsetof(RaceCar, m_chassisFeedback) == 25520);
static_assert(offsetof(RaceCar, m_controllerResult) == 25984);
static_assert(offsetof(RaceCar, m_driftAssistSnapshot) == 26016);
static_assert(offsetof(RaceCar, m_flags) == 26096);
static_assert(offsetof(RaceCar, m_reserved) == 26100);

// Clears the 912 bytes of an output region (the owner uses it on its own copy).
void clearOutputRegion(ByteRegion<912>& output);

// A trace of the step's stages, for tests: called at the start of each of the 13 stages of
// RaceCar::update with the stage number and what the stage sees. One process-wide hook, set
// while no job runs; null (the default) traces nothing.
using RaceCarStageTrace = void (*)(int32_t stage, const RaceCar& car, const InputState& input,
                                   const RacingLineBlock* blocks, void* user);
void setRaceCarStageTrace(RaceCarStageTrace trace, void* user);

} // namespace km
