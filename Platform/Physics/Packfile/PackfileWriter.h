// The writer of physics asset packfiles (Packfile.h): the content tool and the tests describe
// shapes, bodies, constraints and systems by index and get the packfile bytes and its fix-up
// tables. Section 0 holds the objects and their pointer arrays (local fix-ups), section 1 the
// names (reached through global fix-ups).
#pragma once

#include "Platform/Physics/Packfile/Packfile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Physics::Packfile
{

struct ShapeDesc
{
    uint32_t shapeType = 1; // 1 sphere (params[0] radius), 4 box (params half extents)
    float params[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    uint32_t userData = 0;
};

struct BodyDesc
{
    int32_t shape = -1; // index of a shape, -1 none
    float mass = 1.0f;
    float friction = 0.5f;
    float restitution = 0.4f;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t motionType = 1;
    std::string name;
};

struct ConstraintDesc
{
    ConstraintDataType dataType = ConstraintDataType::Ragdoll;
    int32_t child = -1; // body indices, -1 none
    int32_t parent = -1;
    float pivotChild[3] = {0.0f, 0.0f, 0.0f};
    float pivotParent[3] = {0.0f, 0.0f, 0.0f};
    float axis[3] = {1.0f, 0.0f, 0.0f};
    float minAngle = 0.0f;
    float maxAngle = 0.0f;
    float coneAngle = 0.0f;
    float twistAngle = 0.0f;
    float tauFactors[3] = {0.6f, 0.6f, 0.6f};
    uint32_t priority = 1;
};

struct SystemDesc
{
    std::vector<int32_t> bodies;
    std::vector<int32_t> constraints;
    std::string name;
};

struct PackfileBytes
{
    std::vector<uint8_t> packfile;
    std::vector<uint8_t> localFixups;
    std::vector<uint8_t> globalFixups;
    // Local then global: the fix-up tables as a loader takes them apart from the packfile.
    std::vector<uint8_t> fixups() const;
};

class PackfileWriter
{
public:
    int32_t addShape(const ShapeDesc& shape);
    int32_t addBody(const BodyDesc& body);
    int32_t addConstraint(const ConstraintDesc& constraint);
    int32_t addSystem(const SystemDesc& system);

    // The root: a container of shapes and constraints (a physics asset) ...
    void setContainerRoot(std::vector<int32_t> shapes, std::vector<int32_t> constraints);
    // ... or physics data of systems (a ragdoll).
    void setPhysicsDataRoot(std::vector<int32_t> systems);

    // False when an index names nothing or no root is set. With appendFixups the fix-up tables
    // follow the sections inside the packfile (and the returned tables are empty).
    bool write(PackfileBytes& out, bool appendFixups) const;

private:
    std::vector<ShapeDesc> m_shapes;
    std::vector<BodyDesc> m_bodies;
    std::vector<ConstraintDesc> m_constraints;
    std::vector<SystemDesc> m_systems;
    std::vector<int32_t> m_rootFirst, m_rootSecond;
    ObjectKind m_rootKind = ObjectKind::Shape; // unset
};

} // namespace Platform::Physics::Packfile
