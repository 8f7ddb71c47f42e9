// The behaviour every physics back end promises, as a typed GoogleTest suite. A back end's test
// file supplies Traits with:
//   static System* create(); static void destroy(System*);
//   static void scriptRayHits(System&, const RayHit* hits, int32_t count);
//   static void scriptOverlaps(System&, Phantom&, Body* const* bodies, int32_t count);
//   static void scriptClosestPoints(System&, const ClosestPoint* points, int32_t count);
//       (the scene's true ray hits, phantom overlaps and closest points, for back ends that do not
//       compute them)
// and instantiates the suite with INSTANTIATE_TYPED_TEST_SUITE_P.
#pragma once

#include "Platform/Physics/PhysicsKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace physics_contract
{

using namespace Platform::Physics;

class NoHook final : public JobHook
{
public:
    void processAllJobs(JobQueue&, int32_t) override {}
    void waitForCompletion() override {}
};

struct AllHits final : RayCollector
{
    std::vector<RayHit> hits;
    float addHit(const RayHit& hit) override
    {
        hits.push_back(hit);
        return 1.0f;
    }
};

struct ClosestHit final : RayCollector
{
    RayHit best{nullptr, 2.0f, {0, 0, 0}};
    int32_t calls = 0;
    float addHit(const RayHit& hit) override
    {
        ++calls;
        if (hit.fraction < best.fraction)
            best = hit;
        return best.fraction;
    }
};

struct AnyHit final : RayCollector
{
    int32_t calls = 0;
    float addHit(const RayHit&) override
    {
        ++calls;
        return 0.0f;
    }
};

template <class Traits> class PhysicsContract : public testing::Test
{
protected:
    void SetUp() override
    {
        m_system = Traits::create();
        m_world = m_system->createWorld(WorldDescription{});
        m_queue = m_system->createJobQueue();
        const float half[3] = {0.5f, 0.5f, 0.5f};
        m_box = m_system->createBox(half);
        m_sphere = m_system->createSphere(0.5f);
    }
    void TearDown() override
    {
        m_world->removeReference();
        m_box->removeReference();
        m_sphere->removeReference();
        m_system->destroyJobQueue(m_queue);
        Traits::destroy(m_system);
    }
    Body* body(Shape* shape, MotionType motion, float x, float y, float z, float mass = 1.0f)
    {
        BodyDescription description;
        description.shape = shape;
        description.motion = motion;
        description.mass = mass;
        description.position[0] = x;
        description.position[1] = y;
        description.position[2] = z;
        return m_world->createBody(description);
    }
    void steps(int32_t count, float dt)
    {
        for (int32_t i = 0; i < count; ++i)
            m_world->step(*m_queue, dt, m_hook);
    }

    System* m_system = nullptr;
    World* m_world = nullptr;
    JobQueue* m_queue = nullptr;
    Shape* m_box = nullptr;
    Shape* m_sphere = nullptr;
    NoHook m_hook;
};

TYPED_TEST_SUITE_P(PhysicsContract);

TYPED_TEST_P(PhysicsContract, ShapesAndTypeNumbers)
{
    EXPECT_EQ(this->m_sphere->type(), ShapeType::Sphere);
    EXPECT_EQ(this->m_box->type(), ShapeType::Box);
    EXPECT_EQ(static_cast<int32_t>(ShapeType::Sphere), 1);
    EXPECT_EQ(static_cast<int32_t>(ShapeType::Box), 4);
    HeightfieldDescription field;
    field.samplesX = 4;
    field.samplesZ = 3;
    field.height = [](void*, int32_t x, int32_t z) { return 0.25f * static_cast<float>(x + z); };
    Shape* heightfield = this->m_system->createHeightfield(field);
    ASSERT_NE(heightfield, nullptr);
    EXPECT_EQ(heightfield->type(), ShapeType::Heightfield);
    EXPECT_EQ(static_cast<int32_t>(ShapeType::Heightfield), 13);
    heightfield->removeReference();
    field.samplesZ = 1;
    EXPECT_EQ(this->m_system->createHeightfield(field), nullptr);
    field.samplesZ = 3;
    field.height = nullptr;
    EXPECT_EQ(this->m_system->createHeightfield(field), nullptr);
    // A body keeps its shape alive after the creator lets go.
    const float half[3] = {1.0f, 1.0f, 1.0f};
    Shape* shape = this->m_system->createBox(half);
    Body* body = this->body(shape, MotionType::Fixed, 0, 0, 0);
    shape->removeReference();
    EXPECT_EQ(shape->type(), ShapeType::Box);
    this->m_world->destroyBody(body);
    BodyDescription none;
    EXPECT_EQ(this->m_world->createBody(none), nullptr) << "a body needs a shape";
}

TYPED_TEST_P(PhysicsContract, BatchAddAndRemove)
{
    Body* bodies[3] = {this->body(this->m_box, MotionType::Fixed, 0, 0, 0),
                       this->body(this->m_box, MotionType::Fixed, 3, 0, 0),
                       this->body(this->m_sphere, MotionType::BoxInertia, 6, 0, 0)};
    this->m_world->addBodies(bodies, 3);
    EXPECT_EQ(this->m_world->bodyCount(), 3);
    this->m_world->addBody(bodies[0]);
    EXPECT_EQ(this->m_world->bodyCount(), 3) << "a body is added once";
    this->m_world->removeBodies(bodies, 2);
    EXPECT_EQ(this->m_world->bodyCount(), 1);
    EXPECT_FALSE(bodies[0]->isAdded());
    EXPECT_TRUE(bodies[2]->isAdded());
    this->m_world->destroyBody(bodies[2]);
    EXPECT_EQ(this->m_world->bodyCount(), 1) << "an added body is not destroyed";
    this->m_world->removeBody(bodies[2]);
    for (Body* body : bodies)
        this->m_world->destroyBody(body);
    EXPECT_EQ(this->m_world->bodyCount(), 0);
}

TYPED_TEST_P(PhysicsContract, CriticalOperationsQueueUntilUnlock)
{
    Body* a = this->body(this->m_box, MotionType::Fixed, 0, 0, 0);
    Body* b = this->body(this->m_box, MotionType::Fixed, 3, 0, 0);
    this->m_world->addBody(a);
    this->m_world->lockCritical();
    this->m_world->lockCritical();
    EXPECT_TRUE(this->m_world->isCriticalLocked());
    this->m_world->addBody(b);
    this->m_world->removeBody(a);
    this->m_world->addBody(a); // remove then add: a ends up added
    EXPECT_TRUE(a->isAdded());
    EXPECT_FALSE(b->isAdded());
    this->m_world->unlockCritical();
    EXPECT_FALSE(b->isAdded()) << "only the last unlock runs the queue";
    this->m_world->unlockCritical();
    EXPECT_FALSE(this->m_world->isCriticalLocked());
    EXPECT_TRUE(a->isAdded());
    EXPECT_TRUE(b->isAdded());
    EXPECT_EQ(this->m_world->bodyCount(), 2);
    this->m_world->unlockCritical(); // unbalanced: ignored
    EXPECT_FALSE(this->m_world->isCriticalLocked());
}

TYPED_TEST_P(PhysicsContract, RayCastsWithCollectorsAndEarlyOut)
{
    // A floor (top at y 0) and two unit spheres above it, under a ray from y 10 to y -10.
    const float floorHalf[3] = {10.0f, 0.5f, 10.0f};
    Shape* floorShape = this->m_system->createBox(floorHalf);
    Body* floor = this->body(floorShape, MotionType::Fixed, 0, -0.5f, 0);
    floorShape->removeReference();
    Body* low = this->body(this->m_sphere, MotionType::Fixed, 0, 2, 0);
    Body* high = this->body(this->m_sphere, MotionType::Fixed, 0, 4, 0);
    Body* aside = this->body(this->m_sphere, MotionType::Fixed, 5, 4, 0);
    Body* all[4] = {floor, low, high, aside};
    this->m_world->addBodies(all, 4);
    const RayHit truth[3] = {
        {high, 0.275f, {0, 1, 0}}, {low, 0.375f, {0, 1, 0}}, {floor, 0.5f, {0, 1, 0}}};
    TypeParam::scriptRayHits(*this->m_system, truth, 3);
    const float from[3] = {0, 10, 0};
    const float to[3] = {0, -10, 0};

    AllHits every;
    this->m_world->castRay(from, to, every);
    ASSERT_EQ(every.hits.size(), 3u);
    std::sort(every.hits.begin(), every.hits.end(),
              [](const RayHit& x, const RayHit& y) { return x.fraction < y.fraction; });
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(every.hits[i].body, truth[i].body) << i;
        EXPECT_NEAR(every.hits[i].fraction, truth[i].fraction, 1e-3f) << i;
        EXPECT_NEAR(every.hits[i].normal[1], 1.0f, 1e-3f) << i;
        EXPECT_EQ(every.hits[i].shapeKey, kNoShapeKey) << i;
    }

    ClosestHit closest;
    this->m_world->castRay(from, to, closest);
    EXPECT_EQ(closest.best.body, high);
    EXPECT_NEAR(closest.best.fraction, 0.275f, 1e-3f);

    AnyHit any;
    this->m_world->castRay(from, to, any);
    EXPECT_EQ(any.calls, 1) << "an early-out of 0 stops the cast";

    // Against one body: only its own hit.
    AllHits one;
    this->m_world->castRayAgainst(*low, from, to, one);
    ASSERT_EQ(one.hits.size(), 1u);
    EXPECT_EQ(one.hits[0].body, low);
    EXPECT_NEAR(one.hits[0].fraction, 0.375f, 1e-3f);

    // A swept sphere of radius 0.5 meets the high sphere 0.5 earlier than the ray does.
    const RayHit sweptTruth[1] = {{high, 0.25f, {0, 1, 0}}};
    TypeParam::scriptRayHits(*this->m_system, sweptTruth, 1);
    ClosestHit swept;
    this->m_world->castLinear(*this->m_sphere, from, to, swept);
    EXPECT_EQ(swept.best.body, high);
    EXPECT_NEAR(swept.best.fraction, 0.25f, 2e-3f);
    TypeParam::scriptRayHits(*this->m_system, truth, 3);

    this->m_world->removeBody(high);
    ClosestHit without;
    this->m_world->castRay(from, to, without);
    EXPECT_EQ(without.best.body, low) << "removed bodies are not hit";
}

