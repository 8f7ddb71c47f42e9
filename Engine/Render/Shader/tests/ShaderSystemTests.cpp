// The shader system: handles, binding, settings, frame memory, times and dispatch checks.
#include "ShaderTestSupport.h"

#include "Engine/Core/Settings/Runtime/SettingsManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace km::test
{
namespace
{

ShaderDatabase* loadLive(ShaderSystem& system, const ShaderDbBodyDesc& body, const char* name)
{
    const std::vector<uint8_t> bytes = bodyBytes(body);
    MemoryInBuffer in(bytes.data(), bytes.size(), name);
    return system.loadDatabase(g_defaultAllocator, name, in);
}

TEST_F(ShaderTest, SurfaceShaderNamesIgnoreLetterCase)
{
    SurfaceShaderHandle* a = system->getSurfaceShader("Materials/CarPaint");
    SurfaceShaderHandle* b = system->getSurfaceShader("MATERIALS/carpaint");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->nameHash(), hashStringNoCase("materials/CARPAINT"));
    EXPECT_EQ(a->refCount(), 0u);
    EXPECT_FALSE(a->isResolved());
    EXPECT_STREQ(a->name(), "Unknown");
    EXPECT_EQ(system->getHandleCount(), 1u);
    a->addRef();
    a->release(); // the last reference: forgotten
    EXPECT_EQ(system->getHandleCount(), 0u);
}

TEST_F(ShaderTest, HandlesAndDeclarationsOutliveTheSystemOnlyWhenHeld)
{
    SurfaceShaderHandle* held = system->getSurfaceShader("held");
    held->addRef();
    system->getSurfaceShader("unheld");
    GeometryDeclaration d;
    GeometryDeclarationObject* declaration = system->getGeometryDeclaration(d);
    declaration->addRef();
    d.stride = 4;
    system->getGeometryDeclaration(d);
    ShaderDatabase* live = loadLive(*system, sampleBody(ShaderRenderPath_Dx11), "Live/ShaderDb");
    ASSERT_NE(live, nullptr);
    ShaderDatabase* pending = loadBody(bodyBytes(sampleBody(ShaderRenderPath_Dx11)));
    ASSERT_TRUE(loaded);
    delete system; // the unheld ones go with it (the leak checker sees the rest)
    system = nullptr;
    held->release();
    declaration->release();
    // Databases outliving the system unload without reaching it.
    live->release();
    pending->release();
}

TEST_F(ShaderTest, HandlesBindToLiveDatabasesAndTheLastLoadedWinsForEqualKeys)
{
    SurfaceShaderHandle* handle = system->getSurfaceShader("mat/car");
    handle->addRef();
    ShaderDatabase* first = loadLive(*system, sampleBody(ShaderRenderPath_Dx11), "A/ShaderDb");
    ASSERT_NE(first, nullptr);
    ShaderDbBodyDesc secondBody = sampleBody(ShaderRenderPath_Dx11);
    secondBody.surfaceShaders[0].type = SurfaceShaderType_Opaque;
    // Only the second solution: its key equals the first database's second solution's key.
    secondBody.surfaceShaders[0].solutionIndexes = qvstl::vector<uint16_t>{1};
    ShaderDatabase* second = loadLive(*system, secondBody, "B/ShaderDb");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(system->getLiveDatabaseCount(), 2u);
    EXPECT_FALSE(system->areHandlesBound());

    system->beginFrame();
    EXPECT_TRUE(system->areHandlesBound());
    ASSERT_TRUE(handle->isResolved());
    EXPECT_EQ(handle->type(), SurfaceShaderType_Opaque); // filled from the last loaded
    EXPECT_EQ(handle->switchCount(), 2u);
    EXPECT_EQ(handle->valueParameterCount(), 1u);
    ASSERT_EQ(handle->solutionCount(), 2u);
    const uint64_t sharedKey = second->getSolution(1)->keyHash;
    EXPECT_EQ(handle->findSolution(sharedKey), second->getSolution(1));
    EXPECT_EQ(handle->findSolution(first->getSolution(0)->keyHash), first->getSolution(0));
    EXPECT_LT(handle->solutions()[0].keyHash, handle->solutions()[1].keyHash);
    system->endFrame();

    // Removing the later database: the earlier one's solution is bound at the next frame.
    second->release();
    EXPECT_EQ(system->getLiveDatabaseCount(), 1u);
    system->beginFrame();
    EXPECT_EQ(handle->findSolution(sharedKey), first->getSolution(1));
    EXPECT_EQ(handle->type(), SurfaceShaderType_Transparent);
    system->endFrame();

    first->release();
    system->beginFrame();
    EXPECT_FALSE(handle->isResolved());
    EXPECT_EQ(handle->solutionCount(), 0u);
    system->endFrame();
    handle->release();
}

TEST_F(ShaderTest, DatabasesAddedThroughThePendingListGoLiveAtFrameStart)
{
    ShaderDatabase* database = loadBody(bodyBytes(sampleBody(ShaderRenderPath_Dx11)));
    ASSERT_TRUE(loaded);
    database->createResources();
    EXPECT_EQ(system->getLiveDatabaseCount(), 0u);
    system->beginFrame();
    EXPECT_EQ(system->getLiveDatabaseCount(), 1u);
    EXPECT_EQ(system->getPendingDatabaseCount(), 0u);
    system->endFrame();
    database->release();
    EXPECT_EQ(system->getLiveDatabaseCount(), 0u);
}

TEST_F(ShaderTest, LoadDatabaseRefusesWhatTheReaderRefuses)
{
    ShaderDbBodyDesc body = sampleBody(ShaderRenderPath_Dx11);
    body.keys.pop_back();
    EXPECT_EQ(loadLive(*system, body, "Bad/ShaderDb"), nullptr);
    EXPECT_EQ(system->getLiveDatabaseCount(), 0u);
    EXPECT_EQ(system->getPendingDatabaseCount(), 0u);
    ShaderDatabase* good = loadLive(*system, sampleBody(ShaderRenderPath_Dx11), "Good/ShaderDb");
    ASSERT_NE(good, nullptr);
    EXPECT_TRUE(good->isReady());
    EXPECT_EQ(good->getLoadedByShaderSystem(), 1u);
    EXPECT_EQ(good->refCount(), 1u);
    good->release();
}

TEST_F(ShaderTest, TheFirstSettingsObjectAndItsClone)
{
    ShaderSystemSettings* fresh = createShaderSystemSettings();
    fresh->addRef();
    EXPECT_EQ(fresh->MaxAnisotropy, 2u);
    EXPECT_EQ(fresh->FrameMemoryBufferSize, 3145728u);
    EXPECT_EQ(fresh->DispatchPrepareJobCount, -1);
    EXPECT_TRUE(fresh->DispatchDirectEnable);
    EXPECT_FALSE(fresh->DispatchPrepareBlockEnable);
    EXPECT_EQ(fresh->DxDispatchJobBlocksPerCommandList, 256u);
    EXPECT_EQ(fresh->DxPsFunctionConstantBufferSize, 92u);
    EXPECT_EQ(fresh->DebugNonFiniteColor.x, 1.0f);
    EXPECT_EQ(fresh->DebugNonFiniteColor.y, 0.0f);
    EXPECT_TRUE(fresh->Ps3SpuYieldingEnable);
    EXPECT_EQ(ShaderSystemSettings::s_typeInfo.fieldCount(), 138u);
    fresh->release();

    // The system's own first object sets 4; it works on a clone of it.
    EXPECT_EQ(system->getRegisteredSettings()->MaxAnisotropy, 4u);
    EXPECT_EQ(system->getSettings()->MaxAnisotropy, 4u);
    EXPECT_NE(system->getSettings(), system->getRegisteredSettings());
    ASSERT_NE(system->getFrameAllocator(), nullptr);
    EXPECT_EQ(system->getFrameAllocator()->size(), 3145728u);
    EXPECT_STREQ(system->getFrameAllocator()->name(), "shaderFrame");
}

TEST_F(ShaderTest, TheSettingsManagerReceivesTheFirstObject)
{
    SettingsManager manager;
    DxShaderSystem other(g_defaultAllocator, &manager, renderer);
    EXPECT_EQ(manager.findByName("ShaderSystem"), other.getRegisteredSettings());
}

TEST_F(ShaderTest, SetSettingsTakesEffectAtFrameStartAndFrameMemoryFollowsItsSize)
{
    FrameAllocator* memory = system->getFrameAllocator();
    ShaderSystemSettings* change = createShaderSystemSettings();
    change->addRef();
    change->DrawOpaque = false;
    change->FrameMemoryBufferSize = 3145728;
    system->setSettings(change);
    change->DrawOpaque = true; // the system holds a clone
    EXPECT_TRUE(system->getSettings()->DrawOpaque);
    system->beginFrame();
    EXPECT_FALSE(system->getSettings()->DrawOpaque);
    EXPECT_NE(system->getSettings(), change);
    EXPECT_EQ(system->getFrameAllocator(), memory); // same size: kept
    system->endFrame();

    change->FrameMemoryBufferSize = 4096;
    system->setSettings(change);
    EXPECT_EQ(system->getFrameAllocator(), memory);
    system->beginFrame();
    EXPECT_EQ(system->getFrameAllocator()->size(), 4096u);
    system->endFrame();

    system->setSettings(nullptr); // a new default object
    system->beginFrame();
    EXPECT_EQ(system->getSettings()->MaxAnisotropy, 2u);
    EXPECT_EQ(system->getFrameAllocator()->size(), 3145728u);
    system->endFrame();
    change->release();
}

TEST_F(ShaderTest, FrameMemoryIsBoundedCountedAndLoggedOncePerFrame)
{
    ShaderSystemSettings* small = createShaderSystemSettings();
    small->addRef();
    small->FrameMemoryBufferSize = 256;
    system->setSettings(small);
    small->release();
    system->beginFrame();
    FrameAllocator* memory = system->getFrameAllocator();
    void* a = memory->alloc(100);
    void* b = memory->alloc(100, 16);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(b) - static_cast<uint8_t*>(a), 112);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    EXPECT_EQ(memory->alloc(100), nullptr);
    EXPECT_EQ(memory->alloc(0xFFFFFFFFu), nullptr);
    EXPECT_NE(memory->alloc(32), nullptr); // what fits still fits
    EXPECT_EQ(memory->failedCount(), 2u);
    EXPECT_EQ(log.lines.size(), 1u);
    system->endFrame();
    EXPECT_EQ(memory->used(), 0u);
    system->beginFrame();
    EXPECT_EQ(memory->alloc(300), nullptr);
    EXPECT_EQ(log.lines.size(), 2u);
    system->endFrame();
}

