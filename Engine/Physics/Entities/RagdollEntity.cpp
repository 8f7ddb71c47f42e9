// The ragdoll entity; see the header.
#include "Engine/Physics/Entities/RagdollEntity.h"

#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Entities/PhysicsContactListener.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/PhysicsResources.h"
#include "Engine/Physics/World/RagdollTemplate.h"
#include "Engine/Physics/World/ShapeRayCast.h"
#include "Platform/Physics/Packfile/Packfile.h"
#include "Platform/Physics/Ragdoll/Ragdoll.h"

#include <cmath>

namespace km
{

namespace Kit = Platform::Physics;
namespace Pack = Platform::Physics::Packfile;

KM_CLASS(RagdollEntity, PhysicsEntityBase, PhysicsWorld, )

namespace
{

constexpr uint32_t kLayerKeyframed = 5;
constexpr uint32_t kLayerFrozen = 10;
constexpr uint32_t kQueryNoRagdolls = 0x10;
constexpr uint32_t kQueryKeepIds = 0x2;

float length3(const float v[3])
{
    return static_cast<float>(
        std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]));
}

void normalise3(float v[3])
{
    const float length = length3(v);
    if (length > 0.0f)
        for (int32_t i = 0; i < 3; ++i)
            v[i] /= length;
}

void quatMultiply(const float a[4], const float b[4], float out[4])
{
    const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

void normaliseQuat(float q[4])
{
    const float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (!(n > 0.0f))
        return;
    const float r = 1.0f / std::sqrt(n);
    for (int32_t i = 0; i < 4; ++i)
        q[i] *= r;
}

// The shortest-arc rotation from unit d1 to unit d2.
void shortestArc(const float d1[3], const float d2[3], float q[4])
{
    const float d = d1[0] * d2[0] + d1[1] * d2[1] + d1[2] * d2[2];
    float cross[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2],
                      d1[0] * d2[1] - d1[1] * d2[0]};
    if (d > 0.99999f)
    {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
        return;
    }
    if (d < -0.99999f)
    {
        // A half turn about an axis perpendicular to d1.
        float axis[3] = {0.0f, d1[2], -d1[1]};
        if (length3(axis) < 1e-6f)
        {
            axis[0] = -d1[2];
            axis[1] = 0.0f;
            axis[2] = d1[0];
        }
        normalise3(axis);
        q[0] = axis[0];
        q[1] = axis[1];
        q[2] = axis[2];
        q[3] = 0.0f;
        return;
    }
    const float c = std::sqrt(0.5f + 0.5f * d);
    if (d < -0.999f)
    {
        normalise3(cross);
        const float s = std::sqrt(0.5f - 0.5f * d);
        for (int32_t i = 0; i < 3; ++i)
            q[i] = cross[i] * s;
    }
    else
    {
        for (int32_t i = 0; i < 3; ++i)
            q[i] = cross[i] / (2.0f * c);
    }
    q[3] = c;
}

KitTransform kitFromLinear(const LinearTransform& t)
{
    KitTransform out;
    const Vec3* rows[3] = {&t.right, &t.up, &t.forward};
    for (int32_t r = 0; r < 3; ++r)
    {
        float row[3] = {rows[r]->x, rows[r]->y, rows[r]->z};
        normalise3(row);
        for (int32_t c = 0; c < 3; ++c)
            out.col[r][c] = row[c];
    }
    out.t[0] = t.trans.x;
    out.t[1] = t.trans.y;
    out.t[2] = t.trans.z;
    return out;
}

LinearTransform linearFromKit(const KitTransform& t, float scale = 1.0f)
{
    LinearTransform out = LinearTransform::identity();
    out.right = Vec3{t.col[0][0] * scale, t.col[0][1] * scale, t.col[0][2] * scale, 0.0f};
    out.up = Vec3{t.col[1][0] * scale, t.col[1][1] * scale, t.col[1][2] * scale, 0.0f};
    out.forward = Vec3{t.col[2][0] * scale, t.col[2][1] * scale, t.col[2][2] * scale, 0.0f};
    out.trans = Vec3{t.t[0], t.t[1], t.t[2], 1.0f};
    return out;
}

