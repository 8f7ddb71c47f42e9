// The wheels of a vehicle. Every wheel answers the `WheelPhysics` interface that the vehicle
// dynamics drive each step: the suspension ray and its hit, spring length and contact, steering
// and spin, slips, the local transform for drawing and the replicated snapshots.
// `DynamicWheelPhysics` spins on a simulated rotation body of the vehicle.
//
// Positions are in the vehicle body's frame (y up) unless said otherwise. L is the spring
// length, A its attach offset, V its visual clip offset and R the wheel radius: with no hit the
// spring is fully extended (spring length L), at the top of the ray fully compressed (0).
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/VehicleWheels/VehicleServices.h"

#include <cstdint>

namespace Platform::Physics
{
class Phantom;
class Shape;
} // namespace Platform::Physics

namespace km
{

class Allocator;
class BitStreamReader;
class BitStreamWriter;
class PhysicsSettings;
class WheelDriveEngine;
struct RayCastHit;

// A running mean over the last max-count samples; the oldest weight leaves as a new one comes.
struct WheelStateAverager
{
    int32_t maxCount = 0;
    uint32_t count = 0;
    float sum = 0.0f;

    void add(float x);
    float mean() const { return sum / static_cast<float>(count > 1 ? count : 1); }
    void clear()
    {
        count = 0;
        sum = 0.0f;
    }
};

// What a received snapshot changes on a wheel (applyUpdate).
struct alignas(16) WheelUpdate
{
    Vec4 contactNormal{};
    int32_t inContact = 0;
    int32_t groundContact = 0;
    float steeringTarget = 0.0f;
    float spinVelocity = 0.0f;
    float wheelHeight = 0.0f;
    float springLength = 0.0f;
    int32_t materialIndex = -1;
};

// The drawing pose that interpolate fills.
struct alignas(16) WheelPose
{
    LinearTransform transform{};
    Vec4 contactNormal{};
    Vec4 contactPosition{};
    int32_t inContact = 0;
    int32_t groundContact = 0;
    int32_t materialIndex = -1;
};

// A replicated wheel snapshot.
class WheelState
{
public:
    virtual ~WheelState() = default;
    // Copies every replicated field of another snapshot of the same class.
    virtual void assign(const WheelState& other) = 0;
    virtual void makeUpdate(WheelUpdate& update) const = 0;
};

// The PhysicsSettings the wheels read (`EnableClientWheelRaycasts`): found by type through the
// settings manager on first use and kept. setWheelPhysicsSettings replaces the kept pointer;
// null makes the next use look it up again.
const PhysicsSettings* wheelPhysicsSettings();
void setWheelPhysicsSettings(const PhysicsSettings* settings);
bool clientWheelRaycastsEnabled();

class WheelPhysics
{
public:
    virtual ~WheelPhysics() = default;
    virtual void setFullSuspensionForce(uint8_t full) = 0;
    virtual WheelState* constructState(void* memory, uint32_t* sizeOut) const = 0;
    virtual WheelState* createState() const = 0;
    virtual void applyState(const WheelState& state) = 0;
    virtual void getState(WheelState& state) const = 0;
    virtual void writeState(BitStreamWriter& writer, uint32_t slot, const WheelState& state,
                            const WheelState* baseline, uint32_t mode) const = 0;
    // False when the stream ran out or a value was refused; the snapshot keeps what was read.
    virtual bool readState(BitStreamReader& reader, uint32_t slot, WheelState& state,
                           const WheelState* baseline, uint32_t mode) const = 0;
    virtual void applyUpdate(const WheelUpdate& update) = 0;
    virtual void interpolate(WheelPose* out, const WheelState& a, const WheelState& b, float t) = 0;
    virtual void setAttachPoint(const Vec4& point) = 0;
    virtual void setWheelPosition(const Vec4& position) = 0;
    virtual const LinearTransform& computeLocalTransform() = 0;
    virtual const LinearTransform& getLocalTransform() = 0;
    virtual void updateTransform(LinearTransform& transform) = 0;
    virtual void setSteering(float value, bool immediate) = 0;
    virtual float getSteering() const = 0;
    virtual void setSpinVelocity(float value) = 0;
    virtual float getSpinVelocity() const = 0;
    virtual void setSpinAngle(float angle) = 0;
    virtual float getSpinAngle() const = 0;
    virtual void setGroundContact(int32_t value) = 0;
    virtual int32_t getGroundContact() const = 0;
    virtual const MaterialContainerPair* getContactMaterial() const = 0;
    virtual float getSlipAngle() const = 0;
    virtual float getSlipRatio() const = 0;
    virtual float getCompression() const = 0;
    virtual void setInContact(bool inContact) = 0;
    virtual bool isInContact() const = 0;
    virtual void setContactPosition(const Vec4& position) = 0;
    virtual Vec4 getContactPosition() const = 0;
    virtual void setContactNormal(const Vec4& normal) = 0;
    virtual Vec4 getContactNormal() const = 0;
    virtual Vec4 getSuspensionForceVector() const = 0;
    virtual int32_t getIndexA() const = 0;
    virtual int32_t getIndexB() const = 0;
    virtual void getSuspensionRay(Vec4& top, Vec4& bottom) const = 0;
    virtual void getSuspensionRayScaled(float scale, Vec4& top, Vec4& bottom) const = 0;
    // Supplied by the vehicle dynamics: true with the nearest valid hit.
    virtual bool castSuspensionRay(const Vec4& from, const Vec4& to, RayCastHit& hit) = 0;
    virtual void applySuspensionHit(const Vec4& from, const Vec4& to, const RayCastHit& hit) = 0;
    virtual void setTrackPoints(const Vec4& a, const Vec4& b, int32_t value) = 0;
    virtual bool hasTrackPoints() const = 0;
    virtual Vec4 getEffectPoint() const = 0;
};

class DynamicWheelState;

class alignas(16) DynamicWheelPhysics : public WheelPhysics
{
public:
    static constexpr int32_t kAngleAveragerCount = 3;
    static constexpr int32_t kSlipRatioAveragerCount = 5;

