// The chassis model's places: where its records lie inside the chassis state (m_chassis), the
// car parameters (m_chassisParams), the wheel output (m_wheelOutput), the chassis feedback
// (m_chassisFeedback) and the chassis input of the step, and the records it keeps there.
// Offsets are bytes within the region their prefix names; per-wheel arrays hold wheels 0 to 3
// (0 and 1 the front axle), per-axle pairs front then rear.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Vehicle/Job/ByteRegion.h"
#include "Engine/Physics/Vehicle/Job/JobRecords.h"
#include "Engine/Physics/Vehicle/TuningCurve.h"

#include <cstddef>
#include <cstdint>

namespace km
{

using ChassisStateRegion = ByteRegion<1664>;
using CarParameters = ByteRegion<4272>;
using WheelOutput = ByteRegion<880>;
using ChassisFeedback = ByteRegion<464>;

// m_chassis
constexpr size_t kChassisResetFlag = 16; // byte: a wheel asked for a reset
constexpr size_t kChassisBrakeAssistInput = 20;
constexpr size_t kChassisWord48 = 48;
constexpr size_t kChassisTyreStates = 56; // four WheelTyreState, 260 bytes each
constexpr size_t kChassisSuspensionSetup = 1104;
constexpr size_t kChassisTyreParams = 1312; // four TyreParameters, 56 bytes each
// The header record (kChassisHeaderRecord), by offset within it.
constexpr size_t kHeaderSteerDirections = 0; // two vectors, wheels 0 and 1
constexpr size_t kHeaderPreviousSpeed = 32;
constexpr size_t kHeaderGripBoost = 36;
constexpr size_t kHeaderSteerHoldTime = 44;
constexpr size_t kHeaderWheelsStepped = 48; // byte
constexpr size_t kHeaderWord52 = 52;
constexpr size_t kHeaderGripBlendOffset = 56;
constexpr size_t kHeaderLockValues = 60;      // four floats
constexpr size_t kHeaderGripRemaining = 76;   // four floats
constexpr size_t kHeaderWheelAngles = 92;     // four floats
constexpr size_t kChassisDifferential = 1644; // DifferentialSetup, four floats
constexpr size_t kChassisLockValues = kChassisHeaderRecord + kHeaderLockValues;
constexpr size_t kChassisGripRemaining = kChassisHeaderRecord + kHeaderGripRemaining;

// m_chassisParams (copies of the tuning's fields; see copyChassisTuning)
constexpr size_t kParamsConstantVector = 0;
constexpr size_t kParamsBrakeAssistCurves = 80;  // eight curves
constexpr size_t kParamsTravelScale = 720;       // axle104 pair
constexpr size_t kParamsAxleTravel = 728;        // value7e01b96d pair
constexpr size_t kParamsSpringStiffness = 736;   // axle72 pair
constexpr size_t kParamsSpringProgression = 744; // axle80 pair
constexpr size_t kParamsAntiRollCurves = 752;
constexpr size_t kParamsBumpCurves = 912;
constexpr size_t kParamsReboundCurves = 1072;
constexpr size_t kParamsDampingKnee = 1232;  // pair
constexpr size_t kParamsDampingPower = 1240; // pair
constexpr size_t kParamsDampingCapScale = 1248;
constexpr size_t kParamsBrakeTorqueCurves = 1252;
constexpr size_t kParamsHandbrakeCurve = 1412;
constexpr size_t kParamsTyreRadius = 1492;     // pair
constexpr size_t kParamsDifferential = 1500;   // three lock factors, then the slip shape
constexpr size_t kParamsSlipCurveShape = 1512; // layout136
constexpr size_t kParamsFrictionCurves = 1516;
constexpr size_t kParamsTyreSlopeCurves = 1676;
constexpr size_t kParamsTyreSaturationCurves = 1836;
constexpr size_t kParamsTyreLongitudinalCurves = 1996;
constexpr size_t kParamsTyreSpareCurves = 2156;
constexpr size_t kParamsBoostCurve = 2316;
constexpr size_t kParamsThrottleGripCurves = 2396; // front, rear
constexpr size_t kParamsBrakeGripCurves = 2556;    // front, rear
constexpr size_t kParamsGripModeScale = 2716;
constexpr size_t kParamsDragDrive = 2720; // layout168
constexpr size_t kParamsDragCoast = 2724; // layout164
constexpr size_t kParamsPointShareCurve = 2728;
constexpr size_t kParamsDownforceCurve = 2808;
constexpr size_t kParamsSpeedDownforceCurve = 2888; // curve6c297b51
constexpr size_t kParamsDriftDownforceCurve = 2968; // curve3506476e
constexpr size_t kParamsSpreadFloats = 3048;        // value8ffa456a .. value584e222f
constexpr size_t kParamsSteerHoldDownforce = 3064;  // valuec28e9539
constexpr size_t kParamsJumpDownforce = 3068;       // value6f3fe0e9
constexpr size_t kParamsAirDownforce = 3072;        // value2fd33e7a
constexpr size_t kParamsRearToeCurves = 3260;       // axleCurve8a1f80f9
constexpr size_t kParamsCamberCurves = 3420;        // axleCurved20d447b
constexpr size_t kParamsWheelTiltCurve = 3580;      // curve07965118
constexpr size_t kParamsTractionCapCurve = 3664;    // curveeaa9fc5b
constexpr size_t kParamsLockSteerGain = 3748;       // value46045e43
constexpr size_t kParamsSpinTorqueGain = 3752;      // valuef6a7a4dc
constexpr size_t kParamsSpinTorqueLimit = 3756;     // value102ced16
constexpr size_t kParamsWeightCurve = 3760;         // front share of the weight, percent
constexpr size_t kParamsLockCurve = 3840;           // curve47e193a2
constexpr size_t kParamsLockSteerCurve = 3920;      // curve21f9f186
constexpr size_t kParamsLockRate = 4000;            // value950b4810
// The steering geometry's constants and toe curve.
constexpr size_t kParamsAckermannLength = 4004;
constexpr size_t kParamsAckermannWidth = 4008;
constexpr size_t kParamsToeCurve = 4020; // curve6fdfc83e, degrees over mph

// m_wheelOutput
constexpr size_t kWheelOutForce = 0;
constexpr size_t kWheelOutTorque = 16;
constexpr size_t kWheelOutMassOffset = 32;
constexpr size_t kWheelOutSteerAngles = 48;
constexpr size_t kWheelOutThirdVectors = 64;
constexpr size_t kWheelOutSecondVectors = 128;
constexpr size_t kWheelOutContactValues = 192;
constexpr size_t kWheelOutWorldPoints = 208;
constexpr size_t kWheelOutBodyPoints = 272;
constexpr size_t kWheelOutSmoothed = 336;
constexpr size_t kWheelOutByte337 = 337;
constexpr size_t kWheelOutBodyForces = 352; // seven vectors
constexpr size_t kWheelOutAligningFront = 464;
constexpr size_t kWheelOutChargeShare = 468;
constexpr size_t kWheelOutReleaseFactor = 472;
constexpr size_t kWheelOutCharged = 476;
constexpr size_t kWheelOutBrakeModulated = 477;
constexpr size_t kWheelOutFirstVectors = 496;
constexpr size_t kWheelOutStepVector = 560;
constexpr size_t kWheelOutForceLateral = 576;
constexpr size_t kWheelOutForceLongitudinal = 592;
constexpr size_t kWheelOutSlipAngle = 608;
constexpr size_t kWheelOutCamber = 624;
constexpr size_t kWheelOutSlipVelocity = 640;
constexpr size_t kWheelOutGripRemaining = kWheelOutputGripRemaining;
constexpr size_t kWheelOutScaledLongitudinal = 672;
constexpr size_t kWheelOutFrictionTorque = 688;
constexpr size_t kWheelOutBrakingTorque = 704;
constexpr size_t kWheelOutSpin = 720;
constexpr size_t kWheelOutVelocityLongitudinal = 736;
constexpr size_t kWheelOutVelocityLateral = 752;
constexpr size_t kWheelOutSlipRatio = 768;
constexpr size_t kWheelOutWheelValue = 784;
constexpr size_t kWheelOutContactMoving = 800;
constexpr size_t kWheelOutInContact = 804;
constexpr size_t kWheelOutWheelsInContact = 808;
constexpr size_t kWheelOutContactFirst = 812;
constexpr size_t kWheelOutContactLoad = 828;
constexpr size_t kWheelOutContactFifth = 844;
constexpr size_t kWheelOutOverTravel = 860;
constexpr size_t kWheelOutSpinTorque = 864;
constexpr size_t kWheelOutBodyTilt = 868;
constexpr size_t kWheelOutOverturned = 872;

// m_chassisFeedback (the same places at the head of the chassis input)
constexpr size_t kFeedbackHeader = 0;
constexpr size_t kFeedbackContactPoints = 112;
constexpr size_t kFeedbackContactValues = 180;
constexpr size_t kFeedbackSlipRatioInRecord = 4;
constexpr size_t kFeedbackFrictionTorqueInRecord = 8;
constexpr size_t kFeedbackSlipVelocityInRecord = 12;
constexpr size_t kFeedbackVelocityLateralInRecord = 20;
constexpr size_t kFeedbackBodyState = 292; // charge, holdTime, airTime, holding, charged
constexpr size_t kFeedbackForceLateral = 308;
constexpr size_t kFeedbackSlipAngle = 324;
constexpr size_t kFeedbackInContact = 340;
constexpr size_t kFeedbackCopiedArrays = 344; // six per-wheel arrays from the wheel output
constexpr size_t kFeedbackForceReference = 440;
constexpr size_t kFeedbackStepFloat = 456;

// ChassisInput places of the chassis model.
constexpr size_t kChassisInputLocalVelocity = 528;
constexpr size_t kChassisInputLinearVelocity = 544;
constexpr size_t kChassisInputAngularVelocity = 560;
constexpr size_t kChassisInputWorldUp = 592;
constexpr size_t kChassisInputMountVelocities = 672;
constexpr size_t kChassisInputContactNormals = 736;
constexpr size_t kChassisInputGroundVectors = 800;
constexpr size_t kChassisInputThrottle = 896;
constexpr size_t kChassisInputBrake = 900;
constexpr size_t kChassisInputHandbrake = 904;
constexpr size_t kChassisInputSteering = 908;
constexpr size_t kChassisInputBoostInput = 912;
constexpr size_t kChassisInputExtra0 = 920;
constexpr size_t kChassisInputExtra1 = 924;
constexpr size_t kChassisInputMass = 928;
constexpr size_t kChassisInputForwardSpeed = 936;
constexpr size_t kChassisInputGripReset = 944;
constexpr size_t kChassisInputDriveMode = 952;
constexpr size_t kChassisInputAssistsActive = 954;
constexpr size_t kChassisInputDriftAngle = 956;
constexpr size_t kChassisInputDriftGrip = 960;
constexpr size_t kChassisInputLoadFactor = 964;
constexpr size_t kChassisInputActive = 977;
constexpr size_t kChassisInputContactCount = 992;
constexpr size_t kChassisInputChassisFlags = 996;
constexpr size_t kChassisInputDirectSteer = 1000;
constexpr size_t kChassisInputSteerHold = 1001;
constexpr size_t kChassisInputRestMode = 1008;
constexpr size_t kChassisInputWheelReset = 1012;
constexpr size_t kChassisInputContactValues = 1016;
constexpr size_t kChassisInputSuspensionValues = 1032;
constexpr size_t kChassisInputSurfaceFriction = 1048;
constexpr size_t kChassisInputSurfaceValues = 1064;
constexpr size_t kChassisInputThrottleScale = 1112;
constexpr size_t kChassisInputBrakeScale = 1128;
constexpr size_t kChassisInputSteerModelAngle = 1148;
constexpr size_t kChassisInputClutchEngaged = 1156;
constexpr size_t kChassisInputDriveTorque = 1160;
constexpr size_t kChassisInputBaseFrontShare = 1164;
constexpr size_t kChassisInputWheelSpinLimit = 1168;
constexpr size_t kChassisInputRatioCeiling = 1184;
constexpr size_t kChassisInputGripMode = 1200;
constexpr size_t kChassisInputJumpActive = 1201;
constexpr size_t kChassisInputCrashHold = 1202;

// The chassis state's suspension record.
struct SuspensionSetup
{
    Vec4 halfExtents;       // the body's half extents (the tuning's constant vector)
    TuningCurve driftCurve; // downforce share over the drift angle in degrees
    TuningCurve speedCurve; // drift effect over mph
    float travelMax;
    float spreadFloats[4]; // value8ffa456a, spread limit percent, valuee7d30943, spread downforce
    float travelMin;
    float jumpDownforce; // value6f3fe0e9
    float airDownforce;  // value2fd33e7a
};
static_assert(sizeof(SuspensionSetup) == 208);

// The body forces of one step and the state they carry to the next (through the feedback).
struct SuspensionResult
{
    Vec4 dragForce;
    Vec4 dragPoint;
    Vec4 downForce;
    Vec4 downPoint;
    Vec4 sideForce;
    Vec4 sidePoint;
    Vec4 airTorque;
    float charge; // s, 0 to 3
    float holdTime;
    float airTime;
    uint8_t holding;
    uint8_t charged;
    uint8_t spare[2];
    float chargeShare;
    float releaseFactor;

    void reset() { *this = SuspensionResult{}; }
};

// The wheels' ground contacts as the chassis input carries them.
struct WheelContactSet
{
    Vec4 mountVelocity[4]; // first vector array
    Vec4 contactNormal[4]; // second
    Vec4 groundVector[4];  // third
    float contactValue[4]; // positive: in contact
    float load[4];
    float suspension[4]; // height of the mount point above the contact point
    float overTravel;
};

} // namespace km