KitTransform kitFromQuatTransform(const QuatTransform& q)
{
    KitTransform out;
    float rotation[4] = {q.rotation[0], q.rotation[1], q.rotation[2], q.rotation[3]};
    normaliseQuat(rotation);
    transformFromQuaternion(rotation, out);
    for (int32_t i = 0; i < 3; ++i)
        out.t[i] = q.transAndScale[i];
    return out;
}

// A frame whose first column is axis (any unit axis when none is given) at pivot.
KitTransform jointFrame(const float pivot[3], const float axis[3])
{
    KitTransform frame;
    float d[3] = {axis[0], axis[1], axis[2]};
    if (length3(d) < 1e-6f)
    {
        d[0] = 1.0f;
        d[1] = d[2] = 0.0f;
    }
    normalise3(d);
    float p[3] = {d[1] - d[2], d[2] - d[0], d[0] - d[1]};
    const float alt[3] = {0.0f, d[2], -d[1]};
    if (length3(alt) > length3(p))
        for (int32_t i = 0; i < 3; ++i)
            p[i] = alt[i];
    normalise3(p);
    const float q[3] = {d[1] * p[2] - d[2] * p[1], d[2] * p[0] - d[0] * p[2],
                        d[0] * p[1] - d[1] * p[0]};
    for (int32_t i = 0; i < 3; ++i)
    {
        frame.col[0][i] = d[i];
        frame.col[1][i] = p[i];
        frame.col[2][i] = q[i];
        frame.t[i] = pivot[i];
    }
    return frame;
}

Kit::Shape* shapeOf(const Pack::PackShape* shape)
{
    Kit::System* kit = physicsKitBackEnd();
    if (!kit || !shape)
        return nullptr;
    if (shape->shapeType == 1)
        return kit->createSphere(shape->params[0]);
    if (shape->shapeType == 4)
        return kit->createBox(shape->params);
    return nullptr;
}

} // namespace

