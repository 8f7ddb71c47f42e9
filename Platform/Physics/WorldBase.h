// What every back end's world shares: membership bookkeeping and the critical-operation lock,
// under which adds and removes are queued and run in order at the last unlock.
//
// Invariants: a body is added at most once; the queue only holds operations made while locked;
// actions run only for added bodies; listeners are told in the order they were added.
#pragma once

#include "Platform/Physics/PhysicsKit.h"

#include <vector>

namespace Platform::Physics
{

// The children of a list shape, referenced while the list lives.
class ShapeChildren
{
public:
    ShapeChildren(Shape* const* children, int32_t count) : m_children(children, children + count)
    {
        for (Shape* child : m_children)
            child->addReference();
    }
    ~ShapeChildren()
    {
        for (Shape* child : m_children)
            child->removeReference();
    }
    ShapeChildren(const ShapeChildren&) = delete;
    ShapeChildren& operator=(const ShapeChildren&) = delete;
    int32_t count() const { return static_cast<int32_t>(m_children.size()); }
    Shape* at(int32_t index) const
    {
        return index >= 0 && index < count() ? m_children[static_cast<size_t>(index)] : nullptr;
    }
    // A list needs at least one child and no null one.
    static bool valid(Shape* const* children, int32_t count)
    {
        if (!children || count <= 0)
            return false;
        for (int32_t i = 0; i < count; ++i)
            if (!children[i])
                return false;
        return true;
    }

private:
    std::vector<Shape*> m_children;
};

// A mesh needs at least one triangle, and every index must name one of its vertices.
inline bool validMesh(const MeshDescription& mesh)
{
    if (!mesh.vertices || mesh.vertexCount <= 0 || !mesh.triangles || mesh.triangleCount <= 0)
        return false;
    for (int32_t t = 0; t < mesh.triangleCount; ++t)
        for (int32_t c = 0; c < 3; ++c)
            if (mesh.triangles[t][c] < 0 || mesh.triangles[t][c] >= mesh.vertexCount)
                return false;
    return true;
}

class WorldBase : public World
{
public:
    void addBody(Body* body) override;
    void removeBody(Body* body) override;
    void lockCritical() override { ++m_lockDepth; }
    void unlockCritical() override;
    bool isCriticalLocked() const override { return m_lockDepth > 0; }
    int32_t bodyCount() const override { return m_bodyCount; }
    void addAction(Action* action, Body* body) override;
    void removeAction(Action* action) override;
    void addPostStepListener(PostStepListener* listener) override;
    void addPhantom(Phantom* phantom) override;
    void removePhantom(Phantom* phantom) override;
    void removePostStepListener(PostStepListener* listener) override;

protected:
    // Back-end work of an add or remove the base has checked.
    virtual void doAddBody(Body& body) = 0;
    virtual void doRemoveBody(Body& body) = 0;
    virtual void doAddPhantom(Phantom& phantom) = 0;
    virtual void doRemovePhantom(Phantom& phantom) = 0;
    // Brings one added phantom's overlaps up to date (after add and after each step).
    virtual void refreshPhantom(Phantom& phantom) = 0;
    // Refreshes every added phantom; back ends call it after each step.
    void refreshPhantoms();
    static void setAdded(Body& body, bool added) { body.m_added = added; }
    // Back ends mark every body they create with its creating world.
    void adopt(Body& body) { body.m_home = this; }
    // Back ends call these from their step: actions before the solver, listeners after it.
    void runActions(float dt);
    void notifyPostStep(float dt);

private:
    struct Pending
    {
        Body* body;
        bool add;
    };
    struct BoundAction
    {
        Action* action;
        Body* body;
    };
    std::vector<Pending> m_pending;
    std::vector<BoundAction> m_actions;
    std::vector<PostStepListener*> m_listeners;
    std::vector<Phantom*> m_phantoms; // added ones
    int32_t m_lockDepth = 0;
    int32_t m_bodyCount = 0;
};

} // namespace Platform::Physics
