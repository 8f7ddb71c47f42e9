// The race car's wheel: no rotation body; it integrates its own spin angle (one 1/30 s step per
// setSpinVelocity), smooths its own steering (0.2 of the new value per call) and keeps copies of
// the tuning values it needs. The race car's physics job reads and writes it through the
// operations below: ray start, effect point, contact frame and the followed point.
#pragma once

#include "Engine/Physics/VehicleWheels/WheelPhysics.h"

namespace km
{

class MaterialPropertyPhysicsData;

class alignas(16) RaceWheelPhysics : public WheelPhysics
{
public:
    // Null when the allocation fails or config is null.
    static RaceWheelPhysics* create(Allocator& allocator, const WheelConfigData* config,
                                    WheelOwner* owner, const Vec4& attachPoint);
    static void destroy(RaceWheelPhysics* wheel);

    RaceWheelPhysics(Allocator& allocator, const WheelConfigData& config, WheelOwner* owner,
                     const Vec4& attachPoint);
    ~RaceWheelPhysics() override = default;
    RaceWheelPhysics(const RaceWheelPhysics&) = delete;
    RaceWheelPhysics& operator=(const RaceWheelPhysics&) = delete;

    // ---- Operations of the race car's job -------------------------------------------------------
    void attachToVehicle(VehiclePhysicsObject* vehicle) { m_vehicle = vehicle; }
    void resetWheel();
    void setVehicleFrame(const LinearTransform& transform, const Quat& rotation);
    void advanceSpin(float omega, float dt);
    void setRayStart(const Vec4& point);
    void setMaterialIndex(int32_t index);
    // Height of the ray start above the contact along the body's up axis, never below 0.
    float heightAboveContact() const;
    void setEffectPoint(const Vec4& point);
    void startFollow();
    // The followed point projected onto the line through base along direction, blended with
    // base; base itself (and following stops) when not following or blend is tiny.
    Vec4 followPoint(float blend, const Vec4& base, const Vec4& direction);
    float frictionModifier() const;
    float resistance() const;
    float rugosityAmplitude() const;
    float rugosityFrequency() const;
    void snapshotContact();
    void updateContactFrame(const LinearTransform& vehicleWorld);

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
    const LinearTransform& computeLocalTransform() override { return m_localSteering; }
    const LinearTransform& getLocalTransform() override { return m_contactFrame; }
    void updateTransform(LinearTransform& transform) override;
    void setSteering(float value, bool immediate) override;
    float getSteering() const override { return m_smoothedSteering; }
    void setSpinVelocity(float omega) override;
    float getSpinVelocity() const override { return m_spinVelocity; }
    void setSpinAngle(float angle) override;
    float getSpinAngle() const override;
    void setGroundContact(int32_t value) override { m_groundContact = value; }
    int32_t getGroundContact() const override { return m_groundContact; }
    const MaterialContainerPair* getContactMaterial() const override { return m_material; }
    float getSlipAngle() const override { return 0.0f; }
    float getSlipRatio() const override { return 0.0f; }
    float getCompression() const override;
    void setInContact(bool inContact) override { m_flags = inContact ? 1 : 0; }
    bool isInContact() const override { return (m_flags & 1) != 0; }
    void setContactPosition(const Vec4& position) override { m_contactPosition = position; }
    Vec4 getContactPosition() const override { return m_contactPosition; }
    void setContactNormal(const Vec4& normal) override { m_contactNormal = normal; }
    Vec4 getContactNormal() const override { return m_contactNormal; }
    Vec4 getSuspensionForceVector() const override { return Vec4{}; }
    int32_t getIndexA() const override { return 0; }
    int32_t getIndexB() const override { return 0; }
    void getSuspensionRay(Vec4& top, Vec4& bottom) const override
    {
        getSuspensionRayScaled(1.0f, top, bottom);
    }
    void getSuspensionRayScaled(float scale, Vec4& top, Vec4& bottom) const override;
    // The vehicle dynamics' cast; this class has none of its own and finds no hit.
    bool castSuspensionRay(const Vec4& from, const Vec4& to, RayCastHit& hit) override;
    void applySuspensionHit(const Vec4& from, const Vec4& to, const RayCastHit& hit) override;
    void setTrackPoints(const Vec4& a, const Vec4& b, int32_t word) override;
    bool hasTrackPoints() const override { return m_trackPointsValid != 0; }
    Vec4 getEffectPoint() const override { return m_effectPoint; }

