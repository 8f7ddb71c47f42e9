// Boundary guards after guarded blocks.
#include "Engine/Core/Memory/MemoryFramework/BoundaryGuard.h"

#include <cstring>

namespace km
{

namespace
{

uint8_t firstPatternByte(const void* block, size_t end)
{
    return static_cast<uint8_t>((reinterpret_cast<uintptr_t>(block) + end) >> 4);
}

} // namespace

void writeBoundaryGuard(void* block, size_t end, size_t requested)
{
    if (end < 5 || requested > end - 5)
        return;
    uint8_t* bytes = static_cast<uint8_t*>(block);
    uint8_t pattern = firstPatternByte(block, end);
    for (size_t i = requested; i < end - 4; ++i)
        bytes[i] = pattern++;
    const uint32_t distance = static_cast<uint32_t>(end - requested);
    memcpy(bytes + end - 4, &distance, 4);
}

GuardState checkBoundaryGuard(const void* block, size_t end, size_t& requested, size_t& offset)
{
    requested = 0;
    offset = 0;
    if (end < 4)
        return GuardState::HeaderCorrupt;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    int32_t distance;
    memcpy(&distance, bytes + end - 4, 4);
    // A distance below 4 would put the word over the caller's bytes.
    if (distance < 4 || size_t(distance) > end || uint32_t(distance) > kMaxGuardDistance)
        return GuardState::HeaderCorrupt;
    const size_t asked = end - size_t(distance);
    if (asked > kMaxGuardedRequest)
        return GuardState::HeaderCorrupt;
    requested = asked;
    uint8_t pattern = firstPatternByte(block, end);
    for (size_t i = asked; i < end - 4; ++i, ++pattern)
        if (bytes[i] != pattern)
        {
            offset = i - asked;
            return GuardState::PatternCorrupt;
        }
    return GuardState::Intact;
}

} // namespace km
