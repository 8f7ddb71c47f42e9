// Bullet back end: shapes wrap btCollisionShape, bodies wrap btRigidBody, a world wraps a
// btDiscreteDynamicsWorld. Keyframed bodies are kinematic objects that we move by their velocity
// before each step (Bullet moves kinematic bodies only through motion states).
#include "Platform/Physics/Bullet/BulletPhysics.h"

#include "Platform/Physics/WorldBase.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace Platform::Physics
{

class ThreadMemory
{
public:
    bool m_registered = false;
    const char* m_name = nullptr;
};

namespace
{

thread_local ThreadMemory* t_memory = nullptr;
thread_local int32_t t_threadNumber = 0;

btVector3 toBt(const float v[3])
{
    return btVector3(v[0], v[1], v[2]);
}

void fromBt(const btVector3& v, float out[3])
{
    out[0] = v.x();
    out[1] = v.y();
    out[2] = v.z();
}

class BulletShape final : public Shape
{
public:
    BulletShape(ShapeType type, btCollisionShape* shape) : m_type(type), m_shape(shape) {}
    ~BulletShape() override
    {
        delete m_shape;
        delete m_inner;
        delete[] m_heights;
        delete m_mesh;
        delete[] m_indices;
        delete m_children;
        delete m_triangles;
    }
    int32_t triangleCount() const override
    {
        return m_triangles ? m_triangles->triangleCount() : 0;
    }
    bool triangle(int32_t index, TriangleShape& out) const override
    {
        return m_triangles && m_triangles->triangle(index, out);
    }
    bool meshStorage(MeshStorage& out) const override
    {
        if (!m_triangles)
            return false;
        m_triangles->storage(out);
        return true;
    }
    bool segment(float a[3], float b[3], float& radius) const override
    {
        if (m_type != ShapeType::Capsule && m_type != ShapeType::Cylinder)
            return false;
        for (int32_t i = 0; i < 3; ++i)
        {
            a[i] = m_segment[0][i];
            b[i] = m_segment[1][i];
        }
        radius = m_segment[2][0];
        return true;
    }
    float convexRadius() const override { return m_convexRadius; }
    float m_convexRadius = 0.0f;
    // A mesh's own copy of its vertices and triangles (Bullet's view points into it).
    MeshTriangles* m_triangles = nullptr;
    // A capsule's or cylinder's end points, and its radius in [2][0].
    float m_segment[3][3] = {};
    int32_t childCount() const override { return m_children ? m_children->count() : 0; }
    Shape* child(int32_t index) const override
    {
        return m_children ? m_children->at(index) : nullptr;
    }
    ShapeChildren* m_children = nullptr; // a list's children
    // A heightfield keeps its samples and the centred Bullet shape inside m_shape.
    btCollisionShape* m_inner = nullptr;
    float* m_heights = nullptr;
    // A mesh keeps its vertices in m_heights, its indices and Bullet's view of both.
    btTriangleIndexVertexArray* m_mesh = nullptr;
    int32_t* m_indices = nullptr;
    void addReference() override { m_references.fetch_add(1); }
    void removeReference() override
    {
        if (m_references.fetch_sub(1) == 1)
            delete this;
    }
    ShapeType type() const override { return m_type; }
    void localBounds(float min[3], float max[3]) const override
    {
        btTransform identity;
        identity.setIdentity();
        btVector3 lo, hi;
        m_shape->getAabb(identity, lo, hi);
        fromBt(lo, min);
        fromBt(hi, max);
    }
    btCollisionShape* shape() const { return m_shape; }

private:
    ShapeType m_type;
    btCollisionShape* m_shape;
    std::atomic<int32_t> m_references{1};
};

class BulletWorld;

class BulletBody final : public Body
{
public:
    BulletBody(const BodyDescription& description, BulletWorld& world)
        : m_world(world), m_shape(static_cast<BulletShape*>(description.shape)),
          m_mass(description.mass),
          m_body(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, m_shape->shape()))
    {
        m_shape->addReference();
        btTransform transform;
        transform.setIdentity();
        transform.setOrigin(toBt(description.position));
        m_body.setWorldTransform(transform);
        m_body.setInterpolationWorldTransform(transform);
        m_body.setUserPointer(static_cast<Body*>(this));
        // Every new contact point goes through our contact-added callback.
        m_body.setCollisionFlags(m_body.getCollisionFlags() |
                                 btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        applyMotion(description.motion);
    }
    ~BulletBody() override { m_shape->removeReference(); }

    MotionType motionType() const override { return m_motion; }
    Shape* shape() const override { return m_shape; }
    void setMotionType(MotionType motion) override { applyMotion(motion); }
    void position(float out[3]) const override
    {
        fromBt(m_body.getWorldTransform().getOrigin(), out);
    }
    void setPosition(const float position[3]) override
    {
        btTransform transform = m_body.getWorldTransform();
        transform.setOrigin(toBt(position));
        // A jump, not a motion: Bullet derives keyframed velocities from the last transform.
        m_body.setWorldTransform(transform);
        m_body.setInterpolationWorldTransform(transform);
        m_body.activate(true);
    }
    void linearVelocity(float out[3]) const override { fromBt(m_body.getLinearVelocity(), out); }
    void setLinearVelocity(const float velocity[3]) override
    {
        if (m_motion == MotionType::Fixed)
            return;
        m_body.setLinearVelocity(toBt(velocity));
        m_body.activate(true);
    }
    void angularVelocity(float out[3]) const override { fromBt(m_body.getAngularVelocity(), out); }
    void setAngularVelocity(const float velocity[3]) override
    {
        if (m_motion == MotionType::Fixed)
            return;
        m_body.setAngularVelocity(toBt(velocity));
        m_body.activate(true);
    }
    float mass() const override
    {
        return m_body.getInvMass() > 0.0f ? 1.0f / m_body.getInvMass() : 0.0f;
    }
    void setMass(float mass) override
    {
        if (mass <= 0.0f)
            return;
        m_mass = mass;
        if (m_motion == MotionType::BoxInertia)
            applyMotion(m_motion);
    }
    void applyLinearImpulse(const float impulse[3]) override
    {
        if (m_motion != MotionType::BoxInertia)
            return;
        m_body.applyCentralImpulse(toBt(impulse));
        m_body.activate(true);
    }
    void applyPointImpulse(const float impulse[3], const float point[3]) override
    {
        if (m_motion != MotionType::BoxInertia)
            return;
        m_body.applyImpulse(toBt(impulse), toBt(point) - m_body.getWorldTransform().getOrigin());
        m_body.activate(true);
    }
    void applyForce(const float force[3]) override
    {
        if (m_motion != MotionType::BoxInertia)
            return;
        m_body.applyCentralForce(toBt(force));
        m_body.activate(true);
    }
    void setGravityFactor(float factor) override
    {
        m_gravityFactor = factor;
        applyGravity();
    }
    float gravityFactor() const override { return m_gravityFactor; }
    bool isActive() const override { return m_body.isActive(); }
    void activate() override
    {
        const bool wasActive = isActive();
        m_body.activate(true);
        if (!wasActive && isActive())
            raiseActivation(true);
    }
    void deactivate() override
    {
        if (m_motion == MotionType::Fixed || m_body.getActivationState() == DISABLE_DEACTIVATION)
            return;
        const bool wasActive = isActive();
        m_body.setActivationState(ISLAND_SLEEPING);
        m_body.setLinearVelocity(btVector3(0, 0, 0));
        m_body.setAngularVelocity(btVector3(0, 0, 0));
        if (wasActive)
            raiseActivation(false);
    }
    void setDeactivationEnabled(bool enabled) override
    {
        if (m_motion != MotionType::BoxInertia)
            return;
        m_body.forceActivationState(enabled ? ACTIVE_TAG : DISABLE_DEACTIVATION);
    }
    // The body's own gravity: the world's times the factor (Bullet's world gravity is switched
    // off per body so that adding it to a world keeps the factor).
    void setWorldGravity(const btVector3& gravity)
    {
        m_worldGravity = gravity;
        applyGravity();
    }
    void applyGravity()
    {
        m_body.setFlags(m_body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        m_body.setGravity(m_worldGravity * m_gravityFactor);
    }

    // Keyframed bodies move by their velocity; Bullet integrates only dynamic ones.
    void moveKeyframed(float dt)
    {
        if (m_motion != MotionType::Keyframed)
            return;
        btTransform moved;
        btTransformUtil::integrateTransform(m_body.getWorldTransform(), m_body.getLinearVelocity(),
                                            m_body.getAngularVelocity(), dt, moved);
        m_body.setWorldTransform(moved);
    }
    btRigidBody& body() { return m_body; }
    const btRigidBody& rigid() const { return m_body; }
    ShapeType shapeType() const { return m_shape->type(); }
    const BulletShape& bulletShape() const { return *m_shape; }
    BulletWorld& world() const { return m_world; }

private:
    void applyMotion(MotionType motion)
    {
        m_motion = motion;
        int flags = m_body.getCollisionFlags() &
                    ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
        btVector3 inertia(0, 0, 0);
        float mass = 0.0f;
        if (motion == MotionType::BoxInertia)
        {
            mass = m_mass > 0.0f ? m_mass : 1.0f;
            m_shape->shape()->calculateLocalInertia(mass, inertia);
            m_body.forceActivationState(ACTIVE_TAG);
        }
        else if (motion == MotionType::Keyframed)
        {
            flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
            m_body.forceActivationState(DISABLE_DEACTIVATION);
        }
        else
        {
            flags |= btCollisionObject::CF_STATIC_OBJECT;
            m_body.setLinearVelocity(btVector3(0, 0, 0));
            m_body.setAngularVelocity(btVector3(0, 0, 0));
        }
        m_body.setCollisionFlags(flags);
        m_body.setMassProps(mass, inertia);
        m_body.updateInertiaTensor();
    }

    BulletWorld& m_world;
    BulletShape* m_shape;
    float m_mass;
    float m_gravityFactor = 1.0f;
    btVector3 m_worldGravity{0, 0, 0};
    MotionType m_motion = MotionType::BoxInertia;
    btRigidBody m_body;
};

// Bullet's ray test of one leaf shape; a mesh also tells which triangle was hit.
struct LeafRay final : btCollisionWorld::ClosestRayResultCallback
{
    LeafRay(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {}
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result,
                             bool normalInWorldSpace) override
    {
        m_triangle = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
    }
    int32_t m_triangle = -1;
};

// Our own walk of a shape's containers, so that a hit carries the key of every level (Bullet
// reports only the innermost). The ray stays in the frame of the walk's top shape.
struct ShapeRay
{
    btVector3 from;
    btVector3 to;
    float target = -1.0f; // below 0: the closest hit; else the hit nearest this fraction
    bool found = false;
    float score = 0.0f;
    RayHit best{nullptr, 1.0f, {0, 0, 0}};

    void cast(const BulletShape& shape, const btTransform& frame, const ShapeKeyChain& chain)
    {
        if (shape.childCount() > 0)
        {
            const auto* compound = static_cast<const btCompoundShape*>(shape.shape());
            for (int32_t i = 0; i < shape.childCount(); ++i)
            {
                ShapeKeyChain inner = chain;
                if (shape.type() == ShapeType::List)
                    inner.push(static_cast<uint32_t>(i));
                cast(*static_cast<const BulletShape*>(shape.child(i)),
                     frame * compound->getChildTransform(i), inner);
            }
            return;
        }
        btCollisionObject object;
        object.setCollisionShape(shape.shape());
        object.setWorldTransform(frame);
        LeafRay ray(from, to);
        btTransform start, end;
        start.setIdentity();
        end.setIdentity();
        start.setOrigin(from);
        end.setOrigin(to);
        btCollisionWorld::rayTestSingle(start, end, &object, shape.shape(), frame, ray);
        if (!ray.hasHit())
            return;
        const float fraction = ray.m_closestHitFraction;
        const float s = target < 0.0f ? fraction : std::fabs(fraction - target);
        if (found && s >= score)
            return;
        found = true;
        score = s;
        best.fraction = fraction;
        fromBt(ray.m_hitNormalWorld, best.normal);
        best.chain = chain;
        if ((shape.type() == ShapeType::Mesh || shape.type() == ShapeType::SimpleMesh) &&
            ray.m_triangle >= 0)
            best.chain.push(static_cast<uint32_t>(ray.m_triangle));
        best.shapeKey = best.chain.key(0);
    }
};

// Hands Bullet's ray results to our collector; its answer becomes the early-out fraction.
struct RayCallback final : btCollisionWorld::RayResultCallback
{
    RayCallback(RayCollector& collector, const float from[3], const float to[3])
        : m_collector(collector), m_from(toBt(from)), m_to(toBt(to))
    {
    }
    // Only bodies answer casts (phantoms carry no user pointer).
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return object->getUserPointer() && RayResultCallback::needsCollision(proxy);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result,
                             bool normalInWorldSpace) override
    {
        const btCollisionObject* object = result.m_collisionObject;
        btVector3 normal = result.m_hitNormalLocal;
        if (!normalInWorldSpace)
            normal = object->getWorldTransform().getBasis() * normal;
        RayHit hit{static_cast<Body*>(object->getUserPointer()),
                   result.m_hitFraction,
                   {normal.x(), normal.y(), normal.z()}};
        // Containers and meshes: the key chain of the hit Bullet found, from our own walk.
        if (hit.body)
        {
            const BulletShape& shape = static_cast<const BulletBody*>(hit.body)->bulletShape();
            if (shape.childCount() > 0 || shape.type() == ShapeType::Mesh ||
                shape.type() == ShapeType::SimpleMesh)
            {
                ShapeRay walk{m_from, m_to, result.m_hitFraction};
                walk.cast(shape, object->getWorldTransform(), ShapeKeyChain{});
                if (walk.found)
                {
                    hit.chain = walk.best.chain;
                    hit.shapeKey = hit.chain.key(0);
                }
            }
        }
        m_closestHitFraction = m_collector.addHit(hit);
        m_collisionObject = object;
        return m_closestHitFraction;
    }
    RayCollector& m_collector;
    btVector3 m_from;
    btVector3 m_to;
};

// An AABB phantom: a ghost object with a box shape whose broad-phase pairs are its overlaps.
class BulletPhantom final : public Phantom
{
public:
    // An AABB phantom.
    BulletPhantom(const float min[3], const float max[3]) : m_box(btVector3(1, 1, 1))
    {
        setUp(&m_box);
        setAabb(min, max);
    }
    // A shape phantom.
    BulletPhantom(BulletShape& shape, const float position[3])
        : m_box(btVector3(1, 1, 1)), m_shape(&shape)
    {
        shape.addReference();
        setUp(shape.shape());
        setPosition(position);
    }
    ~BulletPhantom() override
    {
        if (m_shape)
            m_shape->removeReference();
    }
    void setAabb(const float min[3], const float max[3]) override
    {
        if (m_shape)
            return;
        const btVector3 low = toBt(min);
        const btVector3 high = toBt(max);
        m_box.setImplicitShapeDimensions((high - low) * 0.5f);
        const btVector3 centre = (low + high) * 0.5f;
        const float at[3] = {centre.x(), centre.y(), centre.z()};
        setPosition(at);
    }
    void setPosition(const float position[3]) override
    {
        btTransform transform;
        transform.setIdentity();
        transform.setOrigin(toBt(position));
        m_ghost.setWorldTransform(transform);
    }
    Shape* shape() const override { return m_shape; }
    btGhostObject& ghost() { return m_ghost; }

private:
    void setUp(btCollisionShape* shape)
    {
        m_ghost.setCollisionShape(shape);
        m_ghost.setCollisionFlags(m_ghost.getCollisionFlags() |
                                  btCollisionObject::CF_NO_CONTACT_RESPONSE);
        m_ghost.setUserPointer(nullptr); // not a body: casts and other phantoms skip it
    }

    btBoxShape m_box;
    BulletShape* m_shape = nullptr;
    btGhostObject m_ghost;
};

class BulletQueue final : public JobQueue
{
public:
    // The one unit of work of the pending step, or null.
    std::atomic<class BulletWorld*> m_pending{nullptr};
    float m_dt = 0.0f;
    int32_t processAllJobs() override;
};

class BulletConstraint final : public Constraint
{
public:
    BulletConstraint(ConstraintKind kind, btTypedConstraint* joint) : m_kind(kind), m_joint(joint)
    {
    }
    ~BulletConstraint() override { delete m_joint; }
    ConstraintKind kind() const override { return m_kind; }
    bool isBroken() const override { return !m_joint->isEnabled(); }
    btTypedConstraint& joint() { return *m_joint; }

private:
    ConstraintKind m_kind;
    btTypedConstraint* m_joint;
};

// A frame at a world pivot whose x axis is the given world axis, expressed in the body's frame.
btTransform localFrame(const btRigidBody& body, const btVector3& pivot, const btVector3& axis)
{
    btVector3 x = axis.length2() > 0 ? axis.normalized() : btVector3(1, 0, 0);
    btVector3 y, z;
    btPlaneSpace1(x, y, z);
    btTransform world;
    world.setBasis(btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z()));
    world.setOrigin(pivot);
    return body.getWorldTransform().inverse() * world;
}

// Asks the world's collision filter about body pairs as the broad phase finds them.
struct FilterCallback final : btOverlapFilterCallback
{
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override
    {
        if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
            !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
            return false;
        const auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
        const auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
        const Body* bodyA = static_cast<const Body*>(a->getUserPointer());
        const Body* bodyB = static_cast<const Body*>(b->getUserPointer());
        // Phantoms (no body) overlap everything; the filter judges body pairs.
        return !m_filter || !bodyA || !bodyB || m_filter->isCollisionEnabled(*bodyA, *bodyB);
    }
    const CollisionFilter* m_filter = nullptr;
};

// The dispatcher knows its world, so the near callback can skip the world's disabled pairs.
class BulletDispatcher final : public btCollisionDispatcher
{
public:
    BulletDispatcher(btCollisionConfiguration* configuration, BulletWorld& owner)
        : btCollisionDispatcher(configuration), m_owner(owner)
    {
    }
    BulletWorld& m_owner;
};

void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                  const btDispatcherInfo& info);
bool contactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                  const btCollisionObjectWrapper* b, int, int);

