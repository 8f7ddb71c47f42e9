// World statistics and world logs: counts of a kit world's bodies and constraints and of the
// collision primitives in their shapes, and the log files the client writes on request.
#include "Engine/Physics/World/WorldLog.h"
#include "Engine/Core/FileSystem/FileStreams.h"
#include "Engine/Core/IO/TextStreamWriter.h"
#include "Engine/Core/Text/TextBuffer.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/ShapeTraversal.h"

#include <cstring>

namespace km
{

bool WorldStatisticsVisitor::visitTriangle(const KitShape& shape, uint32_t key)
{
    (void)shape, (void)key;
    ++m_triangles;
    return true;
}

bool WorldStatisticsVisitor::visitSphere(const KitShape& shape)
{
    (void)shape;
    ++m_spheres;
    return true;
}

bool WorldStatisticsVisitor::visitCylinder(const KitShape& shape)
{
    (void)shape;
    ++m_cylinders;
    return true;
}

bool WorldStatisticsVisitor::visitConvexVertices(const KitShape& shape)
{
    (void)shape;
    ++m_convexHulls;
    return true;
}

bool WorldStatisticsVisitor::visitCapsule(const KitShape& shape)
{
    (void)shape;
    ++m_capsules;
    return true;
}

bool WorldStatisticsVisitor::visitBox(const KitShape& shape)
{
    (void)shape;
    ++m_boxes;
    return true;
}

void HavokPhysicsManager::writeWorldStatistics(Platform::Physics::World* world,
                                               TextStreamWriter& out)
{
    if (!world)
        return;
    const int32_t bodies = world->bodyCount();
    out.write("RigidBodies: ").writeInt(bodies).endLine();
    out.write("Constraints: ").writeInt(world->statistics().constraints).endLine();
    WorldStatisticsVisitor visitor;
    uint32_t statics = 0;
    uint32_t dynamics = 0;
    for (int32_t i = 0; i < bodies; ++i)
    {
        const Platform::Physics::Body* body = world->addedBody(i);
        if (!body)
            continue;
        // A fixed or keyframed body has no mass of its own in the kit.
        const bool moving = body->motionType() == Platform::Physics::MotionType::BoxInertia;
        if (moving && body->mass() > 0.0f)
            ++dynamics;
        else
            ++statics;
        if (const KitShape* shape = body->shape())
            traverseShape(*shape, visitor, 0);
    }
    out.write("Static RigidBodies: ").writeUInt(statics).endLine();
    out.write("Dynamic RigidBodies: ").writeUInt(dynamics).endLine();
    out.endLine();
    out.write("Collision geometry information:").endLine();
    out.write("Triangles: ").writeInt(visitor.m_triangles).endLine();
    out.write("Convex Hulls: ").writeInt(visitor.m_convexHulls).endLine();
    out.write("Boxes: ").writeInt(visitor.m_boxes).endLine();
    out.write("Spheres: ").writeInt(visitor.m_spheres).endLine();
    out.write("Cylinders: ").writeInt(visitor.m_cylinders).endLine();
    out.write("Capsules: ").writeInt(visitor.m_capsules).endLine();
}

namespace
{

bool writeLog(const char* path, const char* title, Platform::Physics::World* world)
{
    FileOutBuffer file;
    // Write, replacing an old file, flush not forced to disk.
    if (!path || !file.open(path, false, true))
        return false;
    TextStreamWriter out(&file);
    out.write("Log for ").write(title).endLine().endLine();
    HavokPhysicsManager::writeWorldStatistics(world, out);
    out.flush();
    file.flush();
    return true;
}

} // namespace

bool HavokPhysicsManager::writeWorldLog(const char* path)
{
    return writeLog(path, getRealm() == kServerRealm ? "Server World" : "Client World",
                    getKitWorld());
}

bool HavokPhysicsManager::writeEffectWorldLog(const char* path)
{
    return writeLog(path, "Effect World", getEffectKitWorld());
}

bool writeKitMemoryStatistics(const char* name)
{
    // The name comes from a caller: it must stay one file inside "/temp/".
    if (!name || !*name || std::strstr(name, "..") || std::strchr(name, '/') ||
        std::strchr(name, '\\'))
        return false;
    GrowableTextBuffer<128> path;
    path << "/temp/" << name;
    FileOutBuffer file;
    if (!file.open(path.c_str(), false, true))
        return false;
    // The kit's memory system is the engine's kit allocator: its statistics words and the kit's
    // user count.
    int32_t words[4] = {};
    g_havokAllocator.getMemoryStatistics(words);
    const HavokKitState state = havokKitState();
    TextStreamWriter out(&file);
    out.write("Kit memory statistics").endLine();
    out.write("In use: ").writeInt(words[0]).endLine();
    out.write("Peak in use: ").writeInt(words[2]).endLine();
    out.write("Kit users: ").writeInt(state.userCount).endLine();
    out.write("Spare thread memory blocks: ").writeInt(state.pooledBlocks).endLine();
    out.flush();
    file.flush();
    return true;
}

} // namespace km
