// The processor's time-stamp counter: cycles since reset on x86-64 (read with rdtsc), the
// performance counter elsewhere. Not serialising; it may run ahead of or behind nearby loads.
//
// Entry points: ReadTimeStampCounter.
#pragma once

#include <cstdint>

namespace Qv::Support
{

uint64_t ReadTimeStampCounter();

} // namespace Qv::Support