// A listener's inverse-mass scaling rides on its contact point: Bullet keeps a point's user word
// for as long as the point lives and reads it nowhere (we install no destroyed-contact callback).
// The word holds the two non-negative scales' bit patterns, A's sign bit marking it as set.
static_assert(sizeof(void*) == sizeof(uint64_t), "two scales fit one pointer word");
constexpr uint32_t kScaledMark = 0x80000000u;

void* packScales(float scaleA, float scaleB)
{
    uint32_t a, b;
    std::memcpy(&a, &scaleA, sizeof a);
    std::memcpy(&b, &scaleB, sizeof b);
    const uint64_t word = (uint64_t(b) << 32) | (a | kScaledMark);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(word));
}

bool unpackScales(const void* word, float& scaleA, float& scaleB)
{
    const uint64_t bits = reinterpret_cast<uintptr_t>(word);
    const uint32_t a = uint32_t(bits);
    if (!(a & kScaledMark))
        return false;
    const uint32_t plainA = a & ~kScaledMark;
    const uint32_t b = uint32_t(bits >> 32);
    std::memcpy(&scaleA, &plainA, sizeof scaleA);
    std::memcpy(&scaleB, &b, sizeof scaleB);
    return true;
}

// Bullet's solver gives each body one inverse mass for every contact, so scaled contact points
// are answered here first, by sequential impulses with the scaled masses, and then hidden from
// Bullet's own pass over the same step.
class ScalingSolver final : public btSequentialImpulseConstraintSolver
{
public:
    btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                        int numManifolds, btTypedConstraint** constraints, int numConstraints,
                        const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                        btDispatcher* dispatcher) override
    {
        m_points.clear();
        for (int m = 0; m < numManifolds; ++m)
            gather(*manifolds[m], info);
        solveScaled(info);
        for (ScaledPoint& scaled : m_points)
            scaled.point->m_distance1 = BT_LARGE_FLOAT; // beyond every processing threshold
        const btScalar residual = btSequentialImpulseConstraintSolver::solveGroup(
            bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info,
            debugDrawer, dispatcher);
        for (ScaledPoint& scaled : m_points)
            scaled.point->m_distance1 = scaled.distance;
        return residual;
    }

