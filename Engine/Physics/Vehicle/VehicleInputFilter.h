// The control input filter every vehicle passes its five channels (throttle, brake, yaw, pitch,
// roll) through: a dead zone removed from each raw value, then a limited rate of change towards
// it, with one rate away from neutral, another back towards it, and a band near neutral that is
// crossed at once. The vehicle writes the raw inputs, calls update once per step and reads the
// filtered values; a channel whose input is not written again keeps its filtered value.
#pragma once

#include <cstdint>

namespace km
{

// The reflected input tuning of a vehicle (the `Input` member of its configuration). Defaults
// are the configuration's: no dead zones, no inertia, minimum ratios 0.2.
struct VehicleInputData
{
    float ThrottleDeadzone = 0.0f;
    float BrakeDeadzone = 0.0f;
    float YawDeadzone = 0.0f;
    float PitchDeadzone = 0.0f;
    float RollDeadzone = 0.0f;
    float ThrottleInertiaOutDuration = 0.0f;
    float ThrottleInertiaInDuration = 0.0f;
    float ThrottleInertiaMinRatio = 0.2f;
    float BrakeInertiaOutDuration = 0.0f;
    float BrakeInertiaInDuration = 0.0f;
    float BrakeInertiaMinRatio = 0.2f;
    float YawInertiaOutDuration = 0.0f;
    float YawInertiaInDuration = 0.0f;
    float YawInertiaMinRatio = 0.2f;
    float PitchInertiaOutDuration = 0.0f;
    float PitchInertiaInDuration = 0.0f;
    float PitchInertiaMinRatio = 0.2f;
    float RollInertiaOutDuration = 0.0f;
    float RollInertiaInDuration = 0.0f;
    float RollInertiaMinRatio = 0.2f;
};

// What the vehicle saves and restores of the filter: the five filtered values and the two flag
// bits (bit 0 = flags bit 2, bit 1 = flags bit 3).
struct VehicleInputSnapshot
{
    float throttle = 0.0f;
    float brake = 0.0f;
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    uint8_t bits = 0;
};

// One channel's step: the value after moving from `current` towards `target` within dt, given
// the channel's in and out durations and its minimum ratio (the neutral band's half width).
float approachInput(float dt, float target, float current, float inDuration, float outDuration,
                    float minRatio);

// The dead zone of a tuning value: 0.15 below it, never negative; a tuning of 0.15 or less
// means no dead zone.
float effectiveDeadZone(float deadZone);

class VehicleInputFilter
{
public:
    // Flag bits of `m_flags` that travel with the snapshot; bit 2 also asks for boost.
    static constexpr uint8_t FlagBoost = 0x04;
    static constexpr uint8_t FlagSnapshot3 = 0x08;

    // A null tuning reads as the defaults.
    explicit VehicleInputFilter(const VehicleInputData* data);

    void reset();
    void update(float dt, bool applyDeadZones);
    void saveState(VehicleInputSnapshot& out) const;
    void restoreState(const VehicleInputSnapshot& snapshot);

    const VehicleInputData* data() const { return m_data; }

    const VehicleInputData* m_data;
    float m_yawInput, m_yawValue;
    float m_pitchInput, m_pitchValue;
    float m_spare;
    float m_rollInput, m_rollValue;
    float m_throttleInput, m_throttleValue;
    float m_brakeInput, m_brakeValue;
    float m_vehicleWord0, m_vehicleWord1;
    int32_t m_stepCounter;
    int32_t m_vehicleInt;
    uint8_t m_flags;
    uint8_t m_flags2;
};

} // namespace km
