// The wheel drive step: once per vehicle step it measures each dynamic wheel's contact-plane
// speeds and slips, hands engine torque to the driven wheels (tracked vehicles by their own
// rule), adds rolling resistance, engine braking and transmission loss, and damps the spin for
// the brakes and the low-speed auto brake. The results land in the wheels' drive and
// resistance torques, cleared at the start of each step. The spin limiter keeps a driven
// wheel's spin within what the engine turns.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

class DynamicWheelPhysics;
class VehicleInputFilter;

// What the step reads of an engine.
class WheelDriveEngine
{
public:
    virtual ~WheelDriveEngine() = default;
    virtual float getEngineTorque(float throttle, float clutch) const = 0;
    // Steps the boost; answers the boost multiplier.
    virtual float updateBoost(const VehicleInputFilter& input, float dt) = 0;
    virtual void addRpmOffset(float offset) = 0;
    virtual float getRpm() const = 0;
    virtual float forwardStrength() const { return 1.0f; }
    virtual float reverseStrength() const { return 1.0f; }
    virtual float crawlStrength() const { return 1.0f; }
    virtual float accelerationScale() const { return 1.0f; }
};

// What the step reads of the gearbox.
class WheelDriveGearbox
{
public:
    virtual ~WheelDriveGearbox() = default;
    virtual int32_t getGear() const = 0;
    virtual float getGearRatio() const = 0;
    virtual float clutch() const = 0;
    virtual int32_t clutchRequest() const = 0;
    virtual float transmissionEfficiency() const = 0;
};

// A differential: recomputes the torque shares of its two wheels.
class WheelDifferential
{
public:
    virtual ~WheelDifferential() = default;
    virtual void recomputeShares() = 0;
};

// The vehicle's control values the step reads (of its input filter).
struct WheelDriveControls
{
    float throttle = 0.0f;
    float yaw = 0.0f;
    float brake = 0.0f;
    float handbrake = 0.0f;
    uint8_t flags = 0; // bit 2 boost, bit 3 crawl
};

struct WheelDriveStep
{
    float speed = 0.0f;       // m/s
    float signedSpeed = 0.0f; // its sign picks forward or reverse strength
    bool applyResistance = true;
    bool useGearbox = true;
    int32_t vehicleMode = 4; // torque is handed out only in mode 4
    float dt = 1.0f / 30.0f;
    LinearTransform bodyTransform{};
    Vec4 bodyAngularVelocity{};
    float bodyMass = 0.0f;
    bool bodyStaticOrInactive = false;
    WheelDriveControls controls;
    const VehicleInputFilter* input = nullptr; // for the boost; none gives no boost step
    WheelDriveGearbox* gearbox = nullptr;
    WheelDriveEngine* const* engines = nullptr;
    uint32_t engineCount = 0;
    DynamicWheelPhysics* const* wheels = nullptr;
    uint32_t wheelCount = 0;
    WheelDifferential* const* differentials = nullptr;
    uint32_t differentialCount = 0;

    // Outputs.
    int32_t contacts = 0;
    bool torqueApplied = false;
};

void runWheelDriveStep(WheelDriveStep& step);

// The spin limiter of one wheel (AdjustWheelRotation): scale a is 1.0 at the call.
void limitWheelSpin(float a, DynamicWheelPhysics& wheel, const WheelDriveGearbox& gearbox,
                    float dt);

} // namespace km