TYPED_TEST_P(PhysicsContract, PropertiesAndUserData)
{
    Body* body = this->body(this->m_box, MotionType::Fixed, 0, 0, 0);
    uint64_t value = 0;
    EXPECT_FALSE(body->property(7, value));
    body->setProperty(7, 0x0123456789ABCDEFull);
    body->setProperty(9, 1);
    ASSERT_TRUE(body->property(7, value));
    EXPECT_EQ(value, 0x0123456789ABCDEFull);
    body->setProperty(7, 2);
    ASSERT_TRUE(body->property(7, value));
    EXPECT_EQ(value, 2u);
    body->removeProperty(7);
    EXPECT_FALSE(body->property(7, value));
    ASSERT_TRUE(body->property(9, value));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(body->quality(), 0);
    EXPECT_EQ(body->filterWord(), 0u);
    EXPECT_EQ(body->eventFilter(), 0);
    body->setQuality(4);
    body->setFilterWord(0x00150013u);
    body->setEventFilter(3);
    EXPECT_EQ(body->quality(), 4);
    EXPECT_EQ(body->filterWord(), 0x00150013u);
    EXPECT_EQ(body->eventFilter(), 3);
    EXPECT_EQ(body->userData(), 0u);
    body->setUserData(0xBEEF);
    EXPECT_EQ(body->userData(), 0xBEEFu);
    this->m_world->destroyBody(body);
}

TYPED_TEST_P(PhysicsContract, MotionSwitches)
{
    Body* body = this->body(this->m_box, MotionType::BoxInertia, 0, 5, 0);
    EXPECT_EQ(body->motionType(), MotionType::BoxInertia);
    const float velocity[3] = {1, 0, 0};
    body->setMotionType(MotionType::Keyframed);
    EXPECT_EQ(body->motionType(), MotionType::Keyframed);
    body->setLinearVelocity(velocity);
    float read[3];
    body->linearVelocity(read);
    EXPECT_FLOAT_EQ(read[0], 1.0f);
    body->setMotionType(MotionType::Fixed);
    EXPECT_EQ(body->motionType(), MotionType::Fixed);
    body->linearVelocity(read);
    EXPECT_FLOAT_EQ(read[0], 0.0f) << "a fixed body does not move";
    body->setLinearVelocity(velocity);
    body->linearVelocity(read);
    EXPECT_FLOAT_EQ(read[0], 0.0f);
    this->m_world->addBody(body);
    this->steps(10, 1.0f / 60.0f);
    float where[3];
    body->position(where);
    EXPECT_FLOAT_EQ(where[1], 5.0f);
    this->m_world->removeBody(body);
}

TYPED_TEST_P(PhysicsContract, KeyframingReachesItsTarget)
{
    Body* body = this->body(this->m_box, MotionType::Keyframed, 0, 10, 0);
    this->m_world->addBody(body);
    const float target[3] = {1.0f, 12.0f, -3.0f};
    body->keyframeTo(target, 2.0f); // reach it in 0.5 s
    this->steps(30, 1.0f / 60.0f);
    float where[3];
    body->position(where);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(where[i], target[i], 1e-3f) << i;
}

