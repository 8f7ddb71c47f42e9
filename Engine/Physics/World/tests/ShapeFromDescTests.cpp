#include "Engine/Physics/World/ShapeFromDesc.h"

#include "Platform/Physics/Bullet/BulletPhysics.h"
#include "Platform/Physics/PhysicsKit.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace km;
using Platform::Physics::Shape;
using Platform::Physics::ShapeType;
using Platform::Physics::TriangleShape;

namespace
{

class Desc : public PhysicsBodyDesc
{
public:
    explicit Desc(int32_t kind) : m_kind(kind) {}
    int32_t getShapeKind() const override { return m_kind; }
    int32_t m_kind;
};

struct Released
{
    void operator()(Shape* shape) const
    {
        if (shape)
            shape->removeReference();
    }
};

// Vertices of 16 bytes (the fourth word is noise the factory ignores).
std::vector<float> vertexBytes(std::initializer_list<std::initializer_list<float>> points)
{
    std::vector<float> out;
    for (const auto& p : points)
    {
        out.insert(out.end(), p.begin(), p.end());
        out.push_back(123.0f);
    }
    return out;
}

class ShapeFromDescTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        m_system = GetParam() ? Platform::Physics::createBulletSystem()
                              : static_cast<Platform::Physics::System*>(&m_scripted);
    }
    void TearDown() override
    {
        if (GetParam())
            Platform::Physics::destroyBulletSystem(m_system);
    }
    Shape* build(const PhysicsBodyDesc& desc) { return createShapeFromDesc(*m_system, desc); }

    Platform::Physics::ScriptedSystem m_scripted;
    Platform::Physics::System* m_system = nullptr;
};

} // namespace

TEST_P(ShapeFromDescTest, EveryKindBuildsItsKitShape)
{
    struct Case
    {
        int32_t kind;
        ShapeType type;
    };
    const Case cases[] = {
        {ShapeKind_Cylinder, ShapeType::Cylinder},   {ShapeKind_Box, ShapeType::Box},
        {ShapeKind_Sphere, ShapeType::Sphere},       {ShapeKind_Capsule, ShapeType::Capsule},
        {ShapeKind_Mesh, ShapeType::SimpleMesh},     {ShapeKind_SmallSphere, ShapeType::Sphere},
        {ShapeKind_SmallSphere2, ShapeType::Sphere},
    };
    const std::vector<float> vertices = vertexBytes({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
    const int32_t triangles[1][3] = {{0, 1, 2}};
    const PhysicsDescBytes vertexRange{vertices.data(), vertices.data() + vertices.size()};
    const PhysicsDescBytes triangleRange{triangles, triangles + 1};
    for (const Case& c : cases)
    {
        Desc desc(c.kind);
        desc.m_radius = 0.5f;
        desc.m_length = 2.0f;
        desc.m_cylinderRadius = 0.25f;
        desc.m_firstPoint[0] = 1.0f;
        desc.m_firstPoint[1] = 2.0f;
        desc.m_firstPoint[2] = 3.0f;
        desc.m_firstPoint[3] = 99.0f;
        desc.m_secondPoint[1] = -1.0f;
        desc.m_vertices = &vertexRange;
        desc.m_triangles = &triangleRange;
        Shape* shape = build(desc);
        ASSERT_NE(shape, nullptr) << c.kind;
        EXPECT_EQ(shape->type(), c.type) << c.kind;
        EXPECT_EQ(shape->userData(), 0u);
        const bool margin = c.kind == ShapeKind_Cylinder || c.kind == ShapeKind_Mesh;
        EXPECT_NEAR(shape->convexRadius(), margin ? kDefaultConvexRadius : 0.0f, 1e-6f) << c.kind;
        shape->removeReference();
    }
    for (int32_t kind : {-1, 7, 100})
        EXPECT_EQ(build(Desc(kind)), nullptr) << kind;
}

TEST_P(ShapeFromDescTest, CapsuleLiesAlongXWithEndsAtHalfTheLength)
{
    Desc desc(ShapeKind_Capsule);
    desc.m_length = 2.0f;
    desc.m_radius = 0.5f;
    Shape* shape = build(desc);
    ASSERT_NE(shape, nullptr);
    float a[3], b[3], radius;
    ASSERT_TRUE(shape->segment(a, b, radius));
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(b[0], -1.0f);
    EXPECT_EQ(a[1], 0.0f);
    EXPECT_EQ(b[2], 0.0f);
    EXPECT_EQ(radius, 0.5f);
    float min[3], max[3];
    shape->localBounds(min, max);
    EXPECT_NEAR(max[0], 1.5f, 0.1f);
    EXPECT_NEAR(max[1], 0.5f, 0.1f);
    shape->removeReference();
}

TEST_P(ShapeFromDescTest, CylinderBetweenItsPointsAndSmallSpheres)
{
    Desc cylinder(ShapeKind_Cylinder);
    cylinder.m_firstPoint[1] = -1.0f;
    cylinder.m_secondPoint[1] = 3.0f;
    cylinder.m_cylinderRadius = 0.75f;
    cylinder.m_radius = 100.0f; // not the cylinder's
    Shape* shape = build(cylinder);
    ASSERT_NE(shape, nullptr);
    float a[3], b[3], radius;
    ASSERT_TRUE(shape->segment(a, b, radius));
    EXPECT_EQ(a[1], -1.0f);
    EXPECT_EQ(b[1], 3.0f);
    EXPECT_EQ(radius, 0.75f);
    shape->removeReference();

    Desc small(ShapeKind_SmallSphere);
    small.m_radius = 50.0f; // not read
    Shape* sphere = build(small);
    ASSERT_NE(sphere, nullptr);
    float min[3], max[3];
    sphere->localBounds(min, max);
    EXPECT_NEAR(max[0], 0.1f, 0.05f);
    sphere->removeReference();
}

TEST_P(ShapeFromDescTest, MeshCopiesVerticesAndTrianglesInOrder)
{
    const std::vector<float> vertices = vertexBytes({{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}});
    const int32_t triangles[2][3] = {{0, 3, 1}, {1, 3, 2}};
    const PhysicsDescBytes vertexRange{vertices.data(), vertices.data() + vertices.size()};
    const PhysicsDescBytes triangleRange{triangles, triangles + 2};
    Desc desc(ShapeKind_Mesh);
    desc.m_vertices = &vertexRange;
    desc.m_triangles = &triangleRange;
    Shape* shape = build(desc);
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->triangleCount(), 2);
    TriangleShape t;
    ASSERT_TRUE(shape->triangle(1, t));
    EXPECT_EQ(t.vertices[0][0], 2.0f); // vertex 1
    EXPECT_EQ(t.vertices[1][2], 2.0f); // vertex 3
    EXPECT_EQ(t.vertices[2][0], 2.0f); // vertex 2
    EXPECT_EQ(t.vertices[2][2], 2.0f);
    Platform::Physics::MeshStorage storage;
    ASSERT_TRUE(shape->meshStorage(storage));
    EXPECT_EQ(storage.vertexCount, 4);
    shape->removeReference();

    // No triangles: still a mesh, with its vertices.
    Desc bare(ShapeKind_Mesh);
    bare.m_vertices = &vertexRange;
    Shape* empty = build(bare);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->triangleCount(), 0);
    ASSERT_TRUE(empty->meshStorage(storage));
    EXPECT_EQ(storage.vertexCount, 4);
    empty->removeReference();
}

