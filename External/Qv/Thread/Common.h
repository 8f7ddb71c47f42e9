// What every object of the maker's thread library shares: the time-out convention of blocking
// calls, the library's allocator hook with the factory functions built on it, and the version.
//
// Blocking calls take an absolute time on the system tick clock (milliseconds, unsigned 32-bit,
// wrapping). kTimeoutNone never times out and kTimeoutImmediate makes one attempt. A time counts
// as reached when the signed difference now - time is not negative, so a wrap of the tick
// counter neither ends a wait early nor stretches it to weeks; a time-out therefore lies at most
// 2^31 - 1 ms ahead. Results: non-negative on success, kResultError (-1), kResultTimeout (-2).
//
// Entry points: the time-out convention (absolute times on the system tick clock, compared
// wrap-aware; kTimeoutNone = -1, kTimeoutImmediate = 0; results >= 0, -1 error, -2 time-out), the
// allocator hook (SetAllocator) and the factory functions CreateObject, DestroyObject,
// ConstructObject, DestructObject, ObjectSize; the version query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace Qv
{
namespace Allocator
{
class ICoreAllocator;
}

namespace Thread
{

using ThreadTime = uint32_t;

constexpr ThreadTime kTimeoutNone = 0xFFFFFFFFu;
constexpr ThreadTime kTimeoutImmediate = 0;

constexpr int kResultError = -1;
constexpr int kResultTimeout = -2;

// The system tick clock that time-outs refer to.
ThreadTime GetThreadTime();
// A time-out `milliseconds` from now (never kTimeoutNone by accident).
ThreadTime GetTimeoutFromNow(uint32_t milliseconds);
// True when the absolute time has been reached at `now` (kTimeoutNone never is, 0 always is).
bool IsTimeoutReached(ThreadTime timeout, ThreadTime now);
// Milliseconds left until the time-out for a relative system wait: kTimeoutNone and 0 pass
// through, a reached time gives 0.
uint32_t GetRelativeTimeout(ThreadTime timeout, ThreadTime now);

// Names longer than a parameter field are cut to the field size - 1 and stay terminated.
void CopyName(char* out, size_t outSize, const char* name);

// ---- Allocator hook ------------------------------------------------------------------------

// The allocator the library's factory functions and surplus thread records use; null means the
// global allocation functions. Blocks are freed by the allocator that made them, so changing
// the hook while objects live is safe.
void SetAllocator(Qv::Allocator::ICoreAllocator* allocator);
Qv::Allocator::ICoreAllocator* GetAllocator();

void* AllocateMemory(size_t size);
void FreeMemory(void* block);

// Factory functions for every object type of the library: create/destroy allocate through the
// hook and construct with the default parameters; construct/destruct work in caller memory of
// ObjectSize<T>() bytes (aligned for T).
template <class T> T* CreateObject()
{
    void* memory = AllocateMemory(sizeof(T));
    return memory ? new (memory) T() : nullptr;
}

template <class T> void DestroyObject(T* object)
{
    if (object)
    {
        object->~T();
        FreeMemory(object);
    }
}

template <class T> T* ConstructObject(void* memory)
{
    return memory ? new (memory) T() : nullptr;
}

template <class T> void DestructObject(T* object)
{
    if (object)
        object->~T();
}

template <class T> constexpr size_t ObjectSize()
{
    return sizeof(T);
}

// ---- Version -------------------------------------------------------------------------------

struct Version
{
    int32_t m_major;
    int32_t m_minor;
    int32_t m_patch;
};

const Version* GetVersion();
bool CheckVersion(int32_t major, int32_t minor, int32_t patch);

} // namespace Thread
} // namespace Qv
