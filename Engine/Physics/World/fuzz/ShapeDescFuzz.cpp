// Shape descriptions of random kinds, sizes and mesh data through createShapeFromDesc. Byte 0
// picks the kind (0..7, 7 unknown), the next 36 bytes are the description's nine floats (radius,
// length, cylinder radius, both points), byte 37 splits the rest into vertex bytes and triangle
// bytes (neither need be whole records). Whatever is built is walked and released.
#include "Engine/Physics/World/ShapeFromDesc.h"
#include "Platform/Physics/PhysicsKit.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <cstring>
#include <vector>

using namespace km;

namespace
{

class FuzzDesc : public PhysicsBodyDesc
{
public:
    int32_t getShapeKind() const override { return m_kind; }
    int32_t m_kind = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Platform::Physics::ScriptedSystem s_system;
    if (size < 38 || size > (1u << 16))
        return 0;
    FuzzDesc desc;
    desc.m_kind = data[0] % 8;
    float values[9];
    std::memcpy(values, data + 1, sizeof(values));
    desc.m_radius = values[0];
    desc.m_length = values[1];
    desc.m_cylinderRadius = values[2];
    std::memcpy(desc.m_firstPoint, values + 3, 3 * sizeof(float));
    std::memcpy(desc.m_secondPoint, values + 6, 3 * sizeof(float));
    const size_t rest = size - 38;
    const size_t split = rest * data[37] / 255;
    // Copies so that the ranges are exact heap blocks (a read past them is caught).
    std::vector<uint8_t> vertices(data + 38, data + 38 + split);
    std::vector<uint8_t> triangles(data + 38 + split, data + size);
    const PhysicsDescBytes vertexRange{vertices.data(), vertices.data() + vertices.size()};
    const PhysicsDescBytes triangleRange{triangles.data(), triangles.data() + triangles.size()};
    desc.m_vertices = &vertexRange;
    desc.m_triangles = &triangleRange;
    Platform::Physics::Shape* shape = createShapeFromDesc(s_system, desc);
    if (!shape)
        return 0;
    float min[3], max[3];
    shape->localBounds(min, max);
    Platform::Physics::TriangleShape triangle;
    for (int32_t i = 0; i < shape->triangleCount(); ++i)
        shape->triangle(i, triangle);
    shape->removeReference();
    return 0;
}
