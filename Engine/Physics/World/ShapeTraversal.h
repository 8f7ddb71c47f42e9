// Walking kit shape hierarchies for diagnostics: a depth-first traversal that calls a visitor
// per shape, the visitor base whose family operations forward from specific shape families to
// general ones, the indented text dumper built on it, and the rigid-body and shape dumps.
//
// Invariant: traverseShape brackets every shape with enter and leave, and descends into a
// container only when its family operation answers true (a triangle collection, which has no
// operation, is always descended into). Children come in the container's key order.
#pragma once

#include "Engine/Core/IO/TextStreamWriter.h"

#include <cstdint>

namespace Platform::Physics
{
class Body;
class Shape;
} // namespace Platform::Physics

namespace km
{

using KitShape = Platform::Physics::Shape;

// The kit's name of a shape type number ("HK_SHAPE_BOX" ...); "HK_SHAPE_INVALID" for numbers
// the kit does not name.
const char* shapeTypeName(int32_t type);

// The number of children a container's walk reaches: a list's or transform's children, a
// mesh's triangles; 0 for other shapes.
int32_t containerChildCount(const KitShape& shape);

class ShapeVisitor
{
public:
    virtual ~ShapeVisitor() = default;

    virtual bool visitTriangle(const KitShape& shape, uint32_t key)
    {
        (void)key;
        return visitConvex(shape);
    }
    virtual bool visitSphere(const KitShape& shape) { return visitConvex(shape); }
    virtual bool visitCylinder(const KitShape& shape) { return visitConvex(shape); }
    virtual bool visitConvexVertices(const KitShape& shape) { return visitConvex(shape); }
    virtual bool visitConvexTranslate(const KitShape& shape) { return visitConvex(shape); }
    virtual bool visitConvexTransform(const KitShape& shape) { return visitConvex(shape); }
    virtual bool visitCapsule(const KitShape& shape) { return visitConvex(shape); }
    virtual bool visitBox(const KitShape& shape) { return visitConvex(shape); }
    virtual bool visitConvex(const KitShape& shape) { return visitSphereRep(shape); }
    virtual bool visitConvexList(const KitShape& shape) { return visitConvex(shape); }
    virtual bool visitCompressedMesh(const KitShape& shape) { return visitCollection(shape); }
    virtual bool visitExtendedMesh(const KitShape& shape) { return visitCollection(shape); }
    virtual bool visitList(const KitShape& shape) { return visitCollection(shape); }
    virtual bool visitSampledHeightField(const KitShape& shape)
    {
        return visitHeightFieldBase(shape);
    }
    virtual bool visitPlane(const KitShape& shape) { return visitHeightFieldBase(shape); }
    // Never called by the traversal.
    virtual bool visitBvTree(const KitShape& shape) { return visitBvTreeBase(shape); }
    virtual bool visitMopp(const KitShape& shape) { return visitBvTreeBase(shape); }
    virtual bool visitTransform(const KitShape& shape) { return visitShape(shape); }
    virtual bool visitSphereRep(const KitShape& shape) { return visitShape(shape); }
    virtual bool visitCollection(const KitShape& shape) { return visitShape(shape); }
    // Never called by the traversal.
    virtual bool visitContainer(const KitShape& shape) { return visitShape(shape); }
    virtual bool visitMultiRay(const KitShape& shape) { return visitShape(shape); }
    virtual bool visitHeightFieldBase(const KitShape& shape) { return visitShape(shape); }
    virtual bool visitBvTreeBase(const KitShape& shape) { return visitShape(shape); }
    virtual bool visitBv(const KitShape& shape) { return visitShape(shape); }
    virtual bool visitShape(const KitShape& shape) = 0;
    virtual void enter() = 0;
    virtual void leave() = 0;
};

// Walks the hierarchy below shape (key 0 for a root).
void traverseShape(const KitShape& shape, ShapeVisitor& visitor, uint32_t key);

// Prints one line per shape, indented by depth: "<type> userdata: <n>", and for collections
// "<type> #children: <n> userdata: <n>".
class ShapeDumper : public ShapeVisitor
{
public:
    explicit ShapeDumper(TextStreamWriter& out) : m_out(out) {}

    bool visitCollection(const KitShape& shape) override;
    bool visitShape(const KitShape& shape) override;
    void enter() override { ++m_depth; }
    void leave() override { --m_depth; }
    int32_t depth() const { return m_depth; }

private:
    void indent();

    TextStreamWriter& m_out;
    int32_t m_depth = 0;
};

// "Rigid Body:" and the body's shape, or "Rigid Body is null!".
class RigidBodyDump : public StringTextWriter
{
public:
    explicit RigidBodyDump(const Platform::Physics::Body* body);
};

// "Shape:" and the shape; a null shape leaves the text empty.
class ShapeDump : public StringTextWriter
{
public:
    explicit ShapeDump(const KitShape* shape);
};

} // namespace km
