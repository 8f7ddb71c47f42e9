// Entity-bound actions on the scripted kit: they follow their body in and out of worlds, join
// after a locked add is released, forget a deleted body, and are not cloned.
#include "Engine/Physics/Entities/EntityBoundAction.h"

#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

using namespace km;
using Platform::Physics::Body;
using Platform::Physics::BodyDescription;
using Platform::Physics::JobHook;
using Platform::Physics::JobQueue;
using Platform::Physics::ScriptedSystem;
using Platform::Physics::World;
using Platform::Physics::WorldDescription;

namespace
{

class CountingAction : public EntityBoundAction
{
public:
    CountingAction(Body* body, int* destroyed) : EntityBoundAction(body, 7), m_destroyed(destroyed)
    {
    }
    void applyAction(Body& body, float dt) override
    {
        (void)body;
        ++applied;
        lastDt = dt;
    }
    void onEntityAddedToWorld(Body&) override { ++added; }
    void onEntityRemovedFromWorld(Body&) override { ++removed; }
    int applied = 0, added = 0, removed = 0;
    float lastDt = 0.0f;

protected:
    ~CountingAction() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

class InlineHook : public JobHook
{
public:
    void processAllJobs(JobQueue& queue, int32_t) override { (void)queue; }
    void waitForCompletion() override {}
};

class EntityBoundActionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_world = m_system.createWorld(WorldDescription{});
        m_queue = m_system.createJobQueue();
        m_shape = m_system.createSphere(1.0f);
        BodyDescription d;
        d.shape = m_shape;
        m_body = m_world->createBody(d);
    }
    void TearDown() override
    {
        if (m_body != nullptr)
        {
            if (m_body->isAdded())
                m_world->removeBody(m_body);
            m_world->destroyBody(m_body);
        }
        m_shape->removeReference();
        m_system.destroyJobQueue(m_queue);
        m_world->removeReference();
    }
    void step() { m_world->step(*m_queue, 0.25f, m_hook); }

    ScriptedSystem m_system;
    InlineHook m_hook;
    World* m_world = nullptr;
    JobQueue* m_queue = nullptr;
    Platform::Physics::Shape* m_shape = nullptr;
    Body* m_body = nullptr;
};

TEST_F(EntityBoundActionTest, FollowsItsEntityInAndOutOfTheWorld)
{
    int destroyed = 0;
    CountingAction* action = new CountingAction(m_body, &destroyed);
    EXPECT_EQ(action->getUserData(), 7u);
    EXPECT_EQ(action->getWorld(), nullptr);
    step();
    EXPECT_EQ(action->applied, 0);

    m_world->addBody(m_body);
    EXPECT_EQ(action->getWorld(), m_world);
    EXPECT_EQ(action->added, 1);
    step();
    EXPECT_EQ(action->applied, 1);
    EXPECT_EQ(action->lastDt, 0.25f);

    m_world->removeBody(m_body);
    EXPECT_EQ(action->getWorld(), nullptr);
    EXPECT_EQ(action->removed, 1);
    step();
    EXPECT_EQ(action->applied, 1);

    m_world->addBody(m_body);
    step();
    EXPECT_EQ(action->applied, 2);
    action->removeReference();
    EXPECT_EQ(destroyed, 1);
    step(); // the destroyed action left the world
}

TEST_F(EntityBoundActionTest, ALockedAddIsQueuedUntilTheUnlock)
{
    int destroyed = 0;
    CountingAction* action = new CountingAction(m_body, &destroyed);
    m_world->lockCritical();
    m_world->addBody(m_body);
    EXPECT_EQ(action->getWorld(), nullptr);
    m_world->unlockCritical();
    EXPECT_EQ(action->getWorld(), m_world);
    step();
    EXPECT_EQ(action->applied, 1);
    action->removeReference();
}

TEST_F(EntityBoundActionTest, ADeletedEntityIsNeverTouchedAgain)
{
    int destroyed = 0;
    CountingAction* action = new CountingAction(m_body, &destroyed);
    action->addReference();
    m_world->addBody(m_body);
    m_world->removeBody(m_body);
    m_world->destroyBody(m_body);
    m_body = nullptr;
    EXPECT_EQ(action->getEntity(), nullptr);
    EXPECT_EQ(action->getWorld(), nullptr);
    action->removeReference();
    EXPECT_EQ(destroyed, 0);
    action->removeReference(); // the body is gone: the destructor leaves it alone
    EXPECT_EQ(destroyed, 1);
}

TEST_F(EntityBoundActionTest, CloneGivesNull)
{
    int destroyed = 0;
    CountingAction* action = new CountingAction(m_body, &destroyed);
    EXPECT_EQ(action->clone(), nullptr);
    action->removeReference();
    CountingAction* bodiless = new CountingAction(nullptr, &destroyed);
    EXPECT_EQ(bodiless->getEntity(), nullptr);
    bodiless->removeReference();
    EXPECT_EQ(destroyed, 2);
}

} // namespace
