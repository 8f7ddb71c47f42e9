#include "Engine/Game/Blueprint/VehicleBlueprintSelection.h"

#include <atomic>
#include <cstring>

namespace km
{

namespace
{
std::atomic<uint32_t> s_sequence{0};

String copyOf(const CString& text)
{
    return String(text.c_str(), text.length());
}
} // namespace

bool ExampleSequentialVehicleBlueprintFilter::accepts(const BlueprintBundleMetadata* metadata)
{
    return dynamic_cast<const ExampleVehicleBlueprintBundleMetadata*>(metadata) != nullptr;
}

uint32_t ExampleSequentialVehicleBlueprintSelector::sequence()
{
    return s_sequence.load(std::memory_order_relaxed);
}

void ExampleSequentialVehicleBlueprintSelector::resetSequence()
{
    s_sequence.store(0, std::memory_order_relaxed);
}

void ExampleSequentialVehicleBlueprintSelector::select(const BlueprintBundleCatalogue* catalogue)
{
    ExampleSequentialVehicleBlueprintFilter filter;
    qvstl::vector<String> names;
    if (catalogue)
        catalogue->collectBundleNames(filter, names);
    const uint32_t sequence = s_sequence.fetch_add(1, std::memory_order_relaxed);
    if (names.empty())
    {
        m_bundleName.assign("", 0);
        m_blueprintName.assign("", 0);
        return;
    }
    const String& name = names[sequence % uint32_t(names.size())];
    m_bundleName.assign(name.c_str(), uint32_t(name.size()));
    const BlueprintBundleMetadata* metadata = catalogue->findMetadata(name.c_str());
    if (metadata)
        m_blueprintName = metadata->BlueprintName;
    else
        m_blueprintName.assign("", 0);
}

String ExampleSequentialVehicleBlueprintSelector::getBundleName() const
{
    return copyOf(m_bundleName);
}

String ExampleSequentialVehicleBlueprintSelector::getBlueprintName() const
{
    return copyOf(m_blueprintName);
}

VehicleBlueprintBundleMetadata* findVehicleMetadataForKey(const BlueprintBundleCatalogue& catalogue,
                                                          uint32_t key)
{
    const String name = catalogue.firstBundleNameForKey(key);
    if (name.empty())
        return nullptr;
    return dynamic_cast<VehicleBlueprintBundleMetadata*>(catalogue.findMetadata(name.c_str()));
}

namespace
{
uint32_t bodyKitOrVehicle(const VehicleBlueprintVariationMetadata& variation)
{
    return variation.BodyKitVehicleKey.CollectionKey != 0
               ? variation.BodyKitVehicleKey.CollectionKey
               : variation.VehicleKey.CollectionKey;
}
} // namespace

BlueprintBundleMetadata* findVehicleMetadata(const BlueprintBundleCatalogue& catalogue,
                                             uint32_t key)
{
    if (auto* variation =
            dynamic_cast<VehicleBlueprintVariationMetadata*>(catalogue.findVariation(key)))
        if (VehicleBlueprintBundleMetadata* found =
                findVehicleMetadataForKey(catalogue, bodyKitOrVehicle(*variation)))
            return found;
    if (VehicleBlueprintBundleMetadata* found = findVehicleMetadataForKey(catalogue, key))
        return found;
    const String fallback = catalogue.firstBundleNameForKey(0);
    return fallback.empty() ? nullptr : catalogue.findMetadata(fallback.c_str());
}

namespace
{
void addFirstBundleOfKey(const BlueprintBundleCatalogue& catalogue, uint32_t key,
                         qvstl::vector<String>& out)
{
    // An unset part (key 0) names no bundle: key 0 files the keyless bundles, which are no part
    // of the car.
    if (key == 0)
        return;
    String name = catalogue.firstBundleNameForKey(key);
    if (name.empty())
        return;
    for (const String& present : out)
        if (present.size() == name.size() && std::strcmp(present.c_str(), name.c_str()) == 0)
            return;
    out.push_back(name);
}
} // namespace

void collectVariationBundles(const BlueprintBundleCatalogue& catalogue,
                             const VehicleBlueprintVariationMetadata& variation,
                             qvstl::vector<String>& out, bool includeVinyl)
{
    out.clear();
    for (const AttribSysCollection& dependency : variation.Dependencies)
        addFirstBundleOfKey(catalogue, dependency.CollectionKey, out);
    const uint32_t keys[] = {
        bodyKitOrVehicle(variation),        variation.SpoilerKey.CollectionKey,
        variation.ExhaustKey.CollectionKey, variation.HoodKey.CollectionKey,
        variation.LiveryKey.CollectionKey,
    };
    for (uint32_t key : keys)
        addFirstBundleOfKey(catalogue, key, out);
    if (includeVinyl)
        addFirstBundleOfKey(catalogue, variation.VinylKey.CollectionKey, out);
    addFirstBundleOfKey(catalogue, variation.WheelsFrontKey.CollectionKey, out);
    addFirstBundleOfKey(catalogue, variation.WheelsRearKey.CollectionKey, out);
}

void collectVehicleBundles(const BlueprintBundleCatalogue& catalogue, uint32_t key,
                           qvstl::vector<String>& out, bool includeVinyl)
{
    out.clear();
    if (auto* variation =
            dynamic_cast<VehicleBlueprintVariationMetadata*>(catalogue.findVariation(key)))
    {
        collectVariationBundles(catalogue, *variation, out, includeVinyl);
        return;
    }
    if (BlueprintBundleMetadata* metadata = findVehicleMetadata(catalogue, key))
        out.push_back(blueprintBundleName(*metadata));
}

} // namespace km
