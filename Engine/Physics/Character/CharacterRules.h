// The per-step rules of a walking character that stand apart from its proxy and states: the pose
// table built from the character's pose data, the throttle curve of a pose, sprint power,
// jump-penalty recovery, the water check and the signed plane angle the weapons code uses.
//
// Invariants: a pose table holds at most one pose per pose type and never an entry outside the
// three types; the sprint power stays within [0, 1].
//
// Entry points: CharacterPoseTable, evaluateThrottleCurve, CharacterSprintState, updateSprint,
// recoverJumpPenalty, checkIfInWater, signedPlaneAngle, kNoWaterSurface.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/Data/PhysicsData.h"

#include <cstdint>
#include <limits>

namespace km
{

// The water surface height that means "no water here".
constexpr float kNoWaterSurface = -std::numeric_limits<float>::max();

class CharacterPoseTable
{
public:
    // One entry per pose type from the data's poses, a later pose of the same type winning; a
    // pose whose type is not one of the three is left out with a message.
    void fill(const CharacterPoseData* const* poses, uint32_t count);
    const CharacterPoseData* pose(int32_t type) const
    {
        return type >= 0 && type < CharacterPoseTypeCount ? m_poses[type] : nullptr;
    }

private:
    const CharacterPoseData* m_poses[CharacterPoseTypeCount] = {};
};

// The pose's throttle curve at x (points ascending in x, mirrored for negative x). x itself
// without a pose, with fewer than 2 points or for |x| below 1e-6; beyond the last point the last
// segment is extended.
float evaluateThrottleCurve(const CharacterPoseData* pose, float x);

struct CharacterSprintState
{
    float power = 1.0f;
    bool sprinting = false;
    bool locked = false;
};

// One step of sprint power: starting needs the minimum power and locks until power is back at
// the minimum with sprint released; sprinting drains power, resting refills it up to 1. Without
// sprint data the character never sprints.
void updateSprint(const CharacterSprintData* data, CharacterSprintState& state, bool wantSprint,
                  float moveForward, bool sprintAllowed, float dt);

// Adds dt / penaltyTime to a penalty below 1, kept within [0, 1]; nothing while in air.
void recoverJumpPenalty(float& penalty, bool inAir, float dt, float penaltyTime);

// Whether the free column from (x, surface, z) down to (x, surface - limit, z) has geometry.
using WaterColumnTest = bool (*)(void* user, const Vec4& from, const Vec4& to);

// In water: a surface is there, it is more than the depth limit (0.05 less while swimming)
// above the position, and the column down to the limit is free of geometry.
bool checkIfInWater(float waterSurfaceHeight, const Vec4& position, float depthLimit, bool swimming,
                    WaterColumnTest columnHasGeometry, void* user);

// pi/2 when axis.y is not above 0; otherwise the angle of axis (less its part along a) from up,
// negated and signed by axis . b (0 when that is 0).
float signedPlaneAngle(const Vec4& axis, const Vec4& a, const Vec4& b);

} // namespace km