TEST(FrameAllocator, ThreadsGetDisjointBlocksUntilItIsFull)
{
    FrameAllocator memory(g_defaultAllocator, 64 * 1024, 16, "test");
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200; // 8 x 200 x 48 bytes asked, 64 KB there
    std::vector<std::vector<uint8_t*>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kPerThread; ++i)
                    if (void* p = memory.alloc(40, 16))
                        got[t].push_back(static_cast<uint8_t*>(p));
            });
    for (std::thread& t : threads)
        t.join();
    std::vector<uint8_t*> all;
    for (auto& v : got)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.size(), 64u * 1024 / 48);
    for (size_t i = 0; i < all.size(); ++i)
    {
        EXPECT_TRUE(memory.owns(all[i]));
        EXPECT_TRUE(memory.owns(all[i] + 39));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(all[i]) % 16, 0u);
        if (i)
        {
            EXPECT_GE(all[i] - all[i - 1], 48);
        }
    }
    EXPECT_EQ(memory.failedCount(), uint64_t(kThreads * kPerThread) - all.size());
}

TEST_F(ShaderTest, TimesWrapAndAreSelectedByTheArgument)
{
    system->advanceTime(65535.5f, 10.0f);
    EXPECT_TRUE(system->isTimeAdvanced());
    EXPECT_EQ(system->getTime(0), 65535.5f);
    system->advanceTime(1.0f, -20.0f);
    EXPECT_EQ(system->getTime(0), 0.5f);
    EXPECT_EQ(system->getTime(1), -10.0f);
    EXPECT_EQ(system->getTime(7), -10.0f);
    system->advanceTime(0.0f, -65536.0f - 100.0f);
    EXPECT_GT(system->getTime(1), -65536.0f);
    EXPECT_NEAR(system->getTime(1), -110.0f, 0.01f);
    system->beginFrame();
    system->endFrame();
    EXPECT_FALSE(system->isTimeAdvanced());
}