RagdollEntity::RagdollEntity(const EntityCreationInfo& info, HavokPhysicsManager* manager,
                             const RagdollTemplate* ragdoll, bool usesEffectWorld, uint32_t flags)
    : PhysicsEntityBase(info, manager, flags, PhysicsKind_Ragdoll, PhysicsMotion_Simulated),
      m_usesEffectWorld(usesEffectWorld), m_template(ragdoll)
{
    const Kit::Ragdoll::RagdollInstance* source = ragdoll ? ragdoll->m_instance : nullptr;
    Kit::World* home = targetWorld();
    if (!source || !home)
        return;
    m_systemGroup = manager->getNewSystemGroup();
    m_boneCount = source->boneCount();
    // 1. The bodies: this entity's own copy of the template's.
    for (int32_t i = 0; i < m_boneCount; ++i)
    {
        const Pack::PackBody* pack = source->body(i);
        Kit::Shape* shape = pack ? shapeOf(pack->shape.get()) : nullptr;
        Kit::Body* body = nullptr;
        if (shape)
        {
            Kit::BodyDescription description;
            description.shape = shape;
            description.mass = pack->mass;
            for (int32_t c = 0; c < 3; ++c)
                description.position[c] = pack->position[c];
            body = home->createBody(description);
            shape->removeReference();
        }
        if (body)
        {
            body->setRotation(pack->rotation);
            body->tuning().friction = pack->friction;
            body->tuning().restitution = pack->restitution;
            // Every body weighs two thirds of its authored mass.
            body->setMass(pack->mass / kInverseMassFactor);
            body->setFilterWord(ragdollFilterWord(m_systemGroup, i));
            body->setQuality(source->quality(i));
        }
        m_bodies.push_back(body);
    }
    Kit::Ragdoll::Skeleton* skeleton = source->skeleton();
    for (int32_t i = 0; i < m_boneCount; ++i)
        m_parents.push_back(skeleton && static_cast<size_t>(i) < skeleton->parents.size()
                                ? skeleton->parents[static_cast<size_t>(i)]
                                : static_cast<int16_t>(i - 1));
    m_rootBody = m_bodies.empty() ? nullptr : m_bodies[0];
    // 2. The constraints: constraint i joins bone i + 1 (A) to its parent (B).
    for (int32_t i = 0; i < source->constraintCount(); ++i)
    {
        const Pack::PackConstraintData* pack = source->constraint(i);
        const int32_t child = i + 1;
        const int32_t parent = child < m_boneCount ? m_parents[static_cast<size_t>(child)] : -1;
        KitConstraintInstance* instance = nullptr;
        if (pack && child < m_boneCount && parent >= 0 && m_bodies[static_cast<size_t>(child)] &&
            m_bodies[static_cast<size_t>(parent)])
        {
            KitConstraintData data;
            data.kind = static_cast<int32_t>(pack->dataType);
            data.frameA = jointFrame(pack->pivotChild, pack->axis);
            data.frameB = jointFrame(pack->pivotParent, pack->axis);
            data.minAngle = pack->minAngle;
            data.maxAngle = pack->maxAngle;
            data.coneAngle = pack->coneAngle;
            data.twistAngle = pack->twistAngle;
            instance = KitConstraintInstance::create(m_bodies[static_cast<size_t>(child)],
                                                     m_bodies[static_cast<size_t>(parent)], data);
        }
        m_constraints.push_back(instance);
        PhysicsConstraint* wrapper = nullptr;
        if (instance && instance->data().unwrapped().kind == kConstraintRagdoll)
        {
            wrapper = new HavokRagdollConstraint(nullptr, instance);
            if (wrapper)
                ++m_ragdollConstraintCount;
        }
        else if (instance && instance->data().unwrapped().kind == kConstraintLimitedHinge)
        {
            wrapper = new HavokHingeConstraint(instance);
            if (wrapper)
                ++m_hingeConstraintCount;
        }
        if (wrapper)
            wrapper->addRef();
        m_wrappers.push_back(wrapper);
    }
    // 3. The root centre: the middle of the root shape's box (a capsule's segment midpoint).
    if (m_rootBody && m_rootBody->shape())
    {
        float lo[3], hi[3];
        m_rootBody->shape()->localBounds(lo, hi);
        float a[3], b[3], radius;
        if (m_rootBody->shape()->segment(a, b, radius))
            m_rootCentre =
                Vec4{(a[0] + b[0]) / 2.0f, (a[1] + b[1]) / 2.0f, (a[2] + b[2]) / 2.0f, 0.0f};
        else
            m_rootCentre =
                Vec4{(lo[0] + hi[0]) / 2.0f, (lo[1] + hi[1]) / 2.0f, (lo[2] + hi[2]) / 2.0f, 0.0f};
    }
    computeTransform();
}

RagdollEntity::~RagdollEntity()
{
    m_inWorld = false;
    if (isInWorld())
        leaveKitWorld();
    removeContactListener();
    for (PhysicsConstraint* wrapper : m_wrappers)
        if (wrapper)
            wrapper->release();
    for (KitConstraintInstance* instance : m_constraints)
        if (instance)
            instance->removeReference();
    for (Kit::Body* body : m_bodies)
        releaseBodyReference(body);
}

Kit::World* RagdollEntity::targetWorld() const
{
    if (!m_manager)
        return nullptr;
    return m_usesEffectWorld ? m_manager->getEffectKitWorld() : m_manager->getKitWorld();
}

Kit::Body* RagdollEntity::getBody(int32_t bone) const
{
    return bone >= 0 && bone < m_boneCount ? m_bodies[static_cast<size_t>(bone)] : nullptr;
}