struct Push final : Action
{
    int32_t runs = 0;
    void apply(Body& body, float dt) override
    {
        ++runs;
        float velocity[3];
        body.linearVelocity(velocity);
        velocity[0] += 6.0f * dt; // 6 m/s^2 along x
        body.setLinearVelocity(velocity);
    }
};

struct Counter final : PostStepListener
{
    Counter(std::vector<int32_t>* o, int32_t i) : order(o), id(i) {}
    std::vector<int32_t>* order;
    int32_t id;
    World* seen = nullptr;
    void postStep(World& world, float) override
    {
        seen = &world;
        order->push_back(id);
    }
};

TYPED_TEST_P(PhysicsContract, ActionsAndPostStepListeners)
{
    Body* body = this->body(this->m_box, MotionType::Keyframed, 0, 0, 0);
    Push push;
    this->m_world->addAction(&push, body);
    std::vector<int32_t> order;
    Counter first(&order, 1);
    Counter second(&order, 2);
    this->m_world->addPostStepListener(&first);
    this->m_world->addPostStepListener(&second);
    this->steps(2, 0.5f);
    EXPECT_EQ(push.runs, 0) << "not run while the body is out of the world";
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 1, 2}));
    EXPECT_EQ(first.seen, this->m_world);

    this->m_world->addBody(body);
    this->steps(2, 0.5f);
    EXPECT_EQ(push.runs, 2);
    float velocity[3];
    body->linearVelocity(velocity);
    EXPECT_NEAR(velocity[0], 6.0f, 1e-3f);
    this->m_world->removeAction(&push);
    this->m_world->removePostStepListener(&first);
    order.clear();
    this->steps(1, 0.5f);
    EXPECT_EQ(push.runs, 2);
    EXPECT_EQ(order, (std::vector<int32_t>{2}));
    this->m_world->removePostStepListener(&second);
}

TYPED_TEST_P(PhysicsContract, ImpulsesForcesAndPointVelocity)
{
    Body* body = this->body(this->m_sphere, MotionType::BoxInertia, 0, 5, 0, 2.0f);
    body->setGravityFactor(0.0f);
    EXPECT_FLOAT_EQ(body->gravityFactor(), 0.0f);
    body->setDeactivationEnabled(false);
    this->m_world->addBody(body);
    EXPECT_FLOAT_EQ(body->mass(), 2.0f);
    const float impulse[3] = {4, 0, 0};
    body->applyLinearImpulse(impulse);
    float v[3];
    body->linearVelocity(v);
    EXPECT_NEAR(v[0], 2.0f, 1e-4f) << "impulse / mass";
    const float spin[3] = {0, 0, 1};
    body->setAngularVelocity(spin);
    const float top[3] = {0, 6, 0};
    float at[3];
    body->pointVelocity(top, at);
    EXPECT_NEAR(at[0], 1.0f, 1e-4f) << "v + w x r";
    EXPECT_NEAR(at[1], 0.0f, 1e-4f);
    const float still[3] = {0, 0, 0};
    body->setAngularVelocity(still);

    // One second with no gravity: straight along x at 2 m/s.
    this->steps(60, 1.0f / 60.0f);
    float where[3];
    body->position(where);
    EXPECT_NEAR(where[0], 2.0f, 1e-3f);
    EXPECT_NEAR(where[1], 5.0f, 1e-3f) << "gravity factor 0";
    EXPECT_TRUE(body->isActive());

    // A force acts over the next step only: 120 N on 2 kg for 1/60 s adds 1 m/s.
    const float force[3] = {0, 0, 120};
    body->applyForce(force);
    this->steps(1, 1.0f / 60.0f);
    body->linearVelocity(v);
    EXPECT_NEAR(v[2], 1.0f, 1e-3f);
    this->steps(1, 1.0f / 60.0f);
    body->linearVelocity(v);
    EXPECT_NEAR(v[2], 1.0f, 1e-3f);

    // Keyframed and fixed bodies ignore impulses.
    body->setMotionType(MotionType::Keyframed);
    body->setLinearVelocity(still);
    body->applyLinearImpulse(impulse);
    body->linearVelocity(v);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    this->m_world->removeBody(body);
}

struct Gate final : PhantomListener
{
    Body* refuse = nullptr;
    std::vector<Body*> added, removed;
    bool overlapAdded(Phantom&, Body& body) override
    {
        added.push_back(&body);
        return &body != refuse;
    }
    void overlapRemoved(Phantom&, Body& body) override { removed.push_back(&body); }
};

TYPED_TEST_P(PhysicsContract, AabbPhantomsKeepOverlapListsAndMayReject)
{
    Body* inside = this->body(this->m_box, MotionType::Fixed, 0, 0, 0);
    Body* refused = this->body(this->m_box, MotionType::Fixed, 0.5f, 0, 0);
    Body* away = this->body(this->m_box, MotionType::Fixed, 10, 0, 0);
    Body* bodies[3] = {inside, refused, away};
    this->m_world->addBodies(bodies, 3);
    const float min[3] = {-1, -1, -1};
    const float max[3] = {1, 1, 1};
    Phantom* phantom = this->m_world->createAabbPhantom(min, max);
    Gate gate;
    gate.refuse = refused;
    phantom->addListener(&gate);
    Body* overlapping[2] = {inside, refused};
    TypeParam::scriptOverlaps(*this->m_system, *phantom, overlapping, 2);
    this->m_world->addPhantom(phantom);
    ASSERT_EQ(phantom->overlapCount(), 1);
    EXPECT_EQ(phantom->overlap(0), inside);
    EXPECT_EQ(gate.added.size(), 2u) << "both were asked";

    this->steps(1, 1.0f / 60.0f);
    EXPECT_EQ(gate.added.size(), 2u) << "a continuing overlap is not asked again";
    EXPECT_EQ(phantom->overlapCount(), 1);

    // The accepted body leaves: its removal is reported; the refused one's never is.
    this->m_world->removeBody(inside);
    EXPECT_EQ(phantom->overlapCount(), 0);
    ASSERT_EQ(gate.removed.size(), 1u);
    EXPECT_EQ(gate.removed[0], inside);
    this->m_world->removePhantom(phantom);
    EXPECT_EQ(gate.removed.size(), 1u);
    this->m_world->destroyPhantom(phantom);
}

