// The steering stage: the driver's input turned into the steering angle the front-wheel geometry
// uses. The step builds a SteeringInput work record (RaceCar::gatherSteeringInput) and
// selectSteeringModel runs one of three models on it by the driver mode: the full rate-limited
// model (mode 0 with the full-model flag), a light smoothing (mode 0 without it) or the scheduled
// steering of modes 1 and 2. Each writes m_steeringOutput; the step saves its first 152 bytes into
// m_steeringSnapshot, which the next step's gather reads back (limits, histories, timers).
//
// Parameters are read from m_steering at fixed offsets (tuning curves and floats, angles in
// degrees); the history indexes carried in the snapshot are bounded to their ten slots.
#pragma once

#include "Engine/Physics/Vehicle/Job/ByteRegion.h"
#include "Engine/Physics/Vehicle/Job/JobRecords.h"

#include <cstddef>
#include <cstdint>

namespace km
{

using SteeringParams = ByteRegion<2112>;
using SteeringOutput = ByteRegion<160>;

// SteeringInput fields (bytes).
constexpr size_t kSteerInLocalVelocity = 0;
constexpr size_t kSteerInAngularVelocity = 16;
constexpr size_t kSteerInSteering = 48;
constexpr size_t kSteerInThrottle = 52;
constexpr size_t kSteerInHandbrake = 56;
constexpr size_t kSteerInDt = 60;
constexpr size_t kSteerInRateScale = 64; // InputState float 124
constexpr size_t kSteerInSpeed = 68;
constexpr size_t kSteerInFeedback = 72; // six chassis feedback values, 72 .. 92
constexpr size_t kSteerInFullModel = 96;
constexpr size_t kSteerInPrevInput = 100;
constexpr size_t kSteerInPrevLimitLeft = 104;
constexpr size_t kSteerInPrevLimitRight = 108;
constexpr size_t kSteerInDriverMode = 112;
constexpr size_t kSteerInFadeTimer = 116;
constexpr size_t kSteerInRateFactor = 120;
constexpr size_t kSteerInLockCap = 124;
constexpr size_t kSteerInTimer = 128;
constexpr size_t kSteerInPrevAngle = 132;
constexpr size_t kSteerInCounterSteerMode = 136;
constexpr size_t kSteerInCounterSteerSide = 140;
constexpr size_t kSteerInHistoryIndexA = 144;
constexpr size_t kSteerInHistoryIndexB = 148;
constexpr size_t kSteerInHistories = 152; // inputHistory then the second history
constexpr size_t kSteerInDirectBlend = 232;
constexpr size_t kSteerInDirectScale = 236;
constexpr size_t kSteerInLockScale = 240;
constexpr size_t kSteerInDriftAngle = 260;
constexpr size_t kSteerInCentredTime = 264;
constexpr size_t kSteerInEdgeAngle = 268;

// SteeringOutput fields (bytes).
constexpr size_t kSteerOutAngle = 0;
constexpr size_t kSteerOutRate = 4;
constexpr size_t kSteerOutInput = 8;
constexpr size_t kSteerOutLimitLeft = 12;
constexpr size_t kSteerOutLimitRight = 16;
constexpr size_t kSteerOutCounterSteerMode = 20; // byte
constexpr size_t kSteerOutCounterSteerSide = 24;
constexpr size_t kSteerOutHistoryIndexA = 28;
constexpr size_t kSteerOutHistoryIndexB = 32;
constexpr size_t kSteerOutInputHistory = 36;  // ten floats
constexpr size_t kSteerOutSecondHistory = 76; // ten floats
constexpr size_t kSteerOutTimer = 116;
constexpr size_t kSteerOutRateFactor = 120;
constexpr size_t kSteerOutLockCap = 124;
constexpr size_t kSteerOutFadeTimer = 128;
constexpr size_t kSteerOutSpeedTerm = 136;
constexpr size_t kSteerOutCentredTime = 148;
constexpr int32_t kSteeringHistorySlots = 10;

// The full model's named parameters in m_steering.
constexpr size_t kSteerParamResponse = 4;           // share of full lock over |input|
constexpr size_t kSteerParamCounterAngleGain = 84;  // over |yaw angle term|
constexpr size_t kSteerParamCounterSpeedGain = 164; // over the speed term
constexpr size_t kSteerParamMaxRate = 1764;         // rad/s
constexpr size_t kSteerParamReturnRateIn = 1776;    // rad/s
constexpr size_t kSteerParamReturnRateOut = 1780;   // rad/s
constexpr size_t kSteerParamReturnRateCurve = 1784; // over |drift angle| in degrees
constexpr float kSteeringRateMinimumStep = 1.52587890625e-05f;
constexpr float kSteeringLimitStepPerStep = 0.25f;

// Modes 1 (useSecondCurve set) and 2: the angle spans the speed-scheduled limits, widened toward
// the drift; each limit moves at most 0.25 rad a step.
void scheduledSteering(const SteeringParams& params, const SteeringInput& work,
                       SteeringOutput& output, bool useSecondCurve);

// How fast the full model's angle may move (rad/s); records this step's input speed in the
// output's second history.
float steeringRateLimit(const SteeringParams& params, const SteeringInput& work,
                        SteeringOutput& output);

// The left and right locks (both capped) with counter-steer detection written to the output;
// returns the lock of the current steering direction. Callers preset both locks to pi/4.
float steeringLockLimits(const SteeringParams& params, const SteeringInput& work,
                         SteeringOutput& output, float& leftLock, float& rightLock);

// The full model of mode 0.
void steerWithRateLimits(const SteeringParams& params, const SteeringInput& work,
                         SteeringOutput& output);

// The model of the work record's driver mode; other modes leave the output as it is.
void selectSteeringModel(const SteeringParams& params, const SteeringInput& work,
                         SteeringOutput& output);

} // namespace km
