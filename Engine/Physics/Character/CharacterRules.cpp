// The character's per-step rules; see CharacterRules.h.
#include "Engine/Physics/Character/CharacterRules.h"

#include <cmath>
#include <cstdio>

namespace km
{

void CharacterPoseTable::fill(const CharacterPoseData* const* poses, uint32_t count)
{
    for (const CharacterPoseData*& entry : m_poses)
        entry = nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        const CharacterPoseData* pose = poses[i];
        if (!pose)
            continue;
        const int32_t type = static_cast<int32_t>(pose->m_poseType);
        if (type < 0 || type >= CharacterPoseTypeCount)
        {
            std::fprintf(stderr, "CharacterPhysicsEntity: pose %u has pose type %d, ignored\n", i,
                         type);
            continue;
        }
        m_poses[type] = pose;
    }
}

float evaluateThrottleCurve(const CharacterPoseData* pose, float x)
{
    if (!pose)
        return x;
    const Array<Vec2>& curve = pose->m_throttleModifierCurve;
    const uint32_t n = curve.size();
    if (n < 2 || std::fabs(x) < 1e-6f)
        return x;
    const float a = std::fabs(x);
    uint32_t i = 0;
    for (uint32_t k = 0; k < n; ++k)
        if (curve[k].x < a)
            i = k;
    // Past the last point the last segment goes on.
    if (i > n - 2)
        i = n - 2;
    const Vec2& p = curve[i];
    const Vec2& q = curve[i + 1];
    const float span = q.x - p.x;
    const float y = span != 0.0f ? p.y + (q.y - p.y) * (a - p.x) / span : p.y;
    return x < 0.0f ? -y : y;
}

void updateSprint(const CharacterSprintData* data, CharacterSprintState& state, bool wantSprint,
                  float moveForward, bool sprintAllowed, float dt)
{
    if (!data)
    {
        state.sprinting = false;
        return;
    }
    if (state.locked && !wantSprint && state.power >= data->m_sprintMinimumPower)
        state.locked = false;
    if (wantSprint && moveForward > 0.0f && sprintAllowed)
    {
        if (state.sprinting)
        {
            state.power -= data->m_sprintPowerDecreasePerSecond * dt;
            if (state.power <= 0.0f)
            {
                state.sprinting = false;
                state.power = 0.0f;
            }
        }
        else if (!state.locked && state.power >= data->m_sprintMinimumPower)
        {
            state.sprinting = true;
            state.locked = true;
        }
    }
    else
        state.sprinting = false;
    if (!state.sprinting && state.power < 1.0f)
    {
        state.power += data->m_sprintPowerIncreasePerSecond * dt;
        if (state.power > 1.0f)
            state.power = 1.0f;
    }
}

void recoverJumpPenalty(float& penalty, bool inAir, float dt, float penaltyTime)
{
    if (!(penalty < 1.0f) || inAir)
        return;
    penalty += penaltyTime > 0.0f ? dt / penaltyTime : 1.0f;
    if (penalty > 1.0f)
        penalty = 1.0f;
    if (penalty < 0.0f)
        penalty = 0.0f;
}

bool checkIfInWater(float waterSurfaceHeight, const Vec4& position, float depthLimit, bool swimming,
                    WaterColumnTest columnHasGeometry, void* user)
{
    if (waterSurfaceHeight == kNoWaterSurface)
        return false;
    const float limit = swimming ? depthLimit - 0.05f : depthLimit;
    const float depth = waterSurfaceHeight - position.y;
    if (!(depth > limit))
        return false;
    if (!columnHasGeometry)
        return true;
    const Vec4 from{position.x, waterSurfaceHeight, position.z, 0.0f};
    const Vec4 to{position.x, waterSurfaceHeight - limit, position.z, 0.0f};
    return !columnHasGeometry(user, from, to);
}

float signedPlaneAngle(const Vec4& axis, const Vec4& a, const Vec4& b)
{
    const float halfPi = 1.5707964f;
    if (!(axis.y > 0.0f))
        return halfPi;
    const float along = axis.x * a.x + axis.y * a.y + axis.z * a.z;
    float v[3] = {axis.x - a.x * along, axis.y - a.y * along, axis.z - a.z * along};
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (float& c : v)
            c /= length;
    float y = v[1];
    y = y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y);
    const float angle = std::acos(y);
    const float side = axis.x * b.x + axis.y * b.y + axis.z * b.z;
    if (side == 0.0f)
        return 0.0f;
    return side > 0.0f ? -angle : angle;
}

} // namespace km
