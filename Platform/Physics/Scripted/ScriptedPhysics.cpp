// The scripted back end. Its thread memory, queue and world are plain records allocated through
// the engine's KitAllocator, as a real kit's would be, so allocation tests see kit traffic.
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include "Platform/Physics/WorldBase.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace Platform::Physics
{

class ThreadMemory
{
public:
    uint32_t m_magic = kMagic;
    bool m_registered = false;
    const char* m_name = nullptr;
    static constexpr uint32_t kMagic = 0x4B4D544Du;
};

namespace
{

thread_local ThreadMemory* t_memory = nullptr;
thread_local int32_t t_threadNumber = 0;

class ScriptedQueue final : public JobQueue
{
public:
    explicit ScriptedQueue(ScriptedSystem& system)
        : m_system(system), m_allocator(system.allocator())
    {
    }
    KitAllocator* allocator() const { return m_allocator; }
    int32_t processAllJobs() override
    {
        int32_t ran = 0;
        // Each job is taken by exactly one thread: a decrement that stays non-negative.
        for (int32_t left = m_left.load(); left > 0; left = m_left.load())
        {
            if (m_left.compare_exchange_weak(left, left - 1))
            {
                m_system.noteJobRun();
                ++ran;
            }
        }
        return ran;
    }
    void fill(int32_t jobs) { m_left.store(jobs); }
    int32_t left() const { return m_left.load(); }

private:
    ScriptedSystem& m_system;
    KitAllocator* m_allocator;
    std::atomic<int32_t> m_left{0};
};

// A box in a shape's frame, grown point by point.
struct Bounds
{
    float min[3] = {1e30f, 1e30f, 1e30f};
    float max[3] = {-1e30f, -1e30f, -1e30f};
    void add(const float p[3])
    {
        for (int32_t i = 0; i < 3; ++i)
        {
            min[i] = p[i] < min[i] ? p[i] : min[i];
            max[i] = p[i] > max[i] ? p[i] : max[i];
        }
    }
    // Adds the eight corners of a shape's box, each turned by the unit quaternion q and moved.
    void addMoved(const Shape& shape, const float translation[3], const float q[4])
    {
        float lo[3], hi[3];
        shape.localBounds(lo, hi);
        for (int32_t corner = 0; corner < 8; ++corner)
        {
            const float v[3] = {corner & 4 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1],
                                corner & 1 ? hi[2] : lo[2]};
            // v + 2w(u x v) + 2u x (u x v), with u the quaternion's vector part.
            const float t[3] = {2.0f * (q[1] * v[2] - q[2] * v[1]),
                                2.0f * (q[2] * v[0] - q[0] * v[2]),
                                2.0f * (q[0] * v[1] - q[1] * v[0])};
            const float r[3] = {v[0] + q[3] * t[0] + (q[1] * t[2] - q[2] * t[1]) + translation[0],
                                v[1] + q[3] * t[1] + (q[2] * t[0] - q[0] * t[2]) + translation[1],
                                v[2] + q[3] * t[2] + (q[0] * t[1] - q[1] * t[0]) + translation[2]};
            add(r);
        }
    }
};

class ScriptedShape final : public Shape
{
public:
    ScriptedShape(ShapeType type, const Bounds& bounds) : m_type(type), m_bounds(bounds) {}
    void localBounds(float min[3], float max[3]) const override
    {
        for (int32_t i = 0; i < 3; ++i)
        {
            min[i] = m_bounds.min[i];
            max[i] = m_bounds.max[i];
        }
    }
    void addReference() override { m_references.fetch_add(1); }
    void removeReference() override
    {
        if (m_references.fetch_sub(1) == 1)
            delete this;
    }
    ShapeType type() const override { return m_type; }

private:
    ShapeType m_type;
    Bounds m_bounds;
    std::atomic<int32_t> m_references{1};
};

// A mesh or triangle collection, keeping its triangles for the walk.
class ScriptedMesh final : public Shape
{
public:
    ScriptedMesh(ShapeType type, const MeshDescription& mesh, const Bounds& bounds)
        : m_type(type), m_mesh(mesh), m_bounds(bounds)
    {
    }
    void localBounds(float min[3], float max[3]) const override
    {
        for (int32_t i = 0; i < 3; ++i)
        {
            min[i] = m_bounds.min[i];
            max[i] = m_bounds.max[i];
        }
    }
    void addReference() override { m_references.fetch_add(1); }
    void removeReference() override
    {
        if (m_references.fetch_sub(1) == 1)
            delete this;
    }
    ShapeType type() const override { return m_type; }
    int32_t triangleCount() const override { return m_mesh.triangleCount(); }
    bool triangle(int32_t index, TriangleShape& out) const override
    {
        return m_mesh.triangle(index, out);
    }
    bool meshStorage(MeshStorage& out) const override
    {
        m_mesh.storage(out);
        return true;
    }
    float convexRadius() const override { return m_convexRadius; }
    float m_convexRadius = 0.0f;

private:
    ShapeType m_type;
    MeshTriangles m_mesh;
    Bounds m_bounds;
    std::atomic<int32_t> m_references{1};
};

// A capsule or cylinder between two end points.
class ScriptedSegment final : public Shape
{
public:
    ScriptedSegment(ShapeType type, const float a[3], const float b[3], float radius)
        : m_type(type), m_a{a[0], a[1], a[2]}, m_b{b[0], b[1], b[2]}, m_radius(radius)
    {
    }
    void localBounds(float min[3], float max[3]) const override
    {
        // A capsule reaches radius past its ends on every axis; a cylinder's end discs reach
        // radius * sqrt(1 - d_i^2) along axis i, d being the unit axis.
        const float d[3] = {m_b[0] - m_a[0], m_b[1] - m_a[1], m_b[2] - m_a[2]};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int32_t i = 0; i < 3; ++i)
        {
            float reach = m_radius;
            if (m_type == ShapeType::Cylinder && length > 0.0f)
            {
                const float u = d[i] / length;
                reach = m_radius * std::sqrt(std::fmax(0.0f, 1.0f - u * u));
            }
            min[i] = (m_a[i] < m_b[i] ? m_a[i] : m_b[i]) - reach;
            max[i] = (m_a[i] > m_b[i] ? m_a[i] : m_b[i]) + reach;
        }
    }
    void addReference() override { m_references.fetch_add(1); }
    void removeReference() override
    {
        if (m_references.fetch_sub(1) == 1)
            delete this;
    }
    ShapeType type() const override { return m_type; }
    float convexRadius() const override { return m_convexRadius; }
    bool segment(float a[3], float b[3], float& radius) const override
    {
        for (int32_t i = 0; i < 3; ++i)
        {
            a[i] = m_a[i];
            b[i] = m_b[i];
        }
        radius = m_radius;
        return true;
    }

    float m_convexRadius = 0.0f;

private:
    ShapeType m_type;
    float m_a[3];
    float m_b[3];
    float m_radius;
    std::atomic<int32_t> m_references{1};
};

