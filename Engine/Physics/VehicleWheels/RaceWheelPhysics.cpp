// The race car's wheel; see RaceWheelPhysics.h.
#include "Engine/Physics/VehicleWheels/RaceWheelPhysics.h"

#include "Engine/Core/Math/Quaternion.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/VehicleWheels/detail/WheelMath.h"
#include "Engine/Physics/World/PhysicsQueries.h"

#include <cmath>
#include <new>

namespace km
{

using namespace wheel;

namespace
{

constexpr float kPi = 3.14159265358979f;

} // namespace

RaceWheelPhysics* RaceWheelPhysics::create(Allocator& allocator, const WheelConfigData* config,
                                           WheelOwner* owner, const Vec4& attachPoint)
{
    if (!config)
        return nullptr;
    void* memory = allocator.allocDirect(sizeof(RaceWheelPhysics), 16);
    if (!memory)
        return nullptr;
    return new (memory) RaceWheelPhysics(allocator, *config, owner, attachPoint);
}

void RaceWheelPhysics::destroy(RaceWheelPhysics* wheel)
{
    if (!wheel)
        return;
    Allocator* allocator = wheel->m_allocator;
    wheel->~RaceWheelPhysics();
    allocator->freeRaw(wheel, sizeof(RaceWheelPhysics));
}

RaceWheelPhysics::RaceWheelPhysics(Allocator& allocator, const WheelConfigData& config,
                                   WheelOwner* owner, const Vec4& attachPoint)
    : m_allocator(&allocator), m_owner(owner), m_config(&config), m_attachPoint(attachPoint),
      m_attachOffsetY(config.spring.attachOffsetY), m_radius(config.radius),
      m_springLengthTuning(config.spring.length), m_travelLowerLimit(config.wheelTravelLowerLimit),
      m_rotationIndex(checkedAxisIndex(config.rotationDirectionIndex, "RotationDirectionIndex")),
      m_steeringIndex(checkedAxisIndex(config.steeringAngleIndex, "SteeringAngleIndex"))
{
    m_vehicleTransform = LinearTransform::identity();
    m_localSteering = LinearTransform::identity();
    m_contactFrame = LinearTransform::identity();
}

LinearTransform RaceWheelPhysics::bodyTransform() const
{
    return m_vehicle ? m_vehicle->getBodyTransform() : LinearTransform::identity();
}

Vec4 RaceWheelPhysics::contactPositionAt(float height) const
{
    return transformPoint(bodyTransform(), v4(m_attachPoint.x, height, m_attachPoint.z));
}

Quat RaceWheelPhysics::halfVehicleRotation() const
{
    Quat q = m_vehicleRotation;
    if (q.w < 0.0f)
        q = Quat{-q.x, -q.y, -q.z, -q.w};
    return Quat{0.5f * q.x, 0.5f * q.y, 0.5f * q.z, 0.5f * q.w + 0.5f};
}

void RaceWheelPhysics::resetWheel()
{
    m_vehicleTransform = LinearTransform::identity();
    m_vehicleRotation = m_steeringRotation = m_spinRotation = Quat{0.0f, 0.0f, 0.0f, 1.0f};
    m_steeringAngles = m_contactNormal = m_contactPosition = Vec4{};
    m_smoothedSteering = m_spinVelocity = m_spinAngle = 0.0f;
    m_groundContact = 0;
    m_material = nullptr;
    m_rayStart = m_effectPoint = Vec4{};
    m_trackWord = 0;
    m_trackPointsValid = m_effectPointSet = m_followActive = m_followArmed = 0;
    m_flags &= static_cast<uint8_t>(~1u);
    m_previousPosition = Vec4{};
    m_previousNormal = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    m_previousInContact = 0;
}

void RaceWheelPhysics::setVehicleFrame(const LinearTransform& transform, const Quat& rotation)
{
    m_vehicleTransform = transform;
    m_vehicleRotation = rotation;
}

void RaceWheelPhysics::advanceSpin(float omega, float dt)
{
    setSpinAngle(omega * dt + m_spinAngle);
    m_spinVelocity = omega;
}

void RaceWheelPhysics::setRayStart(const Vec4& point)
{
    m_rayStart = point;
    m_attachPoint.x = point.x;
    m_attachPoint.z = point.z;
}

void RaceWheelPhysics::setMaterialIndex(int32_t index)
{
    m_material = (index == -1 || !m_owner) ? nullptr : m_owner->materialAt(index);
}

float RaceWheelPhysics::heightAboveContact() const
{
    const LinearTransform t = bodyTransform();
    const float h = dot(sub(transformPoint(t, m_rayStart), m_contactPosition), v4(t.up));
    return std::fmax(h, 0.0f);
}

void RaceWheelPhysics::setEffectPoint(const Vec4& point)
{
    m_effectPoint = point;
    if (!m_effectPointSet && m_followArmed)
    {
        m_followedPoint = transformPoint(bodyTransform(), point);
        m_followActive = 1;
    }
    m_effectPointSet = 1;
}

void RaceWheelPhysics::startFollow()
{
    if (m_effectPointSet)
    {
        m_followedPoint = transformPoint(bodyTransform(), m_effectPoint);
        m_followActive = 1;
    }
    m_followArmed = 1;
}

Vec4 RaceWheelPhysics::followPoint(float blend, const Vec4& base, const Vec4& direction)
{
    if (!m_followActive || blend <= 1e-6f)
    {
        m_followActive = 0;
        return base;
    }
    const float dd = dot(direction, direction);
    if (dd > 0.0f)
        m_followedPoint =
            add(base, scale(direction, dot(sub(m_followedPoint, base), direction) / dd));
    else
        m_followedPoint = base;
    return add(scale(m_followedPoint, blend), scale(base, 1.0f - blend));
}

float RaceWheelPhysics::frictionModifier() const
{
    return contactProperty ? std::fmin(contactProperty->m_dynamicFrictionModifier, 1.0f) : 1.0f;
}

float RaceWheelPhysics::resistance() const
{
    return contactProperty ? contactProperty->m_resistance : 0.0f;
}

float RaceWheelPhysics::rugosityAmplitude() const
{
    return contactProperty ? contactProperty->m_rugosityAmplitude : 0.0f;
}

float RaceWheelPhysics::rugosityFrequency() const
{
    return contactProperty ? contactProperty->m_rugosityFrequency : 0.0f;
}

void RaceWheelPhysics::snapshotContact()
{
    m_previousNormal = m_contactNormal;
    m_previousPosition = m_contactPosition;
    m_previousInContact = static_cast<uint8_t>(m_flags & 1);
}

void RaceWheelPhysics::updateContactFrame(const LinearTransform& vehicleWorld)
{
    m_localSteering = rotationWithTranslation(m_steeringRotation,
                                              v4(m_attachPoint.x, m_wheelHeight, m_attachPoint.z));
    const Vec4 up = m_contactNormal;
    const Vec4 localRight = v4(m_localSteering.right);
    const Vec4 right = normalizedOrZero(sub(localRight, scale(up, dot(localRight, up))), 0.0f);
    const Vec4 forward = cross(up, right);
    const Vec4 r = rotateVector(vehicleWorld, right);
    const Vec4 u = rotateVector(vehicleWorld, up);
    const Vec4 f = rotateVector(vehicleWorld, forward);
    const Vec4 p = transformPoint(vehicleWorld, m_effectPoint);
    m_contactFrame.right = Vec3{r.x, r.y, r.z, 0.0f};
    m_contactFrame.up = Vec3{u.x, u.y, u.z, 0.0f};
    m_contactFrame.forward = Vec3{f.x, f.y, f.z, 0.0f};
    m_contactFrame.trans = Vec3{p.x, p.y, p.z, 1.0f};
}

// ---- WheelPhysics -------------------------------------------------------------------------------

void RaceWheelPhysics::updateTransform(LinearTransform& transform)
{
    const Vec4 world = transformPoint(m_vehicleTransform, v4(transform.trans));
    const Quat own = Quat::fromMatrix(transform);
    transform = rotationWithTranslation(own.multiply(halfVehicleRotation()), world);
}

void RaceWheelPhysics::setSteering(float value, bool immediate)
{
    if (m_steeringIndex >= 0)
        (&m_steeringAngles.x)[m_steeringIndex] = value;
    m_steeringRotation = axisRotation(m_steeringIndex, -kPi * value);
    m_smoothedSteering = immediate ? value : 0.2f * value + 0.8f * m_smoothedSteering;
}

void RaceWheelPhysics::setSpinVelocity(float omega)
{
    setSpinAngle(m_spinAngle + omega / 30.0f);
    m_spinVelocity = omega;
}

void RaceWheelPhysics::setSpinAngle(float angle)
{
    m_spinAngle = angle;
    m_spinRotation = axisRotation(m_rotationIndex, angle);
}

float RaceWheelPhysics::getSpinAngle() const
{
    float a = 2.0f * std::acos(clampf(m_spinRotation.w, -1.0f, 1.0f));
    if (a >= kPi + 1e-6f)
        a -= 2.0f * kPi;
    return clampf(a, -kPi, kPi);
}

float RaceWheelPhysics::getCompression() const
{
    return (m_springLengthTuning - m_springLength) / m_springLengthTuning;
}

void RaceWheelPhysics::getSuspensionRayScaled(float x, Vec4& top, Vec4& bottom) const
{
    const float r = rayRadius;
    top = add(m_rayStart, v4(0.0f, 2.0f * r + (x > 0.0f ? 0.5f : 0.0f), 0.0f));
    bottom = add(top, v4(0.0f, -1.0f - 4.0f * r, 0.0f));
}

bool RaceWheelPhysics::castSuspensionRay(const Vec4&, const Vec4&, RayCastHit& hit)
{
    hit.fraction = 1.0f;
    hit.entity = nullptr;
    return false;
}

void RaceWheelPhysics::applySuspensionHit(const Vec4& from, const Vec4& to, const RayCastHit& hit)
{
    if (hit.fraction == 1.0f)
    {
        const float height = m_travelLowerLimit + m_attachPoint.y;
        setWheelPosition(v4(0.0f, height, 0.0f));
        m_contactNormal = Vec4{};
        setInContact(false);
        setGroundContact(0);
        m_material = nullptr;
        m_contactPosition = contactPositionAt(height);
        return;
    }
    m_contactPosition = lerp(from, to, hit.fraction);
    const LinearTransform t = bodyTransform();
    const float h = dot(sub(m_contactPosition, v4(t.trans)), v4(t.up));
    float height = std::fmax(m_attachPoint.y + lowOffset, h + m_radius);
    height = std::fmin(height, m_attachPoint.y + capOffset);
    setWheelPosition(v4(0.0f, height, 0.0f));
    setInContact(true);
    setGroundContact(1);
    m_contactNormal = hit.normal;
    const auto* material = reinterpret_cast<const MaterialContainerPair*>(hit.material);
    m_material = material ? material : (m_owner ? m_owner->defaultMaterial() : nullptr);
}

void RaceWheelPhysics::setTrackPoints(const Vec4& a, const Vec4& b, int32_t word)
{
    m_trackPoints[0] = a;
    m_trackPoints[1] = b;
    m_trackWord = word;
    m_trackPointsValid = 0;
}

// ---- Snapshots, updates and interpolation -------------------------------------------------------

WheelState* RaceWheelPhysics::constructState(void* memory, uint32_t* sizeOut) const
{
    if (sizeOut)
        *sizeOut = sizeof(RaceWheelState);
    return memory ? new (memory) RaceWheelState() : nullptr;
}

WheelState* RaceWheelPhysics::createState() const
{
    return constructState(m_allocator->allocDirect(sizeof(RaceWheelState), 16), nullptr);
}

void RaceWheelPhysics::getState(WheelState& out) const
{
    auto& state = static_cast<RaceWheelState&>(out);
    state.spinAngle = getSpinAngle();
    state.spinVelocity = m_spinVelocity;
    state.spinRotation = m_spinRotation;
    state.contactNormal = m_contactNormal;
    state.groundContact = m_groundContact;
    state.materialIndex = materialIndexOf(m_material);
    state.steering = getSteering();
    state.flags = static_cast<uint8_t>(m_flags & 1);
    state.wheelHeight = m_wheelHeight;
    state.rayStart = m_rayStart;
    state.effectPoint = m_effectPoint;
}

void RaceWheelPhysics::applyState(const WheelState& in)
{
    const auto& state = static_cast<const RaceWheelState&>(in);
    m_contactNormal = state.contactNormal;
    m_contactPosition = contactPositionAt(state.wheelHeight);
    m_groundContact = state.groundContact;
    setMaterialIndex(state.materialIndex);
    setSteering(state.steering, false);
    setSpinAngle(state.spinAngle);
    m_spinRotation = state.spinRotation;
    m_spinVelocity = state.spinVelocity;
    setInContact((state.flags & 1) != 0);
    m_wheelHeight = state.wheelHeight;
    m_rayStart = state.rayStart;
    m_effectPoint = state.effectPoint;
    m_effectPointSet = 1;
    snapshotContact();
}

void RaceWheelPhysics::applyUpdate(const WheelUpdate& update)
{
    const float s = getSteering();
    setSteering(s + (update.steeringTarget - s) * 0.1f, false);
    setSpinVelocity(update.spinVelocity);
    if (clientWheelRaycastsEnabled())
        return;
    setWheelPosition(v4(0.0f, update.wheelHeight, 0.0f));
    setContactNormal(update.contactNormal);
    setInContact(update.inContact != 0);
    setGroundContact(update.groundContact);
    setMaterialIndex(update.materialIndex);
    m_contactPosition = contactPositionAt(update.wheelHeight);
}

void RaceWheelPhysics::interpolate(WheelPose* out, const WheelState& sa, const WheelState& sb,
                                   float t)
{
    const auto& a = static_cast<const RaceWheelState&>(sa);
    const auto& b = static_cast<const RaceWheelState&>(sb);
    const float u = 1.0f - t;
    const float steering = u * a.steering + t * b.steering;
    m_steeringRotation = axisRotation(m_steeringIndex, -kPi * steering);
    const float height = u * a.wheelHeight + t * b.wheelHeight;
    if (!out)
        return;
    const Quat rotation =
        m_spinRotation.multiply(m_steeringRotation).multiply(halfVehicleRotation());
    out->transform = rotationWithTranslation(
        rotation, transformPoint(m_vehicleTransform, v4(m_attachPoint.x, height, m_attachPoint.z)));
    const bool aIn = (a.flags & 1) != 0;
    const bool bIn = (b.flags & 1) != 0;
    blendPoseContact(*out, a, b, aIn, bIn, t, contactPositionAt(height));
}

void RaceWheelState::assign(const WheelState& other)
{
    *this = static_cast<const RaceWheelState&>(other);
}

void RaceWheelState::makeUpdate(WheelUpdate& update) const
{
    update.steeringTarget = steering;
    update.spinVelocity = spinVelocity;
    if (clientWheelRaycastsEnabled())
        return;
    update.wheelHeight = wheelHeight;
    update.contactNormal = contactNormal;
    update.inContact = flags & 1;
    update.groundContact = flags & 1;
    update.materialIndex = materialIndex;
}

} // namespace km
