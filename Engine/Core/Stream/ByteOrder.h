// Byte-order conversion of arrays of fixed-size elements: each element's bytes are reversed,
// whatever the element is. Element sizes 2, 4 and 8 convert 16-, 32- and 64-bit values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

// Reverses the bytes of each of count consecutive elements of elementSize bytes in place.
void mirrorRows(void* data, size_t elementSize, size_t count);
// Writes each element of src with its bytes reversed to the same place in dst (no overlap).
void mirrorRowsCopy(void* dst, const void* src, size_t elementSize, size_t count);

constexpr uint32_t byteSwap32(uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

} // namespace km
