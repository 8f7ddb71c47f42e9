#include "Engine/Physics/World/ShapeMemoryReport.h"

#include "Engine/Physics/World/RigidBodyFactory.h"
#include "Engine/Physics/World/tests/FakeShape.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <string>

using namespace km;
using km::test::FakeShape;
using Platform::Physics::Body;
using Platform::Physics::Shape;

namespace
{

class ShapeMemoryReportTest : public testing::Test
{
protected:
    void SetUp() override { m_world = m_system.createWorld({}); }
    void TearDown() override
    {
        for (Body* body : m_bodies)
            m_world->destroyBody(body);
        for (Shape* shape : m_shapes)
            shape->removeReference();
        m_world->removeReference();
    }
    Shape* keep(Shape* shape)
    {
        m_shapes.push_back(shape);
        return shape;
    }
    Shape* box()
    {
        const float half[3] = {1, 1, 1};
        return keep(m_system.createBox(half));
    }
    Shape* sphere() { return keep(m_system.createSphere(1.0f)); }
    Body* body(Shape* shape, uint64_t type = 0)
    {
        Platform::Physics::BodyDescription description;
        description.shape = shape;
        Body* b = m_world->createBody(description);
        b->setProperty(kRigidBodyTypeProperty, type);
        m_bodies.push_back(b);
        return b;
    }
    // The report of one shape at depth into a text.
    std::string report(const Shape* shape, int32_t depth, int32_t& total)
    {
        PointerSet visited;
        StringTextWriter out;
        total = writeShapeMemoryReport(shape, 0, depth, out, visited);
        return out.text();
    }

    Platform::Physics::ScriptedSystem m_system;
    Platform::Physics::World* m_world = nullptr;
    std::vector<Shape*> m_shapes;
    std::vector<Body*> m_bodies;
};

} // namespace

TEST_F(ShapeMemoryReportTest, LeavesWrappersAndLists)
{
    Shape* b = box();
    int32_t total = 0;
    EXPECT_EQ(report(b, 2, total), "\t\tHK_SHAPE_BOX size: 48\r\n");
    EXPECT_EQ(total, 48);

    FakeShape translate(11, {b});
    EXPECT_EQ(report(&translate, 0, total),
              "HK_SHAPE_CONVEX_TRANSLATE size: 48 total: 96\r\n\tHK_SHAPE_BOX size: 48\r\n");
    EXPECT_EQ(total, 96);

    const float a[3] = {1, 0, 0}, c[3] = {-1, 0, 0};
    Shape* capsule = keep(m_system.createCapsule(a, c, 0.5f));
    EXPECT_EQ(report(capsule, 1, total), "\tHK_SHAPE_CAPSULE\r\n");
    EXPECT_EQ(total, 64);
    Shape* cylinder = keep(m_system.createCylinder(a, c, 0.5f, 0.05f));
    EXPECT_EQ(report(cylinder, 0, total), "HK_SHAPE_CYLINDER size: 96\r\n");
    EXPECT_EQ(total, 96);

    Shape* three[3] = {sphere(), sphere(), sphere()};
    Shape* list = keep(m_system.createList(three, nullptr, 3));
    EXPECT_EQ(report(list, 0, total), "HK_SHAPE_LIST size: 112 total: 208 childCount: 3\r\n"
                                      "\tHK_SHAPE_SPHERE size: 32\r\n"
                                      "\tHK_SHAPE_SPHERE size: 32\r\n"
                                      "\tHK_SHAPE_SPHERE size: 32\r\n");
    EXPECT_EQ(total, 208);
    EXPECT_EQ(computeShapeMemorySize(list), 208);

    // A shape met again within one report is an instance of 0 bytes.
    Shape* twice[2] = {three[0], three[0]};
    Shape* shared = keep(m_system.createList(twice, nullptr, 2));
    EXPECT_EQ(report(shared, 0, total), "HK_SHAPE_LIST size: 112 total: 144 childCount: 2\r\n"
                                        "\tHK_SHAPE_SPHERE size: 32\r\n"
                                        "\tHK_SHAPE_SPHERE INSTANCE size: 0\r\n");
    EXPECT_EQ(total, 144);

    const float lift[3] = {0, 1, 0}, turn[4] = {0, 0, 0, 1};
    Shape* moved = keep(m_system.createTransform(b, lift, turn));
    EXPECT_EQ(report(moved, 0, total),
              "HK_SHAPE_TRANSFORM size: 112 total: 160\r\n\tHK_SHAPE_BOX size: 48\r\n");

    FakeShape mopp(10, {list});
    EXPECT_EQ(report(&mopp, 0, total), "HK_SHAPE_MOPP size: 64 total: 272\r\n"
                                       "\tm_code size: 0\r\n"
                                       "\tHK_SHAPE_LIST size: 112 total: 208 childCount: 3\r\n"
                                       "\t\tHK_SHAPE_SPHERE size: 32\r\n"
                                       "\t\tHK_SHAPE_SPHERE size: 32\r\n"
                                       "\t\tHK_SHAPE_SPHERE size: 32\r\n");
    EXPECT_EQ(total, 272);
    FakeShape bvTree(8, {b});
    EXPECT_EQ(report(&bvTree, 0, total),
              "HK_SHAPE_BV_TREE size: 20 total: 68\r\n\tHK_SHAPE_BOX size: 48\r\n");
}

