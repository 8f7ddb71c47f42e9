// The race car's drivetrain (engine, boost, clutch and gearbox), stepped once per job step after
// the step gathers its input. Its persistent state is a DrivetrainState kept in the car state's
// drivetrain region; the boost and clutch states of one step reach the next through the head of
// the shared drivetrain region, which the next step's input carries.
//
// Gear changes: a decided up- or downshift opens the clutch for the shift's duration (clutch
// state 2 or 3) and engages the target gear when it has run; a direct gear request engages its
// gear at once. Engine speeds in rpm, or rad/s where named so.
#pragma once

#include "Engine/Physics/Vehicle/InputState.h"
#include "Engine/Physics/Vehicle/Job/ByteRegion.h"
#include "Engine/Physics/Vehicle/Job/CurveEffects.h"
#include "Engine/Physics/Vehicle/Job/EngineModel.h"
#include "Engine/Physics/Vehicle/Job/Gearbox.h"

#include <cstdint>

namespace km
{

struct DrivetrainState
{
    EngineParams engine;
    BoostSetup boost;
    ClutchSetup clutch;
    GearboxParams gearbox;
    GearCurveTable multiplierCurves; // torque multiplier per gear
    float engineSize;

    float engineRpm;
    float engineSpeed;         // rad/s
    float previousEngineSpeed; // rad/s
    float slip;
    int32_t gear;
    int32_t pendingGear;
    int32_t clutchState;
    float clutchValue;
    float shiftTimer;
    float shiftRemaining; // of the running change
    uint8_t changeInProgress;
    uint8_t shiftFlags[2]; // the active flags of the two timed shift curves: down, up
    uint8_t unused;
    CurveTimer shiftCurveTimers[2];
    float shiftEffect[2];
    float axleHalfSums[2];
    float stepTimers[2];
    float torqueMultiplier;
    float shiftClutchValue;
    float peakPowerRpm;
    float peakPower;
    float peakTorqueRpm;
    float peakTorque; // N m
    float timeStep;
    uint32_t inputWords[8];
};
static_assert(sizeof(DrivetrainState) <= 1024);

// m_drivetrainShared's head as the drivetrain writes it at the end of its step.
namespace shared
{
constexpr size_t kGear = 0;
constexpr size_t kClutchState = 4;
constexpr size_t kShiftTimer = 8;
constexpr size_t kClutchValue = 12;
constexpr size_t kThrottle = 16;
constexpr size_t kSpool = 20;
constexpr size_t kGauge = 24;
constexpr size_t kKick = 28;
constexpr size_t kDeclutching = 32;
constexpr size_t kRelease = 33;
// 36: the boost amount, kept by the step
constexpr size_t kEngagement = 40;
constexpr size_t kShiftTime = 44;
constexpr size_t kEngineRpm = 48;
constexpr size_t kEngineSpeed = 52;
constexpr size_t kSlip = 56;
constexpr size_t kBoostInput = 60; // the five floats of the step's BoostInput
constexpr size_t kStep = 112;
} // namespace shared

// The drivetrain step's input, gathered from the frame's input and the car state.
struct DrivetrainInput
{
    uint8_t gearRequested;
    uint8_t manual;
    uint8_t upshiftRequested;
    uint8_t downshiftRequested;
    uint8_t clutchEnabled;
    uint8_t setSpeedRequested;
    uint8_t torqueCut; // no engine torque reaches the wheels this step
    uint8_t cutFlag;   // the second throttle-cut speed applies
    int32_t requestedGear;
    float setSpeed;
    float boostAmount;
    float timeStep;
    float throttle;
    float steering;
    float brake;
    float speed; // m/s
    float driftAngle;
    float driveSplit; // front share
    int32_t driveMode;
    Vec4 linearVelocity;
    Vec4 forwardAxis;
    float wheelSpin[4]; // rad/s
    DrivenWheelTorques wheelTorques;
    float axleValues[2];
    int32_t wheelsInContact;
    float engineRpm;        // set by a set-speed request
    ByteRegion<116> shared; // the previous step's shared head
};

// The engine speed step's result.
struct EngineStepResult
{
    float targetSpeed;  // rad/s the driven wheels ask for
    float wheelTorque;  // at the wheels
    float acceleration; // engine torque over inertia
    float engineSpeed;  // rad/s after the step
    float clutchTorque;
    float limitValue;
    float slip;
    uint8_t braking; // net engine torque below 0
};

// The engine speed integration of one step: the target speed the driven wheels ask for, engine
// and braking torque, the clutch coupling and the new engine speed, held within [idle,
// 1.01 x maxRpm].
void stepEngineSpeed(const EngineParams& engine, const EngineInput& in, EngineStepResult& result);

// The lowest gear from first gear up whose next gear is still above its upshift speed at a
// road speed, for a set-speed request.
int32_t gearForSpeed(const EngineParams& engine, const GearboxParams& gearbox, float speed,
                     float radiusFront, float radiusRear);

// Horsepower at rpm: torque x multiplier x 0.7376 x rpm / 5252.
float powerAtRpm(const EngineParams& engine, float rpm, float torqueMultiplier);

class Drivetrain
{
public:
    // A drivetrain at rest: no gear change, no timers, neutral at idle once the parameters
    // arrive.
    static void construct(DrivetrainState& state);

    // The retune: copies the engine, boost, clutch and gearbox set-ups from the drivetrain
    // parameters and computes the peak values. The engine speed is kept.
    static void applyParams(DrivetrainState& state, const ByteRegion<1292>& params,
                            ByteRegion<176>& output);

    static void update(DrivetrainState& state, DrivetrainInput& input,
                       const ByteRegion<1292>& params, ByteRegion<176>& output,
                       ByteRegion<124>& shared);
};

} // namespace km
