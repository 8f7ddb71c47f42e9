#include "Engine/Physics/World/RagdollTemplate.h"

#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/PhysicsResources.h"

#include <cstring>

namespace km
{

namespace pf = Platform::Physics::Packfile;
namespace rd = Platform::Physics::Ragdoll;

namespace
{

const char* const kTorsoBones[] = {"r_Hips", "r_Spine", "r_Spine1", "r_Spine2", "r_Spine3"};

// The short name: the prefix skipped, or the whole name when it is not longer than that.
const char* shortBoneName(const char* name)
{
    size_t length = 0;
    while (length < kBoneNamePrefixLength && name[length] != '\0')
        ++length;
    return length == kBoneNamePrefixLength ? name + kBoneNamePrefixLength : name;
}

} // namespace

RagdollResource* resolveRagdollResourceByName(const RagdollAsset* asset, void* context)
{
    (void)context;
    if (!asset)
        return nullptr;
    ResourceRef reference;
    reference.assignByName(int32_t(getThreadContextIndex()), asset->m_name.c_str());
    // The template keeps using the packfile's objects, which stay valid while the resource
    // stays loaded; the reference itself is given back here.
    return dynamic_cast<RagdollResource*>(reference.object());
}

RagdollTemplate::~RagdollTemplate()
{
    delete m_instance;
    rd::destroySkeleton(m_skeleton);
}

bool RagdollTemplate::build(RagdollResource* resource, int32_t materialWord)
{
    if (!resource || !resource->m_physicsData || resource->m_physicsData->systems.count == 0)
        return false;
    pf::PackSystem* system = resource->m_physicsData->systems.at(0);
    const uint32_t bodyCount = system->bodies.count;
    const uint32_t constraintCount = system->constraints.count;
    if (bodyCount == 0 || bodyCount > 0x7FFF)
        return false;

    acquireHavokThreadMemory();
    Array<pf::PackBody*> bodies;
    Array<pf::PackConstraintData*> constraints;
    for (uint32_t i = 0; i < bodyCount; ++i)
        bodies.pushBack(system->bodies.at(i));
    for (uint32_t i = 0; i < constraintCount; ++i)
        constraints.pushBack(system->constraints.at(i));
    const bool ok = rd::prepareRagdoll(bodies.data(), int32_t(bodyCount), constraints.data(),
                                       int32_t(constraintCount));
    if (ok)
    {
        m_skeleton = rd::createSkeleton(bodies.data(), int32_t(bodyCount), constraints.data(),
                                        int32_t(constraintCount));
        m_instance = new rd::RagdollInstance(bodies.data(), constraints.data(), m_skeleton);
        for (int32_t j = 0; j < m_instance->boneCount(); ++j)
        {
            m_instance->setQuality(j, rd::kQualityMoving);
            m_instance->setMaxLinearVelocity(j, kRagdollMaxLinearVelocity);
        }
        for (int32_t i = 0; i < m_instance->constraintCount(); ++i)
        {
            pf::PackConstraintData* c = m_instance->constraint(i);
            c->priority = kRagdollConstraintPriority;
            if (c->dataType == uint32_t(pf::ConstraintDataType::Ragdoll))
                c->tauFactors[0] = c->tauFactors[1] = c->tauFactors[2] = kRagdollLimitTau;
            else if (c->dataType == uint32_t(pf::ConstraintDataType::LimitedHinge))
                c->tauFactors[0] = kHingeLimitTau;
        }
        // A hit on a body's shape names its bone.
        for (int32_t j = 0; j < m_instance->boneCount(); ++j)
            if (pf::PackShape* shape = m_instance->body(j)->shape.get())
                shape->userData = uint32_t(j);
        m_torsoBones.resize(bodyCount, 0);
        for (const char* torso : kTorsoBones)
        {
            const int32_t bone = m_skeleton->findBone(torso);
            if (bone >= 0)
                m_torsoBones[uint32_t(bone)] = 1;
        }
        for (uint32_t j = 0; j < bodyCount; ++j)
            m_boneNames.pushBack(shortBoneName(m_skeleton->boneNames[j]));
        m_boneMaterials.resize(bodyCount, materialWord);
    }
    releaseHavokThreadMemory();
    return ok;
}

uint32_t RagdollTemplate::setBoneMaterials(const BoneMaterialEntry* entries, uint32_t count)
{
    for (uint32_t i = 0; i < count && i < m_boneMaterials.size(); ++i)
        if (entries[i].material != 0)
            m_boneMaterials[i] = entries[i].material;
    return count;
}

int32_t RagdollTemplate::getBoneMaterial(uint32_t bone) const
{
    if (m_boneMaterials.empty())
        return 0;
    return m_boneMaterials[bone < m_boneMaterials.size() ? bone : 0];
}

const char* RagdollTemplate::getBoneName(uint32_t bone) const
{
    return bone < m_boneNames.size() ? m_boneNames[bone] : "";
}

RagdollTemplate* RagdollTemplateCache::getTemplate(uintptr_t key)
{
    if (RagdollTemplate* found = findTemplate(key))
        return found;
    RagdollResource* resource =
        m_resolver(reinterpret_cast<const RagdollAsset*>(key), m_resolverContext);
    auto* made = new RagdollTemplate;
    if (!made->build(resource, m_materialWord))
    {
        delete made;
        return nullptr;
    }
    m_templates.insert({key, made});
    return made;
}

RagdollTemplate* RagdollTemplateCache::findTemplate(uintptr_t key) const
{
    auto it = m_templates.find(key);
    return it != m_templates.end() ? it->second : nullptr;
}

void RagdollTemplateCache::clear()
{
    for (auto& entry : m_templates)
        delete entry.second;
    m_templates.clear();
}

} // namespace km
