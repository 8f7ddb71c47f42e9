// The walking character's physics entity; see the header.
#include "Engine/Physics/Character/CharacterPhysicsEntity.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Thread/ScopedCriticalSectionLock.h"
#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Physics/Character/CharacterContactRules.h"
#include "Engine/Physics/Character/CharacterPoseShapes.h"
#include "Engine/Physics/Kit/HavokMemory.h"

#include <cmath>
#include <new>

namespace km
{

KM_CLASS(CharacterPhysicsEntity, PhysicsEntityBase, PhysicsWorld, )

namespace
{

using Platform::Physics::Body;
using Platform::Physics::BodyDescription;
using Platform::Physics::CharacterProxy;
using Platform::Physics::CharacterProxyDescription;
using Platform::Physics::MotionType;
using Platform::Physics::RayCollector;
using Platform::Physics::RayHit;
using Platform::Physics::Shape;
using Platform::Physics::World;

constexpr float kPi = 3.14159265358979f;
constexpr float kKeyframeRangeSquared = 25.0f; // within 5 m a body is keyframed, not placed
constexpr float kKeyframeInvTime = 30.0f;

void toFloats(const Vec4& v, float out[3])
{
    out[0] = v.x, out[1] = v.y, out[2] = v.z;
}

Vec4 toVec4(const Vec3& v)
{
    return Vec4{v.x, v.y, v.z, 0.0f};
}

Vec4 toVec(const float v[3])
{
    return Vec4{v[0], v[1], v[2], 0.0f};
}

// Moves a body to position: keyframed there when it is a keyframed body near it, else placed.
void moveBody(Body& body, const float position[3])
{
    float current[3];
    body.position(current);
    const float dx = position[0] - current[0], dy = position[1] - current[1],
                dz = position[2] - current[2];
    if (body.motionType() == MotionType::Keyframed &&
        dx * dx + dy * dy + dz * dz < kKeyframeRangeSquared)
        body.keyframeTo(position, kKeyframeInvTime);
    else
        body.setPosition(position);
}

class AnyHitCollector final : public RayCollector
{
public:
    float addHit(const RayHit& hit) override
    {
        (void)hit;
        m_hit = true;
        return 0.0f;
    }
    bool m_hit = false;
};

bool columnHasGeometry(void* user, const Vec4& from, const Vec4& to)
{
    World* world = static_cast<World*>(user);
    if (!world)
        return false;
    float a[3], b[3];
    toFloats(from, a);
    toFloats(to, b);
    AnyHitCollector collector;
    world->castRay(a, b, collector);
    return collector.m_hit;
}

} // namespace

CharacterPhysicsEntity::CharacterPhysicsEntity(const EntityCreationInfo& info,
                                               HavokPhysicsManager* manager,
                                               const CharacterPhysicsData& data)
    : PhysicsEntityBase(info, manager, 0, PhysicsKind_Character, 1), m_data(data),
      m_context(m_stateManager, data.m_defaultState), m_mass(data.m_mass)
{
    const CharacterPoseData* poses[16];
    uint32_t count = 0;
    for (CharacterPoseData* pose : data.m_poses)
        if (pose && !isTaggedReference(pose) && count < 16)
            poses[count++] = pose;
    m_poses.fill(poses, count);

    // One capsule per pose of the data, standing on the origin; a missing stand pose stands with
    // the pose data's defaults.
    Platform::Physics::System* kit = physicsKitBackEnd();
    const float radius = data.m_physicalRadius > 0.0f ? data.m_physicalRadius : 0.3f;
    for (int32_t type = 0; type < CharacterPoseTypeCount; ++type)
    {
        const CharacterPoseData* pose = m_poses.pose(type);
        if (!pose && type != CharacterPoseType_Stand)
            continue;
        Vec4 a, b;
        capsuleEndPoints(radius, pose ? pose->m_height : 1.8f, a, b);
        float from[3], to[3];
        toFloats(a, from);
        toFloats(b, to);
        m_poseShapes[type] = kit ? kit->createCapsule(from, to, radius) : nullptr;
    }

    CharacterProxyDescription description;
    description.shape = m_poseShapes[CharacterPoseType_Stand];
    const Vec4 gravity = manager->getCreateInfo().gravity;
    const float length =
        std::sqrt(gravity.x * gravity.x + gravity.y * gravity.y + gravity.z * gravity.z);
    if (length > 0.0f)
    {
        description.up[0] = -gravity.x / length;
        description.up[1] = -gravity.y / length;
        description.up[2] = -gravity.z / length;
    }
    description.maxSlopeCosine = std::cos(data.m_maxAscendAngle * kPi / 180.0f);
    description.maxCastIterations = 4;
    description.characterStrength = m_mass * 50.0f;
    World* world = manager->getKitWorld();
    if (world && description.shape)
    {
        void* block = g_defaultAllocator.alloc(sizeof(CharacterProxy), alignof(CharacterProxy));
        if (block)
        {
            m_proxy = new (block) CharacterProxy(*world, description);
            m_proxy->setUserData(reinterpret_cast<uintptr_t>(&m_bodyInfo));
            m_proxy->setPointFilter(&m_contactRules);
            m_proxy->addListener(&m_contactRules);
        }
    }

    m_materialPair = data.m_materialPair.get() && !isTaggedReference(data.m_materialPair.get())
                         ? data.m_materialPair.get()
                     : manager->getMaterialGrid() ? manager->getMaterialGrid()->defaultPair()
                                                  : nullptr;

    // A client with its own effect world shadows the character there with a keyframed body.
    World* effectWorld = manager->getEffectKitWorld();
    if (manager->getRealm() != kServerRealm && effectWorld && effectWorld != world &&
        description.shape)
    {
        BodyDescription body;
        body.shape = description.shape;
        body.motion = MotionType::Keyframed;
        m_effectBody = effectWorld->createBody(body);
        if (m_effectBody)
        {
            m_effectBody->setFilterWord(kProxyFilterInfo);
            m_effectBody->setUserData(reinterpret_cast<uintptr_t>(&m_bodyInfo));
        }
    }
    if (const CharacterPoseData* stand = m_poses.pose(CharacterPoseType_Stand))
        m_eyePosition = toVec4(stand->m_eyePosition);
    manager->addCharacter(this);
}

CharacterPhysicsEntity::~CharacterPhysicsEntity()
{
    removeFromWorld();
    if (m_manager)
        m_manager->removeCharacter(this);
    if (m_physicalBody)
        m_physicalBody->home()->destroyBody(m_physicalBody);
    if (m_effectBody)
        m_effectBody->home()->destroyBody(m_effectBody);
    if (m_proxy)
    {
        m_proxy->removeListener(&m_contactRules);
        m_proxy->~CharacterProxy();
        g_defaultAllocator.free(m_proxy);
    }
    for (Shape* shape : m_poseShapes)
        if (shape)
            shape->removeReference();
}

void CharacterPhysicsEntity::addToWorld()
{
    if (isInWorld() || !m_proxy)
        return;
    m_flags |= kFlagInWorld;
    World* world = m_manager->getKitWorld();
    world->addPhantom(m_proxy->phantom());
    if (m_physicalBody && !(m_flags & kFlagPhysicalBodyAdded))
    {
        world->addBody(m_physicalBody);
        m_physicalBody->activate();
        m_flags |= kFlagPhysicalBodyAdded;
    }
    if (m_effectBody)
    {
        m_manager->getEffectKitWorld()->addBody(m_effectBody);
        m_effectBody->activate();
    }
}

void CharacterPhysicsEntity::removeFromWorld()
{
    if (m_flags & kFlagPhysicalBodyAdded)
    {
        m_physicalBody->world()->removeBody(m_physicalBody);
        m_flags &= ~kFlagPhysicalBodyAdded;
    }
    if (!isInWorld())
        return;
    m_flags &= ~kFlagInWorld;
    m_sprint.sprinting = false;
    if (m_context.stateType() != m_data.m_defaultState)
    {
        Platform::Physics::CharacterInput input;
        Platform::Physics::CharacterOutput output;
        m_context.setState(m_data.m_defaultState, input, output);
    }
    m_manager->getKitWorld()->removePhantom(m_proxy->phantom());
    if (m_effectBody && m_effectBody->isAdded())
        m_effectBody->world()->removeBody(m_effectBody);
}

Vec4 CharacterPhysicsEntity::getPosition() const
{
    float p[3] = {0.0f, 0.0f, 0.0f};
    if (m_physicalBody)
        m_physicalBody->position(p);
    else if (m_proxy)
        m_proxy->position(p);
    return toVec(p);
}

Vec3 CharacterPhysicsEntity::getLinearVelocity() const
{
    float v[3] = {0.0f, 0.0f, 0.0f};
    if (m_physicalBody)
        m_physicalBody->linearVelocity(v);
    else if (m_proxy)
        m_proxy->velocity(v);
    return Vec3{v[0], v[1], v[2], 0.0f};
}

void CharacterPhysicsEntity::setPosition(const Vec4& position)
{
    float p[3];
    toFloats(position, p);
    m_proxy->setPosition(p);
    if (m_physicalBody)
        moveBody(*m_physicalBody, p);
    if (m_effectBody)
        moveBody(*m_effectBody, p);
}

void CharacterPhysicsEntity::setVelocity(const Vec4& velocity)
{
    float v[3];
    toFloats(velocity, v);
    m_proxy->setVelocity(v);
    if (m_physicalBody && (m_flags & kFlagControllerActive))
    {
        m_physicalBody->activate();
        m_physicalBody->setLinearVelocity(v);
    }
}

uint32_t CharacterPhysicsEntity::castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query)
{
    if (!isInWorld() || (query.m_flags & 0x20u) || !m_proxy)
        return 0;
    Shape* shape = poseShape(m_currentPose);
    Platform::Physics::System* kit = physicsKitBackEnd();
    if (!shape || !kit)
        return 0;
    // The shape stands unturned at the proxy's position: the ray is moved into its frame.
    float origin[3], from[3], to[3];
    m_proxy->position(origin);
    toFloats(query.m_start, from);
    toFloats(query.m_end, to);
    for (int32_t i = 0; i < 3; ++i)
        from[i] -= origin[i], to[i] -= origin[i];
    RayHit hit{};
    if (!kit->castRayLocal(*shape, from, to, hit))
        return 0;
    hits[0].m_normal = toVec(hit.normal);
    hits[0].m_fraction = hit.fraction;
    hits[0].m_partIndex = 0;
    hits[0].m_shapeKey = -1;
    hits[0].m_material = 0;
    if (!(query.m_flags & 0x2u))
        completeRayHit(hits[0], query, nullptr);
    return 1;
}

