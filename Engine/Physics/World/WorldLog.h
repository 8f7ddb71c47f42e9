// The counting visitor of the world statistics: triangles, convex hulls, boxes, spheres,
// cylinders and capsules met in a walk; every container is descended into and every other
// family (convex wrappers, height fields, planes) is visited but counted nowhere.
#pragma once

#include "Engine/Physics/World/ShapeTraversal.h"

#include <cstdint>

namespace km
{

// The file names the client writes its world logs to.
constexpr const char* kClientPhysicsWorldLogPath = "/temp/ClientPhysicsWorldInfo.txt";
constexpr const char* kClientPhysicsEffectWorldLogPath = "/temp/ClientPhysicsEffectWorldInfo.txt";

class WorldStatisticsVisitor : public ShapeVisitor
{
public:
    bool visitTriangle(const KitShape& shape, uint32_t key) override;
    bool visitSphere(const KitShape& shape) override;
    bool visitCylinder(const KitShape& shape) override;
    bool visitConvexVertices(const KitShape& shape) override;
    bool visitCapsule(const KitShape& shape) override;
    bool visitBox(const KitShape& shape) override;
    bool visitShape(const KitShape& shape) override
    {
        (void)shape;
        return true;
    }
    void enter() override {}
    void leave() override {}

    int32_t m_triangles = 0;
    int32_t m_convexHulls = 0;
    int32_t m_boxes = 0;
    int32_t m_spheres = 0;
    int32_t m_cylinders = 0;
    int32_t m_capsules = 0;
};

// The kit memory report under "/temp/<name>"; refuses a name that is empty or holds "..", "/"
// or "\" (it must stay a file in "/temp/"). True when the file was written.
bool writeKitMemoryStatistics(const char* name);

} // namespace km
