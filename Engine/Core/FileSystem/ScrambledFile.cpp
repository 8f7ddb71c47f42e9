// The scrambled-file transform: a byte stream from a 64-bit xorshift generator seeded by header
// words, mixed with the header's key bytes.
#include "Engine/Core/FileSystem/ScrambledFile.h"

#include <cstring>

namespace km
{
namespace
{

constexpr uint32_t kKeyOffset = 8;
constexpr uint32_t kKeySize = kScrambledHeaderSize - kKeyOffset;

uint32_t readLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void writeLe32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

uint64_t step(uint64_t& state)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

} // namespace

void applyScramble(const uint8_t* header, uint8_t* data, uint64_t size)
{
    uint64_t state = (uint64_t(readLe32(header + 4)) << 32) ^ readLe32(header + kKeyOffset) ^
                     0x9E3779B97F4A7C15ull;
    if (state == 0)
        state = 1;
    for (uint64_t i = 0; i < size; ++i)
        data[i] ^= uint8_t(step(state) >> 29) ^ header[kKeyOffset + i % kKeySize];
}

bool isScrambledFile(const uint8_t* data, uint64_t size)
{
    return size >= 4 && readLe32(data) == kScrambledFileMagic;
}

bool unscrambleFile(uint8_t* data, uint64_t size, uint8_t*& content, uint64_t& contentSize)
{
    if (!isScrambledFile(data, size))
    {
        content = data;
        contentSize = size;
        return true;
    }
    if (size < kScrambledHeaderSize)
        return false;
    content = data + kScrambledHeaderSize;
    contentSize = size - kScrambledHeaderSize;
    applyScramble(data, content, contentSize);
    return true;
}

void scrambleFile(const void* content, uint64_t size, uint32_t seed, Array<uint8_t>& out)
{
    out.resize(size_t(kScrambledHeaderSize + size));
    uint8_t* header = out.data();
    writeLe32(header, kScrambledFileMagic);
    uint64_t state = (uint64_t(seed) << 32) | 0x5DEECE66Du;
    for (uint32_t i = 4; i < kScrambledHeaderSize; ++i)
        header[i] = uint8_t(step(state) >> 24);
    if (size > 0)
        std::memcpy(header + kScrambledHeaderSize, content, size_t(size));
    applyScramble(header, header + kScrambledHeaderSize, size);
}

} // namespace km
