#include "Engine/Physics/World/WorldLog.h"

#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/tests/FakeShape.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace km;
using km::test::FakeShape;
using Platform::Physics::Body;
using Platform::Physics::MotionType;
using Platform::Physics::Shape;

namespace
{

class WorldLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setPhysicsKitBackEnd(&m_system));
        acquireHavokSystem(1);
    }
    void TearDown() override
    {
        clearBodies();
        for (Shape* shape : m_shapes)
            shape->removeReference();
        m_server.reset();
        m_client.reset();
        releaseHavokSystem();
        EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
    }
    void clearBodies()
    {
        for (auto& [world, body] : m_bodies)
        {
            world->removeBody(body);
            world->destroyBody(body);
        }
        m_bodies.clear();
    }
    HavokPhysicsManager& manager(int32_t realm)
    {
        PhysicsWorldCreateInfo info;
        info.realm = realm;
        auto& slot = realm == kServerRealm ? m_server : m_client;
        slot = std::make_unique<HavokPhysicsManager>(info, nullptr, nullptr);
        return *slot;
    }
    Shape* keep(Shape* shape)
    {
        m_shapes.push_back(shape);
        return shape;
    }
    Body* add(Platform::Physics::World* world, Shape* shape, MotionType motion, float mass = 1.0f)
    {
        Platform::Physics::BodyDescription description;
        description.shape = shape;
        description.motion = motion;
        description.mass = mass;
        Body* body = world->createBody(description);
        world->addBody(body);
        m_bodies.emplace_back(world, body);
        return body;
    }
    static std::string statistics(Platform::Physics::World* world)
    {
        StringTextWriter out;
        HavokPhysicsManager::writeWorldStatistics(world, out);
        return out.text();
    }
    static std::string readFile(const char* path)
    {
        Stream* file = getVirtualFileSystem().openFile(path);
        if (!file)
            return "<missing>";
        std::string text(static_cast<size_t>(file->size()), '\0');
        if (!text.empty())
            file->read(text.data(), text.size());
        delete file;
        return text;
    }

    Platform::Physics::ScriptedSystem m_system;
    std::unique_ptr<HavokPhysicsManager> m_server;
    std::unique_ptr<HavokPhysicsManager> m_client;
    std::vector<Shape*> m_shapes;
    std::vector<std::pair<Platform::Physics::World*, Body*>> m_bodies;
};

const char* const kServerLog = "Log for Server World\r\n"
                               "\r\n"
                               "RigidBodies: 3\r\n"
                               "Constraints: 1\r\n"
                               "Static RigidBodies: 1\r\n"
                               "Dynamic RigidBodies: 2\r\n"
                               "\r\n"
                               "Collision geometry information:\r\n"
                               "Triangles: 0\r\n"
                               "Convex Hulls: 0\r\n"
                               "Boxes: 1\r\n"
                               "Spheres: 2\r\n"
                               "Cylinders: 0\r\n"
                               "Capsules: 0\r\n";

} // namespace

TEST_F(WorldLogTest, ServerWorldLogByteForByte)
{
    MemoryFileSystem memory(&g_defaultAllocator);
    ScopedMount mount(getVirtualFileSystem(), "/temp", &memory);
    HavokPhysicsManager& server = manager(kServerRealm);
    Platform::Physics::World* world = server.getKitWorld();
    const float half[3] = {1, 1, 1};
    Shape* box = keep(m_system.createBox(half));
    Shape* spheres[2] = {keep(m_system.createSphere(1)), keep(m_system.createSphere(2))};
    Shape* list = keep(m_system.createList(spheres, nullptr, 2));
    Platform::Physics::HeightfieldDescription field;
    field.height = [](void*, int32_t, int32_t) { return 0.0f; };
    Shape* ground = keep(m_system.createHeightfield(field));
    Body* fixed = add(world, box, MotionType::Fixed);
    Body* crate = add(world, list, MotionType::BoxInertia, 5.0f);
    add(world, ground, MotionType::BoxInertia, 2.0f);
    Platform::Physics::ConstraintDescription joint;
    joint.a = crate;
    joint.b = fixed;
    Platform::Physics::Constraint* constraint = world->addConstraint(joint);
    ASSERT_NE(constraint, nullptr);

    ASSERT_TRUE(server.writeWorldLog(kClientPhysicsWorldLogPath));
    EXPECT_EQ(readFile(kClientPhysicsWorldLogPath), kServerLog);
    // No effect world on a server: the title and the empty line.
    ASSERT_TRUE(server.writeEffectWorldLog(kClientPhysicsEffectWorldLogPath));
    EXPECT_EQ(readFile(kClientPhysicsEffectWorldLogPath), "Log for Effect World\r\n\r\n");
    world->removeConstraint(constraint);
}

