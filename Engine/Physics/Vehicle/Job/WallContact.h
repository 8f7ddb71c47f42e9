// The classification of a chassis contact with a wall: impact strength, scrape and glance. Part
// of the job's interface for the contact model; nothing in the step calls it yet.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Vehicle/Job/ByteRegion.h"

#include <cstddef>
#include <cstdint>

namespace km
{

// Places in the steering parameters that hold the contact parameters.
constexpr size_t kContactStrengthScale = 2052;
constexpr size_t kContactRangeStart = 2056;
constexpr size_t kContactRangeEnd = 2060;
constexpr size_t kContactSpeedLimit = 2064;
constexpr size_t kContactScrapeSpeedLimit = 2068;

struct WallContactRecord
{
    uint8_t noImpact; // set: the contact carries no impact speed
    float impactSpeed;
    Vec4 normal;         // 16
    Vec4 velocity;       // 32: compared with the speed limit
    Vec4 scrapeVelocity; // 48: compared with the scrape speed limit
    Vec4 pointA;         // 64
    Vec4 pointB;         // 80
    Vec4 extent;         // 96: its z is the reach the separation must exceed
    Vec4 direction;      // 112
    Vec4 response;       // 128
    float approach;      // 144: negative while closing
};
static_assert(offsetof(WallContactRecord, normal) == 16);
static_assert(offsetof(WallContactRecord, response) == 128);
static_assert(offsetof(WallContactRecord, approach) == 144);

// Each value is written only while it is still 0 (strength only ever grows).
struct WallContactResult
{
    float strength;
    float scrape;
    float glance;
};

void classifyWallContact(const ByteRegion<2112>& params, const WallContactRecord& contact,
                         WallContactResult& result);

} // namespace km