void CharacterPhysicsEntity::completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                                            const Vec4* rayEnd)
{
    (void)query, (void)rayEnd;
    hit.m_material = reinterpret_cast<uintptr_t>(m_materialPair);
}

float CharacterPhysicsEntity::evaluateThrottleCurve(float x) const
{
    return km::evaluateThrottleCurve(m_poses.pose(m_currentPose), x);
}

bool CharacterPhysicsEntity::checkIfInWater(const Vec4& position) const
{
    return km::checkIfInWater(m_controlInput.waterSurfaceHeight, position, m_data.m_waterDepthLimit,
                              m_context.stateType() == CharacterStateType_Swimming,
                              &columnHasGeometry, m_manager->getKitWorld());
}

bool CharacterPhysicsEntity::stateAllowsPose(int32_t pose) const
{
    if (pose < 0 || pose >= CharacterPoseTypeCount)
        return false;
    if (m_statePoseQuery)
        return m_statePoseQuery(m_statePoseUser, m_context.stateType(), pose);
    return m_poses.pose(pose) != nullptr;
}

bool CharacterPhysicsEntity::isPoseAllowed(int32_t pose) const
{
    return stateAllowsPose(pose) && (!m_poseChangeFilter || m_poseChangeFilter->allowPose(pose));
}

