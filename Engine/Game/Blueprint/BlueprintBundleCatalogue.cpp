#include "BlueprintBundleCatalogue.h"

#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/Text/TextUtil.h"

namespace km
{

String blueprintBundleName(const BlueprintBundleMetadata& metadata)
{
    String name(metadata.BundleName.c_str());
    name.append("_BlueprintBundle");
    return name;
}

void BlueprintBundleCatalogue::setMetadataContainers(
    const BlueprintBundleMetadataContainer* const* containers, uint32_t count)
{
    m_containers = containers;
    m_containerCount = containers != nullptr ? count : 0;
}

void BlueprintBundleCatalogue::clear()
{
    m_byName.clear();
    m_byKey.clear();
    m_names.clear();
    m_variations.clear();
}

void BlueprintBundleCatalogue::rebuild()
{
    clear();
    for (uint32_t c = 0; c < m_containerCount; ++c)
    {
        const BlueprintBundleMetadataContainer* container = m_containers[c];
        if (container == nullptr)
            continue;
        for (const BlueprintContainerItem& item : container->Items)
        {
            if (!item.IncludeInCatalog || item.Metadata == nullptr)
                continue;
            String name = blueprintBundleName(*item.Metadata);
            m_byName.insert({hashStringNoCase(name.c_str()), &item});
            m_byKey.insert({item.Metadata->getCatalogueKey(), &item});
            m_names.push_back(name);
        }
        for (BlueprintVariationMetadata* variation : container->Variations)
        {
            if (variation != nullptr)
                m_variations.insert({variation->Key.CollectionKey, variation});
        }
    }
}

const BlueprintContainerItem* BlueprintBundleCatalogue::findItem(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    auto found = m_byName.find(hashStringNoCase(name));
    return found != m_byName.end() ? found->second : nullptr;
}

BlueprintBundleMetadata* BlueprintBundleCatalogue::findMetadata(const char* name) const
{
    const BlueprintContainerItem* item = findItem(name);
    return item != nullptr ? item->Metadata : nullptr;
}

bool BlueprintBundleCatalogue::requiresChunkOnlyBundle(const char* name) const
{
    const BlueprintContainerItem* item = findItem(name);
    return item != nullptr && item->RequiresChunkOnlyBundle;
}

void BlueprintBundleCatalogue::bundleNamesForKey(uint32_t key, qvstl::vector<String>& out) const
{
    out.clear();
    auto range = m_byKey.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        out.push_back(blueprintBundleName(*it->second->Metadata));
}

String BlueprintBundleCatalogue::firstBundleNameForKey(uint32_t key) const
{
    qvstl::vector<String> names;
    bundleNamesForKey(key, names);
    for (const String& name : names)
    {
        if (!name.empty())
            return name;
    }
    return String();
}

void BlueprintBundleCatalogue::collectBundleNames(BlueprintBundleFilter& filter,
                                                  qvstl::vector<String>& out) const
{
    for (const String& name : m_names)
    {
        if (filter.accepts(findMetadata(name.c_str())))
            out.push_back(name);
    }
}

void BlueprintBundleCatalogue::collectVariations(
    BlueprintBundleFilter& filter, qvstl::vector<BlueprintVariationMetadata*>& out) const
{
    for (auto& entry : m_variations)
    {
        if (filter.accepts(entry.second))
            out.push_back(entry.second);
    }
}

BlueprintVariationMetadata* BlueprintBundleCatalogue::findVariation(uint32_t key) const
{
    auto found = m_variations.find(key);
    return found == m_variations.end() ? nullptr : found->second;
}

void BlueprintBundleCatalogue::mountContainerSuperBundles(SuperBundleManager& superBundles) const
{
    for (uint32_t c = 0; c < m_containerCount; ++c)
    {
        if (m_containers[c] != nullptr)
            superBundles.mount(m_containers[c]->SuperbundleName.c_str(), 0, 0);
    }
}

void BlueprintBundleCatalogue::unmountContainerSuperBundles(SuperBundleManager& superBundles) const
{
    for (uint32_t c = 0; c < m_containerCount; ++c)
    {
        if (m_containers[c] != nullptr)
            superBundles.unmount(m_containers[c]->SuperbundleName.c_str());
    }
}

} // namespace km
