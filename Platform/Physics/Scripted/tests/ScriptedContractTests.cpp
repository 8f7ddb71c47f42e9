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
