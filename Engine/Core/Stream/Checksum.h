// The engine's checksums: Adler-32 (the published algorithm, equal to zlib's), a Fletcher-style
// 32-bit sum over big-endian 16-bit words, and the two Fletcher check bytes of network packets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

// Adler-32 of the bytes, starting from 1 (1 for an empty range).
uint32_t adler32(size_t count, const void* bytes);
uint32_t adler32Update(uint32_t value, const void* bytes, size_t count);

// Sums of big-endian 16-bit words folded every 360 words; an odd last byte counts as its
// value times 256. The first sum is in the high half of the result, the second in the low.
uint32_t fletcher32Words(size_t count, const void* bytes);
// The same over a NUL-terminated text (without its terminator).
uint32_t fletcher32Words(const char* text);

// Two check bytes c0 (high) and c1 (low) computed in 8-bit arithmetic; 0xFF00 for no bytes.
uint16_t fletcherCheckBytes8(size_t count, const void* bytes);

} // namespace km
