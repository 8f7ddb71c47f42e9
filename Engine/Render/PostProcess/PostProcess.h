// The post-processing services the rest of the renderer calls: the screen renderer, which
// brackets screen-space passes with the renderer's immediate render context and draws textures
// over the screen, and the performance overlay's frame hooks.
//
// NullPostProcess stands in until post-processing exists: its screen renderer borrows and
// returns the immediate render context as the real one does and draws nothing; its overlay does
// nothing.
//
// Entry points: ScreenRenderer, PerformanceOverlay, NullPostProcess.
#pragma once

#include <cstdint>

namespace km
{

class DxRenderContext;
class DxTexture;

class ScreenRenderer
{
public:
    virtual ~ScreenRenderer() = default;
    // Borrows the renderer's immediate render context for a screen pass; null when there is no
    // renderer.
    virtual DxRenderContext* begin() = 0;
    // Gives the context back.
    virtual void end() = 0;
    // Draws a texture over the screen between begin and end.
    virtual void drawTexture(DxTexture* texture, const float scale[2], const float offset[2],
                             uint32_t blendState) = 0;
};

class PerformanceOverlay
{
public:
    virtual ~PerformanceOverlay() = default;
    virtual void frameBegin() = 0;
    virtual void frameEnd() = 0;
    virtual void refresh() = 0;
};

class NullPostProcess final : public ScreenRenderer, public PerformanceOverlay
{
public:
    DxRenderContext* begin() override;
    void end() override;
    void drawTexture(DxTexture*, const float[2], const float[2], uint32_t) override {}
    void frameBegin() override {}
    void frameEnd() override {}
    void refresh() override {}
    bool inPass() const { return m_inPass; }

private:
    DxRenderContext* m_context = nullptr;
    bool m_inPass = false;
};

} // namespace km