// ---- Interface ---------------------------------------------------------------------------------

float RagdollEntity::getMass() const
{
    float mass = 0.0f;
    for (Kit::Body* body : m_bodies)
        if (body)
            mass += body->mass();
    return mass;
}

float RagdollEntity::getInverseMass() const
{
    return 1.0f / getMass();
}

bool RagdollEntity::isStaticOrInactive() const
{
    for (Kit::Body* body : m_bodies)
        if (body && body->isAdded() && body->isActive())
            return false;
    return true;
}

bool RagdollEntity::isInWorld() const
{
    return m_rootBody && m_rootBody->world();
}

void RagdollEntity::addToWorld()
{
    Kit::World* world = targetWorld();
    if (!world)
        return;
    for (Kit::Body* body : m_bodies)
    {
        if (!body)
            continue;
        body->setUserData(reinterpret_cast<uintptr_t>(&m_bodyInfo));
        world->addBody(body);
    }
    for (KitConstraintInstance* instance : m_constraints)
        if (instance && instance->bodiesInWorld())
            instance->addTo(*world);
    m_inWorld = true;
    m_restTimer = 0.0f;
}

void RagdollEntity::removeFromWorld()
{
    m_inWorld = false;
    if (isInWorld())
        leaveKitWorld();
}

void RagdollEntity::leaveKitWorld()
{
    for (KitConstraintInstance* instance : m_constraints)
        if (instance)
            instance->removeFromOwner();
    for (Kit::Body* body : m_bodies)
        if (body && body->world())
            body->world()->removeBody(body);
}

uint32_t RagdollEntity::castRay(PhysicsRayHit* hits, const PhysicsRayQuery& query)
{
    if ((query.m_flags & kQueryNoRagdolls) || !hits)
        return 0;
    PhysicsRayHit& hit = hits[0];
    hit.m_fraction = 2.0f;
    bool found = false;
    for (int32_t i = 0; i < m_boneCount; ++i)
    {
        Kit::Body* body = m_bodies[static_cast<size_t>(i)];
        if (!body || !body->shape())
            continue;
        ShapeRayCastOutput output;
        ClosestRayHitCollector collector(&output);
        castRayOnShape(*body->shape(), query, linearFromKit(bodyTransform(body)), nullptr,
                       collector);
        if (collector.m_hit && output.hitFraction < hit.m_fraction)
        {
            hit.m_normal =
                Vec4{output.normal[0], output.normal[1], output.normal[2], output.normal[3]};
            hit.m_fraction = output.hitFraction;
            hit.m_partIndex = 0;
            hit.m_shapeKey = i;
            hit.m_material = 0;
            found = true;
        }
    }
    if (!found)
        return 0;
    if (!(query.m_flags & kQueryKeepIds))
        completeRayHit(hit, query, &query.m_end);
    return 1;
}

void RagdollEntity::completeRayHit(PhysicsRayHit& hit, const PhysicsRayQuery& query,
                                   const Vec4* rayEnd)
{
    (void)query, (void)rayEnd;
    hit.m_material = static_cast<uintptr_t>(getMaterialId(static_cast<uint32_t>(hit.m_shapeKey)));
}

uint32_t RagdollEntity::getMaterialId(uint32_t shapeKey) const
{
    // The template checks the bone against its tables (the first bone's material outside).
    return m_template ? static_cast<uint32_t>(m_template->getBoneMaterial(shapeKey)) : 0;
}

const MaterialContainerPair* RagdollEntity::getMaterial(uint32_t shapeKey) const
{
    MaterialGrid* grid = m_manager ? m_manager->getMaterialGrid() : nullptr;
    return grid ? grid->pairOf(getMaterialId(shapeKey)) : nullptr;
}

void RagdollEntity::setTransform(const LinearTransform& transform)
{
    if (m_rootBody)
        km::setBodyTransform(*m_rootBody, kitFromLinear(transform));
}

