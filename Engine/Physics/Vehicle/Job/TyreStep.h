// One wheel's tyre slip and force step: from the wheel's prepared input, its tyre parameters,
// its lock-detection state and a base force query, the new spin, the tyre forces, the slip
// values, the torque ratio the wheel demands and the brake torque acting on it. The force comes
// from evaluateTyreForce, called once with a probe slip to learn the friction and once with the
// final slip. Keeps no state: the caller carries the new spin back into the car state.
#pragma once

#include "Engine/Physics/Vehicle/Job/TyreModel.h"

#include <cstdint>

namespace km
{

void tyreSlipStep(const WheelTyreState& state, const TyreStepInput& input,
                  const TyreParameters& tyre, const TyreForceQuery& base, TyreStepOutput& output);

struct WheelLockQuery
{
    float modulateEnter;
    float modulateLevel;
    float releaseLevel;
    float releaseMode; // 0: modulate a strong brake; otherwise release by threshold
    float frictionTorque;
    float brakeRatio; // brake torque over the friction torque limit
    float speed;
    float releaseThreshold;
};

struct WheelLockResult
{
    float modulatedTorque;
    uint8_t modulated;
    uint8_t released;
};

void wheelLockCheck(const WheelLockQuery& query, WheelLockResult& result);

// The slip angle in [from, to) (steps of 0.01) with the largest squared force; writes that force
// pair (longitudinal, lateral). 0 and a zero pair for an empty range.
float findPeakSlipAngle(const TyreParameters& tyre, const TyreForceQuery& base, float force[2],
                        float from, float to);

} // namespace km
