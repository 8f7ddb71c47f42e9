// What the game renderer asks of the world renderer and global illumination: the world
// renderer's frame start with the view and its environment's near plane and view distance,
// plus the "Enlighten" settings. The world renderer is not built yet: NullWorldRenderer gives
// no environment (both values 0, so the view keeps its own).
//
// Entry points: WorldRenderer, NullWorldRenderer, g_worldRenderer, EnlightenRuntimeSettings.
#pragma once

#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Render/Mesh/RenderView.h"

namespace km
{

KM_DECLARE_REFLECTION_MODULE(RenderWorld)

// The "Enlighten" settings: radiosity at run time.
class EnlightenRuntimeSettings : public DataContainer
{
    KM_REFLECTED_CLASS(EnlightenRuntimeSettings)
public:
    bool Enable = true;
};

EnlightenRuntimeSettings* createEnlightenRuntimeSettings();

class WorldRenderer
{
public:
    virtual ~WorldRenderer() = default;
    virtual void beginFrame(const RenderViewDesc& view) = 0;
    // The environment's near plane and view distance; 0 when it sets none.
    virtual float environmentNearPlane() const = 0;
    virtual float environmentViewDistance() const = 0;
};

class NullWorldRenderer final : public WorldRenderer
{
public:
    void beginFrame(const RenderViewDesc&) override {}
    float environmentNearPlane() const override { return 0; }
    float environmentViewDistance() const override { return 0; }
};

extern WorldRenderer* g_worldRenderer;

} // namespace km