// A container: a list, or a transform over its one child.
class ScriptedList final : public Shape
{
public:
    ScriptedList(ShapeType type, Shape* const* children, int32_t count, const Bounds& bounds)
        : m_type(type), m_children(children, count), m_bounds(bounds)
    {
    }
    void localBounds(float min[3], float max[3]) const override
    {
        for (int32_t i = 0; i < 3; ++i)
        {
            min[i] = m_bounds.min[i];
            max[i] = m_bounds.max[i];
        }
    }
    void addReference() override { m_references.fetch_add(1); }
    void removeReference() override
    {
        if (m_references.fetch_sub(1) == 1)
            delete this;
    }
    ShapeType type() const override { return m_type; }
    int32_t childCount() const override { return m_children.count(); }
    Shape* child(int32_t index) const override { return m_children.at(index); }

private:
    ShapeType m_type;
    ShapeChildren m_children;
    Bounds m_bounds;
    std::atomic<int32_t> m_references{1};
};

class ScriptedBody final : public Body
{
public:
    explicit ScriptedBody(const BodyDescription& description)
        : m_shape(description.shape), m_motion(description.motion),
          m_mass(description.mass > 0.0f ? description.mass : 1.0f)
    {
        m_shape->addReference();
        for (int32_t i = 0; i < 3; ++i)
            m_position[i] = description.position[i];
    }
    ~ScriptedBody() override { m_shape->removeReference(); }
    MotionType motionType() const override { return m_motion; }
    Shape* shape() const override { return m_shape; }
    void setMotionType(MotionType motion) override
    {
        m_motion = motion;
        if (motion == MotionType::Fixed)
            for (int32_t i = 0; i < 3; ++i)
                m_velocity[i] = m_angular[i] = 0.0f;
    }
    void position(float out[3]) const override
    {
        for (int32_t i = 0; i < 3; ++i)
            out[i] = m_position[i];
    }
    void setPosition(const float position[3]) override
    {
        for (int32_t i = 0; i < 3; ++i)
            m_position[i] = position[i];
    }
    void linearVelocity(float out[3]) const override
    {
        for (int32_t i = 0; i < 3; ++i)
            out[i] = m_velocity[i];
    }
    void setLinearVelocity(const float velocity[3]) override
    {
        if (m_motion == MotionType::Fixed)
            return;
        for (int32_t i = 0; i < 3; ++i)
            m_velocity[i] = velocity[i];
    }
    void angularVelocity(float out[3]) const override
    {
        for (int32_t i = 0; i < 3; ++i)
            out[i] = m_angular[i];
    }
    void setAngularVelocity(const float velocity[3]) override
    {
        if (m_motion == MotionType::Fixed)
            return;
        for (int32_t i = 0; i < 3; ++i)
            m_angular[i] = velocity[i];
    }
    float mass() const override { return m_motion == MotionType::BoxInertia ? m_mass : 0.0f; }
    void setMass(float mass) override
    {
        if (mass > 0.0f)
            m_mass = mass;
    }
    // A scripted body has unit inertia about every axis.
    void applyLinearImpulse(const float impulse[3]) override
    {
        if (m_motion != MotionType::BoxInertia)
            return;
        for (int32_t i = 0; i < 3; ++i)
            m_velocity[i] += impulse[i] / m_mass;
    }
    void applyPointImpulse(const float impulse[3], const float point[3]) override
    {
        if (m_motion != MotionType::BoxInertia)
            return;
        applyLinearImpulse(impulse);
        const float r[3] = {point[0] - m_position[0], point[1] - m_position[1],
                            point[2] - m_position[2]};
        m_angular[0] += r[1] * impulse[2] - r[2] * impulse[1];
        m_angular[1] += r[2] * impulse[0] - r[0] * impulse[2];
        m_angular[2] += r[0] * impulse[1] - r[1] * impulse[0];
    }
    void applyForce(const float force[3]) override
    {
        if (m_motion != MotionType::BoxInertia)
            return;
        for (int32_t i = 0; i < 3; ++i)
            m_force[i] += force[i];
    }
    void setGravityFactor(float factor) override { m_gravityFactor = factor; }
    float gravityFactor() const override { return m_gravityFactor; }
    bool isActive() const override { return m_active; }
    void activate() override
    {
        if (m_active)
            return;
        m_active = true;
        raiseActivation(true);
    }
    void deactivate() override
    {
        if (!m_deactivation || !m_active)
            return;
        m_active = false;
        raiseActivation(false);
    }
    void setDeactivationEnabled(bool enabled) override { m_deactivation = enabled; }