TEST_P(ShapeFromDescTest, RefusesBrokenDescriptions)
{
    const std::vector<float> vertices = vertexBytes({{0, 0, 0}, {2, 0, 0}, {2, 0, 2}});
    const PhysicsDescBytes vertexRange{vertices.data(), vertices.data() + vertices.size()};
    const auto* raw = reinterpret_cast<const uint8_t*>(vertices.data());
    const PhysicsDescBytes ragged{raw, raw + 20}; // not whole 16-byte vertices
    const PhysicsDescBytes backwards{raw + 16, raw};
    const int32_t outside[1][3] = {{0, 1, 3}};
    const int32_t negative[1][3] = {{0, -1, 2}};
    const PhysicsDescBytes outsideRange{outside, outside + 1};
    const PhysicsDescBytes negativeRange{negative, negative + 1};
    const auto* tri = reinterpret_cast<const uint8_t*>(outside);
    const PhysicsDescBytes raggedTriangles{tri, tri + 8};
    struct MeshCase
    {
        const PhysicsDescBytes* vertices;
        const PhysicsDescBytes* triangles;
    };
    const MeshCase meshes[] = {{&vertexRange, &outsideRange},
                               {&vertexRange, &negativeRange},
                               {&ragged, nullptr},
                               {&backwards, nullptr},
                               {&vertexRange, &raggedTriangles}};
    for (const MeshCase& m : meshes)
    {
        Desc desc(ShapeKind_Mesh);
        desc.m_vertices = m.vertices;
        desc.m_triangles = m.triangles;
        EXPECT_EQ(build(desc), nullptr);
    }

    const float nan = std::nanf("");
    struct SizeCase
    {
        int32_t kind;
        float radius;
        float cylinderRadius;
        float half;
    };
    const SizeCase sizes[] = {
        {ShapeKind_Sphere, -0.5f, 0, 0},    {ShapeKind_Sphere, nan, 0, 0},
        {ShapeKind_Capsule, -0.1f, 0, 0},   {ShapeKind_Cylinder, 0, -1.0f, 0},
        {ShapeKind_Box, 0, 0, -1.0f},       {ShapeKind_Box, 0, 0, nan},
        {ShapeKind_Sphere, INFINITY, 0, 0},
    };
    for (const SizeCase& s : sizes)
    {
        Desc desc(s.kind);
        desc.m_radius = s.radius;
        desc.m_cylinderRadius = s.cylinderRadius;
        desc.m_firstPoint[0] = 1.0f;
        desc.m_firstPoint[2] = s.half;
        EXPECT_EQ(build(desc), nullptr) << s.kind;
    }
    // Zero sizes are fine.
    Desc zero(ShapeKind_Box);
    Shape* flat = build(zero);
    ASSERT_NE(flat, nullptr);
    flat->removeReference();
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, ShapeFromDescTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Bullet" : "Scripted"; });