private:
    struct ScaledPoint
    {
        btManifoldPoint* point;
        btScalar distance;
        btRigidBody* a;
        btRigidBody* b;
        btScalar scaleA, scaleB;
        btVector3 rA, rB;
        btVector3 axes[3]; // the normal (from B towards A), then two tangents
        btScalar mass[3];  // effective mass along each axis
        btScalar impulse[3];
        btScalar target; // wanted separating velocity
        btScalar friction;
    };

    // Velocity of a body's material at r from its centre of mass, with this step's forces.
    static btVector3 velocityAt(const btRigidBody* body, const btVector3& r, btScalar dt)
    {
        if (!body)
            return btVector3(0, 0, 0);
        const btVector3 forced = body->getTotalForce() * body->getInvMass() * dt;
        return body->getLinearVelocity() + forced * body->getLinearFactor() +
               body->getAngularVelocity().cross(r);
    }
    static btScalar inverseMassAlong(const btRigidBody* body, btScalar scale, const btVector3& r,
                                     const btVector3& axis)
    {
        if (!body || scale == 0)
            return 0;
        const btVector3 turn = body->getInvInertiaTensorWorld() * r.cross(axis);
        return scale * (body->getInvMass() + axis.dot(turn.cross(r)));
    }
    static void push(btRigidBody* body, btScalar scale, const btVector3& r,
                     const btVector3& impulse)
    {
        if (!body || scale == 0 || body->getInvMass() == 0)
            return;
        body->setLinearVelocity(body->getLinearVelocity() +
                                impulse * body->getLinearFactor() * (body->getInvMass() * scale));
        body->setAngularVelocity(body->getAngularVelocity() + body->getInvInertiaTensorWorld() *
                                                                  r.cross(impulse) *
                                                                  body->getAngularFactor() * scale);
    }

    void gather(btPersistentManifold& manifold, const btContactSolverInfo& info)
    {
        btRigidBody* a = btRigidBody::upcast(const_cast<btCollisionObject*>(manifold.getBody0()));
        btRigidBody* b = btRigidBody::upcast(const_cast<btCollisionObject*>(manifold.getBody1()));
        const btScalar dt = info.m_timeStep;
        for (int i = 0; i < manifold.getNumContacts(); ++i)
        {
            btManifoldPoint& point = manifold.getContactPoint(i);
            ScaledPoint scaled;
            if (!unpackScales(point.m_userPersistentData, scaled.scaleA, scaled.scaleB) ||
                point.getDistance() > manifold.getContactProcessingThreshold())
                continue;
            scaled.point = &point;
            scaled.distance = point.m_distance1;
            scaled.a = a;
            scaled.b = b;
            scaled.rA =
                a ? point.getPositionWorldOnA() - a->getCenterOfMassPosition() : btVector3(0, 0, 0);
            scaled.rB =
                b ? point.getPositionWorldOnB() - b->getCenterOfMassPosition() : btVector3(0, 0, 0);
            scaled.axes[0] = point.m_normalWorldOnB;
            btPlaneSpace1(scaled.axes[0], scaled.axes[1], scaled.axes[2]);
            for (int k = 0; k < 3; ++k)
            {
                const btScalar inverse =
                    inverseMassAlong(a, scaled.scaleA, scaled.rA, scaled.axes[k]) +
                    inverseMassAlong(b, scaled.scaleB, scaled.rB, scaled.axes[k]);
                scaled.mass[k] = inverse > SIMD_EPSILON ? 1 / inverse : 0;
                scaled.impulse[k] = 0;
            }
            const btScalar approach =
                -(velocityAt(a, scaled.rA, dt) - velocityAt(b, scaled.rB, dt)).dot(scaled.axes[0]);
            const btScalar bounce = approach > info.m_restitutionVelocityThreshold
                                        ? approach * point.m_combinedRestitution
                                        : 0;
            const btScalar depth = -point.getDistance() - info.m_linearSlop;
            const btScalar correction = depth > 0 && dt > 0 ? info.m_erp2 * depth / dt : 0;
            scaled.target = btMax(bounce, correction);
            scaled.friction = point.m_combinedFriction;
            m_points.push_back(scaled);
        }
    }

    void solveScaled(const btContactSolverInfo& info)
    {
        const btScalar dt = info.m_timeStep;
        for (int iteration = 0; iteration < info.m_numIterations && !m_points.empty(); ++iteration)
        {
            for (ScaledPoint& p : m_points)
            {
                for (int k = 0; k < 3; ++k)
                {
                    if (p.mass[k] == 0)
                        continue;
                    const btVector3 relative =
                        velocityAt(p.a, p.rA, dt) - velocityAt(p.b, p.rB, dt);
                    const btScalar along = relative.dot(p.axes[k]);
                    btScalar total;
                    if (k == 0)
                    {
                        total = btMax(p.impulse[0] + (p.target - along) * p.mass[0], btScalar(0));
                    }
                    else
                    {
                        const btScalar limit = p.friction * p.impulse[0];
                        total = btClamped(p.impulse[k] - along * p.mass[k], -limit, limit);
                    }
                    const btVector3 impulse = p.axes[k] * (total - p.impulse[k]);
                    p.impulse[k] = total;
                    push(p.a, p.scaleA, p.rA, impulse);
                    push(p.b, p.scaleB, p.rB, -impulse);
                }
            }
        }
    }

    std::vector<ScaledPoint> m_points;
};