    // Forces then velocity x dt; the scripted world has no gravity and no contacts.
    void integrate(float dt)
    {
        if (m_motion == MotionType::Fixed)
            return;
        for (int32_t i = 0; i < 3; ++i)
        {
            m_velocity[i] += m_force[i] / m_mass * dt;
            m_force[i] = 0.0f;
            m_position[i] += m_velocity[i] * dt;
        }
    }

private:
    Shape* m_shape;
    MotionType m_motion;
    float m_mass;
    float m_position[3] = {};
    float m_velocity[3] = {};
    float m_angular[3] = {};
    float m_force[3] = {};
    float m_gravityFactor = 1.0f;
    bool m_active = true;
    bool m_deactivation = true;
};

class ScriptedPhantom final : public Phantom
{
public:
    explicit ScriptedPhantom(Shape* shape = nullptr) : m_shape(shape)
    {
        if (m_shape)
            m_shape->addReference();
    }
    ~ScriptedPhantom() override
    {
        if (m_shape)
            m_shape->removeReference();
    }
    void setAabb(const float min[3], const float max[3]) override { (void)min, (void)max; }
    void setPosition(const float position[3]) override { (void)position; }
    Shape* shape() const override { return m_shape; }
    Shape* m_shape;
    std::vector<Body*> m_scripted; // the bodies the test says overlap
};

