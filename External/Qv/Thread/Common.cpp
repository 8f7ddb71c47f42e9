// Time-out arithmetic, the allocator hook and the version record of the thread library.
//
// Every block from AllocateMemory carries a 16-byte prefix naming the allocator that made it
// (null for the global operator new), so a block is always freed where it came from.
#include "External/Qv/Thread/Common.h"

#include "External/Qv/Allocator/ICoreAllocator.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cstring>

namespace Qv
{
namespace Thread
{
namespace
{

std::atomic<Qv::Allocator::ICoreAllocator*> s_allocator{nullptr};

struct alignas(16) BlockPrefix
{
    Qv::Allocator::ICoreAllocator* allocator;
};
static_assert(sizeof(BlockPrefix) == 16, "prefix keeps 16-byte alignment");

constexpr Version kVersion{1, 15, 1};

} // namespace

ThreadTime GetThreadTime()
{
    return Platform::tickCount();
}

ThreadTime GetTimeoutFromNow(uint32_t milliseconds)
{
    if (milliseconds > 0x7FFFFFFFu)
        milliseconds = 0x7FFFFFFFu;
    ThreadTime timeout = GetThreadTime() + milliseconds;
    // The two reserved values mean "never" and "one attempt"; step off them.
    if (timeout == kTimeoutNone || timeout == kTimeoutImmediate)
        timeout = 1;
    return timeout;
}

bool IsTimeoutReached(ThreadTime timeout, ThreadTime now)
{
    if (timeout == kTimeoutNone)
        return false;
    if (timeout == kTimeoutImmediate)
        return true;
    return static_cast<int32_t>(now - timeout) >= 0;
}

uint32_t GetRelativeTimeout(ThreadTime timeout, ThreadTime now)
{
    if (timeout == kTimeoutNone)
        return Platform::kInfinite;
    if (IsTimeoutReached(timeout, now))
        return 0;
    return timeout - now; // positive and below 2^31 here
}

void CopyName(char* out, size_t outSize, const char* name)
{
    if (!out || outSize == 0)
        return;
    size_t n = 0;
    if (name)
        while (n + 1 < outSize && name[n])
            ++n;
    if (n)
        memcpy(out, name, n);
    out[n] = 0;
}

void SetAllocator(Qv::Allocator::ICoreAllocator* allocator)
{
    s_allocator.store(allocator, std::memory_order_release);
}

Qv::Allocator::ICoreAllocator* GetAllocator()
{
    return s_allocator.load(std::memory_order_acquire);
}

void* AllocateMemory(size_t size)
{
    Qv::Allocator::ICoreAllocator* allocator = GetAllocator();
    const size_t total = size + sizeof(BlockPrefix);
    void* block = allocator
                      ? allocator->Alloc(total, "QvThread", 0, alignof(BlockPrefix))
                      : ::operator new(total, std::align_val_t(alignof(BlockPrefix)), std::nothrow);
    if (!block)
        return nullptr;
    auto* prefix = static_cast<BlockPrefix*>(block);
    prefix->allocator = allocator;
    return prefix + 1;
}

void FreeMemory(void* block)
{
    if (!block)
        return;
    BlockPrefix* prefix = static_cast<BlockPrefix*>(block) - 1;
    if (Qv::Allocator::ICoreAllocator* allocator = prefix->allocator)
        allocator->Free(prefix);
    else
        ::operator delete(prefix, std::align_val_t(alignof(BlockPrefix)));
}

const Version* GetVersion()
{
    return &kVersion;
}

bool CheckVersion(int32_t major, int32_t minor, int32_t patch)
{
    return major == kVersion.m_major && minor == kVersion.m_minor && patch == kVersion.m_patch;
}

} // namespace Thread
} // namespace Qv