TEST_F(WorldLogTest, ClientLogsAndEmptyWorlds)
{
    MemoryFileSystem memory(&g_defaultAllocator);
    ScopedMount mount(getVirtualFileSystem(), "/temp", &memory);
    HavokPhysicsManager& client = manager(kClientRealm);
    ASSERT_NE(client.getEffectKitWorld(), nullptr);
    const std::string empty = "RigidBodies: 0\r\n"
                              "Constraints: 0\r\n"
                              "Static RigidBodies: 0\r\n"
                              "Dynamic RigidBodies: 0\r\n"
                              "\r\n"
                              "Collision geometry information:\r\n"
                              "Triangles: 0\r\n"
                              "Convex Hulls: 0\r\n"
                              "Boxes: 0\r\n"
                              "Spheres: 0\r\n"
                              "Cylinders: 0\r\n"
                              "Capsules: 0\r\n";
    ASSERT_TRUE(client.writeWorldLog(kClientPhysicsWorldLogPath));
    EXPECT_EQ(readFile(kClientPhysicsWorldLogPath), "Log for Client World\r\n\r\n" + empty);
    ASSERT_TRUE(client.writeEffectWorldLog(kClientPhysicsEffectWorldLogPath));
    EXPECT_EQ(readFile(kClientPhysicsEffectWorldLogPath), "Log for Effect World\r\n\r\n" + empty);
    EXPECT_EQ(statistics(nullptr), "");
    EXPECT_FALSE(client.writeWorldLog(nullptr));
}

TEST_F(WorldLogTest, WrappersAreWalkedAndMassDecidesDynamic)
{
    HavokPhysicsManager& server = manager(kServerRealm);
    Platform::Physics::World* world = server.getKitWorld();
    // A MOPP over an extended mesh of 100 triangles; a box under a convex translate; a capsule
    // and a cylinder in a list; a keyframed body counts as static.
    std::vector<float> vertices;
    std::vector<int32_t> triangles;
    for (int32_t i = 0; i < 102; ++i)
        vertices.insert(vertices.end(), {float(i), float(i % 2), 0.0f});
    for (int32_t t = 0; t < 100; ++t)
        triangles.insert(triangles.end(), {t, t + 1, t + 2});
    Shape* mesh =
        keep(m_system.createMesh({reinterpret_cast<const float(*)[3]>(vertices.data()), 102,
                                  reinterpret_cast<const int32_t(*)[3]>(triangles.data()), 100}));
    FakeShape mopp(10, {mesh});
    const float half[3] = {1, 1, 1};
    Shape* box = keep(m_system.createBox(half));
    FakeShape translate(11, {box});
    const float a[3] = {1, 0, 0}, b[3] = {-1, 0, 0};
    Shape* parts[2] = {keep(m_system.createCapsule(a, b, 0.5f)),
                       keep(m_system.createCylinder(a, b, 0.5f, 0.05f))};
    Shape* list = keep(m_system.createList(parts, nullptr, 2));
    add(world, &mopp, MotionType::Fixed);
    add(world, &translate, MotionType::Keyframed);
    add(world, list, MotionType::BoxInertia, 3.0f);
    EXPECT_EQ(statistics(world), "RigidBodies: 3\r\n"
                                 "Constraints: 0\r\n"
                                 "Static RigidBodies: 2\r\n"
                                 "Dynamic RigidBodies: 1\r\n"
                                 "\r\n"
                                 "Collision geometry information:\r\n"
                                 "Triangles: 100\r\n"
                                 "Convex Hulls: 0\r\n"
                                 "Boxes: 1\r\n"
                                 "Spheres: 0\r\n"
                                 "Cylinders: 1\r\n"
                                 "Capsules: 1\r\n");
    // The bodies go before the test's own shapes do.
    clearBodies();
}

TEST_F(WorldLogTest, KitMemoryStatisticsStayInTemp)
{
    MemoryFileSystem memory(&g_defaultAllocator);
    ScopedMount mount(getVirtualFileSystem(), "/temp", &memory);
    for (const char* bad : {"../escape.txt", "a/b.txt", "a\\b.txt", "..", "", "x..y"})
        EXPECT_FALSE(writeKitMemoryStatistics(bad)) << bad;
    EXPECT_FALSE(writeKitMemoryStatistics(nullptr));
    ASSERT_TRUE(writeKitMemoryStatistics("havokMemory.txt"));
    const std::string text = readFile("/temp/havokMemory.txt");
    EXPECT_EQ(text.rfind("Kit memory statistics\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Kit users: 1\r\n"), std::string::npos) << text;
}
