// Cheap captures of the calling thread's return addresses, for allocation tracking and memory
// logs, and the per-thread record of the last three return addresses.
//
// Captures are newest first and never include the capturing routine's own frame: entry 0 is an
// address inside the routine's caller. They allocate nothing (the memory start-up resolves the
// capture first, which loads what the unwinder needs) and write only the caller's array.
//
// Entry points: captureCallStack (clears its output, then the caller's return addresses, newest
// first, without its own frame; allocates nothing), resolveStackCapture / stackCaptureFunction, the
// per-thread record captureThreadFrames / clearThreadFrames / threadFrames (3 entries),
// rangeIsOnCurrentStack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

// The system's capture routine: (frames to skip, frames wanted, output) -> frames stored.
using CaptureStackBackTraceFunction = uint32_t (*)(uint32_t skip, uint32_t count, void** frames);

// Clears out to maxCount zero entries, then stores the calling thread's return addresses there,
// newest first, without this routine's own frame. Answers the number stored (fewer than maxCount
// from a shallow stack, 0 when captures are unavailable; at most 256).
uint32_t captureCallStack(void** out, uint32_t maxCount);

// ---- The resolved capture routine and the per-thread frame record ------------------------------

constexpr uint32_t kThreadFrameCount = 3;

// Resolves the capture routine once (null when the system has none). The memory start-up calls
// it, and so do the call-stack renderers; later calls cost one load.
void resolveStackCapture();
// The resolved routine, or null before resolveStackCapture or when captures are unavailable.
CaptureStackBackTraceFunction stackCaptureFunction();

// Stores the three return addresses above the caller into the calling thread's record (entry 0
// is inside the caller) when the capture routine is known.
void captureThreadFrames();
// Marks the record empty: its first entry becomes 0.
void clearThreadFrames();
// The calling thread's record (kThreadFrameCount entries); written only by its own thread.
void* const* threadFrames();

// True when the whole range [start, start + size) lies on the calling thread's stack, between
// its limit and its base. False when the bounds cannot be read.
bool rangeIsOnCurrentStack(const void* start, size_t size);

} // namespace km
