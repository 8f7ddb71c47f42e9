// Timed curve effects and the gear-dependent curve of the drivetrain step.
//
// A CurveEffectRecord is built on the step's stack over curves and timers that live in the car
// state: two outputs shared by two slots, each slot a pair of curves and its timer.
#pragma once

#include "Engine/Physics/Vehicle/Job/JobMath.h"
#include "Engine/Physics/Vehicle/TuningCurve.h"

#include <cstdint>

namespace km
{

struct CurveTimerSlot
{
    const TuningCurve* curves[2];
    CurveTimer* timer;
};

struct CurveEffectRecord
{
    float* outputs[2];
    CurveTimerSlot slots[2];
};

// Advances the timer of each slot whose active flag is set; a timer that is then done clears its
// slot's flag and restarts (time and done back to 0). Slots with a clear flag are left alone.
void advanceCurveTimerSlots(uint8_t activeFlags[2], float dt, CurveEffectRecord& effect);

// Three curves: first gear (gear 2), second gear (gear 3) and every other gear.
struct GearCurveTable
{
    uint32_t leading;
    TuningCurve curves[3];
};
static_assert(sizeof(GearCurveTable) == 244);

struct GearCurveQuery
{
    int32_t gear; // job numbering: 2 first gear
    float x;      // where the curve is read
    float p;      // raises the value toward 1 when q is low above second gear
    float q;
};

// The selected curve at x; above first gear with q < 0.2 the value is raised toward 1 by
// p / 10 (limited to [0, 1]); it is never lowered.
float gearCurveValue(const GearCurveTable& table, const GearCurveQuery& query);

} // namespace km
