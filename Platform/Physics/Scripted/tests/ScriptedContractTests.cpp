// The physics contract suite on the scripted back end, and what only the scripted back end does.
#include "Platform/Physics/Scripted/ScriptedPhysics.h"
#include "Platform/Physics/tests/PhysicsContractSuite.h"

namespace
{

using namespace Platform::Physics;

struct ScriptedTraits
{
    static System* create() { return new ScriptedSystem(); }
    static void destroy(System* system) { delete system; }
    static void scriptRayHits(System& system, const RayHit* hits, int32_t count)
    {
        static_cast<ScriptedSystem&>(system).setRayHits(hits, count);
    }
    static void scriptOverlaps(System& system, Phantom& phantom, Body* const* bodies, int32_t count)
    {
        static_cast<ScriptedSystem&>(system).raiseOverlaps(phantom, bodies, count);
    }
    static void scriptClosestPoints(System& system, const ClosestPoint* points, int32_t count)
    {
        static_cast<ScriptedSystem&>(system).setClosestPoints(points, count);
    }
};

using ScriptedBackEnd = testing::Types<ScriptedTraits>;
} // namespace

namespace physics_contract
{
INSTANTIATE_TYPED_TEST_SUITE_P(Scripted, PhysicsContract, ScriptedBackEnd);
} // namespace physics_contract

namespace
{

TEST(ScriptedPhysics, StepsPublishJobsAndMoveBodiesByVelocity)
{
    ScriptedSystem system(5);
    World* world = system.createWorld(WorldDescription{});
    JobQueue* queue = system.createJobQueue();
    const float half[3] = {1, 1, 1};
    Shape* box = system.createBox(half);
    BodyDescription description;
    description.shape = box;
    Body* body = world->createBody(description);
    world->addBody(body);
    const float velocity[3] = {2, 0, -1};
    body->setLinearVelocity(velocity);
    physics_contract::NoHook hook;
    world->step(*queue, 0.5f, hook);
    float where[3];
    body->position(where);
    EXPECT_FLOAT_EQ(where[0], 1.0f);
    EXPECT_FLOAT_EQ(where[2], -0.5f);
    EXPECT_EQ(system.jobsRunBy(0), 5) << "the stepping thread drained the dummy jobs";
    EXPECT_EQ(system.countOf(ScriptedOp::BeginStep), 1);
    EXPECT_EQ(system.countOf(ScriptedOp::AddBody), 1);
    world->removeBody(body);
    world->destroyBody(body);
    box->removeReference();
    system.destroyJobQueue(queue);
    world->removeReference();
    EXPECT_EQ(system.countOf(ScriptedOp::DestroyWorld), 1);
}

} // namespace

namespace
{

struct Disabler final : ContactListener
{
    int32_t calls = 0;
    bool disable = false;
    Body* other = nullptr;
    float normalY = 0.0f;
    void contactAdded(ContactEvent& event) override
    {
        ++calls;
        other = &event.bodyB();
        float n[3];
        event.normal(n);
        normalY = n[1];
        if (disable)
            event.disable();
    }
};

TEST(ScriptedPhysics, ContactEventsReachBothBodiesListeners)
{
    ScriptedSystem system;
    World* world = system.createWorld(WorldDescription{});
    const float half[3] = {1, 1, 1};
    Shape* box = system.createBox(half);
    BodyDescription description;
    description.shape = box;
    Body* a = world->createBody(description);
    Body* b = world->createBody(description);
    Disabler onA, onB;
    a->addContactListener(&onA);
    b->addContactListener(&onB);
    const float up[3] = {0, 1, 0};
    EXPECT_FALSE(ScriptedSystem::raiseContact(*a, *b, up, -0.01f));
    EXPECT_EQ(onA.calls, 1);
    EXPECT_EQ(onB.calls, 1);
    EXPECT_EQ(onA.other, b);
    EXPECT_FLOAT_EQ(onA.normalY, 1.0f);
    onB.disable = true;
    EXPECT_TRUE(ScriptedSystem::raiseContact(*a, *b, up, 0.0f));
    b->removeContactListener(&onB);
    EXPECT_FALSE(ScriptedSystem::raiseContact(*a, *b, up, 0.0f));
    EXPECT_EQ(onB.calls, 2);

    // A listener's inverse-mass scaling travels with the event; negative scales count as 0.
    struct Scaler final : ContactListener
    {
        float own = 1.0f, other = 1.0f;
        void contactAdded(ContactEvent& event) override { event.setInverseMassScale(own, other); }
    } scaler;
    a->removeContactListener(&onA);
    a->addContactListener(&scaler);
    EXPECT_FALSE(ScriptedSystem::raiseContactEvent(*a, *b, up, 0.0f).hasInverseMassScale());
    scaler.own = 0.0f;
    ContactEvent scaled = ScriptedSystem::raiseContactEvent(*a, *b, up, 0.0f);
    EXPECT_TRUE(scaled.hasInverseMassScale());
    EXPECT_EQ(scaled.inverseMassScaleA(), 0.0f);
    EXPECT_EQ(scaled.inverseMassScaleB(), 1.0f);
    scaler.other = -2.0f;
    EXPECT_EQ(ScriptedSystem::raiseContactEvent(*a, *b, up, 0.0f).inverseMassScaleB(), 0.0f);
    a->removeContactListener(&scaler);
    world->destroyBody(a);
    world->destroyBody(b);
    box->removeReference();
    world->removeReference();
}

} // namespace