bool CharacterPhysicsEntity::requestPose(int32_t pose, bool immediate, bool force)
{
    if (pose == m_currentPose && pose == m_targetPose)
        return true;
    if (!force && m_targetPose != m_currentPose && !immediate)
        return pose == m_targetPose;
    if (!isPoseAllowed(pose))
        return false;
    if (m_targetPose != m_currentPose && isPoseAllowed(m_targetPose))
        m_currentPose = m_targetPose;
    m_targetPose = pose;
    if (!immediate)
    {
        const CharacterPoseData* current = m_poses.pose(m_currentPose);
        m_poseTransitionTime = current ? current->m_transitionTime : 0.0f;
        return true;
    }
    m_poseTransitionTime = 0.0f;
    return tickPose(0.0f, true);
}

bool CharacterPhysicsEntity::tickPose(float dt, bool immediate)
{
    if (m_targetPose == m_currentPose)
        return true;
    bool result = true;
    m_poseTransitionTime -= dt;
    if (m_poseTransitionTime <= 0.0f)
    {
        m_poseTransitionTime = 0.0f;
        if (isPoseAllowed(m_targetPose))
        {
            bool switched = true;
            if (m_currentPose == CharacterPoseType_Stand &&
                m_targetPose == CharacterPoseType_Crouch)
                switchShape(m_targetPose, true);
            else
                switched = switchShape(m_targetPose, immediate);
            if (switched)
                m_currentPose = m_targetPose;
            else
            {
                m_targetPose = m_currentPose;
                result = false;
            }
        }
        else
        {
            m_targetPose = m_currentPose;
            result = false;
        }
    }
    updateEyePosition();
    return result;
}

