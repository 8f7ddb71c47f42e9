// AxisAlignedBox helpers. The empty box has min = 3.3961514e38 and max = -3.3961514e38 in all
// four lanes, so growing it by any point gives that point.
#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Math/VecOps.h"

namespace km
{

void AxisAlignedBox::setEmpty()
{
    vecStore(min, vecSplatBits(0x7f7f7f7fu));
    vecStore(max, vecSplatBits(0xff7f7f7fu));
}

void AxisAlignedBox::expand(const Vec3& p)
{
    const Vec128 v = vecLoad(p);
    vecStore(min, vecMin(vecLoad(min), v));
    vecStore(max, vecMax(vecLoad(max), v));
}

Vec3 AxisAlignedBox::getSize() const
{
    return toVec3(vecSubtract(vecLoad(max), vecLoad(min)));
}

Vec3 AxisAlignedBox::getHalfExtents() const
{
    return toVec3(vecMultiply(vecSubtract(vecLoad(max), vecLoad(min)), vecHalf()));
}

Vec3 AxisAlignedBox::getCenter() const
{
    return toVec3(vecMultiply(vecAdd(vecLoad(max), vecLoad(min)), vecHalf()));
}

Vec3 AxisAlignedBox::getCorner(uint32_t index) const
{
    if (index > 7)
        index = 0;
    const Vec128 mask = vecLaneMask((index & 4) != 0, (index & 2) != 0, (index & 1) != 0, false);
    return toVec3(vecSelect(vecLoad(min), vecLoad(max), mask));
}

Vec3 AxisAlignedBox::distanceVector(const Vec3& p) const
{
    const Vec128 lo = vecLoad(min), hi = vecLoad(max);
    const Vec128 centre = vecMultiply(vecAdd(hi, lo), vecHalf());
    const Vec128 half = vecMultiply(vecSubtract(hi, lo), vecHalf());
    const Vec128 d = vecSubtract(vecAbs(vecSubtract(vecLoad(p), centre)), half);
    return toVec3(vecMax(d, vecZero()));
}

float AxisAlignedBox::distanceTo(const Vec3& p) const
{
    return vecLength3(vecLoad(distanceVector(p)));
}

float AxisAlignedBox::distanceSquaredTo(const Vec3& p) const
{
    return vecGetX(vecLengthSquared3(vecLoad(distanceVector(p))));
}

float AxisAlignedBox::signedDistanceTo(const Vec3& p) const
{
    const Vec128 lo = vecLoad(min), hi = vecLoad(max);
    const Vec128 centre = vecMultiply(vecAdd(hi, lo), vecHalf());
    const Vec128 half = vecMultiply(vecSubtract(hi, lo), vecHalf());
    const Vec3 d = toVec3(vecSubtract(vecAbs(vecSubtract(vecLoad(p), centre)), half));
    if (d.x < 0.0f && d.y < 0.0f && d.z < 0.0f)
        return maxOf3(&d.x, &d.y, &d.z);
    return distanceTo(p);
}

} // namespace km