// Tells the phantom which of its scripted bodies overlap now (added ones only).
void refreshScripted(Phantom& phantom)
{
    std::vector<Body*> now;
    for (Body* body : static_cast<ScriptedPhantom&>(phantom).m_scripted)
        if (body->isAdded())
            now.push_back(body);
    phantom.updateOverlaps(now.data(), static_cast<int32_t>(now.size()));
}

class ScriptedConstraint final : public Constraint
{
public:
    explicit ScriptedConstraint(ConstraintKind kind) : m_kind(kind) {}
    ~ScriptedConstraint() override = default;
    ConstraintKind kind() const override { return m_kind; }
    bool isBroken() const override { return false; }

private:
    ConstraintKind m_kind;
};

class ScriptedWorld final : public WorldBase
{
public:
    explicit ScriptedWorld(ScriptedSystem& system)
        : m_system(system), m_allocator(system.allocator())
    {
    }
    void addReference() override { m_references.fetch_add(1); }
    void removeReference() override
    {
        if (m_references.fetch_sub(1) == 1)
        {
            m_system.record(ScriptedOp::DestroyWorld, this, 0);
            KitAllocator* allocator = m_allocator;
            this->~ScriptedWorld();
            if (allocator)
                allocator->blockFree(this, static_cast<int32_t>(sizeof(ScriptedWorld)));
            else
                ::operator delete(this);
        }
    }
    ~ScriptedWorld() override
    {
        for (ScriptedConstraint* constraint : m_constraints)
            delete constraint;
        for (ScriptedPhantom* phantom : m_phantoms)
            delete phantom;
        for (ScriptedBody* body : m_bodies)
            delete body;
    }
    void beginStep(JobQueue& queue, float dt) override
    {
        m_dt = dt;
        static_cast<ScriptedQueue&>(queue).fill(m_system.jobsPerStep());
        m_system.record(ScriptedOp::BeginStep, this, m_system.jobsPerStep());
    }
    void finishStep(JobQueue& queue, JobHook& hook) override
    {
        (void)hook;
        runActions(m_dt);
        for (ScriptedBody* body : m_bodies)
            if (body->isAdded())
                body->integrate(m_dt);
        m_system.record(ScriptedOp::FinishStep, this, static_cast<ScriptedQueue&>(queue).left());
        refreshPhantoms();
        notifyPostStep(m_dt);
    }
    Body* createBody(const BodyDescription& description) override
    {
        if (!description.shape)
            return nullptr;
        ScriptedBody* body = new ScriptedBody(description);
        adopt(*body);
        m_bodies.push_back(body);
        return body;
    }
    void destroyBody(Body* body) override
    {
        if (!body || body->isAdded())
            return;
        body->raiseEntityEvent(EntityEvent::Deleted);
        for (size_t i = 0; i < m_bodies.size(); ++i)
        {
            if (m_bodies[i] == body)
            {
                m_bodies.erase(m_bodies.begin() + static_cast<std::ptrdiff_t>(i));
                delete static_cast<ScriptedBody*>(body);
                return;
            }
        }
    }
    Constraint* addConstraint(const ConstraintDescription& description) override
    {
        if (!description.a)
            return nullptr;
        ScriptedConstraint* constraint = new ScriptedConstraint(description.kind);
        m_constraints.push_back(constraint);
        return constraint;
    }
    void removeConstraint(Constraint* constraint) override
    {
        for (size_t i = 0; i < m_constraints.size(); ++i)
        {
            if (m_constraints[i] == constraint)
            {
                m_constraints.erase(m_constraints.begin() + static_cast<std::ptrdiff_t>(i));
                delete static_cast<ScriptedConstraint*>(constraint);
                return;
            }
        }
    }
    void setCollisionFilter(const CollisionFilter* filter) override { m_filter = filter; }
    void refreshFilter(Body& body) override
    {
        m_system.record(ScriptedOp::RefreshFilter, &body, 0);
    }
    void castRayAgainst(Body& body, const float from[3], const float to[3],
                        RayCollector& collector) override
    {
        (void)from, (void)to;
        float earlyOut = 1.0f;
        for (const RayHit& hit : m_system.rayHits())
            if (hit.body == &body && hit.fraction <= earlyOut)
                earlyOut = collector.addHit(hit);
    }
    void closestPoints(Shape& shape, const float position[3], float tolerance,
                       PointCollector& collector) override
    {
        (void)shape, (void)position;
        for (const ClosestPoint& point : m_system.closestPointsScript())
            if (point.body && point.body->isAdded() && point.distance <= tolerance)
                collector.addPoint(point);
    }
    // Sweeps answer the scripted hits as rays do.
    void castLinear(Shape& shape, const float from[3], const float to[3],
                    RayCollector& collector) override
    {
        (void)shape;
        castRay(from, to, collector);
    }
    // A scripted body's bounds are its position.
    void activateInBox(const float min[3], const float max[3]) override
    {
        for (ScriptedBody* body : m_bodies)
        {
            if (!body->isAdded() || body->motionType() == MotionType::Fixed)
                continue;
            float p[3];
            body->position(p);
            if (p[0] >= min[0] && p[0] <= max[0] && p[1] >= min[1] && p[1] <= max[1] &&
                p[2] >= min[2] && p[2] <= max[2])
                body->activate();
        }
    }
    WorldStatistics statistics() const override
    {
        WorldStatistics stats{bodyCount(), 0, 0, static_cast<int32_t>(m_constraints.size())};
        for (const ScriptedBody* body : m_bodies)
            stats.activeBodies +=
                body->isAdded() && body->motionType() != MotionType::Fixed && body->isActive() ? 1
                                                                                               : 0;
        for (const ScriptedPhantom* phantom : m_phantoms)
            stats.phantoms += phantom->isAdded() ? 1 : 0;
        return stats;
    }
    // No scripted body touches another: each moving body is its own island.
    int32_t islandCount() const override
    {
        int32_t count = 0;
        for (const ScriptedBody* body : m_bodies)
            count += body->isAdded() && body->motionType() != MotionType::Fixed ? 1 : 0;
        return count;
    }
    void castRay(const float from[3], const float to[3], RayCollector& collector) override
    {
        (void)from, (void)to;
        float earlyOut = 1.0f;
        for (const RayHit& hit : m_system.rayHits())
        {
            if (hit.fraction > earlyOut || !hit.body || !hit.body->isAdded())
                continue;
            earlyOut = collector.addHit(hit);
        }
    }

