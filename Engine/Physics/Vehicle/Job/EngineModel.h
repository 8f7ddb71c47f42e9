// The engine side of the drivetrain: forced-induction boost, full-load torque, the engine speed
// of a road speed, the torque the driven wheels can take, the engine's inertia, the limit on how
// fast the engine speed may fall, the clutch of a gear change, and small averages over the
// driven wheels. Plain functions over the drivetrain's records; none keeps state.
//
// Engine speeds in rpm unless given in rad/s (rpm x 2 pi / 60); torque curves hold lb ft and are
// turned into N m with 1.3558.
#pragma once

#include "Engine/Physics/Vehicle/Job/JobRecords.h"
#include "Engine/Physics/Vehicle/TuningCurve.h"

#include <cstddef>
#include <cstdint>

namespace km
{

constexpr float kTwoPi = 6.2831855f;
constexpr float kFootPoundsToNewtonMetres = 1.3558f;

// The engine's parameters: the first 316 bytes of the drivetrain parameters, in their order.
struct EngineParams
{
    uint32_t tuningVariant;
    uint8_t frontDriven;
    uint8_t rearDriven;
    uint8_t unused6[2];
    float idleRpm;
    float maxRpm;
    float limiterRpm;
    float value20;
    float wheelRadius[2];           // front, rear
    TuningCurve torqueCurve;        // full load, lb ft over rpm
    TuningCurve engineBrakingCurve; // over the gear index minus 1
    float gearRatio[kGearSlots];    // 0 reverse, 1 neutral, 2 first gear and up
    uint32_t gearCount;
    float gearFactor[kGearSlots];
    uint32_t gearFactorCount;
    float coupling[2];
    float finalDrive;
    float boostTorqueGain;
    float clutchSlipScale;
    float throttleCutSpeed[2]; // m/s; the second while the engine input's flag byte is set
    float reverseCreepSpeed;
    float reverseCreepGain;
};
static_assert(sizeof(EngineParams) == 316);
static_assert(offsetof(EngineParams, torqueCurve) == 32);
static_assert(offsetof(EngineParams, gearRatio) == 192);
static_assert(offsetof(EngineParams, gearCount) == 232);
static_assert(offsetof(EngineParams, coupling) == 280);
static_assert(offsetof(EngineParams, finalDrive) == 288);
static_assert(offsetof(EngineParams, reverseCreepGain) == 312);

// The ratio of a gear, 0 for a gear outside the ten-entry tables.
float gearRatioOf(const EngineParams& engine, int32_t gear);
float gearFactorOf(const EngineParams& engine, int32_t gear);

enum BoostMode : int32_t
{
    BoostNone = 0,
    BoostSpooling = 1,
    BoostLoadFaded = 2, // load-proportional with a top-end fade
    BoostRpmRamped = 3,
    BoostLoad = 4,
};

struct BoostSetup
{
    uint32_t leading;
    float lowRpm;
    float highRpm;
    float torqueFactorHigh;
    float torqueFactorLow;
    int32_t mode;
    float fadeStart; // a fraction of highRpm
    float fullLoad;
    float loadThreshold;
    float maxBoost; // largest extra torque fraction
    uint8_t loadRamp;
    uint8_t liftOff;
    float spoolTime; // s
    float trailing;
};

struct BoostInput
{
    float timeStep;
    float engineRpm;
    float load; // 0 to 1
    float previousGauge;
    float previousSpool;
};

struct BoostState
{
    float response; // share of boost the load allows
    uint8_t liftOffActive;
    uint8_t spooled;
    float torqueFraction; // extra torque as a fraction of the full-load torque
    float spool;          // 0 to 1
    float gauge;          // displayed boost, rate-limited
};

// The boost model; mode 0 and unknown modes leave response and the flags as the caller set them.
void computeBoost(const BoostSetup& setup, const BoostInput& in, BoostState& out);

// Full-load torque (N m) at rpm with the boost at full load.
float engineFullLoadTorque(const EngineParams& engine, const BoostSetup& boost,
                           const BoostInput& boostInput, float rpm);

// The engine speed (rpm) of a road speed in a gear: idle at standstill, at most 1.2 x maxRpm.
float engineRpmForSpeed(const EngineParams& engine, float speed, int32_t gear, float radiusFront,
                        float radiusRear);

// speedCurve over mph times angleCurve over degrees.
float tractionFactor(const TuningCurve& speedCurve, const TuningCurve& angleCurve, float speed,
                     float angle);

// Per wheel, the previous step's friction and braking torques.
struct DrivenWheelTorques
{
    float frictionTorque[4];
    float brakingTorque[4];
};

// The torque the driven wheels can take at the engine, for a ratio (gear ratio x final drive,
// negated in reverse); 0 without a usable ratio.
float drivenTorqueCapacity(const EngineParams& engine, const DrivenWheelTorques& wheels,
                           float ratio, int32_t gear, float factor);

float engineInertia(float engineSize, bool coupled);

// The inputs of the engine speed step.
struct EngineInput
{
    float slipVelocity[4];
    float spin[4];
    float drivenSpeed;       // rad/s
    float engineSpeed;       // rad/s
    float drivenSpeedBefore; // rad/s
    float projection;
    float capacityFull; // torque capacity at a traction factor of 1
    float speedRpm;
    float inertia;
    float timeStep;
    float capacity; // torque capacity at the current traction factor
    float engineRpm;
    float gearboxValue;
    float torqueMultiplier; // (1 + torqueFraction) x clutch kick
    float clutchValues[2];  // engagement, maximum engagement
    float inputValue;
    float throttle;
    int32_t gear;
    float clutchValue; // the gearbox input's: 1 engaged
    int32_t wheelsInContact;
    uint8_t declutch;
    uint8_t inputByte;
    uint8_t declutching;
    // What the engine speed step reads beside the fields above.
    uint8_t cutFlag;           // the second throttle-cut speed applies
    float speed;               // road speed, m/s
    float pedal;               // the driver's pedal value
    float slipValue;           // clutch slip carried from the previous step
    int32_t clutchState;       // 0 engaged, 1 open, 2 and 3 shifting
    float clutchFactor;        // clutch engagement while shifting
    float driveInertia;        // of the engine and the driven wheels
    float frontShare;          // of the drive
    float previousEngineSpeed; // rad/s
};

void resetEngineInput(EngineInput& in, const EngineParams& engine, float timeStep);

// The smoothed new engine speed: the fall is limited to 2500 / inertia rpm/s (15000 / inertia
// in neutral or while declutching above first gear), then blended 0.55 new, 0.45 previous.
float limitEngineSpeedFall(const EngineInput& in, float rpm);

struct ClutchSetup
{
    uint32_t leading;
    float lowRate;
    float highRate;
    float maxEngagement;
    float releaseRate;
    float kickGain;
    uint32_t word;
    float rateSpeedLow; // mph
    float rateSpeedHigh;
    float rateGain;
};

struct ClutchInput
{
    float timeStep;
    int32_t gear;
    float throttle;
    float speed; // m/s
    uint8_t shifting;
    uint8_t clutchEnabled;
    uint8_t releaseRequest;
    float engagement;
    float shiftTime;
    uint32_t word;
    float rateOverride;
    float rateGainScale;
    float rateScale;
    float kickScale;
    uint8_t fullEngagement;
};

struct ClutchState
{
    float kick; // torque multiplier
    uint8_t declutching;
    float engagement;
    float maxEngagement;
    float shiftTime;
    uint8_t release;
};

void clutchEngagement(const ClutchSetup& setup, const ClutchInput& in, ClutchState& out);

// Averages and sums over the driven axles (front: wheels 0 and 1, rear: 2 and 3).
float drivenWheelMean(bool front, bool rear, const float values[4]);
float combineAxleAverages(bool front, bool rear, bool positiveOnly, bool signedMode,
                          const float values[4]);
float drivenWheelSums(bool front, bool rear, const float a[4], const float b[4], float& sumA,
                      float& sumB);
void setDrivenValues(bool front, bool rear, float values[4], float value);

} // namespace km
