#include "Engine/Game/Blueprint/VehicleBlueprintSelection.h"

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
    for (const String& n : names)
        out.emplace_back(n.c_str());
    return out;
}

struct SelectionTest : ::testing::Test
{
    void SetUp() override
    {
        ExampleSequentialVehicleBlueprintSelector::resetSequence();
        const char* names[] = {"Ex/A", "Ex/B", "Ex/C"};
        for (int i = 0; i < 3; ++i)
        {
            examples[i].BundleName.assign(names[i]);
            examples[i].BlueprintName.assign((std::string("BP_") + names[i]).c_str());
            container.Items.pushBack({&examples[i], true, false});
        }
        fallback.BundleName.assign("Default/Car");
        container.Items.pushBack({&fallback, true, false});
        car.BundleName.assign("Cars/Coupe");
        car.CarInfoKey.CollectionKey = 10;
        kit.BundleName.assign("Cars/CoupeKit");
        kit.CarInfoKey.CollectionKey = 11;
        wheels.BundleName.assign("Parts/Wheels");
        wheels.CarInfoKey.CollectionKey = 20;
        spoiler.BundleName.assign("Parts/Spoiler");
        spoiler.CarInfoKey.CollectionKey = 21;
        vinyl.BundleName.assign("Parts/Vinyl");
        vinyl.CarInfoKey.CollectionKey = 22;
        for (auto* m : {&car, &kit, &wheels, &spoiler, &vinyl})
            container.Items.pushBack({m, true, false});
        variation.Key.CollectionKey = 30;
        variation.VehicleKey.CollectionKey = 10;
        variation.BodyKitVehicleKey.CollectionKey = 11;
        variation.SpoilerKey.CollectionKey = 21;
        variation.WheelsFrontKey.CollectionKey = 20;
        variation.WheelsRearKey.CollectionKey = 20; // the same bundle twice: listed once
        variation.VinylKey.CollectionKey = 22;
        variation.HoodKey.CollectionKey = 99; // no bundle: skipped
        // ExhaustKey and LiveryKey stay 0: unset, not the keyless default bundle
        variation.Dependencies.pushBack({0, 21});
        container.Variations.pushBack(&variation);
        containers[0] = &container;
        catalogue.setMetadataContainers(containers, 1);
        catalogue.rebuild();
    }

    ExampleVehicleBlueprintBundleMetadata examples[3];
    BlueprintBundleMetadata fallback;
    VehicleBlueprintBundleMetadata car, kit, wheels, spoiler, vinyl;
    VehicleBlueprintVariationMetadata variation;
    BlueprintBundleMetadataContainer container;
    const BlueprintBundleMetadataContainer* containers[1] = {};
    BlueprintBundleCatalogue catalogue{0};
};

TEST_F(SelectionTest, SelectorsShareTheSequence)
{
    ExampleSequentialVehicleBlueprintSelector first, second;
    std::vector<std::string> picked;
    for (int i = 0; i < 4; ++i)
    {
        auto& selector = i % 2 ? second : first;
        selector.select(&catalogue);
        picked.emplace_back(selector.getBundleName().c_str());
    }
    EXPECT_EQ(picked, (std::vector<std::string>{"Ex/A_BlueprintBundle", "Ex/B_BlueprintBundle",
                                                "Ex/C_BlueprintBundle", "Ex/A_BlueprintBundle"}));
    EXPECT_STREQ(first.getBlueprintName().c_str(), "BP_Ex/C");
    EXPECT_EQ(first.getSelectedObject(), nullptr);
}

TEST_F(SelectionTest, NothingFoundGivesEmptyNamesAndStillAdvances)
{
    BlueprintBundleCatalogue empty{0};
    ExampleSequentialVehicleBlueprintSelector selector;
    selector.select(&catalogue);
    selector.select(&empty);
    EXPECT_TRUE(selector.getBundleName().empty());
    EXPECT_TRUE(selector.getBlueprintName().empty());
    EXPECT_EQ(ExampleSequentialVehicleBlueprintSelector::sequence(), 2u);
    ExampleSequentialVehicleBlueprintFilter filter;
    EXPECT_STREQ(filter.getName(), "ExampleSequentialVehicleBlueprintFilter");
    EXPECT_FALSE(filter.accepts(static_cast<const BlueprintBundleMetadata*>(nullptr)));
    EXPECT_FALSE(filter.accepts(&car));
}

TEST_F(SelectionTest, VehicleMetadataLookups)
{
    EXPECT_EQ(findVehicleMetadataForKey(catalogue, 10), &car);
    EXPECT_EQ(findVehicleMetadata(catalogue, 30), &kit); // through the body kit key
    EXPECT_EQ(findVehicleMetadata(catalogue, 10), &car);
    // An unknown key: the first bundle without a key (examples are filed under 0 too).
    EXPECT_EQ(findVehicleMetadata(catalogue, 12345), &examples[0]);
    BlueprintBundleCatalogue empty{0};
    EXPECT_EQ(findVehicleMetadata(empty, 12345), nullptr);
}

TEST_F(SelectionTest, VariationBundlesInOrderEachOnce)
{
    qvstl::vector<String> out;
    out.push_back(String("stale", 5));
    collectVariationBundles(catalogue, variation, out, false);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"Parts/Spoiler_BlueprintBundle",
                                                    "Cars/CoupeKit_BlueprintBundle",
                                                    "Parts/Wheels_BlueprintBundle"}));
    collectVariationBundles(catalogue, variation, out, true);
    EXPECT_EQ(texts(out)[2], "Parts/Vinyl_BlueprintBundle");
    EXPECT_EQ(out.size(), 4u);

    collectVehicleBundles(catalogue, 30, out, false);
    EXPECT_EQ(out.size(), 3u);
    collectVehicleBundles(catalogue, 10, out, false);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"Cars/Coupe_BlueprintBundle"}));
}

} // namespace
} // namespace km
