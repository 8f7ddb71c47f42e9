// Captures over the system layer's stack capture. This file is built without sibling-call
// optimisation (see CMakeLists.txt): a wrapper that ended in a jump instead of a call would
// leave no frame of its own, and every "skip one frame" here would drop the caller instead.
#include "Engine/Core/Diagnostics/CallStack.h"

#include "Platform/System/Debug.h"

#include <atomic>
#include <cstring>

namespace km
{

namespace
{
std::atomic<CaptureStackBackTraceFunction> s_captureStackBackTrace{nullptr};
thread_local void* t_threadFrames[kThreadFrameCount];
} // namespace

__attribute__((noinline)) uint32_t captureCallStack(void** out, uint32_t maxCount)
{
    if (!out || maxCount == 0)
        return 0;
    memset(out, 0, size_t(maxCount) * sizeof(void*));
    // Skip 1: this routine's own frame.
    uint32_t stored = Platform::captureStackBackTrace(1, maxCount, out);
    // Keeps the call above a real call (never a jump), so the skipped frame is this one.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return stored;
}

void resolveStackCapture()
{
    if (s_captureStackBackTrace.load(std::memory_order_acquire))
        return;
    if (Platform::prepareStackCapture())
        s_captureStackBackTrace.store(&Platform::captureStackBackTrace, std::memory_order_release);
}

CaptureStackBackTraceFunction stackCaptureFunction()
{
    return s_captureStackBackTrace.load(std::memory_order_acquire);
}

__attribute__((noinline)) void captureThreadFrames()
{
    CaptureStackBackTraceFunction capture = stackCaptureFunction();
    if (!capture)
        return;
    void* frames[kThreadFrameCount] = {};
    // Skip 1: this routine's own frame, so entry 0 lies in the caller.
    capture(1, kThreadFrameCount, frames);
    memcpy(t_threadFrames, frames, sizeof(frames));
}

void clearThreadFrames()
{
    t_threadFrames[0] = nullptr;
}

void* const* threadFrames()
{
    return t_threadFrames;
}

bool rangeIsOnCurrentStack(const void* start, size_t size)
{
    uintptr_t low = 0, high = 0;
    if (!Platform::currentStackBounds(low, high))
        return false;
    uintptr_t first = reinterpret_cast<uintptr_t>(start);
    if (first < low || first > high)
        return false;
    return size <= high - first;
}

} // namespace km
