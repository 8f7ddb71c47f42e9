// Rotation matrices about one coordinate axis as a LinearTransform. The sine and cosine are taken
// in double precision and rounded to float; every one of the 16 values is written and the
// translation row is zero, w included (callers set a translation afterwards when they need one).
#pragma once

#include "Engine/Core/Math/MathTypes.h"

namespace km
{

// Rows (1,0,0,0), (0,c,s,0), (0,-s,c,0), (0,0,0,0): +y turns towards +z.
LinearTransform* makeRotationX(LinearTransform& out, float angle);
// Rows (c,s,0,0), (-s,c,0,0), (0,0,1,0), (0,0,0,0): +x turns towards +y.
LinearTransform* makeRotationZ(LinearTransform& out, float angle);

} // namespace km
