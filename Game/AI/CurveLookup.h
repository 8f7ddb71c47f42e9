// Curve lookups of the racing AI over paired value tables (for instance a tuning curve's times
// and speeds), used by the AI's speed predictions and by the vehicle job's braking prediction.
#pragma once

#include <cstdint>

namespace km
{

// Reads the table pair (keyValues[i] -> resultValues[i]), i < count (count >= 1).
// forward set: keyValues ascend; the piecewise-linear read of the car tuning (clamped at both
// ends, the right-hand interval on an exact key).
// forward clear: keyValues descend; the result at which the descending table reaches key,
// interpolated linearly and clamped to the table's ends; equal neighbouring keys form a step.
float inverseCurveLookupDescending(int32_t count, const float* resultValues, const float* keyValues,
                                   float key, bool forward);

} // namespace km
