// The boundary guard written after the caller's bytes of a block in a guarded category. With end
// the usable size less the tracker's bytes: bytes [requested, end - 4) hold a pattern whose first
// byte is ((block + end) >> 4) mod 256, each next byte one more; the 32-bit word at end - 4 holds
// end - requested. The category adds at least 5 bytes to every request so both fit.
//
// Entry points: writeBoundaryGuard, checkBoundaryGuard.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

enum class GuardState : uint8_t
{
    Intact,
    HeaderCorrupt,  // the distance word is impossible
    PatternCorrupt, // a pattern byte changed
};

constexpr uint32_t kMaxGuardDistance = 0x1FFFF;
constexpr size_t kMaxGuardedRequest = 0x1FFFFFFF;

// Writes the guard; nothing when the block has no room for it.
void writeBoundaryGuard(void* block, size_t end, size_t requested);
// Reads the guard: the requested size it records (0 when the header is corrupt) and, for a
// changed pattern, the offset of the first changed byte from the requested end.
GuardState checkBoundaryGuard(const void* block, size_t end, size_t& requested, size_t& offset);

} // namespace km
