// Kit actions bound to one rigid body that follow it in and out of worlds: the action listens to
// its body, is added to the body's world when the body is added (the kit layer queues the body's
// addition while the world's critical operations are locked, so the action follows at the
// unlock), leaves the world with it, and forgets the body when the body is deleted; an action
// without a body never touches one again. Actions are reference counted and delete themselves
// when the last reference goes.
#pragma once

#include "Platform/Physics/PhysicsKit.h"

#include <cstdint>

namespace km
{

class EntityBoundAction : public Platform::Physics::Action, public Platform::Physics::EntityListener
{
public:
    // Registers with the body (null for none). One reference, the creator's.
    EntityBoundAction(Platform::Physics::Body* entity, uintptr_t userData);

    void addReference() { ++m_references; }
    void removeReference();
    int32_t referenceCount() const { return m_references; }

    // The per-step work, while the body lives and is in a world.
    virtual void applyAction(Platform::Physics::Body& body, float dt) = 0;
    // Actions of this kind are not cloned.
    virtual EntityBoundAction* clone() const { return nullptr; }
    // Hooks for derived actions, after joining and before leaving a world.
    virtual void onEntityAddedToWorld(Platform::Physics::Body& entity) { (void)entity; }
    virtual void onEntityRemovedFromWorld(Platform::Physics::Body& entity) { (void)entity; }
    // The hook, then the action leaves its world.
    void onEntityLeftWorld(Platform::Physics::Body& entity);

    Platform::Physics::Body* getEntity() const { return m_entity; }
    Platform::Physics::World* getWorld() const { return m_world; }
    uintptr_t getUserData() const { return m_userData; }

    // Platform::Physics::Action
    void apply(Platform::Physics::Body& body, float dt) final;
    // Platform::Physics::EntityListener
    void entityAdded(Platform::Physics::Body& body) override;
    void entityRemoved(Platform::Physics::Body& body) override;
    void entityDeleted(Platform::Physics::Body& body) override;

protected:
    // Unregisters from the body if it still lives and leaves the world.
    ~EntityBoundAction() override;

private:
    void leaveWorld();

    Platform::Physics::Body* m_entity;
    Platform::Physics::World* m_world = nullptr;
    uintptr_t m_userData;
    int32_t m_references = 1;
};

} // namespace km
