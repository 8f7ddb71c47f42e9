// The AI's curve lookups. The descending read mirrors the ascending one: the first entry whose
// key lies below the wanted key closes the interval.
#include "Game/AI/CurveLookup.h"

#include "Engine/Physics/Vehicle/TuningCurve.h"

namespace km
{

float inverseCurveLookupDescending(int32_t count, const float* resultValues, const float* keyValues,
                                   float key, bool forward)
{
    if (forward)
        return evaluatePiecewiseLinear(count, keyValues, resultValues, key);
    if (count <= 1 || !(key < keyValues[0]))
        return resultValues[0]; // also a NaN key
    if (!(key > keyValues[count - 1]))
        return resultValues[count - 1];
    int32_t i = 1;
    while (i < count && !(keyValues[i] < key))
        ++i;
    const float d = keyValues[i - 1] - keyValues[i];
    if (!(d > 0.0f))
        return resultValues[i];
    const float fraction = (keyValues[i - 1] - key) / d;
    return resultValues[i - 1] + (resultValues[i] - resultValues[i - 1]) * fraction;
}

} // namespace km
