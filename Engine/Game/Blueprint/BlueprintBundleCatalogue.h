// The catalogue of a realm's blueprint bundles, built from the metadata containers: the
// metadata of a bundle name (letter case ignored, the first item of a name wins), the bundles
// filed under an attribute key (in registration order), the names in registration order (a name
// listed twice stays twice) and the variation records by key. Used on its realm's thread only.
#pragma once

#include "BlueprintBundleData.h"

#include "External/Qv/qvstl/Map.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class SuperBundleManager;

// Decides which bundles and variations a caller wants.
class BlueprintBundleFilter
{
public:
    virtual ~BlueprintBundleFilter() = default;
    virtual bool accepts(const BlueprintBundleMetadata* metadata) = 0;
    virtual bool accepts(const BlueprintVariationMetadata* variation) = 0;
};

// The bundle name of a metadata object: its BundleName followed by "_BlueprintBundle".
String blueprintBundleName(const BlueprintBundleMetadata& metadata);

class BlueprintBundleCatalogue
{
public:
    explicit BlueprintBundleCatalogue(int32_t realm) : m_realm(realm) {}
    virtual ~BlueprintBundleCatalogue() = default;
    BlueprintBundleCatalogue(const BlueprintBundleCatalogue&) = delete;
    BlueprintBundleCatalogue& operator=(const BlueprintBundleCatalogue&) = delete;

    virtual void initialise() {}
    virtual void shutdown() { clear(); }

    // The containers that rebuild and the mounts read (the game settings' MetadataContainers);
    // not owned.
    void setMetadataContainers(const BlueprintBundleMetadataContainer* const* containers,
                               uint32_t count);

    void clear();
    void rebuild();

    BlueprintBundleMetadata* findMetadata(const char* name) const;
    bool requiresChunkOnlyBundle(const char* name) const;
    void bundleNamesForKey(uint32_t key, qvstl::vector<String>& out) const;
    String firstBundleNameForKey(uint32_t key) const;
    void collectBundleNames(BlueprintBundleFilter& filter, qvstl::vector<String>& out) const;
    void collectVariations(BlueprintBundleFilter& filter,
                           qvstl::vector<BlueprintVariationMetadata*>& out) const;
    // The variation filed under the collection key, or null.
    BlueprintVariationMetadata* findVariation(uint32_t key) const;

    // Mounts (unmounts) the containers' super-bundles in array order; the super-bundle manager
    // counts the mounts, so a container shared by both realms stays until both let go.
    void mountContainerSuperBundles(SuperBundleManager& superBundles) const;
    void unmountContainerSuperBundles(SuperBundleManager& superBundles) const;

    int32_t realm() const { return m_realm; }
    const qvstl::vector<String>& names() const { return m_names; }

private:
    const BlueprintContainerItem* findItem(const char* name) const;

    int32_t m_realm;
    qvstl::map<uint32_t, const BlueprintContainerItem*> m_byName;
    qvstl::multimap<uint32_t, const BlueprintContainerItem*> m_byKey;
    qvstl::vector<String> m_names;
    qvstl::map<uint32_t, BlueprintVariationMetadata*> m_variations;
    const BlueprintBundleMetadataContainer* const* m_containers = nullptr;
    uint32_t m_containerCount = 0;
};

} // namespace km
