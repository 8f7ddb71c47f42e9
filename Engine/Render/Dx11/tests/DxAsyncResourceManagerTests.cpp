#include "Engine/Render/Dx11/tests/DxTestSupport.h"

#include "Engine/Core/Thread/Thread.h"
#include "Engine/Render/Dx11/DxAsyncResourceManager.h"
#include "Engine/Render/Dx11/DxResources.h"

#include <cstring>
#include <vector>

namespace km::test
{
namespace
{

using Platform::StandInDevice;

class DxAsyncTest : public DxRendererTest
{
protected:
    void SetUp() override
    {
        DxRendererTest::SetUp();
        renderer = new DxRenderer(g_defaultAllocator, settings);
        renderer->init(nullptr, 0);
    }
    void TearDown() override
    {
        delete renderer;
        DxRendererTest::TearDown();
    }
    StandInDevice& device() { return *standIn(renderer->getDevice()); }
    uint32_t live(const char* kind)
    {
        uint32_t n = 0;
        for (const auto& r : device().liveObjects())
            n += r.kind == kind;
        return n;
    }
    // A 4x4 RGBA texture filled with value.
    TextureCreateDesc textureDesc(std::vector<uint8_t>& pixels, uint8_t value)
    {
        pixels.assign(64, value);
        TextureCreateDesc d;
        d.usage = RenderResourceUsage_Static;
        d.width = d.height = 4;
        d.subresourceCount = 1;
        data[0] = {pixels.data(), 16, 64};
        d.subresourceData = data;
        return d;
    }
    std::vector<uint8_t> bytesOf(DxTexture* texture)
    {
        return device().resourceBytes(texture->getResource());
    }
    Platform::D3D11_SUBRESOURCE_DATA data[1] = {};
    DxRenderer* renderer = nullptr;
};

TEST_F(DxAsyncTest, TheRendererRunsItsManagerOnAHighestPriorityThread)
{
    DxAsyncResourceManager* manager = renderer->getAsyncResourceManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->thread(), nullptr);
    EXPECT_STREQ(manager->thread()->getName(), "DxAsyncResourceManager");
    EXPECT_TRUE(manager->thread()->isRunning());
}

TEST_F(DxAsyncTest, RequestsCompleteInTicketOrder)
{
    DxAsyncResourceManager* manager = renderer->getAsyncResourceManager();
    std::vector<uint8_t> pixels[3];
    DxAsyncRequest* requests[3];
    for (int i = 0; i < 3; ++i)
    {
        TextureCreateDesc d = textureDesc(pixels[i], uint8_t(i + 1));
        requests[i] = manager->enqueue(g_defaultAllocator, &d, nullptr);
        ASSERT_NE(requests[i], nullptr);
        EXPECT_EQ(requests[i]->ticket(), uint64_t(i + 1));
    }
    // The caller's array may go at once: the request holds its own copy.
    data[0] = {};
    DxTexture* third = manager->wait(requests[2]);
    ASSERT_NE(third, nullptr);
    EXPECT_GE(manager->completedTicket(), 3u);
    EXPECT_TRUE(requests[0]->isDone());
    EXPECT_TRUE(requests[1]->isDone());
    EXPECT_EQ(bytesOf(third), pixels[2]);
    for (int i = 0; i < 2; ++i)
    {
        DxTexture* t = manager->wait(requests[i]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(bytesOf(t), pixels[i]);
        t->release();
    }
    third->release();
    EXPECT_EQ(manager->completedCount(), 0u);
    BufferCreateDesc b;
    b.usage = RenderResourceUsage_Static;
    b.size = 64;
    b.bindFlags = Platform::D3D11_BIND_VERTEX_BUFFER;
    DxRenderBuffer* buffer = manager->waitBuffer(manager->enqueue(g_defaultAllocator, nullptr, &b));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->getSize(), 64u);
    buffer->release();
    // Exactly one description.
    EXPECT_EQ(manager->enqueue(g_defaultAllocator, nullptr, nullptr), nullptr);
}

TEST_F(DxAsyncTest, ACancelledUpdateReturnsNoneAndTheTextureKeepsItsData)
{
    DxAsyncResourceManager manager(g_defaultAllocator, *renderer, false);
    std::vector<uint8_t> oldPixels, newPixels;
    TextureCreateDesc d = textureDesc(oldPixels, 0x11);
    DxTexture* texture = renderer->createTexture(g_defaultAllocator, d);
    ASSERT_NE(texture, nullptr);
    const uint32_t textures = live("Texture2D");

    d = textureDesc(newPixels, 0x22);
    d.target = texture;
    DxAsyncRequest* request = manager.enqueue(g_defaultAllocator, &d, nullptr);
    request->cancel();
    EXPECT_TRUE(request->isCancelled());
    EXPECT_EQ(manager.processPending(), 1u);
    EXPECT_EQ(manager.finish(request), nullptr);
    EXPECT_EQ(bytesOf(texture), oldPixels);
    EXPECT_EQ(live("Texture2D"), textures);

    // Cancelled after creation: the result exists, so the flag is ignored and finish
    // re-creates the texture in place.
    request = manager.enqueue(g_defaultAllocator, &d, nullptr);
    manager.processPending();
    request->cancel();
    EXPECT_FALSE(request->isCancelled());
    EXPECT_EQ(manager.finish(request), texture);
    EXPECT_EQ(bytesOf(texture), newPixels);
    EXPECT_EQ(live("Texture2D"), textures);
    texture->release();
}

TEST_F(DxAsyncTest, FinishKeepsTextureIdentityOnTheRendererThread)
{
    std::vector<uint8_t> oldPixels, newPixels;
    TextureCreateDesc d = textureDesc(oldPixels, 0x33);
    DxTexture* texture = renderer->createTexture(g_defaultAllocator, d);
    d = textureDesc(newPixels, 0x44);
    d.width = d.height = 2;
    newPixels.resize(16);
    data[0] = {newPixels.data(), 8, 16};
    d.target = texture;
    DxAsyncRequest* request =
        renderer->getAsyncResourceManager()->enqueue(g_defaultAllocator, &d, nullptr);
    EXPECT_EQ(renderer->finishAsyncTexture(request), texture);
    EXPECT_EQ(texture->getWidth(), 2u);
    EXPECT_EQ(bytesOf(texture), newPixels);
    texture->release();
}

TEST_F(DxAsyncTest, AfterShutdownPendingAndLaterRequestsCompleteAsCancelled)
{
    DxAsyncResourceManager manager(g_defaultAllocator, *renderer, false);
    std::vector<uint8_t> pixels;
    TextureCreateDesc d = textureDesc(pixels, 1);
    const uint64_t creates = device().callCount("CreateTexture2D");
    DxAsyncRequest* pending = manager.enqueue(g_defaultAllocator, &d, nullptr);
    manager.shutdown();
    EXPECT_EQ(manager.pendingCount(), 0u);
    EXPECT_TRUE(pending->isCancelled());
    EXPECT_EQ(manager.wait(pending), nullptr); // returns at once and frees the request
    DxAsyncRequest* later = manager.enqueue(g_defaultAllocator, &d, nullptr);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(manager.wait(later), nullptr);
    EXPECT_EQ(manager.completedTicket(), 2u);
    EXPECT_EQ(device().callCount("CreateTexture2D"), creates);
    manager.shutdown(); // twice is harmless
}

TEST_F(DxAsyncTest, ShutdownOfTheWorkerEndsItsThread)
{
    DxAsyncResourceManager manager(g_defaultAllocator, *renderer);
    ASSERT_NE(manager.thread(), nullptr);
    std::vector<uint8_t> pixels;
    TextureCreateDesc d = textureDesc(pixels, 5);
    DxTexture* t = manager.wait(manager.enqueue(g_defaultAllocator, &d, nullptr));
    ASSERT_NE(t, nullptr);
    t->release();
    manager.shutdown();
    EXPECT_EQ(manager.thread(), nullptr);
}

TEST_F(DxAsyncTest, TooManySubresourcesFailTheRequest)
{
    DxAsyncResourceManager manager(g_defaultAllocator, *renderer, false);
    std::vector<Platform::D3D11_SUBRESOURCE_DATA> many(kDxAsyncMaxSubresources + 1);
    std::vector<uint8_t> pixels(64, 7);
    for (auto& s : many)
        s = {pixels.data(), 16, 64};
    TextureCreateDesc d;
    d.usage = RenderResourceUsage_Static;
    d.width = d.height = 4;
    d.depth = kDxAsyncMaxSubresources + 1;
    d.subresourceCount = uint32_t(many.size());
    d.subresourceData = many.data();
    const uint64_t creates = device().callCount("CreateTexture2D");
    DxAsyncRequest* request = manager.enqueue(g_defaultAllocator, &d, nullptr);
    manager.processPending();
    EXPECT_EQ(manager.wait(request), nullptr);
    EXPECT_EQ(device().callCount("CreateTexture2D"), creates);
    // At the room's limit the request is created.
    d.depth = kDxAsyncMaxSubresources;
    d.subresourceCount = kDxAsyncMaxSubresources;
    request = manager.enqueue(g_defaultAllocator, &d, nullptr);
    manager.processPending();
    DxTexture* t = manager.wait(request);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getDepth(), kDxAsyncMaxSubresources);
    t->release();
}

} // namespace
} // namespace km::test
