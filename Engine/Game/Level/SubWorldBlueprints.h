// How link bindings reach into a sub-level: a sub-world reference names its content by bundle
// rather than carrying a blueprint, and that content is the primary instance (a SubWorldData) of
// the partition of that name in the resource compartment of the owner its entity belongs to.
#pragma once

#include "Engine/Entity/LinkBinding.h"

namespace km
{

class ResourceManager;

class ResourceSubWorldBlueprints final : public SubWorldBlueprintSource
{
public:
    // Null: the process's resource manager at each question.
    explicit ResourceSubWorldBlueprints(ResourceManager* resources = nullptr)
        : m_resources(resources)
    {
    }
    // Null unless reference is a sub-world reference with a bundle name whose partition is
    // loaded in owner's compartment and holds a SubWorldData.
    Blueprint* findSubWorldBlueprint(const ReferenceObjectData* reference,
                                     const EntityOwner* owner) override;

private:
    ResourceManager* m_resources;
};

// Installs the process's source, bound to the process's resource manager, for link bindings
// (the level does this when it is made; calling it again changes nothing).
void installSubWorldBlueprintSource();

} // namespace km