class BulletWorld final : public WorldBase
{
public:
    explicit BulletWorld(const WorldDescription& description)
        : m_dispatcher(&m_configuration, *this),
          m_world(&m_dispatcher, &m_broadphase, &m_solver, &m_configuration)
    {
        m_broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&m_ghostPairs);
        m_dispatcher.setNearCallback(&nearCallback);
        m_broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&m_filterCallback);
        // Bullet's contact callback is global: installed once, it dispatches by the bodies.
        static std::once_flag installed;
        std::call_once(installed, [] { gContactAddedCallback = &contactAdded; });
        m_world.setGravity(toBt(description.gravity));
        m_world.getSolverInfo().m_numIterations = description.solverIterations;
    }
    ~BulletWorld() override
    {
        for (BulletConstraint* constraint : m_constraints)
        {
            m_world.removeConstraint(&constraint->joint());
            delete constraint;
        }
        for (BulletPhantom* phantom : m_phantoms)
        {
            if (phantom->isAdded())
                m_world.removeCollisionObject(&phantom->ghost());
            delete phantom;
        }
        for (BulletBody* body : m_bodies)
        {
            if (body->isAdded())
                m_world.removeRigidBody(&body->body());
            delete body;
        }
    }
    void addReference() override { m_references.fetch_add(1); }
    void removeReference() override
    {
        if (m_references.fetch_sub(1) == 1)
            delete this;
    }
    void beginStep(JobQueue& queue, float dt) override
    {
        BulletQueue& bullet = static_cast<BulletQueue&>(queue);
        bullet.m_dt = dt;
        bullet.m_pending.store(this);
    }
    void finishStep(JobQueue& queue, JobHook& hook) override
    {
        (void)hook;
        queue.processAllJobs(); // in case no thread took the step
        refreshPhantoms();
        notifyPostStep(static_cast<BulletQueue&>(queue).m_dt);
    }
    // Contacts a listener disabled stay off until the two bodies' bounds part.
    void disablePair(const btCollisionObject* a, const btCollisionObject* b)
    {
        if (!isDisabledPair(a, b))
            m_disabledPairs.push_back({a < b ? a : b, a < b ? b : a});
    }
    bool isDisabledPair(const btCollisionObject* a, const btCollisionObject* b) const
    {
        const DisabledPair key{a < b ? a : b, a < b ? b : a};
        for (const DisabledPair& pair : m_disabledPairs)
            if (pair.first == key.first && pair.second == key.second)
                return true;
        return false;
    }
    void forgetPartedPairs()
    {
        btOverlappingPairCache* cache = m_broadphase.getOverlappingPairCache();
        for (size_t i = m_disabledPairs.size(); i-- > 0;)
        {
            btBroadphaseProxy* p0 =
                const_cast<btBroadphaseProxy*>(m_disabledPairs[i].first->getBroadphaseHandle());
            btBroadphaseProxy* p1 =
                const_cast<btBroadphaseProxy*>(m_disabledPairs[i].second->getBroadphaseHandle());
            if (!p0 || !p1 || !cache->findPair(p0, p1))
                m_disabledPairs.erase(m_disabledPairs.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    void runStep(float dt)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        forgetPartedPairs();
        runActions(dt);
        for (BulletBody* body : m_bodies)
            if (body->isAdded())
                body->moveKeyframed(dt);
        m_world.stepSimulation(dt, 0);
    }
    Body* createBody(const BodyDescription& description) override
    {
        if (!description.shape)
            return nullptr;
        std::lock_guard<std::mutex> guard(m_lock);
        BulletBody* body = new BulletBody(description, *this);
        adopt(*body);
        m_bodies.push_back(body);
        return body;
    }
    void destroyBody(Body* body) override
    {
        if (!body || body->isAdded())
            return;
        // Told outside the world's lock, so listeners may still use the world.
        body->raiseEntityEvent(EntityEvent::Deleted);
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < m_bodies.size(); ++i)
        {
            if (m_bodies[i] == body)
            {
                m_bodies.erase(m_bodies.begin() + static_cast<std::ptrdiff_t>(i));
                delete static_cast<BulletBody*>(body);
                return;
            }
        }
    }
    void castRay(const float from[3], const float to[3], RayCollector& collector) override
    {
        RayCallback callback(collector, from, to);
        std::lock_guard<std::mutex> guard(m_lock);
        m_world.rayTest(toBt(from), toBt(to), callback);
    }
    Constraint* addConstraint(const ConstraintDescription& d) override
    {
        if (!d.a)
            return nullptr;
        btRigidBody& a = static_cast<BulletBody*>(d.a)->body();
        btRigidBody* b = d.b ? &static_cast<BulletBody*>(d.b)->body() : nullptr;
        const btVector3 pivot = toBt(d.pivot);
        const btVector3 axis = toBt(d.axis);
        btTypedConstraint* joint = nullptr;
        switch (d.kind)
        {
        case ConstraintKind::Ball:
        {
            const btVector3 inA = a.getWorldTransform().inverse() * pivot;
            joint = b ? new btPoint2PointConstraint(a, *b, inA,
                                                    b->getWorldTransform().inverse() * pivot)
                      : new btPoint2PointConstraint(a, inA);
            break;
        }
        case ConstraintKind::Hinge:
        case ConstraintKind::LimitedHinge:
        {
            const btVector3 unit = axis.length2() > 0 ? axis.normalized() : btVector3(0, 0, 1);
            const btVector3 pivotInA = a.getWorldTransform().inverse() * pivot;
            const btVector3 axisInA = a.getWorldTransform().getBasis().transpose() * unit;
            auto* hinge = b ? new btHingeConstraint(
                                  a, *b, pivotInA, b->getWorldTransform().inverse() * pivot,
                                  axisInA, b->getWorldTransform().getBasis().transpose() * unit)
                            : new btHingeConstraint(a, pivotInA, axisInA);
            if (d.kind == ConstraintKind::LimitedHinge)
                hinge->setLimit(d.minAngle, d.maxAngle);
            joint = hinge;
            break;
        }
        case ConstraintKind::Ragdoll:
        case ConstraintKind::Cone:
        {
            const btTransform inA = localFrame(a, pivot, axis);
            auto* cone = b ? new btConeTwistConstraint(a, *b, inA, localFrame(*b, pivot, axis))
                           : new btConeTwistConstraint(a, inA);
            const float twist = d.kind == ConstraintKind::Ragdoll ? d.twistAngle : SIMD_PI;
            cone->setLimit(d.coneAngle, d.coneAngle, twist);
            joint = cone;
            break;
        }
        }
        if (d.breakingImpulse > 0.0f)
            joint->setBreakingImpulseThreshold(d.breakingImpulse);
        BulletConstraint* constraint = new BulletConstraint(d.kind, joint);
        std::lock_guard<std::mutex> guard(m_lock);
        m_world.addConstraint(joint, true);
        m_constraints.push_back(constraint);
        return constraint;
    }
    void removeConstraint(Constraint* constraint) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < m_constraints.size(); ++i)
        {
            if (m_constraints[i] == constraint)
            {
                m_world.removeConstraint(&m_constraints[i]->joint());
                delete m_constraints[i];
                m_constraints.erase(m_constraints.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }
    void setCollisionFilter(const CollisionFilter* filter) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_filterCallback.m_filter = filter;
    }
    // Gives the body a fresh broad-phase entry, so every pair of it is judged by the filter again.
    void refreshFilter(Body& body) override
    {
        if (!body.isAdded())
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        btRigidBody& rigid = static_cast<BulletBody&>(body).body();
        m_world.removeRigidBody(&rigid);
        m_world.addRigidBody(&rigid);
        forgetPartedPairs();
    }
    void castLinear(Shape& shape, const float from[3], const float to[3],
                    RayCollector& collector) override
    {
        btCollisionShape* swept = static_cast<BulletShape&>(shape).shape();
        if (!swept->isConvex())
            return;
        struct SweepCallback final : btCollisionWorld::ConvexResultCallback
        {
            explicit SweepCallback(RayCollector& c) : m_collector(c) {}
            bool needsCollision(btBroadphaseProxy* proxy) const override
            {
                const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
                return object->getUserPointer() && ConvexResultCallback::needsCollision(proxy);
            }
            btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result,
                                     bool normalInWorldSpace) override
            {
                const btCollisionObject* object = result.m_hitCollisionObject;
                btVector3 normal = result.m_hitNormalLocal;
                if (!normalInWorldSpace)
                    normal = object->getWorldTransform().getBasis() * normal;
                RayHit hit{static_cast<Body*>(object->getUserPointer()),
                           result.m_hitFraction,
                           {normal.x(), normal.y(), normal.z()}};
                m_closestHitFraction = m_collector.addHit(hit);
                return m_closestHitFraction;
            }
            RayCollector& m_collector;
        } callback(collector);
        btTransform start, end;
        start.setIdentity();
        end.setIdentity();
        start.setOrigin(toBt(from));
        end.setOrigin(toBt(to));
        std::lock_guard<std::mutex> guard(m_lock);
        m_world.convexSweepTest(static_cast<btConvexShape*>(swept), start, end, callback);
    }
    void closestPoints(Shape& shape, const float position[3], float tolerance,
                       PointCollector& collector) override
    {
        btCollisionObject query;
        query.setCollisionShape(static_cast<BulletShape&>(shape).shape());
        btTransform placed;
        placed.setIdentity();
        placed.setOrigin(toBt(position));
        query.setWorldTransform(placed);
        struct PointCallback final : btCollisionWorld::ContactResultCallback
        {
            PointCallback(PointCollector& c, const btCollisionObject& q)
                : m_collector(c), m_query(q)
            {
            }
            bool needsCollision(btBroadphaseProxy* proxy) const override
            {
                const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
                return object->getUserPointer() && ContactResultCallback::needsCollision(proxy);
            }
            btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int,
                                     int, const btCollisionObjectWrapper* b, int, int) override
            {
                // The normal points from B to A; ours is A or B.
                const bool queryIsA = a->getCollisionObject() == &m_query;
                const btCollisionObject* other =
                    queryIsA ? b->getCollisionObject() : a->getCollisionObject();
                const btVector3 onBody =
                    queryIsA ? point.getPositionWorldOnB() : point.getPositionWorldOnA();
                const btVector3 normal =
                    queryIsA ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
                ClosestPoint found{static_cast<Body*>(other->getUserPointer()),
                                   {onBody.x(), onBody.y(), onBody.z()},
                                   {normal.x(), normal.y(), normal.z()},
                                   point.getDistance()};
                if (found.body && found.distance <= m_closestDistanceThreshold)
                    m_collector.addPoint(found);
                return 0;
            }
            PointCollector& m_collector;
            const btCollisionObject& m_query;
        } callback(collector, query);
        callback.m_closestDistanceThreshold = tolerance;
        // Bullet's own contactTest looks only at bounds that touch; ours reach out by tolerance.
        btVector3 low, high;
        query.getCollisionShape()->getAabb(placed, low, high);
        const btVector3 reach(tolerance, tolerance, tolerance);
        low -= reach;
        high += reach;
        std::lock_guard<std::mutex> guard(m_lock);
        for (BulletBody* body : m_bodies)
        {
            if (!body->isAdded())
                continue;
            btVector3 bodyLow, bodyHigh;
            body->body().getCollisionShape()->getAabb(body->body().getWorldTransform(), bodyLow,
                                                      bodyHigh);
            if (TestAabbAgainstAabb2(low, high, bodyLow, bodyHigh))
                m_world.contactPairTest(&query, &body->body(), callback);
        }
    }
    void activateInBox(const float min[3], const float max[3]) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (BulletBody* body : m_bodies)
        {
            if (!body->isAdded() || body->motionType() == MotionType::Fixed)
                continue;
            btVector3 low, high;
            body->body().getCollisionShape()->getAabb(body->body().getWorldTransform(), low, high);
            if (TestAabbAgainstAabb2(toBt(min), toBt(max), low, high))
                body->activate();
        }
    }
    WorldStatistics statistics() const override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        WorldStatistics stats{bodyCount(), 0, 0, static_cast<int32_t>(m_constraints.size())};
        for (const BulletBody* body : m_bodies)
            stats.activeBodies +=
                body->isAdded() && body->motionType() != MotionType::Fixed && body->isActive() ? 1
                                                                                               : 0;
        for (const BulletPhantom* phantom : m_phantoms)
            stats.phantoms += phantom->isAdded() ? 1 : 0;
        return stats;
    }
    int32_t islandCount() const override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<int> tags;
        for (const BulletBody* body : m_bodies)
        {
            if (!body->isAdded() || body->motionType() == MotionType::Fixed)
                continue;
            const int tag = body->rigid().getIslandTag();
            bool seen = false;
            for (int other : tags)
                seen = seen || (other == tag && tag >= 0);
            if (!seen)
                tags.push_back(tag);
        }
        return static_cast<int32_t>(tags.size());
    }
    void castRayAgainst(Body& body, const float from[3], const float to[3],
                        RayCollector& collector) override
    {
        RayCallback callback(collector, from, to);
        btTransform start, end;
        start.setIdentity();
        end.setIdentity();
        start.setOrigin(toBt(from));
        end.setOrigin(toBt(to));
        btRigidBody& rigid = static_cast<BulletBody&>(body).body();
        std::lock_guard<std::mutex> guard(m_lock);
        btCollisionWorld::rayTestSingle(start, end, &rigid, rigid.getCollisionShape(),
                                        rigid.getWorldTransform(), callback);
    }
    btDiscreteDynamicsWorld& world() { return m_world; }

    Phantom* createAabbPhantom(const float min[3], const float max[3]) override
    {
        BulletPhantom* phantom = new BulletPhantom(min, max);
        m_phantoms.push_back(phantom);
        return phantom;
    }
    Phantom* createShapePhantom(Shape& shape, const float position[3]) override
    {
        BulletPhantom* phantom = new BulletPhantom(static_cast<BulletShape&>(shape), position);
        m_phantoms.push_back(phantom);
        return phantom;
    }
    void destroyPhantom(Phantom* phantom) override
    {
        if (!phantom || phantom->isAdded())
            return;
        for (size_t i = 0; i < m_phantoms.size(); ++i)
        {
            if (m_phantoms[i] == phantom)
            {
                m_phantoms.erase(m_phantoms.begin() + static_cast<std::ptrdiff_t>(i));
                delete static_cast<BulletPhantom*>(phantom);
                return;
            }
        }
    }