bool CharacterPhysicsEntity::switchShape(int32_t pose, bool skipDepthCheck)
{
    if (pose == m_currentPose)
        return true;
    Shape* shape = poseShape(pose);
    if (!shape || !m_proxy)
        return false;
    if (isInWorld())
    {
        if (!fitsPoseAt(getPosition(), pose, !skipDepthCheck, true))
            return false;
    }
    else
        m_proxy->setShape(*shape);
    // The kit bodies keep the shape they were made with: the bodies follow the pose on the
    // next rebuild only.
    return true;
}

namespace
{

// Guards the shared phantom while a fit test borrows it.
Platform::CriticalSection g_contactRaycastLock;

class DeepestPointCollector final : public Platform::Physics::PointCollector
{
public:
    explicit DeepestPointCollector(const Body* ignored) : m_ignored(ignored) {}
    void addPoint(const Platform::Physics::ClosestPoint& point) override
    {
        if (point.body == m_ignored)
            return;
        if (!m_found || point.distance < m_point.distance)
        {
            m_point = point;
            m_found = true;
        }
    }
    const Body* m_ignored;
    Platform::Physics::ClosestPoint m_point{};
    bool m_found = false;
};

} // namespace

bool CharacterPhysicsEntity::fitsPoseAt(const Vec4& position, int32_t pose, bool checkDepth,
                                        bool keepOnSuccess)
{
    Shape* shape = poseShape(pose);
    if (!shape || !m_proxy)
        return false;
    ScopedCriticalSectionLock lock(&g_contactRaycastLock);
    Shape* previousShape = m_proxy->shape();
    float previous[3], place[3];
    m_proxy->position(previous);
    toFloats(position, place);
    m_proxy->setShape(*shape);
    m_proxy->setPosition(place);
    DeepestPointCollector collector(m_physicalBody);
    m_manager->getKitWorld()->closestPoints(*shape, place, 0.0f, collector);
    bool fits = true;
    if (checkDepth && collector.m_found && collector.m_point.distance < -0.03f)
    {
        const CharacterPoseData* crouch = m_poses.pose(CharacterPoseType_Crouch);
        const float half = 0.5f * (crouch ? crouch->m_height : 0.0f);
        fits = std::fabs(collector.m_point.position[1] - position.y) <= half;
    }
    if (!fits || !keepOnSuccess)
    {
        if (previousShape)
            m_proxy->setShape(*previousShape);
        m_proxy->setPosition(previous);
    }
    return fits;
}

void CharacterPhysicsEntity::setPoseChangeFilter(PoseChangeFilter* filter, bool immediate)
{
    m_poseChangeFilter = filter;
    if (!filter || filter->allowPose(m_currentPose))
        return;
    // The rejected current pose would answer its own request at once: only the others are tried.
    for (int32_t pose = 0; pose < CharacterPoseTypeCount; ++pose)
        if (pose != m_currentPose && requestPose(pose, immediate, false))
            return;
}

void CharacterPhysicsEntity::updateEyePosition()
{
    const CharacterPoseData* current = m_poses.pose(m_currentPose);
    if (!current)
        return;
    const CharacterPoseData* target = m_poses.pose(m_targetPose);
    if (m_targetPose == m_currentPose || !target || current->m_transitionTime <= 0.0f)
    {
        m_eyePosition = toVec4(current->m_eyePosition);
        return;
    }
    const float t = m_poseTransitionTime / current->m_transitionTime;
    const float c = 0.5f * std::cos((1.0f - t) * kPi + kPi) + 0.5f;
    const Vec3& a = current->m_eyePosition;
    const Vec3& b = target->m_eyePosition;
    m_eyePosition = Vec4{a.x + (b.x - a.x) * c, a.y + (b.y - a.y) * c, a.z + (b.z - a.z) * c, 0.0f};
}

void CharacterPhysicsEntity::updateSprint(float dt)
{
    km::updateSprint(m_data.m_sprint.get() && !isTaggedReference(m_data.m_sprint.get())
                         ? m_data.m_sprint.get()
                         : nullptr,
                     m_sprint, m_controlInput.wantSprint != 0, m_controlInput.moveForward,
                     stateAllowsPose(m_currentPose), dt);
}

