// The physics manager as the game framework calls it: the per-frame steps the entity update
// stages run and the object list of the realm's physics world. NullPhysicsManager stands in
// until the physics world is built: it defers nothing, holds no objects and its steps do nothing.
#pragma once

#include <cstdint>

namespace km
{

class PhysicsObject;

// What the engine's frame provider fills for the physics frame step.
struct PhysicsFrameRecord
{
    uint32_t frame = 0;
    float deltaTime = 0.0f;
};

class PhysicsManager
{
public:
    virtual ~PhysicsManager() = default;

    // The step for the frame (entity update stage 2).
    virtual void frameStep(const PhysicsFrameRecord& frame) = 0;
    // The simulation step stage 2 runs when its physics flag is set.
    virtual void simulationStep(float timeStep, float secondTime, uint32_t extra) = 0;
    // Client realm only: after stage 3's updaters, and at the start of stage 4.
    virtual void clientStep(float timeStep) = 0;
    virtual void clientPreStep(float timeStep, float secondTime) = 0;

    // Setting the flag first applies the updates deferred so far.
    virtual void setDeferredBroadPhaseUpdates(bool defer) = 0;
    virtual bool isDeferringBroadPhaseUpdates() const = 0;

    // Appends to / removes the first equal entry of the world's object list.
    virtual void addObject(PhysicsObject* object) = 0;
    virtual void removeObject(PhysicsObject* object) = 0;

    virtual void notifyFrame(float time, void* pointer, float a, float b, float c, float d) = 0;
    virtual bool hasPendingWork() const = 0;
};

class NullPhysicsManager final : public PhysicsManager
{
public:
    void frameStep(const PhysicsFrameRecord&) override {}
    void simulationStep(float, float, uint32_t) override {}
    void clientStep(float) override {}
    void clientPreStep(float, float) override {}
    void setDeferredBroadPhaseUpdates(bool) override {}
    bool isDeferringBroadPhaseUpdates() const override { return false; }
    void addObject(PhysicsObject*) override {}
    void removeObject(PhysicsObject*) override {}
    void notifyFrame(float, void*, float, float, float, float) override {}
    bool hasPendingWork() const override { return false; }
};

} // namespace km
