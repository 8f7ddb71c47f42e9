// Field-by-field equality of the race car's state, driven by tables. Each record of the car state
// is described by a list of field specs (offset, kind, count, stride); one comparator walks a
// list in order and stops at the first difference. The rule is the same everywhere: floats by
// value (+0 equals -0, a NaN equals nothing, so a record holding one is unequal to itself),
// vectors by x, y and z alone, integers and bytes exactly, curves by their four header floats
// and then each point's x and y, nested records by their own list. Bytes no spec names (gaps,
// padding, spare words) are not compared.
//
// The parameter regions are plain copies of tuning fields, so they are compared as those tuning
// fields laid at the region's places (the copy rows of the tuning application).
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

enum class FieldKind : uint8_t
{
    Float,
    Int,  // 32-bit integer or word
    Byte, // byte or flag
    Vector,
    Curve,
    Record,      // a nested record with its own list
    TuningRange, // tuning bytes [source, source + length) laid at offset
};

struct FieldSpecList;

struct FieldSpec
{
    uint32_t offset;
    FieldKind kind;
    uint32_t count = 1;  // elements from offset
    uint32_t stride = 0; // between elements; 0 is the element's own size
    const FieldSpecList* (*record)() = nullptr;
    uint32_t source = 0; // TuningRange: the range in TuningData
    uint32_t length = 0;
};

struct FieldSpecList
{
    const FieldSpec* fields;
    size_t count;
};

// True when every field the list names compares equal, in order.
bool fieldsEqual(const void* a, const void* b, const FieldSpecList& list);

// The tuning bytes in [source, source + length) laid at offset in a and b compare equal as the
// tuning fields that lie wholly inside the range.
bool tuningRangeEqual(const void* a, const void* b, uint32_t offset, uint32_t source,
                      uint32_t length);

// Lists of the car state's records (offsets within the record).
const FieldSpecList& steeringParamsFields();    // m_steering
const FieldSpecList& steeringOutputFields();    // m_steeringOutput
const FieldSpecList& steeringSnapshotFields();  // m_steeringSnapshot
const FieldSpecList& drivetrainSharedFields();  // the first 116 bytes of m_drivetrainShared
const FieldSpecList& chassisHeaderFields();     // header of ChassisState and ChassisFeedback
const FieldSpecList& chassisStateFields();      // m_chassis
const FieldSpecList& chassisFeedbackFields();   // m_chassisFeedback
const FieldSpecList& wheelOutputFields();       // m_wheelOutput
const FieldSpecList& driftAssistStateFields();  // the first 80 bytes of DriftAssistState
const FieldSpecList& controllerResultFields();  // m_controllerResult
const FieldSpecList& drivetrainStateFields();   // m_drivetrain
const FieldSpecList& drivingControllerFields(); // m_driveController
const FieldSpecList& controllerOutputFields();  // m_controllerOutput
const FieldSpecList& driftKickOutputFields();   // m_driftKick
const FieldSpecList& drivetrainOutputFields();  // m_drivetrainOutput
const FieldSpecList& boostSetupFields();
const FieldSpecList& clutchSetupFields();

struct BoostSetup;
struct ClutchSetup;
struct DriftAssistState;
bool operator==(const BoostSetup& a, const BoostSetup& b);
bool operator==(const ClutchSetup& a, const ClutchSetup& b);
// The first 80 bytes: the two leading words, then eighteen floats.
bool operator==(const DriftAssistState& a, const DriftAssistState& b);

} // namespace km
