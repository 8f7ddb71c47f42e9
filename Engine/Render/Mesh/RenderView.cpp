// View transform helpers.
#include "Engine/Render/Mesh/RenderView.h"

#include <cmath>

namespace km
{

void rotateViewRoll(RenderViewDesc& view, float degrees)
{
    const float r = degrees * 3.1415927f / 180.0f;
    const float c = std::cos(r);
    const float s = std::sin(r);
    const Vec4 right = view.transform[0];
    const Vec4 up = view.transform[1];
    view.transform[0] = {c * right.x + s * up.x, c * right.y + s * up.y, c * right.z + s * up.z, 0};
    view.transform[1] = {c * up.x - s * right.x, c * up.y - s * right.y, c * up.z - s * right.z, 0};
}

} // namespace km