void RagdollEntity::setRootPosition(const Vec4& position)
{
    if (!m_rootBody)
        return;
    const float p[3] = {position.x, position.y, position.z};
    m_rootBody->setPosition(p);
}

const LinearTransform& RagdollEntity::computeTransform()
{
    if (!m_rootBody)
        return m_cachedTransform;
    KitTransform root = bodyTransform(m_rootBody);
    const float centre[3] = {m_rootCentre.x, m_rootCentre.y, m_rootCentre.z};
    float placed[3];
    root.apply(centre, placed);
    for (int32_t i = 0; i < 3; ++i)
        root.t[i] = placed[i];
    m_cachedTransform = linearFromKit(root);
    m_cachedTransform.trans.w = 0.0f;
    return m_cachedTransform;
}

// ---- Poses -------------------------------------------------------------------------------------

void RagdollEntity::setWorldFromModel(const QuatTransform& transform)
{
    m_worldFromModel = kitFromQuatTransform(transform);
    m_worldScale = transform.transAndScale[3];
}

void RagdollEntity::setPose(const QuatTransform* localPose, const LinearTransform& world)
{
    if (!localPose)
        return;
    m_worldFromModel = kitFromLinear(world);
    const float scale = std::sqrt(world.right.x * world.right.x + world.right.y * world.right.y +
                                  world.right.z * world.right.z);
    m_worldScale = scale > 0.0f ? scale : 1.0f;
    qvstl::vector<KitTransform> model;
    for (int32_t i = 0; i < m_boneCount; ++i)
    {
        const KitTransform local = kitFromQuatTransform(localPose[i]);
        const int16_t parent = m_parents[static_cast<size_t>(i)];
        model.push_back(parent >= 0 && parent < i ? model[static_cast<size_t>(parent)] * local
                                                  : local);
        if (Kit::Body* body = m_bodies[static_cast<size_t>(i)])
            km::setBodyTransform(*body, m_worldFromModel * model.back());
    }
    alignBodiesToJoints();
    m_poseApplied = true;
}

void RagdollEntity::getPose(QuatTransform* localPose, LinearTransform* world,
                            const Quat& extraRotation) const
{
    KitTransform reference = m_worldFromModel;
    float stored[4];
    quaternionFromTransform(m_worldFromModel, stored);
    const float extra[4] = {extraRotation.x, extraRotation.y, extraRotation.z, extraRotation.w};
    float turned[4];
    quatMultiply(extra, stored, turned);
    normaliseQuat(turned);
    transformFromQuaternion(turned, reference);
    const KitTransform modelFromWorld = reference.inverse();
    if (localPose)
    {
        qvstl::vector<KitTransform> model;
        for (int32_t i = 0; i < m_boneCount; ++i)
        {
            const KitTransform inModel =
                modelFromWorld * bodyTransform(m_bodies[static_cast<size_t>(i)]);
            model.push_back(inModel);
            const int16_t parent = m_parents[static_cast<size_t>(i)];
            const KitTransform local = parent >= 0 && parent < i
                                           ? model[static_cast<size_t>(parent)].inverse() * inModel
                                           : inModel;
            float q[4];
            quaternionFromTransform(local, q);
            for (int32_t c = 0; c < 3; ++c)
                localPose[i].transAndScale[c] = local.t[c];
            localPose[i].transAndScale[3] = 1.0f;
            for (int32_t c = 0; c < 4; ++c)
                localPose[i].rotation[c] = q[c];
        }
    }
    if (world)
    {
        *world = linearFromKit(m_worldFromModel, m_worldScale);
        world->trans.w = m_worldScale;
    }
}