    float wheelHeight() const { return m_wheelHeight; }
    float springLength() const { return m_springLength; }
    const Vec4& rayStart() const { return m_rayStart; }
    const Vec4& attachPoint() const { return m_attachPoint; }
    const Quat& spinRotation() const { return m_spinRotation; }
    const Vec4& previousContactNormal() const { return m_previousNormal; }
    const Vec4& previousContactPosition() const { return m_previousPosition; }
    uint8_t previousInContact() const { return m_previousInContact; }
    bool isFollowing() const { return m_followActive != 0; }
    uint8_t fullSuspensionForce() const { return m_fullSuspensionForce; }

    // Written by the vehicle dynamics.
    const MaterialPropertyPhysicsData* contactProperty = nullptr;
    float rayRadius = 0.0f;
    float lowOffset = 0.0f;
    float capOffset = 0.0f;

private:
    friend class RaceWheelState;
    LinearTransform bodyTransform() const;
    Vec4 contactPositionAt(float height) const;
    Quat halfVehicleRotation() const;

    LinearTransform m_vehicleTransform{};
    Quat m_vehicleRotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 m_steeringAngles{};
    Vec4 m_contactNormal{};
    Vec4 m_contactPosition{};
    Quat m_steeringRotation{0.0f, 0.0f, 0.0f, 1.0f};
    Quat m_spinRotation{0.0f, 0.0f, 0.0f, 1.0f};
    float m_spinVelocity = 0.0f;
    float m_spinAngle = 0.0f;
    float m_smoothedSteering = 0.0f;
    Allocator* m_allocator;
    VehiclePhysicsObject* m_vehicle = nullptr;
    WheelOwner* m_owner;
    const WheelConfigData* m_config;
    Vec4 m_previousPosition{};
    Vec4 m_previousNormal{0.0f, 1.0f, 0.0f, 0.0f};
    uint8_t m_previousInContact = 0;
    int32_t m_groundContact = 0;
    const MaterialContainerPair* m_material = nullptr;
    float m_springLength = 0.0f;
    uint8_t m_flags = 0;
    Vec4 m_attachPoint{};
    float m_wheelHeight = 0.0f;
    LinearTransform m_localSteering{};
    LinearTransform m_contactFrame{};
    Vec4 m_rayStart{};
    Vec4 m_effectPoint{};
    Vec4 m_followedPoint{};
    float m_attachOffsetY;
    float m_radius;
    float m_springLengthTuning;
    float m_travelLowerLimit;
    int32_t m_rotationIndex;
    int32_t m_steeringIndex;
    int32_t m_trackWord = 0;
    Vec4 m_trackPoints[2]{};
    uint8_t m_trackPointsValid = 0;
    uint8_t m_effectPointSet = 0;
    uint8_t m_followActive = 0;
    uint8_t m_followArmed = 0;
    uint8_t m_fullSuspensionForce = 1;
};

class alignas(16) RaceWheelState final : public WheelState
{
public:
    void assign(const WheelState& other) override;
    void makeUpdate(WheelUpdate& update) const override;

    Vec4 contactNormal{};
    int32_t groundContact = 0;
    int32_t materialIndex = -1;
    float spinAngle = 0.0f;
    Quat spinRotation{0.0f, 0.0f, 0.0f, 1.0f};
    float steering = 0.0f;
    float wheelHeight = 0.0f;
    float spinVelocity = 0.0f;
    uint8_t flags = 0; // bit 0: in contact
    Vec4 rayStart{};
    Vec4 effectPoint{};
};

} // namespace km
