#include "Engine/Game/Realm/BlueprintPreloads.h"

#include "Engine/Game/Blueprint/BlueprintBundleCatalogue.h"
#include "Engine/Game/Blueprint/BlueprintBundleManager.h"
#include "Engine/Game/Level/LevelBundleLoader.h"
#include "Engine/Game/Level/tests/FakeBundleService.h"

#include <gtest/gtest.h>

namespace km
{
namespace
{

void noteOutcome(void* context, const char*, int32_t outcome)
{
    *static_cast<int32_t*>(context) = outcome;
}

TEST(BlueprintBundleManagerPreloads, ForwardsLoadsUnloadsAndWaitingLoads)
{
    test::FakeBundleService service;
    service.onSleep = [&service] { service.finishAll(); };
    BundleManager bundles{&service, nullptr};
    LevelBundleLoader loader{&bundles, 5, nullptr};
    BlueprintBundleCatalogue catalogue{0};
    BlueprintBundleManager manager{0, &loader, &catalogue, nullptr, nullptr};
    BlueprintBundleManagerPreloads preloads(manager);

    int32_t outcome = -1;
    preloads.requestLoad("BP/One", nullptr, &noteOutcome, &outcome);
    preloads.requestUnload("BP/One");
    uint32_t queued = 0;
    for (auto* node = manager.requests().front(); node; node = node->next)
        ++queued;
    EXPECT_EQ(queued, 2u);

    const char* empty[] = {"BP/Empty"};
    bundles.addEmptyBundles(1, empty);
    preloads.loadNow("BP/Empty", 2, 3, -1);
    EXPECT_EQ(manager.findEntry("BP/Empty", 2), nullptr);
    manager.reset();
}

} // namespace
} // namespace km
