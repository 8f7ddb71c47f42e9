// The race car's state: construction, the reset to rest, the tuning application and the step.
// The step's stage order is fixed; each stage's model lives with its sub-model (see
// RaceCarStages.cpp), this file holds the step itself and the stages' own small work.
#include "Engine/Physics/Vehicle/Job/RaceCar.h"

#include "Engine/Physics/Vehicle/Job/Drivetrain.h"
#include "Engine/Physics/Vehicle/Job/DrivingController.h"
#include "Engine/Physics/Vehicle/Job/JobRecords.h"
#include "Engine/Physics/Vehicle/Job/TrackEdge.h"

#include <atomic>
#include <cstring>

namespace km
{
namespace
{

struct StageTrace
{
    RaceCarStageTrace function;
    void* user;
};
std::atomic<StageTrace*> s_stageTrace{nullptr};
StageTrace s_stageTraceSlot;

inline void traceStage(int32_t stage, const RaceCar& car, const InputState& input,
                       const RacingLineBlock* blocks)
{
    if (StageTrace* trace = s_stageTrace.load(std::memory_order_acquire)) [[unlikely]]
        trace->function(stage, car, input, blocks, trace->user);
}

void setDrivetrainSharedHead(ByteRegion<124>& shared)
{
    shared.clear(0, kDrivetrainSharedHead);
    shared.setInt(0, 1);
    shared.setInt(4, 1);
    shared.setFloat(kDrivetrainSharedStep, kDefaultStepTime);
}

void setControllerResultDefaults(ByteRegion<32>& result)
{
    result.clearAll();
    result.setInt(kControllerResultMode, kControllerDefaultMode);
    result.setFloat(kControllerResultTargetSpeed, kControllerDefaultSpeed);
}

} // namespace

void setRaceCarStageTrace(RaceCarStageTrace trace, void* user)
{
    if (!trace)
    {
        s_stageTrace.store(nullptr, std::memory_order_release);
        return;
    }
    s_stageTraceSlot = StageTrace{trace, user};
    s_stageTrace.store(&s_stageTraceSlot, std::memory_order_release);
}

RaceCar::RaceCar()
{
    m_output.clearAll();
    constructSubModels();
    m_steeringOutput.setWord(kSteeringOutputWord39, 0);
    resetControllerOutput();
    m_driftAssistState.clear(4, 84);
    resetDriftAssistParams(m_driftAssistParams);
    m_drivetrainShared.clearAll();
    setDrivetrainSharedHead(m_drivetrainShared);
    resetChassisFeedback(m_chassisFeedback.data());
    setControllerResultDefaults(m_controllerResult);
    m_driftAssistSnapshot.clear(4, 76);
    m_reserved = 0;
    // reset() sets bit 0 of m_flags and leaves the other bits; a new state starts with none.
    m_flags = 0;
    reset(true);
}

void RaceCar::reset(bool asNew)
{
    const float keptBoost = asNew ? 0.0f : m_output.getFloat(kOutputBoostAmount);

    resetDrivetrainOutput(m_drivetrainOutput);
    setDrivetrainSharedHead(m_drivetrainShared);
    resetHeaderRecord(m_chassis);
    resetChassisFeedback(m_chassisFeedback.data());
    setControllerResultDefaults(m_controllerResult);

    // The steering snapshot at rest; its rate (word 1) keeps its value.
    const uint32_t rate = m_steeringSnapshot.getWord(kSteeringSnapshotRate);
    m_steeringSnapshot.clearAll();
    m_steeringSnapshot.setWord(kSteeringSnapshotRate, rate);
    m_steeringSnapshot.setFloat(kSteeringOutputLimitLeft, kQuarterPi);
    m_steeringSnapshot.setFloat(kSteeringOutputLimitRight, kQuarterPi);
    m_steeringSnapshot.setFloat(kSteeringOutputWord120, 1.0f);
    m_steeringSnapshot.setFloat(kSteeringOutputWord124, kQuarterPi);

    m_driftAssistSnapshot.clear(4, 76);
    m_driftAssistState.clear(4, 84);
    resetOutputSummary();
    resetWheelOutput(m_wheelOutput);
    m_drivetrainShared.setFloat(kDrivetrainSharedBoostAmount, keptBoost);
    m_driftKick.clear(0, kDriftKickClearedBytes);

    if (asNew)
        m_flags |= kRaceCarTuningChanged;
    else
        writeOutputSummary();
}

void RaceCar::applyTuningChange()
{
    deriveFromTuning();
    m_flags &= ~kRaceCarTuningChanged;
}

void RaceCar::deriveFromTuning()
{
    copySteeringTuning();
    copyDriftAssistTuning();
    copyControllerTuning();
    copyDrivetrainTuning();
    applyDrivetrainParams();
    copyChassisTuning();
    applyChassisParams();
    writeOutputSummary();
}

void RaceCar::applySetSpeedRequest(const InputState& input)
{
    if (!input.setSpeedRequested)
        return;
    for (size_t wheel = 0; wheel < 4; ++wheel)
    {
        const float radius = m_tuning.tyreRadiusCopy[wheel < 2 ? 0 : 1];
        const float spin =
            static_cast<float>(static_cast<double>(input.setSpeed) / static_cast<double>(radius));
        const size_t record = kFeedbackWheelRecords + kFeedbackWheelRecordSize * wheel;
        m_chassisFeedback.setFloat(record + kFeedbackVelocityLongitudinalInRecord, input.setSpeed);
        m_chassisFeedback.setFloat(record + kFeedbackSpinInRecord, spin);
        m_chassisFeedback.setFloat(kFeedbackSpinCopy + 4 * wheel, spin);
    }
}

void RaceCar::resetControllerOutput()
{
    ControllerOutput output;
    output.reset();
    m_controllerOutput.setRecord(0, output);
}

void RaceCar::saveControllerResult()
{
    // The target heading, the mode and its three values, for the next step's controller input.
    std::memcpy(m_controllerResult.data(),
                m_controllerOutput.data() + kControllerOutputTargetHeading, 32);
}

void RaceCar::updateBoostAmount(const InputState& input)
{
    const float capacity = m_drivetrainParams.getFloat(kDrivetrainParamsBoostCapacity);
    float amount = m_drivetrainShared.getFloat(kDrivetrainSharedBoostAmount);
    const float grown = input.boostGain * capacity + amount;
    amount = grown < capacity ? grown : capacity;
    if (input.setBoostRequested)
        amount = input.boostValue;
    m_drivetrainShared.setFloat(kDrivetrainSharedBoostAmount, amount);
}

float RaceCar::stepDriveSplit(const InputState& input) const
{
    const float split = m_tuning.driveSplit;
    if (!(input.speed > 5.0f))
        return split;
    bool lowGrip = false;
    for (float friction : input.surfaceFriction)
        lowGrip = lowGrip || static_cast<double>(friction) < 0.8;
    if (!lowGrip)
        return split;
    float f = (input.speed - 5.0f) / 5.0f;
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    return (1.0f - f) * split + f * m_tuning.value02e3ddbb;
}

void RaceCar::resetSteeringStepRecords(SteeringInput& work)
{
    work.clearAll();
    work.setFloat(kSteeringInputStep, kDefaultStepTime);
    work.setInt(kSteeringInputWord96, 1);
    work.setFloat(kSteeringInputLimits, kQuarterPi);
    work.setFloat(kSteeringInputLimits + 4, 1.0f);
    work.setFloat(kSteeringInputLimits + 8, kQuarterPi);

    m_steeringOutput.clearAll();
    m_steeringOutput.setFloat(kSteeringOutputLimitLeft, kQuarterPi);
    m_steeringOutput.setFloat(kSteeringOutputLimitRight, kQuarterPi);
    m_steeringOutput.setFloat(kSteeringOutputWord120, 1.0f);
    m_steeringOutput.setFloat(kSteeringOutputWord124, kQuarterPi);
}

void RaceCar::resetChassisStepRecords(ChassisInput& chassisInput, ByteRegion<880>& wheelOutput)
{
    chassisInput.clearAll();
    resetChassisFeedback(chassisInput.data());
    chassisInput.setVec(kChassisInputBodyAxes, Vec4{1.0f, 0.0f, 0.0f, 0.0f});
    chassisInput.setVec(kChassisInputBodyAxes + 16, Vec4{0.0f, 1.0f, 0.0f, 0.0f});
    chassisInput.setVec(kChassisInputBodyAxes + 32, Vec4{0.0f, 0.0f, 1.0f, 0.0f});
    chassisInput.setFloat(kChassisInputTimeStep, kDefaultStepTime);
    chassisInput.setInt(kChassisInputGear, 1);

    resetWheelOutput(wheelOutput);
    for (size_t wheel = 0; wheel < 4; ++wheel)
        wheelOutput.setFloat(kWheelOutputGripRemaining + 4 * wheel, 1.0f);
}

void RaceCar::update(float dt, const InputState& input, const RacingLineBlock* blocks)
{
    traceStage(1, *this, input, blocks);
    applySetSpeedRequest(input);

    // The drift-assist state restarts each step from the snapshot (its first word is carried).
    traceStage(2, *this, input, blocks);
    m_driftAssistState.clear(4, 84);

    traceStage(3, *this, input, blocks);
    if (input.assistsActive)
        runDriftAssist(dt, input);

    traceStage(4, *this, input, blocks);
    std::memcpy(m_driftAssistSnapshot.data(), m_driftAssistState.data(), 80);

    traceStage(5, *this, input, blocks);
    TrackEdgeProbe probe;
    runTrackEdgeProbe(input, blocks, probe);

    traceStage(6, *this, input, blocks);
    SteeringInput steeringInput;
    resetSteeringStepRecords(steeringInput);
    runSteering(input, probe, steeringInput);
    std::memcpy(m_steeringSnapshot.data(), m_steeringOutput.data(), kSteeringSnapshotSize);

    traceStage(7, *this, input, blocks);
    resetDrivetrainOutput(m_drivetrainOutput);
    updateBoostAmount(input);
    DrivetrainInput drivetrainInput;
    runDrivetrainGather(dt, input, drivetrainInput);

    traceStage(8, *this, input, blocks);
    runDrivetrainStep(drivetrainInput);

    traceStage(9, *this, input, blocks);
    ChassisInput chassisInput;
    resetChassisStepRecords(chassisInput, m_wheelOutput);
    runChassisGather(dt, input, chassisInput);

    traceStage(10, *this, input, blocks);
    // The controller output starts from its defaults every step; a suspended controller leaves
    // it there and keeps the previous result.
    resetControllerOutput();
    if (!input.controllerSuspended)
    {
        runController(dt, input, blocks, probe);
        saveControllerResult();
    }

    traceStage(11, *this, input, blocks);
    runChassisUpdate(chassisInput);

    traceStage(12, *this, input, blocks);
    m_driftKick.clear(0, kDriftKickClearedBytes);
    runDriftKick(input, chassisInput);

    traceStage(13, *this, input, blocks);
    writeOutputSummary();
}

} // namespace km