TEST_F(ShaderTest, DispatchDirectChecksItsEntryConditions)
{
    const uint8_t block[16] = {};
    system->dispatchDirect(0, nullptr, 0xFF, 0, 1.0f, nullptr);
    EXPECT_EQ(system->getDirectDispatchCount(), 0u);
    system->dispatchDirect(0, block, 0xFF, 0, 1.0f, nullptr);
    EXPECT_EQ(system->getDirectDispatchCount(), 1u);
    for (int flag = 0; flag < 2; ++flag)
    {
        ShaderSystemSettings* off = createShaderSystemSettings();
        off->addRef();
        (flag ? off->FlushEnable : off->DispatchDirectEnable) = false;
        system->setSettings(off);
        off->release();
        system->beginFrame();
        system->dispatchDirect(0, block, 0xFF, 0, 1.0f, nullptr);
        system->endFrame();
        EXPECT_EQ(system->getDirectDispatchCount(), 1u) << flag;
    }
}

TEST_F(ShaderTest, GeometryDeclarationsAreInterned)
{
    GeometryDeclaration d;
    d.elementCount = 2;
    d.stride = 24;
    GeometryDeclarationObject* a = system->getGeometryDeclaration(d);
    GeometryDeclarationObject* b = system->getGeometryDeclaration(d);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->isRegistered());
    EXPECT_EQ(a->hash(), geometryDeclarationHash(d));
    EXPECT_FALSE(system->areHandlesBound());
    a->addRef();
    a->release();
    GeometryDeclarationObject* c = system->getGeometryDeclaration(d);
    c->addRef();
    EXPECT_EQ(c->declaration().stride, 24u);
    c->release();
    ShaderTextureHandle* texture = system->createTextureHandle("Diffuse");
    EXPECT_EQ(texture->nameHash(), hashStringNoCase("DIFFUSE"));
    texture->addRef();
    texture->release();
}

