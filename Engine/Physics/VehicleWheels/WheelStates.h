// The replicated wheel snapshots: what getState captures, applyState restores and the stream
// modes carry. Both classes are 16-byte aligned.
#pragma once

#include "Engine/Physics/Entities/MovingBodies.h"
#include "Engine/Physics/VehicleWheels/WheelPhysics.h"

namespace km
{

// Slots of the baseline tables, four modes each.
constexpr uint32_t kWheelBaselineSlots = 64;
// Clears the (slot, mode) baselines for a vehicle taking or leaving a slot: contact normal
// (0, 1, 0), ground contact 1, no material, in contact (dynamic wheels also spring length 1).
// A mode above 3 changes nothing and is returned; otherwise 1.
uint32_t resetDynamicWheelBaseline(uint32_t mode, uint32_t slot);
uint32_t resetRaceWheelBaseline(uint32_t mode, uint32_t slot);

class alignas(16) DynamicWheelState final : public WheelState
{
public:
    static constexpr uint8_t kFlagInContact = 1;
    static constexpr uint8_t kFlagBelowReference = 2;

    void assign(const WheelState& other) override;
    void makeUpdate(WheelUpdate& update) const override;

    RotationBodyState rotation;
    int32_t slipRatioCount = 0;
    float slipRatioSum = 0.0f;
    int32_t angleCount = 0;
    float angleSum = 0.0f;
    Vec4 contactNormal{};
    Vec4 tyreForce{};
    Vec4 secondForce{};
    int32_t groundContact = 0;
    int32_t materialIndex = -1;
    float springLength = 0.0f;
    float steering = 0.0f;
    float wheelHeight = 0.0f;
    float suspensionForce = 0.0f;
    float replicated = 0.0f;
    uint8_t flags = 0;
};

} // namespace km
