// The dynamic wheel: suspension ray and hit, steering, spin on the rotation body, snapshots
// captured and restored, updates and interpolation. See WheelPhysics.h.
#include "Engine/Core/Math/Quaternion.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Entities/MovingBodies.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/VehicleWheels/WheelPhysics.h"
#include "Engine/Physics/VehicleWheels/WheelStates.h"
#include "Engine/Physics/VehicleWheels/detail/WheelMath.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/PhysicsQueries.h"
#include "Platform/Physics/PhysicsKit.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace km
{

using namespace wheel;

namespace
{

constexpr float kPi = 3.14159265358979f;
const PhysicsSettings* s_settings = nullptr;

} // namespace

// ---- Shared services ----------------------------------------------------------------------------

LinearTransform wheel::rotationWithTranslation(const Quat& q, const Vec4& translation)
{
    LinearTransform m = quatToRows(q);
    m.trans = Vec3{translation.x, translation.y, translation.z, 1.0f};
    return m;
}

int32_t wheel::checkedAxisIndex(int32_t index, const char* field)
{
    if (index >= 0 && index <= 2)
        return index;
    std::fprintf(stderr, "WheelPhysics: %s %d is not 0, 1 or 2; ignored\n", field,
                 static_cast<int>(index));
    return -1;
}

LinearTransform VehiclePhysicsObject::getBodyTransform() const
{
    LinearTransform t = LinearTransform::identity();
    if (PhysicsEntity* entity = getPhysicsEntity())
        entity->getTransform(&t);
    return t;
}

Platform::Physics::World* VehiclePhysicsObject::getKitWorld() const
{
    PhysicsEntity* entity = getPhysicsEntity();
    HavokPhysicsManager* manager = entity ? entity->getManager() : nullptr;
    return manager ? manager->getKitWorld() : nullptr;
}

int32_t materialIndexOf(const MaterialContainerPair* material)
{
    return material
               ? static_cast<int32_t>(material->m_flagsAndIndex & MaterialContainerPair::kIndexMask)
               : -1;
}

const PhysicsSettings* wheelPhysicsSettings()
{
    if (!s_settings)
        s_settings = getSettingsManager().findByType<PhysicsSettings>();
    return s_settings;
}

void setWheelPhysicsSettings(const PhysicsSettings* settings)
{
    s_settings = settings;
}

bool clientWheelRaycastsEnabled()
{
    const PhysicsSettings* settings = wheelPhysicsSettings();
    return settings && settings->m_enableClientWheelRaycasts;
}

void WheelStateAverager::add(float x)
{
    if (maxCount > 0 && count >= static_cast<uint32_t>(maxCount) && count > 0)
    {
        sum -= sum / static_cast<float>(count);
        --count;
    }
    sum += x;
    ++count;
}

// ---- Construction and lifetime ------------------------------------------------------------------

DynamicWheelPhysics* DynamicWheelPhysics::create(Allocator& allocator,
                                                 const WheelConfigData* config, WheelOwner* owner,
                                                 const Vec4& attachPoint)
{
    if (!config)
        return nullptr;
    void* memory = allocator.allocDirect(sizeof(DynamicWheelPhysics), 16);
    if (!memory)
        return nullptr;
    return new (memory) DynamicWheelPhysics(allocator, *config, owner, attachPoint);
}

void DynamicWheelPhysics::destroy(DynamicWheelPhysics* wheel)
{
    if (!wheel)
        return;
    Allocator* allocator = wheel->m_allocator;
    wheel->~DynamicWheelPhysics();
    allocator->freeRaw(wheel, sizeof(DynamicWheelPhysics));
}

DynamicWheelPhysics::DynamicWheelPhysics(Allocator& allocator, const WheelConfigData& config,
                                         WheelOwner* owner, const Vec4& attachPoint)
    : m_allocator(&allocator), m_owner(owner), m_config(&config), m_attachPoint(attachPoint)
{
    m_localTransform = LinearTransform::identity();
    checkedAxisIndex(config.steeringAngleIndex, "SteeringAngleIndex");
    checkedAxisIndex(config.rotationDirectionIndex, "RotationDirectionIndex");
    const RotationBodyData* data = config.rotationBody;
    if (!data)
    {
        m_ownRotationData = createRotationBodyData();
        if (m_ownRotationData)
        {
            m_ownRotationData->addRef();
            RotationBodyData& own = *m_ownRotationData;
            own.m_mass = config.mass;
            const int32_t axis = config.rotationDirectionIndex;
            own.m_inertia = (axis >= 0 && axis <= 2) ? (&config.inertia.x)[axis] : 0.0f;
            own.m_angularMomentumThreshold = 0.0f;
            own.m_angularMomentumDamping = 0.0f;
            own.m_angularConstraintMin = 0.0f;
            own.m_angularConstraintMax = 0.0f;
            own.m_useAngularMomentumDampingDuringAcceleration = true;
            own.m_useAngularMomentumThreshold = false;
            own.m_useAngularMomentumDamping = false;
            own.m_rotationAxis = axis;
        }
        data = m_ownRotationData;
    }
    if (m_owner && data)
        m_rotationBody = m_owner->createRotationBody(data, LinearTransform::identity(), 0);
    void* block = allocator.allocDirect(sizeof(WheelStateAverager), alignof(WheelStateAverager));
    if (block)
        m_slipRatioAverager = new (block) WheelStateAverager{kSlipRatioAveragerCount, 0, 0.0f};
    block = allocator.allocDirect(sizeof(WheelStateAverager), alignof(WheelStateAverager));
    if (block)
        m_angleAverager = new (block) WheelStateAverager{kAngleAveragerCount, 0, 0.0f};
}

DynamicWheelPhysics::~DynamicWheelPhysics()
{
    if (m_angleAverager)
        m_allocator->freeRaw(m_angleAverager, sizeof(WheelStateAverager));
    if (m_slipRatioAverager)
        m_allocator->freeRaw(m_slipRatioAverager, sizeof(WheelStateAverager));
    m_angleAverager = m_slipRatioAverager = nullptr;
    if (m_phantom && m_phantomWorld)
    {
        if (m_phantom->isAdded())
            m_phantomWorld->removePhantom(m_phantom);
        m_phantomWorld->destroyPhantom(m_phantom);
    }
    m_phantom = nullptr;
    if (m_ownRotationData)
        m_ownRotationData->release();
    m_ownRotationData = nullptr;
    if (m_rotationBody && m_owner)
        m_owner->destroyRotationBody(m_rotationBody);
    m_rotationBody = nullptr;
    if (auxiliary)
    {
        const uint32_t size = auxiliary->allocationSize();
        auxiliary->~AuxiliaryObject();
        m_allocator->freeRaw(auxiliary, size);
        auxiliary = nullptr;
    }
}

void DynamicWheelPhysics::attachToVehicle(VehiclePhysicsObject* vehicle)
{
    m_vehicle = vehicle;
    if (!vehicle || !m_config->sphereCollision.enabled || m_phantom)
        return;
    Platform::Physics::System* kit = physicsKitBackEnd();
    Platform::Physics::World* world = vehicle->getKitWorld();
    if (!kit || !world)
        return;
    Platform::Physics::Shape* shape = kit->createSphere(m_config->radius + 1.0f);
    if (!shape)
        return;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    m_phantom = world->createShapePhantom(*shape, origin);
    // The phantom keeps its own reference on the shape.
    shape->removeReference();
    if (!m_phantom)
        return;
    m_phantomWorld = world;
    world->addPhantom(m_phantom);
}

void DynamicWheelPhysics::resetWheel()
{
    if (m_rotationBody)
        m_rotationBody->reset();
    if (m_angleAverager)
        m_angleAverager->clear();
    if (m_slipRatioAverager)
        m_slipRatioAverager->clear();
    m_flags &= static_cast<uint8_t>(~(kFlagInContact | kFlagBelowReference));
    m_steeringAngles = m_contactNormal = m_contactPosition = Vec4{};
    forwardAxis = rightAxis = tyreForce = secondForce = Vec4{};
    torqueShare = 1.0f;
    driveTorque = resistanceTorque = stepValue = 0.0f;
    m_groundContact = 0;
    m_material = nullptr;
    m_springLength = 0.0f;
    slipAngle = directionCosine = slipRatio = 0.0f;
    longitudinalSpeed = lateralSpeed = longitudinalSpeedCopy = 0.0f;
    suspensionForce = 0.0f;
    m_steeringRotation = Quat{0.0f, 0.0f, 0.0f, 1.0f};
    trackedSteeringTorque = 0.0f;
    m_fullSuspensionForce = 1;
}

// ---- Geometry -----------------------------------------------------------------------------------

Vec4 DynamicWheelPhysics::contactPositionAt(float height) const
{
    const LinearTransform t =
        m_vehicle ? m_vehicle->getBodyTransform() : LinearTransform::identity();
    return transformPoint(t, v4(m_attachPoint.x, height, m_attachPoint.z));
}

void DynamicWheelPhysics::computeSpinFreeTransform(LinearTransform& out) const
{
    out = rotationWithTranslation(m_steeringRotation,
                                  v4(m_attachPoint.x, m_wheelHeight, m_attachPoint.z));
}

const LinearTransform& DynamicWheelPhysics::computeLocalTransform()
{
    const Quat spin = m_rotationBody ? m_rotationBody->getOrientation() : Quat{0, 0, 0, 1};
    m_localTransform = rotationWithTranslation(spin.multiply(m_steeringRotation),
                                               v4(m_attachPoint.x, m_wheelHeight, m_attachPoint.z));
    return m_localTransform;
}

void DynamicWheelPhysics::getSuspensionRay(Vec4& top, Vec4& bottom) const
{
    const WheelSpringData& spring = m_config->spring;
    bottom = add(m_attachPoint, v4(0.0f, spring.attachOffsetY - m_config->radius, 0.0f));
    bottom.w = m_attachPoint.w;
    top = add(bottom, v4(0.0f, spring.length, 0.0f));
    top.w = bottom.w;
}

bool DynamicWheelPhysics::castSuspensionRay(const Vec4&, const Vec4&, RayCastHit& hit)
{
    hit.fraction = 1.0f;
    hit.entity = nullptr;
    return false;
}

void DynamicWheelPhysics::applySuspensionHit(const Vec4& from, const Vec4& to,
                                             const RayCastHit& hit)
{
    const WheelSpringData& spring = m_config->spring;
    const float L = spring.length;
    const float A = spring.attachOffsetY;
    if (hit.fraction != 1.0f)
    {
        m_contactPosition = lerp(from, to, hit.fraction);
        const LinearTransform t =
            m_vehicle ? m_vehicle->getBodyTransform() : LinearTransform::identity();
        const float h = dot(sub(m_contactPosition, v4(t.trans)), v4(t.up));
        m_springLength =
            std::fmin(L, std::fmax(0.0f, m_attachPoint.y + A - m_config->radius + L - h));
        m_wheelHeight =
            std::fmin(m_attachPoint.y + A + L + spring.visualClipOffset, m_config->radius + h);
        setInContact(true);
        setGroundContact(1);
        m_contactNormal = hit.normal;
        const auto* material = reinterpret_cast<const MaterialContainerPair*>(hit.material);
        m_material = material ? material : (m_owner ? m_owner->defaultMaterial() : nullptr);
        return;
    }
    m_wheelHeight = m_attachPoint.y + A;
    m_springLength = L;
    m_contactNormal = Vec4{};
    setInContact(false);
    setGroundContact(0);
    m_material = nullptr;
    m_contactPosition = contactPositionAt(m_wheelHeight);
}

Vec4 DynamicWheelPhysics::getSuspensionForceVector() const
{
    const LinearTransform t =
        m_vehicle ? m_vehicle->getBodyTransform() : LinearTransform::identity();
    return scale(v4(t.up), -suspensionForce);
}

float DynamicWheelPhysics::getCompression() const
{
    const float L = m_config->spring.length;
    return (L - m_springLength) / L;
}

void DynamicWheelPhysics::setInContact(bool inContact)
{
    m_flags = inContact ? static_cast<uint8_t>(m_flags | kFlagInContact)
                        : static_cast<uint8_t>(m_flags & ~kFlagInContact);
}

// ---- Steering and spin --------------------------------------------------------------------------

void DynamicWheelPhysics::setSteeringRotation(float value)
{
    m_steeringRotation = axisRotation(m_config->steeringAngleIndex, -kPi * value);
}

void DynamicWheelPhysics::setSteering(float value, bool)
{
    const int32_t axis = m_config->steeringAngleIndex;
    if (axis >= 0 && axis <= 2)
        (&m_steeringAngles.x)[axis] = value;
    setSteeringRotation(value);
}

float DynamicWheelPhysics::getSteering() const
{
    const int32_t axis = m_config->steeringAngleIndex;
    return (axis >= 0 && axis <= 2) ? m_steeringAngles.component(axis) : 0.0f;
}

void DynamicWheelPhysics::setSpinVelocity(float value)
{
    const int32_t axis = m_config->rotationDirectionIndex;
    if (!m_rotationBody || axis < 0 || axis > 2)
        return;
    Vec4 v{};
    (&v.x)[axis] = value;
    m_rotationBody->setAngularVelocity(v);
}

float DynamicWheelPhysics::getSpinVelocity() const
{
    const int32_t axis = m_config->rotationDirectionIndex;
    if (!m_rotationBody || axis < 0 || axis > 2)
        return 0.0f;
    return m_rotationBody->getAngularVelocity().component(axis);
}

void DynamicWheelPhysics::setSpinAngle(float angle)
{
    if (m_rotationBody)
        m_rotationBody->setAngle(angle);
}

float DynamicWheelPhysics::getSpinAngle() const
{
    if (!m_rotationBody)
        return 0.0f;
    return 2.0f * std::acos(clampf(m_rotationBody->getOrientation().w, -1.0f, 1.0f));
}

// ---- Slips --------------------------------------------------------------------------------------

void DynamicWheelPhysics::addSlipAngle(float angle)
{
    angle = clampf(angle, -kPi, kPi);
    if (m_angleAverager)
        m_angleAverager->add(angle);
    else
        slipAngle = angle;
}

void DynamicWheelPhysics::addSlipRatio(float ratio)
{
    ratio = clampf(ratio, -200.0f, 200.0f);
    if (m_slipRatioAverager)
        m_slipRatioAverager->add(ratio);
    else
        slipRatio = ratio;
}

float DynamicWheelPhysics::getSlipAngle() const
{
    return m_angleAverager ? m_angleAverager->mean() : slipAngle;
}

float DynamicWheelPhysics::getSlipRatio() const
{
    return m_slipRatioAverager ? m_slipRatioAverager->mean() : slipRatio;
}

// ---- Snapshots, updates and interpolation -------------------------------------------------------

WheelState* DynamicWheelPhysics::constructState(void* memory, uint32_t* sizeOut) const
{
    if (sizeOut)
        *sizeOut = sizeof(DynamicWheelState);
    return memory ? new (memory) DynamicWheelState() : nullptr;
}

WheelState* DynamicWheelPhysics::createState() const
{
    void* memory = m_allocator->allocDirect(sizeof(DynamicWheelState), 16);
    return constructState(memory, nullptr);
}

void DynamicWheelPhysics::getState(WheelState& out) const
{
    auto& state = static_cast<DynamicWheelState&>(out);
    if (m_rotationBody)
        m_rotationBody->captureState(state.rotation);
    if (m_slipRatioAverager)
    {
        state.slipRatioCount = static_cast<int32_t>(m_slipRatioAverager->count);
        state.slipRatioSum = m_slipRatioAverager->sum;
    }
    if (m_angleAverager)
    {
        state.angleCount = static_cast<int32_t>(m_angleAverager->count);
        state.angleSum = m_angleAverager->sum;
    }
    state.tyreForce = tyreForce;
    state.secondForce = secondForce;
    state.suspensionForce = suspensionForce;
    state.replicated = trackedSteeringTorque;
    state.contactNormal = m_contactNormal;
    state.groundContact = m_groundContact;
    state.materialIndex = materialIndexOf(m_material);
    state.springLength = m_springLength;
    state.steering = getSteering();
    state.flags = static_cast<uint8_t>(
        (isInContact() ? DynamicWheelState::kFlagInContact : 0) |
        ((m_flags & kFlagBelowReference) ? DynamicWheelState::kFlagBelowReference : 0));
    state.wheelHeight = m_wheelHeight;
}

void DynamicWheelPhysics::applyState(const WheelState& in)
{
    const auto& state = static_cast<const DynamicWheelState&>(in);
    if (m_rotationBody)
        m_rotationBody->applyState(state.rotation);
    const uint32_t ratioMax = static_cast<uint32_t>(kSlipRatioAveragerCount);
    const uint32_t angleMax = static_cast<uint32_t>(kAngleAveragerCount);
    if (m_slipRatioAverager)
    {
        // Counts beyond the averager's window cannot come from a wheel; keep them in range.
        const uint32_t count = static_cast<uint32_t>(state.slipRatioCount);
        m_slipRatioAverager->count = count > ratioMax ? ratioMax : count;
        m_slipRatioAverager->sum = state.slipRatioSum;
    }
    if (m_angleAverager)
    {
        const uint32_t count = static_cast<uint32_t>(state.angleCount);
        m_angleAverager->count = count > angleMax ? angleMax : count;
        m_angleAverager->sum = state.angleSum;
    }
    tyreForce = state.tyreForce;
    secondForce = state.secondForce;
    suspensionForce = state.suspensionForce;
    trackedSteeringTorque = state.replicated;
    m_contactNormal = state.contactNormal;
    m_contactPosition = contactPositionAt(state.wheelHeight);
    m_groundContact = state.groundContact;
    m_material = (state.materialIndex == -1 || !m_owner) ? nullptr
                                                         : m_owner->materialAt(state.materialIndex);
    m_springLength = state.springLength;
    setSteering(state.steering, false);
    setInContact((state.flags & DynamicWheelState::kFlagInContact) != 0);
    m_wheelHeight = state.wheelHeight;
    const bool below = m_vehicle && m_vehicle->getHeight() > m_contactPosition.y;
    m_flags = below ? static_cast<uint8_t>(m_flags | kFlagBelowReference)
                    : static_cast<uint8_t>(m_flags & ~kFlagBelowReference);
}

void DynamicWheelPhysics::applyUpdate(const WheelUpdate& update)
{
    const float s = getSteering();
    setSteering(s + (update.steeringTarget - s) * 0.1f, false);
    setSpinVelocity(update.spinVelocity);
    if (clientWheelRaycastsEnabled())
        return;
    setWheelPosition(v4(0.0f, update.wheelHeight, 0.0f));
    m_springLength = update.springLength;
    setContactNormal(update.contactNormal);
    setInContact(update.inContact != 0);
    setGroundContact(update.groundContact);
    m_material = (update.materialIndex == -1 || !m_owner)
                     ? nullptr
                     : m_owner->materialAt(update.materialIndex);
    m_contactPosition = contactPositionAt(update.wheelHeight);
}

void DynamicWheelPhysics::interpolate(WheelPose* out, const WheelState& sa, const WheelState& sb,
                                      float t)
{
    const auto& a = static_cast<const DynamicWheelState&>(sa);
    const auto& b = static_cast<const DynamicWheelState&>(sb);
    const float u = 1.0f - t;
    const float spinAngle = u * a.rotation.angle + t * b.rotation.angle;
    Quat spin{0.0f, 0.0f, 0.0f, 1.0f};
    if (m_rotationBody)
        spin = axisRotation(m_config->rotationDirectionIndex, spinAngle);
    const float steering = u * a.steering + t * b.steering;
    setSteeringRotation(steering);
    const float height = u * a.wheelHeight + t * b.wheelHeight;
    if (!out)
        return;
    out->transform = rotationWithTranslation(spin.multiply(m_steeringRotation),
                                             v4(m_attachPoint.x, height, m_attachPoint.z));
    const bool aIn = (a.flags & DynamicWheelState::kFlagInContact) != 0;
    const bool bIn = (b.flags & DynamicWheelState::kFlagInContact) != 0;
    blendPoseContact(*out, a, b, aIn, bIn, t, contactPositionAt(height));
}

// ---- Snapshot classes ---------------------------------------------------------------------------

void DynamicWheelState::assign(const WheelState& other)
{
    *this = static_cast<const DynamicWheelState&>(other);
}

void DynamicWheelState::makeUpdate(WheelUpdate& update) const
{
    update.steeringTarget = steering;
    update.spinVelocity =
        rotation.angularVelocity.x + rotation.angularVelocity.y + rotation.angularVelocity.z;
    if (clientWheelRaycastsEnabled())
        return;
    update.wheelHeight = wheelHeight;
    update.springLength = springLength;
    update.inContact = flags & kFlagInContact;
    update.groundContact = flags & kFlagInContact;
    update.contactNormal = contactNormal;
    update.materialIndex = materialIndex;
}

} // namespace km
