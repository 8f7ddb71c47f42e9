// InputState: the per-frame driver and chassis input of the vehicle physics job (704 bytes).
//
// The engine side keeps one per race car, resets it at the start of every frame, fills it and
// hands its address to the job; the job builds a local one with the same reset values and then
// overwrites it whole by a transfer. The record travels as raw bytes, so every offset is fixed
// (asserted below). Per-wheel arrays are front left, front right, rear left, rear right; fields
// without a name are filled by the engine side and read by the job's stages at their offsets.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstddef>
#include <cstdint>

namespace km
{

struct InputState
{
    Vec3 localVelocity;   // chassis linear velocity in chassis coordinates
    Vec3 linearVelocity;  // world
    Vec3 angularVelocity; // world
    Vec3 forwardAxis;     // world
    uint8_t gearRequested;
    uint8_t pad65[3];
    int32_t requestedGear; // job numbering: 0 reverse, 1 neutral, 2 first gear and up
    uint8_t drivetrainFlags72[2];
    uint8_t pad74[2];
    float drivetrainValue76;
    uint8_t setBoostRequested;
    uint8_t pad81[3];
    float boostValue;
    uint8_t setSpeedRequested;
    uint8_t pad89[3];
    float setSpeed; // m/s
    float boostGain;
    uint8_t wheelFlags100[4];
    float wheelValues104[4];
    uint8_t drivetrainFlag120;
    uint8_t pad121[3];
    float steeringGather124[3];
    int32_t driverMode;
    uint8_t drivetrainFlag140;
    uint8_t pad141[3];
    float speed; // m/s
    float previousSpeed;
    float forwardSpeed;
    float frameDt;
    float throttle;
    float steering; // -1 left .. 1 right
    float brake;
    float handbrake;
    float throttleTime;
    uint8_t buttonFlags180[6];
    uint8_t pad186[2];
    float mass;
    LinearTransform chassisTransform;
    int16_t gatherWord256;
    uint8_t assistsActive;
    uint8_t controllerSuspended;
    float driftAngle;
    float heading;
    uint8_t gatherFlags268[2];
    uint8_t pad270[2];
    float gatherValue272;
    uint8_t gatherFlag276;
    uint8_t wheelInContact[4];
    uint8_t pad281[7];
    Vec3 worldUp;
    uint8_t fillFlag304;
    uint8_t pad305[3];
    float gravity;
    float chassisGather312[10]; // 312 .. 351
    Vec3 wheelMountVelocity[4];
    float wheelSuspension416[4];
    Vec3 wheelContactNormal[4];
    Vec3 wheelGroundVector496[4];
    float surfaceFriction[4];
    float surfaceValues576[5][4];
    float surfaceCurves656[2];
    uint8_t jumpActive;
    uint8_t gatherFlag665;
    uint8_t pad666[2];
    float drivetrainValues668[5]; // 684 is the average surface friction
    float extra0;
    float extra1;
    float assistFloor;
    uint8_t crashHold;
    uint8_t pad701[3];

    // Writes the reset values: zero everywhere except requestedGear 2, the chassis transform's
    // three axes (zero translation, w 0), the up vector, the four up contact normals and the
    // floats 1.0 at 676, 680 and 684. Nothing past crashHold is written.
    void reset();
};

static_assert(sizeof(InputState) == 704);
static_assert(offsetof(InputState, localVelocity) == 0);
static_assert(offsetof(InputState, linearVelocity) == 16);
static_assert(offsetof(InputState, angularVelocity) == 32);
static_assert(offsetof(InputState, forwardAxis) == 48);
static_assert(offsetof(InputState, gearRequested) == 64);
static_assert(offsetof(InputState, requestedGear) == 68);
static_assert(offsetof(InputState, drivetrainFlags72) == 72);
static_assert(offsetof(InputState, drivetrainValue76) == 76);
static_assert(offsetof(InputState, setBoostRequested) == 80);
static_assert(offsetof(InputState, boostValue) == 84);
static_assert(offsetof(InputState, setSpeedRequested) == 88);
static_assert(offsetof(InputState, setSpeed) == 92);
static_assert(offsetof(InputState, boostGain) == 96);
static_assert(offsetof(InputState, wheelFlags100) == 100);
static_assert(offsetof(InputState, wheelValues104) == 104);
static_assert(offsetof(InputState, drivetrainFlag120) == 120);
static_assert(offsetof(InputState, steeringGather124) == 124);
static_assert(offsetof(InputState, driverMode) == 136);
static_assert(offsetof(InputState, drivetrainFlag140) == 140);
static_assert(offsetof(InputState, speed) == 144);
static_assert(offsetof(InputState, previousSpeed) == 148);
static_assert(offsetof(InputState, forwardSpeed) == 152);
static_assert(offsetof(InputState, frameDt) == 156);
static_assert(offsetof(InputState, throttle) == 160);
static_assert(offsetof(InputState, steering) == 164);
static_assert(offsetof(InputState, brake) == 168);
static_assert(offsetof(InputState, handbrake) == 172);
static_assert(offsetof(InputState, throttleTime) == 176);
static_assert(offsetof(InputState, buttonFlags180) == 180);
static_assert(offsetof(InputState, mass) == 188);
static_assert(offsetof(InputState, chassisTransform) == 192);
static_assert(offsetof(InputState, gatherWord256) == 256);
static_assert(offsetof(InputState, assistsActive) == 258);
static_assert(offsetof(InputState, controllerSuspended) == 259);
static_assert(offsetof(InputState, driftAngle) == 260);
static_assert(offsetof(InputState, heading) == 264);
static_assert(offsetof(InputState, gatherFlags268) == 268);
static_assert(offsetof(InputState, gatherValue272) == 272);
static_assert(offsetof(InputState, gatherFlag276) == 276);
static_assert(offsetof(InputState, wheelInContact) == 277);
static_assert(offsetof(InputState, worldUp) == 288);
static_assert(offsetof(InputState, fillFlag304) == 304);
static_assert(offsetof(InputState, gravity) == 308);
static_assert(offsetof(InputState, chassisGather312) == 312);
static_assert(offsetof(InputState, wheelMountVelocity) == 352);
static_assert(offsetof(InputState, wheelSuspension416) == 416);
static_assert(offsetof(InputState, wheelContactNormal) == 432);
static_assert(offsetof(InputState, wheelGroundVector496) == 496);
static_assert(offsetof(InputState, surfaceFriction) == 560);
static_assert(offsetof(InputState, surfaceValues576) == 576);
static_assert(offsetof(InputState, surfaceCurves656) == 656);
static_assert(offsetof(InputState, jumpActive) == 664);
static_assert(offsetof(InputState, gatherFlag665) == 665);
static_assert(offsetof(InputState, drivetrainValues668) == 668);
static_assert(offsetof(InputState, extra0) == 688);
static_assert(offsetof(InputState, extra1) == 692);
static_assert(offsetof(InputState, assistFloor) == 696);
static_assert(offsetof(InputState, crashHold) == 700);

} // namespace km
