#include "Engine/Physics/World/ShapeTraversal.h"

#include "Engine/Physics/World/tests/FakeShape.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace km;
using km::test::FakeShape;
using Platform::Physics::Shape;

namespace
{

// Records every operation it reaches, so forwarding and order can be checked.
class Recorder : public ShapeVisitor
{
public:
    bool visitTriangle(const KitShape& s, uint32_t key) override
    {
        log.push_back("triangle" + std::to_string(key));
        return ShapeVisitor::visitTriangle(s, key);
    }
    bool visitConvex(const KitShape& s) override
    {
        log.push_back("convex");
        return ShapeVisitor::visitConvex(s);
    }
    bool visitCollection(const KitShape&) override
    {
        log.push_back("collection");
        return descend;
    }
    bool visitBvTreeBase(const KitShape& s) override
    {
        log.push_back("bvtree");
        return ShapeVisitor::visitBvTreeBase(s);
    }
    bool visitHeightFieldBase(const KitShape& s) override
    {
        log.push_back("heightfield");
        return ShapeVisitor::visitHeightFieldBase(s);
    }
    bool visitShape(const KitShape& s) override
    {
        log.push_back("shape" + std::to_string(int(s.type())));
        return descend;
    }
    void enter() override { log.push_back("("); }
    void leave() override { log.push_back(")"); }

    bool descend = true;
    std::vector<std::string> log;
};

std::string join(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& p : parts)
        out += p + " ";
    return out;
}

struct Kit
{
    Platform::Physics::ScriptedSystem system;
    Shape* sphere(float r) { return system.createSphere(r); }
};

} // namespace

TEST(ShapeTraversal, FamiliesForwardToTheirGeneralOperations)
{
    struct Case
    {
        int32_t type;
        const char* log;
    };
    const Case cases[] = {
        {1, "( convex shape1 ) "},
        {4, "( convex shape4 ) "},
        {5, "( convex shape5 ) "},
        {6, "( convex shape6 ) "},
        {13, "( heightfield shape13 ) "},
        {29, "( heightfield shape29 ) "},
        {26, "( heightfield shape26 ) "},
        {25, "( shape25 ) "},
        {10, "( bvtree shape10 ) "},
        {8, "( bvtree shape8 ) "},
        {28, "( shape28 ) "},
        {15, "( shape15 ) "},
        {9, "( collection ) "},
        {16, "( collection ) "},
        {14, "( collection ) "},
        {7, "( collection ) "},
        {11, "( convex shape11 ) "},
        {23, "( convex shape23 ) "},
        {24, "( ) "},
        {30, "( ) "},
        {0, "( ) "},
        {17, "( ) "},
    };
    for (const Case& c : cases)
    {
        FakeShape shape(c.type);
        Recorder recorder;
        traverseShape(shape, recorder, 0);
        EXPECT_EQ(join(recorder.log), c.log) << c.type;
    }
}

TEST(ShapeTraversal, ChildrenInKeyOrderAndOnlyWhenAsked)
{
    FakeShape a(1), b(4), c(5);
    FakeShape list(9, {&a, &b});
    FakeShape mopp(10, {&list});
    FakeShape translate(11, {&c});
    FakeShape root(9, {&mopp, &translate});
    Recorder recorder;
    traverseShape(root, recorder, 0);
    EXPECT_EQ(join(recorder.log),
              "( collection ( bvtree shape10 ( collection ( convex shape1 ) ( convex shape4 ) ) ) "
              "( convex shape11 ( convex shape5 ) ) ) ");

    Recorder refusing;
    refusing.descend = false;
    traverseShape(root, refusing, 0);
    EXPECT_EQ(join(refusing.log), "( collection ) ");
}

TEST(ShapeTraversal, MeshTrianglesAreChildrenWithTheirKeys)
{
    Kit kit;
    const float v[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const int32_t t[2][3] = {{0, 1, 2}, {2, 1, 0}};
    Shape* simple = kit.system.createSimpleMesh({v, 3, t, 2});
    Recorder recorder;
    traverseShape(*simple, recorder, 0);
    EXPECT_EQ(join(recorder.log), "( ( triangle0 convex shape3 ) ( triangle1 convex shape3 ) ) ");
    simple->removeReference();
}

TEST(ShapeDumper, PrintsIndentedLines)
{
    Kit kit;
    Shape* s1 = kit.sphere(1.0f);
    Shape* s2 = kit.sphere(2.0f);
    s2->setUserData(7);
    Shape* children[2] = {s1, s2};
    Shape* list = kit.system.createList(children, nullptr, 2);
    FakeShape mopp(10, {list});
    mopp.setUserData(0xFFFFFFFFu);

    StringTextWriter out;
    ShapeDumper dumper(out);
    traverseShape(mopp, dumper, 0);
    EXPECT_STREQ(out.text(), "\tHK_SHAPE_MOPP userdata: 4294967295\r\n"
                             "\t\tHK_SHAPE_LIST #children: 2 userdata: 0\r\n"
                             "\t\t\tHK_SHAPE_SPHERE userdata: 0\r\n"
                             "\t\t\tHK_SHAPE_SPHERE userdata: 7\r\n");
    EXPECT_EQ(dumper.depth(), 0);

    const float v[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const int32_t t[2][3] = {{0, 1, 2}, {2, 1, 0}};
    Shape* simple = kit.system.createSimpleMesh({v, 3, t, 2});
    Shape* mesh = kit.system.createMesh({v, 3, t, 2});
    EXPECT_STREQ(ShapeDump(simple).text(), "Shape:\r\n"
                                           "\t\tHK_SHAPE_TRIANGLE userdata: 0\r\n"
                                           "\t\tHK_SHAPE_TRIANGLE userdata: 0\r\n");
    EXPECT_STREQ(ShapeDump(mesh).text(), "Shape:\r\n"
                                         "\tHK_SHAPE_EXTENDED_MESH #children: 2 userdata: 0\r\n"
                                         "\t\tHK_SHAPE_TRIANGLE userdata: 0\r\n"
                                         "\t\tHK_SHAPE_TRIANGLE userdata: 0\r\n");
    FakeShape empty(9);
    EXPECT_STREQ(ShapeDump(&empty).text(),
                 "Shape:\r\n\tHK_SHAPE_LIST #children: 0 userdata: 0\r\n");
    FakeShape unknown(30, {s1});
    EXPECT_STREQ(ShapeDump(&unknown).text(), "Shape:\r\n");
    EXPECT_STREQ(ShapeDump(nullptr).text(), "");

    for (Shape* s : {simple, mesh, list, s2, s1})
        s->removeReference();
}

TEST(ShapeDumper, RigidBodyDump)
{
    Kit kit;
    EXPECT_STREQ(RigidBodyDump(nullptr).text(), "Rigid Body is null!\r\n");
    Platform::Physics::World* world = kit.system.createWorld({});
    const float half[3] = {1, 1, 1};
    Shape* box = kit.system.createBox(half);
    Platform::Physics::BodyDescription desc;
    desc.shape = box;
    Platform::Physics::Body* body = world->createBody(desc);
    EXPECT_STREQ(RigidBodyDump(body).text(), "Rigid Body:\r\n\tHK_SHAPE_BOX userdata: 0\r\n");
    world->destroyBody(body);
    box->removeReference();
    world->removeReference();
}