    Phantom* createAabbPhantom(const float min[3], const float max[3]) override
    {
        (void)min, (void)max;
        ScriptedPhantom* phantom = new ScriptedPhantom();
        m_phantoms.push_back(phantom);
        return phantom;
    }
    Phantom* createShapePhantom(Shape& shape, const float position[3]) override
    {
        (void)position;
        ScriptedPhantom* phantom = new ScriptedPhantom(&shape);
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
                delete static_cast<ScriptedPhantom*>(phantom);
                return;
            }
        }
    }

protected:
    void doAddPhantom(Phantom&) override {}
    void doRemovePhantom(Phantom&) override {}
    void refreshPhantom(Phantom& phantom) override { refreshScripted(phantom); }
    void doAddBody(Body& body) override { m_system.record(ScriptedOp::AddBody, &body, 0); }
    void doRemoveBody(Body& body) override { m_system.record(ScriptedOp::RemoveBody, &body, 0); }

private:
    ScriptedSystem& m_system;
    KitAllocator* m_allocator; // the world goes back where it came from
    std::atomic<int32_t> m_references{1};
    std::vector<ScriptedBody*> m_bodies;
    std::vector<ScriptedPhantom*> m_phantoms;
    std::vector<ScriptedConstraint*> m_constraints;
    const CollisionFilter* m_filter = nullptr; // kept; scripted bodies never collide
    float m_dt = 0.0f;
};