protected:
    void doAddPhantom(Phantom& phantom) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_world.addCollisionObject(
            &static_cast<BulletPhantom&>(phantom).ghost(), btBroadphaseProxy::SensorTrigger,
            btBroadphaseProxy::AllFilter & ~btBroadphaseProxy::SensorTrigger);
    }
    void doRemovePhantom(Phantom& phantom) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_world.removeCollisionObject(&static_cast<BulletPhantom&>(phantom).ghost());
    }
    void refreshPhantom(Phantom& phantom) override
    {
        std::vector<Body*> now;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_world.updateAabbs();
            m_world.getBroadphase()->calculateOverlappingPairs(&m_dispatcher);
            btGhostObject& ghost = static_cast<BulletPhantom&>(phantom).ghost();
            for (int i = 0; i < ghost.getNumOverlappingObjects(); ++i)
                if (void* user = ghost.getOverlappingObject(i)->getUserPointer())
                    now.push_back(static_cast<Body*>(user));
        }
        // Listeners run outside the lock: they may query the world.
        phantom.updateOverlaps(now.data(), static_cast<int32_t>(now.size()));
    }
    void doAddBody(Body& body) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        BulletBody& bullet = static_cast<BulletBody&>(body);
        bullet.setWorldGravity(m_world.getGravity());
        m_world.addRigidBody(&bullet.body());
    }
    void doRemoveBody(Body& body) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_world.removeRigidBody(&static_cast<BulletBody&>(body).body());
        forgetPartedPairs();
    }

