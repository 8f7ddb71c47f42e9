// The process-wide quit flag: 0 while the program runs; the application shell sets it to 1 when
// the game loop ends or the program shuts down, and never clears it.
//
// It belongs to the application shell, but the heaps read it (trimAllHeaps stops once it is
// set) and sit below the shell, so it is defined here where both can reach it.
//
// Entry points: g_quitFlag (owned by the application shell, defined here because the heaps below
// the shell read it). JobMemory.h: the job kernels' memory moves.
#pragma once

#include <atomic>
#include <cstdint>

namespace km
{

extern std::atomic<int32_t> g_quitFlag;

} // namespace km