void CharacterPhysicsEntity::refreshManifold()
{
    if (m_proxy)
        m_proxy->refreshManifold();
}

void CharacterPhysicsEntity::updateSupport()
{
    if (!m_proxy)
        return;
    refreshManifold();
    const float down[3] = {-m_controlInput.up.x, -m_controlInput.up.y, -m_controlInput.up.z};
    m_proxy->checkSupport(down, m_supportInfo);
}

void CharacterPhysicsEntity::step(float dt)
{
    if (!(m_flags & kFlagControllerActive))
        return;
    recoverJumpPenalty(m_jumpPenalty, m_context.stateType() == CharacterStateType_InAir, dt,
                       m_data.m_jumpPenaltyTime);
    if (!isInWorld() || !m_proxy)
        return;
    if (!m_physicalBody)
    {
        refreshManifold();
        updateSprint(dt);
    }

    Platform::Physics::CharacterInput input;
    input.inputLR = m_controlInput.moveRight;
    input.inputUD = m_controlInput.moveForward;
    input.wantJump = m_controlInput.wantJump != 0;
    toFloats(m_controlInput.up, input.up);
    toFloats(m_controlInput.forward, input.forward);
    input.dt = dt;
    input.invDt = dt > 0.0f ? 1.0f / dt : 0.0f;
    m_proxy->velocity(input.velocity);
    toFloats(getPosition(), input.position);
    toFloats(m_controlInput.gravity, input.characterGravity);
    input.userData = reinterpret_cast<uintptr_t>(this);
    if (!m_physicalBody)
    {
        const float down[3] = {-input.up[0], -input.up[1], -input.up[2]};
        m_proxy->checkSupport(down, m_supportInfo);
    }
    input.surfaceInfo = m_supportInfo;

    Platform::Physics::CharacterOutput output;
    for (int32_t i = 0; i < 3; ++i)
        output.velocity[i] = input.velocity[i];
    m_context.update(input, output);
    // Our proxy has no friction settings of its own: a new ground material is only noted.
    m_groundMaterialChanged = false;

    const float velocity[3] = {output.velocity[0] + m_pushAccumulator.x,
                               output.velocity[1] + m_pushAccumulator.y,
                               output.velocity[2] + m_pushAccumulator.z};
    m_proxy->setVelocity(velocity);
    m_pushAccumulator = Vec4{};
    if (!m_physicalBody)
        m_proxy->integrate(dt, input.characterGravity);
    else
    {
        m_physicalBody->activate();
        m_physicalBody->setLinearVelocity(velocity);
    }
    standUpInDeepWater();
    tickPose(dt, false);
    if (m_contactTarget)
        dispatchContacts(*m_contactTarget);
    if (m_effectBody)
    {
        float p[3];
        m_proxy->position(p);
        moveBody(*m_effectBody, p);
    }
}

void CharacterPhysicsEntity::standUpInDeepWater()
{
    if (m_controlInput.waterSurfaceHeight == kNoWaterSurface || m_currentPose != m_targetPose ||
        m_currentPose == CharacterPoseType_Stand)
        return;
    const CharacterPoseData* crouch = m_poses.pose(CharacterPoseType_Crouch);
    const CharacterPoseData* prone = m_poses.pose(CharacterPoseType_Prone);
    const Vec4 position = getPosition();
    const float depth = m_controlInput.waterSurfaceHeight - position.y;
    const bool deep = (m_currentPose == CharacterPoseType_Crouch &&
                       depth >= (crouch ? crouch->m_height : 0.0f) - 0.3f) ||
                      (m_currentPose == CharacterPoseType_Prone &&
                       depth >= (prone ? prone->m_height : 0.0f) - 0.1f);
    if (!deep || !isPoseAllowed(CharacterPoseType_Stand) ||
        !fitsPoseAt(position, CharacterPoseType_Stand, true, true))
        return;
    m_targetPose = CharacterPoseType_Stand;
    const CharacterPoseData* current = m_poses.pose(m_currentPose);
    m_poseTransitionTime = current ? current->m_transitionTime : 0.0f;
}

