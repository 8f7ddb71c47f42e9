// What every back end's world shares: membership bookkeeping and the critical-operation lock,
// under which adds and removes are queued and run in order at the last unlock.
//
// Invariants: a body is added at most once; the queue only holds operations made while locked.
#pragma once

#include "Platform/Physics/PhysicsKit.h"

#include <vector>

namespace Platform::Physics
{

class WorldBase : public World
{
public:
    void addBody(Body* body) override;
    void removeBody(Body* body) override;
    void lockCritical() override { ++m_lockDepth; }
    void unlockCritical() override;
    bool isCriticalLocked() const override { return m_lockDepth > 0; }
    int32_t bodyCount() const override { return m_bodyCount; }

protected:
    // Back-end work of an add or remove the base has checked.
    virtual void doAddBody(Body& body) = 0;
    virtual void doRemoveBody(Body& body) = 0;
    static void setAdded(Body& body, bool added) { body.m_added = added; }

private:
    struct Pending
    {
        Body* body;
        bool add;
    };
    std::vector<Pending> m_pending;
    int32_t m_lockDepth = 0;
    int32_t m_bodyCount = 0;
};

} // namespace Platform::Physics
