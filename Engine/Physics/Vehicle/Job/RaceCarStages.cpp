// The stage models of the race car's step and the sub-model set-ups of its construction and
// tuning application. Each keeps its place in the step; the drift assist and kick, the
// track-edge probe, the steering and driving-controller models fill their bodies. Until then a
// stage leaves its records as the step's own resets set them.
#include "Engine/Physics/Vehicle/Job/RaceCar.h"

#include "Engine/Physics/Vehicle/Job/ChassisStage.h"
#include "Engine/Physics/Vehicle/Job/Drivetrain.h"
#include "Engine/Physics/Vehicle/Job/JobRecords.h"

#include <cstring>

namespace km
{

void RaceCar::constructSubModels()
{
    DrivetrainState drivetrain;
    Drivetrain::construct(drivetrain);
    m_drivetrain.clearAll();
    m_drivetrain.setRecord(0, drivetrain);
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

void RaceCar::runDriftAssist(float, const InputState&) {}

void RaceCar::runTrackEdgeProbe(const InputState&, const RacingLineBlock*) {}

void RaceCar::runSteering(float, const InputState&, SteeringInput&) {}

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

void RaceCar::runController(float, const InputState&, const RacingLineBlock*) {}

void RaceCar::runChassisUpdate(ChassisInput& chassisInput)
{
    ChassisState::update(m_chassis, m_chassisParams, chassisInput, m_wheelOutput,
                         m_chassisFeedback);
}

void RaceCar::runDriftKick(const InputState&) {}

} // namespace km
