#include "Engine/Physics/Math/RotationBuilders.h"

#include <cmath>

namespace km
{

namespace
{

void setRow(Vec3& row, float x, float y, float z)
{
    row.x = x;
    row.y = y;
    row.z = z;
    row.w = 0.0f;
}

} // namespace

LinearTransform* makeRotationX(LinearTransform& out, float angle)
{
    const float c = float(std::cos(double(angle)));
    const float s = float(std::sin(double(angle)));
    setRow(out.right, 1.0f, 0.0f, 0.0f);
    setRow(out.up, 0.0f, c, s);
    setRow(out.forward, 0.0f, -s, c);
    setRow(out.trans, 0.0f, 0.0f, 0.0f);
    return &out;
}

LinearTransform* makeRotationZ(LinearTransform& out, float angle)
{
    const float c = float(std::cos(double(angle)));
    const float s = float(std::sin(double(angle)));
    setRow(out.right, c, s, 0.0f);
    setRow(out.up, -s, c, 0.0f);
    setRow(out.forward, 0.0f, 0.0f, 1.0f);
    setRow(out.trans, 0.0f, 0.0f, 0.0f);
    return &out;
}

} // namespace km
