#include "Engine/Physics/Vehicle/Job/CurveEffects.h"

namespace km
{

void advanceCurveTimerSlots(uint8_t activeFlags[2], float dt, CurveEffectRecord& effect)
{
    for (int slot = 0; slot < 2; ++slot)
    {
        if (!activeFlags[slot])
            continue;
        CurveTimer& timer = *effect.slots[slot].timer;
        advanceCurveTimer(timer, dt, effect.outputs, effect.slots[slot].curves);
        if (timer.done)
        {
            activeFlags[slot] = 0;
            timer.time = 0.0f;
            timer.done = 0;
        }
    }
}

float gearCurveValue(const GearCurveTable& table, const GearCurveQuery& query)
{
    const int32_t index = query.gear == 2 ? 0 : (query.gear == 3 ? 1 : 2);
    float r = table.curves[index].evaluate(query.x);
    if (query.q < 0.2f && query.gear > 2)
    {
        float e = query.p / 10.0f;
        e = e < 0.0f ? 0.0f : (e > 1.0f ? 1.0f : e);
        const float raised = (1.0f - e) * r + e * 1.0f;
        r = r > raised ? r : raised;
    }
    return r;
}

} // namespace km
