// 4 x 4 scale and scale-translate matrices for the texture compression code.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

namespace km
{

// Rows (s.x, 0, 0, 0), (0, s.y, 0, 0), (0, 0, s.z, 0), (0, 0, 0, 1).
Mat4& makeScaleMatrix(Mat4& out, const Vec3& s);
// As makeScaleMatrix with the translation in the fourth column.
Mat4& makeScaleTranslateMatrix(Mat4& out, const Vec3& s, const Vec3& t);

} // namespace km
