// The two drift aids of the race car's step. The drift assist recognises a driving technique
// (handbrake pull, hard brake, throttle stab after a lift, steering flick, low-grip surface) from
// the recent pedal and steering history and turns it into an assist strength toward a target yaw
// rate; the chassis stage and the driving controller read it. The drift kick adds a yaw impulse
// when a rear-driven car is powered into a slide and a forward push while it holds a large drift.
//
// The assist state survives between steps only through m_driftAssistSnapshot (its first 80
// bytes); the kick output is cleared before every kick.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Vehicle/TuningCurve.h"

#include <cstddef>
#include <cstdint>

namespace km
{

enum DriftTechnique : int32_t
{
    DriftTechnique_None = 0,
    DriftTechnique_Handbrake = 1,
    DriftTechnique_Brake = 2,
    DriftTechnique_Throttle = 3,
    DriftTechnique_Flick = 4,
    DriftTechnique_LowGrip = 5,
};

// m_driftAssistParams.
struct DriftAssistParams
{
    float lowGripFactor;
    float lowGripStrength;
    float brakeFactor;
    float brakeStrength;
    float handbrakeFactor;
    float handbrakeStrength;
    float flickFactor;
    float flickStrength;
    float throttleFactor;
    float throttleStrength;
    TuningCurve strengthOverTime;
};
static_assert(sizeof(DriftAssistParams) == 120);
static_assert(offsetof(DriftAssistParams, strengthOverTime) == 40);

// m_driftAssistState; its first 80 bytes are the snapshot.
struct DriftAssistState
{
    uint32_t carried;
    int32_t technique;
    float techniqueTime;
    float strength;
    float targetYawRate;
    float progress;
    float steerRightTime;
    float lastSteerRightTime;
    float sinceSteerRight;
    float steerLeftTime;
    float lastSteerLeftTime;
    float sinceSteerLeft;
    float throttleOffTime;
    float lastThrottleOffTime;
    float throttleOnTime;
    float fullThrottleTime;
    float brakeOffTime;
    float brakeOnTime;
    float lastBrakeOffTime;
    float hardBrakeTime;
    float assistStrength;
    float yawRate;
    uint8_t unused[8];
};
static_assert(sizeof(DriftAssistState) == 96);
static_assert(offsetof(DriftAssistState, assistStrength) == 80);

constexpr size_t kDriftAssistSnapshotSize = 80;
constexpr size_t kDriftAssistStrength = offsetof(DriftAssistState, assistStrength);

// The assist's view of one step, built on the step's stack.
struct DriftDriverRecord
{
    uint8_t snapshot[kDriftAssistSnapshotSize];
    float dt;
    float steering;
    float throttle;
    float brake;
    float handbrake;
    float speed;
    float driftAngle;
    float yawRate;
    float surfaceGrip;
    int32_t driverMode;
};
static_assert(sizeof(DriftDriverRecord) == 120);

namespace DriftAssist
{
// The timer update, then selectTechnique.
void update(const DriftAssistParams& params, const DriftDriverRecord& driver,
            DriftAssistState& state);
void updateTimers(const DriftDriverRecord& driver, DriftAssistState& state);
void selectTechnique(const DriftAssistParams& params, const DriftDriverRecord& driver,
                     DriftAssistState& state);
} // namespace DriftAssist

struct DriftKickInput
{
    Vec4 upAxis;
    Vec4 linearVelocity;
    float kickStrength = 0.0f;
    float throttle = 0.0f;
    float steering = 0.0f;
    float handbrake = 0.0f;
    int32_t wheelsInContact = 4;
    uint8_t frontDriven = 0;
    float frameDt = 0.016f;
    float driftAngle = 0.0f;
    float speed = 0.0f;
    float previousSpeed = 0.0f;
    float lastKickDirection = 0.0f;
    float kickTime = 0.0f;
    float boostFactor = 0.0f;
    float boostTime = 0.0f;
    uint8_t steeringFlag = 0;
    float slipRatio[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float slipAngle[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// m_driftKick.
struct DriftKickOutput
{
    Vec4 yawImpulse;
    Vec4 boostForce;
    float kickDirection;
    float kickTime;
    float boostTime;
    uint32_t unused;
};
static_assert(sizeof(DriftKickOutput) == 48);

namespace DriftKick
{
void reset(DriftKickInput& input, DriftKickOutput& output);
// Zeroes both output vectors, then the yaw kick and the drift boost; returns the boost's result.
bool update(const DriftKickInput& input, DriftKickOutput& output);
void applyYawKick(const DriftKickInput& input, DriftKickOutput& output);
bool applyDriftBoost(const DriftKickInput& input, DriftKickOutput& output);
} // namespace DriftKick

} // namespace km
