// Kit shapes from the engine's shape descriptions: the seven shape kinds a body or phantom
// description can ask for. The description is the caller's; only its fields below are read.
//
// Invariant: a built shape holds one reference (the caller's) and user data 0; a description
// that cannot be built (unknown kind, negative or non-finite sizes, a mesh whose byte lengths
// are not whole vertices and triangles or whose indices name missing vertices) builds nothing.
#pragma once

#include <cstdint>

namespace Platform::Physics
{
class Shape;
class System;
} // namespace Platform::Physics

namespace km
{

enum ShapeKind : int32_t
{
    ShapeKind_Cylinder = 0,
    ShapeKind_Box = 1,
    ShapeKind_Sphere = 2,
    ShapeKind_Capsule = 3, // along local x, ends at +-length / 2
    ShapeKind_Mesh = 4,
    ShapeKind_SmallSphere = 5, // radius 0.1, the description's radius not read
    ShapeKind_SmallSphere2 = 6,
};

// The kit's default convex radius, given to cylinders and meshes (the margin the kit keeps).
constexpr float kDefaultConvexRadius = 0.05f;
// The radius of the small sphere kinds.
constexpr float kSmallSphereRadius = 0.1f;
// Byte strides of a description's mesh data: vertices (x, y, z, ignored word) and triangles
// (three 32-bit vertex indices).
constexpr uint32_t kDescVertexStride = 16;
constexpr uint32_t kDescTriangleStride = 12;

// The bytes of a caller's vector, [begin, end).
struct PhysicsDescBytes
{
    const void* begin = nullptr;
    const void* end = nullptr;
};

class PhysicsBodyDesc
{
public:
    virtual ~PhysicsBodyDesc() = default;
    virtual int32_t getShapeKind() const = 0;

    float m_mass = 0.0f;                           // read by the object factory
    float m_friction = 0.0f;                       // factory
    float m_restitution = 0.0f;                    // factory
    int32_t m_bodyKind = 0;                        // factory
    float m_radius = 0.0f;                         // spheres and capsules
    const PhysicsDescBytes* m_vertices = nullptr;  // meshes: 16-byte vertices
    float m_length = 0.0f;                         // capsules: length along the axis
    const PhysicsDescBytes* m_triangles = nullptr; // meshes: 12-byte triangles
    float m_firstPoint[4] = {};  // box half extents (w ignored), or the cylinder's first end
    float m_secondPoint[4] = {}; // the cylinder's second end
    float m_cylinderRadius = 0.0f;
};

// The kit shape the description asks for, or null (see the invariant above).
Platform::Physics::Shape* createShapeFromDesc(Platform::Physics::System& system,
                                              const PhysicsBodyDesc& description);

} // namespace km
