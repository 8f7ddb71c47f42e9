#include "Engine/Render/Dx11/DxRenderer.h"

#include "DxTestSupport.h"
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace km
{
using namespace Platform;
using test::DxRendererTest;
using test::reportText;
using test::standIn;

namespace
{

LRESULT quietProc(HWND, uint32_t, WPARAM, LPARAM)
{
    return 0;
}

// A renderer initialised on a 64 x 32 headless window.
class DxServicesTest : public DxRendererTest
{
protected:
    void SetUp() override
    {
        DxRendererTest::SetUp();
        window = createWindow("Kelmor", 64, 32, &quietProc);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        delete renderer;
        renderer = nullptr;
        destroyWindow(window);
        DxRendererTest::TearDown();
    }
    DxRenderer& start()
    {
        renderer = new DxRenderer(g_defaultAllocator, settings);
        renderer->init(window, 0);
        return *renderer;
    }
    StandInDevice& device() { return *standIn(renderer->getDevice()); }

    DxRenderBuffer* buffer(int32_t usage, uint32_t flags, uint32_t size,
                           uint32_t bind = D3D11_BIND_VERTEX_BUFFER, const void* data = nullptr)
    {
        BufferCreateDesc desc;
        desc.usage = usage;
        desc.flags = flags;
        desc.size = size;
        desc.bindFlags = bind;
        desc.initialData = data;
        return renderer->createBuffer(g_defaultAllocator, desc);
    }

    DxTexture* texture(uint32_t width, uint32_t height, int32_t format = TextureFormat_ARGB8888)
    {
        TextureCreateDesc desc;
        desc.usage = RenderResourceUsage_Static;
        desc.width = width;
        desc.height = height;
        desc.format = format;
        return renderer->createTexture(g_defaultAllocator, desc);
    }

    HWND window = nullptr;
    DxRenderer* renderer = nullptr;
};

struct OwnershipCheck
{
    DxRenderer* renderer;
    std::atomic<int> unowned{0};
    std::atomic<int> checked{0};
};

void checkOwnership(void* user, const char* method)
{
    auto* check = static_cast<OwnershipCheck*>(user);
    static const char* const kLocked[] = {"Map", "Unmap", "UpdateSubresource", "CopyResource",
                                          "CopySubresourceRegion"};
    for (const char* name : kLocked)
    {
        if (std::strcmp(name, method) == 0)
        {
            ++check->checked;
            if (check->renderer->getThreadOwner() != currentThreadId() ||
                check->renderer->getThreadOwnershipDepth() == 0)
                ++check->unowned;
        }
    }
}

} // namespace

TEST_F(DxServicesTest, ImmediateContextCallsOfTwoThreadsNeverOverlap)
{
    DxRenderer& r = start();
    OwnershipCheck check{&r};
    device().setContextCallHook(&checkOwnership, &check);

    auto work = [&](int seed)
    {
        std::vector<uint8_t> bytes(256, uint8_t(seed));
        DxRenderBuffer* source = buffer(RenderResourceUsage_Static, 0, 256);
        DxRenderBuffer* staging =
            buffer(RenderResourceUsage_Staging, kBufferFlagCpuRead | kBufferFlagCpuWrite, 256, 0);
        for (int i = 0; i < 200; ++i)
        {
            r.updateSubresource(source, 0, nullptr, bytes.data(), 0, 0);
            r.copyResource(staging, source);
            const D3D11_BOX box = {0, 0, 0, 16, 1, 1};
            r.copySubresourceRegion(staging, 0, 16, 0, 0, source, 0, &box);
            D3D11_MAPPED_SUBRESOURCE mapped{};
            ASSERT_TRUE(r.map(staging, 0, D3D11_MAP_READ, &mapped));
            EXPECT_EQ(static_cast<uint8_t*>(mapped.pData)[7], uint8_t(seed));
            r.unmap(staging, 0);
        }
        source->release();
        staging->release();
    };
    std::thread a(work, 1);
    std::thread b(work, 2);
    a.join();
    b.join();
    device().setContextCallHook(nullptr, nullptr);
    EXPECT_EQ(device().threadViolations(), 0u);
    EXPECT_EQ(check.checked.load(), 2 * 200 * 5);
    EXPECT_EQ(check.unowned.load(), 0);
    EXPECT_EQ(r.getThreadOwnershipDepth(), 0u);
    EXPECT_EQ(r.getThreadOwner(), 0u);
}

TEST_F(DxServicesTest, OwnershipLockIsRecursiveAndRecordsItsOwner)
{
    DxRenderer& r = start();
    r.lockThreadOwnership();
    r.lockThreadOwnership();
    EXPECT_EQ(r.getThreadOwner(), currentThreadId());
    EXPECT_EQ(r.getThreadOwnershipDepth(), 2u);
    bool taken = true;
    std::thread other([&] { taken = r.getThreadOwnershipLock().tryLock(); });
    other.join();
    EXPECT_FALSE(taken);
    r.unlockThreadOwnership();
    EXPECT_EQ(r.getThreadOwner(), currentThreadId());
    r.unlockThreadOwnership();
    EXPECT_EQ(r.getThreadOwner(), 0u);
}

TEST_F(DxServicesTest, ViewportMakesADeviceCallOnlyWhenItChanges)
{
    DxRenderer& r = start();
    EXPECT_EQ(r.getViewport().width, 64u);
    EXPECT_EQ(r.getViewport().height, 32u);
    const uint64_t before = device().callCount("RSSetViewports");
    r.setViewport(r.getViewport());
    EXPECT_EQ(device().callCount("RSSetViewports"), before);
    RenderViewport half = r.getViewport();
    half.width = 32;
    r.setViewport(half);
    EXPECT_EQ(device().callCount("RSSetViewports"), before + 1);
    r.setViewport(half);
    EXPECT_EQ(device().callCount("RSSetViewports"), before + 1);
    EXPECT_EQ(r.getViewport().width, 32u);
}

TEST_F(DxServicesTest, ClearTouchesOnlyWhatItsMaskNames)
{
    DxRenderer& r = start();
    RenderTargetSetDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.colorCount = 2;
    desc.hasDepth = true;
    DxRenderTargetSet* set = r.createRenderTargetSet(g_defaultAllocator, desc);
    r.setRenderTargetSet(set);
    EXPECT_EQ(r.getRenderTargetSet(), &set->getView());
    EXPECT_EQ(r.getViewport().width, 4u);

    const float red[4] = {1, 0, 0, 1};
    uint64_t colorClears = device().callCount("ClearRenderTargetView");
    uint64_t depthClears = device().callCount("ClearDepthStencilView");
    r.clear(RenderClearMask_Color, red, 0);
    EXPECT_EQ(device().callCount("ClearRenderTargetView"), colorClears + 2);
    EXPECT_EQ(device().callCount("ClearDepthStencilView"), depthClears);
    const std::vector<uint8_t> target1 =
        device().resourceBytes(set->getColorTexture(1)->getResource());
    ASSERT_EQ(target1.size(), 64u);
    EXPECT_EQ(target1[0], 255);
    EXPECT_EQ(target1[1], 0);

    const float green[4] = {0, 1, 0, 1};
    r.clear(RenderClearMask_Color1 | RenderClearMask_Depth, green, 7);
    EXPECT_EQ(device().callCount("ClearRenderTargetView"), colorClears + 3);
    EXPECT_EQ(device().callCount("ClearDepthStencilView"), depthClears + 1);
    EXPECT_EQ(device().resourceBytes(set->getColorTexture(0)->getResource())[1], 0);
    EXPECT_EQ(device().resourceBytes(set->getColorTexture(1)->getResource())[1], 255);
    std::vector<uint8_t> depth = device().resourceBytes(set->getDepthTexture()->getResource());
    ASSERT_EQ(depth.size(), 64u);
    // D24S8: depth 1.0 fills the low 24 bits; the stencil was not asked for.
    EXPECT_EQ(depth[0], 0xFF);
    EXPECT_EQ(depth[1], 0xFF);
    EXPECT_EQ(depth[2], 0xFF);
    EXPECT_EQ(depth[3], 0);

    r.clear(RenderClearMask_Stencil, green, 7);
    depth = device().resourceBytes(set->getDepthTexture()->getResource());
    EXPECT_EQ(depth[3], 7);
    EXPECT_EQ(depth[0], 0xFF);

    // A view without depth: the depth bits do nothing.
    RenderTargetSetDesc noDepth;
    noDepth.width = 4;
    noDepth.height = 4;
    noDepth.colorCount = 1;
    DxRenderTargetSet* plain = r.createRenderTargetSet(g_defaultAllocator, noDepth);
    r.setRenderTargetSet(plain);
    depthClears = device().callCount("ClearDepthStencilView");
    colorClears = device().callCount("ClearRenderTargetView");
    r.clear(RenderClearMask_Depth | RenderClearMask_Stencil, green, 1);
    EXPECT_EQ(device().callCount("ClearDepthStencilView"), depthClears);
    EXPECT_EQ(device().callCount("ClearRenderTargetView"), colorClears);

    r.setRenderTargetSet(static_cast<DxRenderTargetSet*>(nullptr));
    EXPECT_EQ(r.getRenderTargetSet(), r.getDefaultRenderTargetView());
    set->release();
    plain->release();
}

TEST_F(DxServicesTest, ResetStateLeavesTheDefaultTargetsAndNothingBound)
{
    DxRenderer& r = start();
    ID3D11DeviceContext* context = r.getDeviceContext();
    DxRenderBuffer* vertices = buffer(RenderResourceUsage_Static, 0, 64);
    DxRenderBuffer* indices = buffer(RenderResourceUsage_Static, 0, 64, D3D11_BIND_INDEX_BUFFER);
    ID3D11Buffer* vb = vertices->getBuffer();
    const uint32_t stride = 16;
    const uint32_t offset = 0;
    for (uint32_t slot = 0; slot < 4; ++slot)
        context->IASetVertexBuffers(slot, 1, &vb, &stride, &offset);
    context->IASetIndexBuffer(indices->getBuffer(), DXGI_FORMAT_R32_UINT, 8);
    DxTexture* white = r.getDefaultTexture(TextureType_2d, 0);
    ID3D11ShaderResourceView* view = white->getShaderView(false);
    context->PSSetShaderResources(31, 1, &view);
    context->VSSetShaderResources(0, 1, &view);
    RenderTargetSetDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.colorCount = 1;
    DxRenderTargetSet* set = r.createRenderTargetSet(g_defaultAllocator, desc);
    r.setRenderTargetSet(set);

    r.resetState();
    context->Draw(3, 0);
    const StandInDrawSnapshot snap = device().drawSnapshots().back();
    EXPECT_TRUE(snap.vertexBuffers.empty());
    EXPECT_EQ(snap.indexBuffer, 0u);
    EXPECT_TRUE(snap.stages[0].views.empty());
    EXPECT_TRUE(snap.stages[1].views.empty());
    ASSERT_EQ(snap.renderTargets.size(), 1u);
    EXPECT_EQ(snap.renderTargets[0],
              device().objectId(r.getDefaultRenderTargetView()->getRenderTargetView(0)));
    EXPECT_EQ(snap.depthStencilView,
              device().objectId(r.getDefaultRenderTargetView()->getDepthStencilView()));
    EXPECT_EQ(r.getViewport().width, 64u);
    vertices->release();
    indices->release();
    set->release();
}

TEST_F(DxServicesTest, MapFailureIsFatalWithItsCallText)
{
    EXPECT_EXIT(
        {
            DxRenderer& r = start();
            DxRenderBuffer* staging =
                buffer(RenderResourceUsage_Staging, kBufferFlagCpuRead, 64, 0);
            device().injectFailure("Map", E_OUTOFMEMORY, true);
            D3D11_MAPPED_SUBRESOURCE mapped{};
            r.map(staging, 0, D3D11_MAP_READ, &mapped);
        },
        ::testing::ExitedWithCode(1),
        "DirectX function \"DxRenderer::map\" failed with E_OUTOFMEMORY");
}

TEST_F(DxServicesTest, TryMapAnswersFalseWhileTheGpuStillUsesTheResource)
{
    DxRenderer& r = start();
    DxRenderBuffer* source = buffer(RenderResourceUsage_Static, 0, 64);
    DxRenderBuffer* staging = buffer(RenderResourceUsage_Staging, kBufferFlagCpuRead, 64, 0);
    r.copyResource(staging, source); // the GPU writes it
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const uint64_t maps = device().callCount("Map");
    EXPECT_FALSE(r.tryMap(staging, 0, D3D11_MAP_READ, &mapped));
    EXPECT_EQ(device().callCount("Map"), maps + 1) << "one call, no waiting";
    for (uint32_t i = 0; i < standInConfig().gpuLatencyFrames; ++i)
        device().presentFrame();
    EXPECT_TRUE(r.tryMap(staging, 0, D3D11_MAP_READ, &mapped));
    r.unmap(staging, 0);
    // Any other failure answers false too, with no report.
    device().injectFailure("Map", E_INVALIDARG, false);
    EXPECT_FALSE(r.tryMap(staging, 0, D3D11_MAP_READ, &mapped));
    // map waits: the GPU's use does not stop it.
    r.copyResource(staging, source);
    EXPECT_TRUE(r.map(staging, 0, D3D11_MAP_READ, &mapped));
    r.unmap(staging, 0);
    source->release();
    staging->release();
}

TEST_F(DxServicesTest, EngineQueryTypesMakeTheirDeviceQueries)
{
    DxRenderer& r = start();
    const D3D11_QUERY want[] = {D3D11_QUERY_EVENT,
                                D3D11_QUERY_OCCLUSION,
                                D3D11_QUERY_OCCLUSION_PREDICATE,
                                D3D11_QUERY_TIMESTAMP,
                                D3D11_QUERY_TIMESTAMP_DISJOINT,
                                D3D11_QUERY_SO_STATISTICS,
                                D3D11_QUERY_SO_STATISTICS_STREAM0,
                                D3D11_QUERY_SO_STATISTICS_STREAM1,
                                D3D11_QUERY_SO_STATISTICS_STREAM2,
                                D3D11_QUERY_SO_STATISTICS_STREAM3,
                                D3D11_QUERY_SO_OVERFLOW_PREDICATE,
                                D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM0,
                                D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM1,
                                D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM2,
                                D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM3};
    for (int32_t type = -1; type <= 16; ++type)
    {
        DxQuery* query = r.createQuery(type);
        ASSERT_NE(query, nullptr);
        D3D11_QUERY_DESC desc{};
        query->getQuery()->GetDesc(&desc);
        EXPECT_EQ(desc.Query, type >= 0 && type < 15 ? want[type] : D3D11_QUERY_EVENT) << type;
        EXPECT_EQ(desc.MiscFlags, 0u);
        EXPECT_STREQ(query->getName(), "Unknown");
        EXPECT_EQ(query->getQueryType(), type);
        query->release();
    }
}

TEST_F(DxServicesTest, QueryDataIsTrueOnlyWhenTheResultIsThere)
{
    DxRenderer& r = start();
    DxQuery* event = r.createQuery(RenderQueryType_Event);
    EXPECT_FALSE(r.getQueryData(event, nullptr, 0)) << "never issued: an invalid call";
    r.issueQuery(event);
    EXPECT_FALSE(r.getQueryData(event, nullptr, 0)) << "the GPU has not got there";
    for (uint32_t i = 0; i < standInConfig().gpuLatencyFrames; ++i)
        device().presentFrame();
    // An event query reads into its own value, whatever the caller gives.
    EXPECT_TRUE(r.getQueryData(event, nullptr, 12345));

    DxQuery* occlusion = r.createQuery(RenderQueryType_Occlusion);
    r.beginQuery(occlusion);
    r.endQuery(occlusion);
    uint64_t samples = 99;
    EXPECT_TRUE(r.getQueryData(occlusion, &samples, sizeof samples));
    EXPECT_FALSE(r.getQueryData(occlusion, &samples, 3)) << "wrong size: not S_OK";
    event->release();
    occlusion->release();
}

TEST_F(DxServicesTest, DefaultTexturesHoldTheirColours)
{
    DxRenderer& r = start();
    const uint8_t colors[8][4] = {{255, 255, 255, 255}, {255, 255, 255, 0},   {0, 0, 0, 0},
                                  {0, 0, 0, 255},       {128, 128, 128, 128}, {255, 0, 0, 255},
                                  {0, 255, 0, 255},     {0, 0, 255, 255}};
    for (uint32_t kind : {0u, 1u, 3u})
    {
        for (uint32_t index = 0; index < 8; ++index)
        {
            DxTexture* texture = r.getDefaultTexture(kind, index);
            ASSERT_NE(texture, nullptr) << kind << " " << index;
            const std::vector<uint8_t> bytes = device().resourceBytes(texture->getResource());
            const uint32_t faces = kind == 1 ? 6 : 1;
            ASSERT_EQ(bytes.size(), 4u * faces);
            for (uint32_t face = 0; face < faces; ++face)
                EXPECT_EQ(std::memcmp(&bytes[face * 4], colors[index], 4), 0)
                    << kind << " " << index;
            D3D11_TEXTURE2D_DESC desc{};
            static_cast<ID3D11Texture2D*>(texture->getResource())->GetDesc(&desc);
            EXPECT_EQ(desc.Usage, D3D11_USAGE_IMMUTABLE);
            EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
            EXPECT_EQ(desc.BindFlags, D3D11_BIND_SHADER_RESOURCE);
            EXPECT_EQ(desc.ArraySize, faces);
            EXPECT_EQ((desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0, kind == 1);
            EXPECT_EQ(texture->getTextureType(), int32_t(kind));

            DxTexture* fresh = r.createDefaultTexture(g_defaultAllocator, kind, index);
            ASSERT_NE(fresh, nullptr);
            EXPECT_NE(fresh, texture);
            EXPECT_EQ(device().resourceBytes(fresh->getResource()), bytes);
            fresh->release();
        }
        EXPECT_EQ(r.getDefaultTexture(kind, 8), nullptr);
    }
    for (uint32_t kind : {2u, 4u, 5u, 9u})
    {
        EXPECT_EQ(r.getDefaultTexture(kind, 0), nullptr) << kind;
        EXPECT_EQ(r.createDefaultTexture(g_defaultAllocator, kind, 0), nullptr) << kind;
    }
}

namespace
{

struct UpdateCase
{
    const char* what;
    bool driverCommandLists;
    int32_t format;
    uint32_t size;        // texels per side
    uint32_t elementSize; // bytes per texel, or per 4x4 block
    D3D11_BOX box;
};

} // namespace

TEST_F(DxServicesTest, UpdateOnADeferredContextLandsAtTheBoxInBothDriverModes)
{
    const UpdateCase cases[] = {
        {"plain, driver lists", true, TextureFormat_ARGB8888, 8, 4, {2, 3, 0, 6, 7, 1}},
        {"plain, runtime lists", false, TextureFormat_ARGB8888, 8, 4, {2, 3, 0, 6, 7, 1}},
        {"blocks, driver lists", true, TextureFormat_DXT1, 16, 8, {4, 8, 0, 12, 16, 1}},
        {"blocks, runtime lists", false, TextureFormat_DXT1, 16, 8, {4, 8, 0, 12, 16, 1}},
    };
    for (const UpdateCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        StandInConfig config;
        config.driverCommandLists = c.driverCommandLists;
        setStandInConfig(config);
        DxRenderer& r = start();
        EXPECT_EQ(r.getThreadingCaps().DriverCommandLists != 0, c.driverCommandLists);
        DxTexture* target = texture(c.size, c.size, c.format);
        const bool compressed = isBlockCompressedFormat(c.format);
        const uint32_t unit = compressed ? 4 : 1;
        const uint32_t columns = (c.box.right - c.box.left) / unit;
        const uint32_t rows = (c.box.bottom - c.box.top) / unit;
        const uint32_t rowPitch = columns * c.elementSize;
        std::vector<uint8_t> source(rowPitch * rows);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = uint8_t(i * 7 + 1);

        ID3D11DeviceContext* deferred = nullptr;
        ASSERT_EQ(r.getDevice()->CreateDeferredContext(0, &deferred), S_OK);
        r.updateSubresourceOnContext(deferred, target->getResource(), 0, &c.box, source.data(),
                                     rowPitch, 0, compressed, c.elementSize);
        ID3D11CommandList* list = nullptr;
        ASSERT_EQ(deferred->FinishCommandList(0, &list), S_OK);
        r.getDeviceContext()->ExecuteCommandList(list, 1);
        list->Release();
        deferred->Release();

        uint64_t offset = 0;
        uint32_t texturePitch = 0;
        uint32_t depthPitch = 0;
        ASSERT_TRUE(
            device().subresourceLayout(target->getResource(), 0, offset, texturePitch, depthPitch));
        const std::vector<uint8_t> bytes = device().resourceBytes(target->getResource());
        for (uint32_t row = 0; row < rows; ++row)
        {
            const uint64_t at = offset + (c.box.top / unit + row) * texturePitch +
                                (c.box.left / unit) * c.elementSize;
            ASSERT_LE(at + rowPitch, bytes.size());
            EXPECT_EQ(std::memcmp(&bytes[at], &source[row * rowPitch], rowPitch), 0) << row;
        }
        // Nothing outside the box was written.
        EXPECT_EQ(bytes[offset], 0);
        target->release();
        delete renderer;
        renderer = nullptr;
    }
}

TEST_F(DxServicesTest, UpdateOnTheImmediateContextNeverMovesTheSource)
{
    StandInConfig config;
    config.driverCommandLists = false;
    setStandInConfig(config);
    DxRenderer& r = start();
    DxTexture* target = texture(8, 8);
    const D3D11_BOX box = {2, 3, 0, 4, 5, 1};
    const uint8_t source[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    r.updateSubresource(target, 0, &box, source, 8, 0);
    const std::vector<uint8_t> bytes = device().resourceBytes(target->getResource());
    EXPECT_EQ(std::memcmp(&bytes[3 * 32 + 2 * 4], source, 8), 0);
    EXPECT_EQ(std::memcmp(&bytes[4 * 32 + 2 * 4], source + 8, 8), 0);
    target->release();
}

TEST_F(DxServicesTest, DebugLayerFollowsTheSettingsEachFrame)
{
    settings->DebugInfoEnable = true;
    settings->DebugBreakOnErrorEnable = true;
    settings->DebugBreakIgnoredIDs.pushBack(42);
    DxRenderer& r = start();
    ASSERT_NE(r.getInfoQueue(), nullptr);
    ASSERT_NE(r.getDebug(), nullptr);
    EXPECT_EQ(r.getInfoQueue()->GetBreakOnSeverity(D3D11_MESSAGE_SEVERITY_ERROR), 1);
    EXPECT_EQ(r.getInfoQueue()->GetBreakOnSeverity(D3D11_MESSAGE_SEVERITY_WARNING), 0);
    EXPECT_EQ(r.getInfoQueue()->GetBreakOnID(42), 0);
    EXPECT_EQ(r.getInfoQueue()->GetBreakOnID(43), 1);
    settings->DebugBreakOnWarningEnable = true;
    settings->DebugBreakOnErrorEnable = false;
    r.beginFrame();
    EXPECT_EQ(r.getInfoQueue()->GetBreakOnSeverity(D3D11_MESSAGE_SEVERITY_ERROR), 0);
    EXPECT_EQ(r.getInfoQueue()->GetBreakOnSeverity(D3D11_MESSAGE_SEVERITY_WARNING), 1);
    r.endFrame(false);
}

TEST_F(DxServicesTest, NoDebugLayerWithoutTheSetting)
{
    DxRenderer& r = start();
    r.beginFrame();
    EXPECT_EQ(r.getInfoQueue(), nullptr);
    EXPECT_EQ(r.getDebug(), nullptr);
    r.endFrame(false);
}

TEST_F(DxServicesTest, RenderContextHandOutIsMarked)
{
    DxRenderer& r = start();
    EXPECT_FALSE(r.isRenderContextHandedOut());
    DxRenderContext* context = r.acquireImmediateRenderContext();
    EXPECT_TRUE(r.isRenderContextHandedOut());
    r.releaseImmediateRenderContext(context);
    EXPECT_FALSE(r.isRenderContextHandedOut());
}

TEST_F(DxServicesTest, VSyncIsTheSetting)
{
    DxRenderer& r = start();
    r.setVSync(false);
    EXPECT_FALSE(settings->VSyncEnable);
    EXPECT_FALSE(r.getVSync());
    settings->VSyncEnable = true;
    EXPECT_TRUE(r.getVSync());
}

} // namespace km