    // Null when the allocation fails or config is null.
    static DynamicWheelPhysics* create(Allocator& allocator, const WheelConfigData* config,
                                       WheelOwner* owner, const Vec4& attachPoint);
    static void destroy(DynamicWheelPhysics* wheel);

    DynamicWheelPhysics(Allocator& allocator, const WheelConfigData& config, WheelOwner* owner,
                        const Vec4& attachPoint);
    ~DynamicWheelPhysics() override;
    DynamicWheelPhysics(const DynamicWheelPhysics&) = delete;
    DynamicWheelPhysics& operator=(const DynamicWheelPhysics&) = delete;

    void attachToVehicle(VehiclePhysicsObject* vehicle);
    void resetWheel();
    void computeSpinFreeTransform(LinearTransform& out) const;
    Vec4 contactPositionAt(float height) const;

    // ---- WheelPhysics ---------------------------------------------------------------------------
    void setFullSuspensionForce(uint8_t full) override { m_fullSuspensionForce = full; }
    WheelState* constructState(void* memory, uint32_t* sizeOut) const override;
    WheelState* createState() const override;
    void applyState(const WheelState& state) override;
    void getState(WheelState& state) const override;
    void writeState(BitStreamWriter& writer, uint32_t slot, const WheelState& state,
                    const WheelState* baseline, uint32_t mode) const override;
    bool readState(BitStreamReader& reader, uint32_t slot, WheelState& state,
                   const WheelState* baseline, uint32_t mode) const override;
    void applyUpdate(const WheelUpdate& update) override;
    void interpolate(WheelPose* out, const WheelState& a, const WheelState& b, float t) override;
    void setAttachPoint(const Vec4& point) override { m_attachPoint = point; }
    void setWheelPosition(const Vec4& position) override { m_wheelHeight = position.y; }
    const LinearTransform& computeLocalTransform() override;
    const LinearTransform& getLocalTransform() override { return computeLocalTransform(); }
    void updateTransform(LinearTransform&) override {}
    void setSteering(float value, bool immediate) override;
    float getSteering() const override;
    void setSpinVelocity(float value) override;
    float getSpinVelocity() const override;
    void setSpinAngle(float angle) override;
    float getSpinAngle() const override;
    void setGroundContact(int32_t value) override { m_groundContact = value; }
    int32_t getGroundContact() const override { return m_groundContact; }
    const MaterialContainerPair* getContactMaterial() const override { return m_material; }
    float getSlipAngle() const override;
    float getSlipRatio() const override;
    float getCompression() const override;
    void setInContact(bool inContact) override;
    bool isInContact() const override { return (m_flags & kFlagInContact) != 0; }
    void setContactPosition(const Vec4& position) override { m_contactPosition = position; }
    Vec4 getContactPosition() const override { return m_contactPosition; }
    void setContactNormal(const Vec4& normal) override { m_contactNormal = normal; }
    Vec4 getContactNormal() const override { return m_contactNormal; }
    Vec4 getSuspensionForceVector() const override;
    int32_t getIndexA() const override { return m_indexA; }
    int32_t getIndexB() const override { return m_indexB; }
    void getSuspensionRay(Vec4& top, Vec4& bottom) const override;
    void getSuspensionRayScaled(float, Vec4& top, Vec4& bottom) const override
    {
        getSuspensionRay(top, bottom);
    }
    // The vehicle dynamics' cast; this class has none of its own and finds no hit.
    bool castSuspensionRay(const Vec4& from, const Vec4& to, RayCastHit& hit) override;
    void applySuspensionHit(const Vec4& from, const Vec4& to, const RayCastHit& hit) override;
    void setTrackPoints(const Vec4&, const Vec4&, int32_t) override {}
    bool hasTrackPoints() const override { return false; }
    Vec4 getEffectPoint() const override { return getContactPosition(); }

