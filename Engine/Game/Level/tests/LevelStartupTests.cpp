#include "LevelFakes.h"

#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Game/Level/LevelStartup.h"
#include "Engine/Game/Level/LoadProgress.h"
#include "Engine/Render/Mesh/MeshManager.h"
#include "Engine/Render/Texture/TextureManager.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace km
{
namespace
{

class CountingSuperBundles final : public SuperBundleManager
{
public:
    bool mount(const char* name, uint32_t, uint32_t) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        ++counts[name];
        log.push_back(std::string("+") + name);
        return true;
    }
    void unmount(const char* name) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (counts[name] > 0)
            --counts[name];
        log.push_back(std::string("-") + name);
    }
    void registerSuperBundleName(const char*) override {}
    bool hasSuperBundleName(const char*) override { return true; }
    std::map<std::string, int> counts;
    std::vector<std::string> log;
    std::mutex mutex;
};

class RecordingBundles final : public LevelBundleRequests
{
public:
    bool loadAndWait(const char* const* names, uint32_t count, uint32_t compartment) override
    {
        for (uint32_t i = 0; i < count; ++i)
            loads.emplace_back(names[i]);
        lastCompartment = compartment;
        if (quitDuringWait)
            g_quitFlag.store(1);
        return succeed;
    }
    std::vector<std::string> loads;
    uint32_t lastCompartment = 0;
    bool succeed = true;
    bool quitDuringWait = false;
};

// Refuses a given number of times, then accepts; can raise the quit flag after some refusals.
struct PoolScript
{
    int refusals = 0;
    int tries = 0;
    int quitAfter = 0;
    int dumps = 0;
    bool dumpAsked = false;
    std::vector<uint64_t> sizes;
    void (*callback)() = nullptr;

    bool tryRecreate(uint64_t bytes)
    {
        sizes.push_back(bytes);
        ++tries;
        if (quitAfter > 0 && tries >= quitAfter)
            g_quitFlag.store(1);
        if (refusals > 0)
        {
            --refusals;
            return false;
        }
        return true;
    }
};

class RefusingTexturePool final : public TextureStreamingManager, public PoolScript
{
public:
    bool hasPendingWork() const override { return false; }
    void update(const TextureStreamingRecord&) override {}
    bool recreatePool(uint64_t bytes) override { return tryRecreate(bytes); }
    void setForceLoadNotFitCallback(void (*cb)()) override { callback = cb; }
    bool dumpsPoolOnForceLoadNotFitting() const override { return dumpAsked; }
    void dumpPool() override { ++dumps; }
};

class RefusingMeshPool final : public MeshStreamingManager, public PoolScript
{
public:
    bool hasPending() const override { return false; }
    bool isBusy() const override { return false; }
    uint32_t requestCount() const override { return 0; }
    Qv::Jobs::JobInstanceHandle frameJob() override { return {}; }
    Qv::Jobs::JobInstanceHandle currentJob() const override { return {}; }
    Qv::Jobs::JobInstanceHandle startStreamingJob(const Qv::Jobs::JobInstanceHandle&) override
    {
        return {};
    }
    bool recreatePool(uint64_t bytes) override { return tryRecreate(bytes); }
    void setForceLoadNotFitCallback(void (*cb)()) override { callback = cb; }
    bool dumpsPoolOnForceLoadNotFitting() const override { return dumpAsked; }
    void dumpPool() override { ++dumps; }
};

class RecordingTerrain final : public TerrainLevelState
{
public:
    void resetLevelState() override { ++resets; }
    void recreateLevelAllocators() override { ++allocators; }
    int resets = 0, allocators = 0;
};

class LevelStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        resetMountedSuperBundles();
        services.superBundles = &superBundles;
        services.bundles = &bundles;
        services.retrySleepMs = 0;
        setLevelStartupServices(&services);
    }
    void TearDown() override
    {
        setLevelStartupServices(nullptr);
        resetMountedSuperBundles();
        g_quitFlag.store(0);
        for (DataContainer* d : objects)
            d->release();
    }
    LevelDescriptionAsset* entry(const char* name, bool freeStreaming, bool terrain)
    {
        auto* e = test::makeLevelData<LevelDescriptionAsset>();
        objects.push_back(e);
        e->m_levelName.assign(name);
        e->m_freeStreamingEnableWin32 = freeStreaming;
        e->m_isTerrainLevel = terrain;
        return e;
    }
    void installReport(std::vector<LevelDescriptionAsset*> entries)
    {
        auto* report = test::makeLevelData<LevelReportingAsset>();
        objects.push_back(report);
        for (LevelDescriptionAsset* e : entries)
            report->m_builtLevels.pushBack(e);
        finder.partitions[{0, "LevelListReport"}] = report;
    }

    CountingSuperBundles superBundles;
    RecordingBundles bundles;
    LevelStartupServices services;
    test::MapPartitionFinder finder;
    std::vector<DataContainer*> objects;
};

