// Choosing and finding vehicle blueprint bundles: the selector interface a blueprint bundle
// selector entity runs, the example sequential vehicle selector with its filter, and lookups
// from an attribute collection key (car, body kit, variation) to vehicle metadata and to the
// bundles a car uses.
//
// The sequential selectors share one process-wide counter: every select advances it, also when
// nothing was found, so alternating selectors walk the candidates together.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Game/Blueprint/BlueprintBundleCatalogue.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class SpawnEntitySelector
{
public:
    virtual ~SpawnEntitySelector() = default;
    // Makes the choice among the catalogue's bundles (null: nothing to choose from).
    virtual void select(const BlueprintBundleCatalogue* catalogue) { (void)catalogue; }
    virtual String getBundleName() const { return String(); }
    virtual String getBlueprintName() const { return String(); }
    virtual void* getSelectedObject() const { return nullptr; }
};

// Accepts metadata of the example vehicle class (or a class derived from it), no variations.
class ExampleSequentialVehicleBlueprintFilter : public BlueprintBundleFilter
{
public:
    const char* getName() const { return "ExampleSequentialVehicleBlueprintFilter"; }
    bool accepts(const BlueprintBundleMetadata* metadata) override;
    bool accepts(const BlueprintVariationMetadata* variation) override
    {
        (void)variation;
        return false;
    }
};

class ExampleSequentialVehicleBlueprintSelector : public SpawnEntitySelector
{
public:
    void select(const BlueprintBundleCatalogue* catalogue) override;
    String getBundleName() const override;
    String getBlueprintName() const override;

    static uint32_t sequence();
    static void resetSequence();

private:
    CString m_bundleName;
    CString m_blueprintName;
};

// The vehicle metadata filed under key, or null (also when the first bundle of the key is not a
// vehicle's).
VehicleBlueprintBundleMetadata* findVehicleMetadataForKey(const BlueprintBundleCatalogue& catalogue,
                                                          uint32_t key);
// A variation key leads through its body-kit (else vehicle) key; then the key itself; else the
// first bundle filed without a key serves as the default (any class), or null.
BlueprintBundleMetadata* findVehicleMetadata(const BlueprintBundleCatalogue& catalogue,
                                             uint32_t key);
// The bundles a variation uses: its dependencies, then body kit (else vehicle), spoiler, exhaust,
// hood, livery, vinyl (with includeVinyl), front and rear wheels; unset keys (0) and empty names
// skipped, each name once.
void collectVariationBundles(const BlueprintBundleCatalogue& catalogue,
                             const VehicleBlueprintVariationMetadata& variation,
                             qvstl::vector<String>& out, bool includeVinyl);
// A variation key's bundles, else the bundle of the key's vehicle metadata.
void collectVehicleBundles(const BlueprintBundleCatalogue& catalogue, uint32_t key,
                           qvstl::vector<String>& out, bool includeVinyl);

} // namespace km
