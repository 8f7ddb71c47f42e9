// The tuning records the drivetrain and body-force components read: gearbox, engine, motion
// damping and aerodynamic drag. They are plain records of the members these components use, in
// declaration order; arrays are views of floats the owner keeps alive (the reflected arrays).
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

struct TuningFloatArray
{
    const float* values = nullptr;
    uint32_t count = 0;

    float operator[](uint32_t i) const { return values[i]; }
};

enum GearboxType : int32_t
{
    GearboxType_Manual = 0,
    GearboxType_Automatic = 1,
};

struct GearboxConfigData
{
    float GearChangeTime = 0.0f;
    TuningFloatArray ForwardGearRatios;
    TuningFloatArray ForwardGearSpeeds; // km/h
    TuningFloatArray ReverseGearRatios;
    TuningFloatArray ReverseGearSpeeds; // km/h
    int32_t GearboxType = 0;
    int32_t GearboxMode = 0;
    float TransmissionEfficiency = 1.0f;
    float GearDownSpeedFactor = 1.0f;
    float OppositeDirGearChangeMaxSpeed = 0.0f; // km/h
    float OppositeDirGearChangeTime = 0.0f;
    float ClutchSpeedFactor = 0.0f;
    bool UseVrkGearboxSimulation = false;
    bool UseAutoClutch = false;
    bool UseClassicGearBoxAutoClutch = false;
    bool UseNeutralGear = false;
};

struct Boost
{
    float ForwardStrength = 1.0f;
    float ReverseStrength = 1.0f;
    float DissipationTime = 0.0f;
    float RecoveryTime = 0.0f;
};

enum PropellerType : int32_t
{
    PropellerType_Regular = 0,
    PropellerType_Rotor = 1,
};

// Which engine class the data is; stands for the reflected class tree until the engine data
// types are reflected (combustion, propeller and jet engines, and the vehicle dynamics' own).
enum EngineConfigKind : int32_t
{
    EngineConfigKind_Base = 0,
    EngineConfigKind_Combustion = 1,
    EngineConfigKind_Propeller = 2,
    EngineConfigKind_Jet = 3,
    EngineConfigKind_VrkCombustion = 4,
};

struct EngineConfigData
{
    EngineConfigKind kind = EngineConfigKind_Combustion;
    TuningFloatArray RpmCurvePoints;
    TuningFloatArray TorqueCurvePoints;
    float EnginePowerMultiplier = 1.0f;
    float RpmMin = 0.0f;
    float RpmMax = 0.0f;
    float InternalAccelerationFactor = 0.0f;
    float InternalDeaccelerationFactor = 0.0f;
    km::Boost Boost;
    int32_t PropellerType = PropellerType_Regular; // propeller engines only
};

struct MotionDampingData
{
    Vec3 LinearModifier{1.0f, 1.0f, 1.0f, 0.0f};
    float Pitch = 0.0f;
    float Yaw = 0.0f;
    float Roll = 0.0f;
    float Linear = 0.0f;
};

struct AeroDynamicPhysicsData
{
    Vec3 BodyDrag{};
    Vec3 BodyDragOffsetYZ{};
    Vec3 BodyDragOffsetXZ{};
    Vec3 BodyDragOffsetXY{};
};

} // namespace km
