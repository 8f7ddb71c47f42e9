// The cycle clock for time-sliced work: callers read a start value, do one step, read again with
// the start value as the earliest answer and add the difference to the cycles spent, stopping
// once a budget is passed. The earliest argument keeps every difference non-negative even when
// the counter of another core reads lower.
#pragma once

#include <cstdint>

namespace km
{

// The processor's time-stamp counter, or earliest when that is larger.
uint64_t readCycleCounter(uint64_t earliest);

} // namespace km