TYPED_TEST_P(PhysicsContract, ConstraintKinds)
{
    Body* a = this->body(this->m_sphere, MotionType::BoxInertia, 1, 5, 0);
    Body* b = this->body(this->m_sphere, MotionType::BoxInertia, 3, 5, 0);
    Body* both[2] = {a, b};
    this->m_world->addBodies(both, 2);
    const ConstraintKind kinds[] = {ConstraintKind::Ball, ConstraintKind::Hinge,
                                    ConstraintKind::LimitedHinge, ConstraintKind::Ragdoll,
                                    ConstraintKind::Cone};
    for (ConstraintKind kind : kinds)
    {
        ConstraintDescription description;
        description.kind = kind;
        description.a = a;
        description.b = b;
        description.pivot[0] = 2;
        description.pivot[1] = 5;
        description.minAngle = -0.5f;
        description.maxAngle = 0.5f;
        description.coneAngle = 0.4f;
        description.twistAngle = 0.2f;
        description.breakingImpulse = kind == ConstraintKind::Ball ? 1000.0f : 0.0f;
        Constraint* joint = this->m_world->addConstraint(description);
        ASSERT_NE(joint, nullptr);
        EXPECT_EQ(joint->kind(), kind);
        EXPECT_FALSE(joint->isBroken());
        description.b = nullptr; // to the world
        Constraint* anchored = this->m_world->addConstraint(description);
        ASSERT_NE(anchored, nullptr);
        this->m_world->removeConstraint(anchored);
        this->m_world->removeConstraint(joint);
    }
    ConstraintDescription none;
    EXPECT_EQ(this->m_world->addConstraint(none), nullptr) << "body a is required";
}

TYPED_TEST_P(PhysicsContract, IslandsOfMovingBodies)
{
    Body* one = this->body(this->m_sphere, MotionType::BoxInertia, 0, 5, 0);
    Body* two = this->body(this->m_sphere, MotionType::BoxInertia, 10, 5, 0);
    Body* fixed = this->body(this->m_box, MotionType::Fixed, 20, 0, 0);
    one->setGravityFactor(0.0f);
    two->setGravityFactor(0.0f);
    Body* all[3] = {one, two, fixed};
    this->m_world->addBodies(all, 3);
    this->steps(1, 1.0f / 60.0f);
    EXPECT_EQ(this->m_world->islandCount(), 2);
    this->m_world->removeBody(two);
    this->steps(1, 1.0f / 60.0f);
    EXPECT_EQ(this->m_world->islandCount(), 1);
}

struct AllPoints final : PointCollector
{
    std::vector<ClosestPoint> points;
    void addPoint(const ClosestPoint& point) override { points.push_back(point); }
};

TYPED_TEST_P(PhysicsContract, ClosestPointsIntoAnAllPointsCollector)
{
    // A sphere of radius 0.5 centred 1.2 above a floor whose top is at 0: 0.7 apart.
    const float floorHalf[3] = {10.0f, 0.5f, 10.0f};
    Shape* floorShape = this->m_system->createBox(floorHalf);
    Body* floor = this->body(floorShape, MotionType::Fixed, 0, -0.5f, 0);
    floorShape->removeReference();
    this->m_world->addBody(floor);
    const ClosestPoint truth[1] = {{floor, {0, 0, 0}, {0, 1, 0}, 0.7f}};
    TypeParam::scriptClosestPoints(*this->m_system, truth, 1);
    const float at[3] = {0, 1.2f, 0};

    AllPoints near;
    this->m_world->closestPoints(*this->m_sphere, at, 1.0f, near);
    ASSERT_GE(near.points.size(), 1u);
    for (const ClosestPoint& point : near.points)
    {
        EXPECT_EQ(point.body, floor);
        EXPECT_NEAR(point.distance, 0.7f, 0.01f);
        EXPECT_NEAR(point.normal[1], 1.0f, 1e-3f) << "from the body towards the query";
        EXPECT_NEAR(point.position[1], 0.0f, 0.01f) << "on the floor's top";
    }
    AllPoints far;
    this->m_world->closestPoints(*this->m_sphere, at, 0.5f, far);
    EXPECT_TRUE(far.points.empty()) << "beyond the tolerance";
}

TYPED_TEST_P(PhysicsContract, ListShapesWalkAndKeyTheirChildren)
{
    Shape* children[2] = {this->m_sphere, this->m_box};
    const float offsets[2][3] = {{-2, 0, 0}, {2, 0, 0}};
    Shape* list = this->m_system->createList(children, offsets, 2);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->type(), ShapeType::List);
    EXPECT_EQ(static_cast<int32_t>(ShapeType::List), 9);
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(0), this->m_sphere);
    EXPECT_EQ(list->child(1), this->m_box);
    EXPECT_EQ(list->child(2), nullptr);
    EXPECT_EQ(this->m_box->childCount(), 0);
    Body* body = this->body(list, MotionType::Fixed, 0, 0, 0);
    list->removeReference();
    this->m_world->addBody(body);
    EXPECT_EQ(this->m_system->createList(children, offsets, 0), nullptr);

    // Rays straight down through each child (tops at 0.5) report that child's key.
    for (int32_t i = 0; i < 2; ++i)
    {
        RayHit truth{body, 0.475f, {0, 1, 0}};
        truth.shapeKey = static_cast<uint32_t>(i);
        TypeParam::scriptRayHits(*this->m_system, &truth, 1);
        const float from[3] = {offsets[i][0], 10, 0};
        const float to[3] = {offsets[i][0], -10, 0};
        ClosestHit closest;
        this->m_world->castRay(from, to, closest);
        EXPECT_EQ(closest.best.body, body) << i;
        EXPECT_EQ(closest.best.shapeKey, static_cast<uint32_t>(i)) << i;
        EXPECT_NEAR(closest.best.fraction, 0.475f, 1e-3f) << i;
    }
}