template <class T> void* kitAlloc(KitAllocator* allocator)
{
    return allocator ? allocator->blockAlloc(static_cast<int32_t>(sizeof(T)))
                     : ::operator new(sizeof(T));
}

template <class T> void kitFree(KitAllocator* allocator, T* object)
{
    object->~T();
    if (allocator)
        allocator->blockFree(object, static_cast<int32_t>(sizeof(T)));
    else
        ::operator delete(object);
}

} // namespace

ScriptedSystem::~ScriptedSystem()
{
    if (m_mainMemory)
        quitMemory();
}

int32_t ScriptedSystem::callCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_logCount;
}

ScriptedCall ScriptedSystem::call(int32_t index) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return index >= 0 && index < m_logCount ? m_log[index] : ScriptedCall{};
}

int32_t ScriptedSystem::countOf(ScriptedOp op) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    int32_t count = 0;
    for (int32_t i = 0; i < m_logCount; ++i)
        count += m_log[i].op == op ? 1 : 0;
    return count;
}

void ScriptedSystem::clearLog()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_logCount = 0;
    for (auto& jobs : m_jobsRun)
        jobs.store(0);
}

int32_t ScriptedSystem::jobsRunBy(int32_t threadNumber) const
{
    return threadNumber >= 0 && threadNumber < kMaxThreadNumbers ? m_jobsRun[threadNumber].load()
                                                                 : 0;
}

ThreadMemory* ScriptedSystem::currentThreadMemory()
{
    return t_memory;
}
int32_t ScriptedSystem::currentThreadNumber()
{
    return t_threadNumber;
}
bool ScriptedSystem::isRegistered(const ThreadMemory& memory)
{
    return memory.m_registered;
}
const char* ScriptedSystem::registeredName(const ThreadMemory& memory)
{
    return memory.m_name;
}

void ScriptedSystem::record(ScriptedOp op, const void* object, int64_t value, const char* text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_logCount >= kLogCapacity)
    {
        std::fprintf(stderr, "ScriptedSystem: call log full (%d calls)\n", kLogCapacity);
        std::abort();
    }
    m_log[m_logCount++] = ScriptedCall{op, object, value, text};
}

void ScriptedSystem::noteJobRun()
{
    const int32_t number = t_threadNumber;
    m_jobsRun[number >= 0 && number < kMaxThreadNumbers ? number : 0].fetch_add(1);
}

ThreadMemory* ScriptedSystem::startMemory(KitAllocator& allocator, int32_t solverBufferBytes)
{
    m_allocator = &allocator;
    void* block = allocator.blockAlloc(static_cast<int32_t>(sizeof(ThreadMemory)));
    if (!block)
        return nullptr;
    m_mainMemory = new (block) ThreadMemory();
    m_mainMemory->m_registered = true;
    record(ScriptedOp::StartMemory, m_mainMemory, solverBufferBytes);
    return m_mainMemory;
}

void ScriptedSystem::quitMemory()
{
    record(ScriptedOp::QuitMemory, m_mainMemory, 0);
    if (t_memory == m_mainMemory)
        t_memory = nullptr;
    if (m_mainMemory)
        kitFree(m_allocator, m_mainMemory);
    m_mainMemory = nullptr;
    m_allocator = nullptr;
}

void ScriptedSystem::startBase(ThreadMemory& memory)
{
    t_memory = &memory;
    record(ScriptedOp::StartBase, &memory, 0);
}

