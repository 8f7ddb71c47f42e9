#include "Engine/Render/PostProcess/PostProcess.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Render/Dx11/DxDisplaySettings.h"
#include "Engine/Render/Dx11/DxRenderer.h"
#include "Platform/Graphics/StandInDevice.h"

#include <gtest/gtest.h>

namespace km
{

TEST(NullPostProcess, ScreenPassesBorrowAndReturnTheRenderContext)
{
    Platform::setStandInConfig(Platform::StandInConfig());
    DxDisplaySettings* settings = createDxDisplaySettings();
    settings->addRef();
    {
        DxRenderer renderer(g_defaultAllocator, settings);
        renderer.init(nullptr, 0);
        NullPostProcess post;
        post.begin();
        EXPECT_TRUE(post.inPass());
        EXPECT_TRUE(renderer.isRenderContextHandedOut());
        post.begin(); // nested begin borrows nothing more
        const float scale[2] = {1, 1};
        const float offset[2] = {0, 0};
        post.drawTexture(renderer.getDefaultTexture(0, 0), scale, offset, 0);
        post.end();
        EXPECT_FALSE(post.inPass());
        EXPECT_FALSE(renderer.isRenderContextHandedOut());
        post.end();
        EXPECT_FALSE(renderer.isRenderContextHandedOut());
        post.frameBegin();
        post.frameEnd();
        post.refresh();
    }
    settings->release();
}

TEST(NullPostProcess, WithoutARendererNothingIsBorrowed)
{
    ASSERT_EQ(g_dxRenderer, nullptr);
    NullPostProcess post;
    EXPECT_EQ(post.begin(), nullptr);
    EXPECT_FALSE(post.inPass());
    post.end();
}

} // namespace km
