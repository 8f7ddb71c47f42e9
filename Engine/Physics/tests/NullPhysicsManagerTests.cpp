// The stand-in physics manager: nothing deferred, nothing held, no pending work.
#include "Engine/Physics/NullPhysicsManager.h"

#include <gtest/gtest.h>

namespace km
{
namespace
{

TEST(NullPhysicsManagerTest, DefersNothingAndHasNoWork)
{
    NullPhysicsManager manager;
    PhysicsManager& physics = manager;
    physics.setDeferredBroadPhaseUpdates(true);
    EXPECT_FALSE(physics.isDeferringBroadPhaseUpdates());
    physics.frameStep(PhysicsFrameRecord{});
    physics.simulationStep(1.0f / 30.0f, 0.0f, 1);
    physics.clientPreStep(1.0f / 30.0f, 0.0f);
    physics.clientStep(1.0f / 30.0f);
    physics.addObject(nullptr);
    physics.removeObject(nullptr);
    EXPECT_FALSE(physics.hasPendingWork());
}

} // namespace
} // namespace km
