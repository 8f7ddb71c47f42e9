// The contact summary's reset.
#include "Engine/Physics/Vehicle/VehicleContactState.h"

#include <cstring>

namespace km
{

void VehicleContactState::reset()
{
    std::memset(static_cast<void*>(this), 0, offsetof(VehicleContactState, pad268));
    for (int i = 0; i < 4; ++i)
    {
        float* row = &bodyTransform[i].x;
        row[i] = 1.0f;
        wheelContactNormal[i] = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    }
}

} // namespace km