TYPED_TEST_P(PhysicsContract, MeshShapesKeyTheirTriangles)
{
    // A 2 x 2 square at y = 0: triangle 0 covers the corner at x = 0, z = 0, triangle 1 the
    // opposite one.
    const float vertices[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}};
    const int32_t triangles[2][3] = {{0, 3, 1}, {1, 3, 2}};
    MeshDescription mesh;
    mesh.vertices = vertices;
    mesh.vertexCount = 4;
    mesh.triangles = triangles;
    mesh.triangleCount = 2;
    Shape* shape = this->m_system->createMesh(mesh);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->type(), ShapeType::Mesh);
    EXPECT_EQ(static_cast<int32_t>(ShapeType::Mesh), 14);
    EXPECT_EQ(shape->childCount(), 0);
    Body* body = this->body(shape, MotionType::Fixed, 0, 0, 0);
    shape->removeReference();
    this->m_world->addBody(body);

    const float at[2][2] = {{0.5f, 0.5f}, {1.5f, 1.5f}};
    for (int32_t i = 0; i < 2; ++i)
    {
        RayHit truth{body, 0.5f, {0, 1, 0}};
        truth.shapeKey = static_cast<uint32_t>(i);
        TypeParam::scriptRayHits(*this->m_system, &truth, 1);
        const float from[3] = {at[i][0], 10, at[i][1]};
        const float to[3] = {at[i][0], -10, at[i][1]};
        ClosestHit closest;
        this->m_world->castRay(from, to, closest);
        EXPECT_EQ(closest.best.body, body) << i;
        EXPECT_EQ(closest.best.shapeKey, static_cast<uint32_t>(i)) << i;
        EXPECT_NEAR(closest.best.fraction, 0.5f, 1e-3f) << i;
    }

    // Triangle materials are copied at creation; keys outside the mesh and other shapes have
    // none. A shape-local cast into a collector hands the hit without a body.
    EXPECT_EQ(shape->materialOf(0), -1);
    const int32_t materials[2] = {7, 3};
    MeshDescription withMaterials = mesh;
    withMaterials.triangleMaterials = materials;
    Shape* materialMesh = this->m_system->createMesh(withMaterials);
    ASSERT_NE(materialMesh, nullptr);
    EXPECT_EQ(materialMesh->materialOf(0), 7);
    EXPECT_EQ(materialMesh->materialOf(1), 3);
    EXPECT_EQ(materialMesh->materialOf(2), -1);
    EXPECT_EQ(materialMesh->materialOf(kNoShapeKey), -1);
    {
        RayHit local{nullptr, 0.5f, {0, 1, 0}};
        local.shapeKey = 1;
        local.chain.push(1);
        TypeParam::scriptRayHits(*this->m_system, &local, 1);
        const float from[3] = {1.5f, 10, 1.5f};
        const float to[3] = {1.5f, -10, 1.5f};
        ClosestHit closest;
        System& system = *this->m_system;
        system.castRayLocal(*materialMesh, from, to, closest);
        EXPECT_EQ(closest.best.body, nullptr);
        EXPECT_EQ(closest.best.shapeKey, 1u);
        EXPECT_NEAR(closest.best.fraction, 0.5f, 1e-3f);
    }
    materialMesh->removeReference();

    struct Case
    {
        int32_t vertexCount;
        int32_t triangleCount;
        int32_t badIndex;
    };
    const Case bad[] = {{4, 0, 0}, {0, 2, 0}, {4, 2, 4}, {4, 2, -1}};
    for (const Case& c : bad)
    {
        int32_t wrong[2][3] = {{0, 3, 1}, {1, 3, c.badIndex}};
        MeshDescription broken = mesh;
        broken.vertexCount = c.vertexCount;
        broken.triangleCount = c.triangleCount;
        broken.triangles = wrong;
        EXPECT_EQ(this->m_system->createMesh(broken), nullptr)
            << c.vertexCount << " " << c.triangleCount << " " << c.badIndex;
    }
}

TYPED_TEST_P(PhysicsContract, TransformShapesMoveAndTurnTheirChild)
{
    // The half-metre box lifted by 2 and turned 45 degrees about z: a corner points up.
    const float lift[3] = {0, 2, 0};
    const float turn[4] = {0, 0, 0.38268343f, 0.92387953f};
    Shape* shape = this->m_system->createTransform(this->m_box, lift, turn);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->type(), ShapeType::Transform);
    EXPECT_EQ(static_cast<int32_t>(ShapeType::Transform), 15);
    ASSERT_EQ(shape->childCount(), 1);
    EXPECT_EQ(shape->child(0), this->m_box);
    EXPECT_EQ(shape->child(1), nullptr);
    EXPECT_EQ(this->m_system->createTransform(nullptr, lift, turn), nullptr);
    Body* body = this->body(shape, MotionType::Fixed, 0, 0, 0);
    shape->removeReference();
    this->m_world->addBody(body);

    const float top = 2.0f + 0.70710678f;
    RayHit truth{body, (10.0f - top) / 20.0f, {0, 1, 0}};
    TypeParam::scriptRayHits(*this->m_system, &truth, 1);
    const float from[3] = {0, 10, 0};
    const float to[3] = {0, -10, 0};
    ClosestHit closest;
    this->m_world->castRay(from, to, closest);
    EXPECT_EQ(closest.best.body, body);
    EXPECT_NEAR(closest.best.fraction, (10.0f - top) / 20.0f, 2e-3f);
}

