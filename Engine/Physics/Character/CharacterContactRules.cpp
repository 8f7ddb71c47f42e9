// The character's contact rules; see CharacterContactRules.h.
#include "Engine/Physics/Character/CharacterContactRules.h"

#include <cmath>

namespace km
{

bool stepUpContactNormal(float normal[3], float contactHeight, float stepHeight, float contactY,
                         float stepHeightLimit, float cosWalkable, float sinWalkable)
{
    const bool low = contactHeight < stepHeight || contactY < stepHeightLimit;
    if (!low || !(normal[1] > 0.0f) || !(normal[1] < cosWalkable))
        return false;
    const float side = std::sqrt(normal[0] * normal[0] + normal[2] * normal[2]);
    if (side <= 0.0f)
        return false;
    const float h = sinWalkable / side;
    normal[0] *= h;
    normal[1] = cosWalkable;
    normal[2] *= h;
    return true;
}

bool relaxPushablePlane(const float up[3], float normal[3], float velocity[3], float& distance)
{
    const float cosFiveDegrees = std::cos(0.0872665f);
    const float along = up[0] * normal[0] + up[1] * normal[1] + up[2] * normal[2];
    if (!(along < cosFiveDegrees))
        return false;
    velocity[0] = velocity[1] = velocity[2] = 0.0f;
    distance = 0.1f;
    return true;
}

} // namespace km
