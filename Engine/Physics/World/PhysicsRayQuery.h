// The ray query every physics entity and the manager's ray casts answer, and the entity hit
// record the shape ray casts fill. Caller-owned: the query names the ray, the capacity of the
// caller's hit array and the materials that let a multi-hit cast go on.
//
// Entry points: PhysicsRayQuery, PhysicsRayHit, the PhysicsRayFlag constants.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

// Flags of a ray query: bit 0 asks for the detailed geometry, bit 1 skips completeRayHit, bits
// 2-7 exclude a kind of entity (it answers no hits).
constexpr uint32_t PhysicsRayFlag_Detailed = 0x1;
constexpr uint32_t PhysicsRayFlag_NoCompletion = 0x2;
constexpr uint32_t PhysicsRayFlag_ExcludeWater = 0x4;
constexpr uint32_t PhysicsRayFlag_ExcludeTerrain = 0x8;
constexpr uint32_t PhysicsRayFlag_ExcludeRagdolls = 0x10;
constexpr uint32_t PhysicsRayFlag_ExcludeCharacters = 0x20;
constexpr uint32_t PhysicsRayFlag_ExcludeGroups = 0x40;
constexpr uint32_t PhysicsRayFlag_ExcludePhantoms = 0x80;
constexpr uint32_t kPhysicsRayMaxHits = 5;

// The ray query every physics entity answers; the caller owns it and the hit array.
struct PhysicsRayQuery
{
    Vec4 m_start{};
    Vec4 m_end{};
    uint32_t m_maxHits = 1; // capacity of the hit array (the multi-hit casts keep at most 5)
    uint32_t m_flags = 0;
    uint32_t m_materialMask = 0;
};

// One hit, nearest first. m_material holds, in turn, the material index found (-1 for none),
// the material id word, and after completion the material record's address.
struct PhysicsRayHit
{
    Vec4 m_normal{};
    float m_fraction = 0.0f;
    int32_t m_partIndex = 0;
    int32_t m_shapeKey = 0;
    uintptr_t m_material = 0;
};

} // namespace km
