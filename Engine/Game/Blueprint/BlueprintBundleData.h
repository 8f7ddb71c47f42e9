// The data that describes blueprint bundles: metadata containers naming a super-bundle, the
// bundles it holds (one metadata object per bundle) and variation records. Field names are the
// data's own. The objects are owned by the partitions they were read from; these are plain
// records until generated reflection code describes them.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"

#include <cstdint>

namespace km
{

struct AttribSysCollection
{
    uint32_t ClassKey = 0;
    uint32_t CollectionKey = 0;
};

class BlueprintBundleMetadata
{
public:
    virtual ~BlueprintBundleMetadata() = default;
    // The attribute key the catalogue files this bundle under; 0 when the bundle has none.
    virtual uint32_t getCatalogueKey() const { return 0; }

    CString BundleName;
    CString BlueprintName;
};

enum ExampleVehicleType : int32_t
{
    ExampleVehicleType_Small = 0,
    ExampleVehicleType_Medium = 1,
    ExampleVehicleType_Large = 2,
};

class ExampleVehicleBlueprintBundleMetadata : public BlueprintBundleMetadata
{
public:
    // The data's field name: ExampleVehicleType.
    enum ExampleVehicleType ExampleVehicleType = ExampleVehicleType_Small;
};

class VehicleBlueprintBundleMetadata : public BlueprintBundleMetadata
{
public:
    uint32_t getCatalogueKey() const override { return CarInfoKey.CollectionKey; }
    AttribSysCollection CarInfoKey;
};

class VariationBlueprintBundleMetadata : public BlueprintBundleMetadata
{
public:
    uint32_t getCatalogueKey() const override { return VariationKey.CollectionKey; }
    AttribSysCollection VariationKey;
};

class BasicControllableBlueprintBundleMetadata : public BlueprintBundleMetadata
{
};
class RaceStartNISBlueprintBundleMetadata : public BlueprintBundleMetadata
{
};
class RaceEndNISBlueprintBundleMetadata : public BlueprintBundleMetadata
{
};

struct BlueprintContainerItem
{
    BlueprintBundleMetadata* Metadata = nullptr;
    bool IncludeInCatalog = false;
    bool RequiresChunkOnlyBundle = false;
};

class BlueprintVariationMetadata
{
public:
    virtual ~BlueprintVariationMetadata() = default;
    AttribSysCollection Key;
};

class VehicleBlueprintVariationMetadata : public BlueprintVariationMetadata
{
public:
    AttribSysCollection VehicleKey, BodyKitVehicleKey, BodyKitKey, SpoilerKey, ExhaustKey, HoodKey,
        WheelsFrontKey, WheelsRearKey, LiveryKey, VinylKey, CarTuningKey;
    Array<AttribSysCollection> Dependencies;
};

struct BlueprintBundleMetadataContainer
{
    CString SuperbundleName;
    Array<BlueprintContainerItem> Items;
    Array<BlueprintVariationMetadata*> Variations;
};

} // namespace km
