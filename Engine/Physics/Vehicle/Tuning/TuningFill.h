// The tuning fill: reads a race car's attribute collections through the generated attribute
// classes and converts them, once, into the job's TuningData block (inches to metres, miles per
// hour to metres per second, pounds per inch to newtons per metre). A missing attribute never
// fails the fill (it reads as the database's default block); a missing collection or zero
// collection key does, after which the caller runs setTuningDefaults on the same block.
//
// The fill also reads and writes a few values the race car keeps beside the block
// (RaceCarTuningValues); the race-car physics object holds one and forwards to these routines.
#pragma once

#include "Engine/Core/Attrib/Key.h"
#include "Engine/Physics/Vehicle/TuningCurve.h"
#include "Engine/Physics/Vehicle/TuningData.h"

#include <cstdint>

namespace km
{

// The collection keys the car's data names: CarTuning (of the race-vehicle data), PhysicsCurves,
// CarCommonSteering and CarCommon (of the common race-vehicle data).
struct TuningSources
{
    Attrib::Key carTuning = 0;
    Attrib::Key physicsCurves = 0;
    Attrib::Key carCommonSteering = 0;
    Attrib::Key carCommon = 0;
};

// The curve set as the block holds it: 16 curves and one word, 1,284 bytes.
struct CurveSetCopy
{
    TuningCurve curves[16];
    uint32_t word1604;
};
static_assert(sizeof(CurveSetCopy) == 1284);

// The race car's values that the fill reads and writes besides the block.
struct RaceCarTuningValues
{
    Attrib::Key tuningCollection =
        0;                      // the CarTuning collection in force (the interface may set it)
    Attrib::Key tuningLink = 0; // the data's CarTuning key seen at the last fill
    uint32_t tuningVariant = 0;
    CurveSetCopy scratch = {};      // the copy of the curve set handed to callers
    float damageFactor = 1.0f;      // divisor of the damage update, at least kMinDamageFactor
    float airRollRate = 0.0f;       // the block's valueaa032196 from before the last fill
    TuningCurve feelCurves[3] = {}; // the steering-feel curves of the CarCommon collection
};

constexpr float kMinDamageFactor = 0.1f;
// The block holds ten gear ratios, factors and shift entries; more ratios are cut (reported).
constexpr uint32_t kMaxTuningGears = 10;
// The trim value when the CarTuning collection or its curve set cannot be found.
constexpr float kDefaultTrimValue = 0.3f;

// Fills the block; true when every collection was found and every field written. On false the
// block may be partly written (the caller then runs setTuningDefaults).
bool fillTuningData(RaceCarTuningValues& car, const TuningSources& sources, TuningData& block);

// The fill's last step: the CarCommonSteering fields, then the CarCommon fields and the car's
// feel curves. False when either key is 0 or either collection is missing (the steering fields
// stay written when only CarCommon is missing).
bool readSteeringFeel(RaceCarTuningValues& car, const TuningSources& sources, TuningData& block);

// The float at byte 1600 of the curve set that the CarTuning collection's layout references, or
// kDefaultTrimValue when either collection cannot be found.
float readTrimValue(Attrib::Key tuningCollection);

// The tyre radius in metres from the CarTuning layout's rim diameter (inches), section width
// (millimetres) and aspect ratio (percent): half the overall diameter.
float tyreRadiusFromLayout(float rimInches, float sectionWidthMm, float aspectPercent);

} // namespace km
