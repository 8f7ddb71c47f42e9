// The front wheels' steering geometry: the car's steering angle becomes the two front wheels'
// own angles and rolling directions. The outer wheel of a turn steers less than the inner one
// (an Ackermann-type reduction) and both carry a speed-dependent toe angle.
#pragma once

#include "Engine/Physics/Vehicle/Job/ChassisRecords.h"

namespace km
{

// Wraps a above pi once, then: a >= 0 gives wheel 0 the reduced angle r(a) + toe and wheel 1
// a - toe; a < 0 gives wheel 0 a + toe and wheel 1 -r(-a) - toe, with r(x) = xL / (xW + L).
// Directions are sin(angle) x lateral + cos(angle) x forward. Returns a after wrapping.
// bodyAxes: lateral, up, forward.
float ackermannWheelAngles(float angle, const Vec4 bodyAxes[3], float length, float width,
                           float toe, Vec4 directions[2], float angles[2]);

// The steering angle (the driver's, limited to 45 degrees, under direct steering; otherwise the
// steering model's) and the toe over speed, into the wheel output's two steer angles and the two
// directions.
void steerFrontWheels(const CarParameters& params, const ChassisInput& input, WheelOutput& output,
                      Vec4 directions[2]);

} // namespace km
