// The InputState reset. Writes field by field up to crashHold and never touches the three bytes
// after it, so a caller may keep something there.
#include "Engine/Physics/Vehicle/InputState.h"

#include <cstring>

namespace km
{

void InputState::reset()
{
    static_assert(offsetof(InputState, crashHold) + 1 == 701);
    // Every byte up to crashHold is zero apart from the listed values.
    std::memset(static_cast<void*>(this), 0, offsetof(InputState, crashHold) + 1);
    requestedGear = 2;
    chassisTransform.right = Vec3{1.0f, 0.0f, 0.0f, 0.0f};
    chassisTransform.up = Vec3{0.0f, 1.0f, 0.0f, 0.0f};
    chassisTransform.forward = Vec3{0.0f, 0.0f, 1.0f, 0.0f};
    worldUp = Vec3{0.0f, 1.0f, 0.0f, 0.0f};
    for (Vec3& normal : wheelContactNormal)
        normal = Vec3{0.0f, 1.0f, 0.0f, 0.0f};
    drivetrainValues668[2] = 1.0f;
    drivetrainValues668[3] = 1.0f;
    drivetrainValues668[4] = 1.0f;
}

} // namespace km
