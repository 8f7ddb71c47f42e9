// The drive torque's way to the four wheels through three torque-sensing differentials (centre,
// front axle, rear axle). Each differential starts from a base share and moves torque away from
// the side whose tyre would slip more, as far as its lock factor allows. Recomputed each step
// from the previous step's wheel results; keeps no state.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

// The differentials' set-up (kept in the chassis state, copied from the car parameters).
struct DifferentialSetup
{
    float frontDiffLock; // 0 open .. 1 fully biasing
    float rearDiffLock;
    float centreDiffLock;
    float diffSlipShape; // shape of the normalised slip curve
};

struct DriveSplitInput
{
    Vec4 vector0;
    Vec4 vector1;
    float previousSpin[4];
    uint8_t contact[4]; // set for a wheel touching the ground
    float previousSlipVelocity[4];
    float previousVelocity[4]; // longitudinal contact velocity
    float previousLateralVelocity[4];
    float previousSlipRatio[4];
    float previousFrictionTorque[4]; // N m, the slip estimate's divisor
    float forcedShares[4];           // left and right per axle; positive overrides the split
    float baseFrontShare;
    uint8_t shiftToRight; // moves front torque to the right wheel under heavy front slip
    uint8_t pad[3];
    float totalDriveTorque;
};

void resetDriveSplitInput(DriveSplitInput& input);

struct DriveSplitOutput
{
    Vec4 cleared;
    float wheelTorque[4];
};

struct TorqueBiasInput
{
    float unused[2];
    float slip[2];
    float previousVelocity[2];
    uint8_t contact[2];
    uint8_t pad[2];
    float baseShare; // of side 0
    float lock;
};

void biasTorqueSplit(const TorqueBiasInput& input, float shares[2]);

void distributeDriveTorque(const DifferentialSetup& setup, const DriveSplitInput& input,
                           DriveSplitOutput& output);

} // namespace km