void CharacterPhysicsEntity::setControllerEnabled(bool on)
{
    m_controllerEnabled = on ? 1 : 0;
    m_flags = on ? (m_flags | kFlagControllerActive) : (m_flags & ~kFlagControllerActive);
    if (on || m_physicalBody || !m_proxy || !m_poseShapes[CharacterPoseType_Stand])
        return;
    m_mass = kPhysicalBodyMass;
    BodyDescription description;
    description.shape = m_poseShapes[CharacterPoseType_Stand];
    description.motion = MotionType::Keyframed;
    description.mass = kPhysicalBodyMass;
    m_proxy->position(description.position);
    World* world = m_manager->getKitWorld();
    m_physicalBody = world->createBody(description);
    if (!m_physicalBody)
        return;
    m_physicalBody->setFilterWord(kPhysicalBodyFilterInfo);
    m_physicalBody->setQuality(1);
    // A box of edges 2 and 9999: the body does not turn under contacts.
    const float edgeA = 2.0f, edgeB = 9999.0f;
    const float first = kPhysicalBodyMass / 12.0f * (edgeA * edgeA + edgeB * edgeB);
    m_physicalBody->tuning().inertiaDiagonal[0] = first;
    m_physicalBody->tuning().inertiaDiagonal[1] =
        kPhysicalBodyMass / 12.0f * (2.0f * edgeB * edgeB);
    m_physicalBody->tuning().inertiaDiagonal[2] = first;
    m_physicalBody->setUserData(reinterpret_cast<uintptr_t>(&m_bodyInfo));
    world->addBody(m_physicalBody);
    m_physicalBody->activate();
    m_flags |= kFlagPhysicalBodyAdded;
}

void CharacterPhysicsEntity::syncWithPhysicalBody(uint32_t index, uint32_t turn)
{
    if (!m_physicalBody || !isInWorld())
        return;
    float v[3], body[3], proxy[3];
    m_physicalBody->linearVelocity(v);
    m_proxy->setVelocity(v);
    m_physicalBody->position(body);
    m_proxy->position(proxy);
    if (std::fabs(body[0] - proxy[0]) > 0.001f || std::fabs(body[1] - proxy[1]) > 0.001f ||
        std::fabs(body[2] - proxy[2]) > 0.001f)
        m_proxy->setPosition(body);
    if (index % 15u != turn % 15u)
        return;
    updateSupport();
    // The kit bodies here keep no orientation of their own; the spin is what is straightened.
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    m_physicalBody->setAngularVelocity(zero);
}

CharacterPhysicsEntity* CharacterPhysicsEntity::characterOf(const CharacterProxy& proxy)
{
    PhysicsEntityBase* entity =
        physicsEntityOf(reinterpret_cast<const PhysicsEntityBodyInfo*>(proxy.userData()));
    return entity && entity->kind() == PhysicsKind_Character
               ? static_cast<CharacterPhysicsEntity*>(entity)
               : nullptr;
}

bool CharacterPhysicsEntity::ContactRules::accept(CharacterProxy& proxy,
                                                  Platform::Physics::CharacterContactPoint& point)
{
    const CharacterPhysicsData& data = m_entity.m_data;
    // In a client world a light keyframed partner is walked through, not stood against.
    if (point.body && point.body->motionType() == MotionType::Keyframed &&
        m_entity.m_manager->getRealm() != kServerRealm && data.m_pushableObjectWeight != 0 &&
        point.body->mass() <= static_cast<float>(data.m_pushableObjectWeight))
        return false;
    const CharacterPoseData* pose = m_entity.m_poses.pose(m_entity.m_currentPose);
    const float radius = data.m_physicalRadius;
    const float walkable = (90.0f - data.m_maxAscendAngle) * kPi / 180.0f;
    const float cosWalkable = std::cos(walkable);
    const float sinWalkable = std::sin(walkable);
    float stepHeight = pose ? pose->m_stepHeight : 0.0f;
    if (stepHeight > radius)
        stepHeight = radius;
    float stepHeightLimit = (1.0f - sinWalkable) * (radius + 0.05f);
    if (stepHeightLimit > stepHeight)
        stepHeightLimit = stepHeight;
    float base[3];
    proxy.position(base);
    const float height = point.position[1] - base[1];
    stepUpContactNormal(point.normal, height, stepHeight, height, stepHeightLimit, cosWalkable,
                        sinWalkable);
    return true;
}

