// Counting semaphores and owned recursive mutexes of the system layer, the two waitable kinds the
// maker's thread library needs beside events. Objects may be named: every create call with the
// same name and kind shares one object while it lives (a name held by the other kind is refused).
//
// Waits take relative milliseconds (kInfinite for none) and answer kWaitObject0, kWaitTimeout,
// kWaitAbandoned0 (a mutex whose owner ended while holding it; the caller now owns it) or
// kWaitFailed. A mutex belongs to the thread that acquired it; only that thread may release it.
//
// Entry points: counting semaphores and owned recursive mutexes, optionally named, with abandonment
// when the owner exits.
#pragma once

#include "Platform/System/System.h"

#include <cstdint>

namespace Platform
{

struct SyncObject;
using SyncHandle = SyncObject*;

// A semaphore with the given count; releases that would pass the maximum are refused.
SyncHandle createSemaphore(int32_t initialCount, int32_t maximumCount, const char* name = nullptr);
// Adds count (at least 1); answers the count before the release when asked.
bool releaseSemaphore(SyncHandle semaphore, int32_t count, int32_t* previousCount = nullptr);
uint32_t waitSemaphore(SyncHandle semaphore, uint32_t timeoutMs);

// A recursive mutex, owned by the calling thread from the start when asked.
SyncHandle createMutex(bool initiallyOwned, const char* name = nullptr);
uint32_t waitMutex(SyncHandle mutex, uint32_t timeoutMs);
// Releases one acquisition; false when the calling thread does not own the mutex.
bool releaseMutex(SyncHandle mutex);

// Drops one reference (each create call gives one); the last frees the object.
bool closeSyncObject(SyncHandle object);

} // namespace Platform
