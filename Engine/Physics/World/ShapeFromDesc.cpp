#include "Engine/Physics/World/ShapeFromDesc.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Platform/Physics/PhysicsKit.h"

#include <cmath>
#include <cstring>

namespace km
{

namespace
{

using Platform::Physics::MeshDescription;
using Platform::Physics::Shape;
using Platform::Physics::System;

bool validSize(float value)
{
    return value >= 0.0f && std::isfinite(value);
}

bool validPoint(const float point[4])
{
    return std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2]);
}

// The byte length of a range, or -1 when it is not a whole number of strides (a missing range
// is empty).
int64_t elementCount(const PhysicsDescBytes* bytes, uint32_t stride)
{
    if (!bytes || (!bytes->begin && !bytes->end))
        return 0;
    const auto* begin = static_cast<const uint8_t*>(bytes->begin);
    const auto* end = static_cast<const uint8_t*>(bytes->end);
    if (!begin || !end || end < begin)
        return -1;
    const uint64_t length = static_cast<uint64_t>(end - begin);
    if (length % stride != 0 || length / stride > 0x7FFFFFFFu)
        return -1;
    return static_cast<int64_t>(length / stride);
}

Shape* createMesh(System& system, const PhysicsBodyDesc& description)
{
    const int64_t vertexCount = elementCount(description.m_vertices, kDescVertexStride);
    const int64_t triangleCount = elementCount(description.m_triangles, kDescTriangleStride);
    if (vertexCount < 0 || triangleCount < 0)
        return nullptr;
    const uint64_t vertexBytes = static_cast<uint64_t>(vertexCount) * sizeof(float[3]);
    const uint64_t triangleBytes = static_cast<uint64_t>(triangleCount) * sizeof(int32_t[3]);
    if (vertexBytes + triangleBytes > 0x7FFFFFF0u)
        return nullptr;
    Allocator* allocator = g_havokPhysicsAllocatorRecord.m_allocator;
    if (!allocator)
        allocator = &g_defaultAllocator;
    // One scratch block in the kit's layout; the kit copies what it keeps.
    void* block = allocator->alloc(static_cast<uint32_t>(vertexBytes + triangleBytes + 16), 16);
    if (!block)
        return nullptr;
    auto* vertices = static_cast<float(*)[3]>(block);
    auto* triangles = reinterpret_cast<int32_t(*)[3]>(static_cast<uint8_t*>(block) + vertexBytes);
    const auto* vertexSource =
        static_cast<const uint8_t*>(vertexCount ? description.m_vertices->begin : nullptr);
    for (int64_t i = 0; i < vertexCount; ++i)
        std::memcpy(vertices[i], vertexSource + i * kDescVertexStride, sizeof(float[3]));
    const auto* triangleSource =
        static_cast<const uint8_t*>(triangleCount ? description.m_triangles->begin : nullptr);
    bool valid = true;
    for (int64_t t = 0; t < triangleCount && valid; ++t)
    {
        std::memcpy(triangles[t], triangleSource + t * kDescTriangleStride, sizeof(int32_t[3]));
        for (int32_t c = 0; c < 3; ++c)
            valid = valid && triangles[t][c] >= 0 && triangles[t][c] < vertexCount;
    }
    Shape* shape = nullptr;
    if (valid)
    {
        MeshDescription mesh;
        mesh.vertices = vertices;
        mesh.vertexCount = static_cast<int32_t>(vertexCount);
        mesh.triangles = triangleCount ? triangles : nullptr;
        mesh.triangleCount = static_cast<int32_t>(triangleCount);
        mesh.convexRadius = kDefaultConvexRadius;
        shape = system.createSimpleMesh(mesh);
    }
    allocator->free(block);
    return shape;
}

} // namespace

Shape* createShapeFromDesc(System& system, const PhysicsBodyDesc& description)
{
    Shape* shape = nullptr;
    switch (description.getShapeKind())
    {
    case ShapeKind_Cylinder:
        if (validSize(description.m_cylinderRadius) && validPoint(description.m_firstPoint) &&
            validPoint(description.m_secondPoint))
            shape = system.createCylinder(description.m_firstPoint, description.m_secondPoint,
                                          description.m_cylinderRadius, kDefaultConvexRadius);
        break;
    case ShapeKind_Box:
    {
        const float half[3] = {description.m_firstPoint[0], description.m_firstPoint[1],
                               description.m_firstPoint[2]};
        if (validSize(half[0]) && validSize(half[1]) && validSize(half[2]))
            shape = system.createBox(half);
        break;
    }
    case ShapeKind_Sphere:
        if (validSize(description.m_radius))
            shape = system.createSphere(description.m_radius);
        break;
    case ShapeKind_Capsule:
    {
        const float half = description.m_length * 0.5f;
        const float a[3] = {half, 0.0f, 0.0f};
        const float b[3] = {-half, 0.0f, 0.0f};
        if (validSize(description.m_radius) && std::isfinite(half))
            shape = system.createCapsule(a, b, description.m_radius);
        break;
    }
    case ShapeKind_Mesh:
        shape = createMesh(system, description);
        break;
    case ShapeKind_SmallSphere:
    case ShapeKind_SmallSphere2:
        shape = system.createSphere(kSmallSphereRadius);
        break;
    default:
        break;
    }
    if (shape)
        shape->setUserData(0);
    return shape;
}

} // namespace km
