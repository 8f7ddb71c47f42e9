// The interface's default operations, shared by every back end.
#include "Platform/Physics/PhysicsKit.h"

#include "Platform/Physics/WorldBase.h"

#include <cstring>

namespace Platform::Physics
{

void* KitAllocator::bufRealloc(void* old, int32_t oldSize, int32_t& newSize)
{
    void* fresh = bufAlloc(newSize);
    if (!fresh)
        return nullptr;
    if (old)
    {
        std::memcpy(fresh, old, static_cast<size_t>(oldSize < newSize ? oldSize : newSize));
        bufFree(old, oldSize);
    }
    return fresh;
}

bool KitAllocator::blockAllocBatch(void** blocks, int32_t count, int32_t size)
{
    for (int32_t i = 0; i < count; ++i)
    {
        blocks[i] = blockAlloc(size);
        if (!blocks[i])
        {
            blockFreeBatch(blocks, i, size);
            return false;
        }
    }
    return true;
}

void KitAllocator::blockFreeBatch(void** blocks, int32_t count, int32_t size)
{
    for (int32_t i = 0; i < count; ++i)
    {
        if (blocks[i])
            blockFree(blocks[i], size);
        blocks[i] = nullptr;
    }
}

void Shape::copyMaterials(const MeshDescription& description)
{
    m_materials.clear();
    if (!description.triangleMaterials || description.triangleCount <= 0)
        return;
    m_materials.assign(description.triangleMaterials,
                       description.triangleMaterials + description.triangleCount);
}

void System::castRayLocal(const Shape& shape, const float from[3], const float to[3],
                          RayCollector& collector)
{
    RayHit hit{};
    hit.body = nullptr;
    if (castRayLocal(shape, from, to, hit))
        collector.addHit(hit);
}

void World::step(JobQueue& queue, float dt, JobHook& hook)
{
    beginStep(queue, dt);
    hook.processAllJobs(queue, kJobTypeDynamics);
    queue.processAllJobs();
    hook.waitForCompletion();
    finishStep(queue, hook);
}

} // namespace Platform::Physics

