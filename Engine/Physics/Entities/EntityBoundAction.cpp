// Entity-bound kit actions: membership follows the body's listener events.
#include "Engine/Physics/Entities/EntityBoundAction.h"

namespace km
{

using Platform::Physics::Body;

EntityBoundAction::EntityBoundAction(Body* entity, uintptr_t userData)
    : m_entity(entity), m_userData(userData)
{
    if (m_entity != nullptr)
        m_entity->addEntityListener(this);
}

EntityBoundAction::~EntityBoundAction()
{
    leaveWorld();
    if (m_entity != nullptr)
        m_entity->removeEntityListener(this);
}

void EntityBoundAction::removeReference()
{
    if (--m_references == 0)
        delete this;
}

void EntityBoundAction::leaveWorld()
{
    if (m_world != nullptr)
    {
        m_world->removeAction(this);
        m_world = nullptr;
    }
}

void EntityBoundAction::onEntityLeftWorld(Body& entity)
{
    onEntityRemovedFromWorld(entity);
    leaveWorld();
}

void EntityBoundAction::apply(Body& body, float dt)
{
    if (m_entity == &body)
        applyAction(body, dt);
}

void EntityBoundAction::entityAdded(Body& body)
{
    if (&body != m_entity || body.world() == nullptr)
        return;
    leaveWorld();
    m_world = body.world();
    m_world->addAction(this, &body);
    onEntityAddedToWorld(body);
}

void EntityBoundAction::entityRemoved(Body& body)
{
    if (&body == m_entity)
        onEntityLeftWorld(body);
}

void EntityBoundAction::entityDeleted(Body& body)
{
    if (&body != m_entity)
        return;
    // The body is going: out of any world, and never touched again.
    leaveWorld();
    body.removeEntityListener(this);
    m_entity = nullptr;
}

} // namespace km
