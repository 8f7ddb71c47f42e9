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
    ++m_bodyCount;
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
    --m_bodyCount;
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

} // namespace Platform::Physics
