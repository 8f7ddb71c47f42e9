// Memory for the crash path, set aside at set-up so a report never touches a heap that may be
// corrupt or locked when the process faults.
//
// The reserve is a stack of blocks in one committed region: allocations go on top; a freed block
// is marked, and the top of the stack drops past every freed block below it, so memory freed in
// any order is reused once everything above it is free. Not synchronised: the crash handler
// serialises its users.
//
// Entry points: the memory reserve (a stack with deferred frees) every report draws from.
#pragma once

#include "External/Qv/Allocator/ICoreAllocator.h"

#include <cstddef>
#include <cstdint>

namespace km
{

class CrashReserveAllocator final : public Qv::Allocator::ICoreAllocator
{
public:
    static constexpr size_t kDefaultSize = 4 * 1024 * 1024;

    CrashReserveAllocator() = default;
    ~CrashReserveAllocator() override;
    CrashReserveAllocator(const CrashReserveAllocator&) = delete;
    CrashReserveAllocator& operator=(const CrashReserveAllocator&) = delete;

    // Takes the region from the system (once; later calls answer whether it exists).
    bool reserve(size_t size = kDefaultSize);
    bool isReserved() const { return m_base != nullptr; }

    void* Alloc(size_t size, const char* name, uint32_t flags, uint32_t alignment,
                uint32_t alignmentOffset = 0) override;
    void* Alloc(size_t size, const char* name, uint32_t flags) override;
    void Free(void* block, size_t size = 0) override;

    size_t used() const { return m_top; }
    size_t highWater() const { return m_highWater; }
    size_t capacity() const { return m_size; }

private:
    uint8_t* m_base = nullptr;
    size_t m_size = 0;
    size_t m_top = 0;       // bytes in use from the base
    size_t m_lastBlock = 0; // offset of the top block's header + 1 (0: no block)
    size_t m_highWater = 0;
};

} // namespace km