void CharacterPhysicsEntity::ContactRules::processConstraints(
    CharacterProxy& proxy, const Platform::Physics::CharacterContactPoint* manifold,
    int32_t manifoldCount, Platform::Physics::CharacterConstraintPlane* planes, int32_t planeCount)
{
    float up[3];
    proxy.up(up);
    const int32_t weight = m_entity.m_data.m_pushableObjectWeight;
    bool lastPushable = false;
    for (int32_t i = 0; i < manifoldCount && i < planeCount; ++i)
    {
        const Body* body = manifold[i].body;
        if (!body || body->motionType() != MotionType::BoxInertia)
            continue;
        lastPushable = isPushable(body->mass(), weight);
        if (lastPushable)
            relaxPushablePlane(up, planes[i].normal, planes[i].velocity, planes[i].distance);
    }
    if (lastPushable)
        for (int32_t i = manifoldCount; i < planeCount; ++i)
            relaxPushablePlane(up, planes[i].normal, planes[i].velocity, planes[i].distance);
}

void CharacterPhysicsEntity::ContactRules::characterInteraction(
    CharacterProxy& proxy, CharacterProxy& other,
    const Platform::Physics::CharacterContactPoint& contact)
{
    (void)proxy;
    CharacterPhysicsEntity* character = characterOf(other);
    if (!character || !character->m_controllerEnabled)
        return;
    character->addPush(Vec4{-contact.normal[0], -contact.normal[1], -contact.normal[2], 0.0f});
}

void CharacterPhysicsEntity::getPoseBox(AxisAlignedBox& out, int32_t pose, bool withExpand) const
{
    if (!poseShape(pose))
        pose = m_currentPose;
    float min[3] = {0.0f, 0.0f, 0.0f}, max[3] = {0.0f, 0.0f, 0.0f};
    if (Shape* shape = poseShape(pose))
        shape->localBounds(min, max);
    out.min = Vec3{min[0], min[1], min[2], 0.0f};
    out.max = Vec3{max[0], max[1], max[2], 0.0f};
    const CharacterPoseData* data = m_poses.pose(pose);
    if (!withExpand || !data)
        return;
    out.min = Vec3{out.min.x - data->m_collisionBoxMinExpand.x,
                   out.min.y - data->m_collisionBoxMinExpand.y,
                   out.min.z - data->m_collisionBoxMinExpand.z, 0.0f};
    out.max = Vec3{out.max.x + data->m_collisionBoxMaxExpand.x,
                   out.max.y + data->m_collisionBoxMaxExpand.y,
                   out.max.z + data->m_collisionBoxMaxExpand.z, 0.0f};
}

AxisAlignedBox* CharacterPhysicsEntity::getLocalBounds(AxisAlignedBox* out)
{
    getPoseBox(*out, m_currentPose, true);
    return out;
}

void CharacterPhysicsEntity::resetToPosition(const Vec4& position)
{
    setPosition(position);
    setVelocity(Vec4{});
    m_pushAccumulator = Vec4{};
    if (const CharacterPoseData* pose = m_poses.pose(m_currentPose))
        m_eyePosition = toVec4(pose->m_eyePosition);
}

void CharacterPhysicsEntity::setSupportInfo(const Vec4& surfaceNormal, float distanceExcess,
                                            int32_t supportState)
{
    toFloats(surfaceNormal, m_supportInfo.surfaceNormal);
    m_supportInfo.surfaceDistanceExcess = distanceExcess;
    m_supportInfo.supportState =
        static_cast<Platform::Physics::CharacterSupportState>(supportState);
}

Vec4 CharacterPhysicsEntity::getSupportVelocity() const
{
    if (m_supportInfo.supportState == Platform::Physics::CharacterSupportState::Unsupported)
        return Vec4{};
    return toVec(m_supportInfo.surfaceVelocity);
}

bool CharacterPhysicsEntity::getSupportInfo(Vec4& normal, float& distanceExcess) const
{
    normal = toVec(m_supportInfo.surfaceNormal);
    distanceExcess = m_supportInfo.surfaceDistanceExcess;
    return m_supportInfo.supportState != Platform::Physics::CharacterSupportState::Unsupported;
}

float CharacterPhysicsEntity::getKeepDistance() const
{
    return (m_flags & kFlagControllerActive) && m_proxy ? m_proxy->keepDistance() : 0.0f;
}

namespace
{

float clampToRadians(float x, float lowDegrees, float highDegrees)
{
    const float degrees = x < lowDegrees ? lowDegrees : (x > highDegrees ? highDegrees : x);
    return degrees * kPi / 180.0f;
}

} // namespace

float CharacterPhysicsEntity::clampLookYaw(float x) const
{
    const CharacterPoseData* pose = m_poses.pose(m_currentPose);
    if (!pose)
        return x * kPi / 180.0f;
    return clampToRadians(x, pose->m_lookConstraints.m_minLookYaw,
                          pose->m_lookConstraints.m_maxLookYaw);
}

