// The chassis stage's small per-wheel jobs around the tyre step: each wheel's tyre parameters
// for the step, the suspension record of a retune, the overturned flag, the wheel-spin torque
// exported to the engine side, the step flags, and the gathering of the wheel results into the
// wheel output and into the feedback the next step reads.
#pragma once

#include "Engine/Physics/Vehicle/Job/ChassisRecords.h"
#include "Engine/Physics/Vehicle/Job/TyreModel.h"

#include <cstdint>

namespace km
{

// The curve at x limited to its header's x range, the value limited to its y range.
float evaluateClampedCurve(const TuningCurve& curve, float x);

// Fills a wheel's tyre parameters for axle (1 the rear, any other value the front). Without a
// chassis input (a retune) the pedals, speed and boost read 0 and the factors 1.
void setupTyreParameters(const CarParameters& params, TyreParameters& tyre, int32_t axle,
                         int32_t wheel, const ChassisInput* input);

void setupSuspension(const CarParameters& params, SuspensionSetup& setup);

// The static deflection of the wheel's progressive spring under a negative load; 0 otherwise.
float springDeflection(const CarParameters& params, int32_t wheel, float load);

// Sets the overturned byte for a car at rest, with no wheel touching and tilted past 90 degrees.
void checkOverturned(const ChassisInput& input, const WheelContactSet& contact,
                     WheelOutput& output);

void computeSpinTorque(const CarParameters& params, const ChassisInput& input,
                       const TyreStepOutput wheels[4], WheelOutput& output);

void applyStepFlags(const ChassisInput& input, ChassisStateRegion& chassis);

void gatherWheelOutput(const ChassisInput& input, const SuspensionResult& body,
                       const Vec4& stepVector, const WheelContactSet& contact,
                       const TyreStepOutput wheels[4], const ChassisStateRegion& chassis,
                       uint8_t smoothed, WheelOutput& output);

void storeWheelFeedback(const ChassisStateRegion& chassis, const WheelContactSet& contact,
                        const TyreStepOutput wheels[4], const WheelOutput& output,
                        const SuspensionResult& body, float stepFloat, ChassisFeedback& feedback);

} // namespace km
