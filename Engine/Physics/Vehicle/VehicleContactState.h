// VehicleContactState: the 272-byte summary of a vehicle's wheel contacts that the vehicle
// physics interface copies out whole; callers reset a local one before asking for it.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstddef>
#include <cstdint>

namespace km
{

struct VehicleContactState
{
    Vec4 bodyTransform[4]; // rows right, up, forward, translation
    Vec4 linearVelocity;
    Vec4 preStepVelocity;
    Vec4 meanContactNormal;
    Vec4 referencePoint;
    Vec4 wheelContactPoint[4];
    Vec4 wheelContactNormal[4];
    float meanSurfaceGrip;
    uint8_t wheelGrounded[4];
    uint8_t allGrounded;
    uint8_t anyGrounded;
    uint8_t tilted;
    uint8_t landed;
    uint8_t pad268[4];

    // Identity transform, zero vectors and points, up normals, grip 0, every flag clear.
    void reset();
};

static_assert(sizeof(VehicleContactState) == 272);
static_assert(offsetof(VehicleContactState, linearVelocity) == 64);
static_assert(offsetof(VehicleContactState, wheelContactPoint) == 128);
static_assert(offsetof(VehicleContactState, wheelContactNormal) == 192);
static_assert(offsetof(VehicleContactState, meanSurfaceGrip) == 256);
static_assert(offsetof(VehicleContactState, wheelGrounded) == 260);
static_assert(offsetof(VehicleContactState, allGrounded) == 264);
static_assert(offsetof(VehicleContactState, landed) == 267);

} // namespace km
