// ParameterBlockHolder: one shader parameter block kept for the vehicle presentation code, which
// rebuilds it from a freshly filled description and then writes the block's values one by one.
// The holder owns the block and returns it to the allocator it came from.
#pragma once

#include <cstdint>

namespace km
{

class Allocator;
struct ParameterBlockDesc;

class ParameterBlockHolder
{
public:
    ParameterBlockHolder() = default;
    ~ParameterBlockHolder() { release(); }
    ParameterBlockHolder(const ParameterBlockHolder&) = delete;
    ParameterBlockHolder& operator=(const ParameterBlockHolder&) = delete;

    // Frees the current block, then builds one for the description from the allocator. A
    // description of size 0 (or one that cannot be built) leaves no block and a header word of 0.
    void rebuild(Allocator& allocator, const ParameterBlockDesc& desc);
    void release();

    uint8_t* block() const { return m_block; }
    // The block's first 16-bit word (three flag bits and a 13-bit size); 0 without a block.
    uint16_t header() const { return m_header; }

private:
    uint8_t* m_block = nullptr;
    Allocator* m_allocator = nullptr;
    uint16_t m_header = 0;
};

} // namespace km
