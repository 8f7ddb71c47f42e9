// The contact rules of a walking character that its proxy's filter and listener apply: the
// step-up of low obstacles, which objects it may push, the planes of pushable objects, and the
// marking of sprint contact records.
//
// Entry points: stepUpContactNormal, isPushable, relaxPushablePlane, markSprintMaterial,
// kSprintMarkedMaterialFlags.
#pragma once

#include <cstdint>

namespace km
{

// Both material flags a sprint-marked contact's material carries.
constexpr uint32_t kSprintMarkedMaterialFlags = 0x04000000u | 0x02000000u;

// A contact below the step height (contactHeight above the character's base) or below the
// absolute step limit, on a plane steeper than walkable (0 < normal.y < cosWalkable), gets the
// normal of a slope of exactly the walkable angle in the same direction, which the proxy
// climbs. Floors and overhangs keep their normal. Answers whether it changed the normal.
bool stepUpContactNormal(float normal[3], float contactHeight, float stepHeight, float contactY,
                         float stepHeightLimit, float cosWalkable, float sinWalkable);

// Whether a body of the mass is pushed: a pushable weight of 0 pushes everything.
inline bool isPushable(float mass, int32_t pushableObjectWeight)
{
    return pushableObjectWeight == 0 || mass <= static_cast<float>(pushableObjectWeight);
}

// A pushable partner's plane more than 5 degrees away from up lets the character through at
// its own pace: zero plane velocity, distance 0.1. Answers whether it applied.
bool relaxPushablePlane(const float up[3], float normal[3], float velocity[3], float& distance);

// The material word of a sprint-marked contact record.
inline uint32_t markSprintMaterial(int32_t materialIndex)
{
    return 0xC0000000u | (static_cast<uint32_t>(materialIndex) & 0x00FFFFFFu);
}

} // namespace km