TYPED_TEST_P(PhysicsContract, KeyChainsFollowNestedContainers)
{
    // outer = list[sphere at x = -3, transform(lifted 0) over inner], inner = list[box at
    // x = 0, mesh square at x = 2 .. 4]. Tops: sphere 0.5, box 0.5, mesh 0.
    const float vertices[4][3] = {{2, 0, -1}, {4, 0, -1}, {4, 0, 1}, {2, 0, 1}};
    const int32_t triangles[2][3] = {{0, 3, 1}, {1, 3, 2}};
    MeshDescription meshDescription;
    meshDescription.vertices = vertices;
    meshDescription.vertexCount = 4;
    meshDescription.triangles = triangles;
    meshDescription.triangleCount = 2;
    Shape* mesh = this->m_system->createMesh(meshDescription);
    ASSERT_NE(mesh, nullptr);
    Shape* innerChildren[2] = {this->m_box, mesh};
    const float innerOffsets[2][3] = {{0, 0, 0}, {0, 0, 0}};
    Shape* inner = this->m_system->createList(innerChildren, innerOffsets, 2);
    mesh->removeReference();
    const float none[3] = {0, 0, 0};
    const float identity[4] = {0, 0, 0, 1};
    Shape* placed = this->m_system->createTransform(inner, none, identity);
    inner->removeReference();
    Shape* outerChildren[2] = {this->m_sphere, placed};
    const float outerOffsets[2][3] = {{-3, 0, 0}, {0, 0, 0}};
    Shape* outer = this->m_system->createList(outerChildren, outerOffsets, 2);
    placed->removeReference();
    ASSERT_NE(outer, nullptr);

    struct Case
    {
        float x;
        float z;
        float fraction; // of a ray from y = 10 to y = -10
        int32_t depth;
        uint32_t keys[3];
    };
    const Case cases[] = {
        {-3.0f, 0.0f, 0.475f, 1, {0, 0, 0}},
        {0.0f, 0.0f, 0.475f, 2, {1, 0, 0}},
        {2.2f, -0.8f, 0.5f, 3, {1, 1, 0}},
        {3.8f, 0.8f, 0.5f, 3, {1, 1, 1}},
    };
    // The shape alone, in its own frame.
    for (const Case& c : cases)
    {
        RayHit truth{nullptr, c.fraction, {0, 1, 0}};
        for (int32_t level = 0; level < c.depth; ++level)
            truth.chain.push(c.keys[level]);
        truth.shapeKey = truth.chain.key(0);
        TypeParam::scriptRayHits(*this->m_system, &truth, 1);
        const float from[3] = {c.x, 10, c.z};
        const float to[3] = {c.x, -10, c.z};
        RayHit hit{nullptr, 2.0f, {0, 0, 0}};
        ASSERT_TRUE(this->m_system->castRayLocal(*outer, from, to, hit)) << c.x;
        EXPECT_EQ(hit.body, nullptr);
        EXPECT_NEAR(hit.fraction, c.fraction, 1e-3f) << c.x;
        EXPECT_NEAR(hit.normal[1], 1.0f, 1e-3f) << c.x;
        ASSERT_EQ(hit.chain.depth, c.depth) << c.x;
        for (int32_t level = 0; level < c.depth; ++level)
            EXPECT_EQ(hit.chain.key(level), c.keys[level]) << c.x << " level " << level;
        EXPECT_EQ(hit.chain.key(c.depth), kNoShapeKey);
        EXPECT_EQ(hit.shapeKey, c.keys[0]);
    }
    TypeParam::scriptRayHits(*this->m_system, nullptr, 0);
    const float past[3] = {10, 10, 0};
    const float below[3] = {10, -10, 0};
    RayHit miss{nullptr, 2.0f, {0, 0, 0}};
    EXPECT_FALSE(this->m_system->castRayLocal(*outer, past, below, miss));

    // The same shape on a body moved by 5 along z: world casts carry the same chains.
    Body* body = this->body(outer, MotionType::Fixed, 0, 0, 5);
    outer->removeReference();
    this->m_world->addBody(body);
    for (const Case& c : cases)
    {
        RayHit truth{body, c.fraction, {0, 1, 0}};
        for (int32_t level = 0; level < c.depth; ++level)
            truth.chain.push(c.keys[level]);
        truth.shapeKey = truth.chain.key(0);
        TypeParam::scriptRayHits(*this->m_system, &truth, 1);
        const float from[3] = {c.x, 10, c.z + 5};
        const float to[3] = {c.x, -10, c.z + 5};
        ClosestHit closest;
        this->m_world->castRay(from, to, closest);
        EXPECT_EQ(closest.best.body, body) << c.x;
        ASSERT_EQ(closest.best.chain.depth, c.depth) << c.x;
        for (int32_t level = 0; level < c.depth; ++level)
            EXPECT_EQ(closest.best.chain.key(level), c.keys[level]) << c.x << " level " << level;
        EXPECT_EQ(closest.best.shapeKey, c.keys[0]);
    }
}

struct EntityLog final : EntityListener
{
    std::vector<std::pair<EntityEvent, Body*>> events;
    bool leaveOnDelete = false;
    void entityAdded(Body& body) override { events.push_back({EntityEvent::Added, &body}); }
    void entityRemoved(Body& body) override { events.push_back({EntityEvent::Removed, &body}); }
    void entityDeleted(Body& body) override
    {
        events.push_back({EntityEvent::Deleted, &body});
        if (leaveOnDelete)
            body.removeEntityListener(this);
    }
};

TYPED_TEST_P(PhysicsContract, EntityEventsReachTheBodysListeners)
{
    Body* a = this->body(this->m_sphere, MotionType::BoxInertia, 0, 5, 0);
    Body* b = this->body(this->m_sphere, MotionType::BoxInertia, 3, 5, 0);
    EntityLog log;
    EntityLog leaving;
    leaving.leaveOnDelete = true;
    a->addEntityListener(&log);
    a->addEntityListener(&leaving);
    b->addEntityListener(&log);
    a->addEntityListener(nullptr);

    this->m_world->addBody(a);
    this->m_world->addBody(a); // already in: nothing new
    // Queued under the critical lock, told when the queue runs.
    this->m_world->lockCritical();
    this->m_world->addBody(b);
    EXPECT_EQ(log.events.size(), 1u);
    this->m_world->unlockCritical();
    Body* both[2] = {a, b};
    this->m_world->removeBodies(both, 2);
    b->removeEntityListener(&log);
    this->m_world->destroyBody(b);
    this->m_world->destroyBody(a);

    const std::vector<std::pair<EntityEvent, Body*>> expected = {
        {EntityEvent::Added, a},   {EntityEvent::Added, b},   {EntityEvent::Removed, a},
        {EntityEvent::Removed, b}, {EntityEvent::Deleted, a},
    };
    EXPECT_EQ(log.events, expected);
    const std::vector<std::pair<EntityEvent, Body*>> leavingExpected = {
        {EntityEvent::Added, a}, {EntityEvent::Removed, a}, {EntityEvent::Deleted, a}};
    EXPECT_EQ(leaving.events, leavingExpected);
}

TYPED_TEST_P(PhysicsContract, ActivationInABoxAndStatistics)
{
    Body* near = this->body(this->m_sphere, MotionType::BoxInertia, 0, 5, 0);
    Body* far = this->body(this->m_sphere, MotionType::BoxInertia, 10, 5, 0);
    Body* fixed = this->body(this->m_box, MotionType::Fixed, 0, 0, 0);
    Body* awake = this->body(this->m_sphere, MotionType::BoxInertia, 20, 5, 0);
    awake->setDeactivationEnabled(false);
    Body* all[4] = {near, far, fixed, awake};
    this->m_world->addBodies(all, 4);
    near->deactivate();
    far->deactivate();
    awake->deactivate();
    EXPECT_FALSE(near->isActive());
    EXPECT_FALSE(far->isActive());
    EXPECT_TRUE(awake->isActive()) << "deactivation is off";
    WorldStatistics stats = this->m_world->statistics();
    EXPECT_EQ(stats.bodies, 4);
    EXPECT_EQ(stats.activeBodies, 1);
    const float min[3] = {-1, 4, -1};
    const float max[3] = {1, 6, 1};
    this->m_world->activateInBox(min, max);
    EXPECT_TRUE(near->isActive());
    EXPECT_FALSE(far->isActive());
    const float pmin[3] = {-1, -1, -1};
    const float pmax[3] = {1, 1, 1};
    Phantom* phantom = this->m_world->createAabbPhantom(pmin, pmax);
    this->m_world->addPhantom(phantom);
    ConstraintDescription joint;
    joint.a = near;
    Constraint* constraint = this->m_world->addConstraint(joint);
    stats = this->m_world->statistics();
    EXPECT_EQ(stats.activeBodies, 2);
    EXPECT_EQ(stats.phantoms, 1);
    EXPECT_EQ(stats.constraints, 1);
    this->m_world->removeConstraint(constraint);
    this->m_world->removePhantom(phantom);
}

