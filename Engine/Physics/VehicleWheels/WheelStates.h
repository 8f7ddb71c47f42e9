// The replicated wheel snapshots: what getState captures, applyState restores and the stream
// modes carry. Both classes are 16-byte aligned.
#pragma once

#include "Engine/Physics/Entities/MovingBodies.h"
#include "Engine/Physics/VehicleWheels/WheelPhysics.h"

namespace km
{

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
