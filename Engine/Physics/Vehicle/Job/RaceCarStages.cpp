// The stage models of the race car's step and the sub-model set-ups of its construction and
// tuning application. Each keeps its place in the step; the drift assist and kick, the
// track-edge probe, the steering, drivetrain, chassis and driving-controller models fill these
// bodies. Until then a stage leaves its records as the step's own resets set them.
#include "Engine/Physics/Vehicle/Job/RaceCar.h"

namespace km
{

void RaceCar::constructSubModels() {}

void RaceCar::applyDrivetrainParams() {}

void RaceCar::applyChassisParams() {}

void RaceCar::runDriftAssist(float, const InputState&) {}

void RaceCar::runTrackEdgeProbe(const InputState&, const RacingLineBlock*) {}

void RaceCar::runSteering(float, const InputState&, SteeringInput&) {}

void RaceCar::runDrivetrainGather(const InputState& input)
{
    // The drive split the drivetrain input will carry; the input record itself belongs to the
    // drivetrain model.
    (void)stepDriveSplit(input);
}

void RaceCar::runDrivetrainStep() {}

void RaceCar::runChassisGather(float dt, const InputState& input, ChassisInput& chassisInput)
{
    gatherChassisInput(dt, chassisInput, input);
}

void RaceCar::runController(float, const InputState&, const RacingLineBlock*) {}

void RaceCar::runChassisUpdate(ChassisInput&) {}

void RaceCar::runDriftKick(const InputState&) {}

} // namespace km
