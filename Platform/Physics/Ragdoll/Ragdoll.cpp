#include "Platform/Physics/Ragdoll/Ragdoll.h"

#include <cstring>

namespace Platform::Physics::Ragdoll
{

namespace
{

int32_t indexOf(PackBody* const* bodies, int32_t count, const PackBody* body)
{
    for (int32_t i = 0; i < count; ++i)
        if (bodies[i] == body)
            return i;
    return -1;
}

// parent[i] and the constraint joining body i to it (-1 for the root); false when no tree.
bool buildParents(PackBody* const* bodies, int32_t bodyCount,
                  PackConstraintData* const* constraints, int32_t constraintCount,
                  std::vector<int32_t>& parent, std::vector<int32_t>& joint)
{
    if (bodyCount <= 0 || constraintCount != bodyCount - 1)
        return false;
    parent.assign(size_t(bodyCount), -1);
    joint.assign(size_t(bodyCount), -1);
    for (int32_t c = 0; c < constraintCount; ++c)
    {
        if (!constraints[c])
            return false;
        const int32_t child = indexOf(bodies, bodyCount, constraints[c]->child.get());
        const int32_t up = indexOf(bodies, bodyCount, constraints[c]->parent.get());
        if (child < 0 || up < 0 || child == up || joint[size_t(child)] >= 0)
            return false;
        parent[size_t(child)] = up;
        joint[size_t(child)] = c;
    }
    // n - 1 distinct children leave one root; a walk up from any body must reach it.
    for (int32_t i = 0; i < bodyCount; ++i)
    {
        int32_t at = i;
        for (int32_t steps = 0; at >= 0 && steps <= bodyCount; ++steps)
            at = parent[size_t(at)];
        if (at >= 0)
            return false; // a cycle
    }
    return true;
}

} // namespace

bool prepareRagdoll(PackBody** bodies, int32_t bodyCount, PackConstraintData** constraints,
                    int32_t constraintCount)
{
    std::vector<int32_t> parent, joint;
    if (!buildParents(bodies, bodyCount, constraints, constraintCount, parent, joint))
        return false;
    // Breadth first from the root: parents before children.
    std::vector<int32_t> order;
    for (int32_t i = 0; i < bodyCount; ++i)
        if (parent[size_t(i)] < 0)
            order.push_back(i);
    for (size_t k = 0; k < order.size(); ++k)
        for (int32_t i = 0; i < bodyCount; ++i)
            if (parent[size_t(i)] == order[k])
                order.push_back(i);
    std::vector<PackBody*> newBodies;
    std::vector<PackConstraintData*> newConstraints;
    for (size_t k = 0; k < order.size(); ++k)
    {
        newBodies.push_back(bodies[order[k]]);
        if (k > 0)
            newConstraints.push_back(constraints[joint[size_t(order[k])]]);
    }
    std::memcpy(bodies, newBodies.data(), newBodies.size() * sizeof(PackBody*));
    if (!newConstraints.empty())
        std::memcpy(constraints, newConstraints.data(),
                    newConstraints.size() * sizeof(PackConstraintData*));
    return true;
}

int32_t Skeleton::findBone(const char* name) const
{
    for (int32_t i = 0; i < boneCount; ++i)
        if (std::strcmp(boneNames[size_t(i)], name) == 0)
            return i;
    return -1;
}

Skeleton* createSkeleton(PackBody* const* bodies, int32_t bodyCount,
                         PackConstraintData* const* constraints, int32_t constraintCount)
{
    std::vector<int32_t> parent, joint;
    if (!buildParents(bodies, bodyCount, constraints, constraintCount, parent, joint))
        return nullptr;
    for (int32_t i = 0; i < bodyCount; ++i)
        if (parent[size_t(i)] >= i)
            return nullptr; // not prepared: parents come first
    auto* skeleton = new Skeleton;
    skeleton->boneCount = bodyCount;
    for (int32_t i = 0; i < bodyCount; ++i)
    {
        skeleton->parents.push_back(int16_t(parent[size_t(i)]));
        const char* name = bodies[i]->name.get();
        skeleton->boneNames.push_back(name ? name : "");
        BonePose pose;
        std::memcpy(pose.translation, bodies[i]->position, sizeof(pose.translation));
        std::memcpy(pose.rotation, bodies[i]->rotation, sizeof(pose.rotation));
        skeleton->referencePose.push_back(pose);
    }
    return skeleton;
}

void destroySkeleton(Skeleton* skeleton)
{
    delete skeleton;
}

RagdollInstance::RagdollInstance(PackBody* const* bodies, PackConstraintData* const* constraints,
                                 Skeleton* skeleton)
    : m_bodies(bodies, bodies + skeleton->boneCount),
      m_constraints(constraints, constraints + (skeleton->boneCount - 1)),
      m_quality(size_t(skeleton->boneCount), 0),
      m_maxLinearVelocity(size_t(skeleton->boneCount), 200.0f), m_skeleton(skeleton)
{
}

} // namespace Platform::Physics::Ragdoll
