// Our own neutral interface to a rigid-body physics kit: the kit's start-up and memory binding,
// per-thread kit memory, its error reporting, its job queue and a world's multithreaded step.
// Back ends live below this directory (Scripted for tests); no back end type appears here.
//
// Invariants: the engine supplies the kit's allocator and error handler and keeps them alive
// while the kit runs; a thread runs kit code only between initThread and quitThread with its own
// ThreadMemory; a World step is beginStep, work drained from the JobQueue by any number of
// threads, then finishStep.
//
// Entry points: KitAllocator, ErrorHandler, ThreadMemory, JobQueue, JobHook, Shape, Body,
// RayCollector, World, System; WorldBase (WorldBase.h) holds what every back end's world shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Platform::Physics
{

// The allocator every kit allocation goes through; the engine implements it.
class KitAllocator
{
public:
    virtual ~KitAllocator() = default;
    virtual void* blockAlloc(int32_t size) = 0;
    virtual void blockFree(void* block, int32_t size) = 0;
    // size is in and out: the kit may be given more than it asked for.
    virtual void* bufAlloc(int32_t& size) = 0;
    virtual void bufFree(void* block, int32_t size) = 0;
    // Defaults built on the four above.
    virtual void* bufRealloc(void* old, int32_t oldSize, int32_t& newSize);
    virtual bool blockAllocBatch(void** blocks, int32_t count, int32_t size);
    virtual void blockFreeBatch(void** blocks, int32_t count, int32_t size);
    // Writes in-use, in-use, peak and 0 into words[0..3]; later words are left alone.
    virtual void getMemoryStatistics(int32_t* words) = 0;
    virtual int32_t getAllocatedSize(const void* block, int32_t size) = 0;
    virtual void resetPeakMemoryStatistics() = 0;
};

// Receives the kit's warnings and errors; ids may be switched off.
class ErrorHandler
{
public:
    virtual ~ErrorHandler() = default;
    // Answers 0 to let the kit continue.
    virtual int32_t message(int32_t kind, uint32_t id, const char* text, const char* file,
                            int32_t line) = 0;
    virtual void setEnabled(uint32_t id, bool enabled) = 0;
    virtual bool isEnabled(uint32_t id) = 0;
    virtual void enableAll() = 0;
    virtual void sectionBegin(uint32_t id, const char* name) { (void)id, (void)name; }
    virtual void sectionEnd() {}
};

// A thread's kit memory (its per-thread allocators); constructed in a block the engine supplies.
class ThreadMemory;

// Flags for System::initThreadMemory / quitThreadMemory.
constexpr uint32_t kThreadMemoryPersistent = 1;
constexpr uint32_t kThreadMemoryTemporary = 2;

// Work of one world step that threads take until none is left. Safe to drain from many threads.
class JobQueue
{
public:
    virtual ~JobQueue() = default;
    // Runs jobs on the calling thread until the queue is empty; answers how many it ran.
    virtual int32_t processAllJobs() = 0;
};

// What a multithreaded step asks of the engine: bring extra threads to the queue, then wait.
class JobHook
{
public:
    virtual ~JobHook() = default;
    virtual void processAllJobs(JobQueue& queue, int32_t jobType) = 0;
    virtual void waitForCompletion() = 0;
};

// The kit's job type of a world's simulation step.
constexpr int32_t kJobTypeDynamics = 21;

struct WorldDescription
{
    float gravity[3] = {0.0f, -9.8f, 0.0f};
    float broadPhaseHalfExtent = 1000.0f;
    float tolerance = 0.1f;
    int32_t solverIterations = 4;
};

// Shape kinds with the kit's type numbers.
enum class ShapeType : int32_t
{
    Sphere = 1,
    Cylinder = 2, // between two end points
    Triangle = 3, // one triangle of a mesh, filled into caller storage (TriangleShape)
    Box = 4,
    Capsule = 5,      // between two end points
    List = 9,         // children at offsets; a hit's shape key is the child's index
    Heightfield = 13, // sampled heightfield
    Mesh = 14,        // triangles; a hit's shape key is the triangle's index
    Transform = 15,   // one child moved and turned
    SimpleMesh = 24,  // triangle collection: triangles copied in order, possibly none
};

// The shape key of a hit on a shape without children.
constexpr uint32_t kNoShapeKey = 0xFFFFFFFFu;

// The height at grid sample (x, z) of a heightfield.
using HeightCallback = float (*)(void* user, int32_t x, int32_t z);

// A heightfield of samplesX x samplesZ heights (each at least 2), sample (x, z) at local
// (x * scaleX, height, z * scaleZ).
struct HeightfieldDescription
{
    int32_t samplesX = 2;
    int32_t samplesZ = 2;
    float scaleX = 1.0f;
    float scaleZ = 1.0f;
    HeightCallback height = nullptr;
    void* user = nullptr;
};

// A triangle mesh: vertexCount vertices and triangleCount triangles of three vertex indices
// each, copied at creation.
struct MeshDescription
{
    const float (*vertices)[3] = nullptr;
    int32_t vertexCount = 0;
    const int32_t (*triangles)[3] = nullptr;
    int32_t triangleCount = 0;
    // The margin the kit keeps around a simple mesh's triangles (negative counts as 0).
    float convexRadius = 0.0f;
    // Optional: one material index per triangle (-1 for none), copied at creation.
    const int32_t* triangleMaterials = nullptr;
};

// How a mesh stores its triangles: one block of vertices and one of index triples, each with
// its byte stride.
struct MeshStorage
{
    int32_t vertexCount = 0;
    int32_t vertexStride = 0;
    int32_t triangleCount = 0;
    int32_t indexStride = 0;
};

class TriangleShape;

// An immutable collision shape, reference counted; bodies hold a reference.
class Shape
{
public:
    virtual void addReference() = 0;
    virtual void removeReference() = 0;
    virtual ShapeType type() const = 0;
    // The shape's bounding box in its own frame (a back end may widen it by its margins).
    virtual void localBounds(float min[3], float max[3]) const = 0;
    // The container walk: children of a list, the one child of a transform, none for other
    // shapes (a mesh's triangles are not shapes of their own).
    virtual int32_t childCount() const { return 0; }
    virtual Shape* child(int32_t index) const
    {
        (void)index;
        return nullptr;
    }
    // A mesh's triangles (SimpleMesh and Mesh); triangle fills caller storage, the kit's way of
    // handing out a temporary child. Other shapes have none.
    virtual int32_t triangleCount() const { return 0; }
    virtual bool triangle(int32_t index, TriangleShape& out) const
    {
        (void)index, (void)out;
        return false;
    }
    // The margin kept around a cylinder or simple mesh (0 for other shapes).
    virtual float convexRadius() const { return 0.0f; }
    // A mesh's storage; false for other shapes.
    virtual bool meshStorage(MeshStorage& out) const
    {
        (void)out;
        return false;
    }
    // A capsule's or cylinder's end points and radius; false for other shapes.
    virtual bool segment(float a[3], float b[3], float& radius) const
    {
        (void)a, (void)b, (void)radius;
        return false;
    }
    // A side word kept for the engine (the part index of an asset's leaf shape); 0 at creation.
    uintptr_t userData() const { return m_userData; }
    void setUserData(uintptr_t data) { m_userData = data; }
    // A mesh's material index of a triangle (its shape key); -1 for none, for a key outside the
    // mesh and for every other shape.
    int32_t materialOf(uint32_t key) const
    {
        return key < m_materials.size() ? m_materials[key] : -1;
    }
    // Back ends call this when they create a mesh.
    void copyMaterials(const MeshDescription& description);

protected:
    virtual ~Shape() = default;

private:
    uintptr_t m_userData = 0;
    std::vector<int32_t> m_materials;
};

// One triangle of a mesh in caller storage: not reference counted, lives as long as its owner.
class TriangleShape final : public Shape
{
public:
    TriangleShape() = default;
    ~TriangleShape() override = default;
    void addReference() override {}
    void removeReference() override {}
    ShapeType type() const override { return ShapeType::Triangle; }
    void localBounds(float min[3], float max[3]) const override;

    float vertices[3][3] = {};
};

enum class MotionType : uint8_t
{
    BoxInertia, // dynamic
    Keyframed,  // moved by velocity only, pushes dynamic bodies
    Fixed,
};

struct BodyDescription
{
    Shape* shape = nullptr; // required; the body takes a reference
    MotionType motion = MotionType::BoxInertia;
    float mass = 1.0f;
    float position[3] = {0.0f, 0.0f, 0.0f};
};

class ActivationListener;
class ContactEvent;
class ContactListener;
class EntityListener;
class World;

// Side records of a body kept for the engine: back ends that can honour them read them, others
// only keep them. Negative damping values mean "the kit's default".
struct BodyTuning
{
    float friction = 0.5f;
    float restitution = 0.4f;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    float maxLinearVelocity = 200.0f;
    float maxAngularVelocity = 200.0f;
    float inertiaDiagonal[3] = {1.0f, 1.0f, 1.0f};
};

// What happened to a body, as told to its entity listeners.
enum class EntityEvent : uint8_t
{
    Added,   // added to its world
    Removed, // removed from its world
    Deleted, // about to be destroyed
};

// A rigid body, owned by the world that created it; it is simulated only while added.
class Body
{
public:
    virtual MotionType motionType() const = 0;
    // The shape the body was created with.
    virtual Shape* shape() const = 0;
    // Switching to BoxInertia uses the body's description mass.
    virtual void setMotionType(MotionType motion) = 0;
    virtual void position(float out[3]) const = 0;
    virtual void setPosition(const float position[3]) = 0;
    virtual void linearVelocity(float out[3]) const = 0;
    virtual void setLinearVelocity(const float velocity[3]) = 0;
    virtual void angularVelocity(float out[3]) const = 0;
    virtual void setAngularVelocity(const float velocity[3]) = 0;
    // Velocity of the body's material at a world point.
    void pointVelocity(const float point[3], float out[3]) const;
    virtual float mass() const = 0;
    // The mass a dynamic body has (now, or once it becomes dynamic); values <= 0 are ignored.
    virtual void setMass(float mass) = 0;
    // Impulses change velocity at once (a point impulse also spins the body); forces act over
    // the next step. All are ignored on keyframed and fixed bodies.
    virtual void applyLinearImpulse(const float impulse[3]) = 0;
    virtual void applyPointImpulse(const float impulse[3], const float point[3]) = 0;
    virtual void applyForce(const float force[3]) = 0;
    // The share of the world's gravity the body feels (1 by default, 0 for none).
    virtual void setGravityFactor(float factor) = 0;
    virtual float gravityFactor() const = 0;
    // Activation: an active body is simulated; a body with deactivation off never sleeps.
    virtual bool isActive() const = 0;
    virtual void activate() = 0;
    // Puts the body to sleep now (not when its deactivation is off).
    virtual void deactivate() = 0;
    virtual void setDeactivationEnabled(bool enabled) = 0;
    // Sets the velocity that reaches pos (rotation kept) in 1/invDt seconds.
    void keyframeTo(const float target[3], float invDt);
    // The body's orientation as a unit quaternion (x, y, z, w), identity at creation. A side
    // record kept for the engine: back ends do not turn bodies yet, so it changes only when set.
    void rotation(float out[4]) const
    {
        for (int32_t i = 0; i < 4; ++i)
            out[i] = m_rotation[i];
    }
    void setRotation(const float rotation[4])
    {
        for (int32_t i = 0; i < 4; ++i)
            m_rotation[i] = rotation[i];
    }
    bool isAdded() const { return m_added; }
    // The world the body is added to (null while in none) and the world that created it.
    World* world() const { return m_world; }
    World* home() const { return m_home; }

    // A side reference count kept for the engine, 1 at creation (the creator's). The kit never
    // destroys a body by it: whoever drops the last reference destroys the body through home().
    int32_t addReference() { return ++m_references; }
    int32_t removeReference() { return --m_references; }
    int32_t referenceCount() const { return m_references; }
    BodyTuning& tuning() { return m_tuning; }
    const BodyTuning& tuning() const { return m_tuning; }

    // Side records the kit lacks: 64-bit properties by key, and a user word.
    void setProperty(uint32_t key, uint64_t value);
    bool property(uint32_t key, uint64_t& value) const;
    void removeProperty(uint32_t key);
    uintptr_t userData() const { return m_userData; }
    void setUserData(uintptr_t data) { m_userData = data; }

    // Side records kept for the engine: collision quality, the collision filter word and the
    // event-filter byte (which events reach the body's listeners).
    uint8_t quality() const { return m_quality; }
    void setQuality(uint8_t quality) { m_quality = quality; }
    uint32_t filterWord() const { return m_filterWord; }
    void setFilterWord(uint32_t word) { m_filterWord = word; }
    uint8_t eventFilter() const { return m_eventFilter; }
    void setEventFilter(uint8_t filter) { m_eventFilter = filter; }

    // Contact listeners (not owned), told of every new contact of this body.
    void addContactListener(ContactListener* listener);
    void removeContactListener(ContactListener* listener);
    bool hasContactListeners() const { return !m_contactListeners.empty(); }
    // Tells the listeners of the event's body A, then those of its body B.
    static void raiseContact(ContactEvent& event);
    // Activation listeners (not owned), told when the body wakes up or falls asleep through
    // activate and deactivate.
    void addActivationListener(ActivationListener* listener);
    void removeActivationListener(ActivationListener* listener);
    // Back ends call this when the body's activity changes.
    void raiseActivation(bool active);
    // Entity listeners (not owned), told when the body is added, removed and destroyed; a
    // listener may remove itself while told.
    void addEntityListener(EntityListener* listener);
    void removeEntityListener(EntityListener* listener);
    void raiseEntityEvent(EntityEvent event);

    static constexpr int32_t kMaxProperties = 8;

protected:
    virtual ~Body() = default;
    friend class WorldBase;
    bool m_added = false;
    World* m_world = nullptr;
    World* m_home = nullptr;

private:
    int32_t m_references = 1;
    float m_rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    BodyTuning m_tuning;
    uint32_t m_propertyKeys[kMaxProperties] = {};
    uint64_t m_propertyValues[kMaxProperties] = {};
    int32_t m_propertyCount = 0;
    uintptr_t m_userData = 0;
    uint32_t m_filterWord = 0;
    uint8_t m_quality = 0;
    uint8_t m_eventFilter = 0;
    std::vector<ContactListener*> m_contactListeners;
    std::vector<EntityListener*> m_entityListeners;
    std::vector<ActivationListener*> m_activationListeners;
};

// How deep a key chain follows nested containers; deeper keys are dropped.
constexpr int32_t kMaxShapeKeyDepth = 8;

// The keys of a hit from the outermost container down: a list's child index, a mesh's
// triangle index. Transforms add no key of their own; leaves end the chain.
struct ShapeKeyChain
{
    uint32_t keys[kMaxShapeKeyDepth] = {};
    int32_t depth = 0;
    // The key at a level, kNoShapeKey beyond the chain.
    uint32_t key(int32_t level) const
    {
        return level >= 0 && level < depth ? keys[level] : kNoShapeKey;
    }
    void push(uint32_t key)
    {
        if (depth < kMaxShapeKeyDepth)
            keys[depth++] = key;
    }
};

struct RayHit
{
    Body* body;
    float fraction; // 0 at the ray's start, 1 at its end
    float normal[3];
    uint32_t shapeKey = kNoShapeKey; // the first key of the chain
    ShapeKeyChain chain{};
};

// Receives ray hits in any order; answers the fraction beyond which later hits are not wanted
// (the hit's own fraction for closest-hit casts, 0 to stop at once, 1 for all hits).
class RayCollector
{
public:
    virtual ~RayCollector() = default;
    virtual float addHit(const RayHit& hit) = 0;
};

class World;
class Phantom;
class Body;

// A new contact between two bodies, told to the contact listeners of either body.
class ContactEvent
{
public:
    ContactEvent(Body& a, Body& b, const float normal[3], float distance, float friction = 0.5f)
        : m_a(a), m_b(b), m_normal{normal[0], normal[1], normal[2]}, m_distance(distance),
          m_friction(friction)
    {
    }
    Body& bodyA() const { return m_a; }
    Body& bodyB() const { return m_b; }
    // Points from B towards A.
    void normal(float out[3]) const
    {
        for (int32_t i = 0; i < 3; ++i)
            out[i] = m_normal[i];
    }
    float distance() const { return m_distance; }
    // The contact point in world space (back ends that know it set it; zero otherwise).
    void position(float out[3]) const
    {
        for (int32_t i = 0; i < 3; ++i)
            out[i] = m_position[i];
    }
    void setPosition(const float position[3])
    {
        for (int32_t i = 0; i < 3; ++i)
            m_position[i] = position[i];
    }
    // The relative velocity of A against B at the point along the normal, negative while the
    // bodies approach: the back end's value when it gave one, else computed from the bodies.
    float separatingVelocity() const;
    void setSeparatingVelocity(float velocity)
    {
        m_separatingVelocity = velocity;
        m_hasSeparatingVelocity = true;
    }
    // The key of the touched child on each side (a list's child, a mesh's triangle), or
    // kNoShapeKey.
    uint32_t shapeKey(bool sideB) const { return sideB ? m_keyB : m_keyA; }
    void setShapeKeys(uint32_t keyA, uint32_t keyB)
    {
        m_keyA = keyA;
        m_keyB = keyB;
    }
    // The contact's combined friction; a listener may recompute it.
    float friction() const { return m_friction; }
    void setFriction(float friction) { m_friction = friction; }
    // The two bodies pass through each other for as long as this contact lasts.
    void disable() { m_disabled = true; }
    bool isDisabled() const { return m_disabled; }
    // Scales each body's inverse mass and inertia for this contact only, until it is next
    // reported: 0 lets the contact not move that body at all (it acts as if infinitely heavy),
    // 1 leaves it as it is. Negative scales count as 0.
    void setInverseMassScale(float scaleA, float scaleB)
    {
        m_scaleA = scaleA > 0.0f ? scaleA : 0.0f;
        m_scaleB = scaleB > 0.0f ? scaleB : 0.0f;
    }
    float inverseMassScaleA() const { return m_scaleA; }
    float inverseMassScaleB() const { return m_scaleB; }
    bool hasInverseMassScale() const { return m_scaleA != 1.0f || m_scaleB != 1.0f; }

private:
    Body& m_a;
    Body& m_b;
    float m_normal[3];
    float m_distance;
    float m_friction;
    float m_scaleA = 1.0f;
    float m_scaleB = 1.0f;
    float m_position[3] = {0.0f, 0.0f, 0.0f};
    float m_separatingVelocity = 0.0f;
    uint32_t m_keyA = kNoShapeKey;
    uint32_t m_keyB = kNoShapeKey;
    bool m_hasSeparatingVelocity = false;
    bool m_disabled = false;
};

class ContactListener
{
public:
    virtual ~ContactListener() = default;
    virtual void contactAdded(ContactEvent& event) = 0;
};

class ActivationListener
{
public:
    virtual ~ActivationListener() = default;
    virtual void activated(Body& body) { (void)body; }
    virtual void deactivated(Body& body) { (void)body; }
};

class EntityListener
{
public:
    virtual ~EntityListener() = default;
    virtual void entityAdded(Body& body) { (void)body; }
    virtual void entityRemoved(Body& body) { (void)body; }
    virtual void entityDeleted(Body& body) { (void)body; }
};

// Told when a body starts or stops overlapping a phantom. Answering false to overlapAdded
// rejects the body: it stays out of the phantom's overlap list (and removal is not reported)
// until it has left and comes back.
class PhantomListener
{
public:
    virtual ~PhantomListener() = default;
    virtual bool overlapAdded(Phantom& phantom, Body& body) = 0;
    virtual void overlapRemoved(Phantom& phantom, Body& body) = 0;
};

// An axis-aligned box or a placed shape that collects the bodies whose bounds overlap it; owned
// by its world.
// Overlaps are brought up to date when the phantom is added and after every step.
class Phantom
{
public:
    // An AABB phantom's box; ignored by a shape phantom.
    virtual void setAabb(const float min[3], const float max[3]) = 0;
    // Moves the phantom (an AABB phantom's centre, a shape phantom's origin).
    virtual void setPosition(const float position[3]) = 0;
    // A shape phantom's shape (for closest-point queries at its place); null for an AABB one.
    virtual Shape* shape() const { return nullptr; }
    int32_t overlapCount() const { return static_cast<int32_t>(m_overlaps.size()); }
    Body* overlap(int32_t index) const { return m_overlaps[static_cast<size_t>(index)]; }
    void addListener(PhantomListener* listener);
    void removeListener(PhantomListener* listener);
    bool isAdded() const { return m_added; }
    // Diffs the bodies overlapping now against the last answer and tells the listeners.
    void updateOverlaps(Body* const* current, int32_t count);

protected:
    virtual ~Phantom() = default;
    friend class WorldBase;
    bool m_added = false;

private:
    static bool contains(const std::vector<Body*>& list, const Body* body);
    static void erase(std::vector<Body*>& list, const Body* body);
    std::vector<Body*> m_overlaps;
    std::vector<Body*> m_rejected;
    std::vector<PhantomListener*> m_listeners;
};

// Decides which body pairs may collide (typically from their filter words). Installed on a
// world; a body whose filter input changed needs World::refreshFilter.
class CollisionFilter
{
public:
    virtual ~CollisionFilter() = default;
    virtual bool isCollisionEnabled(const Body& a, const Body& b) const = 0;
};

enum class ConstraintKind : uint8_t
{
    Ball,
    Hinge,
    LimitedHinge,
    Ragdoll, // cone and twist limits
    Cone,    // cone limit only
};

// A joint between body a and body b (null: the world). Pivot and axis are in world space at
// creation. A breaking impulse above 0 makes the joint breakable: it stops acting for good once
// it has needed more.
struct ConstraintDescription
{
    ConstraintKind kind = ConstraintKind::Ball;
    Body* a = nullptr;
    Body* b = nullptr;
    float pivot[3] = {0.0f, 0.0f, 0.0f};
    float axis[3] = {0.0f, 0.0f, 1.0f};
    float minAngle = 0.0f; // limited hinge, radians
    float maxAngle = 0.0f;
    float coneAngle = 0.0f; // ragdoll and cone, radians
    float twistAngle = 0.0f;
    float breakingImpulse = 0.0f;
};

class Constraint
{
public:
    virtual ConstraintKind kind() const = 0;
    virtual bool isBroken() const = 0;

protected:
    virtual ~Constraint() = default;
};

// A unary action: applied to its body once per step, before the solver, while the body is in the
// world.
class Action
{
public:
    virtual ~Action() = default;
    virtual void apply(Body& body, float dt) = 0;
};

// Told after each step, on the stepping thread, outside the world's lock.
class PostStepListener
{
public:
    virtual ~PostStepListener() = default;
    virtual void postStep(World& world, float dt) = 0;
};

// A closest point between a query shape and a body: on the body's surface, with the normal
// pointing from the body towards the query shape and the distance between them (negative when
// they overlap).
struct ClosestPoint
{
    Body* body;
    float position[3];
    float normal[3];
    float distance;
};

// Receives every closest point a query finds (in no set order).
class PointCollector
{
public:
    virtual ~PointCollector() = default;
    virtual void addPoint(const ClosestPoint& point) = 0;
};

struct WorldStatistics
{
    int32_t bodies;       // added
    int32_t activeBodies; // added, moving and awake
    int32_t phantoms;     // added
    int32_t constraints;
};

// A kit world, reference counted.
class World
{
public:
    virtual void addReference() = 0;
    virtual void removeReference() = 0;

    virtual Body* createBody(const BodyDescription& description) = 0;
    // Destroys a body that is not added (null is ignored).
    virtual void destroyBody(Body* body) = 0;
    // Single and batch membership; while the world is locked the operations are queued and run
    // in order at the last unlock.
    virtual void addBody(Body* body) = 0;
    virtual void removeBody(Body* body) = 0;
    void addBodies(Body* const* bodies, int32_t count);
    void removeBodies(Body* const* bodies, int32_t count);
    virtual void lockCritical() = 0;
    virtual void unlockCritical() = 0;
    virtual bool isCriticalLocked() const = 0;
    virtual int32_t bodyCount() const = 0; // added bodies
    // The added bodies in the order they were added (null past the end).
    virtual Body* addedBody(int32_t index) const = 0;
    // Actions (not owned) on a body; an action whose body is not added is kept but not run.
    virtual void addAction(Action* action, Body* body) = 0;
    virtual void removeAction(Action* action) = 0;
    // Post-step listeners (not owned), told in the order they were added.
    virtual void addPostStepListener(PostStepListener* listener) = 0;
    virtual void removePostStepListener(PostStepListener* listener) = 0;
    // AABB phantoms: created out of the world; destroyPhantom takes one that is not added.
    virtual Phantom* createAabbPhantom(const float min[3], const float max[3]) = 0;
    // A phantom of a shape (referenced while it lives) at position; its overlaps are the bodies
    // whose bounds meet the shape's bounds.
    virtual Phantom* createShapePhantom(Shape& shape, const float position[3]) = 0;
    virtual void destroyPhantom(Phantom* phantom) = 0;
    virtual void addPhantom(Phantom* phantom) = 0;
    virtual void removePhantom(Phantom* phantom) = 0;
    // The filter (not owned; null lets every pair collide) and the re-evaluation of one body's
    // pairs after its filter input changed.
    virtual void setCollisionFilter(const CollisionFilter* filter) = 0;
    virtual void refreshFilter(Body& body) = 0;
    // Joints act while in the world; body a is required. removeConstraint destroys it.
    virtual Constraint* addConstraint(const ConstraintDescription& description) = 0;
    virtual void removeConstraint(Constraint* constraint) = 0;
    // Casts from -> to against this one body only (added or not).
    virtual void castRayAgainst(Body& body, const float from[3], const float to[3],
                                RayCollector& collector) = 0;
    // Sweeps a convex shape (sphere, box) without rotation from -> to against added bodies; hits
    // are reported as for rays. A shape that cannot be swept gives no hits.
    virtual void castLinear(Shape& shape, const float from[3], const float to[3],
                            RayCollector& collector) = 0;
    // The points of added bodies within tolerance of shape placed (unrotated) at position.
    virtual void closestPoints(Shape& shape, const float position[3], float tolerance,
                               PointCollector& collector) = 0;
    // Wakes every added moving body whose bounds reach into the box.
    virtual void activateInBox(const float min[3], const float max[3]) = 0;
    virtual WorldStatistics statistics() const = 0;
    // Simulation islands of the moving bodies after the last step (a body alone is an island;
    // fixed bodies belong to none).
    virtual int32_t islandCount() const = 0;
    // Casts from -> to against added bodies.
    virtual void castRay(const float from[3], const float to[3], RayCollector& collector) = 0;
    // The multithreaded step: work for dt seconds is put on the queue...
    virtual void beginStep(JobQueue& queue, float dt) = 0;
    // ...and, once the queue is drained and the hook has waited, integrated.
    virtual void finishStep(JobQueue& queue, JobHook& hook) = 0;
    // The whole step in one call: beginStep, hook->processAllJobs, the calling thread drains
    // the queue, hook->waitForCompletion, finishStep.
    void step(JobQueue& queue, float dt, JobHook& hook);

protected:
    virtual ~World() = default;
};

class System
{
public:
    virtual ~System() = default;

    // Builds the kit's memory system over allocator; answers the calling thread's memory with a
    // solver buffer of solverBufferBytes (owned by the memory system), or null.
    virtual ThreadMemory* startMemory(KitAllocator& allocator, int32_t solverBufferBytes) = 0;
    // Tears down what startMemory built.
    virtual void quitMemory() = 0;
    // The kit's base system over the starting thread's memory.
    virtual void startBase(ThreadMemory& memory) = 0;
    virtual void quitBase() = 0;
    // Installs the handler (not owned); null restores the kit's default.
    virtual void setErrorHandler(ErrorHandler* handler) = 0;

    // Bytes and alignment a block for one ThreadMemory needs.
    virtual size_t threadMemorySize() const = 0;
    virtual ThreadMemory* constructThreadMemory(void* block) = 0;
    virtual void destroyThreadMemory(ThreadMemory& memory) = 0;
    // Registers and unregisters a thread's memory with the memory system.
    virtual void initThreadMemory(ThreadMemory& memory, const char* name, uint32_t flags) = 0;
    virtual void quitThreadMemory(ThreadMemory& memory, uint32_t flags) = 0;
    // Installs the memory in the calling thread's kit slot, and clears it.
    virtual void initThread(ThreadMemory& memory) = 0;
    virtual void quitThread() = 0;
    // The calling thread's kit thread number (0 for the stepping thread).
    virtual void setThreadNumber(int32_t number) = 0;

    // A job queue for multithreaded steps, from the kit's memory; destroyJobQueue frees it.
    virtual JobQueue* createJobQueue() = 0;
    virtual void destroyJobQueue(JobQueue* queue) = 0;
    // A world with one reference held by the caller.
    virtual World* createWorld(const WorldDescription& description) = 0;
    // Shapes with one reference held by the caller.
    virtual Shape* createSphere(float radius) = 0;
    virtual Shape* createBox(const float halfExtents[3]) = 0;
    // A list of count children (each referenced by the list), child i at offsets[i] in the
    // list's frame; null for an empty list or a null child.
    virtual Shape* createList(Shape* const* children, const float (*offsets)[3], int32_t count) = 0;
    // Null when the description has no callback or fewer than 2 samples on an axis.
    virtual Shape* createHeightfield(const HeightfieldDescription& description) = 0;
    // Null when the mesh has no triangle or a triangle names a vertex it does not have.
    virtual Shape* createMesh(const MeshDescription& description) = 0;
    // A triangle collection (SimpleMesh) of the description's vertices and triangles in order;
    // no triangle is fine. Null without vertices, or when a triangle names a vertex it does not
    // have.
    virtual Shape* createSimpleMesh(const MeshDescription& description) = 0;
    // A capsule (rounded segment) and a cylinder between end points a and b; null for a
    // negative or non-finite radius. A cylinder's convex radius is the margin the kit keeps
    // around it (clamped to the cylinder's size; negative counts as 0).
    virtual Shape* createCapsule(const float a[3], const float b[3], float radius) = 0;
    virtual Shape* createCylinder(const float a[3], const float b[3], float radius,
                                  float convexRadius) = 0;
    // The child (referenced by the transform) turned by the unit quaternion rotation (x, y, z,
    // w) and then moved by translation; null for a null child.
    virtual Shape* createTransform(Shape* child, const float translation[3],
                                   const float rotation[4]) = 0;
    // Casts a ray given in the shape's own frame against the shape alone; on a hit fills hit
    // (no body, the normal in the shape's frame, the key chain) and answers true.
    virtual bool castRayLocal(const Shape& shape, const float from[3], const float to[3],
                              RayHit& hit) = 0;
    // The same cast handing its hits to a collector (no body; the collector's answer is the
    // early-out fraction). Back ends that find only the closest hit hand that one.
    virtual void castRayLocal(const Shape& shape, const float from[3], const float to[3],
                              RayCollector& collector);
};

} // namespace Platform::Physics
