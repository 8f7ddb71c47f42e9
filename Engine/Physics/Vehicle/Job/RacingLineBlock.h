// RacingLineBlock: up to 128 points of a path handed to the vehicle physics job (2,064 bytes).
// Each car has four: two racing-line paths, then the left and right track edges. A block is
// always copied whole; the count comes from outside the job and may claim more than the 128
// slots, so readers go through validCount().
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstddef>
#include <cstdint>

namespace km
{

struct alignas(16) RacingLineBlock
{
    static constexpr uint32_t kMaxPoints = 128;

    Vec3 points[kMaxPoints];
    uint32_t count;
    uint8_t padding[12];

    // The count bounded by the number of slots.
    uint32_t validCount() const { return count < kMaxPoints ? count : kMaxPoints; }
};

static_assert(sizeof(RacingLineBlock) == 2064);
static_assert(offsetof(RacingLineBlock, count) == 2048);

constexpr int32_t kRacingLineBlockCount = 4;

} // namespace km