private:
    mutable std::mutex m_lock; // Bullet is not thread-safe: steps and queries take it
    btDefaultCollisionConfiguration m_configuration;
    BulletDispatcher m_dispatcher;
    btDbvtBroadphase m_broadphase;
    btGhostPairCallback m_ghostPairs; // keeps every ghost's overlap list
    FilterCallback m_filterCallback;
    ScalingSolver m_solver;
    btDiscreteDynamicsWorld m_world;
    std::vector<BulletBody*> m_bodies;
    std::vector<BulletPhantom*> m_phantoms;
    std::vector<BulletConstraint*> m_constraints;
    struct DisabledPair
    {
        const btCollisionObject* first;
        const btCollisionObject* second;
    };
    std::vector<DisabledPair> m_disabledPairs;
    std::atomic<int32_t> m_references{1};
};

void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                  const btDispatcherInfo& info)
{
    const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    BulletWorld& world = static_cast<BulletDispatcher&>(dispatcher).m_owner;
    if (world.isDisabledPair(a, b))
        return;
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    // A listener disabled the contact while it was found: its points never reach the solver.
    if (pair.m_algorithm && world.isDisabledPair(a, b))
    {
        btManifoldArray manifolds;
        pair.m_algorithm->getAllContactManifolds(manifolds);
        for (int i = 0; i < manifolds.size(); ++i)
            manifolds[i]->clearManifold();
    }
}

