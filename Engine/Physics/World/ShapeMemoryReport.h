// Memory reports of kit shapes and of whole physics data (systems with their bodies, phantoms
// and constraint instances): how many bytes each kit object occupies, as indented text.
//
// Invariant: a shape met a second time within one report (the visited set) prints an INSTANCE
// line and counts 0, so shared shapes are counted once. Sizes are the stored kit layout the
// report describes (the constants below), not the sizes of our own objects. The report is a
// diagnostic: nothing else depends on it.
#pragma once

#include "Engine/Core/Container/PointerSet.h"
#include "Engine/Core/IO/TextStreamWriter.h"

#include <cstdint>

namespace Platform::Physics
{
class Body;
class Shape;
} // namespace Platform::Physics

namespace km
{

// Own bytes of the kit objects, by kit shape type and object.
namespace ShapeMemorySize
{
constexpr uint32_t kSphere = 32;
constexpr uint32_t kCylinder = 96;
constexpr uint32_t kTriangle = 96;
constexpr uint32_t kBox = 48;
constexpr uint32_t kCapsule = 64;
constexpr uint32_t kConvexVertices = 112;
constexpr uint32_t kPlaneEquation = 16;
constexpr int32_t kCollection = 24;
constexpr int32_t kBvTree = 20;
constexpr int32_t kList = 112;
constexpr uint32_t kMopp = 64;
constexpr uint32_t kConvexTranslate = 48;
constexpr uint32_t kConvexTransform = 96;
constexpr uint32_t kExtendedMesh = 240; // printed, not counted
constexpr int32_t kExtendedMeshBase = 4;
constexpr uint32_t kShapesSubpart = 64;
constexpr uint32_t kTrianglesSubpart = 112;
constexpr uint32_t kTransform = 112;
constexpr uint32_t kCompressedMesh = 224;
constexpr int32_t kConvexList = 80;
constexpr uint32_t kBv = 28;
constexpr uint32_t kPlane = 64;
constexpr uint32_t kRigidBody = 544;
constexpr uint32_t kPhantom = 164;
constexpr uint32_t kConstraintInstance = 56;
constexpr uint32_t kPhysicsSystem = 68;
constexpr uint32_t kPhysicsData = 24;
} // namespace ShapeMemorySize

// Writes count tab characters (nothing for 0 or less).
void writeIndent(int32_t count, TextStreamWriter& out);

// Reports shape at depth (key: the shape key its parent reached it by, 0 at the top) and
// answers its total bytes.
int32_t writeShapeMemoryReport(const Platform::Physics::Shape* shape, uint32_t key, int32_t depth,
                               TextStreamWriter& out, PointerSet& visited);

// The total of a report of shape alone; the text is discarded.
int32_t computeShapeMemorySize(const Platform::Physics::Shape* shape);

// A kit physics system as the report sees it: names and objects side by side (a missing name
// array or null entry is an unnamed object).
struct PhysicsSystemReport
{
    const char* name = nullptr;
    Platform::Physics::Body* const* bodies = nullptr;
    const char* const* bodyNames = nullptr;
    int32_t bodyCount = 0;
    const Platform::Physics::Shape* const* phantomShapes = nullptr;
    const char* const* phantomNames = nullptr;
    int32_t phantomCount = 0;
    const char* const* constraintNames = nullptr;
    int32_t constraintCount = 0;
};

struct PhysicsDataReport
{
    const PhysicsSystemReport* systems = nullptr;
    int32_t systemCount = 0;
};

// The report of a whole physics data object into out; "physicsSystem is null!!" for null.
void writePhysicsDataMemoryReport(const PhysicsDataReport* data, StringTextWriter& out);

} // namespace km
