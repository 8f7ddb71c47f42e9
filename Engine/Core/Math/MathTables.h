// Constant tables of the math library: the six axis directions, the shared identity matrix
// and the quarter-circle sine/cosine table (whole degrees 0..90).
#pragma once

#include "Engine/Core/Math/MathTypes.h"

namespace km
{

// -X, +X, +Z, -Z, -Y, +Y.
const Vec3* axisDirections();
// Three fixed 96-byte blocks of six zero 16-byte entries kept beside the axis directions for
// their one game-side caller.
const Vec3* axisDirectionsCompanion0();
const Vec3* axisDirectionsCompanion1();
const Vec3* axisDirectionsCompanion2();

const Mat4& identityMatrix();

inline constexpr int kQuarterSinCosEntries = 91;
// Entry i = (sin i deg, cos i deg), pi taken as the float 3.1415927, each clamped to [0, 1].
void buildQuarterSinCosTable(Vec2* table);
// The table filled once at start-up.
const Vec2* quarterSinCosTable();

} // namespace km
