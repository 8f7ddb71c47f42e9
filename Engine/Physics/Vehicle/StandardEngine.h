// The standard engine object: the rpm that follows a target above the drivetrain's floor, the
// idle offset, the boost reserve that drains while boosting and refills over its recovery time,
// the torque curve lookup, and the replicated `EngineState`. Also the torque split of a
// two-sided differential, which reads the gearbox's ratio.
#pragma once

#include "Engine/Physics/Vehicle/DrivetrainData.h"

#include <cstdint>

namespace km
{

class Allocator;
class BitStreamReader;
class BitStreamWriter;
class StandardGearbox;
class VehicleInputFilter;

// The engine's replicated state; pointer-free and 24 bytes. A new record is all zero.
struct EngineState
{
    uint32_t mode = 0;
    float rpm = 0.0f;
    float targetRpm = 0.0f;
    float rpmBlend = 0.0f;
    float boostReserve = 0.0f;
    bool flag = false;

    // Field by field, floats by their bits (padding never takes part).
    bool operator==(const EngineState& o) const;
};
static_assert(sizeof(EngineState) == 24);

enum EngineKind : int32_t
{
    EngineKind_Combustion = 0,
    EngineKind_Propeller = 1,
    EngineKind_Jet = 2,
};

class StandardEngine
{
public:
    // kind: 0 combustion, 1 propeller, 2 jet. The data must outlive the engine.
    StandardEngine(const EngineConfigData& data, int32_t kind);
    virtual ~StandardEngine() = default;

    void reset();
    void clearModeAndBoost();
    void setTargetRpm(float rpm);
    void updateRpm(float floor, float dt);
    void addIdleOffset(float x);
    // The force multiplier of the boost this step (1 without boost).
    float updateBoost(const VehicleInputFilter& input, float dt);
    bool hasGroundDrive() const;
    // The curve's torque at the current rpm x (1 - reduction) x factor x the power multiplier.
    float getEngineTorque(float factor, float reduction) const;

    // State (pointer-free: the record's size is fixed).
    static EngineState* constructState(void* memory, uint32_t* sizeOut);
    static EngineState* allocateState(Allocator& allocator);
    void saveState(EngineState& out) const;
    void restoreState(const EngineState& state);
    // The baseline of the delta modes without one: zero, with a full boost reserve.
    EngineState defaultState() const;
    void writeState(BitStreamWriter& writer, const EngineState& state, const EngineState* baseline,
                    uint32_t mode) const;
    // Floats that are not valid read as 0; false when the stream ran out.
    bool readState(BitStreamReader& reader, EngineState& state, const EngineState* baseline,
                   uint32_t mode) const;

    const EngineConfigData* m_data;
    int32_t m_kind;
    uint32_t m_mode = 0;
    float m_rpm = 0.0f;
    float m_targetRpm = 0.0f;
    float m_rpmBlend = 0.0f;
    float m_boostReserve = 0.0f;
    float m_idleOffset = 0.0f;
    uint8_t m_flag = 0;
    uint8_t m_boostActive = 0;
};

// The curve's torque at rpm: linear on the segment that holds rpm, the last segment extended
// beyond the last point, the first torque below the first point. Empty or unequal curves give 0.
float lookupEngineTorque(const TuningFloatArray& rpmPoints, const TuningFloatArray& torquePoints,
                         float rpm);

// What the differential reads of a driven wheel.
struct DifferentialWheel
{
    float angularVelocity = 0.0f; // rad/s
    float driveFactor = 0.0f;
    float torqueShare = 1.0f; // output
};

// Splits the drive between two wheels by their speeds: W0 takes 2 - g and W1 g, g the first
// wheel's speed over the mean, within [-1.5, 1.5]. Nothing happens when a wheel is missing.
void splitDifferentialTorque(DifferentialWheel* w0, DifferentialWheel* w1,
                             const StandardGearbox& gearbox);

// The vehicle dynamics' own engine simulation and gearbox adapter, which this module creates
// without knowing them: their block sizes and constructors, installed by the vehicle dynamics.
class VrkEngine;
class VrkGearboxAdapter;
struct VrkObjectConstructors
{
    uint32_t engineSize = 0;
    VrkEngine* (*constructEngine)(void* memory, const EngineConfigData& data) = nullptr;
    uint32_t gearboxSize = 0;
    VrkGearboxAdapter* (*constructGearbox)(void* memory, const GearboxConfigData& data) = nullptr;
};
// Installs the constructors (null: none, and no such objects are made). Set once at start-up.
void setVrkObjectConstructors(const VrkObjectConstructors* constructors);

// The gearbox object of a vehicle: exactly one of the two, or neither when allocation failed.
struct GearboxObject
{
    StandardGearbox* standard = nullptr;
    VrkGearboxAdapter* vrk = nullptr;
};

// Factories, from the allocator with 16-byte alignment; null when allocation fails or the kind
// of object cannot be made. createVrkEngine: a `VrkCombustion` engine of the vehicle dynamics.
// createEngine: a standard engine by the data's class (combustion, propeller, jet; else null).
// createGearbox: the vehicle dynamics' adapter with `UseVrkGearboxSimulation`, else a
// `StandardGearbox`.
VrkEngine* createVrkEngine(Allocator& allocator, const EngineConfigData& data);
StandardEngine* createEngine(Allocator& allocator, const EngineConfigData& data);
GearboxObject createGearbox(Allocator& allocator, const GearboxConfigData& data);

} // namespace km
