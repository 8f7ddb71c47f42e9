// Fixed places inside the race car's regions that the job step, the tuning copies and the record
// resets use, the step's work records that those resets start, and the reset routines of single
// records. Offsets are bytes within the region named by the constant's prefix.
#pragma once

#include "Engine/Physics/Vehicle/Job/ByteRegion.h"

#include <cstddef>
#include <cstdint>

namespace km
{

constexpr float kQuarterPi = 0.7853982f;
constexpr float kDefaultStepTime = 0.016f;

// m_output
constexpr size_t kOutputWheelFactor = 592; // four floats, 1.0 after a reset
constexpr size_t kOutputSteerLimits = 760; // two floats, pi/4 after a reset
constexpr size_t kOutputWheelsInContact = 808;
constexpr size_t kOutputBoostAmount = 816;
constexpr size_t kOutputGear = 880;

// m_chassisFeedback
constexpr size_t kFeedbackWheelsInContact = 176;
constexpr size_t kFeedbackWheelRecords = 196; // 24 bytes per wheel
constexpr size_t kFeedbackWheelRecordSize = 24;
constexpr size_t kFeedbackSpinInRecord = 0;
constexpr size_t kFeedbackVelocityLongitudinalInRecord = 16;
constexpr size_t kFeedbackSpinCopy = 424; // the per-wheel spin array copied from the wheel output

// m_wheelOutput
constexpr size_t kWheelOutputGripRemaining = 656;

// m_controllerOutput and m_controllerResult
constexpr size_t kControllerOutputSpeedLimit = 52;
constexpr size_t kControllerOutputTargetHeading = 64;
constexpr size_t kControllerOutputMode = 80;
constexpr size_t kControllerOutputTargetSpeed = 92;
constexpr size_t kControllerResultMode = 16;
constexpr size_t kControllerResultTargetSpeed = 28;
constexpr int32_t kControllerDefaultMode = 2;
constexpr float kControllerDefaultSpeed = 200.0f;

// m_steeringOutput: the step copies its first 38 words into m_steeringSnapshot.
constexpr size_t kSteeringSnapshotSize = 152;
constexpr size_t kSteeringOutputLimitLeft = 12;
constexpr size_t kSteeringOutputLimitRight = 16;
constexpr size_t kSteeringOutputWord120 = 120;
constexpr size_t kSteeringOutputWord124 = 124;
constexpr size_t kSteeringOutputWord39 = 156;
constexpr size_t kSteeringSnapshotRate = 4; // kept by the car-state reset

// m_steering
constexpr size_t kSteeringParamsMaxAngle = 1948; // radians

// m_drivetrainOutput
constexpr size_t kDrivetrainOutputGear = 44;
constexpr size_t kDrivetrainOutputWord112 = 112;

// m_drivetrainShared: its first 116 bytes are the part the drivetrain input carries.
constexpr size_t kDrivetrainSharedHead = 116;
constexpr size_t kDrivetrainSharedBoostAmount = 36;
constexpr size_t kDrivetrainSharedStep = 112;

// m_drivetrainParams
constexpr size_t kDrivetrainParamsGearRatios = 192;
constexpr size_t kDrivetrainParamsGearCount = 232;
constexpr size_t kDrivetrainParamsGearFactorCount = 276;
constexpr size_t kDrivetrainParamsLastGearIndex = 476;
constexpr size_t kDrivetrainParamsGearCountB = 480;
constexpr size_t kDrivetrainParamsGearCountC = 524;
constexpr size_t kDrivetrainParamsBoostCapacity = 1028;
constexpr int32_t kGearSlots = 10; // entries of every per-gear array

// m_chassis
constexpr size_t kChassisHeaderRecord = 1536;
constexpr size_t kChassisHeaderRecordSize = 108;

// m_chassisParams
constexpr size_t kChassisParamsWheelMounts = 16;   // four vectors, the fourth word repeats x
constexpr size_t kChassisParamsAxle104 = 720;      // two floats: per-axle suspension heights
constexpr size_t kChassisParamsWheelBase = 3156;   // layout132
constexpr size_t kChassisParamsFrontAxleZ = 3176;  // layout152
constexpr size_t kChassisParamsHeightCurve = 3180; // centre-of-mass height (in) over mph
constexpr size_t kChassisParamsBlendCurve = 3760;  // centre-of-mass blend (percent) over mph

// m_driftKick: DriftKick::reset clears the two vectors and three floats.
constexpr size_t kDriftKickClearedBytes = 44;

// The step's work records (on the step's stack). Their sizes cover every field the step and its
// resets name; the stage models that fill them own the rest of their layout.
struct SteeringInput : ByteRegion<272>
{
};
struct ChassisInput : ByteRegion<1216>
{
};

constexpr size_t kSteeringInputStep = 60;
constexpr size_t kSteeringInputWord96 = 96;
constexpr size_t kSteeringInputLimits = 236; // pi/4, 1.0, pi/4
constexpr size_t kChassisInputBodyAxes = 464;
constexpr size_t kChassisInputTimeStep = 940;
constexpr size_t kChassisInputGear = 1152;
constexpr size_t kChassisInputSpeed = 932;
constexpr size_t kChassisInputMassOffset = 864;      // body axes
constexpr size_t kChassisInputMassOffsetWorld = 880; // the same in world axes
constexpr size_t kChassisInputBlendSwitch = 1203;    // byte: blend the mass offset by speed

// The tuning copies: tuning bytes [source, source + length) copied to destination in a parameter
// region. Bytes of a region that no row covers keep their earlier value.
struct TuningCopyRow
{
    uint16_t destination;
    uint16_t source;
    uint16_t length;
};
struct TuningCopyRows
{
    const TuningCopyRow* rows;
    size_t count;
};
TuningCopyRows steeringCopyRows();
TuningCopyRows driftAssistCopyRows();
TuningCopyRows controllerCopyRows();
TuningCopyRows drivetrainCopyRows();
TuningCopyRows chassisCopyRows();

// Copies the chassis feedback's fields (its first 460 bytes) to the head of the chassis input.
void copyChassisFeedback(ChassisInput& chassisInput, const ByteRegion<464>& feedback);

// Record resets.
void resetChassisFeedback(uint8_t* feedback); // the 464-byte ChassisFeedback
void resetWheelOutput(ByteRegion<880>& wheelOutput);
void resetDrivetrainOutput(ByteRegion<176>& output);
void resetHeaderRecord(ByteRegion<1664>& chassis);
void resetDriftAssistParams(ByteRegion<120>& params);

} // namespace km
