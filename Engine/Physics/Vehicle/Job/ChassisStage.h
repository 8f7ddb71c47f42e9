// The chassis stage of the race car's step: advances the four wheels and the suspension by one
// step. In order: the feedback header copy (and nothing more when the chassis input is not
// active), the step flags and front steering, the brake assist and per-wheel brake inputs, the
// drive torque split, the suspension rates, the tyre steps, the body forces, the spin torque,
// tilt and overturn flag, the wheel results, the wheel placement, the wheel force sum and the
// feedback the next step reads.
#pragma once

#include "Engine/Physics/Vehicle/Job/ChassisRecords.h"
#include "Engine/Physics/Vehicle/Job/SuspensionFormulas.h"
#include "Engine/Physics/Vehicle/Job/TyreModel.h"

namespace km
{

struct ChassisState
{
    // One step of the chassis; only the header copy when the input is not active or its time
    // step is not positive.
    static void update(ChassisStateRegion& chassis, const CarParameters& params,
                       const ChassisInput& input, WheelOutput& wheelOutput,
                       ChassisFeedback& feedback);

    // The retune: tyre states and parameters, differential set-up and suspension record from the
    // car parameters; grip remaining back to 1. The header is not touched.
    static void applyParams(ChassisStateRegion& chassis, const CarParameters& params);

    // Steps the four tyres with the suspension output of this step (its loads, travels and the
    // wheel axes built by the stage).
    static void stepWheels(ChassisStateRegion& chassis, const CarParameters& params,
                           const ChassisInput& input, const SuspensionStepOutput& suspension,
                           const Vec4 wheelAxes[4][3], WheelOutput& wheelOutput,
                           TyreStepInput inputs[4], TyreStepOutput outputs[4]);

    // Sums the forces of the loaded wheels (tyre forces and suspension force) into the total
    // force and the torque about the chassis position.
    static void sumWheelForces(const ChassisInput& input, const TyreStepInput inputs[4],
                               const TyreStepOutput outputs[4],
                               const SuspensionStepOutput& suspension, WheelOutput& wheelOutput);
};

} // namespace km