float CharacterPhysicsEntity::clampLookPitch(float x) const
{
    const CharacterPoseData* pose = m_poses.pose(m_currentPose);
    if (!pose)
        return x * kPi / 180.0f;
    return clampToRadians(x, pose->m_lookConstraints.m_minLookPitch,
                          pose->m_lookConstraints.m_maxLookPitch);
}

Vec4 CharacterPhysicsEntity::getPoseEyePosition(int32_t pose) const
{
    if (pose < 0 || pose > CharacterPoseType_Prone)
        pose = m_currentPose;
    const CharacterPoseData* data = m_poses.pose(pose);
    return data ? toVec4(data->m_eyePosition) : m_eyePosition;
}

void CharacterPhysicsEntity::getPoseDimensions(int32_t pose, float& radius, float& zero,
                                               float& stepHeight, float& height) const
{
    radius = m_data.m_physicalRadius;
    zero = 0.0f;
    const CharacterPoseData* data = m_poses.pose(pose);
    stepHeight = data ? data->m_stepHeight : 0.0f;
    height = data ? data->m_height : 0.0f;
}

bool CharacterPhysicsEntity::makeContactInfo(const Platform::Physics::CharacterContactPoint& point,
                                             CharacterContactInfo& out) const
{
    if (!point.body)
        return false;
    PhysicsEntityBase* other =
        physicsEntityOf(reinterpret_cast<const PhysicsEntityBodyInfo*>(point.body->userData()));
    float partner[3];
    point.body->pointVelocity(point.position, partner);
    float own[3] = {0.0f, 0.0f, 0.0f};
    if (m_proxy)
        m_proxy->velocity(own);
    float along = 0.0f;
    for (int32_t i = 0; i < 3; ++i)
        along += (partner[i] - own[i]) * point.normal[i];
    out.position = Vec4{point.position[0], point.position[1], point.position[2], along};
    out.normal = toVec(point.normal);
    out.entity = const_cast<CharacterPhysicsEntity*>(this);
    out.reserved = 0;
    out.materialPair = m_materialPair;
    out.other = other;
    out.shapeKey = point.shapeKey;
    out.material = other ? other->getMaterial(point.shapeKey) : nullptr;
    out.materialWord = out.material ? out.material->m_flagsAndIndex : 0;
    return true;
}

void CharacterPhysicsEntity::dispatchContacts(CharacterContactTarget& target)
{
    for (uint32_t i = 0; i < m_contacts.size(); ++i)
    {
        CharacterContactInfo& contact = m_contacts[i];
        if (m_sprint.sprinting &&
            (contact.materialWord & kSprintMarkedMaterialFlags) == kSprintMarkedMaterialFlags)
            contact.materialWord = markSprintMaterial(
                static_cast<int32_t>(contact.materialWord & MaterialContainerPair::kIndexMask));
        target.onCharacterContact(contact);
    }
    m_contacts.setCount(0);
}

void CharacterPhysicsEntity::ContactRules::contactPointAdded(
    CharacterProxy& proxy, const Platform::Physics::CharacterContactPoint& point)
{
    (void)proxy;
    CharacterContactInfo info;
    if (m_entity.makeContactInfo(point, info))
        m_entity.m_contacts.pushBack(info);
}

void CharacterPhysicsEntity::ContactRules::objectInteraction(
    CharacterProxy& proxy, Platform::Physics::CharacterObjectInteraction& event)
{
    (void)proxy;
    const int32_t weight = m_entity.m_data.m_pushableObjectWeight;
    if (!event.body || weight == 0)
        return;
    const PhysicsEntityBase* other =
        physicsEntityOf(reinterpret_cast<const PhysicsEntityBodyInfo*>(event.body->userData()));
    if (other && other->getMass() > static_cast<float>(weight))
        event.impulse[0] = event.impulse[1] = event.impulse[2] = 0.0f;
}

void CharacterPhysicsEntity::setTransform(const LinearTransform& transform)
{
    setPosition(Vec4{transform.trans.x, transform.trans.y, transform.trans.z, 0.0f});
}

bool CharacterPhysicsEntity::setCharacterState(int32_t type)
{
    if (type == m_context.stateType())
        return true;
    Platform::Physics::CharacterInput input; // supported, up +Y
    Platform::Physics::CharacterOutput output;
    return m_context.setState(type, input, output);
}

} // namespace km
