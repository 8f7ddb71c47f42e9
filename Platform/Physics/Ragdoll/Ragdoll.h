// Ragdolls over the packfile's bodies and constraints: the preparation that orders a ragdoll's
// bodies parent first, the skeleton made from them and the ragdoll instance that holds bodies,
// constraints and skeleton together.
//
// A ragdoll is a tree: n bodies and n - 1 constraints, each joining a child body to its parent,
// every body but one (the root) the child of exactly one constraint. After preparation body 0 is
// the root, every parent comes before its children and constraint i joins body i + 1 to its
// parent. Anything else (a count that does not fit, a constraint naming a body outside the
// ragdoll or joining a body to itself, two constraints on one child, a cycle) is refused and
// nothing is changed. The pivots are in each body's own frame, so reordering changes no frame.
#pragma once

#include "Platform/Physics/Packfile/Packfile.h"

#include <cstdint>
#include <vector>

namespace Platform::Physics::Ragdoll
{

using Platform::Physics::Packfile::PackBody;
using Platform::Physics::Packfile::PackConstraintData;

// Reorders bodies and constraints in place as described above. False (both unchanged) when
// they are no ragdoll tree.
bool prepareRagdoll(PackBody** bodies, int32_t bodyCount, PackConstraintData** constraints,
                    int32_t constraintCount);

struct BonePose
{
    float translation[3];
    float rotation[4];
};

// Bones in body order: the parent of each bone (-1 for the root), its name (the body's name;
// "" when it has none) and its reference pose (the body's placement).
struct Skeleton
{
    int32_t boneCount = 0;
    std::vector<int16_t> parents;
    std::vector<const char*> boneNames;
    std::vector<BonePose> referencePose;

    // The index of the bone with exactly this name, or -1.
    int32_t findBone(const char* name) const;
};

// A skeleton for prepared bodies and constraints; null when they are no prepared tree.
Skeleton* createSkeleton(PackBody* const* bodies, int32_t bodyCount,
                         PackConstraintData* const* constraints, int32_t constraintCount);
void destroySkeleton(Skeleton* skeleton);

// The kit's collidable quality of a moving object.
constexpr uint8_t kQualityMoving = 4;

class RagdollInstance
{
public:
    RagdollInstance(PackBody* const* bodies, PackConstraintData* const* constraints,
                    Skeleton* skeleton);

    int32_t boneCount() const { return int32_t(m_bodies.size()); }
    PackBody* body(int32_t bone) const { return m_bodies[size_t(bone)]; }
    PackConstraintData* constraint(int32_t i) const { return m_constraints[size_t(i)]; }
    int32_t constraintCount() const { return int32_t(m_constraints.size()); }
    Skeleton* skeleton() const { return m_skeleton; }

    // Per-body simulation settings the bodies get when the ragdoll is put in a world.
    void setQuality(int32_t bone, uint8_t quality) { m_quality[size_t(bone)] = quality; }
    uint8_t quality(int32_t bone) const { return m_quality[size_t(bone)]; }
    void setMaxLinearVelocity(int32_t bone, float v) { m_maxLinearVelocity[size_t(bone)] = v; }
    float maxLinearVelocity(int32_t bone) const { return m_maxLinearVelocity[size_t(bone)]; }

private:
    std::vector<PackBody*> m_bodies;
    std::vector<PackConstraintData*> m_constraints;
    std::vector<uint8_t> m_quality;
    std::vector<float> m_maxLinearVelocity;
    Skeleton* m_skeleton;
};

} // namespace Platform::Physics::Ragdoll