// Runs inside the step, under the world's lock: listeners must not query the world.
bool contactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int indexA,
                  const btCollisionObjectWrapper* b, int, int indexB)
{
    const btCollisionObject* objectA = a->getCollisionObject();
    const btCollisionObject* objectB = b->getCollisionObject();
    Body* bodyA = static_cast<Body*>(objectA->getUserPointer());
    Body* bodyB = static_cast<Body*>(objectB->getUserPointer());
    point.m_userPersistentData = nullptr; // unscaled unless a listener says so this time
    if (!bodyA || !bodyB || (!bodyA->hasContactListeners() && !bodyB->hasContactListeners()))
        return false;
    const btVector3& n = point.m_normalWorldOnB;
    const float normal[3] = {n.x(), n.y(), n.z()};
    ContactEvent event(*bodyA, *bodyB, normal, point.getDistance(), point.m_combinedFriction);
    const btVector3& at = point.getPositionWorldOnB();
    const float position[3] = {at.x(), at.y(), at.z()};
    event.setPosition(position);
    event.setShapeKeys(indexA >= 0 ? static_cast<uint32_t>(indexA) : kNoShapeKey,
                       indexB >= 0 ? static_cast<uint32_t>(indexB) : kNoShapeKey);
    Body::raiseContact(event);
    point.m_combinedFriction = event.friction();
    if (event.hasInverseMassScale() && !event.isDisabled())
        point.m_userPersistentData =
            packScales(event.inverseMassScaleA(), event.inverseMassScaleB());
    if (event.isDisabled())
    {
        static_cast<BulletBody*>(bodyA)->world().disablePair(objectA, objectB);
    }
    return false;
}

int32_t BulletQueue::processAllJobs()
{
    BulletWorld* world = m_pending.exchange(nullptr);
    if (!world)
        return 0;
    world->runStep(m_dt);
    return 1;
}

