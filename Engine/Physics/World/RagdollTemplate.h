// Ragdoll templates: one ready ragdoll instance per ragdoll asset, built from the asset's
// RagdollResource on first request and kept in the level's cache, from which every ragdoll entity
// is cloned. A template refers to objects inside its resource's packfile, so that resource must
// stay loaded while the template is in use.
//
// Building refuses (null, nothing cached) a resource without physics data or systems, and a
// first system that is no ragdoll tree (bodies - 1 constraints, bodies in range, no cycle).
#pragma once

#include "Engine/Core/Container/Array.h"
#include "External/Qv/qvstl/HashMap.h"
#include "Platform/Physics/Ragdoll/Ragdoll.h"

#include <cstdint>

namespace km
{

class RagdollAsset;
class RagdollResource;

// The maximum linear velocity of ragdoll bodies: 100 km/h in m/s (0x41DE38E4).
constexpr float kRagdollMaxLinearVelocity = 27.777779f;
constexpr uint32_t kRagdollConstraintPriority = 3; // the kit's time-of-impact priority
constexpr float kRagdollLimitTau = 0.8f;
constexpr float kHingeLimitTau = 1.0f;
// Characters skipped at the start of a bone name for its short name ("r_Hips" -> "Hips").
constexpr uint32_t kBoneNamePrefixLength = 2;

struct BoneMaterialEntry
{
    uint32_t word;
    int32_t material; // 0: keep the default
};

class RagdollTemplate
{
public:
    RagdollTemplate() = default;
    ~RagdollTemplate();
    RagdollTemplate(const RagdollTemplate&) = delete;
    RagdollTemplate& operator=(const RagdollTemplate&) = delete;

    // Builds from a ragdoll resource; false (template left empty) when it is refused.
    bool build(RagdollResource* resource, int32_t materialWord);

    // boneMaterials[i] = entries[i].material for each non-zero material (entries past the bone
    // count are ignored); answers count.
    uint32_t setBoneMaterials(const BoneMaterialEntry* entries, uint32_t count);
    // Out of range: the first bone's material and "" (never a read past the tables).
    int32_t getBoneMaterial(uint32_t bone) const;
    const char* getBoneName(uint32_t bone) const;
    uint32_t boneCount() const { return m_boneNames.size(); }
    bool isTorsoBone(uint32_t bone) const
    {
        return bone < m_torsoBones.size() && m_torsoBones[bone];
    }

    Platform::Physics::Ragdoll::RagdollInstance* m_instance = nullptr;
    Platform::Physics::Ragdoll::Skeleton* m_skeleton = nullptr;
    Array<const char*> m_boneNames;
    Array<int32_t> m_boneMaterials;
    Array<uint8_t> m_torsoBones;
};

// Finds the loaded RagdollResource a ragdoll asset names (null when none is loaded).
using RagdollResourceResolver = RagdollResource* (*)(const RagdollAsset* asset, void* context);
// Through a resource reference in the calling thread's compartment.
RagdollResource* resolveRagdollResourceByName(const RagdollAsset* asset, void* context);

class RagdollTemplateCache
{
public:
    explicit RagdollTemplateCache(int32_t materialWord,
                                  RagdollResourceResolver resolver = &resolveRagdollResourceByName,
                                  void* resolverContext = nullptr)
        : m_materialWord(materialWord), m_resolver(resolver), m_resolverContext(resolverContext)
    {
    }
    ~RagdollTemplateCache() { clear(); }

    // The template of a ragdoll asset (key: the asset's address), built on the first request.
    // Null when the build is refused; a refused build is not cached.
    RagdollTemplate* getTemplate(uintptr_t key);
    RagdollTemplate* findTemplate(uintptr_t key) const;
    void clear();
    uint32_t size() const { return uint32_t(m_templates.size()); }

private:
    qvstl::hash_map<uintptr_t, RagdollTemplate*> m_templates;
    int32_t m_materialWord;
    RagdollResourceResolver m_resolver;
    void* m_resolverContext;
};

} // namespace km