TEST_F(ShapeMemoryReportTest, MeshesAndUnsupportedTypes)
{
    int32_t total = -1;
    FakeShape bare(14);
    EXPECT_EQ(report(&bare, 0, total), "hkpExtendedMeshShape size: 240 total: 4 "
                                       "shapeSubpartCount: 0 triangleSubpartCount: 0\r\n");
    EXPECT_EQ(total, 4);

    // A kit mesh is one triangles subpart: 4 vertices of 12 bytes, 2 triangles of 12 bytes.
    const float v[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}};
    const int32_t t[2][3] = {{0, 3, 1}, {1, 3, 2}};
    Shape* mesh = keep(m_system.createMesh({v, 4, t, 2}));
    EXPECT_EQ(report(mesh, 1, total),
              "\thkpExtendedMeshShape size: 240 total: 188 shapeSubpartCount: 0 "
              "triangleSubpartCount: 1\r\n"
              "\t\thkpExtendedMeshShape::TrianglesSubpart size: 112 total: 184\r\n"
              "\t\t\tm_vertexBase size: 48(4)\r\n"
              "\t\t\tm_indexBase size: 24(2)\r\n"
              "\t\t\tm_materialIndexBase size: 0(2)\r\n"
              "\t\t\tm_materialBase size: 0(0)\r\n");
    EXPECT_EQ(total, 188);

    struct Case
    {
        int32_t type;
        const char* text;
    };
    const Case cases[] = {
        {13, "Heightfields not supported yet!\r\n"},
        {26, "Heightfields not supported yet!\r\n"},
        {20, "Embedded MOPP not supported.\r\n"},
        {25, "multi ray shapes not supported yet!\r\n"},
        {24, ""},
        {0, ""},
        {17, ""},
        {30, ""},
    };
    for (const Case& c : cases)
    {
        FakeShape shape(c.type);
        EXPECT_EQ(report(&shape, 3, total), c.text) << c.type;
        EXPECT_EQ(total, 0) << c.type;
    }
    // The triangle collection a description builds is not sized.
    Shape* simple = keep(m_system.createSimpleMesh({v, 4, t, 2}));
    EXPECT_EQ(report(simple, 0, total), "");
    EXPECT_EQ(computeShapeMemorySize(simple), 0);

    FakeShape plane(29);
    EXPECT_EQ(report(&plane, 0, total), "HK_SHAPE_PLANE size: 64\r\n");
    FakeShape compressed(16);
    EXPECT_EQ(report(&compressed, 0, total), "HK_SHAPE_COMPRESSED_MESH size: 224 total: 224\r\n"
                                             "\tBig triangles size: 0\r\n"
                                             "\tChunks size: 0\r\n"
                                             "\tConvex pieces size: 0\r\n");
    EXPECT_EQ(computeShapeMemorySize(nullptr), 0);
}

TEST_F(ShapeMemoryReportTest, PhysicsDataWithSharedShapesAndNames)
{
    StringTextWriter none;
    writePhysicsDataMemoryReport(nullptr, none);
    EXPECT_STREQ(none.text(), "physicsSystem is null!!\r\n");

    Shape* b = box();
    Body* bodies[3] = {body(b, 0), body(b, 3), body(sphere(), 9)};
    const char* bodyNames[3] = {nullptr, "abc", "x"};
    const Shape* phantoms[1] = {sphere()};
    const char* phantomNames[1] = {"ph"};
    const char* constraintNames[2] = {"joint", nullptr};
    PhysicsSystemReport system;
    system.name = "sys";
    system.bodies = bodies;
    system.bodyNames = bodyNames;
    system.bodyCount = 3;
    system.phantomShapes = phantoms;
    system.phantomNames = phantomNames;
    system.phantomCount = 1;
    system.constraintNames = constraintNames;
    system.constraintCount = 2;
    PhysicsSystemReport empty;
    PhysicsSystemReport both[2] = {system, empty};
    const PhysicsDataReport data{both, 2};
    StringTextWriter out;
    writePhysicsDataMemoryReport(&data, out);
    // Bodies: 544 + 48; 544 + 4 + 0 (the box again); 544 + 2 + 32. Phantom: 164 + 2 + 32.
    // Constraints 2 x 56. System: 68 + 3 + sum. Empty system: 68.
    const int32_t sum = (544 + 48) + (548 + 0) + (546 + 32) + (166 + 32) + 112;
    const std::string expected =
        "hkpPhysicsData size: 24 total: " + std::to_string(24 + 71 + sum + 68) +
        "\r\n"
        "\thkpPhysicsSystem name: sys size: 68 total: " +
        std::to_string(71 + sum) +
        "\r\n"
        "\t\thkpRigidBody name: collision size: 544 total: 592\r\n"
        "\t\t\tHK_SHAPE_BOX size: 48\r\n"
        "\t\thkpRigidBody name: raycast size: 544 total: 548\r\n"
        "\t\t\tHK_SHAPE_BOX INSTANCE size: 0\r\n"
        "\t\thkpRigidBody name: <unknown> size: 544 total: 578\r\n"
        "\t\t\tHK_SHAPE_SPHERE size: 32\r\n"
        "\t\thkPhantom name: ph size: 164 total: 198\r\n"
        "\t\t\tHK_SHAPE_SPHERE size: 32\r\n"
        "\t\thkConstraintInstance name: joint size: 56\r\n"
        "\t\thkConstraintInstance name:  size: 56\r\n"
        "\thkpPhysicsSystem name:  size: 68 total: 68\r\n";
    EXPECT_EQ(std::string(out.text()), expected);
}

TEST(ShapeMemoryReport, WriteIndent)
{
    for (int32_t count : {-2, 0, 1, 3})
    {
        StringTextWriter out;
        writeIndent(count, out);
        EXPECT_EQ(std::string(out.text()), std::string(count > 0 ? count : 0, '\t'));
    }
}
