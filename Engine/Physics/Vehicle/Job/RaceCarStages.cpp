// The stage models of the race car's step and the sub-model set-ups of its construction and
// tuning application. Each keeps its place in the step; the drift assist and kick, the
// track-edge probe, the steering and driving-controller models fill their bodies. Until then a
// stage leaves its records as the step's own resets set them.
#include "Engine/Physics/Vehicle/Job/RaceCar.h"

#include "Engine/Physics/Vehicle/Job/ChassisStage.h"
#include "Engine/Physics/Vehicle/Job/DriftAssist.h"
#include "Engine/Physics/Vehicle/Job/Drivetrain.h"
#include "Engine/Physics/Vehicle/Job/DrivingController.h"
#include "Engine/Physics/Vehicle/Job/JobRecords.h"
#include "Engine/Physics/Vehicle/Job/Steering.h"
#include "Engine/Physics/Vehicle/Job/TrackEdge.h"

#include <cmath>
#include <cstring>

namespace km
{

void RaceCar::constructSubModels()
{
    DrivetrainState drivetrain;
    Drivetrain::construct(drivetrain);
    m_drivetrain.clearAll();
    m_drivetrain.setRecord(0, drivetrain);
    m_driveController.setRecord(0, DrivingController{});
}

void RaceCar::applyDrivetrainParams()
{
    DrivetrainState drivetrain = m_drivetrain.getRecord<DrivetrainState>(0);
    Drivetrain::applyParams(drivetrain, m_drivetrainParams, m_drivetrainOutput);
    m_drivetrain.setRecord(0, drivetrain);
}

void RaceCar::applyChassisParams()
{
    ChassisState::applyParams(m_chassis, m_chassisParams);
}

void RaceCar::runDriftAssist(float dt, const InputState& input)
{
    DriftDriverRecord driver;
    std::memcpy(driver.snapshot, m_driftAssistSnapshot.data(), kDriftAssistSnapshotSize);
    driver.dt = dt;
    driver.steering = input.steering;
    driver.throttle = input.throttle;
    driver.brake = input.brake;
    driver.handbrake = input.handbrake;
    driver.speed = input.speed;
    driver.driftAngle = input.driftAngle;
    const Vec3& up = input.chassisTransform.up;
    const Vec3& w = input.angularVelocity;
    driver.yawRate = up.x * w.x + up.y * w.y + up.z * w.z;
    driver.surfaceGrip = input.drivetrainValues668[4]; // the average surface friction
    driver.driverMode = input.driverMode;

    DriftAssistState state = m_driftAssistState.getRecord<DriftAssistState>(0);
    DriftAssist::update(m_driftAssistParams.getRecord<DriftAssistParams>(0), driver, state);
    m_driftAssistState.setRecord(0, state);
}

void RaceCar::runTrackEdgeProbe(const InputState& input, const RacingLineBlock* blocks,
                                TrackEdgeProbe& probe)
{
    probe = TrackEdgeProbe{};
    if (!input.assistsActive || !blocks)
        return;
    TrackEdgeProbeInput probeInput;
    probeInput.line = &blocks[1];
    probeInput.leftEdge = &blocks[2];
    probeInput.rightEdge = &blocks[3];
    const Vec3& position = input.chassisTransform.trans;
    const Vec3& velocity = input.linearVelocity;
    probeInput.position = Vec4{position.x, position.y, position.z, position.w};
    probeInput.linearVelocity = Vec4{velocity.x, velocity.y, velocity.z, velocity.w};
    probeTrackEdges(probeInput, probe);
}

void RaceCar::runSteering(const InputState& input, const TrackEdgeProbe& probe, SteeringInput& work)
{
    gatherSteeringInput(input, probe, work);
    selectSteeringModel(m_steering, work, m_steeringOutput);
}

void RaceCar::runDrivetrainGather(float dt, const InputState& input, DrivetrainInput& in)
{
    in = DrivetrainInput{};
    in.gearRequested = input.gearRequested;
    in.requestedGear = input.requestedGear;
    // The driver's gearbox buttons: manual gearbox, then shift up and down.
    in.manual = input.buttonFlags180[0];
    in.upshiftRequested = input.buttonFlags180[3];
    in.downshiftRequested = input.buttonFlags180[4];
    in.clutchEnabled = 1;
    in.setSpeedRequested = input.setSpeedRequested;
    in.setSpeed = input.setSpeed;
    in.boostAmount = m_drivetrainShared.getFloat(kDrivetrainSharedBoostAmount);
    in.timeStep = dt;
    in.throttle = input.throttle;
    in.steering = input.steering;
    in.brake = input.brake;
    in.speed = input.speed;
    in.driftAngle = input.driftAngle;
    in.driveSplit = stepDriveSplit(input);
    in.driveMode = input.driverMode;
    const Vec3& velocity = input.linearVelocity;
    const Vec3& forward = input.forwardAxis;
    in.linearVelocity = Vec4{velocity.x, velocity.y, velocity.z, velocity.w};
    in.forwardAxis = Vec4{forward.x, forward.y, forward.z, forward.w};
    for (size_t w = 0; w < 4; ++w)
        in.wheelSpin[w] = m_chassisFeedback.getFloat(kFeedbackSpinCopy + 4 * w);
    in.wheelsInContact = m_chassisFeedback.getInt(kFeedbackWheelsInContact);
    std::memcpy(in.shared.data(), m_drivetrainShared.data(), kDrivetrainSharedHead);
}

void RaceCar::runDrivetrainStep(DrivetrainInput& in)
{
    DrivetrainState drivetrain = m_drivetrain.getRecord<DrivetrainState>(0);
    Drivetrain::update(drivetrain, in, m_drivetrainParams, m_drivetrainOutput, m_drivetrainShared);
    m_drivetrain.setRecord(0, drivetrain);
}

void RaceCar::runChassisGather(float dt, const InputState& input, ChassisInput& chassisInput)
{
    gatherChassisInput(dt, chassisInput, input);
}

void RaceCar::gatherControllerInput(const InputState& input, const TrackEdgeProbe& probe,
                                    const RacingLineBlock* blocks,
                                    ControllerInput& controllerInput) const
{
    ControllerInput& in = controllerInput;
    if (blocks)
    {
        in.path = blocks[0];
        in.path.count = blocks[0].validCount();
        in.line = blocks[1];
        in.line.count = blocks[1].validCount();
    }
    if (probe.valid && input.driftAngle > 0.1f)
    {
        in.edgeFound = probe.rightFound;
        in.edgePoint = probe.rightPoint;
        in.edgeBearing = probe.rightBearing;
    }
    else if (probe.valid && input.driftAngle < -0.1f)
    {
        in.edgeFound = probe.leftFound;
        in.edgePoint = probe.leftPoint;
        in.edgeBearing = probe.leftBearing;
    }
    auto toVec4 = [](const Vec3& v) { return Vec4{v.x, v.y, v.z, v.w}; };
    in.position = toVec4(input.chassisTransform.trans);
    in.linearVelocity = toVec4(input.linearVelocity);
    in.angularVelocity = toVec4(input.angularVelocity);
    in.forwardAxis = toVec4(input.forwardAxis);
    in.heading = input.heading;
    in.steering = input.steering;
    in.throttle = input.throttle;
    in.timeStep = input.frameDt;
    in.forceScale = input.surfaceCurves656[0];
    in.torqueScale = input.surfaceCurves656[1];
    in.driverMode = input.driverMode;
    in.hold = input.gatherFlag665;
    in.forcedFollow = m_chassisFeedback.getInt(kFeedbackWheelsInContact) == 0 ? 1 : 0;
    // The engine side's full-strength byte (InputState byte 328, set exactly when the assists are
    // off).
    std::memcpy(&in.fullStrength, reinterpret_cast<const uint8_t*>(&input) + 328, 1);
    in.suspended = input.controllerSuspended;
    in.driftActive = m_driftAssistState.getFloat(kDriftAssistStrength) > 1.52587890625e-05f ? 1 : 0;

    in.previousTargetHeading = m_controllerResult.getVec(0);
    in.previousMode = m_controllerResult.getInt(kControllerResultMode);
    in.previousTimeInMode = m_controllerResult.getFloat(20);
    in.previousSide = m_controllerResult.getFloat(24);
    in.previousTargetSpeed = m_controllerResult.getFloat(kControllerResultTargetSpeed);
}

void RaceCar::runController(float, const InputState& input, const RacingLineBlock* blocks,
                            const TrackEdgeProbe& probe)
{
    ControllerInput controllerInput;
    gatherControllerInput(input, probe, blocks, controllerInput);
    DrivingController controller = m_driveController.getRecord<DrivingController>(0);
    ControllerOutput output = m_controllerOutput.getRecord<ControllerOutput>(0);
    controller.update(m_controllerParams, controllerInput, output);
    m_driveController.setRecord(0, controller);
    m_controllerOutput.setRecord(0, output);
}

void RaceCar::runChassisUpdate(ChassisInput& chassisInput)
{
    ChassisState::update(m_chassis, m_chassisParams, chassisInput, m_wheelOutput,
                         m_chassisFeedback);
}

void RaceCar::runDriftKick(const InputState& input, const ChassisInput& chassisInput)
{
    DriftKickInput kick;
    DriftKickOutput output = m_driftKick.getRecord<DriftKickOutput>(0);
    DriftKick::reset(kick, output);
    kick.upAxis = chassisInput.getVec(kChassisInputBodyAxes + 16);
    const Vec3& velocity = input.linearVelocity;
    kick.linearVelocity = Vec4{velocity.x, velocity.y, velocity.z, velocity.w};
    kick.kickStrength = m_tuning.valued065a04f;
    kick.throttle = input.throttle;
    kick.steering = input.steering;
    kick.handbrake = input.handbrake;
    kick.wheelsInContact = m_wheelOutput.getInt(kWheelOutWheelsInContact);
    kick.frontDriven = m_tuning.frontAxleDriven;
    kick.frameDt = input.frameDt;
    kick.driftAngle = input.driftAngle;
    kick.speed = input.speed;
    kick.previousSpeed = input.previousSpeed;
    // The kick's direction and timers are cleared with its output before they are read, so every
    // step starts them at 0.
    kick.lastKickDirection = output.kickDirection;
    kick.kickTime = output.kickTime;
    kick.boostTime = output.boostTime;
    kick.boostFactor = m_tuning.curvef62cfe82.evaluate(std::fabs(input.speed) * 2.23699f);
    kick.steeringFlag = m_steeringOutput.getByte(kSteerOutCounterSteerMode);
    for (size_t w = 0; w < 4; ++w)
    {
        kick.slipRatio[w] = m_wheelOutput.getFloat(kWheelOutSlipRatio + 4 * w);
        kick.slipAngle[w] = m_wheelOutput.getFloat(kWheelOutSlipAngle + 4 * w);
    }
    DriftKick::update(kick, output);
    m_driftKick.setRecord(0, output);
}

} // namespace km