TEST_F(LevelStartupTest, SameLevelTwiceMountsOncePerRealmAndSwitchingUnmountsThePair)
{
    test::TestLevel client(0);
    client.setup().Name.assign("Levels/A");
    ASSERT_TRUE(client.mountSuperBundle(nullptr, false, false));
    ASSERT_TRUE(client.mountSuperBundle(nullptr, false, false));
    EXPECT_EQ(superBundles.counts["Levels/A"], 1);
    EXPECT_EQ(superBundles.counts["Levels/A_Terrain"], 1);
    EXPECT_EQ(superBundles.counts["UI"], 1);

    client.setup().Name.assign("Levels/B");
    superBundles.log.clear();
    ASSERT_TRUE(client.mountSuperBundle(nullptr, false, false));
    EXPECT_EQ(superBundles.log, (std::vector<std::string>{"-Levels/A", "-Levels/A_Terrain",
                                                          "+Levels/B", "+Levels/B_Terrain"}));
    EXPECT_EQ(superBundles.counts["Levels/A"], 0);
    EXPECT_EQ(superBundles.counts["Levels/B"], 1);
}

TEST_F(LevelStartupTest, RealmsKeepTheirOwnMounts)
{
    test::TestLevel client(0);
    test::TestLevel server(1);
    client.setup().Name.assign("Levels/A");
    server.setup().Name.assign("Levels/A");
    ASSERT_TRUE(client.mountSuperBundle(nullptr, false, false));
    ASSERT_TRUE(server.mountSuperBundle(nullptr, false, true));
    EXPECT_EQ(superBundles.counts["Levels/A"], 2);
    EXPECT_EQ(superBundles.counts["UI"], 1);
    server.setup().Name.assign("Levels/B");
    ASSERT_TRUE(server.mountSuperBundle(nullptr, false, true));
    // The server's switch leaves the client's mount of A alone.
    EXPECT_EQ(superBundles.counts["Levels/A"], 1);
    EXPECT_EQ(superBundles.counts["Levels/A_Terrain"], 1);
    EXPECT_STREQ(mountedLevelNameOf(0).c_str(), "Levels/A");
    EXPECT_STREQ(mountedLevelNameOf(1).c_str(), "Levels/B");
}

TEST_F(LevelStartupTest, ClientAndServerLoadsMountConcurrentlyWithoutLosingCounts)
{
    auto run = [](uint32_t realm, const char* first, const char* second)
    {
        test::TestLevel level(realm);
        for (int i = 0; i < 200; ++i)
        {
            level.setup().Name.assign(i % 2 ? second : first);
            level.mountSuperBundle(nullptr, false, true);
        }
    };
    std::thread client(run, 0u, "Levels/A", "Levels/B");
    std::thread server(run, 1u, "Levels/C", "Levels/D");
    client.join();
    server.join();
    EXPECT_EQ(superBundles.counts["Levels/A"], 0);
    EXPECT_EQ(superBundles.counts["Levels/B"], 1);
    EXPECT_EQ(superBundles.counts["Levels/C"], 0);
    EXPECT_EQ(superBundles.counts["Levels/D"], 1);
    EXPECT_EQ(superBundles.counts["Levels/D_Terrain"], 1);
}