    // Slip values: clamped to [-pi, pi] and [-200, 200], then averaged (or stored without an
    // averager).
    void addSlipAngle(float angle);
    void addSlipRatio(float ratio);

    // ---- Fields the vehicle dynamics and the drive step read and write --------------------------
    static constexpr uint8_t kFlagCreated = 1;
    static constexpr uint8_t kFlagInContact = 2;
    static constexpr uint8_t kFlagBelowReference = 4;

    const WheelConfigData& config() const { return *m_config; }
    RotationBody* rotationBody() const { return m_rotationBody; }
    VehiclePhysicsObject* vehicle() const { return m_vehicle; }
    WheelOwner* owner() const { return m_owner; }
    Allocator& allocator() const { return *m_allocator; }
    const WheelStateAverager* angleAverager() const { return m_angleAverager; }
    const WheelStateAverager* slipRatioAverager() const { return m_slipRatioAverager; }
    Platform::Physics::Phantom* spherePhantom() const { return m_phantom; }
    float springLength() const { return m_springLength; }
    float wheelHeight() const { return m_wheelHeight; }
    const Vec4& attachPoint() const { return m_attachPoint; }
    uint8_t flags() const { return m_flags; }
    uint8_t fullSuspensionForce() const { return m_fullSuspensionForce; }

    Vec4 forwardAxis{};
    Vec4 rightAxis{};
    Vec4 motionA{};
    Vec4 motionB{};
    WheelDriveEngine* engine = nullptr; // the engine driving the wheel, set by the vehicle dynamics
    // An object the wheel owns (an Ackermann device): destroyed and freed with the wheel.
    struct AuxiliaryObject
    {
        virtual ~AuxiliaryObject() = default;
        // The bytes of the block it was allocated in from the wheel's allocator.
        virtual uint32_t allocationSize() const = 0;
    };
    AuxiliaryObject* auxiliary = nullptr;
    float torqueShare = 1.0f;
    float driveTorque = 0.0f;
    float resistanceTorque = 0.0f;
    float stepValue = 0.0f;
    float slipAngle = 0.0f;
    float directionCosine = 0.0f;
    float slipRatio = 0.0f;
    float longitudinalSpeed = 0.0f;
    float lateralSpeed = 0.0f;
    float longitudinalSpeedCopy = 0.0f;
    float suspensionForce = 0.0f;
    uint8_t suppressSuspensionForce = 0;
    Vec4 tyreForce{};
    Vec4 secondForce{};
    int32_t m_indexA = 0;
    int32_t m_indexB = -1;
    float trackedSteeringTorque = 0.0f; // replicated

private:
    friend class DynamicWheelState;
    void setSteeringRotation(float value);

    Vec4 m_steeringAngles{};
    Vec4 m_contactNormal{};
    Vec4 m_contactPosition{};
    Quat m_steeringRotation{0.0f, 0.0f, 0.0f, 1.0f};
    Allocator* m_allocator;
    VehiclePhysicsObject* m_vehicle = nullptr;
    WheelOwner* m_owner;
    RotationBody* m_rotationBody = nullptr;
    const WheelConfigData* m_config;
    RotationBodyData* m_ownRotationData = nullptr; // made by the wheel when the config has none
    int32_t m_groundContact = 0;
    const MaterialContainerPair* m_material = nullptr;
    float m_springLength = 0.0f;
    uint8_t m_flags = kFlagCreated;
    Vec4 m_attachPoint{};
    float m_wheelHeight = 0.0f;
    LinearTransform m_localTransform{};
    Platform::Physics::Phantom* m_phantom = nullptr;
    Platform::Physics::World* m_phantomWorld = nullptr;
    // The user-data record the sphere phantom carries: kind 8 marks a wheel.
    uint32_t m_collisionWords[3] = {};
    uint32_t m_collisionKind = 8;
    WheelStateAverager* m_angleAverager = nullptr;
    WheelStateAverager* m_slipRatioAverager = nullptr;
    uint8_t m_fullSuspensionForce = 1;
};

} // namespace km
