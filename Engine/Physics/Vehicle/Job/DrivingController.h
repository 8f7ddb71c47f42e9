// The automatic driving controller of the race car's step: it reads the racing line (blocks 0 and
// 1) and the probed track edge, finds up to three corners ahead with their speeds, switches
// between its seven modes and adds a speed force, a lateral damping force and a yaw torque to the
// chassis. AI cars and assisted players drive through it.
//
// DrivingController is m_driveController (rebuilt each step; only what the saved result carries
// survives), ControllerOutput is m_controllerOutput, ControllerInput is built on the step's stack.
// Every walk over a racing line is bounded by the slot-bounded counts, so counts above 128, NaN
// and repeated points neither read past a block nor loop.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Vehicle/Job/ByteRegion.h"
#include "Engine/Physics/Vehicle/Job/RacingLineBlock.h"
#include "Engine/Physics/Vehicle/TuningCurve.h"

#include <cstddef>
#include <cstdint>

namespace km
{

using ControllerParams = ByteRegion<1464>;

// Places in m_controllerParams.
constexpr size_t kControllerParamsDampingCurve = 84; // factor over the time in mode (mode 4)
constexpr size_t kControllerParamsLateralGain = 164;
constexpr size_t kControllerParamsBrakingGain = 168;
constexpr size_t kControllerParamsDrivingGain = 172;
constexpr size_t kControllerParamsYawGain = 176;
constexpr size_t kControllerParamsCornerTable = 180; // twelve curves: six bonus, six radius

constexpr int32_t kCornerTableAngles = 6;

// The corner speed for radius r (m) and turn angle b (degrees) from a table of six bonus curves
// then six radius curves (radius read inversely), blended between the listed angles.
void cornerSpeedFromTable(const TuningCurve* table, float r, float b, float& speed, float& bonus);

struct ControllerCorner
{
    Vec4 entryPosition;
    Vec4 exitPosition;
    Vec4 entryDirection;
    Vec4 exitDirectionLine; // along block 1
    Vec4 exitDirectionPath; // along block 0
    float startTime;
    float endTime;
    float turnAngle;
    float turnRate;
    float signedTurnRate;
    float side;
    uint8_t closed;
    uint8_t padding[7];
};
static_assert(sizeof(ControllerCorner) == 112);

struct ControllerInput
{
    Vec4 previousTargetHeading{};
    int32_t previousMode = 2;
    float previousTimeInMode = 0.0f;
    float previousSide = 0.0f;
    float previousTargetSpeed = 200.0f;
    RacingLineBlock path;
    RacingLineBlock line;
    Vec4 position{};
    Vec4 linearVelocity{};
    Vec4 angularVelocity{};
    Vec4 forwardAxis{};
    Vec4 edgePoint{};
    Vec4 edgeBearing{};
    float heading = 0.0f;
    float steering = 0.0f;
    float throttle = 0.0f;
    float timeStep = 0.0f;
    float forceScale = 0.0f;
    float torqueScale = 0.0f;
    int32_t driverMode = 0;
    uint8_t hold = 0;
    uint8_t edgeFound = 0;
    uint8_t forcedFollow = 0;
    uint8_t fullStrength = 0;
    uint8_t suspended = 0;
    uint8_t driftActive = 0;

    ControllerInput()
    {
        path.count = 0;
        line.count = 0;
    }
};

struct ControllerOutput
{
    Vec4 speedForce;
    Vec4 lateralForce;
    Vec4 yawTorque;
    float headingError;
    float speedLimit;
    uint8_t forcesApplied;
    uint8_t ran;
    uint8_t cornersFound;
    uint8_t padding[5];
    Vec4 targetHeading;
    int32_t mode;
    float timeInMode;
    float side;
    float targetSpeed;

    void reset();
};
static_assert(sizeof(ControllerOutput) == 96);
static_assert(offsetof(ControllerOutput, targetHeading) == 64);
static_assert(offsetof(ControllerOutput, targetSpeed) == 92);

struct DrivingController
{
    Vec4 aimDirection;
    Vec4 lineDirection;
    Vec4 velocityDirection;
    Vec4 targetHeading;
    Vec4 blendedHeading;
    Vec4 torqueHeading;
    Vec4 edgePoint;
    Vec4 edgeDirection;
    ControllerCorner corners[3];
    float speed;
    float timeInMode;
    float side;     // the corner side of mode 6
    float sideSign; // the side a corner is chosen on
    float targetSpeed;
    float speedLimit;
    int32_t cornerCount;
    int32_t chosenIndex;
    uint8_t edgeSide;
    uint8_t cornerFound;
    uint8_t padding[2];
    int32_t mode;
    uint32_t unused;
    uint8_t tail[4];

    DrivingController(); // the rest state
    void reset();

    bool prepare(const ControllerInput& input);
    bool findCorners(const ControllerInput& input);
    void updateTargetSpeed(const ControllerInput& input, const ControllerParams& params);
    void updateMode(const ControllerInput& input, ControllerOutput& output);
    void applySpeedForce(const ControllerInput& input, ControllerOutput& output, float drivingGain,
                         float brakingGain) const;
    bool applyLateralDamping(const ControllerInput& input, ControllerOutput& output,
                             float gain) const;
    void applyYawTorque(const ControllerInput& input, const ControllerParams& params,
                        bool speedTerm, ControllerOutput& output);
    // Turns the stored track-edge bearing away by the curve at offset 4 of params (degrees over
    // mph) and may replace the torque heading with it; the step does not call it.
    void steerAwayFromEdge(const ControllerInput& input, const ControllerParams& params);
    // One controller step: reset, restore from the saved result, look ahead, switch modes and
    // apply the current mode's forces.
    void update(const ControllerParams& params, const ControllerInput& input,
                ControllerOutput& output);
};
static_assert(sizeof(DrivingController) == 512);
static_assert(offsetof(DrivingController, corners) == 128);
static_assert(offsetof(DrivingController, speed) == 464);
static_assert(offsetof(DrivingController, cornerCount) == 488);
static_assert(offsetof(DrivingController, edgeSide) == 496);
static_assert(offsetof(DrivingController, mode) == 500);

} // namespace km
