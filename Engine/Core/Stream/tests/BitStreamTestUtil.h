// Helpers of the bit-stream tests: an independent bit-by-bit MSB-first writer that serves as the
// oracle of the wire layouts, and float bit patterns.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace bittest
{

// Appends bits one at a time, most significant first, into bytes (byte k holds positions
// 8k .. 8k + 7).
struct BitOracle
{
    std::vector<uint8_t> bytes;
    size_t position = 0;

    void put(uint64_t value, unsigned n)
    {
        for (int i = int(n) - 1; i >= 0; --i)
        {
            if (position / 8 >= bytes.size())
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes[position / 8] |= uint8_t(0x80u >> (position % 8));
            ++position;
        }
    }
    void putFloat(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put(bits, 32);
    }
    // The bytes padded with zeros to size.
    std::vector<uint8_t> padded(size_t size) const
    {
        std::vector<uint8_t> out = bytes;
        out.resize(size, 0);
        return out;
    }
};

inline uint32_t floatBits(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

} // namespace bittest
