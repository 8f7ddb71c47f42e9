// The whole math library in one include.
#pragma once

#include "Engine/Core/Math/Color.h"
#include "Engine/Core/Math/Frustum.h"
#include "Engine/Core/Math/Geometry.h"
#include "Engine/Core/Math/MathTables.h"
#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Math/Quaternion.h"
#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Math/Transform.h"
#include "Engine/Core/Math/Vec2Ops.h"
#include "Engine/Core/Math/VecOps.h"
