// Helpers on the plain Vec2 pair (ground-plane positions and 2D polygons).
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

Vec2 vec2Min(const Vec2& a, const Vec2& b);
Vec2 vec2Max(const Vec2& a, const Vec2& b);
// The ground-plane position (x, z) of a point.
Vec2 vec2FromXZ(const Vec3& v);
// Area-weighted centroid of the closed polygon; 0, 1 and 2 points give (0, 0), the point, and
// the midpoint.
Vec2 polygonCentroid(const Vec2* points, uint32_t count);

} // namespace km