TYPED_TEST_P(PhysicsContract, ShapePhantomsOverlapAndAnswerClosestPoints)
{
    Body* under = this->body(this->m_box, MotionType::Fixed, 0, 0, 0);
    this->m_world->addBody(under);
    const float at[3] = {0, 0.9f, 0};
    Phantom* phantom = this->m_world->createShapePhantom(*this->m_sphere, at);
    EXPECT_EQ(phantom->shape(), this->m_sphere);
    Gate gate;
    phantom->addListener(&gate);
    Body* overlapping[1] = {under};
    TypeParam::scriptOverlaps(*this->m_system, *phantom, overlapping, 1);
    this->m_world->addPhantom(phantom);
    ASSERT_EQ(phantom->overlapCount(), 1);
    EXPECT_EQ(phantom->overlap(0), under);

    // Its shape at its place answers closest points: sphere bottom 0.4, box top 0.5.
    const ClosestPoint truth[1] = {{under, {0, 0.5f, 0}, {0, 1, 0}, -0.1f}};
    TypeParam::scriptClosestPoints(*this->m_system, truth, 1);
    AllPoints points;
    this->m_world->closestPoints(*phantom->shape(), at, 0.1f, points);
    ASSERT_GE(points.points.size(), 1u);
    EXPECT_NEAR(points.points[0].distance, -0.1f, 0.01f);

    // Moved away, the overlap ends.
    const float away[3] = {0, 30, 0};
    phantom->setPosition(away);
    TypeParam::scriptOverlaps(*this->m_system, *phantom, nullptr, 0);
    this->steps(1, 1.0f / 60.0f);
    EXPECT_EQ(phantom->overlapCount(), 0);
    EXPECT_EQ(gate.removed.size(), 1u);
    this->m_world->removePhantom(phantom);
    this->m_world->destroyPhantom(phantom);
}

TYPED_TEST_P(PhysicsContract, EngineSideRecordsOfBodiesAndShapes)
{
    Body* body = this->body(this->m_sphere, MotionType::BoxInertia, 0, 0, 0, 2.0f);
    EXPECT_EQ(body->shape(), this->m_sphere);
    EXPECT_EQ(body->home(), this->m_world);
    EXPECT_EQ(body->world(), nullptr);
    this->m_world->addBody(body);
    EXPECT_EQ(body->world(), this->m_world);
    this->m_world->removeBody(body);
    EXPECT_EQ(body->world(), nullptr);
    // The side reference count only counts.
    EXPECT_EQ(body->referenceCount(), 1);
    EXPECT_EQ(body->addReference(), 2);
    EXPECT_EQ(body->removeReference(), 1);
    // Mass: set for a dynamic body, ignored when not positive, kept across motion switches.
    EXPECT_FLOAT_EQ(body->mass(), 2.0f);
    body->setMass(5.0f);
    EXPECT_FLOAT_EQ(body->mass(), 5.0f);
    body->setMass(-1.0f);
    body->setMass(0.0f);
    EXPECT_FLOAT_EQ(body->mass(), 5.0f);
    body->setMotionType(MotionType::Fixed);
    EXPECT_EQ(body->mass(), 0.0f);
    body->setMotionType(MotionType::BoxInertia);
    EXPECT_FLOAT_EQ(body->mass(), 5.0f);
    body->tuning().friction = 0.9f;
    EXPECT_EQ(body->tuning().friction, 0.9f);
    EXPECT_EQ(this->m_sphere->userData(), 0u);
    this->m_sphere->setUserData(3);
    EXPECT_EQ(this->m_sphere->userData(), 3u);
    this->m_world->destroyBody(body);
}

TYPED_TEST_P(PhysicsContract, ShapesAnswerTheirLocalBounds)
{
    const auto expectBounds = [](const Shape* shape, const float lo[3], const float hi[3])
    {
        ASSERT_NE(shape, nullptr);
        float min[3], max[3];
        shape->localBounds(min, max);
        for (int32_t i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(min[i], lo[i], 0.1f) << int(shape->type()) << " axis " << i;
            EXPECT_NEAR(max[i], hi[i], 0.1f) << int(shape->type()) << " axis " << i;
        }
    };
    const float half[3] = {1.0f, 2.0f, 3.0f};
    Shape* box = this->m_system->createBox(half);
    const float boxLo[3] = {-1.0f, -2.0f, -3.0f};
    expectBounds(box, boxLo, half);
    const float sphereLo[3] = {-0.5f, -0.5f, -0.5f}, sphereHi[3] = {0.5f, 0.5f, 0.5f};
    expectBounds(this->m_sphere, sphereLo, sphereHi);

    Shape* children[2] = {box, this->m_sphere};
    const float offsets[2][3] = {{10.0f, 0.0f, 0.0f}, {0.0f, -5.0f, 0.0f}};
    Shape* list = this->m_system->createList(children, offsets, 2);
    const float listLo[3] = {-0.5f, -5.5f, -3.0f}, listHi[3] = {11.0f, 2.0f, 3.0f};
    expectBounds(list, listLo, listHi);

    // A quarter turn about y takes x to -z and z to x.
    const float s = 0.70710678f;
    const float rotation[4] = {0.0f, s, 0.0f, s};
    const float translation[3] = {0.0f, 1.0f, 0.0f};
    Shape* turned = this->m_system->createTransform(box, translation, rotation);
    const float turnedLo[3] = {-3.0f, -1.0f, -1.0f}, turnedHi[3] = {3.0f, 3.0f, 1.0f};
    expectBounds(turned, turnedLo, turnedHi);

    const float vertices[3][3] = {{0, 0, 0}, {4, 1, 0}, {0, 2, -3}};
    const int32_t triangles[1][3] = {{0, 1, 2}};
    Shape* mesh = this->m_system->createMesh({vertices, 3, triangles, 1});
    const float meshLo[3] = {0.0f, 0.0f, -3.0f}, meshHi[3] = {4.0f, 2.0f, 0.0f};
    expectBounds(mesh, meshLo, meshHi);

    for (Shape* shape : {mesh, turned, list, box})
        shape->removeReference();
}

