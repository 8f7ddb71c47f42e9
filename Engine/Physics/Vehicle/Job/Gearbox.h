// The race car's gearbox rules: the shift tables built from the torque curve, the tyre and road
// speed arithmetic, the per-step upshift and downshift tests, the gear-change decision and the
// engine-curve sweeps for peak power and torque.
//
// Gears: 0 reverse, 1 neutral, 2 first gear, up to lastGearIndex. Every per-gear table has ten
// entries, and every gear index taken from the tuning or from a request is bounded by that size
// (a lastGearIndex of 10 or more counts as 9). Engine speeds in rpm unless said otherwise.
#pragma once

#include "Engine/Physics/Vehicle/Job/JobRecords.h"
#include "Engine/Physics/Vehicle/TuningCurve.h"

#include <cstdint>

namespace km
{

// The gear fields of the drivetrain parameters (lastGearIndex to value0e44489f, in the tuning's
// order) and the values the gearbox takes from the drivetrain set-up.
struct GearboxParams
{
    int32_t lastGearIndex;
    int32_t gearCountB;
    float upshiftRpm[kGearSlots];
    int32_t gearCountC;
    float downshiftRpm[kGearSlots];
    float value18fb3007;   // share of the upshift speed the wheels must reach in first gear
    float valueb42685cb;   // the same share in the other gears
    float value0e44489f;   // weight of the demand in the automatic upshift speed
    float idleRpm;         // pull-away speed base
    float shiftRpmCeiling; // the engine speed to which demand can raise an upshift
    float upshiftTime;     // s
    float downshiftTime;   // s
};

// The highest gear the tables can hold: lastGearIndex bounded to [0, 9].
int32_t boundedLastGear(const GearboxParams& params);

struct GearboxQuery
{
    float clutchValue;
    float throttle; // 0 counts as no throttle
    float brake;    // 0 to 1
    uint8_t gearRequested;
    int32_t requestedGear;
    float timeStep;
    uint8_t manual;
    int32_t currentGear;
    uint8_t changeInProgress;
    uint8_t shiftLocked;
    float demand;
    float shiftTimer; // s; changes start only when it is not above 0
    float slopeFactor;
    float driftAngle; // rad
    int32_t holdGear; // not left upwards by the automatic gearbox; also the kick-down target
    int32_t kickDownLowest;
    float engineRpm;
    float wheelRpm;      // the engine speed the driven wheels imply in the current gear
    float engineSpeedA;  // rad/s, compared with the pull-away speed
    float engineSpeedB;  // rad/s
    int32_t clutchState; // carried while a change is in progress
    float speed;         // m/s, compared with 2.3 for pulling away
    float reverseSpeed;  // m/s, compared with 5 for the shift into reverse
    uint8_t upshiftRequested;
    uint8_t downshiftRequested;
};

enum ClutchStateValue : int32_t
{
    ClutchEngaged = 0,
    ClutchOpen = 1,
    ClutchUpshifting = 2,
    ClutchDownshifting = 3,
};

struct GearDecision
{
    int32_t targetGear;
    float shiftTimer;
    float duration; // of the shift that starts now
    int32_t clutchState;
    float clutchValue;      // 1 engaged, 0 open
    int32_t shiftStarted;   // 3 when a shift starts
    int32_t shiftDirection; // 2 up, 1 down
    float upshiftRpm;       // of the current gear, 0 in the highest gear
    float shiftRpm;         // autoShiftRpm of the current gear
    uint8_t upshiftDecided;
    uint8_t downshiftDecided;
    uint8_t upshiftStarted;
    uint8_t downshiftStarted;
    uint8_t inProgress;
};

// Fills the upshift and downshift tables (capacity entries each) from the boosted torque curve.
// Returns false, with both tables zeroed, when the capacity is below the gear count n: the
// caller must report that, since zero tables give shift speeds of 0.
[[nodiscard]] bool computeShiftPoints(const TuningCurve& torqueCurve, float rpmLow, float rpmHigh,
                                      const float* gearRatios, int32_t gearCount, float boostLow,
                                      float boostHigh, float* upshift, float* downshift,
                                      int32_t capacity);

// Overall tyre diameter (m) from the rim (m), the section width (mm) and the aspect (percent).
float tyreDiameter(float rimDiameter, float sectionWidth, float aspectRatio);

// Road speed (m/s) of an engine speed in a gear, the engine window mapped onto [0, rpmHigh];
// 0 without a usable ratio or window; at most topSpeed when that is positive.
float speedAtEngineRpm(const float* gearRatios, float finalDrive, float rpmLow, float rpmHigh,
                       float topSpeed, float frontDiameter, float rearDiameter, int32_t gear,
                       float rpm);

bool canShiftUp(const GearboxParams& params, const GearboxQuery& query, int32_t& target);
bool shouldAutoShiftUp(const GearboxParams& params, const GearboxQuery& query, int32_t& target);
float autoShiftRpm(const GearboxParams& params, const GearboxQuery& query, int32_t gear);
float shiftDuration(const GearboxParams& params, int32_t fromGear, int32_t toGear);
bool shouldAutoShiftDown(const GearboxParams& params, const GearboxQuery& query, int32_t& target);

// Keep the gear, open the clutch to pull away, or start a shift.
void decideGearChange(const GearboxParams& params, const GearboxQuery& query,
                      GearDecision& decision);

// Sweeps of the boosted torque curve over its header range [header 0, header 2) in 80 samples:
// the largest power (hp) or boosted torque and, in rpm, where it lies (limited to [rpmLow,
// rpmHigh]).
float findPeakPowerRpm(const TuningCurve& torqueCurve, float rpmLow, float rpmHigh, float boostLow,
                       float boostHigh, float& rpm);
float findPeakTorqueRpm(const TuningCurve& torqueCurve, float rpmLow, float rpmHigh, float boostLow,
                        float boostHigh, float& rpm);

// Road speeds at rpmHigh in the next gear and in the given gear.
float speedAtRpmNextGear(const float* gearRatios, int32_t gear, float finalDrive, float rpmLow,
                         float rpmHigh, float topSpeed, float frontDiameter, float rearDiameter);
float speedAtRpmInGear(const float* gearRatios, int32_t gear, float finalDrive, float rpmLow,
                       float rpmHigh, float topSpeed, float frontDiameter, float rearDiameter);

} // namespace km