namespace Platform::Physics
{

void Body::keyframeTo(const float target[3], float invDt)
{
    float here[3];
    position(here);
    const float velocity[3] = {(target[0] - here[0]) * invDt, (target[1] - here[1]) * invDt,
                               (target[2] - here[2]) * invDt};
    setLinearVelocity(velocity);
}

void Body::pointVelocity(const float point[3], float out[3]) const
{
    float here[3], v[3], w[3];
    position(here);
    linearVelocity(v);
    angularVelocity(w);
    const float r[3] = {point[0] - here[0], point[1] - here[1], point[2] - here[2]};
    out[0] = v[0] + w[1] * r[2] - w[2] * r[1];
    out[1] = v[1] + w[2] * r[0] - w[0] * r[2];
    out[2] = v[2] + w[0] * r[1] - w[1] * r[0];
}

void Body::addContactListener(ContactListener* listener)
{
    if (listener)
        m_contactListeners.push_back(listener);
}

void Body::removeContactListener(ContactListener* listener)
{
    for (size_t i = 0; i < m_contactListeners.size(); ++i)
    {
        if (m_contactListeners[i] == listener)
        {
            m_contactListeners.erase(m_contactListeners.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void Body::raiseContact(ContactEvent& event)
{
    for (ContactListener* listener : event.bodyA().m_contactListeners)
        listener->contactAdded(event);
    for (ContactListener* listener : event.bodyB().m_contactListeners)
        listener->contactAdded(event);
}

float ContactEvent::separatingVelocity() const
{
    if (m_hasSeparatingVelocity)
        return m_separatingVelocity;
    float va[3];
    float vb[3];
    m_a.pointVelocity(m_position, va);
    m_b.pointVelocity(m_position, vb);
    return (va[0] - vb[0]) * m_normal[0] + (va[1] - vb[1]) * m_normal[1] +
           (va[2] - vb[2]) * m_normal[2];
}

void Body::addActivationListener(ActivationListener* listener)
{
    if (listener)
        m_activationListeners.push_back(listener);
}

void Body::removeActivationListener(ActivationListener* listener)
{
    for (size_t i = 0; i < m_activationListeners.size(); ++i)
    {
        if (m_activationListeners[i] == listener)
        {
            m_activationListeners.erase(m_activationListeners.begin() +
                                        static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void Body::raiseActivation(bool active)
{
    const std::vector<ActivationListener*> listeners = m_activationListeners;
    for (ActivationListener* listener : listeners)
    {
        if (active)
            listener->activated(*this);
        else
            listener->deactivated(*this);
    }
}

void Body::addEntityListener(EntityListener* listener)
{
    if (listener)
        m_entityListeners.push_back(listener);
}

void Body::removeEntityListener(EntityListener* listener)
{
    for (size_t i = 0; i < m_entityListeners.size(); ++i)
    {
        if (m_entityListeners[i] == listener)
        {
            m_entityListeners.erase(m_entityListeners.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void Body::raiseEntityEvent(EntityEvent event)
{
    // A copy: listeners commonly remove themselves when told of a deletion.
    const std::vector<EntityListener*> listeners = m_entityListeners;
    for (EntityListener* listener : listeners)
    {
        switch (event)
        {
        case EntityEvent::Added:
            listener->entityAdded(*this);
            break;
        case EntityEvent::Removed:
            listener->entityRemoved(*this);
            break;
        case EntityEvent::Deleted:
            listener->entityDeleted(*this);
            break;
        }
    }
}

void Body::setProperty(uint32_t key, uint64_t value)
{
    for (int32_t i = 0; i < m_propertyCount; ++i)
    {
        if (m_propertyKeys[i] == key)
        {
            m_propertyValues[i] = value;
            return;
        }
    }
    if (m_propertyCount == kMaxProperties)
        return; // full: the property is not kept (property() answers false)
    m_propertyKeys[m_propertyCount] = key;
    m_propertyValues[m_propertyCount++] = value;
}

bool Body::property(uint32_t key, uint64_t& value) const
{
    for (int32_t i = 0; i < m_propertyCount; ++i)
    {
        if (m_propertyKeys[i] == key)
        {
            value = m_propertyValues[i];
            return true;
        }
    }
    return false;
}

void Body::removeProperty(uint32_t key)
{
    for (int32_t i = 0; i < m_propertyCount; ++i)
    {
        if (m_propertyKeys[i] == key)
        {
            --m_propertyCount;
            m_propertyKeys[i] = m_propertyKeys[m_propertyCount];
            m_propertyValues[i] = m_propertyValues[m_propertyCount];
            return;
        }
    }
}

void TriangleShape::localBounds(float min[3], float max[3]) const
{
    for (int32_t k = 0; k < 3; ++k)
    {
        min[k] = max[k] = vertices[0][k];
        for (int32_t c = 1; c < 3; ++c)
        {
            min[k] = vertices[c][k] < min[k] ? vertices[c][k] : min[k];
            max[k] = vertices[c][k] > max[k] ? vertices[c][k] : max[k];
        }
    }
}

void World::addBodies(Body* const* bodies, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        addBody(bodies[i]);
}

void World::removeBodies(Body* const* bodies, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        removeBody(bodies[i]);
}

void WorldBase::addBody(Body* body)
{
    if (!body)
        return;
    if (m_lockDepth > 0)
    {
        m_pending.push_back(Pending{body, true});
        return;
    }
    if (body->isAdded())
        return;
    doAddBody(*body);
    body->m_added = true;
    body->m_world = this;
    m_bodies.push_back(body);
    ++m_bodyCount;
    body->raiseEntityEvent(EntityEvent::Added);
}

void WorldBase::removeBody(Body* body)
{
    if (!body)
        return;
    if (m_lockDepth > 0)
    {
        m_pending.push_back(Pending{body, false});
        return;
    }
    if (!body->isAdded())
        return;
    doRemoveBody(*body);
    body->m_added = false;
    body->m_world = nullptr;
    for (auto it = m_bodies.begin(); it != m_bodies.end(); ++it)
    {
        if (*it == body)
        {
            m_bodies.erase(it);
            break;
        }
    }
    --m_bodyCount;
    // A body out of the world is out of every phantom at once.
    refreshPhantoms();
    body->raiseEntityEvent(EntityEvent::Removed);
}

void WorldBase::unlockCritical()
{
    if (m_lockDepth == 0 || --m_lockDepth > 0)
        return;
    // Operations queued while locked run in order; ones they queue in turn run too.
    for (size_t i = 0; i < m_pending.size(); ++i)
    {
        const Pending op = m_pending[i];
        if (op.add)
            addBody(op.body);
        else
            removeBody(op.body);
    }
    m_pending.clear();
}

void WorldBase::addAction(Action* action, Body* body)
{
    if (action && body)
        m_actions.push_back(BoundAction{action, body});
}

void WorldBase::removeAction(Action* action)
{
    for (size_t i = 0; i < m_actions.size(); ++i)
    {
        if (m_actions[i].action == action)
        {
            m_actions.erase(m_actions.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void WorldBase::addPostStepListener(PostStepListener* listener)
{
    if (listener)
        m_listeners.push_back(listener);
}

void WorldBase::removePostStepListener(PostStepListener* listener)
{
    for (size_t i = 0; i < m_listeners.size(); ++i)
    {
        if (m_listeners[i] == listener)
        {
            m_listeners.erase(m_listeners.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void WorldBase::runActions(float dt)
{
    for (const BoundAction& bound : m_actions)
        if (bound.body->isAdded())
            bound.action->apply(*bound.body, dt);
}

void WorldBase::notifyPostStep(float dt)
{
    // By index: a listener may remove itself.
    for (size_t i = 0; i < m_listeners.size(); ++i)
    {
        PostStepListener* listener = m_listeners[i];
        listener->postStep(*this, dt);
        if (i < m_listeners.size() && m_listeners[i] != listener)
            --i;
    }
}

bool Phantom::contains(const std::vector<Body*>& list, const Body* body)
{
    for (const Body* entry : list)
        if (entry == body)
            return true;
    return false;
}

void Phantom::erase(std::vector<Body*>& list, const Body* body)
{
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (list[i] == body)
        {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void Phantom::addListener(PhantomListener* listener)
{
    if (listener)
        m_listeners.push_back(listener);
}

void Phantom::removeListener(PhantomListener* listener)
{
    for (size_t i = 0; i < m_listeners.size(); ++i)
    {
        if (m_listeners[i] == listener)
        {
            m_listeners.erase(m_listeners.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void Phantom::updateOverlaps(Body* const* current, int32_t count)
{
    const std::vector<Body*> now(current, current + count);
    // Gone: reported only for bodies that were accepted.
    for (size_t i = m_overlaps.size(); i-- > 0;)
    {
        Body* body = m_overlaps[i];
        if (contains(now, body))
            continue;
        m_overlaps.erase(m_overlaps.begin() + static_cast<std::ptrdiff_t>(i));
        for (PhantomListener* listener : m_listeners)
            listener->overlapRemoved(*this, *body);
    }
    for (size_t i = m_rejected.size(); i-- > 0;)
        if (!contains(now, m_rejected[i]))
            m_rejected.erase(m_rejected.begin() + static_cast<std::ptrdiff_t>(i));
    // New: every listener is asked; one refusal rejects.
    for (Body* body : now)
    {
        if (contains(m_overlaps, body) || contains(m_rejected, body))
            continue;
        bool accepted = true;
        for (PhantomListener* listener : m_listeners)
            accepted = listener->overlapAdded(*this, *body) && accepted;
        (accepted ? m_overlaps : m_rejected).push_back(body);
    }
}

void WorldBase::addPhantom(Phantom* phantom)
{
    if (!phantom || phantom->m_added)
        return;
    doAddPhantom(*phantom);
    phantom->m_added = true;
    m_phantoms.push_back(phantom);
    refreshPhantom(*phantom);
}

void WorldBase::removePhantom(Phantom* phantom)
{
    if (!phantom || !phantom->m_added)
        return;
    for (size_t i = 0; i < m_phantoms.size(); ++i)
    {
        if (m_phantoms[i] == phantom)
        {
            m_phantoms.erase(m_phantoms.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    doRemovePhantom(*phantom);
    phantom->m_added = false;
    phantom->updateOverlaps(nullptr, 0);
}

void WorldBase::refreshPhantoms()
{
    for (size_t i = 0; i < m_phantoms.size(); ++i)
        refreshPhantom(*m_phantoms[i]);
}

} // namespace Platform::Physics