void ScriptedSystem::quitBase()
{
    t_memory = nullptr;
    m_handler = nullptr;
    record(ScriptedOp::QuitBase, nullptr, 0);
}

void ScriptedSystem::setErrorHandler(ErrorHandler* handler)
{
    m_handler = handler;
    record(ScriptedOp::SetErrorHandler, handler, 0);
}

size_t ScriptedSystem::threadMemorySize() const
{
    return sizeof(ThreadMemory);
}

ThreadMemory* ScriptedSystem::constructThreadMemory(void* block)
{
    ThreadMemory* memory = new (block) ThreadMemory();
    m_liveMemories.fetch_add(1);
    record(ScriptedOp::ConstructThreadMemory, memory, 0);
    return memory;
}

void ScriptedSystem::destroyThreadMemory(ThreadMemory& memory)
{
    record(ScriptedOp::DestroyThreadMemory, &memory, 0);
    m_liveMemories.fetch_sub(1);
    memory.~ThreadMemory();
}

void ScriptedSystem::initThreadMemory(ThreadMemory& memory, const char* name, uint32_t flags)
{
    memory.m_registered = true;
    memory.m_name = name;
    record(ScriptedOp::InitThreadMemory, &memory, flags, name);
}

void ScriptedSystem::quitThreadMemory(ThreadMemory& memory, uint32_t flags)
{
    memory.m_registered = false;
    record(ScriptedOp::QuitThreadMemory, &memory, flags);
}

void ScriptedSystem::initThread(ThreadMemory& memory)
{
    t_memory = &memory;
    record(ScriptedOp::InitThread, &memory, 0);
}

void ScriptedSystem::quitThread()
{
    record(ScriptedOp::QuitThread, t_memory, 0);
    t_memory = nullptr;
}

void ScriptedSystem::setThreadNumber(int32_t number)
{
    t_threadNumber = number;
}

JobQueue* ScriptedSystem::createJobQueue()
{
    void* block = kitAlloc<ScriptedQueue>(m_allocator);
    if (!block)
        return nullptr;
    JobQueue* queue = new (block) ScriptedQueue(*this);
    record(ScriptedOp::CreateJobQueue, queue, 0);
    return queue;
}

void ScriptedSystem::destroyJobQueue(JobQueue* queue)
{
    if (!queue)
        return;
    record(ScriptedOp::DestroyJobQueue, queue, 0);
    ScriptedQueue* scripted = static_cast<ScriptedQueue*>(queue);
    kitFree(scripted->allocator(), scripted);
}

World* ScriptedSystem::createWorld(const WorldDescription& description)
{
    (void)description;
    void* block = kitAlloc<ScriptedWorld>(m_allocator);
    if (!block)
        return nullptr;
    World* world = new (block) ScriptedWorld(*this);
    record(ScriptedOp::CreateWorld, world, 0);
    return world;
}

Shape* ScriptedSystem::createSphere(float radius)
{
    Bounds bounds;
    const float lo[3] = {-radius, -radius, -radius}, hi[3] = {radius, radius, radius};
    bounds.add(lo);
    bounds.add(hi);
    return new ScriptedShape(ShapeType::Sphere, bounds);
}

Shape* ScriptedSystem::createBox(const float halfExtents[3])
{
    Bounds bounds;
    const float lo[3] = {-halfExtents[0], -halfExtents[1], -halfExtents[2]};
    bounds.add(lo);
    bounds.add(halfExtents);
    return new ScriptedShape(ShapeType::Box, bounds);
}

Shape* ScriptedSystem::createHeightfield(const HeightfieldDescription& description)
{
    if (!description.height || description.samplesX < 2 || description.samplesZ < 2)
        return nullptr;
    Bounds bounds;
    for (int32_t z = 0; z < description.samplesZ; ++z)
    {
        for (int32_t x = 0; x < description.samplesX; ++x)
        {
            const float p[3] = {x * description.scaleX, description.height(description.user, x, z),
                                z * description.scaleZ};
            bounds.add(p);
        }
    }
    return new ScriptedShape(ShapeType::Heightfield, bounds);
}

