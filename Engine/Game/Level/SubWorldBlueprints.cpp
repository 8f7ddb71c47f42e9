// Sub-world content for link bindings.
#include "Engine/Game/Level/SubWorldBlueprints.h"

#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Game/Level/LevelData.h"

namespace km
{

Blueprint* ResourceSubWorldBlueprints::findSubWorldBlueprint(const ReferenceObjectData* reference,
                                                             const EntityOwner* owner)
{
    if (!reference || !owner ||
        !reference->getType()->isKindOf(&SubWorldReferenceObjectData::s_typeInfo))
        return nullptr;
    const auto* subWorld = static_cast<const SubWorldReferenceObjectData*>(reference);
    const char* name = subWorld->m_bundleName.c_str();
    if (!name || !*name)
        return nullptr;
    ResourceManager* resources = m_resources ? m_resources : ResourceManager::instance();
    if (!resources)
        return nullptr;
    DataContainer* primary = resources->findPartitionPrimaryInstance(owner->compartment(), name);
    if (!primary || !primary->getType()->isKindOf(&SubWorldData::s_typeInfo))
        return nullptr;
    return static_cast<SubWorldData*>(primary);
}

void installSubWorldBlueprintSource()
{
    static ResourceSubWorldBlueprints s_source;
    setSubWorldBlueprintSource(&s_source);
}

} // namespace km