TYPED_TEST_P(PhysicsContract, CapsulesCylindersAndSimpleMeshes)
{
    EXPECT_EQ(static_cast<int32_t>(ShapeType::Cylinder), 2);
    EXPECT_EQ(static_cast<int32_t>(ShapeType::Triangle), 3);
    EXPECT_EQ(static_cast<int32_t>(ShapeType::Capsule), 5);
    EXPECT_EQ(static_cast<int32_t>(ShapeType::SimpleMesh), 24);

    // A capsule along x from -1 to 1 of radius 0.5, a cylinder along y of radius 0.25.
    const float a[3] = {1, 0, 0}, b[3] = {-1, 0, 0};
    const float c[3] = {0, -2, 0}, d[3] = {0, 2, 0};
    struct Case
    {
        Shape* shape;
        ShapeType type;
        const float* a;
        const float* b;
        float radius;
        float lo[3];
        float hi[3];
    };
    const Case cases[] = {
        {this->m_system->createCapsule(a, b, 0.5f),
         ShapeType::Capsule,
         a,
         b,
         0.5f,
         {-1.5f, -0.5f, -0.5f},
         {1.5f, 0.5f, 0.5f}},
        {this->m_system->createCylinder(c, d, 0.25f, 0.05f),
         ShapeType::Cylinder,
         c,
         d,
         0.25f,
         {-0.25f, -2.0f, -0.25f},
         {0.25f, 2.0f, 0.25f}},
    };
    for (const Case& one : cases)
    {
        ASSERT_NE(one.shape, nullptr);
        EXPECT_EQ(one.shape->type(), one.type);
        float ea[3], eb[3], radius = -1.0f;
        ASSERT_TRUE(one.shape->segment(ea, eb, radius));
        for (int32_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(ea[i], one.a[i]);
            EXPECT_EQ(eb[i], one.b[i]);
        }
        EXPECT_EQ(radius, one.radius);
        float min[3], max[3];
        one.shape->localBounds(min, max);
        for (int32_t i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(min[i], one.lo[i], 0.1f) << int(one.type) << " " << i;
            EXPECT_NEAR(max[i], one.hi[i], 0.1f) << int(one.type) << " " << i;
        }
        EXPECT_EQ(one.shape->triangleCount(), 0);
        EXPECT_NEAR(one.shape->convexRadius(), one.type == ShapeType::Cylinder ? 0.05f : 0.0f,
                    1e-6f);
        one.shape->removeReference();
    }
    EXPECT_EQ(this->m_system->createCapsule(a, b, -0.1f), nullptr);
    EXPECT_EQ(this->m_system->createCylinder(c, d, -0.1f, 0.0f), nullptr);
    float ea[3], eb[3], radius;
    EXPECT_FALSE(this->m_box->segment(ea, eb, radius));

    // A simple mesh keeps its triangles in order; without triangles it is still a shape.
    const float vertices[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}};
    const int32_t triangles[2][3] = {{0, 3, 1}, {1, 3, 2}};
    Shape* mesh = this->m_system->createSimpleMesh({vertices, 4, triangles, 2});
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->type(), ShapeType::SimpleMesh);
    EXPECT_EQ(mesh->childCount(), 0);
    ASSERT_EQ(mesh->triangleCount(), 2);
    TriangleShape triangle;
    ASSERT_TRUE(mesh->triangle(1, triangle));
    EXPECT_EQ(triangle.type(), ShapeType::Triangle);
    EXPECT_EQ(triangle.vertices[0][0], 2.0f);
    EXPECT_EQ(triangle.vertices[1][2], 2.0f);
    EXPECT_EQ(triangle.vertices[2][0], 2.0f);
    EXPECT_EQ(triangle.vertices[2][2], 2.0f);
    EXPECT_FALSE(mesh->triangle(2, triangle));
    EXPECT_FALSE(mesh->triangle(-1, triangle));
    MeshStorage storage;
    ASSERT_TRUE(mesh->meshStorage(storage));
    EXPECT_EQ(storage.vertexCount, 4);
    EXPECT_EQ(storage.vertexStride, 12);
    EXPECT_EQ(storage.triangleCount, 2);
    EXPECT_EQ(storage.indexStride, 12);
    mesh->removeReference();

    Shape* empty = this->m_system->createSimpleMesh({vertices, 4, nullptr, 0});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->triangleCount(), 0);
    empty->removeReference();
    const int32_t wrong[1][3] = {{0, 1, 4}};
    EXPECT_EQ(this->m_system->createSimpleMesh({vertices, 4, wrong, 1}), nullptr);
    EXPECT_EQ(this->m_system->createSimpleMesh({nullptr, 0, nullptr, 0}), nullptr);

    // The ordinary mesh answers its triangles too.
    Shape* full = this->m_system->createMesh({vertices, 4, triangles, 2});
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->triangleCount(), 2);
    ASSERT_TRUE(full->triangle(0, triangle));
    EXPECT_EQ(triangle.vertices[1][2], 2.0f);
    full->removeReference();
}

TYPED_TEST_P(PhysicsContract, AddedBodiesInTheirOrder)
{
    Body* first = this->body(this->m_box, MotionType::Fixed, 0, 0, 0);
    Body* second = this->body(this->m_sphere, MotionType::Fixed, 5, 0, 0);
    Body* third = this->body(this->m_sphere, MotionType::Fixed, 10, 0, 0);
    this->m_world->addBody(second);
    this->m_world->addBody(first);
    this->m_world->addBody(third);
    EXPECT_EQ(this->m_world->addedBody(0), second);
    EXPECT_EQ(this->m_world->addedBody(1), first);
    EXPECT_EQ(this->m_world->addedBody(2), third);
    EXPECT_EQ(this->m_world->addedBody(3), nullptr);
    EXPECT_EQ(this->m_world->addedBody(-1), nullptr);
    this->m_world->removeBody(first);
    EXPECT_EQ(this->m_world->addedBody(0), second);
    EXPECT_EQ(this->m_world->addedBody(1), third);
    EXPECT_EQ(this->m_world->addedBody(2), nullptr);
}

REGISTER_TYPED_TEST_SUITE_P(PhysicsContract, ShapePhantomsOverlapAndAnswerClosestPoints,
                            CapsulesCylindersAndSimpleMeshes, AddedBodiesInTheirOrder,
                            ActivationInABoxAndStatistics, ListShapesWalkAndKeyTheirChildren,
                            MeshShapesKeyTheirTriangles, TransformShapesMoveAndTurnTheirChild,
                            KeyChainsFollowNestedContainers, EntityEventsReachTheBodysListeners,
                            ClosestPointsIntoAnAllPointsCollector, IslandsOfMovingBodies,
                            ConstraintKinds, AabbPhantomsKeepOverlapListsAndMayReject,
                            ImpulsesForcesAndPointVelocity, ActionsAndPostStepListeners,
                            ShapesAndTypeNumbers, BatchAddAndRemove,
                            CriticalOperationsQueueUntilUnlock, RayCastsWithCollectorsAndEarlyOut,
                            PropertiesAndUserData, MotionSwitches, KeyframingReachesItsTarget,
                            EngineSideRecordsOfBodiesAndShapes, ShapesAnswerTheirLocalBounds);

} // namespace physics_contract
