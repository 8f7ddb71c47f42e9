#include "Engine/Physics/World/ShapeTraversal.h"

#include "Platform/Physics/PhysicsKit.h"

namespace km
{

using Platform::Physics::ShapeType;
using Platform::Physics::TriangleShape;

const char* shapeTypeName(int32_t type)
{
    switch (type)
    {
    case 1:
        return "HK_SHAPE_SPHERE";
    case 2:
        return "HK_SHAPE_CYLINDER";
    case 3:
        return "HK_SHAPE_TRIANGLE";
    case 4:
        return "HK_SHAPE_BOX";
    case 5:
        return "HK_SHAPE_CAPSULE";
    case 6:
        return "HK_SHAPE_CONVEX_VERTICES";
    case 7:
        return "HK_SHAPE_COLLECTION";
    case 8:
        return "HK_SHAPE_BV_TREE";
    case 9:
        return "HK_SHAPE_LIST";
    case 10:
        return "HK_SHAPE_MOPP";
    case 11:
        return "HK_SHAPE_CONVEX_TRANSLATE";
    case 12:
        return "HK_SHAPE_CONVEX_TRANSFORM";
    case 13:
        return "HK_SHAPE_SAMPLED_HEIGHT_FIELD";
    case 14:
        return "HK_SHAPE_EXTENDED_MESH";
    case 15:
        return "HK_SHAPE_TRANSFORM";
    case 16:
        return "HK_SHAPE_COMPRESSED_MESH";
    case 23:
        return "HK_SHAPE_CONVEX_LIST";
    case 24:
        return "HK_SHAPE_TRIANGLE_COLLECTION";
    case 25:
        return "HK_SHAPE_MULTI_RAY";
    case 26:
        return "HK_SHAPE_HEIGHT_FIELD";
    case 28:
        return "HK_SHAPE_BV";
    case 29:
        return "HK_SHAPE_PLANE";
    default:
        return "HK_SHAPE_INVALID";
    }
}

int32_t containerChildCount(const KitShape& shape)
{
    const int32_t triangles = shape.triangleCount();
    return triangles > 0 ? triangles : shape.childCount();
}

namespace
{

// Every child of a container in key order: a mesh's triangles through a triangle on the stack
// (the kit's shape buffer), a list's or transform's children by index.
void traverseChildren(const KitShape& shape, ShapeVisitor& visitor)
{
    const int32_t triangles = shape.triangleCount();
    if (triangles > 0)
    {
        TriangleShape buffer;
        for (int32_t key = 0; key < triangles; ++key)
            if (shape.triangle(key, buffer))
                traverseShape(buffer, visitor, static_cast<uint32_t>(key));
        return;
    }
    for (int32_t key = 0; key < shape.childCount(); ++key)
        if (const KitShape* child = shape.child(key))
            traverseShape(*child, visitor, static_cast<uint32_t>(key));
}

} // namespace

void traverseShape(const KitShape& shape, ShapeVisitor& visitor, uint32_t key)
{
    visitor.enter();
    switch (static_cast<int32_t>(shape.type()))
    {
    case 1:
        visitor.visitSphere(shape);
        break;
    case 2:
        visitor.visitCylinder(shape);
        break;
    case 3:
        visitor.visitTriangle(shape, key);
        break;
    case 4:
        visitor.visitBox(shape);
        break;
    case 5:
        visitor.visitCapsule(shape);
        break;
    case 6:
        visitor.visitConvexVertices(shape);
        break;
    case 7:
        if (visitor.visitCollection(shape))
            traverseChildren(shape, visitor);
        break;
    case 8:
        if (visitor.visitBvTreeBase(shape))
            traverseChildren(shape, visitor);
        break;
    case 9:
        if (visitor.visitList(shape))
            traverseChildren(shape, visitor);
        break;
    case 10:
        if (visitor.visitMopp(shape))
            traverseChildren(shape, visitor);
        break;
    case 11:
        if (visitor.visitConvexTranslate(shape))
            traverseChildren(shape, visitor);
        break;
    case 12:
        if (visitor.visitConvexTransform(shape))
            traverseChildren(shape, visitor);
        break;
    case 13:
        visitor.visitSampledHeightField(shape);
        break;
    case 14:
        if (visitor.visitExtendedMesh(shape))
            traverseChildren(shape, visitor);
        break;
    case 15:
        if (visitor.visitTransform(shape))
            traverseChildren(shape, visitor);
        break;
    case 16:
        if (visitor.visitCompressedMesh(shape))
            traverseChildren(shape, visitor);
        break;
    case 23:
        if (visitor.visitConvexList(shape))
            traverseChildren(shape, visitor);
        break;
    case 24:
        traverseChildren(shape, visitor);
        break;
    case 25:
        visitor.visitMultiRay(shape);
        break;
    case 26:
        visitor.visitHeightFieldBase(shape);
        break;
    case 28:
        if (visitor.visitBv(shape))
            traverseChildren(shape, visitor);
        break;
    case 29:
        visitor.visitPlane(shape);
        break;
    default:
        break;
    }
    visitor.leave();
}

void ShapeDumper::indent()
{
    for (int32_t i = 0; i < m_depth; ++i)
        m_out.write("\t");
}

bool ShapeDumper::visitShape(const KitShape& shape)
{
    indent();
    m_out.write(shapeTypeName(static_cast<int32_t>(shape.type())));
    m_out.write(" userdata: ").writeUInt(static_cast<uint32_t>(shape.userData()));
    m_out.endLine();
    return true;
}

bool ShapeDumper::visitCollection(const KitShape& shape)
{
    indent();
    m_out.write(shapeTypeName(static_cast<int32_t>(shape.type())));
    m_out.write(" #children: ").writeInt(containerChildCount(shape));
    m_out.write(" userdata: ").writeUInt(static_cast<uint32_t>(shape.userData()));
    m_out.endLine();
    return true;
}

RigidBodyDump::RigidBodyDump(const Platform::Physics::Body* body)
{
    if (!body)
    {
        write("Rigid Body is null!").endLine();
        return;
    }
    write("Rigid Body:").endLine();
    if (const KitShape* shape = body->shape())
    {
        ShapeDumper dumper(*this);
        traverseShape(*shape, dumper, 0);
    }
}

ShapeDump::ShapeDump(const KitShape* shape)
{
    if (!shape)
        return;
    write("Shape:").endLine();
    ShapeDumper dumper(*this);
    traverseShape(*shape, dumper, 0);
}

} // namespace km
