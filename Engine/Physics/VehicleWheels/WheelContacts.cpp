// Wheel hits, contacts and slips; see WheelContacts.h.
#include "Engine/Physics/VehicleWheels/WheelContacts.h"

#include "Engine/Core/Math/Scalar.h"
#include "Engine/Physics/Entities/MovingBodies.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"
#include "Engine/Physics/VehicleWheels/WheelPhysics.h"
#include "Engine/Physics/VehicleWheels/detail/WheelMath.h"
#include "Engine/Physics/World/PhysicsBodyInfo.h"
#include "Engine/Physics/World/PhysicsQueries.h"
#include "Platform/Physics/PhysicsKit.h"

#include <algorithm>
#include <cmath>

namespace km
{

using namespace wheel;

namespace
{

constexpr uint32_t kMaxRegisteredHits = 5;
constexpr float kWorldGravityY = -9.8f;

bool skipsWheel(uint32_t flags)
{
    return (flags & kWheelSkipBodyFlag) != 0 ||
           ((flags & PhysicsFlag_MotionMask) >> PhysicsFlag_MotionShift) == 4;
}

void noHit(const Vec4& to, RayCastHit& out)
{
    out.position = to;
    out.fraction = 1.0f;
    out.entity = nullptr;
}

} // namespace

// ---- Vehicle defaults through the physics entity ------------------------------------------------

Vec4 VehiclePhysicsObject::getBodyLinearVelocity() const
{
    const PhysicsEntity* entity = getPhysicsEntity();
    const Vec4* v = entity ? entity->getLinearVelocity(true) : nullptr;
    return v ? *v : Vec4{};
}

Vec4 VehiclePhysicsObject::getBodyAngularVelocity() const
{
    const PhysicsEntity* entity = getPhysicsEntity();
    const Vec4* v = entity ? entity->getAngularVelocity(true) : nullptr;
    return v ? *v : Vec4{};
}

float VehiclePhysicsObject::getBodyMass() const
{
    const PhysicsEntity* entity = getPhysicsEntity();
    return entity ? entity->getMass() : 0.0f;
}

uint32_t VehiclePhysicsObject::getBodyFlags() const
{
    const PhysicsEntity* entity = getPhysicsEntity();
    return entity ? entity->physicsFlags() : 0u;
}

float VehiclePhysicsObject::getWorldGravityY() const
{
    return kWorldGravityY;
}

void VehiclePhysicsObject::applyBodyForceAtPoint(const Vec4& force, const Vec4& point, float dt)
{
    if (PhysicsEntity* entity = getPhysicsEntity())
        entity->applyPointImpulse(scale(force, dt), point);
}

// ---- Hits ---------------------------------------------------------------------------------------

void sortWheelCandidateHits(WheelCandidateHit* hits, uint32_t count)
{
    if (!hits || count < 2)
        return;
    std::sort(hits, hits + count,
              [](const WheelCandidateHit& a, const WheelCandidateHit& b)
              { return a.fraction < b.fraction; });
}

bool isValidContactNormal(const Vec4& n)
{
    if (!isValidFloat(n.x) || !isValidFloat(n.y) || !isValidFloat(n.z))
        return false;
    const float l2 = n.x * n.x + n.y * n.y + n.z * n.z;
    return l2 > 0.9801f && l2 < 1.0201f;
}

uint32_t wheelBodyFlags(const Platform::Physics::Body* body)
{
    const PhysicsEntityBodyInfo* info = bodyInfoOf(body);
    return info ? info->m_physicsFlags : 0u;
}

bool addWheelContact(WheelContactList& list, const VehiclePhysicsObject& vehicle,
                     uintptr_t materialPair, PhysicsBodyOwner* owner, Platform::Physics::Body* body,
                     uint32_t materialWord, uint32_t partWord, const Vec4& point,
                     const Vec4& normal)
{
    WheelContactRecord* record = list.nextFree();
    if (!record)
        return false;
    const Vec4 vehicleVelocity = vehicle.getBodyLinearVelocity();
    float speed = 0.0f;
    if ((wheelBodyFlags(body) & kWheelSkipBodyFlag) == 0)
    {
        float bodyVelocity[3] = {0.0f, 0.0f, 0.0f};
        if (body)
            body->linearVelocity(bodyVelocity);
        speed = dot(vehicleVelocity, normal) +
                dot(v4(bodyVelocity[0], bodyVelocity[1], bodyVelocity[2]), normal);
    }
    else if (!list.wantsNoSpeed() && (vehicle.getBodyFlags() & kWheelNoSpeedVehicleFlag) == 0)
    {
        speed = length(vehicleVelocity);
    }
    record->bodyOwner = owner;
    record->point = Vec4{point.x, point.y, point.z, speed};
    record->normal = normal;
    record->word = 0;
    record->vehicleEntity = vehicle.getPhysicsEntity();
    record->minusOne = -1;
    record->materialPair = materialPair;
    record->body = body;
    record->materialWord = materialWord;
    record->partWord = partWord;
    return true;
}

namespace
{

bool selectHits(WheelContactList* list, const VehiclePhysicsObject* vehicle, uintptr_t materialPair,
                const Platform::Physics::RayHit* hits, uint32_t count, const Vec4& from,
                const Vec4& to, RayCastHit& out, bool noContact)
{
    for (uint32_t i = 0; hits && i < count; ++i)
    {
        const Platform::Physics::RayHit& kitHit = hits[i];
        if (!kitHit.body)
            continue;
        RayCastHit hit;
        hit.setFromHavokHit(&kitHit, from, to);
        if (!hit.entity)
            continue;
        const uint32_t flags = wheelBodyFlags(kitHit.body);
        if ((flags & kWheelIgnoreBodyFlag) != 0 || !isValidContactNormal(hit.normal))
            continue;
        if (list && vehicle && !noContact && (flags & PhysicsFlag_KindMask) != PhysicsKind_Terrain)
            addWheelContact(*list, *vehicle, materialPair, hit.entity, kitHit.body,
                            static_cast<uint32_t>(hit.material), static_cast<uint32_t>(hit.partIdA),
                            hit.position, hit.normal);
        if (skipsWheel(flags))
            continue;
        out = hit;
        return true;
    }
    noHit(to, out);
    return false;
}

} // namespace

bool selectFirstHit(const Platform::Physics::RayHit* hits, uint32_t count, const Vec4& from,
                    const Vec4& to, RayCastHit& out)
{
    return selectHits(nullptr, nullptr, 0, hits, count, from, to, out, true);
}

bool selectFirstHitAndRegister(WheelContactList& list, const VehiclePhysicsObject& vehicle,
                               uintptr_t materialPair, const Platform::Physics::RayHit* hits,
                               uint32_t count, const Vec4& from, const Vec4& to, RayCastHit& out,
                               bool noContact)
{
    return selectHits(&list, &vehicle, materialPair, hits,
                      count < kMaxRegisteredHits ? count : kMaxRegisteredHits, from, to, out,
                      noContact);
}

// ---- Slips, gravity and forces ------------------------------------------------------------------

void updateSlipAngle(DynamicWheelPhysics& wheel, float vLong, float vLat, const Vec4& a,
                     const Vec4& b)
{
    const float x = std::fabs(vLong) > 2.0f ? vLat / std::fabs(vLong) : vLat / 10.0f;
    wheel.addSlipAngle(std::atan(x));
    wheel.directionCosine = clampf(dot(a, b), -1.0f, 1.0f);
}

void updateSlipRatio(DynamicWheelPhysics& wheel, float vLong)
{
    const float e = wheel.getSpinVelocity() * wheel.config().radius - vLong;
    wheel.addSlipRatio(std::fabs(vLong) > 2.0f ? e / std::fabs(vLong) : e / 10.0f);
}

bool applyOffGroundGravity(DynamicWheelPhysics& wheel, float dt, const Vec4& point,
                           const LinearTransform& transform)
{
    const float modifier = wheel.config().offGroundGravityModifier;
    VehiclePhysicsObject* vehicle = wheel.vehicle();
    if (modifier == 1.0f || !vehicle || !vehicle->isOffGroundGravityActive() ||
        vehicle->isOffGroundGravitySuppressed() || std::fabs(wheel.attachPoint().z) <= 1.0f)
        return false;
    const float fy = vehicle->getWorldGravityY() * vehicle->getBodyMass() * (modifier - 1.0f);
    vehicle->applyBodyForceAtPoint(v4(0.0f, fy, 0.0f), transformPoint(transform, point), dt);
    return true;
}

Vec4 getWheelForce(const DynamicWheelPhysics& wheel)
{
    const LinearTransform t =
        wheel.vehicle() ? wheel.vehicle()->getBodyTransform() : LinearTransform::identity();
    const float s = wheel.suppressSuspensionForce ? 0.0f : wheel.suspensionForce;
    return add(wheel.tyreForce, scale(v4(t.up), s));
}

bool setAxisSpin(DynamicWheelPhysics& wheel, float value, float scalar)
{
    const int32_t axis = wheel.config().rotationDirectionIndex;
    if (!wheel.rotationBody() || !wheel.owner() || axis < 0 || axis > 2)
        return false;
    Vec4 v{};
    (&v.x)[axis] = value;
    wheel.owner()->setRotationBodyAxisSpin(*wheel.rotationBody(), scalar, v);
    return true;
}

WheelCastCollector::WheelCastCollector(WheelPhysics* wheel, const void* query,
                                       const Vec4& direction, float first, float second,
                                       uint32_t word)
    : m_wheel(wheel), m_query(query), m_direction(direction), m_first(first), m_second(second),
      m_word(word)
{
}

void WheelCastCollector::reset()
{
    earlyOutDistance = 3.40282347e38f;
    bestFraction = 3.40282347e38f;
    bestMaterialWord = -1;
    bestPartWord = -1;
    bestHit = WheelCandidateHit{};
    candidates.resize(0);
    points.resize(0);
    bodies.resize(0);
}

} // namespace km
