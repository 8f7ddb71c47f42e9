// What the vehicle dynamics use to turn suspension casts into wheel contacts: hit validation
// and selection, the wheel contact records registered with dynamic bodies the wheel touches,
// the slip updates, the extra off-ground gravity and the wheel force sum.
//
// Body flags below are the physics flags word of the body's body-info record (0 without one):
// bit 19 and bit 26 mark bodies wheels do not stand on, the motion class 4 (bits 4-7) bodies
// keyed on the client, kind 4 (bits 0-3) the terrain.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Math/MathTypes.h"
#include "Platform/Physics/PhysicsKit.h"

#include <cstdint>

namespace Platform::Physics
{
class Body;
struct RayHit;
} // namespace Platform::Physics

namespace km
{

class DynamicWheelPhysics;
class WheelPhysics;
class PhysicsBodyOwner;
class PhysicsEntity;
class VehiclePhysicsObject;
struct RayCastHit;

constexpr uint32_t kWheelSkipBodyFlag = 1u << 26;
constexpr uint32_t kWheelIgnoreBodyFlag = 1u << 19;
constexpr uint32_t kWheelNoSpeedVehicleFlag = 1u << 29;

// A candidate hit of a suspension cast; sorted by fraction before use.
struct alignas(16) WheelCandidateHit
{
    float fraction = 1.0f;
    Vec4 normal{};
    uint32_t materialWord = 0;
    uint32_t partWord = 0;
    Platform::Physics::Body* body = nullptr;
    uint8_t suppressContact = 0; // set for bodies whose filter flags are 13, or on request
};

// Ascending by fraction; equal fractions keep no particular order.
void sortWheelCandidateHits(WheelCandidateHit* hits, uint32_t count);

// One wheel touching one body.
struct alignas(16) WheelContactRecord
{
    PhysicsBodyOwner* bodyOwner = nullptr;
    Vec4 point{}; // w: the relative normal speed
    Vec4 normal{};
    uint32_t word = 0;
    PhysicsEntity* vehicleEntity = nullptr;
    int32_t minusOne = -1;
    uintptr_t materialPair = 0;
    Platform::Physics::Body* body = nullptr;
    uint32_t materialWord = 0;
    uint32_t partWord = 0;
};

// The contact records of a vehicle: the next free record (null when full), and whether the
// list wants no relative speed.
class WheelContactList
{
public:
    virtual ~WheelContactList() = default;
    virtual WheelContactRecord* nextFree() = 0;
    virtual bool wantsNoSpeed() const = 0;
};

// The three components valid floats and the squared length strictly within (0.9801, 1.0201).
bool isValidContactNormal(const Vec4& normal);

// The physics flags of the body's body-info record; 0 without one.
uint32_t wheelBodyFlags(const Platform::Physics::Body* body);

// Fills the next record of the list (nothing when it is full); false when it was full.
bool addWheelContact(WheelContactList& list, const VehiclePhysicsObject& vehicle,
                     uintptr_t materialPair, PhysicsBodyOwner* owner, Platform::Physics::Body* body,
                     uint32_t materialWord, uint32_t partWord, const Vec4& point,
                     const Vec4& normal);

// The first usable kit hit as a hit record; with none, the record means no hit (position to,
// fraction 1, no entity). Answers whether a hit was found.
bool selectFirstHit(const Platform::Physics::RayHit* hits, uint32_t count, const Vec4& from,
                    const Vec4& to, RayCastHit& out);
// The same over at most five hits, registering a contact for every hit with a valid normal on
// a body that is not terrain (unless noContact) before it is tested for skipping.
bool selectFirstHitAndRegister(WheelContactList& list, const VehiclePhysicsObject& vehicle,
                               uintptr_t materialPair, const Platform::Physics::RayHit* hits,
                               uint32_t count, const Vec4& from, const Vec4& to, RayCastHit& out,
                               bool noContact);

// Slip angle atan(vLat / |vLong|) (divisor 10 at |vLong| <= 2) and the direction cosine
// dot(a, b); slip ratio (spin x radius - vLong) / |vLong| (divisor 10 at |vLong| <= 2).
void updateSlipAngle(DynamicWheelPhysics& wheel, float vLong, float vLat, const Vec4& a,
                     const Vec4& b);
void updateSlipRatio(DynamicWheelPhysics& wheel, float vLong);

// The extra gravity of a wheel off the ground, (OffGroundGravityModifier - 1) x weight at the
// wheel's point, only for wheels more than 1 m from the centre along z. Answers whether a force
// was applied.
bool applyOffGroundGravity(DynamicWheelPhysics& wheel, float dt, const Vec4& point,
                           const LinearTransform& transform);

// Tyre force plus the suspension force along the body's up axis (none when suppressed).
Vec4 getWheelForce(const DynamicWheelPhysics& wheel);

// Hands the scalar and a vector holding value on the wheel's rotation axis (others zero) to its
// owner's rotation-body operation. Nothing without a rotation body, an owner or a valid axis.
// Answers whether it was handed on.
bool setAxisSpin(DynamicWheelPhysics& wheel, float value, float scalar);

// The closest-point collector of one wheel's suspension cast. The vehicle dynamics derive it and
// decide what a point means (addPoint); this part holds what every such cast starts from: the
// wheel, the caller's query, the cast direction, two values and a word, no early-out yet
// (the largest float), no best hit, and the three arrays the points are gathered in, which are
// freed with the collector.
class WheelCastCollector : public Platform::Physics::PointCollector
{
public:
    WheelCastCollector(WheelPhysics* wheel, const void* query, const Vec4& direction, float first,
                       float second, uint32_t word);
    ~WheelCastCollector() override = default;

    // Back to the state right after construction (the arrays emptied, their blocks kept), for
    // the next cast with the same wheel and query.
    void reset();

    WheelPhysics* wheel() const { return m_wheel; }
    const void* query() const { return m_query; }
    const Vec4& direction() const { return m_direction; }
    float firstValue() const { return m_first; }
    float secondValue() const { return m_second; }
    uint32_t word() const { return m_word; }

    // Points farther than this are of no interest to the cast.
    float earlyOutDistance = 3.40282347e38f;
    // The hit kept so far: its fraction (the largest float for none) and its material and part
    // words (-1 for none), and the hit itself.
    float bestFraction = 3.40282347e38f;
    int32_t bestMaterialWord = -1;
    int32_t bestPartWord = -1;
    WheelCandidateHit bestHit{};

    Array<WheelCandidateHit> candidates;
    Array<Platform::Physics::ClosestPoint> points;
    Array<Platform::Physics::Body*> bodies;

private:
    WheelPhysics* m_wheel;
    const void* m_query;
    Vec4 m_direction;
    float m_first;
    float m_second;
    uint32_t m_word;
};

} // namespace km