class BulletSystem final : public System
{
public:
    ThreadMemory* startMemory(KitAllocator& allocator, int32_t solverBufferBytes) override
    {
        (void)allocator, (void)solverBufferBytes;
        m_main.m_registered = true;
        return &m_main;
    }
    void quitMemory() override { m_main.m_registered = false; }
    void startBase(ThreadMemory& memory) override { t_memory = &memory; }
    void quitBase() override { t_memory = nullptr; }
    void setErrorHandler(ErrorHandler* handler) override { m_handler = handler; }
    size_t threadMemorySize() const override { return sizeof(ThreadMemory); }
    ThreadMemory* constructThreadMemory(void* block) override { return new (block) ThreadMemory(); }
    void destroyThreadMemory(ThreadMemory& memory) override { memory.~ThreadMemory(); }
    void initThreadMemory(ThreadMemory& memory, const char* name, uint32_t flags) override
    {
        (void)flags;
        memory.m_registered = true;
        memory.m_name = name;
    }
    void quitThreadMemory(ThreadMemory& memory, uint32_t flags) override
    {
        (void)flags;
        memory.m_registered = false;
    }
    void initThread(ThreadMemory& memory) override { t_memory = &memory; }
    void quitThread() override { t_memory = nullptr; }
    void setThreadNumber(int32_t number) override { t_threadNumber = number; }
    JobQueue* createJobQueue() override { return new BulletQueue(); }
    void destroyJobQueue(JobQueue* queue) override { delete static_cast<BulletQueue*>(queue); }
    World* createWorld(const WorldDescription& description) override
    {
        return new BulletWorld(description);
    }
    Shape* createSphere(float radius) override
    {
        return new BulletShape(ShapeType::Sphere, new btSphereShape(radius));
    }
    Shape* createBox(const float halfExtents[3]) override
    {
        return new BulletShape(ShapeType::Box, new btBoxShape(toBt(halfExtents)));
    }
    Shape* createList(Shape* const* children, const float (*offsets)[3], int32_t count) override
    {
        if (!ShapeChildren::valid(children, count))
            return nullptr;
        auto* compound = new btCompoundShape(false, count);
        for (int32_t i = 0; i < count; ++i)
        {
            btTransform offset;
            offset.setIdentity();
            if (offsets)
                offset.setOrigin(toBt(offsets[i]));
            compound->addChildShape(offset, static_cast<BulletShape*>(children[i])->shape());
        }
        BulletShape* list = new BulletShape(ShapeType::List, compound);
        list->m_children = new ShapeChildren(children, count);
        return list;
    }
    Shape* createHeightfield(const HeightfieldDescription& description) override
    {
        const int32_t nx = description.samplesX;
        const int32_t nz = description.samplesZ;
        if (!description.height || nx < 2 || nz < 2)
            return nullptr;
        float* heights = new float[static_cast<size_t>(nx) * static_cast<size_t>(nz)];
        float low = description.height(description.user, 0, 0);
        float high = low;
        for (int32_t z = 0; z < nz; ++z)
        {
            for (int32_t x = 0; x < nx; ++x)
            {
                const float h = description.height(description.user, x, z);
                heights[static_cast<size_t>(z) * static_cast<size_t>(nx) + static_cast<size_t>(x)] =
                    h;
                low = h < low ? h : low;
                high = h > high ? h : high;
            }
        }
        auto* field =
            new btHeightfieldTerrainShape(nx, nz, heights, 1.0f, low, high, 1, PHY_FLOAT, false);
        field->setLocalScaling(btVector3(description.scaleX, 1.0f, description.scaleZ));
        // Bullet centres a heightfield on its bounds; ours has sample (0, 0) at the origin.
        auto* placed = new btCompoundShape(false, 1);
        btTransform offset;
        offset.setIdentity();
        offset.setOrigin(btVector3(0.5f * static_cast<float>(nx - 1) * description.scaleX,
                                   0.5f * (low + high),
                                   0.5f * static_cast<float>(nz - 1) * description.scaleZ));
        placed->addChildShape(offset, field);
        BulletShape* shape = new BulletShape(ShapeType::Heightfield, placed);
        shape->m_inner = field;
        shape->m_heights = heights;
        return shape;
    }
    Shape* createMesh(const MeshDescription& description) override
    {
        if (!validMesh(description))
            return nullptr;
        return meshShape(ShapeType::Mesh, description);
    }
    Shape* createSimpleMesh(const MeshDescription& description) override
    {
        if (!validSimpleMesh(description))
            return nullptr;
        if (description.triangleCount == 0)
        {
            // Bullet has no empty mesh: an empty compound collides with nothing.
            BulletShape* shape =
                new BulletShape(ShapeType::SimpleMesh, new btCompoundShape(false, 0));
            shape->m_triangles = new MeshTriangles(description);
            shape->copyMaterials(description);
            shape->m_convexRadius =
                description.convexRadius > 0.0f ? description.convexRadius : 0.0f;
            return shape;
        }
        BulletShape* shape = meshShape(ShapeType::SimpleMesh, description);
        shape->m_convexRadius = description.convexRadius > 0.0f ? description.convexRadius : 0.0f;
        shape->shape()->setMargin(shape->m_convexRadius);
        return shape;
    }
    Shape* createCapsule(const float a[3], const float b[3], float radius) override
    {
        if (!validRadius(radius))
            return nullptr;
        const btScalar length = (toBt(b) - toBt(a)).length();
        return segmentShape(ShapeType::Capsule, a, b, radius, new btCapsuleShape(radius, length));
    }
    Shape* createCylinder(const float a[3], const float b[3], float radius,
                          float convexRadius) override
    {
        if (!validRadius(radius))
            return nullptr;
        const btScalar length = (toBt(b) - toBt(a)).length();
        auto* cylinder = new btCylinderShape(btVector3(radius, 0.5f * length, radius));
        // Bullet keeps its margin inside the cylinder: no larger than the cylinder itself.
        float margin = convexRadius > 0.0f ? convexRadius : 0.0f;
        margin = std::fmin(margin, std::fmin(radius, 0.5f * length));
        cylinder->setMargin(margin);
        BulletShape* shape = segmentShape(ShapeType::Cylinder, a, b, radius, cylinder);
        shape->m_convexRadius = margin;
        return shape;
    }
    using System::castRayLocal;
    bool castRayLocal(const Shape& shape, const float from[3], const float to[3],
                      RayHit& hit) override
    {
        ShapeRay walk{toBt(from), toBt(to)};
        btTransform frame;
        frame.setIdentity();
        walk.cast(static_cast<const BulletShape&>(shape), frame, ShapeKeyChain{});
        if (walk.found)
            hit = walk.best;
        return walk.found;
    }
    Shape* createTransform(Shape* child, const float translation[3],
                           const float rotation[4]) override
    {
        if (!child)
            return nullptr;
        auto* compound = new btCompoundShape(false, 1);
        btTransform placed(btQuaternion(rotation[0], rotation[1], rotation[2], rotation[3]),
                           toBt(translation));
        compound->addChildShape(placed, static_cast<BulletShape*>(child)->shape());
        BulletShape* shape = new BulletShape(ShapeType::Transform, compound);
        shape->m_children = new ShapeChildren(&child, 1);
        return shape;
    }

private:
    static BulletShape* meshShape(ShapeType type, const MeshDescription& description)
    {
        auto* triangles = new MeshTriangles(description);
        MeshStorage storage;
        triangles->storage(storage);
        auto* mesh = new btTriangleIndexVertexArray(
            storage.triangleCount, const_cast<int32_t*>(triangles->indexData()),
            storage.indexStride, storage.vertexCount, const_cast<float*>(triangles->vertexData()),
            storage.vertexStride);
        BulletShape* shape = new BulletShape(type, new btBvhTriangleMeshShape(mesh, true));
        shape->m_triangles = triangles;
        shape->m_mesh = mesh;
        shape->copyMaterials(description);
        return shape;
    }
    // Bullet's capsules and cylinders stand along y about their centre: placed in a compound so
    // that their axis runs from a to b.
    static BulletShape* segmentShape(ShapeType type, const float a[3], const float b[3],
                                     float radius, btConvexShape* inner)
    {
        const btVector3 from = toBt(a);
        const btVector3 to = toBt(b);
        btVector3 axis = to - from;
        btQuaternion turn = btQuaternion::getIdentity();
        if (axis.length2() > 1e-12f)
            turn = shortestArcQuat(btVector3(0, 1, 0), axis.normalized());
        auto* placed = new btCompoundShape(false, 1);
        placed->addChildShape(btTransform(turn, 0.5f * (from + to)), inner);
        BulletShape* shape = new BulletShape(type, placed);
        shape->m_inner = inner;
        for (int32_t i = 0; i < 3; ++i)
        {
            shape->m_segment[0][i] = a[i];
            shape->m_segment[1][i] = b[i];
        }
        shape->m_segment[2][0] = radius;
        return shape;
    }

    ThreadMemory m_main;
    ErrorHandler* m_handler = nullptr;
};

} // namespace

System* createBulletSystem()
{
    return new BulletSystem();
}

void destroyBulletSystem(System* system)
{
    delete static_cast<BulletSystem*>(system);
}

} // namespace Platform::Physics