TEST_F(LevelStartupTest, LoadsTheLevelBundleReportsShadersAndLooksTheRootUp)
{
    struct Case
    {
        bool loadBundles;
        bool shaderSystem;
        size_t loads;
        size_t shaderDbs;
        bool shadersReported;
    } cases[] = {
        {true, true, 1, 1, true},
        {true, false, 1, 0, false},
        {false, true, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        bundles.loads.clear();
        services.hasShaderSystem = c.shaderSystem;
        test::TestLevel level(0);
        level.setPartitionFinder(&finder);
        level.setup().Name.assign("Levels/A");
        auto* root = test::makeLevelData<LevelData>();
        objects.push_back(root);
        finder.partitions[{3, "Levels/A"}] = root;
        LoadProgress progress;
        ASSERT_TRUE(level.mountSuperBundle(&progress, c.loadBundles, false));
        EXPECT_EQ(bundles.loads.size(), c.loads);
        if (c.loads)
        {
            EXPECT_EQ(bundles.lastCompartment, 3u);
        }
        EXPECT_EQ(level.shaderDatabases().size(), c.shaderDbs);
        EXPECT_EQ(std::string(progress.stepText().c_str()) == "Loading shaders", c.shadersReported);
        EXPECT_EQ(level.rootData(), root);
    }
}

TEST_F(LevelStartupTest, FailedLoadOrQuitAnswersFalseBeforeTheRoot)
{
    test::TestLevel level(0);
    level.setPartitionFinder(&finder);
    level.setup().Name.assign("Levels/A");
    auto* root = test::makeLevelData<LevelData>();
    objects.push_back(root);
    finder.partitions[{3, "Levels/A"}] = root;
    bundles.succeed = false;
    EXPECT_FALSE(level.mountSuperBundle(nullptr, true, false));
    EXPECT_EQ(level.rootData(), nullptr);
    bundles.succeed = true;
    bundles.quitDuringWait = true;
    EXPECT_FALSE(level.mountSuperBundle(nullptr, true, false));
    EXPECT_EQ(level.rootData(), nullptr);
}

TEST_F(LevelStartupTest, StreamingModeFromTheLastMatchingEntryOrForced)
{
    struct Case
    {
        std::vector<std::pair<bool, bool>> entries; // free streaming, terrain (for "levels/a")
        bool force;
        bool expectFree;
        int expectAllocators;
    } cases[] = {
        {{}, false, true, 0},
        {{{false, false}}, false, false, 0},
        {{{false, true}, {true, false}}, false, true, 0},
        {{{true, false}, {false, true}}, false, false, 1},
        {{{false, false}}, true, true, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<LevelDescriptionAsset*> entries;
        entries.push_back(entry("Levels/Other", false, true));
        for (auto [free, terrain] : c.entries)
            entries.push_back(entry("levels/a", free, terrain));
        installReport(entries);
        RefusingTexturePool texture;
        RefusingMeshPool mesh;
        RecordingTerrain terrain;
        TextureStreamingSettings textureSettings;
        MeshStreamingSettings meshSettings;
        services.texturePool = &texture;
        services.meshPool = &mesh;
        services.terrain = &terrain;
        services.textureSettings = &textureSettings;
        services.meshSettings = &meshSettings;
        services.forceFreeStreaming = c.force;
        test::TestLevel level(0);
        level.setPartitionFinder(&finder);
        level.setup().Name.assign("Levels/A");
        level.applyLevelStreamingMemory();
        EXPECT_EQ(textureSettings.DynamicLoadingEnable, c.expectFree);
        EXPECT_EQ(meshSettings.DynamicLoadingEnable, c.expectFree);
        EXPECT_EQ(textureSettings.PushBasedLoadingEnable, !c.expectFree);
        EXPECT_EQ(meshSettings.PushBasedLoadingEnable, !c.expectFree);
        EXPECT_EQ(terrain.resets, 1);
        EXPECT_EQ(terrain.allocators, c.expectAllocators);
        EXPECT_NE(texture.callback, nullptr);
        EXPECT_NE(mesh.callback, nullptr);
    }
}

TEST_F(LevelStartupTest, PoolSizeIsClampedAndRecreationRetriesUntilAccepted)
{
    struct Case
    {
        int32_t pool, headroom;
        uint64_t bytes;
    } cases[] = {{65536, 16384, 49152ull * 1024}, {100, 200, 0}, {0, 0, 0}};
    for (const Case& c : cases)
    {
        TextureStreamingSettings s;
        s.PoolSize = c.pool;
        s.PoolHeadroomSize = c.headroom;
        EXPECT_EQ(texturePoolBytes(s), c.bytes);
    }
    RefusingTexturePool texture;
    RefusingMeshPool mesh;
    TextureStreamingSettings textureSettings;
    textureSettings.PoolSize = 1000;
    textureSettings.PoolHeadroomSize = 5000;
    texture.refusals = 3;
    mesh.refusals = 1;
    services.texturePool = &texture;
    services.meshPool = &mesh;
    services.textureSettings = &textureSettings;
    test::TestLevel level(0);
    level.applyLevelStreamingMemory();
    EXPECT_EQ(texture.tries, 4);
    EXPECT_EQ(mesh.tries, 2);
    EXPECT_EQ(texture.sizes.back(), 0u);
    EXPECT_EQ(mesh.sizes.back(), 0u);
}

TEST_F(LevelStartupTest, PoolRecreationStopsOnQuit)
{
    RefusingTexturePool texture;
    texture.refusals = 1000000;
    texture.quitAfter = 5;
    services.texturePool = &texture;
    test::TestLevel level(0);
    level.applyLevelStreamingMemory();
    EXPECT_EQ(texture.tries, 5);
}

TEST_F(LevelStartupTest, DumpsThePoolsWhoseSettingAsks)
{
    RefusingTexturePool texture;
    RefusingMeshPool mesh;
    texture.dumpAsked = true;
    services.texturePool = &texture;
    services.meshPool = &mesh;
    dumpStreamingPoolsWhenAsked();
    EXPECT_EQ(texture.dumps, 1);
    EXPECT_EQ(mesh.dumps, 0);
}

} // namespace
} // namespace km
