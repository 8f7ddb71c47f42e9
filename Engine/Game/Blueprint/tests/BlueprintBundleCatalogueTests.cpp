#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Game/Blueprint/BlueprintBundleCatalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km
{
namespace
{

std::vector<std::string> texts(const qvstl::vector<String>& names)
{
    std::vector<std::string> out;
    for (const String& name : names)
        out.emplace_back(name.c_str());
    return out;
}

struct AcceptAll : BlueprintBundleFilter
{
    bool accepts(const BlueprintBundleMetadata* metadata) override
    {
        seen.push_back(metadata);
        return true;
    }
    bool accepts(const BlueprintVariationMetadata* variation) override
    {
        return variation->Key.CollectionKey != 99;
    }
    std::vector<const BlueprintBundleMetadata*> seen;
};

struct RecordingSuperBundles : SuperBundleManager
{
    bool mount(const char* name, uint32_t value, uint32_t unused) override
    {
        calls.push_back("mount " + std::string(name) + " " + std::to_string(value) + " " +
                        std::to_string(unused));
        return true;
    }
    void unmount(const char* name) override { calls.push_back("unmount " + std::string(name)); }
    void registerSuperBundleName(const char*) override {}
    bool hasSuperBundleName(const char*) override { return false; }
    std::vector<std::string> calls;
};

struct CatalogueTest : ::testing::Test
{
    void SetUp() override
    {
        car.BundleName.assign("Cars/Hatch");
        car.CarInfoKey.CollectionKey = 7;
        carUpper.BundleName.assign("CARS/HATCH");
        carUpper.CarInfoKey.CollectionKey = 7;
        plain.BundleName.assign("Props/Cone");
        controllable.BundleName.assign("Ctl/Drone");
        hidden.BundleName.assign("Hidden/Thing");
        variation.BundleName.assign("Var/Red");
        variation.VariationKey.CollectionKey = 11;

        first.SuperbundleName.assign("Cars");
        first.Items.pushBack({&car, true, true});
        first.Items.pushBack({&hidden, false, false});
        first.Items.pushBack({&plain, true, false});
        v1.Key.CollectionKey = 5;
        v2.Key.CollectionKey = 3;
        v3.Key.CollectionKey = 5; // a second record of key 5: the first stays
        v4.Key.CollectionKey = 99;
        first.Variations.pushBack(&v1);
        first.Variations.pushBack(&v2);
        first.Variations.pushBack(&v3);
        first.Variations.pushBack(&v4);

        second.SuperbundleName.assign("Extras");
        second.Items.pushBack({&carUpper, true, false});
        second.Items.pushBack({&controllable, true, false});
        second.Items.pushBack({&variation, true, false});

        containers[0] = &first;
        containers[1] = &second;
        catalogue.setMetadataContainers(containers, 2);
        catalogue.rebuild();
    }

    VehicleBlueprintBundleMetadata car, carUpper;
    BlueprintBundleMetadata plain, hidden;
    BasicControllableBlueprintBundleMetadata controllable;
    VariationBlueprintBundleMetadata variation;
    BlueprintVariationMetadata v1, v2, v3, v4;
    BlueprintBundleMetadataContainer first, second;
    const BlueprintBundleMetadataContainer* containers[2] = {};
    BlueprintBundleCatalogue catalogue{0};
};

TEST_F(CatalogueTest, NamesInRegistrationOrderOnlyIncludedItems)
{
    EXPECT_EQ(texts(catalogue.names()),
              (std::vector<std::string>{"Cars/Hatch_BlueprintBundle", "Props/Cone_BlueprintBundle",
                                        "CARS/HATCH_BlueprintBundle", "Ctl/Drone_BlueprintBundle",
                                        "Var/Red_BlueprintBundle"}));
    EXPECT_EQ(catalogue.findMetadata("Hidden/Thing_BlueprintBundle"), nullptr);
    qvstl::vector<String> names;
    catalogue.bundleNamesForKey(0, names);
    for (const String& name : names)
        EXPECT_STRNE(name.c_str(), "Hidden/Thing_BlueprintBundle");
}

TEST_F(CatalogueTest, ByNameIgnoresCaseAndFirstWins)
{
    EXPECT_EQ(catalogue.findMetadata("cars/hatch_blueprintbundle"), &car);
    EXPECT_EQ(catalogue.findMetadata("CARS/HATCH_BlueprintBundle"), &car);
    EXPECT_TRUE(catalogue.requiresChunkOnlyBundle("CARS/HATCH_BLUEPRINTBUNDLE"));
    EXPECT_FALSE(catalogue.requiresChunkOnlyBundle("Props/Cone_BlueprintBundle"));
    EXPECT_FALSE(catalogue.requiresChunkOnlyBundle("unknown"));
    EXPECT_EQ(catalogue.findMetadata("unknown"), nullptr);
    EXPECT_EQ(catalogue.findMetadata(nullptr), nullptr);

    AcceptAll filter;
    qvstl::vector<String> out;
    catalogue.collectBundleNames(filter, out);
    EXPECT_EQ(out.size(), 5u);
    // Both spellings resolve to the first item's metadata.
    EXPECT_EQ(filter.seen[0], &car);
    EXPECT_EQ(filter.seen[2], &car);
}

TEST_F(CatalogueTest, KeysInRegistrationOrder)
{
    qvstl::vector<String> names;
    catalogue.bundleNamesForKey(7, names);
    EXPECT_EQ(texts(names), (std::vector<std::string>{"Cars/Hatch_BlueprintBundle",
                                                      "CARS/HATCH_BlueprintBundle"}));
    catalogue.bundleNamesForKey(0, names);
    EXPECT_EQ(texts(names), (std::vector<std::string>{"Props/Cone_BlueprintBundle",
                                                      "Ctl/Drone_BlueprintBundle"}));
    catalogue.bundleNamesForKey(11, names);
    EXPECT_EQ(texts(names), (std::vector<std::string>{"Var/Red_BlueprintBundle"}));
    catalogue.bundleNamesForKey(12345, names);
    EXPECT_TRUE(names.empty());
    EXPECT_STREQ(catalogue.firstBundleNameForKey(7).c_str(), "Cars/Hatch_BlueprintBundle");
    EXPECT_STREQ(catalogue.firstBundleNameForKey(12345).c_str(), "");
}

TEST_F(CatalogueTest, VariationsByCollectionKeyFirstWins)
{
    AcceptAll filter;
    qvstl::vector<BlueprintVariationMetadata*> out;
    catalogue.collectVariations(filter, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], &v2);
    EXPECT_EQ(out[1], &v1);
}

TEST_F(CatalogueTest, MountsInArrayOrder)
{
    RecordingSuperBundles superBundles;
    catalogue.mountContainerSuperBundles(superBundles);
    catalogue.unmountContainerSuperBundles(superBundles);
    EXPECT_EQ(superBundles.calls, (std::vector<std::string>{"mount Cars 0 0", "mount Extras 0 0",
                                                            "unmount Cars", "unmount Extras"}));
}

TEST_F(CatalogueTest, RebuildWithoutContainersLeavesItEmpty)
{
    catalogue.setMetadataContainers(nullptr, 0);
    catalogue.rebuild();
    EXPECT_TRUE(catalogue.names().empty());
    EXPECT_EQ(catalogue.findMetadata("Cars/Hatch_BlueprintBundle"), nullptr);
    catalogue.setMetadataContainers(containers, 2);
    catalogue.rebuild();
    catalogue.shutdown();
    EXPECT_TRUE(catalogue.names().empty());
}

} // namespace
} // namespace km