TEST_F(ShaderTest, EndFrameMayRunOnAnotherThreadAndReleasesTheFrameLock)
{
    system->beginFrame();
    std::atomic<bool> settingsDone{false};
    std::thread loader(
        [&]
        {
            system->setSettings(nullptr); // waits for the frame to end
            settingsDone = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(settingsDone.load());
    std::thread dispatch([&] { system->endFrame(); });
    dispatch.join();
    loader.join();
    EXPECT_TRUE(settingsDone.load());
    system->beginFrame(); // the lock is free again
    system->endFrame();
}

// The render path follows the renderer's feature level.
struct LevelCase
{
    uint32_t highest;
    bool dx10Dot0;
    ShaderRenderPath expected;
};

class ShaderPathTest : public ShaderTest, public ::testing::WithParamInterface<LevelCase>
{
protected:
    Platform::StandInConfig config() override
    {
        Platform::StandInConfig c;
        c.adapters[0].highestFeatureLevel = GetParam().highest;
        return c;
    }
};

TEST_P(ShaderPathTest, RenderPathFollowsTheFeatureLevel)
{
    DxDisplaySettings* s = createDxDisplaySettings();
    s->addRef();
    s->Dx10Dot0Enable = GetParam().dx10Dot0;
    s->Dx10Dot1Enable = !GetParam().dx10Dot0;
    s->Dx10PlusEnable = !GetParam().dx10Dot0;
    delete system;
    delete renderer;
    renderer = new DxRenderer(g_defaultAllocator, s);
    renderer->init(nullptr, 0);
    system = new DxShaderSystem(g_defaultAllocator, nullptr, renderer);
    EXPECT_EQ(system->getRenderPath(), GetParam().expected)
        << renderer->getAdapterInfo().featureLevelIndex;
    s->release();
}

INSTANTIATE_TEST_SUITE_P(Levels, ShaderPathTest,
                         ::testing::Values(LevelCase{Platform::D3D_FEATURE_LEVEL_11_0, false,
                                                     ShaderRenderPath_Dx11},
                                           LevelCase{Platform::D3D_FEATURE_LEVEL_10_1, false,
                                                     ShaderRenderPath_Dx10Plus}));

TEST(ShaderRenderPath, FeatureLevelIndexTable)
{
    // 0 ("10.0", reachable only through the NVIDIA path) gets Dx10: no body matches it, so
    // nothing draws instead of drawing with an unset path.
    const ShaderRenderPath expected[] = {ShaderRenderPath_Dx10, ShaderRenderPath_Dx10Plus,
                                         ShaderRenderPath_Dx10Plus, ShaderRenderPath_Dx11};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(shaderRenderPathForFeatureLevel(i), expected[i]) << i;
    }
    EXPECT_EQ(shaderRenderPathForRenderer(nullptr), ShaderRenderPath_Dx11);
}

} // namespace
} // namespace km::test
