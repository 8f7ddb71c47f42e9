// A caller's record naming the memory in which an in-place constructor builds a record. Only its
// first field, the address, is read; records are built there only when the address is 16-aligned.
#pragma once

#include <cstdint>

namespace zw::collision
{

struct MemoryBlock
{
    void* m_address = nullptr;

    MemoryBlock() = default;
    explicit MemoryBlock(void* address) : m_address(address) {}
};

// The block's address when a 16-aligned record may be built there, else null: aligned vector
// loads on a misaligned record would fault, so such an address is refused like a missing one.
inline void* UsableAddress(const MemoryBlock& memory)
{
    if ((reinterpret_cast<uintptr_t>(memory.m_address) & 15u) != 0)
        return nullptr;
    return memory.m_address;
}

} // namespace zw::collision