bool RagdollEntity::jointPoint(int32_t constraint, float out[3]) const
{
    const KitConstraintInstance* instance = getConstraint(constraint);
    if (!instance)
        return false;
    const KitConstraintData& data = instance->data().unwrapped();
    if (data.kind != kConstraintRagdoll && data.kind != kConstraintLimitedHinge)
        return false;
    bodyTransform(instance->bodyB()).apply(data.frameB.t, out);
    return true;
}

void RagdollEntity::alignBodiesToJoints()
{
    // 1. Each parent below the root turns so that its bone points from its own joint to its
    // child's joint.
    for (int32_t i = 1; i < m_boneCount; ++i)
    {
        const int16_t p = m_parents[static_cast<size_t>(i)];
        if (p <= 0)
            continue;
        float ji[3], jp[3];
        if (!jointPoint(i - 1, ji) || !jointPoint(p - 1, jp))
            continue;
        Kit::Body* parent = m_bodies[static_cast<size_t>(p)];
        if (!parent)
            continue;
        float o[3];
        parent->position(o);
        float d1[3] = {ji[0] - o[0], ji[1] - o[1], ji[2] - o[2]};
        float d2[3] = {ji[0] - jp[0], ji[1] - jp[1], ji[2] - jp[2]};
        normalise3(d1);
        normalise3(d2);
        float q[4], current[4], turned[4];
        shortestArc(d1, d2, q);
        parent->rotation(current);
        quatMultiply(current, q, turned);
        parent->setPosition(jp);
        parent->setRotation(turned);
    }
    // 2. Every child of a ragdoll or limited-hinge joint sits at its joint point.
    for (int32_t c = 0; c < static_cast<int32_t>(m_constraints.size()); ++c)
    {
        float joint[3];
        if (jointPoint(c, joint))
            m_constraints[static_cast<size_t>(c)]->bodyA()->setPosition(joint);
    }
}

// ---- Bodies ------------------------------------------------------------------------------------

void RagdollEntity::setKeyframed()
{
    if (!m_manager || m_manager->getRealm() != kClientRealm)
        return;
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    for (Kit::Body* body : m_bodies)
    {
        if (!body)
            continue;
        body->setMotionType(Kit::MotionType::Keyframed);
        body->activate();
        body->setLinearVelocity(zero);
        body->setAngularVelocity(zero);
        body->setFilterWord(kLayerKeyframed);
    }
}

bool RagdollEntity::setBodyLinearVelocity(const Vec4& velocity, int32_t bone)
{
    if (Kit::Body* body = getBody(bone))
    {
        const float v[3] = {velocity.x, velocity.y, velocity.z};
        body->activate();
        body->setLinearVelocity(v);
    }
    return true;
}

bool RagdollEntity::setBodyVelocities(const Vec4* velocities, int32_t bone)
{
    Kit::Body* body = getBody(bone);
    if (!body || !velocities)
        return true;
    setBodyLinearVelocity(velocities[0], bone);
    const Vec4& spin = velocities[1];
    const float length =
        std::sqrt(spin.x * spin.x + spin.y * spin.y + spin.z * spin.z + spin.w * spin.w);
    float angular[3] = {0.0f, 0.0f, 0.0f};
    if (length >= 1e-6f)
    {
        const Vec4 angles = Quat{spin.x, spin.y, spin.z, spin.w}.toEulerAngles();
        angular[0] = angles.x * length;
        angular[1] = angles.y * length;
        angular[2] = angles.z * length;
    }
    body->activate();
    body->setAngularVelocity(angular);
    return true;
}

Vec4 RagdollEntity::getBodyLinearVelocity(int32_t bone) const
{
    const Kit::Body* body = getBody(bone);
    if (!body)
        return Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    float v[3];
    body->linearVelocity(v);
    return Vec4{v[0], v[1], v[2], 0.0f};
}

bool RagdollEntity::applyBodyForce(float seconds, const Vec4& force, int32_t bone)
{
    (void)seconds; // the kit applies a force over its next step
    if (Kit::Body* body = getBody(bone))
    {
        const float f[3] = {force.x, force.y, force.z};
        body->activate();
        body->applyForce(f);
    }
    return true;
}

