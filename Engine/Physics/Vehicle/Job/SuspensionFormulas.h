// Formulas the chassis stage evaluates each step: the four wheels' suspension forces with the
// anti-roll bars, the brake assist's per-wheel brake values and the centre-of-mass offset the
// chassis input carries. The stage gathers the inputs; these fix the arithmetic. Wheels 0 and 1
// are the front axle, 2 and 3 the rear; per-axle values are indexed by wheel / 2.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Vehicle/Job/ByteRegion.h"
#include "Engine/Physics/Vehicle/Job/JobRecords.h"
#include "Engine/Physics/Vehicle/TuningCurve.h"

#include <cstdint>

namespace km
{

struct SuspensionStepInput
{
    Vec4 chassisUp;
    Vec4 wheelAxis[4];     // compared with chassisUp; its alignment scales the travel
    Vec4 wheelLoadAxis[4]; // its angle to wheelAxis scales the lateral load
    float travelScale[4];  // travel per unit alignment
    float travelMax[2];
    float springRate[2];        // N/m
    float springProgression[2]; // linear growth of the rate with travel
    float antiRollFront;        // N/m
    float antiRollRear;
    float bumpDamping[2];    // for a growing travel
    float reboundDamping[2]; // for a shrinking travel
    float dampingKnee[2];    // travel speed above which the damping speed is compressed
    float dampingPower[2];   // the compression's exponent (1 or more: no compression)
    float dampingCapScale;
    float previousTravel[4];
    float travelOffset[4];
    float step;
    uint8_t smoothed;
    float mass; // kg
};

struct SuspensionStepOutput
{
    float force[4]; // N, never negative
    float travel[4];
    float lateralLoad[4];
    float antiRoll[4];
    float limitedSpeed[4]; // the compressed travel speed, 0 when not compressed
    float minAxleSpread;
    float axleSpreadRatio; // front over rear
    int32_t loadedWheels;
    float overTravel; // largest travel beyond travelMax this step, never below 0
};

// A damping force above 9.81 x mass x dampingCapScale is dropped to 0 rather than limited to the
// cap; the force then comes from the spring and the bar alone.
void computeSuspensionForces(const SuspensionStepInput& in, SuspensionStepOutput& out);

struct BrakeAssistInput
{
    float speed;        // m/s
    float acceleration; // change of speed over the step
    float step;
    float steerAngle; // rad
    float yawDemand;
    float pedal;
    float driveBias;
    float grip;
};

struct BrakeAssistOutput
{
    int32_t active; // 0 or 1
    float wheelBrake[4];
    float wheelRelease[4];
    float pedalHold;
};

// curves: K0 .. K7 over the speed in miles per hour. Silent (everything 0) at 20 mph or below
// and with a steering angle of at most 0.0001 rad.
void brakeAssist(const TuningCurve curves[8], const BrakeAssistInput& in, BrakeAssistOutput& out);

// The chassis input's centre-of-mass offset, in body axes, from the chassis parameters: writes
// (modeWord, height, long, modeWord) at the chassis input's offset vector.
void centreOfMassOffset(const ByteRegion<4272>& chassisParams, ChassisInput& chassisInput,
                        float blendOffset, float heightOffset, uint32_t modeWord, float longOffset,
                        float heightOverride, float heightScale);

// Restarts a steering record (its bytes cleared) with the filtered steering angle as its first
// field: 0.2 x (the maximum steering angle x steeringInput) + 0.8 x previousAngle. The maximum
// angle is the steering parameters' copy of the tuning's angle, already in radians.
template <size_t N>
void resetSteeringWork(const ByteRegion<2112>& steeringParams, float steeringInput,
                       float previousAngle, ByteRegion<N>& steeringRecord)
{
    const float maxAngle = steeringParams.getFloat(kSteeringParamsMaxAngle);
    steeringRecord.clearAll();
    steeringRecord.setFloat(0, 0.2f * (maxAngle * steeringInput) + 0.8f * previousAngle);
}

} // namespace km
