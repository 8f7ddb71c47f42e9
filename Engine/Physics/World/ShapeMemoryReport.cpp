#include "Engine/Physics/World/ShapeMemoryReport.h"

#include "Engine/Physics/World/RigidBodyFactory.h"
#include "Engine/Physics/World/ShapeTraversal.h"
#include "Platform/Physics/PhysicsKit.h"

#include <cstring>

namespace km
{

using Platform::Physics::MeshStorage;
using Platform::Physics::Shape;
using Platform::Physics::TriangleShape;
namespace Size = ShapeMemorySize;

namespace
{

const char* nameOf(const Shape& shape)
{
    return shapeTypeName(static_cast<int32_t>(shape.type()));
}

void append(TextStreamWriter& out, const StringTextWriter& text)
{
    if (text.length() > 0)
        out.write(text.text(), text.length());
}

void leafLine(const Shape& shape, int32_t depth, uint32_t own, TextStreamWriter& out)
{
    writeIndent(depth, out);
    out.write(nameOf(shape)).write(" size: ").writeUInt(own).endLine();
}

// The parent line; own is written signed for the collection types and the BV tree.
void parentLine(const Shape& shape, int32_t depth, int64_t own, bool ownSigned, int32_t total,
                const int32_t* childCount, TextStreamWriter& out)
{
    writeIndent(depth, out);
    out.write(nameOf(shape)).write(" size: ");
    if (ownSigned)
        out.writeInt(static_cast<int32_t>(own));
    else
        out.writeUInt(static_cast<uint32_t>(own));
    out.write(" total: ").writeInt(total);
    if (childCount)
        out.write(" childCount: ").writeInt(*childCount);
    out.endLine();
}

// Every child of a container (a mesh's triangles through a triangle on the stack, the kit's
// shape buffer), reported at depth into out; answers the sum and the count.
int32_t reportChildren(const Shape& shape, int32_t depth, TextStreamWriter& out,
                       PointerSet& visited, int32_t& count)
{
    int32_t total = 0;
    count = 0;
    const int32_t triangles = shape.triangleCount();
    if (triangles > 0)
    {
        TriangleShape buffer;
        for (int32_t key = 0; key < triangles; ++key)
        {
            if (!shape.triangle(key, buffer))
                continue;
            // Each temporary triangle is a fresh object: counted every time.
            visited.erase(&buffer);
            total +=
                writeShapeMemoryReport(&buffer, static_cast<uint32_t>(key), depth, out, visited);
            visited.erase(&buffer);
            ++count;
        }
        return total;
    }
    for (int32_t key = 0; key < shape.childCount(); ++key)
    {
        const Shape* child = shape.child(key);
        if (!child)
            continue;
        total += writeShapeMemoryReport(child, static_cast<uint32_t>(key), depth, out, visited);
        ++count;
    }
    return total;
}

int32_t reportContainer(const Shape& shape, int32_t depth, int32_t own, bool withCount,
                        TextStreamWriter& out, PointerSet& visited)
{
    StringTextWriter children;
    int32_t count = 0;
    const int32_t total = own + reportChildren(shape, depth + 1, children, visited, count);
    parentLine(shape, depth, own, true, total, withCount ? &count : nullptr, out);
    append(out, children);
    return total;
}

int32_t reportSingleChild(const Shape& shape, int32_t depth, uint32_t own, TextStreamWriter& out,
                          PointerSet& visited)
{
    StringTextWriter children;
    int32_t count = 0;
    const int32_t total =
        static_cast<int32_t>(own) + reportChildren(shape, depth + 1, children, visited, count);
    parentLine(shape, depth, own, false, total, nullptr, out);
    append(out, children);
    return total;
}

// The kit's extended mesh: shapes subparts (the kit's meshes have none) and triangles subparts
// (a kit mesh stores one: its vertex and index blocks, no materials).
int32_t reportExtendedMesh(const Shape& shape, int32_t depth, TextStreamWriter& out)
{
    StringTextWriter mesh;
    int32_t total = Size::kExtendedMeshBase;
    const int32_t shapeSubparts = 0;
    int32_t triangleSubparts = 0;
    MeshStorage storage;
    if (shape.meshStorage(storage))
    {
        triangleSubparts = 1;
        const int64_t vertexBytes = int64_t(storage.vertexStride) * storage.vertexCount;
        const int64_t indexBytes = int64_t(storage.indexStride) * storage.triangleCount;
        const int64_t materialIndexBytes = 0;
        const int64_t materialBytes = 0;
        const int32_t size = static_cast<int32_t>(Size::kTrianglesSubpart + vertexBytes +
                                                  indexBytes + materialIndexBytes + materialBytes);
        writeIndent(depth + 1, mesh);
        mesh.write("hkpExtendedMeshShape::TrianglesSubpart size: ")
            .writeUInt(Size::kTrianglesSubpart)
            .write(" total: ")
            .writeInt(size)
            .endLine();
        const struct
        {
            const char* name;
            int64_t bytes;
            int32_t count;
        } blocks[] = {{"m_vertexBase size: ", vertexBytes, storage.vertexCount},
                      {"m_indexBase size: ", indexBytes, storage.triangleCount},
                      {"m_materialIndexBase size: ", materialIndexBytes, storage.triangleCount},
                      {"m_materialBase size: ", materialBytes, 0}};
        for (const auto& block : blocks)
        {
            writeIndent(depth + 2, mesh);
            mesh.write(block.name)
                .writeInt(static_cast<int32_t>(block.bytes))
                .write("(")
                .writeInt(block.count)
                .write(")")
                .endLine();
        }
        total += size;
    }
    writeIndent(depth, out);
    out.write("hkpExtendedMeshShape size: ")
        .writeUInt(Size::kExtendedMesh)
        .write(" total: ")
        .writeInt(total)
        .write(" shapeSubpartCount: ")
        .writeInt(shapeSubparts)
        .write(" triangleSubpartCount: ")
        .writeInt(triangleSubparts)
        .endLine();
    append(out, mesh);
    return total;
}

void unsupported(const char* text, TextStreamWriter& out)
{
    out.write(text).endLine();
}

const char* rigidBodyTypeName(const Platform::Physics::Body& body)
{
    uint64_t type = 0;
    if (!body.property(kRigidBodyTypeProperty, type))
        type = 0;
    switch (type)
    {
    case 0:
        return "collision";
    case 1:
        return "detail";
    case 2:
        return "characterCollision";
    case 3:
        return "raycast";
    default:
        return "<unknown>";
    }
}

const char* nameAt(const char* const* names, int32_t index)
{
    return names && names[index] ? names[index] : nullptr;
}

} // namespace

void writeIndent(int32_t count, TextStreamWriter& out)
{
    for (int32_t i = 0; i < count; ++i)
        out.write("\t");
}

int32_t writeShapeMemoryReport(const Shape* shape, uint32_t key, int32_t depth,
                               TextStreamWriter& out, PointerSet& visited)
{
    (void)key;
    if (!shape)
        return 0;
    if (!visited.insert(shape).second)
    {
        writeIndent(depth, out);
        out.write(nameOf(*shape)).write(" INSTANCE size: 0").endLine();
        return 0;
    }
    switch (static_cast<int32_t>(shape->type()))
    {
    case 1:
        leafLine(*shape, depth, Size::kSphere, out);
        return Size::kSphere;
    case 2:
        leafLine(*shape, depth, Size::kCylinder, out);
        return Size::kCylinder;
    case 3:
        leafLine(*shape, depth, Size::kTriangle, out);
        return Size::kTriangle;
    case 4:
        leafLine(*shape, depth, Size::kBox, out);
        return Size::kBox;
    case 5:
        writeIndent(depth, out);
        out.write(nameOf(*shape)).endLine();
        return Size::kCapsule;
    case 6:
    {
        // The kit keeps no plane equations or rotated vertices we can see: both count 0.
        const int32_t planes = 0;
        const int32_t collected = 0;
        const int32_t total =
            int32_t(Size::kConvexVertices) + int32_t(Size::kPlaneEquation) * planes + collected;
        parentLine(*shape, depth, Size::kConvexVertices, false, total, nullptr, out);
        writeIndent(depth + 1, out);
        out.write("m_rotatedVertices size: ").writeInt(collected).endLine();
        writeIndent(depth + 1, out);
        out.write("m_planeEquations size: ").writeUInt(Size::kPlaneEquation * planes).endLine();
        return total;
    }
    case 7:
        return reportContainer(*shape, depth, Size::kCollection, true, out, visited);
    case 8:
        return reportContainer(*shape, depth, Size::kBvTree, false, out, visited);
    case 9:
        return reportContainer(*shape, depth, Size::kList, true, out, visited);
    case 10:
    {
        // The kit exposes no MOPP code: its length counts 0.
        const int32_t code = 0;
        StringTextWriter children;
        int32_t count = 0;
        const int32_t childTotal = reportChildren(*shape, depth + 1, children, visited, count);
        const int32_t total = int32_t(Size::kMopp) + code + childTotal;
        parentLine(*shape, depth, Size::kMopp, false, total, nullptr, out);
        writeIndent(depth + 1, out);
        out.write("m_code size: ").writeInt(code).endLine();
        append(out, children);
        return total;
    }
    case 11:
        return reportSingleChild(*shape, depth, Size::kConvexTranslate, out, visited);
    case 12:
        return reportSingleChild(*shape, depth, Size::kConvexTransform, out, visited);
    case 13:
        unsupported("Heightfields not supported yet!", out);
        return 0;
    case 14:
        return reportExtendedMesh(*shape, depth, out);
    case 15:
        return reportSingleChild(*shape, depth, Size::kTransform, out, visited);
    case 16:
    {
        // The kit exposes none of the compressed mesh's arrays: each block counts 0.
        const int32_t total = Size::kCompressedMesh;
        parentLine(*shape, depth, Size::kCompressedMesh, false, total, nullptr, out);
        for (const char* name : {"Big triangles size: ", "Chunks size: ", "Convex pieces size: "})
        {
            writeIndent(depth + 1, out);
            out.write(name).writeInt(0).endLine();
        }
        return total;
    }
    case 20:
        unsupported("Embedded MOPP not supported.", out);
        return 0;
    case 23:
        return reportContainer(*shape, depth, Size::kConvexList, true, out, visited);
    case 25:
        unsupported("multi ray shapes not supported yet!", out);
        return 0;
    case 26:
        unsupported("Heightfields not supported yet!", out);
        return 0;
    case 28:
        return reportSingleChild(*shape, depth, Size::kBv, out, visited);
    case 29:
        leafLine(*shape, depth, Size::kPlane, out);
        return Size::kPlane;
    default:
        return 0;
    }
}

int32_t computeShapeMemorySize(const Shape* shape)
{
    PointerSet visited;
    StringTextWriter scratch;
    return writeShapeMemoryReport(shape, 0, 0, scratch, visited);
}

void writePhysicsDataMemoryReport(const PhysicsDataReport* data, StringTextWriter& out)
{
    if (!data)
    {
        out.write("physicsSystem is null!!").endLine();
        return;
    }
    PointerSet visited;
    StringTextWriter systems;
    int32_t grandTotal = 0;
    for (int32_t s = 0; s < data->systemCount; ++s)
    {
        const PhysicsSystemReport& system = data->systems[s];
        StringTextWriter contents;
        int32_t sum = 0;
        for (int32_t b = 0; b < system.bodyCount; ++b)
        {
            const Platform::Physics::Body* body = system.bodies[b];
            const char* name = nameAt(system.bodyNames, b);
            // A body's name counts with its terminator; a phantom's without.
            const int32_t nameBytes = name ? static_cast<int32_t>(std::strlen(name)) + 1 : 0;
            StringTextWriter shapes;
            const int32_t shapeTotal =
                body ? writeShapeMemoryReport(body->shape(), 0, 3, shapes, visited) : 0;
            const int32_t bodyTotal = int32_t(Size::kRigidBody) + nameBytes + shapeTotal;
            writeIndent(2, contents);
            contents.write("hkpRigidBody name: ")
                .write(body ? rigidBodyTypeName(*body) : "<unknown>")
                .write(" size: ")
                .writeUInt(Size::kRigidBody)
                .write(" total: ")
                .writeInt(bodyTotal)
                .endLine();
            append(contents, shapes);
            sum += bodyTotal;
        }
        for (int32_t p = 0; p < system.phantomCount; ++p)
        {
            const char* name = nameAt(system.phantomNames, p);
            const int32_t nameBytes = name ? static_cast<int32_t>(std::strlen(name)) : 0;
            StringTextWriter shapes;
            const int32_t shapeTotal = writeShapeMemoryReport(
                system.phantomShapes ? system.phantomShapes[p] : nullptr, 0, 3, shapes, visited);
            const int32_t phantomTotal = int32_t(Size::kPhantom) + nameBytes + shapeTotal;
            writeIndent(2, contents);
            contents.write("hkPhantom name: ")
                .write(name ? name : "")
                .write(" size: ")
                .writeUInt(Size::kPhantom)
                .write(" total: ")
                .writeInt(phantomTotal)
                .endLine();
            append(contents, shapes);
            sum += phantomTotal;
        }
        for (int32_t c = 0; c < system.constraintCount; ++c)
        {
            const char* name = nameAt(system.constraintNames, c);
            writeIndent(2, contents);
            contents.write("hkConstraintInstance name: ")
                .write(name ? name : "")
                .write(" size: ")
                .writeUInt(Size::kConstraintInstance)
                .endLine();
            sum += int32_t(Size::kConstraintInstance);
        }
        const int32_t nameBytes = system.name ? static_cast<int32_t>(std::strlen(system.name)) : 0;
        const int32_t systemTotal = int32_t(Size::kPhysicsSystem) + nameBytes + sum;
        writeIndent(1, systems);
        systems.write("hkpPhysicsSystem name: ")
            .write(system.name ? system.name : "")
            .write(" size: ")
            .writeUInt(Size::kPhysicsSystem)
            .write(" total: ")
            .writeInt(systemTotal)
            .endLine();
        append(systems, contents);
        grandTotal += systemTotal;
    }
    out.write("hkpPhysicsData size: ")
        .writeUInt(Size::kPhysicsData)
        .write(" total: ")
        .writeInt(int32_t(Size::kPhysicsData) + grandTotal)
        .endLine();
    append(out, systems);
}

} // namespace km
