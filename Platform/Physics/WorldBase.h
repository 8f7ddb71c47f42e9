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

// Vertices and triangles present as counted, and every index names one of the vertices; a
// simple mesh may have no triangle.
inline bool validSimpleMesh(const MeshDescription& mesh)
{
    if (!mesh.vertices || mesh.vertexCount <= 0 || mesh.triangleCount < 0 ||
        (mesh.triangleCount > 0 && !mesh.triangles))
        return false;
    for (int32_t t = 0; t < mesh.triangleCount; ++t)
        for (int32_t c = 0; c < 3; ++c)
            if (mesh.triangles[t][c] < 0 || mesh.triangles[t][c] >= mesh.vertexCount)
                return false;
    return true;
}

// A capsule's or cylinder's radius.
inline bool validRadius(float radius)
{
    return radius >= 0.0f && radius <= 3.0e38f;
}

// A mesh's vertices and index triples kept for the triangle walk.
class MeshTriangles
{
public:
    explicit MeshTriangles(const MeshDescription& mesh)
    {
        m_vertices.reserve(static_cast<size_t>(mesh.vertexCount > 0 ? mesh.vertexCount : 0));
        for (int32_t i = 0; i < mesh.vertexCount; ++i)
            m_vertices.emplace_back(mesh.vertices[i]);
        m_triangles.reserve(static_cast<size_t>(mesh.triangleCount > 0 ? mesh.triangleCount : 0));
        for (int32_t t = 0; t < mesh.triangleCount; ++t)
            m_triangles.emplace_back(mesh.triangles[t]);
    }
    int32_t triangleCount() const { return static_cast<int32_t>(m_triangles.size()); }
    bool triangle(int32_t index, TriangleShape& out) const
    {
        if (index < 0 || index >= triangleCount())
            return false;
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t k = 0; k < 3; ++k)
                out.vertices[c][k] =
                    m_vertices[static_cast<size_t>(m_triangles[static_cast<size_t>(index)].v[c])]
                        .p[k];
        return true;
    }
    void storage(MeshStorage& out) const
    {
        out.vertexCount = static_cast<int32_t>(m_vertices.size());
        out.vertexStride = static_cast<int32_t>(sizeof(Vertex));
        out.triangleCount = triangleCount();
        out.indexStride = static_cast<int32_t>(sizeof(Triple));
    }
    const float* vertexData() const { return m_vertices.empty() ? nullptr : m_vertices[0].p; }
    const int32_t* indexData() const { return m_triangles.empty() ? nullptr : m_triangles[0].v; }
    int32_t vertexCount() const { return static_cast<int32_t>(m_vertices.size()); }

private:
    struct Vertex
    {
        Vertex(const float (&in)[3]) : p{in[0], in[1], in[2]} {}
        float p[3];
    };
    struct Triple
    {
        Triple(const int32_t (&in)[3]) : v{in[0], in[1], in[2]} {}
        int32_t v[3];
    };
    std::vector<Vertex> m_vertices;
    std::vector<Triple> m_triangles;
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
    Body* addedBody(int32_t index) const override
    {
        return index >= 0 && index < m_bodyCount ? m_bodies[static_cast<size_t>(index)] : nullptr;
    }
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
    std::vector<Body*> m_bodies;      // added ones, in the order they were added
    int32_t m_lockDepth = 0;
    int32_t m_bodyCount = 0;
};

} // namespace Platform::Physics