void RagdollEntity::applyForceToBones(float seconds, const Vec4& force, int32_t mask)
{
    const float f[3] = {force.x, force.y, force.z};
    if (length3(f) < kMinimumForce || (mask != -1 && mask != 0))
        return;
    for (int32_t i = 0; i < m_boneCount; ++i)
        if (mask == -1 || (m_template && m_template->isTorsoBone(static_cast<uint32_t>(i))))
            applyBodyForce(seconds, force, i);
}

void RagdollEntity::setBodyTransform(int32_t bone, const LinearTransform& transform)
{
    if (Kit::Body* body = getBody(bone))
        km::setBodyTransform(*body, kitFromLinear(transform));
}

// ---- Per-frame ---------------------------------------------------------------------------------

void RagdollEntity::addContactListener(PhysicsContactHandler* handler)
{
    removeContactListener();
    if (!m_rootBody)
        return;
    auto* listener = new CollisionCountingListener(m_manager, handler, m_rootBody);
    m_contactListener = listener;
    for (Kit::Body* body : m_bodies)
        if (body)
            body->addContactListener(listener);
}

void RagdollEntity::removeContactListener()
{
    if (!m_contactListener)
        return;
    for (Kit::Body* body : m_bodies)
        if (body)
            body->removeContactListener(m_contactListener);
    m_contactListener->cancelQueuedRecords();
    delete m_contactListener;
    m_contactListener = nullptr;
}

CollisionCountingListener* RagdollEntity::listener() const
{
    return static_cast<CollisionCountingListener*>(m_contactListener);
}

void RagdollEntity::update(float seconds)
{
    if (!m_inWorld)
        return;
    CollisionCountingListener* counting = listener();
    const PhysicsSettings* settings = m_manager ? m_manager->physicsSettings() : nullptr;
    const bool removeOnOverflow = settings ? settings->m_removeFromWorldOnCollisionOverflow : true;
    const bool removeWhenWoken = settings ? settings->m_removeRagdollWhenWoken : true;
    if (!m_settled && !isStaticOrInactive())
    {
        if (counting)
        {
            const uint16_t third = counting->m_third.exchange(0);
            if (third > 20)
                m_overflowTotal = static_cast<uint16_t>(m_overflowTotal + (third - 20));
        }
        const uint16_t added = counting ? counting->m_collisionsAdded.load() : 0;
        if (added > kOverflowCollisions || m_overflowTotal > kOverflowTotal)
        {
            if (counting)
                counting->m_collisionsAdded = 0;
            m_overflowTotal = 0;
            if (removeOnOverflow)
            {
                removeFromWorld();
                return;
            }
            for (Kit::Body* body : m_bodies)
            {
                if (!body)
                    continue;
                body->setMotionType(Kit::MotionType::Fixed);
                body->setFilterWord(kLayerFrozen);
                if (body->world())
                    body->world()->refreshFilter(*body);
            }
            return;
        }
        if (m_restTimer > kRestSeconds)
        {
            bool resting = true;
            for (Kit::Body* body : m_bodies)
            {
                if (!body)
                    continue;
                float v[3], w[3];
                body->linearVelocity(v);
                body->angularVelocity(w);
                const float linear = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
                const float angular = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
                if (linear > kRestSpeedSquared || angular > kRestSpeedSquared)
                {
                    resting = false;
                    break;
                }
            }
            if (resting)
            {
                // A rest stop: out of the kit world, still counted as added.
                leaveKitWorld();
            }
        }
        m_restTimer = static_cast<float>(double(m_restTimer) + double(seconds));
        return;
    }
    if (!m_settled)
    {
        m_settled = true;
        if (counting && removeWhenWoken)
            counting->m_armed = 1;
    }
    if (counting && counting->m_woken)
        removeFromWorld();
}

} // namespace km