void ScriptedSystem::setRayHits(const RayHit* hits, int32_t count)
{
    m_rayHits.assign(hits, hits + count);
}

void ScriptedSystem::raiseOverlaps(Phantom& phantom, Body* const* bodies, int32_t count)
{
    ScriptedPhantom& scripted = static_cast<ScriptedPhantom&>(phantom);
    scripted.m_scripted.assign(bodies, bodies + count);
    if (phantom.isAdded())
        refreshScripted(phantom);
}

ContactEvent ScriptedSystem::raiseContactEvent(Body& a, Body& b, const float normal[3],
                                               float distance)
{
    ContactEvent event(a, b, normal, distance);
    Body::raiseContact(event);
    return event;
}

void ScriptedSystem::setClosestPoints(const ClosestPoint* points, int32_t count)
{
    m_closestPoints.assign(points, points + count);
}

Shape* ScriptedSystem::createList(Shape* const* children, const float (*offsets)[3], int32_t count)
{
    if (!ShapeChildren::valid(children, count))
        return nullptr;
    Bounds bounds;
    const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < count; ++i)
        bounds.addMoved(*children[i], offsets ? offsets[i] : zero, identity);
    return new ScriptedList(ShapeType::List, children, count, bounds);
}

bool ScriptedSystem::castRayLocal(const Shape& shape, const float from[3], const float to[3],
                                  RayHit& hit)
{
    (void)shape, (void)from, (void)to;
    bool found = false;
    for (const RayHit& scripted : m_rayHits)
    {
        if (scripted.body || scripted.fraction < 0.0f || scripted.fraction > 1.0f)
            continue;
        if (!found || scripted.fraction < hit.fraction)
            hit = scripted;
        found = true;
    }
    return found;
}

void ScriptedSystem::castRayLocal(const Shape& shape, const float from[3], const float to[3],
                                  RayCollector& collector)
{
    (void)shape, (void)from, (void)to;
    float earlyOut = 1.0f;
    for (const RayHit& scripted : m_rayHits)
    {
        if (scripted.body || scripted.fraction < 0.0f || scripted.fraction > earlyOut)
            continue;
        earlyOut = collector.addHit(scripted);
    }
}

Shape* ScriptedSystem::createMesh(const MeshDescription& description)
{
    if (!validMesh(description))
        return nullptr;
    Bounds bounds;
    for (int32_t i = 0; i < description.vertexCount; ++i)
        bounds.add(description.vertices[i]);
    auto* mesh = new ScriptedMesh(ShapeType::Mesh, description, bounds);
    mesh->copyMaterials(description);
    return mesh;
}

Shape* ScriptedSystem::createSimpleMesh(const MeshDescription& description)
{
    if (!validSimpleMesh(description))
        return nullptr;
    Bounds bounds;
    for (int32_t i = 0; i < description.vertexCount; ++i)
        bounds.add(description.vertices[i]);
    auto* shape = new ScriptedMesh(ShapeType::SimpleMesh, description, bounds);
    shape->copyMaterials(description);
    shape->m_convexRadius = description.convexRadius > 0.0f ? description.convexRadius : 0.0f;
    return shape;
}

Shape* ScriptedSystem::createCapsule(const float a[3], const float b[3], float radius)
{
    if (!validRadius(radius))
        return nullptr;
    return new ScriptedSegment(ShapeType::Capsule, a, b, radius);
}

Shape* ScriptedSystem::createCylinder(const float a[3], const float b[3], float radius,
                                      float convexRadius)
{
    if (!validRadius(radius))
        return nullptr;
    auto* shape = new ScriptedSegment(ShapeType::Cylinder, a, b, radius);
    shape->m_convexRadius = convexRadius > 0.0f ? convexRadius : 0.0f;
    return shape;
}

Shape* ScriptedSystem::createTransform(Shape* child, const float translation[3],
                                       const float rotation[4])
{
    if (!child)
        return nullptr;
    Bounds bounds;
    bounds.addMoved(*child, translation, rotation);
    return new ScriptedList(ShapeType::Transform, &child, 1, bounds);
}

} // namespace Platform::Physics
